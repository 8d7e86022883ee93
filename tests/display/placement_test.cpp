// The placement core against sequences of calls and events: recorded from the SDL display
// under each window manager (VIMORA_PLACEMENT_LOG while the real-window tests ran), and written
// out by hand for the cases each rule is there for. Every step must read the server as the log
// says and answer exactly what the log says.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/placement.h"
#include "display/placement_log.h"

namespace host {
namespace {

// Gives the answers a step's log holds, in order, and notes any read the log does not have.
class LoggedServer final : public ServerView {
 public:
  // Keeps a reference, not a copy, so the step's answers must outlive the server. Replay builds
  // one server for each step it runs, over that step's own list.
  explicit LoggedServer(const std::vector<std::string> &answers) : answers_(answers) {}
  // A failed read gives "", which counts as not maximized: the core carries on with a plain answer
  // and the step still fails through `problem`.
  bool Maximized() override { return Next("maximized") == "1"; }
  RECTL Rect() override {
    // The answer holds left, bottom, right, top in that order: "0 20 1280 1024" gives xLeft 0,
    // yBottom 20, xRight 1280, yTop 1024. After a failed read nothing can be extracted and the
    // rectangle stays all zero.
    std::istringstream in(Next("rect"));
    RECTL r{};
    in >> r.xLeft >> r.yBottom >> r.xRight >> r.yTop;
    return r;
  }
  // The leading "0" makes a failed read come out as 0, where std::stoi would throw on an empty
  // string and end the replay. A logged "1" becomes "01", still 1.
  int WmState() override { return std::stoi("0" + Next("wmstate")); }
  bool ShownNormal() override { return Next("shown") == "1"; }
  // Collects every wrong read of the step. Empty means that each read so far found the answer it
  // asked for.
  std::string problem;
  bool AllRead() const { return next_ == answers_.size(); }

