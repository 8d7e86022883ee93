// The whole viewer, started as a user starts it, in the headless display: what the title, the
// menu, the window's pels, the message boxes and the alarm show.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

// Colours here are 0xRRGGBB numbers, the form SolidImage takes and ClientPixel gives back, so a
// pel read from the window can be compared with them directly.
const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kMagenta = 0xFF00FF;
const uint32_t kWindowColor = 0xFFFFFF;  // the system window colour: colour 0 of the default table

// Pads to six digits, so kBlue prints as 0000FF. A value above 24 bits prints longer but still
// fits: at most eight digits and the closing null in 16 bytes.
std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%06X", v);
  return b;
}

// Turns what the checks gathered while the viewer ran into test failures. Checks only collects
// texts, so a run whose result is not passed through here would lose them. The exit status is
// compared only when the viewer ended by itself; after a timeout it would just add a second,
// misleading failure.
void Report(const RunResult &r, int expectedExit = 1) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) {
    ADD_FAILURE() << f;
  }
  if (!r.timedOut) {
    EXPECT_EQ(expectedExit, r.exitStatus);
  }
}

// Checks a pel and says where it is.
void ExpectPixel(Checks &c, int x, int y, uint32_t want, const std::string &where) {
  // The pel is read once, so the value in the message is the one that was compared.
  uint32_t got = ClientPixel(x, y);
  c.Expect(got == want, where + " (" + std::to_string(x) + "," + std::to_string(y) + "): expected " +
                            Hex(want) + ", got " + Hex(got));
}

// Writes three pictures into a temporary directory of its own for each test. They differ in colour
// depth (8, 24 and 1 bit), because the title, the margins and the palette depend on it.
class ViewerTest : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE here also keeps the test body from running, so no viewer is started
  // without its pictures.
  void SetUp() override {
    // 8 bits: colour 0 blue (the margin colour), every pel colour 1, red.
    TestImage picture = SolidImage(200, 100, 8, kBlue);
    // No pel uses entry 0, so blue seen in the window can come only from the margin fill, never
    // from the image itself.
    picture.palette[1] = {0xFF, 0x00, 0x00};
    for (uint8_t &p : picture.pixels) p = 1;
    ASSERT_TRUE(WriteImage(dir.File("wide.bmp"), picture));
    TestImage square = SolidImage(100, 100, 24, kRed);
    ASSERT_TRUE(WriteImage(dir.File("square.bmp"), square));
    ASSERT_TRUE(WriteImage(dir.File("mono.bmp"), TwoColorImage(200, 100, kGreen, kMagenta)));
  }
  // Gives the name to put on the viewer's command line for a picture in dir. The picture need not
  // exist: the error tests pass a name that was never written.
  std::string Host(const std::string &name) { return HostPath(dir.File(name)); }
  TempDir dir;
};

TEST_F(ViewerTest, StartsEmptyWithTheUsualMarksAndEndsWithStatusOne) {
  Report(RunViewer({}, {}, [](Checks &c) {
    // Expect hands back its condition, which lets a check leave early. The early way out must
    // close the viewer too, or the run would last until its time limit and report a timeout on top
    // of the real failure.
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.ExpectEq(std::string("Vimora File Displayer"), WindowText(vimora::viewer.hwndFrame), "title");
    c.Expect(IsChecked(IDM_KEEPSCALED), "Keep scaled checked");
    c.Expect(IsChecked(IDM_PALETTE), "Use palette checked");
    c.Expect(IsChecked(IDM_PROPORTIONS), "Maintain proportions checked");
    c.Expect(MessageBoxTexts().empty(), "no message box");
    CloseViewer();
  }));
}

