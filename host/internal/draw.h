// Drawing primitives the window system uses for decorations, menus and dialogs.
// Implemented by gpi (FreeType + fontconfig), so all host text uses one font.
#pragma once

#include <cstdint>
#include <string>

#include "surface.h"

namespace host {

struct FontInfo {
  int ascent = 0;       // pels above the baseline
  int descent = 0;      // pels below the baseline
  int lineHeight = 0;   // baseline-to-baseline distance (lMaxBaselineExt)
  int averageWidth = 0; // average character width, for dialog units
};

// The UI font (one size); text is UTF-8 where valid, else code page 437.
const FontInfo &UiFont();
// Starts finding and opening the interface font on a thread of its own, so that it is ready (or
// nearly) when the first frame is laid out; UiFont() waits for it if it is not.
void PrepareUiFont();
int TextWidth(const std::string &text);
// Draws text with its baseline at (x, y) in window coordinates of the target, clipped.
void DrawText(const DrawTarget &target, int x, int y, const std::string &text, uint32_t rgb);
// Fills a rectangle given in window coordinates of the target, clipped.
void FillRect(const DrawTarget &target, const RECTL &rect, uint32_t rgb);
// The target's clip in surface coordinates, limited to the surface.
RECTL SurfaceClip(const DrawTarget &target);

}  // namespace host
