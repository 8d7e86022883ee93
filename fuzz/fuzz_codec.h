// One codec reader under libFuzzer: the input becomes an in-memory file that goes through
// gbm_read_header, gbm_read_palette and gbm_read_data, with and without "errok".
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gbm.h"

namespace fuzzcodec {

// Large enough for every real test image, small enough that a hostile header cannot make the
// fuzzer itself run out of memory: the library allows up to 2 GiB.
constexpr size_t kMaxBuffer = size_t(64) << 20;

inline int TypeOf(const char *name) {
  int ft = -1;
  gbm_guess_filetype(name, &ft);
  return ft;
}

inline void Decode(const char *name, const uint8_t *bytes, size_t size) {
  static const int ft = TypeOf(name);
  static const int fd = memfd_create("fuzz", 0);
  if (fd < 0 || ft < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, size, 0) != ssize_t(size)) return;
  for (const char *options : {"", "errok"}) {
    GbmImageHeader header;
    if (gbm_read_header(name, fd, ft, &header, options) != GBM_ERR_OK) return;
    // The library promised these limits; a breach is a finding.
    if (header.w < 1 || header.h < 1 || header.w > 65535 || header.h > 65535) std::abort();
    if (header.bpp != 1 && header.bpp != 4 && header.bpp != 8 && header.bpp != 24) std::abort();
    GbmPaletteEntry palette[256];
    if (gbm_read_palette(fd, ft, &header, palette) != GBM_ERR_OK) continue;
    size_t stride = ((size_t(header.bpp) * size_t(header.w) + 31) / 32) * 4;
    size_t total = stride * size_t(header.h);
    if (total > kMaxBuffer) continue;
    std::vector<uint8_t> data(total);
    gbm_read_data(fd, ft, &header, data.data());
  }
}

}  // namespace fuzzcodec
