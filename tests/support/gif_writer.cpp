/*
 * Builds a looping GIF in memory. Animation writes the screen header and the global table from
 * Colour, then for each frame a control block, a descriptor and the rows in stored order, packed
 * by Lzw. Lzw keeps no state between calls, so each frame starts with a fresh code table.
 */
#include "gif_writer.h"

#include <algorithm>
#include <map>
#include <utility>

namespace giftest {

uint32_t Colour(int i) { return uint32_t(i & 0xFF) << 16 | uint32_t((255 - i) & 0xFF) << 8 | uint32_t((i * 7) & 0xFF); }

// Pels must be below 1 << minSize, or they collide with the clear and end codes.
std::vector<uint8_t> Lzw(const std::vector<uint8_t> &pels, const Codes &codes) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int have = 0;
  const int clear = 1 << codes.minSize, end = clear + 1;
  int width = codes.minSize + 1, next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  // Packs codes low bit first: with minSize 2, clear (4), 1 and end (5) at three bits each give
  // 0x4C 0x01.
  auto put = [&](int code) {
    bits |= uint32_t(code) << have;
    for (have += width; have >= 8; have -= 8, bits >>= 8) out.push_back(uint8_t(bits));
  };
  put(clear);
  int run = pels.empty() ? 0 : pels[0];
  for (size_t i = 1; i < pels.size(); ++i) {
    auto found = table.find({run, pels[i]});
    if (found != table.end()) {
      run = found->second;
      continue;
    }
    put(run);
    if (next < 4096) {
      table[{run, pels[i]}] = next++;
      // The decoder makes each code one code later: it reads the next one this wide.
      if (next > (1 << width) && width < 12) ++width;
    } else if (codes.clearWhenFull) {
      // Goes out at the old width, before the reset, because the decoder still reads that width.
      put(clear);
      table.clear();
      next = clear + 2, width = codes.minSize + 1;
    }
    run = pels[i];
  }
  put(run);
  // The last run makes the decoder add one more entry, which can widen the end code: with minSize
  // 2 and next at 8, it takes four bits.
  if (next >= (1 << width) && width < 12) ++width;
  put(end);
  if (have > 0) out.push_back(uint8_t(bits));
  return out;
}

std::vector<uint8_t> Animation(int w, int h, int tableBits, const std::vector<Frame> &frames, const Codes &codes) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                            uint8_t(0xF0 | (tableBits - 1)), 0, 0};
  for (int i = 0; i < 1 << tableBits; ++i) {
    const uint32_t c = Colour(i);
    f.insert(f.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  const char loop[] = "NETSCAPE2.0";
  f.insert(f.end(), {0x21, 0xFF, 11});
  f.insert(f.end(), loop, loop + 11);
  f.insert(f.end(), {3, 1, 0, 0, 0});
  // Interlaced passes: eight rows are stored as 0, 4, 2, 6, 1, 3, 5, 7.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (const Frame &frame : frames) {
    f.insert(f.end(), {0x21, 0xF9, 4, 0, uint8_t(frame.delay), uint8_t(frame.delay >> 8), 0, 0});
    f.insert(f.end(), {0x2C, uint8_t(frame.left), uint8_t(frame.left >> 8), uint8_t(frame.top), uint8_t(frame.top >> 8),
                       uint8_t(frame.w), uint8_t(frame.w >> 8), uint8_t(frame.h), uint8_t(frame.h >> 8),
                       uint8_t(codes.interlaced ? 0x40 : 0)});
    std::vector<uint8_t> stored;
    for (int p = 0; p < (codes.interlaced ? 4 : 1); ++p)
      for (int y = codes.interlaced ? kStart[p] : 0; y < frame.h; y += codes.interlaced ? kStep[p] : 1)
        stored.insert(stored.end(), frame.indices.begin() + long(y) * frame.w,
                      frame.indices.begin() + long(y + 1) * frame.w);
    std::vector<uint8_t> lzw = Lzw(stored, codes);
    f.push_back(uint8_t(codes.minSize));
    // A length byte limits each sub-block to 255: 600 bytes become 255, 255 and 90.
    for (size_t at = 0; at < lzw.size(); at += 255) {
      const size_t n = std::min<size_t>(255, lzw.size() - at);
      f.push_back(uint8_t(n));
      f.insert(f.end(), lzw.begin() + long(at), lzw.begin() + long(at + n));
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

}  // namespace giftest
