// A file dropped on the frame loads through the Load command's worker: the title follows, the
// picture is painted, and a file that cannot be read is reported as a loaded one is.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

// Waits (generously) until the frame's title is want.
bool WaitForTitle(const std::string &want) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    WaitIdle();
    if (WindowText(vimora::viewer.hwndFrame) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ViewerDrop, ADroppedFileLoadsRetitlesTheFrameAndIsPainted) {
  TempDir dir;
  ASSERT_TRUE(WriteImage(dir.File("square.bmp"), SolidImage(100, 100, 24, 0xFF0000)));
  std::ofstream(dir.File("broken.bmp")) << "not a picture";
  RunResult r = RunViewer({}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp"));
    if (!c.Expect(WaitForTitle("SQUARE.BMP - 100x100x 24 bit color"), "title after the drop: " +
                  WindowText(vimora::viewer.hwndFrame)))
      return CloseViewer();
    SWP swp;
    WinQueryWindowPos(vimora::viewer.hwndClient, &swp);
    c.ExpectEq(0xFF0000u, ClientPixel(swp.cx / 2, swp.cy / 2), "the client's middle");

    // The load's own report, then the worker's, which names the file.
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("broken.bmp"));
    bool named = false;
    while (!named && AnswerMessageBox())
      for (const std::string &text : MessageBoxTexts()) named = named || text.find("broken.bmp") != std::string::npos;
    c.Expect(named, "no message box names the dropped file");
    c.ExpectEq(std::string("SQUARE.BMP - 100x100x 24 bit color"), WindowText(vimora::viewer.hwndFrame),
               "the title after a failed drop");
    CloseViewer();
  });
  EXPECT_FALSE(r.timedOut);
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  EXPECT_EQ(1, r.exitStatus);
}

}  // namespace
