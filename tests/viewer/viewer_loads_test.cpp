// Loads that go wrong, in the whole viewer: the shown image outlives a load that fails, files
// that are not pictures (pipes, devices) are refused at once, reading never holds the image
// lock, and drops wait while a slide show runs as the Load command does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fileops/fileops.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

using Clock = std::chrono::steady_clock;
const char kSquareTitle[] = "SQUARE.BMP - 100x100x 24 bit color";

std::string Title() { return WindowText(vimora::viewer.hwndFrame); }

bool WaitFor(const std::function<bool()> &done, int timeoutMs = 20000) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Upper(std::string text) {
  for (char &ch : text) ch = (char)toupper((unsigned char)ch);
  return text;
}

class LoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteImage(dir.File("square.bmp"), SolidImage(100, 100, 24, 0xFF0000)));
    ASSERT_TRUE(WriteImage(dir.File("wide.bmp"), SolidImage(200, 100, 24, 0x0000FF)));
    std::ofstream(dir.File("broken.bmp")) << "not a picture";
  }
  std::string Host(const std::string &name) { return HostPath(dir.File(name)); }
  TempDir dir;
};

// A load whose bitmap cannot be made (here: no device context left) leaves the image shown
// before it in place: painted after a resize, titled, and saved as it was.
TEST_F(LoadsTest, ALoadThatFailsKeepsTheShownImageShownAndSavable) {
  std::string copy = dir.File("copy.bmp");
  ExpectRun(RunViewer({Host("square.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    c.ExpectEq(std::string(kSquareTitle), Title(), "the first image");
    // Every memory device context the graphics interface has room for, taken from the load.
    std::vector<HDC> taken;
    for (int i = 0; i < 70000; i++) {
      HDC hdc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, NULL, NULLHANDLE);
      if (hdc == NULLHANDLE) break;
      taken.push_back(hdc);
    }
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("wide.bmp"));
    bool reported = host::testing::WaitForMessageBox(1, 20000);
    for (HDC hdc : taken) DevCloseDC(hdc);
    if (!c.Expect(reported, "the failed load is reported")) return CloseViewer();
    c.Expect(AnswerMessageBox() && AnswerMessageBox(), "the load and its worker report");
    std::vector<std::string> boxes = MessageBoxTexts();
    c.Expect(!boxes.empty() && boxes[0] == "Could not create bitmap resources!",
             "the failure: " + (boxes.empty() ? std::string() : boxes[0]));
    c.Expect(vimora::viewer.hbmImage != NULLHANDLE, "the shown image is kept");
    c.ExpectEq(std::string(kSquareTitle), Title(), "the title still names it");
    c.Expect(SizeClient(300, 200), "resized");
    c.ExpectEq(0xFF0000u, ClientPixel(150, 100), "the kept image painted after the resize");
    c.Expect(vimora::StartSaveWorker(HostPath(copy).c_str()), "a save starts");
    c.Expect(WaitFor([&] { return access(copy.c_str(), F_OK) == 0; }), "the kept image is saved");
    WaitIdle();
    c.ExpectEq(2u, (unsigned)MessageBoxTexts().size(), "no message from the save");
    CloseViewer();
  }));
}

