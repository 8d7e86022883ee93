// A 24-bit bitmap's bits in the window's pixel format, for repaints that are one copy.
#include <cstring>

#include "objects.h"

namespace host {
namespace gpi {

bool CopyUnscaled24(const Bitmap &src, int firstColumn, int columns, const std::vector<int> &rows,
                    uint32_t *target, size_t pitch) {
  // Up to a 4K screen's worth: kept copies are window-sized, and a photo shown unscaled is not
  // worth a second copy of itself.
  constexpr size_t kMaxPels = size_t(8) << 20;
  const size_t width = size_t(src.width);
  if (width * size_t(src.height) > kMaxPels) return false;
  // The first copy after a change converts directly, as any other: a bitmap copied once (a
  // picture stretched onto a window of its own size) does not pay for a second format.
  if (src.windowPels.empty() && ++src.unscaledCopies < 2) return false;
  if (src.windowPels.empty()) {
    try {
      src.windowPels.resize(width * size_t(src.height));
    } catch (const std::bad_alloc &) {
      return false;
    }
    for (int y = 0; y < src.height; ++y) {
      const uint8_t *p = src.Row(y);
      uint32_t *out = src.windowPels.data() + width * size_t(y);
      for (size_t x = 0; x < width; ++x, p += 3) out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  for (size_t r = 0; r < rows.size(); ++r)
    std::memcpy(target + r * pitch, src.windowPels.data() + width * size_t(rows[r]) + size_t(firstColumn),
                size_t(columns) * sizeof(uint32_t));
  return true;
}

}  // namespace gpi
}  // namespace host
