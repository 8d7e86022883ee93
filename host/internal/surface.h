// The contract between the window system (wm, display) and the graphics interface (gpi).
// Every top-level window owns one Surface; its descendants draw into it, clipped.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host_types.h"

namespace host {

struct Surface {
  // A solid fill in surface coordinates, clipped to the surface: [x0, x1) x [y0, y1).
  struct Fill {
    LONG x0, y0, x1, y1;
    uint32_t rgb;
  };

  std::mutex mutex;                 // held while drawing into or presenting the pixels
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;     // 0x00RRGGBB, rows bottom-up (platform coordinates)
  std::atomic<uint64_t> changes{0}; // bumped by every drawing call; the presenter watches it
  // Presents asked for (Display::Present) and the last of them that reached the screen; the
  // display's own mutex guards both.
  uint64_t presentsAsked = 0, presentsDone = 0;
  // Fills made while painting and not in the pixels yet, in the order made. A copy that follows
  // draws the rows it writes together with its own pels, each row once while it is in cache (a
  // paint that fills margins and copies the picture between them). Whatever else reads or
  // writes the pixels calls DrawFills first, with the mutex held; WinEndPaint draws the rest.
  std::vector<Fill> fills;

  void DrawFills() {
    DrawFillRows(0, height);
    fills.clear();
  }
  // Draws the pending fills' rows [from, to) only: a copy drawing the rows it writes itself.
  void DrawFillRows(LONG from, LONG to) {
    if (pixels.size() < size_t(width) * size_t(height)) return;
    for (const Fill &f : fills)
      for (LONG y = std::max(from, f.y0); y < std::min(to, f.y1); ++y) {
        uint32_t *row = pixels.data() + size_t(y) * size_t(width);
        std::fill(row + f.x0, row + f.x1, f.rgb);
      }
  }
};

// Where a window draws: its surface, the window's rectangle in surface coordinates, and the
// clip (window rectangle intersected with its ancestors', and with the update region while
// painting). Both rectangles are right/top exclusive.
struct DrawTarget {
  std::shared_ptr<Surface> surface;
  RECTL bounds{};
  RECTL clip{};
  bool painting = false;  // between WinBeginPaint and WinEndPaint: fills may wait for a copy
};

// Implemented by wm: false for an invalid or invisible window.
bool QueryDrawTarget(HWND hwnd, DrawTarget *target);

// Implemented by wm/display: the surface changed; present it within one frame interval.
void SurfaceChanged(Surface *surface);

// The system window colour: what a frame fills an empty client with; index 0 of the default
// logical colour table.
constexpr uint32_t kSystemWindowColor = 0x00FFFFFF;

}  // namespace host
