// Text drawn into a window is traced (VIMORA_TRACE is set for this executable); text drawn into
// a memory bitmap is not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.h"

using namespace gpitest;

namespace {

std::string TraceText() {
  const char *path = std::getenv("VIMORA_TRACE");
  std::ifstream in(path ? path : "");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TextTrace, WindowTextIsTracedAndBitmapTextIsNot) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "GpiTraceWindow", WinDefWindowProc, 0, 0);
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, "GpiTraceWindow", "", WS_VISIBLE, 0, 0, 200, 50, NULLHANDLE, HWND_TOP, 1,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, NULLHANDLE);
  SIZEL page{0, 0};
  HPS hps = GpiCreatePS(hab, WinOpenWindowDC(hwnd), &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  size_t before = TraceText().size();  // the file may hold earlier runs
  POINTL at{0, 20};
  ASSERT_EQ(GpiCharStringAt(hps, &at, 17, "Traced into a window"), GPI_OK);

  MemorySpace memory;
  Pixels canvas(50, 20, 24);
  ASSERT_NE(Load(memory, canvas, {}), NULLHANDLE);
  ASSERT_EQ(GpiCharStringAt(memory.hps, &at, 9, "In memory"), GPI_OK);

  std::string trace = TraceText().substr(before);
  EXPECT_NE(trace.find("text Traced into a win\n"), std::string::npos) << trace;  // the 17 bytes given
  EXPECT_EQ(trace.find("In memory"), std::string::npos) << trace;
  GpiDestroyPS(hps);
  WinDestroyWindow(hwnd);
}

}  // namespace
