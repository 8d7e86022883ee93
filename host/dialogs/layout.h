// Geometry shared by dialogs, message boxes and menus: dialog units, keeping a window on the
// screen, and word wrapping.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_types.h"

namespace host {

// Dialog units from the UI font: x units are a quarter of its average character width, y units
// an eighth of its line height.
struct DialogUnits {
  int charWidth = 8;
  int lineHeight = 16;
  LONG X(LONG dlu) const { return LONG((dlu * charWidth + (dlu >= 0 ? 2 : -2)) / 4); }
  LONG Y(LONG dlu) const { return LONG((dlu * lineHeight + (dlu >= 0 ? 4 : -4)) / 8); }
};
DialogUnits CurrentDialogUnits();

// Moves rect (desktop coordinates) so that as much as possible lies on the screen: the lower
// left corner wins when the rectangle is larger than the screen.
RECTL KeepOnScreen(const RECTL &rect, SIZEL screen);

// Breaks text into lines no wider than width (by measure), at blanks where possible and inside
// a word where a word alone is wider; "\n" always breaks.
std::vector<std::string> WrapText(const std::string &text, int width,
                                  const std::function<int(const std::string &)> &measure);

}  // namespace host