// Each option flips its mark from the checked state it starts in, in either letter case. In the
// last case /K and /k flip Keep scaled twice, which leaves it checked, while the single /P clears
// Use palette.
TEST_F(ViewerTest, ToggleOptionsStartWithTheOppositeMark) {
  struct Case {
    std::vector<std::string> args;
    bool keep, palette, proportions;
  } cases[] = {
      {{"/K"}, false, true, true},
      {{"/p", "/R"}, true, false, false},
      {{"/K", "/k", "/P"}, true, false, true},
  };
  for (const Case &k : cases) {
    Report(RunViewer(k.args, {}, [&k](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      c.ExpectEq(k.keep, IsChecked(IDM_KEEPSCALED), "Keep scaled mark");
      c.ExpectEq(k.palette, IsChecked(IDM_PALETTE), "Use palette mark");
      c.ExpectEq(k.proportions, IsChecked(IDM_PROPORTIONS), "Maintain proportions mark");
      CloseViewer();
    }));
  }
}

// The frame is placed where the options say; coordinates not given keep the shell's values.
TEST_F(ViewerTest, PlacementOptionsMoveSizeMinimizeAndMaximize) {
  // Only the two values given are compared, since the others are the shell's choice. The
  // lower-case /h shows that the letter's case does not matter here either.
  Report(RunViewer({"/X:100", "/h:300"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    SWP first{};
    WinQueryWindowPos(vimora::viewer.hwndFrame, &first);
    c.ExpectEq(100, (int)first.x, "x from /X");
    c.ExpectEq(300, (int)first.cy, "height from /H");
    CloseViewer();
  }));
  // The last case gives both options: minimized wins over maximized.
  struct Case {
    std::vector<std::string> args;
    ULONG style;
  } cases[] = {
      {{"/I", "/X:5", "/Y:5", "/W:50"}, WS_MINIMIZED},
      {{"/Z"}, WS_MAXIMIZED},
      {{"/I", "/Z"}, WS_MINIMIZED},
  };
  for (const Case &k : cases) {
    Report(RunViewer(k.args, {}, [&k](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      ULONG style = WinQueryWindowULong(vimora::viewer.hwndFrame, QWL_STYLE);
      // The mask drops the unrelated style bits. Comparing for equality, not testing one bit, also
      // fails a frame that has both bits set.
      c.ExpectEq(k.style, style & (WS_MINIMIZED | WS_MAXIMIZED), "minimized or maximized");
      // Four arguments pick out the first case, the only one that gives a position; the other
      // minimized case has just /I and /Z.
      if (k.style == WS_MINIMIZED && k.args.size() == 4) {
        SWP at{};
        WinQueryWindowPos(vimora::viewer.hwndFrame, &at);
        c.Expect(at.x == 5 && at.y == 5, "minimized at (5, 5), not (" + std::to_string(at.x) +
                                             ", " + std::to_string(at.y) + ")");
      }
      CloseViewer();
    }));
  }
}

TEST_F(ViewerTest, AnImageIsShownScaledWithItsNameSizeAndColoursInTheTitle) {
  // Dropping the leading slash and turning the others round makes /tmp/ab into tmp\ab. That is the
  // form DosQueryCurrentDir returns: no drive letter and no leading backslash.
  std::string folder = dir.path().substr(1);  // the directory as the host names it
  for (char &ch : folder)
    if (ch == '/') ch = '\\';
  Report(RunViewer({Host("wide.bmp"), "/R"}, {}, [&folder](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.ExpectEq(std::string("WIDE.BMP - 200x100x256 colors"), WindowText(vimora::viewer.hwndFrame),
               "title");
    // A successful load makes the file's drive and directory current.
    ULONG disk = 0, mapped = 0, room = 512;
    // The size must agree with room, which tells DosQueryCurrentDir how much it may write. The
    // zero fill keeps the text terminated if the call fails.
    BYTE current[512] = {};
    DosQueryCurrentDisk(&disk, &mapped);
    // Drive 0 stands for the current drive, so this asks about the drive the line above reported.
    DosQueryCurrentDir(0, current, &room);
    // Drives are numbered from 1 for A:, so 3 is C:.
    c.ExpectEq(3ul, (unsigned long)disk, "current drive");
    // Letter case is ignored because the viewer may hold the name in capitals, as the title does.
    c.Expect(strcasecmp((const char *)current, folder.c_str()) == 0,
             "current directory " + std::string((const char *)current) + ", not " + folder);
    // Kept proportions would give 300 x 150 here, covering y 75 to 225. All three pels lie outside
    // that band, so red at each of them proves that the image was stretched.
    if (c.Expect(SizeClient(300, 300), "client not sized")) {
      // Proportions not kept: the whole client shows the image, stretched.
      for (auto p : {std::make_pair(0, 0), std::make_pair(299, 299), std::make_pair(150, 10)})
        ExpectPixel(c, p.first, p.second, kRed, "stretched image");
    }
    CloseViewer();
  }));
}

