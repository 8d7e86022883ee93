/*
 * Converts UI font metrics to dialog units, clamps window rectangles to the screen and wraps text.
 * The three functions are independent and keep no state. WrapText takes its widths from the
 * caller's callback, so its lines fit the font that the callback measures.
 */
#include "dialogs/layout.h"

#include <algorithm>

#include "internal/draw.h"

namespace host {

DialogUnits CurrentDialogUnits() {
  // Metrics of zero or less leave the defaults 8 and 16 in place, so units never shrink to
  // nothing.
  const FontInfo &font = UiFont();
  DialogUnits units;
  if (font.averageWidth > 0) units.charWidth = font.averageWidth;
  if (font.lineHeight > 0) units.lineHeight = font.lineHeight;
  return units;
}

RECTL KeepOnScreen(const RECTL &rect, SIZEL screen) {
  LONG cx = rect.xRight - rect.xLeft, cy = rect.yTop - rect.yBottom;
  // The lower limit is applied last: on a screen 640 wide, x 600 with width 100 becomes 540, while
  // width 700 gives -60 and then 0.
  LONG x = std::max<LONG>(0, std::min<LONG>(rect.xLeft, screen.cx - cx));
  LONG y = std::max<LONG>(0, std::min<LONG>(rect.yBottom, screen.cy - cy));
  return {x, y, x + cx, y + cy};
}

std::vector<std::string> WrapText(const std::string &text, int width,
                                  const std::function<int(const std::string &)> &measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Includes start == size, so an empty text or a final "\n" still yields an empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
      size_t wordEnd = paragraph.find(' ', i);
      if (wordEnd == std::string::npos) wordEnd = paragraph.size();
      std::string word = paragraph.substr(i, wordEnd - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      if (measure(candidate) <= width) {
        line = candidate;
      } else if (!line.empty() && measure(word) <= width) {
        lines.push_back(line);
        line = word;
      } else {
        // A word wider than the line: break it by characters (whole UTF-8 sequences).
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
        }
        size_t k = 0;
        while (k < word.size()) {
          size_t next = k + 1;
          while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
          std::string grown = line + word.substr(k, next - k);
          // Only a line with content is flushed, so a character wider than width still gets placed
          // and the loop advances.
          if (!line.empty() && measure(grown) > width) {
            lines.push_back(line);
            line = word.substr(k, next - k);
          } else {
            line = grown;
          }
          k = next;
        }
      }
      i = wordEnd + 1;
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace host
