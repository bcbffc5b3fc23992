// Nothing the user typed is lost: the environment started as a user starts it (openbox on a
// private X server, xdotool typing and clicking), one case a row, each at every screen size and
// checked through the files it leaves. Every case waits for what it needs to see (a picture, a file, the window),
// never for a time.
#include "tests/ide/xvfb/environment_harness.h"

#include "ide/help/help.h"
#include "tests/whole_file.h"

namespace {

// The centre of the link to target on a help page, as the environment lays the page out (the
// same pages and glyphs), in the picture's coordinates; false when the page has no such link.
bool HelpLinkCentre(const Session& session, const std::string& page, const std::string& target, int* x, int* y) {
  if (!BuildGlyphAtlas()) return false;
  HelpViewer viewer;
  viewer.SetHelpRoot(session.helpFolder().string() + "/");
  if (!viewer.OpenHelpHome(page)) return false;
  viewer.LayoutHelpPage(HelpGlyphMeasurer());
  for (const HelpLink& link : viewer.links())
    if (link.target == target) {
      *x = (link.x1 + link.x2) / 2;
      *y = kHelpAreaTop + (link.y1 + link.y2) / 2;
      return true;
    }
  return false;
}

// The ink of a toolbar caption (page 2's colour) in the caption's box of the picture.
std::vector<int> CaptionInk(const std::function<uint32_t(int, int)>& at, int centreX) {
  std::vector<int> ink;
  for (int y = 7; y < 27; ++y)
    for (int x = centreX - 32; x < centreX + 32; ++x)
      if (at(x, y) == 0x0F0F0F) ink.push_back(y * 640 + x);
  return ink;
}

const EnvironmentCase kWorkCases[] = {
    // 1: the toolbar button that runs File > Leave is captioned as that item, and leaving
    // through it asks to save first, then saves.
    {"TheLeaveButtonIsCaptionedLeave",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "rem a\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       ASSERT_TRUE(BuildGlyphAtlas());
       Surface* expected = SurfaceCreate(640, 480);
       const std::string leave = Words(IdeTable::kMenu, 18);
       DrawIdeText(*expected, leave, kPageMenuHover, 595 - TextWidth(leave) / 2, 9);
       auto drawn = [&](int x, int y) { return expected->pixels[static_cast<size_t>(y) * 640 + x]; };
       EXPECT_EQ(CaptionInk([&](int x, int y) { return run.screen.At(x, y); }, 595), CaptionInk(drawn, 595))
           << "the button's caption is not \"" << leave << "\"";
       SurfaceDestroy(expected);
       run.Type("x");
       run.Click(594, 18);
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);  // save first
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b[0] == 'x'; }), "xrem a\r\n");
       run.Click(kYesX, kAnswerY);  // really leave
       EXPECT_EQ(run.quorvanel.WaitForExit(), 0);
     }},
    // 2: unsaved text of the other buffer is asked about before leaving: the question shows
    // that buffer, "Yes" saves it (an untitled one by the save requester).
    {"LeavingAsksAboutTheOtherBuffer",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "rem a\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       run.Click(kTab2X, kTabY);
       run.Type("hello");
       run.Click(kTab1X, kTabY);
       run.Click(594, 18);  // leave
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       run.Type("kept");  // the save requester's name for the untitled buffer 2
       run.Key("Return");
       EXPECT_EQ(WaitForFile(session.work / "kept.qva", [](const std::string& b) { return !b.empty(); }), "hello");
       run.Click(594, 18);  // nothing is unsaved now: the plain question
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       EXPECT_EQ(run.quorvanel.WaitForExit(), 0);
       EXPECT_EQ(ReadAll(session.work / "prog.qva"), "rem a\r\n");
     }},
    // 3: New Project asks before emptying a source that has no name yet.
    {"NewProjectAsksBeforeEmptyingAnUntitledSource",
     [](Session& session) {
       Run run(session);
       ASSERT_TRUE(run.Start());
       run.Type("hello");
       run.ClickMenuItem(1, 0);
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       run.Type("kept");
       run.Key("Return");
       EXPECT_EQ(WaitForFile(session.work / "kept.qva", [](const std::string& b) { return !b.empty(); }), "hello");
     }},
    // 4: Ctrl+Z takes back the last edit only: the cut and the first run of typing stay.
    {"UndoTakesBackOnlyTheLastEdit",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "abc\r\ndef\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       run.Key("End shift+Left ctrl+x Down End");
       run.Type("1");
       run.Key("Home");
       run.Type("2");
       run.Key("ctrl+z F3");
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b != "abc\r\ndef\r\n"; }),
                 "ab\r\ndef1\r\n");
     }},
    // 5: the environment ended while a program ran (killed, as a crash ends it): its work files
    // outlive the next `quorvanel run`, and the next start offers them back. Work taken back
    // is still unsaved, and a stop signal (the desktop's session ending) keeps it again.
    {"WorkOfASessionThatDidNotEndIsOfferedBack",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << kBackdropProgram;
       std::ofstream(session.work / "other.qva", std::ios::binary) << "end\r\n";
       {
         Run run(session);
         ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
         run.Type("rem kept");
         run.Key("Return F5");
         ASSERT_TRUE(run.screen.WaitFor([&] { return run.screen.BackdropShown(); })) << "the program did not run";
         run.quorvanel.KillAbruptly();
       }
       Process other;
       ASSERT_TRUE(other.Start(session, {"run", (session.work / "other.qva").string(), "--headless"}));
       ASSERT_EQ(other.WaitForExit(), 0);
       {
         Run run(session);
         ASSERT_TRUE(run.Start());
         ASSERT_TRUE(run.WaitForRequester());
         run.Click(kYesX, kAnswerY);
         ASSERT_TRUE(run.screen.WaitFor([&] { return !run.screen.RequesterShown(); })) << "the offer stayed";
         kill(run.quorvanel.pid, SIGTERM);
         ASSERT_EQ(run.quorvanel.WaitForExit(), 128 + SIGTERM);
       }
       Run run(session);
       ASSERT_TRUE(run.Start());
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       run.Key("F3");
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b.starts_with("rem kept"); }),
                 std::string("rem kept\r\n") + kBackdropProgram);
       // What was offered back is not offered again: the running environment's own folder is the
       // only one in the state folder, and the temporary folder keeps no work.
       EXPECT_EQ(session.WorkFolders().size(), 1u);
       for (const fs::directory_entry& entry : fs::directory_iterator(session.runtime / "quorvanel"))
         EXPECT_FALSE(fs::exists(entry.path() / "workfile.tmp")) << entry.path();
     }},
    // 5 again, with no run: typing is kept in the work files within seconds, so a crash of the
    // environment itself while editing loses none of it.
    {"TypingIsKeptWhenTheEnvironmentItselfDies",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "end\r\n";
       {
         Run run(session);
         ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
         run.Type("rem typed");
         ASSERT_EQ(session.WorkFolders().size(), 1u);
         const fs::path workFile = session.WorkFolders().front() / "workfile.tmp";
         EXPECT_EQ(WaitForFile(workFile, [](const std::string& b) { return b.starts_with("rem typed"); }), "rem typedend\r\n");
         // Killed and not yet waited for (a zombie): a start at once offers the work all the same.
         kill(run.quorvanel.pid, SIGKILL);
         Run again(session);
         ASSERT_TRUE(again.Start());
         ASSERT_TRUE(again.WaitForRequester());
         again.Key("Escape");  // kept for the next start
         ASSERT_TRUE(again.screen.WaitFor([&] { return !again.screen.RequesterShown(); })) << "the offer stayed";
       }
       Run run(session);
       ASSERT_TRUE(run.Start());
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       run.Key("F3");
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b.starts_with("rem typed"); }),
                 "rem typedend\r\n");
     }},
    // 5 again: the display goes (a logout, the desktop's crash) right after typing, before the
    // work files' next update: the typing is kept all the same, and offered at the next start on
    // a display of its own.
    {"TypingOutlivesTheDisplay",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "end\r\n";
       {
         Run run(session);
         ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
         run.Type("x");
         auto unsavedMark = [&] {
           for (int y = 463; y < 479; ++y)
             for (int x = kUnsavedMarkX; x < kUnsavedMarkX + 10; ++x)
               if (run.screen.At(x, y) != IdeColour(0)) return true;
           return false;
         };
         ASSERT_TRUE(run.screen.WaitFor(unsavedMark)) << "the typing was not seen";
         kill(session.server->pid, SIGKILL);
         waitpid(session.server->pid, nullptr, 0);
         session.server->pid = -1;
         EXPECT_NE(run.quorvanel.WaitForExit(), -1) << "the environment outlived its display";
       }
       XServer server;
       ASSERT_TRUE(server.Start(session.screen.width, session.screen.height)) << "Xvfb did not start again";
       WindowManager openbox;
       ASSERT_TRUE(openbox.Start(session.root / "openbox-ready-again")) << "openbox did not start again";
       Run run(session);
       ASSERT_TRUE(run.Start());
       ASSERT_TRUE(run.WaitForRequester()) << "nothing was offered back";
       run.Click(kYesX, kAnswerY);
       run.Key("F3");
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b.starts_with("x"); }),
                 "xend\r\n");
     }},
    // A build never writes over the source: the game named as the source itself is refused,
    // whatever is clicked next, and the source keeps its bytes.
    {"ABuildNeverWritesOverTheSource",
     [](Session& session) {
       const fs::path prog = session.work / "prog.qva";
       std::ofstream(prog, std::ios::binary) << "print 1\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({prog.string()}));
       for (const char* key : {"F6", "F7"}) {
         run.Key(key);
         ASSERT_TRUE(run.WaitForRequester());
         run.Type("prog.qva");
         run.Key("Return");
         run.Click(kYesX, kAnswerY);  // where a question's Yes would be
         run.Key("Escape");
       }
       // Whatever the requesters did is done once a later save lands.
       run.Click(kTab2X, kTabY);
       run.Type("rem y");
       run.Key("F3");
       ASSERT_TRUE(run.WaitForRequester());
       run.Type("sync");
       run.Key("Return");
       EXPECT_EQ(WaitForFile(session.work / "sync.qva", [](const std::string& b) { return !b.empty(); }), "rem y");
       EXPECT_EQ(ReadAll(prog), "print 1\r\n");
     }},
    // 6: F3 asks before saving over a file another program changed since it was loaded.
    {"ASourceChangedOnDiskIsNotSavedOverUnasked",
     [](Session& session) {
       const fs::path prog = session.work / "prog.qva";
       std::ofstream(prog, std::ios::binary) << "a\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({prog.string()}));
       run.Type("x");
       std::ofstream(prog, std::ios::binary) << "changed elsewhere\r\n";
       fs::last_write_time(prog, fs::last_write_time(prog) + std::chrono::seconds(10));
       run.Key("F3");
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kNoX, kAnswerY);
       run.ClickMenuItem(1, 5);  // Save As, under another name
       run.Key("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
       run.Type("copy");
       run.Key("Return");
       EXPECT_EQ(WaitForFile(session.work / "copy.qva", [](const std::string& b) { return !b.empty(); }), "xa\r\n");
       EXPECT_EQ(ReadAll(prog), "changed elsewhere\r\n");
     }},
    // 7: a key held when the program ends does nothing in the source: a letter types nothing,
    // an arrow moves no cursor (what is typed next lands where the cursor was: at the end of
    // the first line, a comment, so the program still runs should a letter get in).
    {"KeysHeldWhenTheProgramEndsAreNotTyped",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << kBackdropProgram;
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       for (const char* held : {"a", "Right"}) {
         run.Key("ctrl+Home End F5");
         ASSERT_TRUE(run.screen.WaitFor([&] { return run.screen.BackdropShown(); })) << "the program did not run";
         // Held for longer than the keyboard's repeat delay, as a user holds it.
         Xdotool(std::string("keydown ") + held);
         usleep(1500000);
         Xdotool(std::string("keyup ") + held);
         ASSERT_TRUE(run.screen.WaitFor([&] { return run.screen.EditorShown(); })) << "the editor did not come back";
       }
       run.Type("z");
       run.Key("F3");
       std::string expected = kBackdropProgram;
       expected.insert(expected.find('\r'), "z");
       EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b != kBackdropProgram; }),
                 expected);
     }},
    // 8: an example loaded from a help page has no name: F3 saves it where the user says.
    {"AnExampleFromHelpIsNotSavedIntoTheInstallation",
     [](Session& session) {
       const fs::path example = session.helpFolder() / "examples" / "demo.qva";
       const std::string original = ReadAll(example);
       Run run(session);
       ASSERT_TRUE(run.Start());
       run.ClickMenuItem(4, 9);  // Help > Examples
       int x = 0, y = 0;
       ASSERT_TRUE(HelpLinkCentre(session, "examples.htm", "examples/demo.htm", &x, &y));
       ASSERT_TRUE(run.screen.WaitFor([&] { return !run.screen.EditorTextShown(); })) << "no help page";
       run.Click(x, y);
       ASSERT_TRUE(HelpLinkCentre(session, "examples/demo.htm", "demo.qva", &x, &y));
       run.Click(x, y);
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kYesX, kAnswerY);
       ASSERT_TRUE(run.screen.WaitFor([&] { return run.screen.EditorTextShown(); })) << "the example did not load";
       run.Key("ctrl+Home");
       run.Type("rem mine ");
       run.Key("F3");
       run.Type("mine");
       run.Key("Return");
       EXPECT_EQ(WaitForFile(session.work / "mine.qva", [](const std::string& b) { return !b.empty(); }),
                 "rem mine " + original);
       EXPECT_EQ(ReadAll(example), original);
     }},
};

class WorkKept : public EnvironmentTable {};
TEST_P(WorkKept, Case) { RunRow(); }
INSTANTIATE_TEST_SUITE_P(EnvironmentWindow, WorkKept, AtEverySize(kWorkCases), CaseAtSizeName);

}  // namespace
