// Folders and file names: the executable's folder, the start folder, the private temporary
// folder, the user's configuration folder, and program names with "\" made usable here.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The running executable's full path: /proc/self/exe, or where /proc is not mounted the name
// it was started by (AT_EXECFN) or argv[0]; "" when none names a file. Worked out once: main
// asks for it first, before the current folder changes.
std::string PlatformExecutablePath();
// main, first of all: argv[0], the last way to find the executable without /proc.
void PlatformSetProgramName(const char* argv0);
// The folder holding the running executable, without a trailing "/".
std::string PlatformExecutableFolder();
// The current folder when asked (the player keeps the one at start-up).
std::string PlatformCurrentFolder();
bool PlatformChangeFolder(const std::string& folder);
// $XDG_RUNTIME_DIR/quorvanel or /tmp/quorvanel-<uid>, created 0700 and checked to be ours
// and private; when the /tmp one is not (another user's folder or link is there), a fresh
// folder of the process's own ($TMPDIR or /tmp/quorvanel-<uid>-XXXXXX), removed when the
// process ends. Empty when none can be had, with the reasons in *whyNot
// ("/tmp/quorvanel-1000 belongs to another user; no fresh folder could be made in /tmp: ...").
std::string PlatformTemporaryFolder(std::string* whyNot = nullptr);
// Before a fresh folder is made in base ($TMPDIR or /tmp): the fresh folders of this user's
// processes that are gone (a killed game's) are removed; a live process's stay.
void PlatformRemoveFreshFolderLeftovers(const std::string& base);
// Makes a folder with mode 0700 (or takes an existing one that is ours and private); false
// with the reason in *whyNot.
bool PlatformMakePrivateFolder(const std::string& path, std::string* whyNot = nullptr);
// Removes a folder and everything in it; the player's own run folder at shut-down.
void PlatformRemoveFolderTree(const std::string& path);
// $XDG_STATE_HOME/quorvanel or ~/.local/state/quorvanel, made 0700 when missing and checked
// to be ours and private: what must outlive a logout, a crash and a boot (the environment's
// kept work). Empty when there is no such folder (no home, or not ours).
std::string PlatformStateFolder();
// Takes the lock of a file (made 0600 when missing) for as long as the process lives: the
// descriptor is kept open (closed on exec), and the kernel lets go of the lock when the
// process ends however it ends. -1 when the file cannot be made or another holds its lock.
int PlatformHoldLock(const std::string& path);
// Whether a live process holds the lock of the file; false when there is no such file.
bool PlatformLockHeld(const std::string& path);
// A new folder of a name nobody can foresee (the prefix and six characters), mode 0700; "" when
// none could be made.
std::string PlatformMakeUniqueFolder(const std::string& prefix);
// Lets go of a lock PlatformHoldLock took.
void PlatformReleaseLock(int lock);
// $XDG_CONFIG_HOME/quorvanel or ~/.config/quorvanel, made 0700 when missing and checked to
// be ours (WIN.INI lives there); with no HOME, a "config" folder inside the private temporary
// folder. Empty when no such folder can be had, or when HOME names no folder.
std::string PlatformConfigFolder();
// The user's documents folder: XDG_DOCUMENTS_DIR (from the environment or user-dirs.dirs)
// when it exists, else ~/Documents when it exists, else the home folder; empty without one.
std::string PlatformDocumentsFolder();
// A program's file name: "\" becomes "/", and where the exact name does not exist each
// folder and the file are matched without case. The name unchanged when nothing matches.
std::string PlatformMapFileName(const std::string& name);
bool PlatformFileReadable(const std::string& path);
bool PlatformFolderWritable(const std::string& folder);
bool PlatformDeleteFile(const std::string& path);
// Reads a text file of at most maxBytes that must be a regular file (never waits on a FIFO or
// a device), through PlatformReadWholeFile; a file that shrinks while it is read gives what it
// held. False with the reason in *whyNot ("not a regular file", "larger than ..."), an empty
// one when the file does not exist.
bool PlatformReadRegularFile(const std::string& path, size_t maxBytes, std::string* text, std::string* whyNot);
// The lines of a text, LF or CR LF ended (a last line without an end counts too).
std::vector<std::string> PlatformTextLines(const std::string& text);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> PlatformFolderEntries(const std::string& folder);
// False only when no process with that id exists any more (its leftovers may go).
bool PlatformProcessExists(int pid);
