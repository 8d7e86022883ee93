// A client-decorated frame gives its window manager the title bar to move it and the border
// (with generous corners) to size it; buttons and the client stay ours.
#include <gtest/gtest.h>

#include "display/sdl_hit_test.h"

namespace {

// 400 x 300, 4-pel border, title bar 22 high under the top border with a 20-pel button at
// each end (move area without the buttons).
constexpr int kW = 400, kH = 300, kBorder = 4;
constexpr RECTL kMoveArea{kBorder + 20, kH - kBorder - 22, kW - kBorder - 40, kH - kBorder};

TEST(FrameHitTest, PartsOfTheFrame) {
  const struct {
    int x, y;
    SDL_HitTestResult expected;
    const char *what;
  } cases[] = {
      {200, 285, SDL_HITTEST_DRAGGABLE, "title bar"},
      {10, 285, SDL_HITTEST_NORMAL, "system-menu button"},
      {kW - 20, 285, SDL_HITTEST_NORMAL, "min/max buttons"},
      {200, 150, SDL_HITTEST_NORMAL, "client"},
      {200, kH - 1, SDL_HITTEST_RESIZE_TOP, "top edge"},
      {200, 0, SDL_HITTEST_RESIZE_BOTTOM, "bottom edge"},
      {0, 150, SDL_HITTEST_RESIZE_LEFT, "left edge"},
      {kW - 1, 150, SDL_HITTEST_RESIZE_RIGHT, "right edge"},
      {0, kH - 1, SDL_HITTEST_RESIZE_TOPLEFT, "top-left corner"},
      {10, kH - 2, SDL_HITTEST_RESIZE_TOPLEFT, "top edge near the left"},
      {1, kH - 12, SDL_HITTEST_RESIZE_TOPLEFT, "left edge near the top"},
      {kW - 3, 2, SDL_HITTEST_RESIZE_BOTTOMRIGHT, "bottom-right corner"},
      {kW - 10, 1, SDL_HITTEST_RESIZE_BOTTOMRIGHT, "bottom edge near the right"},
      {2, 10, SDL_HITTEST_RESIZE_BOTTOMLEFT, "bottom-left corner"},
      {kW - 2, kH - 10, SDL_HITTEST_RESIZE_TOPRIGHT, "right edge near the top"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(host::FrameHitTest(kW, kH, c.x, c.y, kMoveArea, kBorder, false), c.expected)
        << c.what << " at " << c.x << "," << c.y;
  }
}

TEST(FrameHitTest, MaximizedFrameHasNoSizingBorder) {
  EXPECT_EQ(host::FrameHitTest(kW, kH, 200, kH - 1, kMoveArea, kBorder, true), SDL_HITTEST_NORMAL);
  EXPECT_EQ(host::FrameHitTest(kW, kH, 0, 0, kMoveArea, kBorder, true), SDL_HITTEST_NORMAL);
  EXPECT_EQ(host::FrameHitTest(kW, kH, 200, 285, kMoveArea, kBorder, true), SDL_HITTEST_DRAGGABLE);
}

TEST(FrameHitTest, FramelessWindowLeavesEverythingToTheProgram) {
  // With the controls detached the frame sets an empty area and no border.
  for (int y : {0, 150, kH - 1}) {
    EXPECT_EQ(host::FrameHitTest(kW, kH, 200, y, RECTL{}, 0, false), SDL_HITTEST_NORMAL) << y;
  }
}

}  // namespace
