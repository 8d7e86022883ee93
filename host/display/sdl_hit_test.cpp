/*
 * Classifies a point from its coordinates alone, with no state kept between calls. The tests run
 * from corners to edges to the move area, and the first match decides; a point that matches none
 * is ordinary content.
 */
#include "display/sdl_hit_test.h"

#include <algorithm>

namespace host {

SDL_HitTestResult FrameHitTest(int width, int height, int x, int y, const RECTL &moveArea,
                               int sizingBorder, bool maximized) {
  const int border = sizingBorder;
  if (border > 0 && !maximized) {
    // With a border of 5 the reach is max(10, 16) = 16. In a 200 x 100 window, (12, 98) is top (98
    // >= 95) and nearLeft (12 < 16), so top left wins over top.
    const int corner = std::max(2 * border, 16);
    const bool left = x < border, right = x >= width - border;
    const bool bottom = y < border, top = y >= height - border;
    const bool nearLeft = x < corner, nearRight = x >= width - corner;
    const bool nearBottom = y < corner, nearTop = y >= height - corner;
    if ((top && nearLeft) || (left && nearTop)) return SDL_HITTEST_RESIZE_TOPLEFT;
    if ((top && nearRight) || (right && nearTop)) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom)) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom)) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (top) return SDL_HITTEST_RESIZE_TOP;
    if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
    if (left) return SDL_HITTEST_RESIZE_LEFT;
    if (right) return SDL_HITTEST_RESIZE_RIGHT;
  }
  if (x >= moveArea.xLeft && x < moveArea.xRight && y >= moveArea.yBottom && y < moveArea.yTop) {
    return SDL_HITTEST_DRAGGABLE;
  }
  return SDL_HITTEST_NORMAL;
}

}  // namespace host
