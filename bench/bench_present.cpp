// Time from a finished paint (surface changed, present requested) to the 1920 x 1080 frame being
// on the X server's screen, for each SDL renderer; prints the figures and the fastest.
// Run under an X server, e.g.: xvfb-run -s "-screen 0 1920x1080x24" ./bench_present
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/sdl_x11.h"
#include "host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ok is set only at the end of a full measurement, so every early return counts as a failure in
// main's table.
struct Result {
  std::string asked, used;
  double createMs = 0, median = 0, p90 = 0, mean = 0;
  bool ok = false;
};

// Changes the pixels the probe reads; the whole surface is uploaded either way.
void Mark(host::Surface &surface, uint32_t color) {
  std::lock_guard<std::mutex> lock(surface.mutex);
  // Rows are stored bottom-up, so the last 16 in memory are the top of the picture. The block
  // covers the pixel at 4, 4 from the top left that WaitOnScreen reads.
  for (int y = surface.height - 16; y < surface.height; ++y) {
    for (int x = 0; x < 16; ++x) surface.pixels[size_t(y) * surface.width + x] = color;
  }
  // Raised under the same lock as the pixels, so a reader that holds the mutex never sees a new
  // count with old pixels.
  surface.changes++;
}

// Waits until the top-left pixel on screen has the colour; false after five seconds.
bool WaitOnScreen(SDL_Window *window, uint32_t color) {
  auto end = Clock::now() + std::chrono::seconds(5);
  uint32_t seen = 0;
  // Polls without sleeping, as a sleep would add its own length to the measured time. A failed
  // read is simply tried again.
  while (Clock::now() < end) {
    if (host::X11ReadWindowPixel(window, 4, 4, &seen) && seen == color) return true;
  }
  return false;
}

Result Measure(const char *renderer, int frames) {
  Result result;
  result.asked = renderer;
  // Set before the backend is created, so that it finds this round's choice when it starts.
  setenv("VIMORA_SDL_RENDERER", renderer, 1);
  auto backend = host::CreateSdlBackend();
  if (!backend) return result;
  const int width = 1920, height = 1080;
  // Window coordinates count from the bottom of the screen. With a desktop 1200 high the rectangle
  // below runs from 120 to 1200, which puts the window at the top left.
  SIZEL desktop = backend->DesktopSize();
  host::Surface surface;
  surface.width = width;
  surface.height = height;
  surface.pixels.assign(size_t(width) * height, 0x808080);

  auto created = Clock::now();
  host::BackendWindow window =
      backend->CreateWindow(RECTL{0, desktop.cy - height, width, desktop.cy}, false, 0);
  if (window == 0) return result;
  SDL_Window *sdl = SDL_GetWindowFromID(window);
  SDL_RendererInfo info;
  // The software choice draws into the window's own surface, with no renderer.
  SDL_Renderer *drawer = SDL_GetRenderer(sdl);
  if (drawer == nullptr) result.used = "software";
  else if (SDL_GetRendererInfo(drawer, &info) == 0) result.used = info.name;
  backend->Show(window, true);
  // This colour differs from the grey fill and from both colours of the loop, so the wait can end
  // only when this very frame is shown.
  Mark(surface, 0x102030);
  backend->Present(window, surface);
  // Events are taken from the backend and dropped; nothing here reacts to them.
  auto drain = [](const host::BackendEvent &) {};
  backend->Pump(0, drain);
  if (!WaitOnScreen(sdl, 0x102030)) return result;
  result.createMs = Ms(Clock::now() - created);

  std::vector<double> times;
  // The first five frames are shown but not recorded, so start-up costs stay out of the figures.
  for (int i = 0; i < frames + 5; ++i) {
    // Alternates so that each frame differs from the one before; with a repeated colour the wait
    // would succeed on the old frame.
    uint32_t color = (i & 1) ? 0x20A040 : 0xA02040;
    Mark(surface, color);
    // Taken after Mark, so that changing the pixels isn't counted, only presenting them.
    auto start = Clock::now();
    backend->Present(window, surface);
    if (!WaitOnScreen(sdl, color)) return result;
    if (i >= 5) times.push_back(Ms(Clock::now() - start));
    backend->Pump(0, drain);
  }
  std::sort(times.begin(), times.end());
  // With 60 sorted times the median is entry 30 and the 90th percentile entry 54. main asks for at
  // least 10 frames, so the list is never empty here.
  result.median = times[times.size() / 2];
  result.p90 = times[times.size() * 9 / 10];
  for (double t : times) result.mean += t / times.size();
  result.ok = true;
  backend->DestroyWindow(window);
  return result;
}

