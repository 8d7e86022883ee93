// A 24-bit bitmap's bits in the window's pixel format, for repaints that are one copy.
#include <cstring>

#include "objects.h"

namespace host {
namespace gpi {

const uint32_t *WindowPels(const Bitmap &src) {
  // Up to a 4K screen's worth: kept copies are window-sized, and a photo shown unscaled is not
  // worth a second copy of itself.
  constexpr size_t kMaxPels = size_t(8) << 20;
  const size_t width = size_t(src.width);
  if (src.bits != 24 || width * size_t(src.height) > kMaxPels) return nullptr;
  // The first copy after a change converts directly, as any other: a bitmap copied once (a
  // picture stretched onto a window of its own size) does not pay for a second format.
  if (src.windowPels.empty() && ++src.unscaledCopies < 2) return nullptr;
  if (src.windowPels.empty()) {
    try {
      src.windowPels.resize(width * size_t(src.height));
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    for (int y = 0; y < src.height; ++y) {
      const uint8_t *p = src.Row(y);
      uint32_t *out = src.windowPels.data() + width * size_t(y);
      for (size_t x = 0; x < width; ++x, p += 3) out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  return src.windowPels.data();
}

}  // namespace gpi
}  // namespace host
