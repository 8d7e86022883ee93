// Slide shows in the whole viewer, headless: which slide the title names after each command,
// the menus of a running show, pause, restart, terminate, and how a show ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fileops/fileops.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

using Clock = std::chrono::steady_clock;
const int kWaitMs = 20000;
const std::string kAppTitle = "Vimora File Displayer";

void Report(const RunResult &r) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  if (!r.timedOut) {
    EXPECT_EQ(1, r.exitStatus);
  }
}

std::string Title() { return WindowText(vimora::viewer.hwndFrame); }

// The title of a 24-bit 8 x 8 test slide.
std::string TitleOf(const std::string &name) { return name + " - 8x8x 24 bit color"; }

bool WaitForTitle(const std::string &title, int timeoutMs = kWaitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (Title() == title) return true;
    std::this_thread::yield();
  }
  return false;
}

// Titles set since the start, in order, as the trace recorded them.
std::vector<std::string> Titles() {
  std::vector<std::string> titles;
  for (const std::string &line : TraceLines("windowtext ")) {
    size_t at = line.find(' ', line.find(' ') + 1);
    if (at != std::string::npos) titles.push_back(line.substr(at + 1));
  }
  return titles;
}

size_t CountTitle(const std::string &title) {
  std::vector<std::string> titles = Titles();
  return (size_t)std::count(titles.begin(), titles.end(), title);
}

bool WaitForTitleCount(const std::string &title, size_t count) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Clock::now() < deadline) {
    if (CountTitle(title) >= count) return true;
    std::this_thread::yield();
  }
  return false;
}

USHORT Attributes(USHORT item) {
  USHORT attributes = 0;
  host::testing::QueryMenuItem(host::testing::FrameMenu(vimora::viewer.hwndFrame), item,
                               &attributes);
  return attributes;
}
bool Disabled(USHORT item) { return (Attributes(item) & MIA_DISABLED) != 0; }
bool Checked(USHORT item) { return (Attributes(item) & MIA_CHECKED) != 0; }

// The menus as SetSlideMenus leaves them for a running show (or for none).
void ExpectShowMenus(Checks &c, bool running, const std::string &when) {
  for (USHORT item : {IDM_LOAD, IDM_LOADSLIDES})
    c.ExpectEq(running, Disabled(item), when + ": item " + std::to_string(item) + " disabled");
  for (USHORT item : {IDM_RESTART, IDM_PAUSE, IDM_TERMINATE, IDM_FORWARD, IDM_BACKWARD})
    c.ExpectEq(!running, Disabled(item), when + ": item " + std::to_string(item) + " disabled");
}

// Whether an image is loaded, read as the program reads it: under the image mutex. Neither
// while a slide's load holds the mutex (its error box may be open).
enum class Image { Loaded, None, Unknown };
Image ImageState() {
  if (DosRequestMutexSem(vimora::viewer.hmtxImage, 100) != NO_ERROR) return Image::Unknown;
  Image state = vimora::viewer.hbmImage != NULLHANDLE ? Image::Loaded : Image::None;
  DosReleaseMutexSem(vimora::viewer.hmtxImage);
  return state;
}

// The show has ended: the image cleared, the title reset, the menus back.
bool WaitForShowEnd(int timeoutMs = kWaitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (!vimora::viewer.slideShowRunning && WaitIdle() && Title() == kAppTitle &&
        ImageState() == Image::None)
      return true;
    std::this_thread::yield();
  }
  return false;
}

// Steps a slide that waits for the user and waits until done() holds. A command given in the
// instant between a slide's title and the start of its display time is dropped by design, so
// the step is given again if nothing followed.
template <typename Done>
bool StepUntil(const std::function<void()> &step, Done done) {
  for (int attempt = 0; attempt < 5; attempt++) {
    WaitIdle();
    step();
    if (done()) return true;
  }
  return false;
}

bool Step(USHORT command, const std::string &next) {
  return StepUntil([command] { Command(command); }, [&next] { return WaitForTitle(next, 3000); });
}

bool StepToEnd(const std::function<void()> &step) {
  return StepUntil(step, [] { return WaitForShowEnd(3000); });
}