// The same through the window system: from the call of WinEndPaint in a client's paint to its
// fill being on the screen, with the display thread in between.
namespace api {

// Measure sets the colour before it forces a paint, and the window procedure hands back the time
// in endPaint.
LONG fillColor = CLR_RED;
Clock::time_point endPaint;

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
    // Replaces the update rectangle with the whole window, so the full client area is filled each
    // time.
    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, fillColor);
    // Taken after the fill and just before WinEndPaint, so the drawing itself isn't part of the
    // time.
    endPaint = Clock::now();
    WinEndPaint(hps);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Reads the screen and not a window, so x and y count from the screen's top left corner.
bool WaitScreen(host::X11ScreenReader &reader, int x, int y, uint32_t color) {
  auto end = Clock::now() + std::chrono::seconds(5);
  uint32_t seen = 0;
  while (Clock::now() < end) {
    if (reader.Read(x, y, &seen) && seen == color) return true;
  }
  return false;
}

void Measure(int frames) {
  host::X11ScreenReader reader;
  if (!reader.ok()) return;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchClient", ClientWndProc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
  HWND hwndClient = NULLHANDLE;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchClient", "Present bench", 0,
                                      NULLHANDLE, 0, &hwndClient);
  LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // The origin is at the bottom left, so cy - 1080 puts the frame's top edge at the top of the
  // screen. The probe at 960, 540 is then in the middle of the frame, clear of the title bar and
  // border.
  WinSetWindowPos(hwndFrame, HWND_TOP, 0, cy - 1080, 1920, 1080, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  std::vector<double> times;
  bool ok = true;
  for (int i = 0; i < frames + 5 && ok; ++i) {
    fillColor = (i & 1) ? CLR_BLUE : CLR_RED;
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    // Has the paint done before it returns, so endPaint belongs to this round when the wait below
    // ends.
    WinUpdateWindow(hwndClient);
    ok = WaitScreen(reader, 960, 540, (i & 1) ? 0x0000FF : 0xFF0000);
    if (ok && i >= 5) times.push_back(Ms(Clock::now() - endPaint));
    // Empties the queue after the time is taken, so handling other messages isn't measured.
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  }
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  if (!ok || times.empty()) {
    std::printf("WinEndPaint -> screen: the fill never reached the screen\n");
    return;
  }
  std::sort(times.begin(), times.end());
  double mean = 0;
  for (double t : times) mean += t / times.size();
  std::printf("WinEndPaint -> screen, 1920x1080 frame, display thread and default renderer: "
              "median %.2f ms, p90 %.2f ms, mean %.2f ms\n",
              times[times.size() / 2], times[times.size() * 9 / 10], mean);
}

}  // namespace api

}  // namespace

int main(int argc, char **argv) {
  const char *display = std::getenv("DISPLAY");
  // Ends with 0, so a machine without an X server counts as skipped and not as failed.
  if (display == nullptr || *display == '\0') {
    std::printf("bench_present: no DISPLAY; run it under Xvfb (xvfb-run -s \"-screen 0 "
                "1920x1080x24\")\n");
    return 0;
  }
  // atoi gives 0 for text that isn't a number, which is then raised to 10 like any small count.
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
  std::printf("Present 1920x1080: present requested -> frame on the X server (%d frames)\n", frames);
  std::printf("%-10s %-10s %12s %10s %10s %10s\n", "asked", "used", "first (ms)", "median", "p90",
              "mean");
  // Points into results, so it may be set only once the vector has stopped growing; a later
  // push_back could move the entries.
  const Result *best = nullptr;
  std::vector<Result> results;
  for (const char *name : {"opengles2", "opengl", "software"}) results.push_back(Measure(name, frames));
  for (const Result &r : results) {
    if (!r.ok) {
      std::printf("%-10s %-10s failed\n", r.asked.c_str(), r.used.c_str());
      continue;
    }
    std::printf("%-10s %-10s %12.1f %10.2f %10.2f %10.2f\n", r.asked.c_str(), r.used.c_str(),
                r.createMs, r.median, r.p90, r.mean);
    // A renderer that fell back to another one is listed but can't win, since its times belong to
    // the one actually used.
    if (r.used == r.asked && (best == nullptr || r.median < best->median)) best = &r;
  }
  if (best != nullptr) std::printf("fastest: %s (median %.2f ms)\n", best->asked.c_str(), best->median);
  // Removes the last choice of the loop, so that the window system below runs with its default
  // renderer.
  unsetenv("VIMORA_SDL_RENDERER");
  setenv("VIMORA_DISPLAY", "sdl", 1);
  api::Measure(frames);
  return 0;
}
