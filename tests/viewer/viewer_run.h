// Runs the whole viewer once in a child process (its state record is static): vimora::main on
// the main thread, a driver on a thread of its own that watches and steers it through the
// window system and reports what it found wrong.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace viewer_test {

// Given to the driver: records failures, which the parent turns into test failures.
class Checks {
 public:
  explicit Checks(int fd) : fd_(fd) {}
  void Fail(const std::string &what);
  // Records a failure unless ok; returns ok.
  bool Expect(bool ok, const std::string &what);
  template <class A, class B>
  bool ExpectEq(const A &expected, const B &actual, const std::string &what) {
    return Expect(expected == actual, what + ": expected " + Show(expected) + ", got " + Show(actual));
  }

 private:
  static std::string Show(const std::string &s) { return "\"" + s + "\""; }
  static std::string Show(const char *s) { return Show(std::string(s)); }
  template <class T>
  static std::string Show(const T &v) { return std::to_string(v); }
  int fd_;
};

struct RunResult {
  int exitStatus = -1;               // vimora::main's result (the process exit status)
  std::vector<std::string> failures;
  bool timedOut = false;
};

// Environment settings of the child, such as {"VIMORA_DISPLAY_DEPTH", "8"}.
using Settings = std::vector<std::pair<std::string, std::string>>;

// Turns a run's outcome into test failures: no time-out, every failure the driver recorded,
// and the exit status.
void ExpectRun(const RunResult &r, int expectedExit = 1);

// Starts the viewer with args (argv[1]...) and runs driver beside it; the driver has its own
// anchor block and queue and must end the program (CloseViewer) when it is done.
RunResult RunViewer(const std::vector<std::string> &args, const Settings &settings,
                    const std::function<void(Checks &)> &driver);

// Turns a run into test failures: the driver's, a time-out, and an exit status other than
// expectedExit (1, a normal close).
void ReportRun(const RunResult &r, int expectedExit = 1);

// ---- Watching the program (from the driver) ---------------------------------------------------

// Waits (generously) until every queue is idle; false on time-out.
bool WaitIdle();
// Waits until start-up has shown the frame and the program is idle.
bool WaitForStart();
std::string WindowText(HWND hwnd);
// The menu item's check mark, read from the menu bar (also while it is detached).
bool IsChecked(USHORT item);
// A pel of the client window, 0x00RRGGBB, client coordinates (lower-left origin).
uint32_t ClientPixel(int x, int y);
// Texts of the message boxes shown so far, in order.
std::vector<std::string> MessageBoxTexts();
// Waits for a message box and presses its OK button; false when none came.
bool AnswerMessageBox();
int AlarmCount();
// Lines of the trace (VIMORA_TRACE) that contain text.
std::vector<std::string> TraceLines(const std::string &text);
// Sizes the frame so that its client is w x h pels, and waits until that is painted.
bool SizeClient(int w, int h);
// Presses mouse buttons 1 and 2 together over the client, then lets them go.
void PressBothButtons();
// A key to the focus window: a virtual key, or a character with Alt.
void PressKey(int vk, uint32_t kc = 0);
void PressAlt(char c);
// An open dialog whose title, or the text of one of its children, is text; or NULLHANDLE.
HWND FindWindowWithText(const std::string &text);
// Runs action, then counts the WM_REALIZEPALETTE messages that a window of the driver's own
// receives by broadcast (waiting generously for the first).
int BroadcastsSeenAfter(const std::function<void()> &action);
// Posts a command to the client window.
void Command(USHORT id);
// Ends the program as Exit does.
void CloseViewer();

}  // namespace viewer_test
