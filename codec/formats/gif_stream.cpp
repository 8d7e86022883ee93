/*
 * Loops over a GIF's records by their type byte, holding control-block values in locals until an
 * image descriptor arrives and takes them. The reader is left at the image's first data sub-block,
 * so a caller must consume the data through its terminator before calling again; a leftover zero
 * byte would be taken as a record type and give Step::Error. The loop count goes to the GifStream
 * instead, and so outlives the call.
 */
#include "gif_stream.h"

namespace codec {
namespace gif {

Step NextImage(GifStream &file, ImageInfo *info) {
  Reader &in = file.in();
  int disposal = 0, delay = 0, transparent = -1;
  for (;;) {
    uint8_t type = in.Byte();
    if (in.Failed()) return Step::Error;
    if (type == 0x3B) return Step::End;
    if (type == 0x21) {
      uint8_t code = in.Byte();
      uint8_t n = in.Byte();
      if (in.Failed()) return Step::Error;
      // Only a control block of exactly four bytes counts; the last one before the image wins.
      if (code == 0xF9 && n == 4) {
        uint8_t b[4];
        if (!in.Read(b, 4)) return Step::Error;
        // With b[0] = 9, disposal is 2 and the low bit makes b[3] the transparent index.
        disposal = (b[0] >> 2) & 7;
        delay = b[1] | b[2] << 8;
        transparent = (b[0] & 1) ? b[3] : -1;
        n = in.Byte();
        if (in.Failed()) return Step::Error;
      }
      // An application block naming the looping extension: its sub-block 1 holds the count.
      bool looping = false;
      if (code == 0xFF && n == 11) {
        uint8_t name[11];
        if (!in.Read(name, 11)) return Step::Error;
        looping = std::memcmp(name, "NETSCAPE2.0", 11) == 0 || std::memcmp(name, "ANIMEXTS1.0", 11) == 0;
        n = in.Byte();
        if (in.Failed()) return Step::Error;
      }
      // Here n is the size of a sub-block not yet read, whichever branches ran above; zero ends
      // the extension.
      while (n != 0) {
        if (looping && n >= 3) {
          uint8_t b[3];
          if (!in.Read(b, 3)) return Step::Error;
          if (b[0] == 1) file.SetLoops(b[1] | b[2] << 8), looping = false;
          // The three bytes read are part of this sub-block, so only the remainder is skipped.
          n = uint8_t(n - 3);
        }
        if (!in.Skip(n)) return Step::Error;
        n = in.Byte();
        if (in.Failed()) return Step::Error;
      }
      continue;
    }
    if (type != 0x2C) return Step::Error;
    uint8_t d[9];
    if (!in.Read(d, sizeof d)) return Step::Error;
    info->rect = {Le16(d), Le16(d + 2), Le16(d + 4), Le16(d + 6)};
    info->interlaced = (d[8] & 0x40) != 0;
    info->localMap = (d[8] & 0x80) != 0;
    if (info->localMap) {
      info->nColours = 1 << ((d[8] & 7) + 1);
      if (!in.Read(info->colours, sizeof(Colour) * size_t(info->nColours))) return Step::Error;
    } else {
      info->nColours = file.globalCount();
      std::memcpy(info->colours, file.global(), sizeof(Colour) * size_t(info->nColours));
    }
    info->minCodeSize = in.Byte();
    if (in.Failed()) return Step::Error;
    // Checked only now because the control block precedes the colour count: index 200 with 128
    // colours becomes -1.
    info->transparent = transparent >= 0 && transparent < info->nColours ? transparent : -1;
    info->disposal = disposal;
    info->delay = delay;
    return Step::Image;
  }
}

}  // namespace gif
}  // namespace codec
