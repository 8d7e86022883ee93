// The kept scaled copy on both display depths: on the true-colour display it holds colours, so
// that pictures with a colour table (grey photographs, GIFs, palette PNGs) are averaged as they
// shrink and the window shows what stretching at every paint shows; on the 8-bit palette display
// it keeps the image's indices. Every picture with a colour table of the test suites, and the
// light a shrunk photograph keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "testing.h"
#include "test_images.h"
#include "viewer_run.h"
#include "../gpi/support.h"

using namespace viewer_test;

namespace {

// Files of the suites that the codec reads into a picture with a colour table.
std::vector<std::string> ColourTablePictures() {
  std::vector<std::string> found;
  for (const char *suite : {"pngsuite", "gifsuite", "bmpsuite", "tiff/images", "tiff/libtiffpic"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(std::string(VIMORA_TESTDATA) + "/" + suite, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (!it->is_regular_file()) continue;
      std::string path = it->path().string();
      GbmImageHeader header;
      GbmPaletteEntry palette[256];
      BYTE *pixels = nullptr;
      if (vimora::ReadImageFile(path.c_str(), &header, palette, &pixels) == vimora::READ_OK && header.bpp <= 8)
        found.push_back(path);
      free(pixels);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Loads a file as the load worker does, and waits until it is painted.
bool Show(const std::string &path) {
  std::vector<char> text(path.begin(), path.end());
  text.push_back(0);
  HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
  DosRequestMutexSem(vimora::viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  ULONG id = vimora::LoadImage(text.data(), &hab, &vimora::viewer.hdcImage, &vimora::viewer.hpsImage,
                               &vimora::viewer.hbmImage, FALSE);
  DosReleaseMutexSem(vimora::viewer.hmtxImage);
  if (id != 0) return false;
  vimora::viewer.needRescale = TRUE;
  WinInvalidateRect(vimora::viewer.hwndClient, NULL, FALSE);
  return WaitIdle();
}

// The client's pels as painted now.
std::vector<uint32_t> ClientPels() {
  std::vector<uint32_t> pels;
  int w = 0, h = 0;
  host::testing::ReadPixels(vimora::viewer.hwndClient, &pels, &w, &h);
  return pels;
}

// Switches between kept-copy and stretch-on-paint mode as the menu does, and waits for the paint.
void ToggleKeptCopy() {
  Command(IDM_KEEPSCALED);
  WaitIdle();
}

USHORT KeptBitCount() {
  BITMAPINFOHEADER2 info{};
  info.cbFix = sizeof info;
  GpiQueryBitmapInfoHeader(vimora::viewer.hbmScaled, &info);
  return info.cBitCount;
}

void Report(const RunResult &r) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
}

// Every colour-table picture, shrunk and enlarged: the kept copy shows exactly what stretching
// at every paint shows, holding colours on the true-colour display and indices on the 8-bit one.
TEST(KeptCopy, ShowsWhatStretchingShowsForEveryColourTablePicture) {
  const std::vector<std::string> files = ColourTablePictures();
  ASSERT_GT(files.size(), 100u) << "the suites' colour-table pictures were not found";
  struct Run {
    const char *depth;
    int w, h;
  };
  for (Run run : {Run{"24", 23, 17}, Run{"24", 61, 47}, Run{"8", 23, 17}, Run{"8", 61, 47}}) {
    const bool palette = std::string(run.depth) == "8";
    const std::string label = std::string("depth ") + run.depth + ", " + std::to_string(run.w) + " x " +
                              std::to_string(run.h) + ": ";
    Report(RunViewer({}, {{"VIMORA_DISPLAY_DEPTH", run.depth}}, [&](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown") || !c.Expect(SizeClient(run.w, run.h), "client not sized"))
        return CloseViewer();
      for (const std::string &file : files) {
        if (!c.Expect(Show(file), label + file + " was not shown")) continue;
        const USHORT want = palette ? vimora::viewer.imageBitCount : 24;
        c.ExpectEq(int(want), int(KeptBitCount()), label + file + ": bits of the kept copy");
        std::vector<uint32_t> kept = ClientPels();
        ToggleKeptCopy();
        std::vector<uint32_t> stretched = ClientPels();
        ToggleKeptCopy();
        if (!c.Expect(kept == stretched, label + file + ": the kept copy shows other pels than stretching"))
          break;
      }
      c.ExpectEq(0, AlarmCount(), label + "alarms (a failed paint sounds one)");
      CloseViewer();
    }));
  }
}

// A grey picture with a grey colour table, a 1-pel checkerboard, shrunk into the kept copy: half
// the light (sRGB 188) everywhere on the true-colour display, where picking pels shows black and
// white stripes; the palette display still picks its own two colours.
TEST(KeptCopy, AGreyCheckerboardShrinksToEvenGrey) {
  TempDir dir;
  TestImage check = SolidImage(240, 160, 8, 0);
  for (int i = 0; i < 256; ++i) check.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  const size_t stride = (240 + 3) / 4 * 4;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) check.pixels[size_t(y) * stride + size_t(x)] = (x + y) & 1 ? 255 : 0;
  ASSERT_TRUE(WriteImage(dir.File("check.bmp"), check));
  for (const char *depth : {"24", "8"}) {
    const bool palette = std::string(depth) == "8";
    Report(RunViewer({HostPath(dir.File("check.bmp"))}, {{"VIMORA_DISPLAY_DEPTH", depth}}, [&](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown") || !c.Expect(SizeClient(60, 40), "client not sized"))
        return CloseViewer();
      std::vector<uint32_t> pels = ClientPels();
      int evenGrey = 0, blackOrWhite = 0;
      for (uint32_t p : pels) {
        int v = int(p & 0xFF);
        evenGrey += p == (p & 0xFF) * 0x010101u && v >= 186 && v <= 190;
        blackOrWhite += p == 0 || p == 0xFFFFFF;
      }
      if (palette)
        c.ExpectEq(int(pels.size()), blackOrWhite, std::string(depth) + " bits: pels picked black or white");
      else
        c.ExpectEq(int(pels.size()), evenGrey, std::string(depth) + " bits: pels of an even grey 186 to 190");
      CloseViewer();
    }));
  }
}

// A photograph shrunk in light: every pel within 1 of a double-precision reference that averages
// each channel's light over the covered part of every source pel.
TEST(LinearLight, AShrunkPhotographMatchesTheDoublePrecisionReference) {
  if (gpitest::NearestMode() || gpitest::SrgbMode()) GTEST_SKIP() << "light is averaged only in the default mode";
  const std::string file = std::string(VIMORA_TESTDATA) + "/tiff/libtiffpic/dscf0013.tif";
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BYTE *pixels = nullptr;
  ASSERT_EQ(vimora::ReadImageFile(file.c_str(), &header, palette, &pixels), vimora::READ_OK);
  ASSERT_EQ(header.bpp, 24);
  gpitest::Pixels px(header.w, header.h, 24);
  std::copy(pixels, pixels + px.data.size(), px.data.begin());
  free(pixels);
  gpitest::MemorySpace src, dst;
  ASSERT_NE(gpitest::Load(src, px, {}), NULLHANDLE);
  const int tw = header.w * 2 / 7, th = header.h * 3 / 11;  // ratios that split pels
  gpitest::Pixels canvas(tw, th, 24);
  ASSERT_NE(gpitest::Load(dst, canvas, {}), NULLHANDLE);
  POINTL pts[4] = {{0, 0}, {tw, th}, {0, 0}, {header.w, header.h}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = gpitest::ReadRgb(dst.hps, tw, th);
  auto rgbAt = [&](int x, int y) { return px.Get(x, y); };
  int worst = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      uint32_t want = gpitest::SmoothPel(rgbAt, header.w, header.h, tw, th, x, y, true);
      uint32_t got = out[size_t(y) * size_t(tw) + size_t(x)];
      for (int k = 0; k < 24; k += 8) worst = std::max(worst, std::abs(int((got >> k) & 0xFF) - int((want >> k) & 0xFF)));
      // Averaging the sRGB values instead would be further off than that on a photograph.
      ASSERT_LE(worst, 1) << "at " << x << "," << y;
    }
}

}  // namespace

namespace {

// A storm of sizes reported by the display, as a drag of the border makes them: the frame paints
// a few previews, not one full picture per size, and once the sizes stop it shows exactly what a
// single change to the last size shows, in both drawing modes.
TEST(ResizeStorm, PaintsFewPreviewsAndEndsWithThePictureOfTheLastSize) {
  TempDir dir;
  TestImage noise = SolidImage(1200, 900, 24, 0);
  uint32_t seed = 7;
  for (uint8_t &b : noise.pixels) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(WriteImage(dir.File("noise.bmp"), noise));
  for (auto options : std::vector<std::vector<std::string>>{{}, {"/K"}}) {
    std::vector<std::string> args = {HostPath(dir.File("noise.bmp"))};
    args.insert(args.end(), options.begin(), options.end());
    const std::string label = options.empty() ? "kept copy: " : "/K: ";
    Report(RunViewer(args, {{"VIMORA_TRACE", dir.File("trace.txt")}}, [&](Checks &c) {
      const std::string notice = "Re-scaling bitmap, one moment please...";
      if (!c.Expect(WaitForStart(), "no frame shown") || !c.Expect(SizeClient(300, 200), "client not sized"))
        return CloseViewer();
      const std::vector<uint32_t> want = ClientPels();
      SWP last{};
      WinQueryWindowPos(vimora::viewer.hwndFrame, &last);
      if (!c.Expect(SizeClient(200, 150), "client not sized again")) return CloseViewer();
      const size_t before = TraceLines(notice).size();
      // One size every 8 ms, the rhythm of a drag (not a wait for anything).
      const int sizes = 100;
      for (int i = 0; i < sizes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        LONG cx = last.cx - 100 + (i * 37) % 150, cy = last.cy - 50 + (i * 23) % 100;
        if (i == sizes - 1) cx = last.cx, cy = last.cy;
        host::testing::ReportMoved(vimora::viewer.hwndFrame, RECTL{last.x, last.y, last.x + cx, last.y + cy});
      }
      c.Expect(WaitIdle(), label + "the viewer never came to rest");
      RECTL client{};
      WinQueryWindowRect(vimora::viewer.hwndClient, &client);
      c.ExpectEq(300L, long(client.xRight), label + "client width after the storm");
      c.ExpectEq(200L, long(client.yTop), label + "client height after the storm");
      // The filtered picture follows the previews once the sizes have stopped (a timer of the
      // host's): waited for, generously, as a slow build may take long to get there.
      bool settled = false;
      for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
           !settled && std::chrono::steady_clock::now() < end;) {
        settled = ClientPels() == want;
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WaitIdle();
      }
      c.Expect(settled, label + "the picture after the storm differs from that of one change of size");
      if (options.empty()) {
        const size_t rebuilds = TraceLines(notice).size() - before;
        c.Expect(rebuilds < size_t(sizes) / 3, label + std::to_string(rebuilds) + " rebuilds for " +
                                                   std::to_string(sizes) + " sizes");
      }
      c.ExpectEq(0, AlarmCount(), label + "alarms (a failed paint sounds one)");
      CloseViewer();
    }));
  }
}

}  // namespace