void DoubleClick(int button) {
  host::testing::Click(vimora::viewer.hwndClient, button, 4, 4, 1000);
  host::testing::Click(vimora::viewer.hwndClient, button, 4, 4, 1100);
}

class SlideShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t colors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    const char *names[] = {"beach", "sunset", "map", "family", "old", "only"};
    for (int i = 0; i < 6; i++)
      ASSERT_TRUE(WriteImage(dir.File(std::string(names[i]) + ".bmp"),
                             SolidImage(8, 8, 24, colors[i])));
  }
  std::string Host(const std::string &name) { return HostPath(dir.File(name)); }
  // Writes a slide file; "@name" in a line stands for the host path of name.
  std::string SlideFile(const std::string &name, const std::vector<std::string> &lines,
                        const char *lineEnd = "\n") {
    std::ofstream out(dir.File(name), std::ios::binary);
    for (std::string line : lines) {
      size_t at;
      while ((at = line.find('@')) != std::string::npos) {
        size_t end = line.find_first_of(" /", at);
        if (end == std::string::npos) end = line.size();
        line.replace(at, end - at, Host(line.substr(at + 1, end - at - 1)));
      }
      out << line << lineEnd;
    }
    return Host(name);
  }
  TempDir dir;
};

// The design's worked example with the pictures made here; every slide waits for the user so
// the walk is steered step by step. CR LF line ends, as a file from another system has them.
TEST_F(SlideShowTest, TheWorkedExampleWalksForwardToTheStopLineAndBackwardPastTheWrap) {
  std::string show = SlideFile("holiday.sld",
                               {"; holiday pictures", "/i", "@beach.bmp", "@sunset.bmp /i",
                                "   @map.bmp /i", "/I", "@family.bmp", "", "/", "@old.bmp"},
                               "\r\n");
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    ExpectShowMenus(c, true, "while the show runs");
    c.Expect(Checked(IDM_FORWARD) && !Checked(IDM_BACKWARD), "Go forward checked");
    for (const char *next : {"SUNSET.BMP", "MAP.BMP", "FAMILY.BMP"})
      c.Expect(Step(IDM_FORWARD, TitleOf(next)), std::string("forward to ") + next);
    // Forward from the last slide reaches the stop line.
    c.Expect(StepToEnd([] { Command(IDM_FORWARD); }), "the stop line ends the show");
    ExpectShowMenus(c, false, "after the show");
    c.Expect(!Checked(IDM_FORWARD) && !Checked(IDM_BACKWARD), "no direction checked");
    c.ExpectEq(0, AlarmCount(), "alarms");
    c.Expect(TraceLines("msgbox").empty(), "no message box");
    CloseViewer();
  }));
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    // Back from the first slide: past the option line and the wrap to the last line.
    c.Expect(Step(IDM_BACKWARD, TitleOf("OLD.BMP")), "backward to OLD.BMP");
    c.Expect(Checked(IDM_BACKWARD) && !Checked(IDM_FORWARD), "Go backward checked");
    // A double click of button 1 goes backward too, and reaches the stop line.
    c.Expect(StepToEnd([] { DoubleClick(1); }), "the stop line ends the show going backward");
    std::vector<std::string> titles = Titles();
    c.Expect(std::find(titles.begin(), titles.end(), TitleOf("FAMILY.BMP")) == titles.end(),
             "the entries behind the stop line were not shown");
    CloseViewer();
  }));
}

