// A file dropped on the frame loads through the Load command's worker: the title follows, the
// picture is painted, and a file that cannot be read is reported as a loaded one is.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

std::string Join(const std::vector<std::string> &texts) {
  std::string all;
  for (const std::string &t : texts) all += "\"" + t + "\" ";
  return all;
}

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

    // The errors of a Load of the same file: the load reports, then the worker repeats it.
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("broken.bmp"));
    c.Expect(AnswerMessageBox() && AnswerMessageBox(), "not two message boxes for a file that is no picture");
    std::vector<std::string> boxes = MessageBoxTexts();
    c.Expect(boxes.size() == 2 && boxes[0] == boxes[1] && !boxes[0].empty(), "the boxes shown: " + Join(boxes));
    c.ExpectEq(std::string("SQUARE.BMP - 100x100x 24 bit color"), WindowText(vimora::viewer.hwndFrame),
               "the title after a failed drop");
    CloseViewer();
  });
  EXPECT_FALSE(r.timedOut);
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  EXPECT_EQ(1, r.exitStatus);
}

// The decoder processes through the program's own path: a picture whose decoder tries what its
// filter forbids, crashes or lies is reported as an unreadable file, and the viewer goes on
// with the picture it showed before.
TEST(ViewerDrop, APictureWhoseDecoderMisbehavesIsReportedAndTheShownOneStays) {
  TempDir dir;
  ASSERT_TRUE(WriteImage(dir.File("square.bmp"), SolidImage(100, 100, 24, 0xFF0000)));
  RunResult r = RunViewer({}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    const std::string title = "SQUARE.BMP - 100x100x 24 bit color";
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp"));
    if (!c.Expect(WaitForTitle(title), "title after the drop: " + WindowText(vimora::viewer.hwndFrame)))
      return CloseViewer();
    for (const char *how : {"exec", "socket", "crash", "lie"}) {
      size_t before = MessageBoxTexts().size();
      host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp") + ",sandbox-test=" + how);
      c.Expect(AnswerMessageBox() && AnswerMessageBox(), std::string("not two message boxes for ") + how);
      c.ExpectEq(before + 2, MessageBoxTexts().size(), std::string("boxes after ") + how);
      c.ExpectEq(title, WindowText(vimora::viewer.hwndFrame), std::string("the title after ") + how);
      SWP swp;
      WinQueryWindowPos(vimora::viewer.hwndClient, &swp);
      c.ExpectEq(0xFF0000u, ClientPixel(swp.cx / 2, swp.cy / 2), std::string("the picture after ") + how);
      c.Expect(!TraceLines("sandbox decoder failed").empty(), std::string("no trace of the decoder's end: ") + how);
    }
    CloseViewer();
  });
  EXPECT_FALSE(r.timedOut);
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  EXPECT_EQ(1, r.exitStatus);
}

}  // namespace
