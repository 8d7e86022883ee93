// Animated GIF files made in memory, their LZW codes written here: the frame player's tests
// choose the code streams (a table kept full without a clear code, the smallest code size,
// interlaced rows) and the frames' places on the screen.
#pragma once

#include <cstdint>
#include <vector>

namespace giftest {

// One image at (left, top) of the screen, its w x h colour indices rows top-down; 1/100 s.
struct Frame {
  int left, top, w, h;
  std::vector<uint8_t> indices;
  int delay = 10;
};

struct Codes {
  int minSize = 8;             // the LZW code size, 2 to 8
  bool clearWhenFull = true;   // false: the full table is kept, without a clear code
  bool interlaced = false;
};

// Colour i of the files' colour table, as 0xRRGGBB.
uint32_t Colour(int i);

// The LZW codes of pels as an encoder writes them, the code width growing as a decoder's table
// does.
std::vector<uint8_t> Lzw(const std::vector<uint8_t> &pels, const Codes &codes);

// A w x h screen with a global table of 1 << tableBits colours, looping for ever.
std::vector<uint8_t> Animation(int w, int h, int tableBits, const std::vector<Frame> &frames, const Codes &codes);

}  // namespace giftest