// Kept proportions: 200 x 100 in 400 x 300 covers y 50 to 250; 100 x 100 in 401 x 300 covers
// x 50 to 351. The margins show colour 0 as stretch-on-paint mode fills them, in both modes.
TEST_F(ViewerTest, KeptProportionsCentreTheImageBetweenMarginsInBothModes) {
  // Each case pairs the options with the margin colour they must give. /K changes only how the
  // picture is drawn, so it must not change the margin; /P does.
  struct Case {
    std::vector<std::string> options;
    uint32_t margin;
  } cases[] = {
      {{}, kWindowColor},         // palette management on: colour 0 of the window, no palette
      {{"/K"}, kWindowColor},     // the same when every paint stretches
      {{"/P"}, kBlue},            // off: the image's first colour as RGB
      {{"/P", "/K"}, kBlue},
  };
  for (const Case &k : cases) {
    std::vector<std::string> args = {Host("wide.bmp")};
    args.insert(args.end(), k.options.begin(), k.options.end());
    // The label goes into every message, because four runs share the same checks and a bare
    // coordinate would not tell which of them failed.
    std::string label = "options";
    for (const std::string &o : k.options) label += " " + o;
    Report(RunViewer(args, {}, [&k, &label](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown") ||
          !c.Expect(SizeClient(400, 300), "client not sized"))
        return CloseViewer();
      // The scale is 2, the smaller of 400/200 and 300/100, so the image is 200 rows high and
      // leaves 50 below and 50 above. Rows count from the bottom: 49 is the last margin row and 50
      // the first image row.
      ExpectPixel(c, 0, 49, k.margin, label + ": bottom margin");
      ExpectPixel(c, 399, 250, k.margin, label + ": top margin");
      ExpectPixel(c, 0, 50, kRed, label + ": image bottom row");
      ExpectPixel(c, 399, 249, kRed, label + ": image top row");
      c.ExpectEq(0, AlarmCount(), label + ": alarms (a failed paint sounds one)");
      CloseViewer();
    }));
  }
  // The scale is 3, which leaves 101 spare columns. Each margin gets 50 and the image takes the
  // odd one, so it fills columns 50 to 350, and both edges are checked on either side.
  Report(RunViewer({Host("square.bmp"), "/P"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown") ||
        !c.Expect(SizeClient(401, 300), "client not sized"))
      return CloseViewer();
    ExpectPixel(c, 49, 150, 0x000000, "left margin");  // a 24-bit image: colour 0 is black
    ExpectPixel(c, 50, 150, kRed, "first image column");
    ExpectPixel(c, 350, 150, kRed, "last image column");
    ExpectPixel(c, 351, 150, 0x000000, "right margin");
    CloseViewer();
  }));
}