// An option line changes the default for every later slide, also after the wrap: the first
// slide waits for the user on the first pass and follows at once on the later ones.
TEST_F(SlideShowTest, OptionLinesApplyAcrossTheWrap) {
  std::string show = SlideFile("wrap.sld", {"@beach.bmp", "/0", "@sunset.bmp /i"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    c.Expect(Step(IDM_FORWARD, TitleOf("SUNSET.BMP")), "forward to SUNSET.BMP");
    // A button 2 double click goes forward: BEACH.BMP now follows at once, then SUNSET.BMP.
    c.Expect(StepUntil([] { DoubleClick(2); },
                       [] { return WaitForTitleCount(TitleOf("SUNSET.BMP"), 2); }),
             "BEACH.BMP passed without waiting");
    std::vector<std::string> titles = Titles();
    std::vector<std::string> expected = {TitleOf("BEACH.BMP"), TitleOf("SUNSET.BMP"),
                                         TitleOf("BEACH.BMP"), TitleOf("SUNSET.BMP")};
    c.Expect(titles.size() >= 4 && std::equal(expected.begin(), expected.end(), titles.end() - 4),
             "titles in order");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
}

// A one-entry list is circular: its slide is shown again after each display time.
TEST_F(SlideShowTest, AOneEntryShowRepeatsItsSlideUntilTerminated) {
  std::string show = SlideFile("one.sld", {"@only.bmp /1"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(WaitForTitleCount(TitleOf("ONLY.BMP"), 3), "shown again and again");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    ExpectShowMenus(c, false, "after the show");
    CloseViewer();
  }));
}

// Pause during a display time: the slide keeps its whole time, and a Pause and resume within
// that time cause no stop; the mark is cleared when the time is over.
TEST_F(SlideShowTest, PauseDuringADisplayTimeKeepsTheFullTime) {
  std::string show = SlideFile("pause.sld", {"@beach.bmp /1", "@sunset.bmp /i"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    auto shown = Clock::now();
    Command(IDM_PAUSE);
    Command(IDM_PAUSE);
    WaitIdle();
    c.Expect(Checked(IDM_PAUSE), "Pause checked until the time is over");
    c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "the show went on after the time");
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown);
    c.Expect(waited.count() >= 900, "BEACH.BMP kept its second, not " +
                                        std::to_string(waited.count()) + " ms");
    WaitIdle();
    c.Expect(!Checked(IDM_PAUSE) && !vimora::viewer.slidePaused, "the pause was passed");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
  // Paused for good: after its time the slide stands until Pause is given again.
  show = SlideFile("hold.sld", {"@beach.bmp /1", "@sunset.bmp /1"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    Command(IDM_PAUSE);
    // Three times its display time: a show that stands does not reach the next slide.
    c.Expect(!WaitForTitle(TitleOf("SUNSET.BMP"), 3000), "the paused show stands");
    c.Expect(Checked(IDM_PAUSE) && vimora::viewer.slidePaused, "still paused");
    Command(IDM_PAUSE);
    c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "one Pause resumes the show");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
}

// Pause given at any moment of slides that follow at once, also just as a display time ends:
// the show always stands paused and marked, and one more Pause always resumes it.
TEST_F(SlideShowTest, PauseGivenAsADisplayTimeEndsIsNeverLost) {
  // The first slide waits for the user on the first pass only, so start-up is seen idle.
  std::string show = SlideFile("fast.sld", {"@beach.bmp", "/0", "@sunset.bmp"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    if (!c.Expect(StepUntil([] { Command(IDM_FORWARD); },
                            [] { return WaitForTitleCount(TitleOf("SUNSET.BMP"), 2); }),
                  "the show runs"))
      return CloseViewer();
    for (int round = 0; round < 40; round++) {
      Command(IDM_PAUSE);
      WaitIdle();
      if (!c.Expect(vimora::viewer.slidePaused && Checked(IDM_PAUSE),
                    "round " + std::to_string(round) + ": the pause holds and is marked"))
        break;
      size_t shown = Titles().size();
      Command(IDM_PAUSE);
      auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
      while (Titles().size() < shown + 2 && Clock::now() < deadline) std::this_thread::yield();
      if (!c.Expect(Titles().size() >= shown + 2,
                    "round " + std::to_string(round) + ": one Pause resumes"))
        break;
    }
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    c.Expect(!Checked(IDM_PAUSE), "the mark is cleared");
    CloseViewer();
  }));
}

// Restart while going backward starts again at the first entry going forward; the mark stays
// on Go backward until the first forward step.
TEST_F(SlideShowTest, RestartWhileGoingBackwardGoesForwardFromTheFirstEntry) {
  std::string show = SlideFile("restart.sld", {"@beach.bmp /2", "@sunset.bmp /i", "@map.bmp /i"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "second slide")) return CloseViewer();
    // Back to BEACH.BMP, whose time runs out going backward: on over the wrap to MAP.BMP.
    c.Expect(Step(IDM_BACKWARD, TitleOf("BEACH.BMP")), "backward to the first slide");
    c.Expect(WaitForTitle(TitleOf("MAP.BMP")), "on backward over the wrap");
    c.Expect(Checked(IDM_BACKWARD) && !Checked(IDM_FORWARD), "Go backward checked");
    c.Expect(Step(IDM_RESTART, TitleOf("BEACH.BMP")), "restart at the first entry");
    c.Expect(Checked(IDM_BACKWARD) && !Checked(IDM_FORWARD), "the mark stays on Go backward");
    c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "forward after the restart");
    WaitIdle();
    c.Expect(Checked(IDM_FORWARD) && !Checked(IDM_BACKWARD), "the mark moved to Go forward");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
}

