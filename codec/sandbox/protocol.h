// What the viewer and its decoder process say to each other over their socket pair: one fixed-size
// request and one fixed-size answer a call. The viewer trusts nothing in an answer that it cannot
// check against what it asked (see client.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gbm.h"

namespace codec::sandbox {

// The decoder's descriptors: the socket, and standard error for the sanitizers' reports.
constexpr int kSocketFd = 3;

constexpr uint32_t kVersion = 4;  // changed with every change of the records below
// The memory files a destination may span (the heap makes a large block of up to four).
constexpr size_t kMaxPieces = 4;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxReason = 256;

enum class Op : uint32_t { kHello = 1, kHeader, kPalette, kData, kMetadata, kFramesOpen, kFramesNext };

// A piece of the destination: bytes of a memory file from offset, the pieces following each other.
struct Piece {
  uint64_t offset;
  uint64_t bytes;
};

struct Request {
  Op op;
  int32_t ft;
  uint32_t pieces;  // kData, kFramesNext: memory files sent with the request, after the image file
  uint32_t reserved;
  uint64_t bytes;   // kData: the whole destination
  Piece piece[kMaxPieces];
  char name[kMaxText];
  char options[kMaxText];  // kHeader, kMetadata
  GbmImageHeader header;  // kPalette, kData: as the header read gave it
};

struct Answer {
  Op op;
  GBM_ERR rc;
  uint32_t version;   // kHello
  uint32_t confinable;  // kHello: the kernel takes the decoder's system-call filter
  GbmImageHeader header;  // kHeader
  GbmPaletteEntry palette[256];  // kPalette
  uint64_t written;  // kData: bytes of the destination filled
  GbmMetadata metadata;  // kMetadata
  int32_t width, height, loops;  // kFramesOpen
  int32_t frame, delayMs;        // kFramesNext: gbm_frames_next's result and the delay
  char reason[kMaxReason];       // why rc is not GBM_ERR_OK (gbm_err_reason), NUL-terminated
};

}  // namespace codec::sandbox