// The counts are totals since the viewer started, not since the last check. They must therefore
// read 0, 0, 1 and still 1: the new size adds one notice, the repaint at the same size adds none.
TEST_F(ViewerTest, TheRescalingNoticeShowsOnlyWhenTheSizeChanges) {
  Report(RunViewer({Host("wide.bmp")}, {}, [](Checks &c) {
    const std::string notice = "Re-scaling bitmap, one moment please...";
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.ExpectEq(size_t(0), TraceLines(notice).size(), "notices for the first image");
    Command(IDM_PROPORTIONS);  // a changed option rebuilds without the notice
    WaitIdle();
    c.ExpectEq(size_t(0), TraceLines(notice).size(), "notices after a changed option");
    SizeClient(320, 200);
    c.ExpectEq(size_t(1), TraceLines(notice).size(), "notices after a new size");
    // NULL marks the whole client for painting, so a real paint takes place although nothing
    // changed.
    WinInvalidateRect(vimora::viewer.hwndClient, NULL, FALSE);  // uncovered, same size
    WaitIdle();
    c.ExpectEq(size_t(1), TraceLines(notice).size(), "notices after a repaint");
    ExpectPixel(c, 160, 100, kRed, "image after the rebuild");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, AFileThatCannotBeOpenedIsReportedTwiceInOrder) {
  std::string missing = Host("missing.bmp");
  std::string upper = missing;
  // toupper is defined only for unsigned char values and EOF, hence the inner cast; a plain char
  // may be negative.
  for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
  Report(RunViewer({missing}, {}, [&upper](Checks &c) {
    // The boxes are answered before the frame is awaited, because a message box holds up the
    // thread that shows it until someone answers.
    c.Expect(AnswerMessageBox(), "first message box");
    c.Expect(AnswerMessageBox(), "second message box");
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::vector<std::string> texts = MessageBoxTexts();
    if (c.ExpectEq(size_t(2), texts.size(), "message boxes")) {
      // The cause comes first, then the message naming the file in capitals. Swapping the two
      // reports in the viewer would fail here.
      c.ExpectEq(std::string("Error opening file!"), texts[0], "first box");
      c.ExpectEq("Error loading file:  <" + upper + ">", texts[1], "second box");
    }
    // Each report sounds the alarm once as well as showing its box.
    c.ExpectEq(2, AlarmCount(), "alarms");
    c.ExpectEq(std::string("Vimora File Displayer"), WindowText(vimora::viewer.hwndFrame), "title");
    CloseViewer();
  }));
}

// Names longer than the buffers are refused, never cut into another name; a message keeps the
// end of the name.
TEST_F(ViewerTest, NamesTooLongForTheBuffersAreRefusedWithAClearMessage) {
  // The name is 3 + 300 + 8 = 311 characters long, above the limit of 255 that the first box
  // states.
  std::string longName = "C:\\" + std::string(300, 'x') + "\\END.BMP";
  Report(RunViewer({longName}, {}, [](Checks &c) {
    c.Expect(AnswerMessageBox() && AnswerMessageBox(), "two message boxes");
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::vector<std::string> texts = MessageBoxTexts();
    if (c.ExpectEq(size_t(2), texts.size(), "message boxes")) {
      c.ExpectEq(std::string("File name too long to open (more than 255 characters)!"), texts[0],
                 "first box");
      // The text must fill errorText exactly, up to its closing null. Dots stand for the part cut
      // from the front, and the end of the name, which tells files apart, is kept whole.
      c.Expect(texts[1].rfind("Error loading file:  <...", 0) == 0 &&
                   texts[1].size() == sizeof vimora::viewer.errorText - 1 &&
                   texts[1].find("XXXX\\END.BMP>") != std::string::npos,
               "second box keeps the name's end: " + texts[1]);
    }
    CloseViewer();
  }));
  // At 3 + 170 + 4 = 177 characters this name would pass the limit for pictures, so it shows that
  // slide files have a lower one. Only one box appears, and slideFileName must stay empty, not
  // hold a cut name.
  std::string longSlides = "C:\\" + std::string(170, 's') + ".SLD";
  Report(RunViewer({"/S", longSlides}, {}, [](Checks &c) {
    c.Expect(AnswerMessageBox(), "a message box");
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::vector<std::string> texts = MessageBoxTexts();
    c.Expect(texts.size() == 1 && texts[0].rfind("Slide file name too long:  <", 0) == 0,
             "the slide file name is refused");
    c.ExpectEq(std::string(), std::string(vimora::viewer.slideFileName), "slide file name");
    CloseViewer();
  }));
}

// errorText is one buffer for every thread: two threads failing at once each show their own
// whole text, as often as they failed.
TEST_F(ViewerTest, TwoThreadsFailingAtOnceShowTheirOwnTexts) {
  Report(RunViewer({}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    const int perThread = 4;
    // Each thread needs its own anchor block and message queue before it can show a message box.
    // They are given back in reverse order, the queue before the anchor block.
    auto fail = [](const char *name) {
      HAB hab = WinInitialize(0);
      HMQ hmq = WinCreateMsgQueue(hab, 0);
      for (int i = 0; i < perThread; i++) vimora::ShowFileError(1, LOADING_PREFIX, name);
      WinDestroyMsgQueue(hmq);
      WinTerminate(hab);
    };
    std::thread first(fail, "C:\\FIRST.BMP"), second(fail, "C:\\SECOND.BMP");
    // All eight boxes must be answered before the joins. Each thread waits inside its box, so
    // joining first would wait for ever.
    for (int i = 0; i < 2 * perThread; i++) c.Expect(AnswerMessageBox(), "a message box");
    first.join();
    second.join();
    std::vector<std::string> texts = MessageBoxTexts();
    c.ExpectEq(size_t(2 * perThread), texts.size(), "message boxes");
    // Whole texts are counted. If one thread overwrote the other's text, one name would come out
    // more than four times, or a mixed text would match neither, although the total would still be
    // eight.
    for (const char *name : {"C:\\FIRST.BMP", "C:\\SECOND.BMP"})
      c.ExpectEq((long)perThread,
                 (long)std::count(texts.begin(), texts.end(), "Error loading file:  <" + std::string(name) + ">"),
                 std::string("boxes naming ") + name);
    CloseViewer();
  }));
}

// The count of two alarms is the same as without /E: the option removes the boxes, not the
// reports. Nothing has to be answered here, so the check can wait for the frame at once.
TEST_F(ViewerTest, QuietErrorsSoundTheAlarmOnly) {
  Report(RunViewer({Host("missing.bmp"), "/E"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(MessageBoxTexts().empty(), "no message box with /E");
    c.ExpectEq(2, AlarmCount(), "alarms");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, FramelessModeComesFromSlashFAndLeavesWithBothButtons) {
  Report(RunViewer({Host("wide.bmp"), "/F"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    HWND frame = vimora::viewer.hwndFrame;
    c.Expect(vimora::viewer.frameHidden == TRUE, "frameHidden after /F");
    // WinWindowFromID looks only among the frame's children, so NULLHANDLE means that the control
    // is detached, not that it was destroyed.
    for (ULONG fid : {FID_TITLEBAR, FID_SYSMENU, FID_MINMAX, FID_MENU})
      c.Expect(WinWindowFromID(frame, fid) == NULLHANDLE, "a frame control is still attached");
    // A toggle while frameless keeps its mark true on the detached menu bar.
    PressAlt('k');
    WaitIdle();
    // stretchOnPaint is the opposite of the Keep scaled mark: it becomes TRUE when the mark goes.
    c.Expect(vimora::viewer.stretchOnPaint == TRUE, "Alt+k while frameless");
    c.Expect(!IsChecked(IDM_KEEPSCALED), "Keep scaled mark cleared while frameless");
    PressBothButtons();
    WaitIdle();
    c.Expect(vimora::viewer.frameHidden == FALSE, "frameHidden after both buttons");
    // Comparing with the saved handles shows that the same windows were attached again. A newly
    // made menu bar would have lost the mark changed while frameless.
    c.Expect(WinWindowFromID(frame, FID_TITLEBAR) == vimora::viewer.hwndTitleBar, "title bar back");
    c.Expect(WinWindowFromID(frame, FID_MENU) == vimora::viewer.hwndMenu, "menu bar back");
    c.Expect(!IsChecked(IDM_KEEPSCALED), "Keep scaled mark after the frame came back");
    PressBothButtons();  // in the normal state both buttons do nothing
    WaitIdle();
    c.Expect(vimora::viewer.frameHidden == FALSE, "both buttons in the normal state");
    CloseViewer();
  }));
}

// The title set while the frame controls are detached (here by Clear) is the one the title bar
// shows once they are back.
TEST_F(ViewerTest, TheTitleBarShowsTheTitleSetWhileFrameless) {
  Report(RunViewer({Host("wide.bmp"), "/F"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    Command(IDM_CLEAR);
    WaitIdle();
    PressBothButtons();
    WaitIdle();
    c.Expect(vimora::viewer.frameHidden == FALSE, "frameHidden after both buttons");
    c.ExpectEq(std::string("Vimora File Displayer"), WindowText(vimora::viewer.hwndFrame), "frame title");
    // The title bar holds a window text of its own, so a correct frame title alone does not prove
    // that the bar shows it.
    c.ExpectEq(WindowText(vimora::viewer.hwndFrame), WindowText(vimora::viewer.hwndTitleBar),
               "title bar text");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, AboutAndHelpDialogsOpenAndClose) {
  Report(RunViewer({}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    Command(IDM_ABOUT);
    WaitIdle();
    // The dialogs are found by a text they contain, so changing that text in the resources means
    // changing it here too.
    HWND about = FindWindowWithText("Version 09/01/91");
    if (c.Expect(about != NULLHANDLE, "About dialog shown")) {
      c.Expect(WinWindowFromID(about, FID_TITLEBAR) == NULLHANDLE, "About has no title bar");
      PressKey(VK_ENTER);
      WaitIdle();
      c.Expect(FindWindowWithText("Version 09/01/91") == NULLHANDLE, "Enter ends About");
    }
    PressKey(VK_F1);  // the help key gives WM_HELP
    WaitIdle();
    HWND help = FindWindowWithText("Vimora Help Facility");
    if (c.Expect(help != NULLHANDLE, "Help dialog shown by F1")) {
      HWND sysMenu = WinWindowFromID(help, FID_SYSMENU);
      char text[64] = {};
      // The first parameter packs the item's id with the room in text, so the menu cannot write
      // past the 64 bytes.
      WinSendMsg(sysMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(SC_CLOSE, sizeof text), MPFROMP(text));
      // The tilde marks the letter to underline, and the tab sets off the key name in its own
      // column.
      c.ExpectEq(std::string("~Cancel\tAlt+F4"), std::string(text), "Help's close item");
      // TRUE makes the menu search its submenus as well; the system menu's commands sit in one.
      c.Expect(!LONGFROMMR(WinSendMsg(sysMenu, MM_ISITEMVALID, MPFROM2SHORT(SC_MAXIMIZE, TRUE), MPVOID)),
               "Help's system menu offers Maximize");
      PressKey(VK_F4, KC_ALT);
      WaitIdle();
      c.Expect(FindWindowWithText("Vimora Help Facility") == NULLHANDLE, "Alt+F4 ends Help");
    }
    CloseViewer();
  }));
}

// A 1-bit image shows its own two colours (green for 0, magenta for 1) in both drawing modes,
// with palette management on or off, on the true-colour and on the 8-bit display.
TEST_F(ViewerTest, AOneBitImageShowsItsOwnTwoColours) {
  // Two depths and four sets of options make eight runs, each with its own viewer, as the display
  // depth is given in the environment at the start.
  for (const char *depth : {"24", "8"}) {
    for (auto options : std::vector<std::vector<std::string>>{{}, {"/K"}, {"/P"}, {"/P", "/K"}}) {
      std::vector<std::string> args = {Host("mono.bmp")};  // proportions kept: margins fill too
      args.insert(args.end(), options.begin(), options.end());
      std::string label = std::string("depth ") + depth;
      for (const std::string &o : options) label += " " + o;
      Report(RunViewer(args, {{"VIMORA_DISPLAY_DEPTH", depth}}, [&label](Checks &c) {
        // The client gets the image's own 200 x 100, so no scaling blurs the border between the
        // colours, and x 10 and 190 lie well inside the two halves.
        if (!c.Expect(WaitForStart(), "no frame shown") ||
            !c.Expect(SizeClient(200, 100), "client not sized"))
          return CloseViewer();
        ExpectPixel(c, 10, 50, kGreen, label + ": a 0 bit");
        ExpectPixel(c, 190, 50, kMagenta, label + ": a 1 bit");
        c.ExpectEq(0, AlarmCount(), label + ": alarms (a failed paint sounds one)");
        CloseViewer();
      }));
    }
  }
}

// Palette management has a visible effect only where the display has a palette, hence the depth of
// 8. /R stretches the image over the whole client, so (5, 5) is always an image pel and never
// margin.
TEST_F(ViewerTest, ThePaletteToggleRealisesAndBroadcastsOnThe8BitDisplay) {
  Report(RunViewer({Host("wide.bmp"), "/R"}, {{"VIMORA_DISPLAY_DEPTH", "8"}}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(vimora::viewer.devicePalette == TRUE, "the 8-bit display has a palette manager");
    c.Expect(vimora::viewer.hpalImage != NULLHANDLE, "the image has a palette");
    c.Expect(vimora::viewer.paletteDirty == FALSE, "the first paint realised the palette");
    ExpectPixel(c, 5, 5, kRed, "image with its palette");
    // The command is given inside the call, so only broadcasts that follow it are counted and
    // those of the first paint are left out.
    c.Expect(BroadcastsSeenAfter([] { Command(IDM_PALETTE); }) > 0,
             "the change was announced to other windows");
    WaitIdle();
    c.Expect(!IsChecked(IDM_PALETTE), "mark cleared");
    Command(IDM_PALETTE);
    WaitIdle();
    c.Expect(IsChecked(IDM_PALETTE), "mark set again");
    ExpectPixel(c, 5, 5, kRed, "image with its palette again");
    c.ExpectEq(0, AlarmCount(), "alarms (a failed paint sounds one)");
    CloseViewer();
  }));
}

// A frame sized down to its title bar leaves no client area: nothing to paint, not a failure.
TEST_F(ViewerTest, AFrameWithNoClientAreaPaintsWithoutAFailure) {
  // The frame's title bar and menu use up a height of 30. The check below confirms this first, as
  // the alarm count would prove nothing if some client area were left.
  Report(RunViewer({Host("wide.bmp"), "/W:50", "/H:30"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    RECTL client{};
    WinQueryWindowRect(vimora::viewer.hwndClient, &client);
    // Either condition is enough for an empty rectangle. Since y grows upwards, yTop lies above
    // yBottom in one that is not empty.
    c.Expect(client.yTop <= client.yBottom || client.xRight <= client.xLeft, "the client area is empty");
    WinInvalidateRect(vimora::viewer.hwndClient, NULL, FALSE);
    WaitIdle();
    c.ExpectEq(0, AlarmCount(), "alarms (a failed paint sounds one)");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, ClearEmptiesTheWindowAndResetsTheTitle) {
  // The 8-bit display is chosen because the image has a palette there, so that there is one for
  // Clear to release.
  Report(RunViewer({Host("wide.bmp")}, {{"VIMORA_DISPLAY_DEPTH", "8"}}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    Command(IDM_CLEAR);
    WaitIdle();
    c.Expect(vimora::viewer.hbmImage == NULLHANDLE && vimora::viewer.hpalImage == NULLHANDLE,
             "image and palette released");
    c.ExpectEq(std::string("Vimora File Displayer"), WindowText(vimora::viewer.hwndFrame), "title");
    ExpectPixel(c, 5, 5, kWindowColor, "an empty client");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, MinimisingAndRestoringShowsTheImageAgain) {
  Report(RunViewer({Host("wide.bmp"), "/R"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    HWND frame = vimora::viewer.hwndFrame;
    // The zeros are not used: without SWP_MOVE and SWP_SIZE the call changes only the state, and
    // restoring brings back the old place and size.
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
    WaitIdle();
    c.Expect((WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED) != 0, "minimized");
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    WaitIdle();
    c.Expect((WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED) == 0, "restored");
    ExpectPixel(c, 20, 20, kRed, "image after restoring");
    c.ExpectEq(0, AlarmCount(), "alarms");
    CloseViewer();
  }));
}

// Without a show the slide commands still write their flags and post the two semaphores.
TEST_F(ViewerTest, SlideCommandsSteerThroughFlagsAndSemaphores) {
  Report(RunViewer({}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    ULONG count = 0;
    Command(IDM_PAUSE);
    WaitIdle();
    // The count is the number of posts since the last reset, so 0 means that a thread waiting on
    // hevRun would be held.
    DosQueryEventSem(vimora::viewer.hevRun, &count);
    c.ExpectEq(0ul, (unsigned long)count, "hevRun reset by Pause");
    c.Expect(vimora::viewer.slidePaused == TRUE && IsChecked(IDM_PAUSE), "paused and checked");
    Command(IDM_PAUSE);
    WaitIdle();
    DosQueryEventSem(vimora::viewer.hevRun, &count);
    c.Expect(count > 0, "hevRun posted by the second Pause");
    c.Expect(IsChecked(IDM_PAUSE), "the mark stays until the show goes on");
    // slideDirection takes the values 0 for forward, 1 for backward and 2 for restart. Forward
    // comes last on purpose for the double click below, which must change 0 into 1.
    struct Step {
      USHORT command;
      USHORT direction;
    } steps[] = {{IDM_BACKWARD, 1}, {IDM_RESTART, 2}, {IDM_FORWARD, 0}};
    for (const Step &step : steps) {
      // Without this reset a post left over from the step before would satisfy the count check.
      // The result is ignored, since resetting a semaphore that is already reset does no harm.
      DosResetEventSem(vimora::viewer.hevAdvance, &count);
      Command(step.command);
      WaitIdle();
      c.ExpectEq((int)step.direction, (int)vimora::viewer.slideDirection.load(), "direction");
      DosQueryEventSem(vimora::viewer.hevAdvance, &count);
      c.Expect(count > 0, "hevAdvance posted");
    }
    // The last two numbers of the clicks are their times; 100 apart at the same point makes them
    // one double click.
    host::testing::Click(vimora::viewer.hwndClient, 1, 20, 20, 1000);
    host::testing::Click(vimora::viewer.hwndClient, 1, 20, 20, 1100);  // a double click
    WaitIdle();
    c.ExpectEq(1, (int)vimora::viewer.slideDirection.load(), "button 1 double click goes back");
    Command(IDM_TERMINATE);
    WaitIdle();
    // Terminate ends only the slide show: the viewer itself goes on and still has to be closed.
    c.Expect(vimora::viewer.slideStop == TRUE, "Terminate sets slideStop");
    CloseViewer();
  }));
}

TEST_F(ViewerTest, F3EndsTheProgram) {
  Report(RunViewer({Host("wide.bmp")}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    // CloseViewer is left out on purpose. If F3 did not end the program, the run would time out
    // and Report would say so; the exit status must be 1, as after an ordinary close.
    PressKey(VK_F3);
  }));
}

}  // namespace