// A Backward given right after a Restart is not undone when the worker turns the restart into
// forward: both lead to the first entry, and the show then goes on backward.
TEST_F(SlideShowTest, ABackwardRightAfterRestartIsKept) {
  std::string show = SlideFile("both.sld", {"@beach.bmp /2", "@sunset.bmp /2", "@map.bmp /2",
                                            "@family.bmp /2"});
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "second slide")) return CloseViewer();
    Command(IDM_RESTART);
    Command(IDM_BACKWARD);
    // The trace, not the title: a title is stored before its trace line is written.
    c.Expect(WaitForTitleCount(TitleOf("FAMILY.BMP"), 1), "FAMILY.BMP shown");
    std::vector<std::string> titles = Titles();
    auto family = std::find(titles.begin(), titles.end(), TitleOf("FAMILY.BMP"));
    c.Expect(family != titles.begin() && family != titles.end() &&
                 *(family - 1) == TitleOf("BEACH.BMP"),
             "FAMILY.BMP came backward from BEACH.BMP");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
}

// While the frame is minimized a slide updates the frame, not the client; restored, the
// client shows the slide.
TEST_F(SlideShowTest, ASlideShownWhileMinimizedShowsOnceRestored) {
  std::string show = SlideFile("small.sld", {"@beach.bmp /i"});
  Report(RunViewer({show, "/S", "/I"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "the slide")) return CloseViewer();
    HWND frame = vimora::viewer.hwndFrame;
    c.Expect((WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED) != 0, "minimized");
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    WaitIdle();
    RECTL client;
    WinQueryWindowRect(vimora::viewer.hwndClient, &client);
    c.ExpectEq(0xFF0000u, ClientPixel(client.xRight / 2, client.yTop / 2),
               "the slide in the middle of the restored client");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the show");
    CloseViewer();
  }));
}

TEST_F(SlideShowTest, TerminateWhilePausedEndsTheShowAndClearsThePause) {
  std::string show = SlideFile("end.sld", {"@beach.bmp /i", "@sunset.bmp /i"});
  Report(RunViewer({show, "/S", "/F"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "first slide")) return CloseViewer();
    // Frameless: the menu changes go to the detached menu bar all the same.
    ExpectShowMenus(c, true, "frameless, while the show runs");
    Command(IDM_PAUSE);
    WaitIdle();
    c.Expect(Checked(IDM_PAUSE), "paused");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends the paused show");
    c.Expect(!vimora::viewer.slidePaused && !Checked(IDM_PAUSE), "the pause is cleared");
    ExpectShowMenus(c, false, "frameless, after the show");
    c.ExpectEq(0u, (unsigned)CountTitle(TitleOf("SUNSET.BMP")), "no further slide shown");
    CloseViewer();
  }));
}

