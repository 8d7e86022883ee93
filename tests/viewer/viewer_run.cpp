/*
 * Runs the viewer for a test in a separate process and gives the test's driver the means to steer
 * and watch it. RunViewer forks, executes this test program again and reads FAIL and EXIT lines
 * from a pipe into a RunResult. In the child the same test body calls RunViewer again; at the
 * start named in the environment it runs the viewer on the main thread and the driver on a second
 * one. The helpers after it are meant for that driver and read the child's own viewer state and
 * trace file.
 */
#include "viewer_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "testing_ctl.h"

namespace viewer_test {

namespace {

// Three full waits of kWaitMs use this up, so a driver should stop at the first wait that fails;
// otherwise the run may be killed before its later checks are reported.
const int kRunTimeoutMs = 60000;

// The parent splits the pipe's text at newlines, so one inside a message would cut it in two and
// lose the second half.
void WriteLine(int fd, const std::string &line) {
  std::string out = line;
  for (char &c : out)
    if (c == '\n') c = ' ';
  out += '\n';
  ssize_t ignored = write(fd, out.data(), out.size());
  (void)ignored;
}

// Both are set only in the child: tracePath before the driver thread exists, driverHab by that
// thread itself.
std::string tracePath;
HAB driverHab = NULLHANDLE;

}  // namespace

void Checks::Fail(const std::string &what) { WriteLine(fd_, "FAIL " + what); }

// A failed check is reported but does not end the driver; the result is returned so that the
// driver can decide to stop.
bool Checks::Expect(bool ok, const std::string &what) {
  if (!ok) Fail(what);
  return ok;
}

namespace {

// Runs the viewer in this process (a fresh one) and reports through fd; never returns.
[[noreturn]] void RunHere(const std::vector<std::string> &args,
                          const std::function<void(Checks &)> &driver, int fd) {
  // RunViewer sets this variable before the exec; a null pointer here would be undefined
  // behaviour.
  tracePath = getenv("VIMORA_TRACE");
  std::vector<std::string> words = args;
  words.insert(words.begin(), "VIMORA.EXE");
  std::vector<char *> argv;
  // The pointers lead into the strings of words, which must stay unchanged until main returns.
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // The driver creates windows and sends messages, so its thread needs an anchor block and a
  // message queue of its own.
  std::thread thread([&driver, fd] {
    HAB hab = WinInitialize(0);
    driverHab = hab;
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    Checks checks(fd);
    driver(checks);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  });
  // This returns once the viewer closes, so every path through a driver has to end in CloseViewer.
  // Joining before EXIT is written keeps all the driver's failures ahead of it.
  int rc = vimora::main((int)words.size(), argv.data(), nullptr);
  thread.join();
  WriteLine(fd, "EXIT " + std::to_string(rc));
  // _exit runs no destructors, so the test's TempDir objects would not clean up after themselves.
  RemoveTempDirs();
  _exit(0);
}

// Which start of the viewer this process is, within the current test.
std::string CurrentStart() {
  static std::string test;
  static int index = 0;
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (name != test) {
    test = name;
    index = 0;
  }
  // The first start in LoadsTest.X is "LoadsTest.X#0", the second "LoadsTest.X#1". Parent and
  // child must count alike, so a test has to make its starts in the same order each time.
  return name + "#" + std::to_string(index++);
}

}  // namespace

// Each start runs in a new process made from this test program, which runs the same test up to
// the same start: the host and the state record begin fresh, as in a real start.
void ExpectRun(const RunResult &r, int expectedExit) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  if (!r.timedOut) {
    EXPECT_EQ(expectedExit, r.exitStatus);
  }
}