 private:
  // Matches reads to answers by position, so the core must ask in the logged order as well as for
  // the logged things. A wrong read is noted and answered with "" instead of stopping the step, so
  // that one report shows all that differs.
  std::string Next(const std::string &what) {
    if (next_ >= answers_.size()) {
      problem += "read " + what + " beyond the log; ";
      return "";
    }
    // The answer is used up even when its kind turns out wrong, which keeps later reads lined up
    // with their own answers.
    const std::string &answer = answers_[next_++];
    // The space belongs to the comparison, so a kind matches only as a whole word. For "rect 0 0
    // 400 300" the first 5 characters must be "rect ", and the rest, "0 0 400 300", is returned.
    if (answer.compare(0, what.size() + 1, what + " ") != 0) {
      problem += "read " + what + " where the log has \"" + answer + "\"; ";
      return "";
    }
    return answer.substr(what.size() + 1);
  }
  const std::vector<std::string> &answers_;
  size_t next_ = 0;
};

// Turns one logged call into the matching call on the core and gathers what it answers in a fresh
// output, so nothing carries over from the step before. Only calls that are handed `server` can
// use up logged answers; any answer logged under another call is left unread and fails the step.
PlacementOutput Run(WindowPlacement &place, const PlacementStep &step, ServerView &server) {
  PlacementOutput out;
  switch (step.call) {
    // Neither reaches the core: Replay makes the window itself on a create, and a destroyed window
    // stays in its map until a create with the same number replaces it.
    case PlacementCall::Create:
    case PlacementCall::Destroy: break;
    case PlacementCall::SetRect: place.SetRect(step.rect, out); break;
    // Adopt and Hide have no output argument, so a log that shows an answer after either of them
    // cannot match.
    case PlacementCall::Adopt: place.Adopt(step.rect); break;
    case PlacementCall::Show: place.Show(step.time, out); break;
    case PlacementCall::Hide: place.Hide(); break;
    case PlacementCall::Minimize: place.Minimize(step.rect, out); break;
    case PlacementCall::Maximize: place.Maximize(out); break;
    case PlacementCall::Restore: place.Restore(step.time, out); break;
    case PlacementCall::Configured: place.Configured(server, step.time, out); break;
    case PlacementCall::StateChanged: place.StateChanged(server, step.time, out); break;
    case PlacementCall::ScreenMinimized: place.ScreenMinimized(out); break;
    case PlacementCall::ScreenMaximized: place.ScreenMaximized(server, step.time, out); break;
    case PlacementCall::ScreenRestored: place.ScreenRestored(server, step.time, out); break;
    case PlacementCall::CheckIconicStart: place.CheckIconicStart(server, step.time, out); break;
    case PlacementCall::CheckRestore: place.CheckRestore(server, step.time, out); break;
  }
  return out;
}

// Replays a log: "" when every step matched, else where and how the first ones differ.
std::string Replay(const std::string &text) {
  PlacementRecording recording;
  std::string error;
  if (!ParsePlacementLog(text, &recording, &error)) return "not a log: " + error;
  // One placement for each window number, kept across steps: a log may mix the calls of several
  // windows, and each step is judged on the state that window's earlier steps left.
  std::map<BackendWindow, WindowPlacement> windows;
  std::string differences;
  int mismatches = 0;
  // Stops after three differing steps, since a core in the wrong state tends to get the following
  // steps wrong too.
  for (size_t i = 0; i < recording.steps.size() && mismatches < 3; ++i) {
    const PlacementStep &step = recording.steps[i];
    if (step.call == PlacementCall::Create) {
      // emplace does not overwrite an existing key, so without the erase a window number used
      // again would keep the state of the window before it.
      windows.erase(step.window);
      windows.emplace(step.window, WindowPlacement(step.window, step.rect, recording.config));
      continue;
    }
    auto it = windows.find(step.window);
    if (it == windows.end()) return "step " + std::to_string(i) + ": a window never created";
    LoggedServer server(step.answers);
    // The call has to finish before the checks below, which look at what it read. Answers are
    // compared as text, so their order counts as well as their content.
    std::string got = PlacementOutputLines(Run(it->second, step, server));
    // Unread answers are mentioned only when no read went wrong, as a wrong read already explains
    // the step's failure.
    if (!server.AllRead() && server.problem.empty()) server.problem = "left answers of the log unread; ";
    if (got != step.output || !server.problem.empty()) {
      ++mismatches;
      differences += "step " + std::to_string(i) + " (window " + std::to_string(step.window) + " " +
                     PlacementCallName(step.call) + " at " + std::to_string(step.time) + "): " + server.problem +
                     "answered\n" + got + "where the log has\n" + step.output;
    }
  }
  return differences;
}

std::string Fixtures() { return std::string(VIMORA_PLACEMENT_FIXTURES); }

// Adding a .log file to the directory is enough to make it a test. A directory that cannot be
// opened gives an empty list, not an error.
std::vector<std::string> RecordedLogs() {
  std::vector<std::string> names;
  if (DIR *dir = opendir(Fixtures().c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      // The length test comes first so that size() - 4 cannot wrap around below zero. It also
      // leaves out a file named just ".log", which would have an empty test name.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no particular order; sorting keeps the order of the tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as "", so callers must treat empty text as a failure.
std::string ReadFixture(const std::string &name) {
  std::ifstream in(Fixtures() + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecordedSequence : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedSequence, GetsTheAnswersTheDisplayGaveUnderTheRealManager) {
  std::string text = ReadFixture(GetParam());
  // Stops here with the file's name, so a missing or empty recording is not reported as a
  // difference in the core's answers.
  ASSERT_FALSE(text.empty()) << GetParam();
  EXPECT_EQ(Replay(text), "");
}

INSTANTIATE_TEST_SUITE_P(Placement, RecordedSequence, ::testing::ValuesIn(RecordedLogs()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           // Cutting 4 characters is sound because RecordedLogs keeps only longer
                           // names that end in ".log".
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           // GoogleTest takes only letters, digits and underscores:
                           // "fluxbox-restore-ended-by-state" becomes
                           // "fluxbox_restore_ended_by_state". Two files whose names differ only
                           // in such characters would clash.
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// Whether some step of the log that reads `step` (a call and its first lines) comes after a
// line `after` and before the next line `until`; with nothingAnswered, a step that answers
// nothing (the next line is the next call).
bool StepBetween(const std::string &text, const std::string &after, const std::string &step,
                 const std::string &until, bool nothingAnswered) {
  // Tries every occurrence of `after`, since a recording can hold the same situation several times
  // and only one has to show the step.
  for (size_t from = text.find(after); from != std::string::npos; from = text.find(after, from + 1)) {
    // Without a later `until` this is npos, the largest value, and the stretch runs to the end of
    // the text.
    size_t end = text.find(until, from);
    for (size_t at = text.find(step, from); at != std::string::npos && at < end; at = text.find(step, at + 1)) {
      size_t next = at + step.size();
      // A call line starts with the window's number, while answers start with a sign such as '>'
      // or '<'. So "configured\n? maximized 1\n" counts as unanswered when "1 420 ..." follows,
      // but not when "< resized ..." does. A step at the very end of the text does not count.
      if (!nothingAnswered || (next < text.size() && std::isdigit(static_cast<unsigned char>(text[next]))))
        return true;
    }
  }
  return false;
}

// The recordings hold the sequences the rules were made for, from the manager that sends them.
TEST(Placement, RecordingsHoldTheSequencesTheRulesWereMadeFor) {
  const std::string fluxbox = ReadFixture("fluxbox.log");
  EXPECT_TRUE(StepBetween(fluxbox, "# restore asked\n", "configured\n? maximized 1\n", "< restored", true))
      << "fluxbox: a restore under way whose half-way step is no rectangle of the user's";
  // Here the step does answer: the text ends inside its "> move " line, so any rectangle will do
  // and nothingAnswered must be false.
  EXPECT_TRUE(StepBetween(ReadFixture("fluxbox-restore-ended-by-state.log"), "# restore asked\n",
                          "statechanged\n? maximized 0\n> move ", "< restored", false))
      << "fluxbox: a restore ended by the state alone";
  for (const char *file : {"openbox.log", "xfwm4.log", "fluxbox.log"})
    EXPECT_NE(ReadFixture(file).find("\n> mapiconic "), std::string::npos) << file << ": an iconic start";
  // The move must repeat the very rectangle given to minimize. These numbers come from the
  // recording, so a new bare.log with the icon elsewhere needs them changed here.
  EXPECT_NE(ReadFixture("bare.log").find("minimize 32 352 232 377\n> move 32 352 232 377\n"), std::string::npos)
      << "the bare server: a minimized window shown as its icon";
}

// Hand-written sequences in the log's own form, one rule each: the steps after "config" are
// the calls and the server's answers, and what the core must answer to each.
struct Sequence {
  // Used unchanged as the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char *behaviour;
  const char *log;
};

// Window 1 made and shown under a window manager, as every sequence there starts.
#define SHOWN_UNDER_A_MANAGER         \
  "config wm 1 x11 1\n"              \
  "1 100 create 0 0 400 300\n"       \
  "1 110 show\n"                     \
  "> move 0 0 400 300\n"             \
  "> map 0 0 400 300\n"

// The same, maximized before it was first shown.
#define SHOWN_MAXIMIZED_UNDER_A_MANAGER \
  "config wm 1 x11 1\n"                \
  "1 100 create 0 0 400 300\n"         \
  "1 110 maximize\n"                   \
  "1 120 show\n"                       \
  "> maximize\n"                       \
  "> map 0 0 400 300\n"

// A call line gives window, time, call and arguments; '?' is a server answer, '>' a request, '<' a
// report. Some times pin down limits. A rectangle change 100 before a maximize (1000, 1100) is
// taken back as its first step, while one 250 before (1000, 1250) stands. An undone restore asked
// at 200 is asked again at 500, 810 and 1200, but not at 300 or 1600. Changing such a limit in the
// core can break these sequences.
const Sequence kSequences[] = {
    {"AHalfDoneRestoreUnderWayTakesNoHalfWayRectangleAndEndsAtTheWantedOne",
     SHOWN_UNDER_A_MANAGER
     "1 200 maximize\n"
     "> maximize\n"
     "1 210 configured\n"
     "? maximized 1\n"
     "? rect 0 0 1280 1024\n"
     "< maximized\n"
     "< resized 0 0 1280 1024\n"
     "# manager maximized\n"
     "1 300 setrect 10 10 500 400\n"
     "1 400 restore\n"
     "> unmaximize\n"
     "# restore asked\n"
     // fluxbox: one direction restored, the other still maximized
     "1 410 configured\n"
     "? maximized 1\n"
     "1 420 configured\n"
     "? maximized 0\n"
     "> move 10 10 500 400\n"
     "< restored\n"
     "# manager restored\n"},
    {"ARestoreTheManagerEndsByItsStateAloneIsReportedAndAsksNothingMore",
     // fluxbox under load: both configures of its restore still carry a maximized direction,
     // the last change is the state's alone
     SHOWN_MAXIMIZED_UNDER_A_MANAGER
     "1 130 screenmaximized\n"
     "? rect 0 20 1280 1024\n"
     "< maximized\n"
     "< resized 0 20 1280 1024\n"
     "1 3634 setrect 100 100 740 580\n"
     "1 3635 restore\n"
     "> unmaximize\n"
     "# restore asked\n"
     "1 3646 configured\n"
     "? maximized 1\n"
     "1 3646 screenrestored\n"
     "? maximized 1\n"
     "1 3650 statechanged\n"
     "? maximized 0\n"
     "> move 100 100 740 580\n"
     "< restored\n"
     "# manager restored\n"
     "1 3956 checkrestore\n"
     // the user's next maximize stays
     "1 6367 configured\n"
     "? maximized 1\n"
     "? rect 0 20 1280 1024\n"
     "< maximized\n"
     "< resized 0 20 1280 1024\n"
     "# manager maximized\n"
     "1 6400 checkrestore\n"},
    {"AStateChangeOfAMaximizedWindowNoRestoreWasAskedForIsLeftToItsEvents",
     // openbox drops the maximized state while the window is full screen
     SHOWN_MAXIMIZED_UNDER_A_MANAGER
     "1 130 screenmaximized\n"
     "? rect 0 0 1280 1024\n"
     "< maximized\n"
     "< resized 0 0 1280 1024\n"
     "1 7105 statechanged\n"},
    {"AMaximizeWhoseFirstStepCameJustBeforeGoesBackToTheRectangleBeforeIt",
     SHOWN_UNDER_A_MANAGER
     "1 1000 configured\n"
     "? maximized 0\n"
     "? rect 0 0 1280 300\n"
     "< resized 0 0 1280 300\n"
     "1 1100 configured\n"
     "? maximized 1\n"
     "? rect 0 0 1280 1024\n"
     "< resized 0 0 400 300\n"
     "< maximized\n"
     "< resized 0 0 1280 1024\n"
     "# manager maximized\n"},
    {"AManagersMoveLongBeforeAMaximizeIsNoStepOfIt",
     SHOWN_UNDER_A_MANAGER
     "1 1000 configured\n"
     "? maximized 0\n"
     "? rect 20 0 420 300\n"
     "< moved 20 0 420 300\n"
     "1 1250 screenmaximized\n"
     "? rect 0 0 1280 1024\n"
     "< maximized\n"
     "< resized 0 0 1280 1024\n"
     "1 1260 configured\n"
     "? maximized 1\n"
     "? rect 0 0 1280 1024\n"},
    {"ARestoreTheManagerLeavesUndoneIsAskedAgainThreeTimesAtMost",
     SHOWN_MAXIMIZED_UNDER_A_MANAGER
     "1 200 restore\n"
     "> unmaximize\n"
     "# restore asked\n"
     "1 300 checkrestore\n"
     "1 500 checkrestore\n"
     "? maximized 1\n"
     "> unmaximize\n"
     "# unmaximize asked again\n"
     "1 810 checkrestore\n"
     "? maximized 1\n"
     "> unmaximize\n"
     "# unmaximize asked again\n"
     "1 1200 checkrestore\n"
     "? maximized 1\n"
     "> unmaximize\n"
     "# unmaximize asked again\n"
     "1 1600 checkrestore\n"},
    {"AnIconicStartMappedNormalIsIconifiedOnceAndOnlyWhileTheManagerMayStillTakeIt",
     "config wm 1 x11 1\n"
     "1 100 create 0 0 400 300\n"
     "1 110 minimize 0 0 48 48\n"
     "1 120 show\n"
     "> mapiconic 0 0 400 300\n"
     "1 140 checkiconicstart\n"
     "? wmstate 0\n"
     "1 160 checkiconicstart\n"
     "? wmstate 1\n"
     "> minimize\n"
     "1 180 checkiconicstart\n"
     "? wmstate 1\n"
     "1 2200 checkiconicstart\n"
     "? wmstate 1\n"
     "1 2220 checkiconicstart\n"},
    {"AWindowOutOfItsIconByTheManagerReportsTheRestoreWithTheServersRectangle",
     SHOWN_UNDER_A_MANAGER
     "1 200 minimize 0 0 48 48\n"
     "> minimize\n"
     "1 210 screenminimized\n"
     "< minimized\n"
     "1 300 statechanged\n"
     "? shown 1\n"
     "? maximized 0\n"
     "? rect 5 5 405 305\n"
     "< restored\n"
     "< resized 5 5 405 305\n"
     "# manager showed the window out of its icon\n"
     "# manager restored the state\n"},
    {"RectanglesAskedWhileTheManagerHoldsTheWindowWaitForItsRestore",
     SHOWN_UNDER_A_MANAGER
     "1 200 minimize 0 0 48 48\n"
     "> minimize\n"
     "1 210 setrect 50 50 450 350\n"
     "1 300 restore\n"
     "> restore\n"
     "> move 50 50 450 350\n"},
    {"WithoutAManagerAMinimizedWindowIsItsIconAndComesBackWhereWanted",
     "config wm 0 x11 1\n"
     "1 100 create 0 0 400 300\n"
     "1 110 show\n"
     "> move 0 0 400 300\n"
     "> map 0 0 400 300\n"
     "1 200 minimize 0 0 48 48\n"
     "> move 0 0 48 48\n"
     "1 210 configured\n"
     "1 220 setrect 10 10 410 310\n"
     "1 300 maximize\n"
     "> move 10 10 410 310\n"
     "> maximize\n"
     "1 310 setrect 0 0 1280 1024\n"
     "> move 0 0 1280 1024\n"
     "1 320 configured\n"
     "? rect 0 0 1280 1024\n"},
    {"TheScreensOwnRectangleIsAdoptedNotAskedForAgain",
     SHOWN_UNDER_A_MANAGER
     "1 200 configured\n"
     "? maximized 0\n"
     "? rect 0 0 400 320\n"
     "< resized 0 0 400 320\n"
     "1 210 adopt 0 0 400 320\n"
     "1 220 configured\n"
     "? maximized 0\n"
     "? rect 0 0 400 320\n"},
};

// GoogleTest finds this by argument type, so it must stay in Sequence's namespace. Failures then
// show the behaviour instead of the struct's raw bytes.
void PrintTo(const Sequence &sequence, std::ostream *os) { *os << sequence.behaviour; }

class HandWrittenSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(HandWrittenSequence, IsAnsweredAsTheRuleSays) { EXPECT_EQ(Replay(GetParam().log), ""); }

INSTANTIATE_TEST_SUITE_P(Placement, HandWrittenSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence> &info) { return info.param.behaviour; });

// The replay itself tells a wrong answer, a read the log lacks and an unread answer apart.
TEST(Placement, AReplayFindsAnswersAndReadsThatDifferFromTheLog) {
  // Ends in the middle of the show step: the "> map" line added by each case below completes that
  // step's answer.
  const std::string head = "config wm 1 x11 1\n1 100 create 0 0 400 300\n1 110 show\n> move 0 0 400 300\n";
  // One coordinate off, 301 for 300, must be enough to fail.
  EXPECT_NE(Replay(head + "> map 0 0 400 301\n"), "");
  EXPECT_NE(Replay(head + "> map 0 0 400 300\n1 200 configured\n"), "");  // reads the server unlogged
  // The answer itself is right; only the logged rectangle, which maximize does not read, makes
  // this fail.
  EXPECT_NE(Replay(head + "> map 0 0 400 300\n1 200 maximize\n? rect 0 0 1 1\n> maximize\n"), "");
  // The counter-check: with the right line the same beginning replays without differences, so the
  // failures above come from what was added.
  EXPECT_EQ(Replay(head + "> map 0 0 400 300\n"), "");
  std::string error;
  PlacementRecording recording;
  // A log must open with its config line, which Replay needs to build any window.
  EXPECT_FALSE(ParsePlacementLog("1 100 show\n", &recording, &error));
  EXPECT_FALSE(ParsePlacementLog("config wm 1 x11 1\n1 100 fly\n", &recording, &error));
  // The message must name the unknown call, so that a typing error in a hand-written log can be
  // found.
  EXPECT_NE(error.find("fly"), std::string::npos);
}

}  // namespace
}  // namespace host
