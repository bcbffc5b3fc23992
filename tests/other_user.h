// Runs a piece of a test as another user: a child process takes the user's ids (root only) and
// runs it; what it returns comes back as text. For what a user may do to another's files.
//
// Use:
//   const std::string said = AsOtherUser(65534, 65534, [&] { return DoSomething(); });
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

inline std::string AsOtherUser(uid_t user, gid_t group, const std::function<std::string()>& run) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const std::string text = setgroups(1, &group) == 0 && setresgid(group, group, group) == 0 &&
                                     setresuid(user, user, user) == 0
                                 ? run()
                                 : "cannot become user " + std::to_string(user);
    _exit(write(channel[1], text.data(), text.size()) < 0 ? 1 : 0);
  }
  close(channel[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof(buffer))) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return said;
}