// A slide that fails is reported by the load at once, and the last failure once more at the
// end, with the name in capitals; an entry too long for the name buffer is refused likewise.
TEST_F(SlideShowTest, TheLastFailingSlideIsReportedOnceMoreAtTheEnd) {
  std::string longName = dir.path() + "/" + std::string(170, 'n') + ".bmp";
  std::string show = SlideFile("fail.sld", {"@missing1.bmp", "@missing2.bmp", "@beach.bmp /0",
                                            HostPath(longName), "/"});
  std::string missing2 = Host("missing2.bmp");
  for (char &ch : missing2) ch = (char)toupper((unsigned char)ch);
  // A load's failure is shown while the load holds the image mutex, so the first paint waits:
  // the boxes are answered before start-up is seen.
  std::string missing1 = Host("missing1.bmp"), missing2Named = Host("missing2.bmp");
  Report(RunViewer({show, "/S"}, {}, [&](Checks &c) {
    for (int i = 0; i < 4; i++)
      if (!c.Expect(AnswerMessageBox(), "message box " + std::to_string(i + 1)))
        return CloseViewer();
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(WaitForShowEnd(), "the stop line ends the show");
    std::vector<std::string> texts = MessageBoxTexts();
    c.ExpectEq(4u, (unsigned)texts.size(), "message boxes");
    if (texts.size() == 4) {
      // Each slide that cannot be opened is named: a show passes many files.
      c.ExpectEq("Error opening file:  <" + missing1 + ">", texts[0], "first failure");
      c.ExpectEq("Error opening file:  <" + missing2Named + ">", texts[1], "second failure");
      c.Expect(texts[2].rfind("Slide line too long (more than 159 characters):  <", 0) == 0,
               "the long entry refused: " + texts[2]);
      c.ExpectEq(texts[2], texts[3], "the last failure reported again");
    }
    CloseViewer();
  }));
  show = SlideFile("fail2.sld", {"@missing1.bmp", "@missing2.bmp", "@beach.bmp /0", "/"});
  Report(RunViewer({show, "/S"}, {}, [&missing2](Checks &c) {
    for (int i = 0; i < 3; i++)
      if (!c.Expect(AnswerMessageBox(), "message box " + std::to_string(i + 1)))
        return CloseViewer();
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(WaitForShowEnd(), "the stop line ends the show");
    std::vector<std::string> texts = MessageBoxTexts();
    c.ExpectEq(3u, (unsigned)texts.size(), "message boxes");
    if (texts.size() == 3)
      c.ExpectEq("Error loading file:  <" + missing2 + ">", texts[2], "the end report");
    CloseViewer();
  }));
}

// Shows that end by themselves: a file that cannot be opened, an empty one, and lists in
// which nothing is ever shown (no slide loads, or only option lines).
TEST_F(SlideShowTest, ShowsWithNothingToShowEndByThemselves) {
  struct Case {
    const char *what;
    std::vector<std::string> lines;
    int alarms;  // with /E every report is an alarm
  } cases[] = {
      {"empty file", {"; nothing", ""}, 0},
      {"no slide loads", {"@missing1.bmp", "/3", "@missing2.bmp /i"}, 3},
      {"only option lines", {"/0", "/i"}, 0},
  };
  for (const Case &k : cases) {
    std::string show = SlideFile("nothing.sld", k.lines);
    Report(RunViewer({show, "/S", "/E"}, {}, [&k](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      c.Expect(WaitForShowEnd(), std::string(k.what) + ": the show ends");
      c.ExpectEq(k.alarms, AlarmCount(), std::string(k.what) + ": alarms");
      c.Expect(vimora::viewer.slideStop == TRUE, std::string(k.what) + ": slideStop");
      ExpectShowMenus(c, false, k.what);
      CloseViewer();
    }));
  }
  Report(RunViewer({Host("absent.sld"), "/S"}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.Expect(AnswerMessageBox(), "the open failure is reported");
    c.Expect(WaitForShowEnd(), "the show ends");
    std::vector<std::string> texts = MessageBoxTexts();
    std::string name = Host("absent.sld");
    for (char &ch : name) ch = (char)toupper((unsigned char)ch);  // the command line's capitals
    c.Expect(texts.size() == 1 && texts[0] == "Error loading file:  <" + name + ">",
             "one message naming the slide file, not " + std::to_string(texts.size()));
    CloseViewer();
  }));
}