RunResult RunViewer(const std::vector<std::string> &args, const Settings &settings,
                    const std::function<void(Checks &)> &driver) {
  std::string start = CurrentStart();
  const char *child = getenv("VIMORA_VIEWER_START");
  if (child != nullptr) {
    if (start == child) RunHere(args, driver, atoi(getenv("VIMORA_VIEWER_PIPE")));
    // The caller may check this blank result, but must not leave the test because of it, or the
    // wanted start is never reached.
    return RunResult();  // an earlier start of the test: the parent runs it
  }

  RunResult result;
  int pipes[2];
  if (pipe(pipes) != 0) {
    result.failures.push_back("no pipe");
    return result;
  }
  char traceName[] = "/tmp/vimora-trace-XXXXXX";
  int traceFd = mkstemp(traceName);
  if (traceFd != -1) close(traceFd);
  std::string test = start.substr(0, start.find('#'));
  pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    setenv("VIMORA_DISPLAY", "headless", 1);
    setenv("VIMORA_TRACE", traceName, 1);
    // Settings come after the display and trace defaults, which a test may thus override, and
    // before the two variables that the child finds its start and pipe by.
    for (const auto &setting : settings) setenv(setting.first.c_str(), setting.second.c_str(), 1);
    setenv("VIMORA_VIEWER_START", start.c_str(), 1);
    // A descriptor from pipe() stays open across exec, so its number is all the child needs.
    setenv("VIMORA_VIEWER_PIPE", std::to_string(pipes[1]).c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    if (null != -1) dup2(null, 1);  // the child's own test report is of no interest
    std::string filter = "--gtest_filter=" + test;
    char self[] = "/proc/self/exe";
    char *argv[] = {self, &filter[0], nullptr};
    execv(self, argv);
    // Reached only when execv fails.
    _exit(127);
  }
  // While the parent held this end too, read would never report the end of the pipe and each run
  // would last until the deadline.
  close(pipes[1]);
  std::string pending;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  bool open = true;
  while (open) {
    // Worked out anew on each pass, so a child that keeps writing cannot stretch the total time.
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {pipes[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(pipes[0], buffer, sizeof buffer);
    if (got <= 0) {
      open = false;
      break;
    }
    pending.append(buffer, (size_t)got);
    size_t end;
    // A read may end inside a line. "FAIL a\nEX" followed by "IT 0\n" gives the failure "a", keeps
    // "EX", then gives exit status 0.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("FAIL ", 0) == 0) result.failures.push_back(line.substr(5));
      if (line.rfind("EXIT ", 0) == 0) result.exitStatus = atoi(line.c_str() + 5);
    }
  }
  close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout the signal is the parent's own SIGKILL, already recorded as timedOut.
  if (WIFSIGNALED(status) && !result.timedOut)
    result.failures.push_back("the viewer died of signal " + std::to_string(WTERMSIG(status)));
  unlink(traceName);
  return result;
}

std::vector<std::string> TraceLines(const std::string &text) {
  std::vector<std::string> lines;
  // Opened afresh on each call, so a caller that polls sees lines added since the last one.
  std::ifstream in(tracePath);
  std::string line;
  while (std::getline(in, line))
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

std::string WindowText(HWND hwnd) {
  char buffer[512] = {};
  WinQueryWindowText(hwnd, sizeof buffer, buffer);
  return buffer;
}

bool IsChecked(USHORT item) {
  HWND menu = vimora::viewer.hwndMenu;
  if (menu == NULLHANDLE) menu = WinWindowFromID(vimora::viewer.hwndFrame, FID_MENU);
  // TRUE extends the search to submenus.
  ULONG attr = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(item, TRUE),
                                     MPFROMSHORT(MIA_CHECKED)));
  return (attr & MIA_CHECKED) != 0;
}

void Command(USHORT id) {
  // Posted, not sent: the command may still be waiting when this returns, so a driver that needs
  // its effect must wait for it.
  WinPostMsg(vimora::viewer.hwndClient, WM_COMMAND, MPFROMSHORT(id), MPVOID);
}

void CloseViewer() { Command(IDM_EXIT); }


// ---- Watching through the host's test interface ---------------------------------------------

namespace {
const int kWaitMs = 20000;
}  // namespace

// The state record is the main thread's: the driver reads it only once start-up is over, which
// it knows from the frame shown, the last start-up mark set, and a message sent to the frame
// coming back (the main thread answers it from its message loop).
bool WaitForStart() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!WaitIdle()) return false;
    std::vector<HWND> dialogs = host::testing::OpenDialogs();
    for (HWND top : host::testing::TopLevelWindows()) {
      // An open dialog is a top-level window too and must not pass for the frame.
      bool dialog = std::find(dialogs.begin(), dialogs.end(), top) != dialogs.end();
      if (!dialog && WinIsWindowVisible(top) && WinWindowFromID(top, FID_CLIENT) != NULLHANDLE &&
          !TraceLines("menuattr id=59 ").empty()) {
        WinSendMsg(top, WM_NULL, MPVOID, MPVOID);
        return WaitIdle();
      }
    }
    std::this_thread::yield();
  }
  fprintf(stderr, "start not seen: %zu top-level windows, %zu dialogs, %zu start-up marks\n",
          host::testing::TopLevelWindows().size(), host::testing::OpenDialogs().size(),
          TraceLines("menuattr id=59 ").size());
  return false;
}

