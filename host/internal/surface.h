// The contract between the window system (wm, display) and the graphics interface (gpi).
// Every top-level window owns one Surface; its descendants draw into it, clipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host_types.h"

namespace host {

struct Surface {
  std::mutex mutex;                 // held while drawing into or presenting the pixels
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;     // 0x00RRGGBB, rows bottom-up (platform coordinates)
  std::atomic<uint64_t> changes{0}; // bumped by every drawing call; the presenter watches it
};

// Where a window draws: its surface, the window's rectangle in surface coordinates, and the
// clip (window rectangle intersected with its ancestors', and with the update region while
// painting). Both rectangles are right/top exclusive.
struct DrawTarget {
  std::shared_ptr<Surface> surface;
  RECTL bounds{};
  RECTL clip{};
};

// Implemented by wm: false for an invalid or invisible window.
bool QueryDrawTarget(HWND hwnd, DrawTarget *target);

// Implemented by wm/display: the surface changed; present it within one frame interval.
void SurfaceChanged(Surface *surface);

// The system window colour: what a frame fills an empty client with; index 0 of the default
// logical colour table.
constexpr uint32_t kSystemWindowColor = 0x00FFFFFF;

}  // namespace host
