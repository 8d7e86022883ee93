// Memory a read may take of its own, shared by the format modules.
//
// Rule: on top of the caller's pixel buffer a read allocates less than twice that buffer plus
// 64 MiB, whatever the file's header claims. Formats whose libraries allocate from the header
// alone (working buffers, whole-image coefficient arrays) hand them this budget, and those
// that decide their own buffer sizes check them against it before allocating.
#pragma once

#include <cstdint>

#include "format.h"

namespace codec {

constexpr uint64_t kReadSlack = uint64_t(64) << 20;

inline uint64_t PixelBytes(int w, int h, int bpp) { return uint64_t(Stride(w, bpp)) * uint64_t(h); }

// What a read of an image of this size may allocate besides the caller's buffer; the same
// before the buffer exists (gbm_read_header) as during gbm_read_data.
inline uint64_t ReadBudget(int w, int h, int bpp) { return 2 * PixelBytes(w, h, bpp) + kReadSlack; }

}  // namespace codec