bool WaitIdle() { return host::testing::WaitIdle(kWaitMs); }

uint32_t ClientPixel(int x, int y) {
  return host::testing::PixelAt(vimora::viewer.hwndClient, x, y);
}

std::vector<std::string> MessageBoxTexts() {
  std::vector<std::string> texts;
  for (const auto &box : host::testing::MessageBoxes()) texts.push_back(box.text);
  return texts;
}

bool AnswerMessageBox() {
  // Counts the boxes answered in this process, so successive calls take them in order of
  // appearance, and two calls answer a load's two reports. Looking at a box with WaitForMessageBox
  // does not advance it.
  static size_t answered = 0;
  host::testing::MessageBoxInfo box;
  if (!host::testing::WaitForMessageBox(answered + 1, kWaitMs, &box)) return false;
  answered++;
  return host::testing::PressMessageBoxButton(box.hwnd, MBID_OK);
}

int AlarmCount() { return host::testing::AlarmCount(); }

bool SizeClient(int w, int h) {
  HWND frame = vimora::viewer.hwndFrame, client = vimora::viewer.hwndClient;
  for (int attempt = 0; attempt < 3; attempt++) {
    RECTL f, c;
    WinQueryWindowRect(frame, &f);
    WinQueryWindowRect(client, &c);
    if (c.xRight - c.xLeft == w && c.yTop - c.yBottom == h) return WaitIdle();
    // The frame changes by what the client lacks: for a 200 wide client in a 210 wide frame,
    // asking for 300 makes the frame 310. The next pass measures whether the client followed.
    LONG cx = (f.xRight - f.xLeft) + (w - (c.xRight - c.xLeft));
    LONG cy = (f.yTop - f.yBottom) + (h - (c.yTop - c.yBottom));
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, cx, cy, SWP_SIZE);
    if (!WaitIdle()) return false;
  }
  return false;
}

void PressBothButtons() {
  HWND client = vimora::viewer.hwndClient;
  // The second button goes down while the first is still held, so that the two overlap.
  host::testing::MouseButton(client, 1, true, 10, 10);
  host::testing::MouseButton(client, 2, true, 10, 10);
  host::testing::MouseButton(client, 2, false, 10, 10);
  host::testing::MouseButton(client, 1, false, 10, 10);
}

void PressKey(int vk, uint32_t kc) { host::testing::PressKey(vk, 0, kc); }

void PressAlt(char c) { host::testing::PressKey(0, (uint32_t)c, KC_ALT); }

namespace {
int realizeCount = 0;
MRESULT EXPENTRY WatcherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_REALIZEPALETTE) realizeCount++;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

// Call this on the driver's thread, whose queue receives the watcher's messages. The watcher must
// exist before the action to be reached by its broadcast; the result is 0 if none comes within
// kWaitMs.
int BroadcastsSeenAfter(const std::function<void()> &action) {
  HAB hab = driverHab;
  WinRegisterClass(hab, "PaletteWatcher", WatcherProc, 0, 0);
  HWND watcher = WinCreateWindow(HWND_DESKTOP, "PaletteWatcher", "", 0, 0, 0, 1, 1, NULLHANDLE,
                                 HWND_TOP, 1, NULL, NULL);
  realizeCount = 0;
  action();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  QMSG qmsg;
  // Waits for the first broadcast only; the loop after it empties the queue, so that further ones
  // already there are counted.
  while (realizeCount == 0 && std::chrono::steady_clock::now() < deadline) {
    if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
      WinDispatchMsg(hab, &qmsg);
    else
      std::this_thread::yield();
  }
  while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(watcher);
  return realizeCount;
}

// A match on a control returns the dialog that holds it; only direct children are searched.
HWND FindWindowWithText(const std::string &text) {
  for (HWND dialog : host::testing::OpenDialogs()) {
    if (host::testing::WindowText(dialog) == text) return dialog;
    for (HWND child = WinQueryWindow(dialog, QW_TOP); child != NULLHANDLE;
         child = WinQueryWindow(child, QW_NEXT))
      if (host::testing::WindowText(child) == text) return dialog;
  }
  return NULLHANDLE;
}

void ReportRun(const RunResult &r, int expectedExit) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  // A killed run may have sent no EXIT line, so its status says nothing.
  if (!r.timedOut) {
    EXPECT_EQ(expectedExit, r.exitStatus);
  }
}

}  // namespace viewer_test