// From the menu: the slide file dialog starts a show; an empty slide file ends at once and
// clears the image shown before it. A show that ends with a failure has restored the menus
// before it shows the failure again; a show started while that message is open is neither
// stopped nor cleared by the ending one.
TEST_F(SlideShowTest, ShowsFromTheMenuStartOneAtATime) {
  std::string empty = SlideFile("empty.sld", {"; nothing here"});
  std::string failing = SlideFile("failing.sld", {"@beach.bmp /0", "@missing.bmp", "/"});
  std::string next = SlideFile("next.sld", {"@sunset.bmp /i"});
  Report(RunViewer({Host("map.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.ExpectEq(TitleOf("MAP.BMP"), Title(), "the image shown first");
    auto choose = [&c](const std::string &file) {
      Command(IDM_LOADSLIDES);
      HWND dialog = NULLHANDLE;
      auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
      bool again = false;
      while (dialog == NULLHANDLE && Clock::now() < deadline) {
        // Seen once under ThreadSanitizer and heavy load: no dialog came; ask once more.
        if (!again && Clock::now() > deadline - std::chrono::milliseconds(15000)) {
          again = true;
          Command(IDM_LOADSLIDES);
        }
        std::vector<HWND> open = host::testing::OpenFileDialogs();
        if (!open.empty()) dialog = open[0];
        std::this_thread::yield();
      }
      if (!c.Expect(dialog != NULLHANDLE,
                    "the slide file dialog opens (show running " +
                        std::to_string((int)vimora::viewer.slideShowRunning.load()) + ", title \"" +
                        Title() + "\", " + std::to_string(host::testing::OpenDialogs().size()) +
                        " dialogs, " + std::to_string(TraceLines("msgbox").size()) + " boxes)"))
        return;
      WaitIdle();
      host::testing::FileDialogInfo info;
      host::testing::QueryFileDialog(dialog, &info);
      c.ExpectEq(std::string("Load a .SLD (Slide) file for a slide show"), info.title, "title");
      c.ExpectEq(std::string("*.SLD"), info.fileName, "initial file");
      host::testing::FileDialogSubmit(dialog, file);
    };
    choose(empty);
    c.Expect(WaitForShowEnd(), "the empty show ends and clears the image");
    c.Expect(MessageBoxTexts().empty(), "no message for an empty file");

    choose(failing);
    c.Expect(host::testing::WaitForMessageBox(1, kWaitMs), "the load failure");
    AnswerMessageBox();
    c.Expect(host::testing::WaitForMessageBox(2, kWaitMs), "the final report");
    // The show has ended before its last failure is shown again: the menus are back, and
    // Pause, which the show no longer takes, is disabled and cannot be left checked.
    WaitIdle();
    ExpectShowMenus(c, false, "while the final report is open");
    c.ExpectEq(kAppTitle, Title(), "the title is reset while the final report is open");
    // A show started while the report is open runs on once it is dismissed.
    choose(next);
    c.Expect(WaitForTitle(TitleOf("SUNSET.BMP")), "the second show runs");
    AnswerMessageBox();
    WaitIdle();
    c.Expect(!vimora::viewer.slideStop && ImageState() == Image::Loaded,
             "the second show is neither stopped nor cleared");
    c.ExpectEq(TitleOf("SUNSET.BMP"), Title(), "still the second show's slide");
    ExpectShowMenus(c, true, "the second show's menus");
    Command(IDM_TERMINATE);
    c.Expect(WaitForShowEnd(), "Terminate ends it");
    CloseViewer();
  }));
}

// A command given at any moment is taken once the slide in hand is drawn: ten Forwards given
// at once move ten slides, each drawn, and a Terminate given while a slide loads ends the show
// once that slide is drawn, also on slides that wait for the user.
TEST_F(SlideShowTest, CommandsGivenWhileASlideLoadsAreTakenOnceItIsDrawn) {
  std::vector<std::string> lines;
  for (int i = 0; i < 12; i++) {
    std::string name = "s" + std::to_string(10 + i) + ".bmp";
    ASSERT_TRUE(WriteImage(dir.File(name), SolidImage(8, 8, 24, 0x101010u * (unsigned)i)));
    lines.push_back("@" + name + " /i");
  }
  std::string show = SlideFile("steps.sld", lines);
  Report(RunViewer({show, "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("S10.BMP")), "first slide")) return CloseViewer();
    for (int i = 0; i < 10; i++) Command(IDM_FORWARD);
    c.Expect(WaitForTitle(TitleOf("S20.BMP")), "ten Forwards move ten slides");
    std::vector<std::string> titles = Titles();
    std::vector<std::string> expected;
    for (int i = 10; i <= 20; i++) expected.push_back(TitleOf("S" + std::to_string(i) + ".BMP"));
    c.Expect(titles.size() >= expected.size() &&
                 std::equal(expected.begin(), expected.end(), titles.end() - expected.size()),
             "every slide on the way drawn, in order");

    // Held at the image lock, the next slide is loading when Terminate is given.
    DosRequestMutexSem(vimora::viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    Command(IDM_FORWARD);
    auto loading = [] {
      CHAR name[vimora::FILE_NAME_SIZE];
      vimora::CopyFileName(name, sizeof name);
      return std::string(name).find("s21.bmp") != std::string::npos;
    };
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!loading() && Clock::now() < deadline) std::this_thread::yield();
    c.Expect(loading(), "the next slide loads");
    Command(IDM_TERMINATE);
    deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!vimora::viewer.slideStop && Clock::now() < deadline) std::this_thread::yield();
    DosReleaseMutexSem(vimora::viewer.hmtxImage);
    c.Expect(WaitForShowEnd(), "Terminate given during the load ends the show");
    c.ExpectEq(1u, (unsigned)CountTitle(TitleOf("S21.BMP")), "the slide in hand was drawn");
    CloseViewer();
  }));
}