// A named pipe or a device named as a picture is refused at once, at start-up and dropped: the
// viewer neither waits for a writer nor reads without end.
TEST_F(LoadsTest, APipeOrADeviceIsNoPictureAndIsRefusedAtOnce) {
  ASSERT_EQ(0, mkfifo(dir.File("pipe.png").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", dir.File("zero.png").c_str()));
  for (const char *name : {"pipe.png", "zero.png"}) {
    std::string text = Host(name);
    ExpectRun(RunViewer({text}, {}, [&](Checks &c) {
      // The start-up load reports before the frame is shown.
      c.Expect(AnswerMessageBox() && AnswerMessageBox(), std::string(name) + ": two reports");
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      std::vector<std::string> boxes = MessageBoxTexts();
      c.Expect(boxes.size() == 2 && boxes[0] == "Error opening file!" &&
                   boxes[1] == "Error loading file:  <" + Upper(text) + ">",
               std::string(name) + ": the reports at start-up");
      // Dropped on a shown picture, the same: the picture stays.
      host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp"));
      c.Expect(WaitFor([] { return Title() == kSquareTitle; }), "a picture loads");
      host::testing::DropFile(vimora::viewer.hwndFrame, dir.File(name));
      c.Expect(AnswerMessageBox() && AnswerMessageBox(), std::string(name) + ": dropped, two reports");
      boxes = MessageBoxTexts();
      c.Expect(boxes.size() == 4 && boxes[2] == "Error opening file!",
               std::string(name) + ": the drop's report");
      c.ExpectEq(std::string(kSquareTitle), Title(), "the picture shown stays");
      CloseViewer();
    }));
  }
}

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Broken files of one kind or another all end in the same message box, as before; the trace
// says what the codec found wrong with each, through the decoder process, so that the two
// bitmaps (a bit count no bitmap has, and one cut short) are told apart. (Pixel data cut short
// shows as far as it goes: the viewer reads with "errok".)
TEST_F(LoadsTest, EachBrokenFileTracesTheCodecsReasonBehindTheSameMessage) {
  std::string square = FileBytes(dir.File("square.bmp"));
  ASSERT_GT(square.size(), 1000u);
  std::string bits = square;
  bits[28] = 3;  // the information header's bit count
  PutBytes(dir.File("bits.bmp"), bits);
  PutBytes(dir.File("cut.bmp"), square.substr(0, 40));
  for (const char *kind : {"png", "gif", "jpg"}) {
    std::string whole = dir.File(std::string("whole.") + kind);
    ASSERT_TRUE(WriteImage(whole, SolidImage(300, 200, kind[0] == 'g' ? 8 : 24, 0x336699))) << kind;
    PutBytes(dir.File(std::string("cut.") + kind), FileBytes(whole).substr(0, 30));
  }
  std::string jpeg = FileBytes(dir.File("whole.jpg"));
  size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  jpeg[frame + 4] = 9;  // the frame's sample precision
  PutBytes(dir.File("precision.jpg"), jpeg);
  std::string tga(18, '\0');
  tga[2] = 2;   // true colour
  tga[12] = 1;  // 1 x 1
  tga[14] = 1;
  tga[16] = 17;
  PutBytes(dir.File("depth.tga"), tga);
  PutBytes(dir.File("size.ppm"), "P6 4 x 255\n");
  struct Case {
    const char *name, *reason;
  } cases[] = {
      {"bits.bmp", "error 7 (corrupt, truncated or unreadable data): bit count 3 is not one a bitmap has"},
      {"cut.bmp", "error 7 (corrupt, truncated or unreadable data): truncated: the file ends inside the bitmap's header"},
      {"cut.png", "truncated: the file ends inside a chunk"},
      {"cut.gif", "truncated: the file ends inside its screen descriptor or colour table"},
      {"precision.jpg", "Unsupported JPEG data precision 9"},
      {"depth.tga", "error 5 (not a file of this type): true-colour pels of 17 bits"},
      {"size.ppm", "a size in the header that is no number or too large"},
  };
  ExpectRun(RunViewer({Host("square.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::vector<std::string> reasons;
    for (const Case &k : cases) {
      size_t before = MessageBoxTexts().size();
      host::testing::DropFile(vimora::viewer.hwndFrame, dir.File(k.name));
      c.Expect(AnswerMessageBox() && AnswerMessageBox(), std::string(k.name) + ": the load and its worker report");
      std::vector<std::string> boxes = MessageBoxTexts();
      c.Expect(boxes.size() == before + 2 && boxes[before] == "Could not create bitmap resources!",
               std::string(k.name) + ": the message " + (boxes.size() > before ? boxes[before] : ""));
      std::string line;
      for (const std::string &traced : TraceLines("readfailed "))
        if (Upper(traced).find(Upper(k.name)) != std::string::npos) line = traced;
      c.Expect(line.find(k.reason) != std::string::npos, std::string(k.name) + ": the traced reason: " + line);
      reasons.push_back(line.substr(line.find(": ") + 1));
    }
    c.Expect(reasons[0] != reasons[1], "the two bitmaps' reasons differ");
    c.ExpectEq(std::string(kSquareTitle), Title(), "the picture shown stays");
    CloseViewer();
  }));
}

// The file is read, and its failure reported, without the image lock: a read that takes long
// (a slow disk, a stalled mount) never holds up painting or closing.
TEST_F(LoadsTest, AFileIsReadWithoutHoldingTheImageLock) {
  ExpectRun(RunViewer({Host("square.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    DosRequestMutexSem(vimora::viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("broken.bmp"));
    bool reported = host::testing::WaitForMessageBox(1, 20000);
    DosReleaseMutexSem(vimora::viewer.hmtxImage);
    c.Expect(reported, "the failed read is reported while the image lock is held elsewhere");
    AnswerMessageBox();
    AnswerMessageBox();
    c.ExpectEq(std::string(kSquareTitle), Title(), "the picture shown stays");
    CloseViewer();
  }));
}

// While a show runs, Load is disabled, and a dropped file is refused as well; after the show a
// drop loads again.
TEST_F(LoadsTest, ADropWaitsWhileASlideShowRuns) {
  std::string show = dir.File("show.sld");
  std::ofstream(show) << Host("wide.bmp") << " /i\n";
  ExpectRun(RunViewer({HostPath(show), "/S"}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    const std::string slide = "WIDE.BMP - 200x100x 24 bit color";
    if (!c.Expect(WaitFor([&] { return Title() == slide; }), "the slide")) return CloseViewer();
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp"));
    WaitIdle();
    c.Expect(!WaitFor([] { return Title() == kSquareTitle; }, 2000), "the drop is refused");
    c.ExpectEq(slide, Title(), "the slide stays");
    Command(IDM_TERMINATE);
    c.Expect(WaitFor([] { return !vimora::viewer.slideShowRunning; }), "the show ends");
    WaitIdle();
    host::testing::DropFile(vimora::viewer.hwndFrame, dir.File("square.bmp"));
    c.Expect(WaitFor([] { return Title() == kSquareTitle; }), "after the show a drop loads");
    CloseViewer();
  }));
}

}  // namespace
