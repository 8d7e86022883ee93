// GIF's LZW image data, decoded a row at a time: the one decoder behind the still reads
// (gif.cpp) and the frame player (gif_frames.cpp), so both give the same pels for the same data.
#pragma once

#include <cstdint>

namespace codec {

// The data sub-blocks of one image, in order, from wherever the file is being read.
class LzwBlocks {
 public:
  virtual ~LzwBlocks() = default;
  // The next sub-block's bytes (*n of them); null at the terminator or when the read fails.
  // Not asked again once it has returned null.
  virtual const uint8_t *Next(int *n) = 0;
};

class GifLzw {
 public:
  // A row's buffer holds this many bytes past its pels: strings are written a chunk at a time.
  static constexpr int kSlack = 8;
  enum class Result { kOk, kEnd, kBad };

  // Before an image's data: its blocks, the code size the data begins with (1 to 11) and the
  // indices its colour table gives. False for a code size out of range.
  bool Start(LzwBlocks *blocks, int minCodeSize, int colours);
  // The next n pels into out, which has kSlack bytes to spare after them; *got of them written.
  // kEnd when the data ends first (an end code, or no more blocks), kBad for a code the table
  // does not hold or an index past the colours (what came before it is in out). A block is
  // read only when its bits are needed.
  Result Row(uint8_t *out, int n, int *got);
  // Reads the blocks left after the last pel, up to the image's end.
  void Finish();

 private:
  static constexpr int kCodes = 4096;
  // A string is kept as chunks of up to kChunk pels, each entry its last chunk and the entry
  // holding the rest: a string is written a chunk, not a pel, at a time.
  static constexpr int kChunk = kSlack;

  void Reset() {
    next_ = clear_ + 2;
    width_ = minWidth_;
    last_ = -1;
  }
  bool Code(int *code);

  LzwBlocks *blocks_ = nullptr;
  const uint8_t *bytes_ = nullptr;
  int at_ = 0, len_ = 0;
  bool ended_ = true;
  uint32_t bits_ = 0;
  int have_ = 0;
  int clear_ = 0, minWidth_ = 0, width_ = 0, next_ = 0, last_ = -1, colours_ = 0;
  // Codes 0 .. roots_ - 1 hold their one-pel strings: set up once, kept over the images of a
  // read unless an image with fewer of them wrote its strings over them (a file of many tiny
  // images costs no table set-up each).
  int roots_ = 0;
  // first_: a string's first pel, as its root code (above 255 with a large code size, and then
  // past any colour table).
  uint16_t prefix_[kCodes] = {}, length_[kCodes] = {}, first_[kCodes] = {};
  uint8_t chunk_[kCodes][kChunk] = {};
  uint8_t pending_[kCodes + kChunk] = {};
  int pendingAt_ = 0, pendingEnd_ = 0;
};

}  // namespace codec
