/*
 * Resolves a window to a drawing target once, when a Painter is constructed, and then draws
 * shapes, labels and icons into it with y growing upwards. Lines, bevels, ticks and the warning
 * sign are all built from Fill, and labels from Text plus a filled underline; both do nothing when
 * there is no target. Icon instead writes pixels itself, and so does its own locking and clipping.
 */
#include "dialogs/painter.h"

#include <algorithm>

#include "dialogs/menu_model.h"
#include "host.h"

namespace host {

Painter::Painter(HWND hwnd) {
  // A target without a surface also counts as not ok, which turns the drawing calls into no-ops.
  // Width and height are taken from the bounds either way.
  ok_ = QueryDrawTarget(hwnd, &target_) && target_.surface;
  width_ = target_.bounds.xRight - target_.bounds.xLeft;
  height_ = target_.bounds.yTop - target_.bounds.yBottom;
}

void Painter::Fill(const RECTL &rect, uint32_t rgb) const {
  if (ok_) FillRect(target_, rect, rgb);
}

void Painter::Outline(const RECTL &r, uint32_t rgb, int t) const {
  Fill({r.xLeft, r.yBottom, r.xRight, r.yBottom + t}, rgb);
  Fill({r.xLeft, r.yTop - t, r.xRight, r.yTop}, rgb);
  Fill({r.xLeft, r.yBottom, r.xLeft + t, r.yTop}, rgb);
  Fill({r.xRight - t, r.yBottom, r.xRight, r.yTop}, rgb);
}

// The right and bottom edges are drawn last and so own the two corners shared with the other
// colour.
void Painter::Bevel(const RECTL &r, bool raised) const {
  uint32_t top = raised ? colors::kLight : colors::kShadow;
  uint32_t bottom = raised ? colors::kShadow : colors::kLight;
  Fill({r.xLeft, r.yTop - 1, r.xRight, r.yTop}, top);
  Fill({r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, top);
  Fill({r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, bottom);
  Fill({r.xRight - 1, r.yBottom, r.xRight, r.yTop}, bottom);
}

void Painter::Text(int x, int baseline, const std::string &text, uint32_t rgb) const {
  if (ok_) DrawText(target_, x, baseline, text, rgb);
}

int LabelWidth(const std::string &raw) { return TextWidth(ParseItemText(raw).text); }

void Painter::Label(int x, int baseline, const std::string &raw, uint32_t rgb) const {
  ItemLabel label = ParseItemText(raw);
  Text(x, baseline, label.text, rgb);
  if (label.mnemonic >= 0) {
    size_t m = size_t(label.mnemonic);
    // Steps over UTF-8 continuation bytes so the whole character is underlined: a two-byte letter
    // at offset 3 gives the range 3 to 5.
    size_t end = m + 1;
    while (end < label.text.size() && (static_cast<unsigned char>(label.text[end]) & 0xC0) == 0x80) ++end;
    int x0 = x + TextWidth(label.text.substr(0, m));
    int x1 = x + TextWidth(label.text.substr(0, end));
    int y = baseline - std::max(1, UiFont().descent / 2);
    Fill({x0, y - 1, std::max(x1, x0 + 2), y}, rgb);
  }
}

void Painter::CheckMark(int x, int y, int size, uint32_t rgb) const {
  // A tick of short rectangles: down-stroke on the left, up-stroke to the right.
  int s = std::max(6, size);
  // For size 12, t is 2 and third is 4: the left stroke falls from (0, 7) to (4, 3), and the right
  // one rises from there to (12, 11).
  int t = std::max(2, s / 6);
  int third = s / 3;
  for (int i = 0; i <= third; ++i) Fill({x + i, y + third - i + s / 4, x + i + t, y + third - i + s / 4 + t}, rgb);
  for (int i = 0; i <= s - third; ++i)
    Fill({x + third + i, y + s / 4 + i, x + third + i + t, y + s / 4 + i + t}, rgb);
}

void Painter::Icon(int x, int y, const IconImage &icon) const {
  if (!ok_) return;
  Surface &s = *target_.surface;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Skips the icon when the pixel buffer is smaller than the surface's size, as the indexing below
  // relies on that size.
  if (s.pixels.size() < size_t(s.width) * size_t(s.height)) return;
  s.DrawFills();
  const RECTL &c = target_.clip;
  for (int row = 0; row < icon.height; ++row) {
    // Image row 0 is the top, while surface rows count upwards: a 32-high icon at y = 10 puts row
    // 0 at 41 and row 31 at 10, plus the window's bottom.
    LONG sy = target_.bounds.yBottom + y + (icon.height - 1 - row);
    if (sy < std::max<LONG>(c.yBottom, 0) || sy >= std::min<LONG>(c.yTop, s.height)) continue;
    for (int col = 0; col < icon.width; ++col) {
      LONG sx = target_.bounds.xLeft + x + col;
      if (sx < std::max<LONG>(c.xLeft, 0) || sx >= std::min<LONG>(c.xRight, s.width)) continue;
      uint32_t argb = icon.argb[size_t(row) * size_t(icon.width) + size_t(col)];
      // Any non-zero alpha is drawn fully opaque, without blending, and the alpha byte is dropped
      // from the stored pixel.
      if (argb >> 24) s.pixels[size_t(sy) * size_t(s.width) + size_t(sx)] = argb & 0xFFFFFF;
    }
  }
  s.changes.fetch_add(1);
}

void Painter::WarningSign(int x, int y, int size) const {
  // A yellow triangle, built from rows, with a black exclamation mark.
  for (int row = 0; row < size; ++row) {
    // Rows narrow upwards: for size 32 the base is 33 wide and the top row 1. The two lowest rows
    // are black.
    int half = (size - row) / 2;
    Fill({x + size / 2 - half, y + row, x + size / 2 + half + 1, y + row + 1}, row < 2 ? 0x000000 : 0xF0C800);
  }
  int w = std::max(2, size / 10);
  Fill({x + size / 2 - w / 2, y + size * 2 / 5, x + size / 2 - w / 2 + w, y + size * 3 / 4}, 0x000000);
  Fill({x + size / 2 - w / 2, y + size / 6, x + size / 2 - w / 2 + w, y + size / 6 + w}, 0x000000);
}

PaintScope::PaintScope(HWND hwnd) : hps_(WinBeginPaint(hwnd, NULLHANDLE, nullptr)) {}
PaintScope::~PaintScope() {
  // Ends only a paint that began, since hps_ is null when WinBeginPaint failed.
  if (hps_) WinEndPaint(hps_);
}

}  // namespace host
