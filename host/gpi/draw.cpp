// Decoration, menu and dialog drawing straight into window surfaces.
#include "internal/draw.h"

#include <algorithm>

#include "display_palette.h"
#include "font.h"

namespace host {

// Clips in surface pels, with the right and top edges exclusive. A clip lying wholly outside the
// surface comes back with left >= right or bottom >= top, so callers must treat that as empty. It
// reads the surface's size, and both callers hold the surface mutex here.
RECTL SurfaceClip(const DrawTarget &target) {
  RECTL c = target.clip;
  c.xLeft = std::max<LONG>(c.xLeft, 0);
  c.yBottom = std::max<LONG>(c.yBottom, 0);
  c.xRight = std::min<LONG>(c.xRight, target.surface->width);
  c.yTop = std::min<LONG>(c.yTop, target.surface->height);
  return c;
}

namespace {

// Mixes each channel separately; adding 127 before dividing by 255 rounds to nearest. White over
// black at alpha 128 gives (255 * 128 + 127) / 255 = 128.
inline uint32_t Blend(uint32_t under, uint32_t over, unsigned alpha) {
  unsigned inv = 255 - alpha;
  unsigned r = ((under >> 16 & 0xFF) * inv + (over >> 16 & 0xFF) * alpha + 127) / 255;
  unsigned g = ((under >> 8 & 0xFF) * inv + (over >> 8 & 0xFF) * alpha + 127) / 255;
  unsigned b = ((under & 0xFF) * inv + (over & 0xFF) * alpha + 127) / 255;
  return r << 16 | g << 8 | b;
}

}  // namespace

void FillRect(const DrawTarget &target, const RECTL &rect, uint32_t rgb) {
  if (!target.surface) return;
  Surface &s = *target.surface;
  std::shared_ptr<const gpi::DisplayColors> display = gpi::CurrentDisplayColors();
  // Snapped before queuing, so a pending fill already carries its final colour.
  if (display) rgb = display->Snap(rgb);
  rgb &= 0xFFFFFF;
  std::lock_guard<std::mutex> lock(s.mutex);
  RECTL c = SurfaceClip(target);
  // rect is relative to the target's bounds, the clip is not: with bounds.xLeft 100 and
  // clip.xRight 120, a rect from 10 to 30 fills columns 110 to 119.
  LONG x0 = std::max<LONG>(c.xLeft, rect.xLeft + target.bounds.xLeft);
  LONG x1 = std::min<LONG>(c.xRight, rect.xRight + target.bounds.xLeft);
  LONG y0 = std::max<LONG>(c.yBottom, rect.yBottom + target.bounds.yBottom);
  LONG y1 = std::min<LONG>(c.yTop, rect.yTop + target.bounds.yBottom);
  if (x0 >= x1 || y0 >= y1 || s.pixels.size() < size_t(s.width) * size_t(s.height)) return;
  if (target.painting) {
    // Kept for the next drawing call: a copy over the same rows draws it with its own pels.
    constexpr size_t kMaxPendingFills = 16;
    if (s.fills.size() >= kMaxPendingFills) s.DrawFills();
    s.fills.push_back(Surface::Fill{x0, y0, x1, y1, rgb});
  } else {
    // Older queued fills must land first, or they would later overwrite this one.
    s.DrawFills();
    for (LONG y = y0; y < y1; ++y) {
      uint32_t *row = s.pixels.data() + size_t(y) * size_t(s.width);
      std::fill(row + x0, row + x1, rgb);
    }
  }
  s.changes.fetch_add(1);
}

void DrawText(const DrawTarget &target, int x, int y, const std::string &text, uint32_t rgb) {
  if (!target.surface || text.empty()) return;
  std::vector<uint32_t> codepoints = gpi::DecodeText(text.data(), text.size());
  for (uint32_t cp : codepoints) gpi::GlyphFor(cp);  // render outside the surface lock
  std::shared_ptr<const gpi::DisplayColors> display = gpi::CurrentDisplayColors();
  Surface &s = *target.surface;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.pixels.size() < size_t(s.width) * size_t(s.height)) return;
  // Blending reads the pels underneath, so queued fills have to be in place.
  s.DrawFills();
  RECTL c = SurfaceClip(target);
  // The callback indexes pels without a bounds check and relies on c to keep px and py inside the
  // surface.
  gpi::RenderText(codepoints, x + target.bounds.xLeft, y + target.bounds.yBottom, c,
                  [&](int px, int py, uint8_t coverage) {
                    uint32_t &p = s.pixels[size_t(py) * size_t(s.width) + size_t(px)];
                    uint32_t v = coverage == 255 ? (rgb & 0xFFFFFF) : Blend(p, rgb, coverage);
                    // A blend of two palette colours is seldom a palette colour itself, hence the
                    // snap per pel.
                    p = display ? display->Snap(v) : v;
                  });
  s.changes.fetch_add(1);
}

}  // namespace host
