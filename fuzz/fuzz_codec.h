// One codec reader under libFuzzer: the input becomes an in-memory file that goes through
// gbm_read_header, gbm_read_palette and gbm_read_data, and gbm_read_metadata, with one option
// text picked by the input's last byte. The read must stay within the library's memory rule: on
// top of the caller's buffer, less than twice that buffer plus 64 MiB; and gbm_read_header, which
// runs before the caller can check the size against its free memory, within 64 MiB alone.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gbm.h"
#include "read_budget.h"
#include "tests/support/alloc_meter.h"

namespace fuzzcodec {

// Buffers up to this size are read; the memory rule is checked for every read, so larger
// ones would only slow the fuzzer down (the targets run with -rss_limit_mb/-malloc_limit_mb).
// A read's time grows with its picture: a few bytes may claim 75 million pels, which take
// longer than the run's time-out to fill under the sanitizer, so the time-out finds loops
// rather than large pictures.
constexpr size_t kMaxBuffer = size_t(32) << 20;

constexpr const char *kOptions[] = {
    "",        "errok",           "index=1",        "index=-1", "index=2147483647", "background=ff0000",
    "errok,index=1", "errok background=ff0000", "index=99999999999999999999", "errok,index=2,background=00ff00",
};

inline int TypeOf(const char *name) {
  int ft = -1;
  gbm_guess_filetype(name, &ft);
  return ft;
}

// The read itself; the peak of what it allocated goes to *peak.
inline void Read(int fd, int ft, const char *name, const char *options) {
  GbmImageHeader header;
  allocmeter::Start();
  GBM_ERR rc = gbm_read_header(name, fd, ft, &header, options);
  uint64_t used = allocmeter::Stop();
  if (used >= codec::kReadSlack) {
    std::fprintf(stderr, "header read with \"%s\" allocated %llu bytes, over its budget of %llu\n", options,
                 static_cast<unsigned long long>(used), static_cast<unsigned long long>(codec::kReadSlack));
    std::abort();
  }
  uint64_t budget = codec::kReadSlack;
  std::vector<uint8_t> data;
  if (rc == GBM_ERR_OK) {
    // The library promised these limits; a breach is a finding.
    if (header.w < 1 || header.h < 1 || header.w > 65535 || header.h > 65535) std::abort();
    if (header.bpp != 1 && header.bpp != 4 && header.bpp != 8 && header.bpp != 24) std::abort();
    budget = codec::ReadBudget(header.w, header.h, header.bpp);
    GbmPaletteEntry palette[256];
    allocmeter::Start();
    rc = gbm_read_palette(fd, ft, &header, palette);
    uint64_t paletteUsed = allocmeter::Stop();
    if (paletteUsed > used) used = paletteUsed;
    size_t total = size_t(codec::PixelBytes(header.w, header.h, header.bpp));
    if (rc == GBM_ERR_OK && total <= kMaxBuffer) {
      data.resize(total);
      allocmeter::Start();
      gbm_read_data(fd, ft, &header, data.data());
      uint64_t dataUsed = allocmeter::Stop();
      if (dataUsed > used) used = dataUsed;
    }
  }
  // The metadata a save keeps comes from the same file: its own read stays in the slack.
  static GbmMetadata metadata;
  allocmeter::Start();
  if (gbm_read_metadata(fd, ft, options, &metadata) != GBM_ERR_OK || metadata.exif_size > GBM_MAX_EXIF) std::abort();
  uint64_t metadataUsed = allocmeter::Stop();
  if (metadataUsed >= codec::kReadSlack) {
    std::fprintf(stderr, "metadata read allocated %llu bytes\n", static_cast<unsigned long long>(metadataUsed));
    std::abort();
  }
  if (used >= budget) {
    std::fprintf(stderr, "read with \"%s\" allocated %llu bytes, over its budget of %llu\n", options,
                 static_cast<unsigned long long>(used), static_cast<unsigned long long>(budget));
    std::abort();
  }
}

inline void Decode(const char *name, const uint8_t *bytes, size_t size) {
  static const int ft = TypeOf(name);
  static const int fd = memfd_create("fuzz", 0);
  if (fd < 0 || ft < 0) std::abort();
  if (size == 0) return;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, size, 0) != ssize_t(size)) return;
  constexpr size_t kCount = sizeof(kOptions) / sizeof(kOptions[0]);
  Read(fd, ft, name, kOptions[bytes[size - 1] % kCount]);
}

}  // namespace fuzzcodec
