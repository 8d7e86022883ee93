// The trace lines the window system writes for checks from outside the process.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "wm_fixture.h"

using namespace wmtest;

namespace {

// Changes a window's text, sounds an alarm and switches the pointer, then reads the trace file
// back and checks the lines and their order, starting from the last place the title occurs.
MRESULT EXPENTRY PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(WmTest, WindowTextAlarmAndPointerChangesAreTraced) {
  const char *path = std::getenv("VIMORA_TRACE");
  ASSERT_NE(path, nullptr);
  WinRegisterClass(hab, "wmtest.plain", PlainProc, 0, 0);
  HWND w = WinCreateWindow(HWND_DESKTOP, "wmtest.plain", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  // The process id marks this run's title, since the file may hold lines from earlier runs.
  std::string text = "Traced title " + std::to_string(getpid());
  WinSetWindowText(w, text.c_str());
  WinAlarm(HWND_DESKTOP, WA_WARNING);
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  WinDestroyWindow(w);

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string trace = all.str();
  size_t at = trace.rfind(text);
  ASSERT_NE(at, std::string::npos);
  size_t lineStart = trace.rfind('\n', at);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  EXPECT_EQ(trace.compare(lineStart, 11, "windowtext "), 0);
  std::string after = trace.substr(at);
  EXPECT_NE(after.find("\nalarm warning\n"), std::string::npos);
  // The arrow is looked for from the wait line onward, so an earlier arrow line doesn't count and
  // the order is checked.
  size_t wait = after.find("\npointer wait\n");
  ASSERT_NE(wait, std::string::npos);
  EXPECT_NE(after.find("\npointer arrow\n", wait), std::string::npos);
}

}  // namespace
