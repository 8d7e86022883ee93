// The one host font: a fontconfig-found sans face rendered by FreeType, glyphs cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/draw.h"

namespace host {
namespace gpi {

struct Glyph {
  int left = 0;     // bitmap offset from the pen position
  int top = 0;      // rows above the baseline
  int width = 0;
  int rows = 0;
  int advance = 0;  // pels
  std::vector<uint8_t> coverage;  // rows top-down, width bytes each
};

// Unicode code points of a text: UTF-8 where the whole text is valid UTF-8, else code page 437.
std::vector<uint32_t> DecodeText(const char *text, size_t length);

// The glyph of a code point (the replacement glyph where the face has none). Never null; the
// reference stays valid for the life of the process.
const Glyph &GlyphFor(uint32_t codepoint);

int TextAdvance(const std::vector<uint32_t> &codepoints);

// Calls plot(x, y, coverage) for each covered pel of the text drawn with its baseline at
// (x, baseY), in bottom-up coordinates, within [clip.xLeft, clip.xRight) x [clip.yBottom, clip.yTop).
template <typename Plot>
void RenderText(const std::vector<uint32_t> &codepoints, int x, int baseY, const RECTL &clip, Plot &&plot) {
  int pen = x;
  for (uint32_t cp : codepoints) {
    const Glyph &g = GlyphFor(cp);
    for (int r = 0; r < g.rows; ++r) {
      int py = baseY + g.top - 1 - r;
      if (py < clip.yBottom || py >= clip.yTop) continue;
      const uint8_t *row = g.coverage.data() + size_t(r) * g.width;
      for (int c = 0; c < g.width; ++c) {
        int px = pen + g.left + c;
        if (row[c] == 0 || px < clip.xLeft || px >= clip.xRight) continue;
        plot(px, py, row[c]);
      }
    }
    pen += g.advance;
  }
}

// Font family and face names for FONTMETRICS.
const std::string &FontFamily();
const std::string &FontFace();
int FontEmHeight();
int FontXHeight();
int FontMaxAdvance();

}  // namespace gpi
}  // namespace host