// Lines that are Linux paths of pictures are slides, with or without a time; option and stop
// lines keep their meaning; a relative name not found from the current directory is found
// beside the slide file, for a show started from another folder.
TEST_F(SlideShowTest, LinuxPathsAndNamesBesideTheSlideFileAreSlides) {
  ASSERT_EQ(0, mkdir(dir.File("photos").c_str(), 0755));
  ASSERT_TRUE(WriteImage(dir.File("photos/inner.bmp"), SolidImage(8, 8, 24, 0x808080)));
  {
    std::ofstream out(dir.File("photos/rel.sld"));
    out << dir.File("beach.bmp") << "\n"            // no time: the default, wait for the user
        << dir.File("sunset.bmp") << " /i\n"
        << "/i\n"
        << "inner.bmp /i\n"
        << dir.File("absent.bmp") << "\n"           // names no file: an option line, 0 s
        << "/\n";
  }
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  RunResult run = RunViewer({"photos\\rel.sld", "/S"}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle(TitleOf("BEACH.BMP")), "a Linux path is a slide: " + Title()))
      return CloseViewer();
    c.Expect(Step(IDM_FORWARD, TitleOf("SUNSET.BMP")), "a Linux path with a time");
    c.Expect(Step(IDM_FORWARD, TitleOf("INNER.BMP")), "a name beside the slide file");
    c.Expect(StepToEnd([] { Command(IDM_FORWARD); }), "the stop line still ends the show");
    c.Expect(TraceLines("msgbox").empty(), "no message box");
    CloseViewer();
  });
  ASSERT_EQ(0, chdir(here));
  Report(run);
}

// A slide file that is no regular file (a pipe, a device) or is far too large for a list of
// names ends the show at once with a message naming it.
TEST_F(SlideShowTest, ASlideFileThatIsNoFileOrTooLargeEndsTheShowWithAMessage) {
  ASSERT_EQ(0, mkfifo(dir.File("pipe.sld").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", dir.File("zero.sld").c_str()));
  SlideFile("big.sld", {"@beach.bmp"});
  ASSERT_EQ(0, truncate(dir.File("big.sld").c_str(), (off_t)17 << 20));
  struct Case {
    const char *name;
    const char *prefix;
  } cases[] = {
      {"pipe.sld", "Error loading file:  <"},
      {"zero.sld", "Error loading file:  <"},
      {"big.sld", "Slide file too large (more than 16 MiB):  <"},
  };
  for (const Case &k : cases) {
    std::string name = Host(k.name);
    for (char &ch : name) ch = (char)toupper((unsigned char)ch);  // the command line's capitals
    Report(RunViewer({Host(k.name), "/S"}, {}, [&](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      c.Expect(AnswerMessageBox(), std::string(k.name) + ": reported");
      c.Expect(WaitForShowEnd(), std::string(k.name) + ": the show ends");
      std::vector<std::string> texts = MessageBoxTexts();
      c.Expect(texts.size() == 1 && texts[0] == k.prefix + name + ">",
               std::string(k.name) + ": one message naming the file, not " +
                   (texts.empty() ? std::string("none") : texts[0]));
      CloseViewer();
    }));
  }
}

}  // namespace
