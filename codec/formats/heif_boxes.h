// The few HEIF boxes the codec reads itself, before libheif decodes anything: what a decode of
// one item will cost. A grid or overlay names its tiles only in its boxes, and each tile is
// decoded whole at the size its own header claims, so a picture whose header says 16 x 12
// may decode hundreds of megapixels; these boxes tell beforehand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "gbm.h"

namespace codec {
namespace heifbox {

// One box inside a buffer: its four-character type and its body after the header.
struct Box {
  uint32_t type = 0;
  const uint8_t *body = nullptr;
  size_t size = 0;
};

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// The boxes of [p, end) one after the other. Each ends inside the range and after its start,
// so a walk moves strictly forward; false at the end, and Broken() when a length lies.
class Boxes {
 public:
  Boxes(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
  bool Next(Box *box);
  bool Broken() const { return broken_; }

 private:
  const uint8_t *p_, *end_;
  bool broken_ = false;
};

// Reads the file's top-level meta box into *meta, walking the boxes before it by their
// lengths only (a free box or the media data before it is never read). GBM_ERR_READ when a
// length runs past the end of the file or the meta box is missing or implausibly large.
GBM_ERR ReadMeta(int fd, uint64_t fileSize, std::vector<uint8_t> *meta);

// What a decode of one item asks of the decoder.
struct Cost {
  uint64_t pels = 0;  // every coded image decoded whole: tiles, overlays' parts, alpha
  uint64_t tilePels = 0;  // the largest of them
  uint64_t canvasPels = 0;  // the largest canvas a grid or overlay's data asks for
  int bits = 8;           // the deepest samples among them
  bool alpha = false;
  bool grey = false;     // a coded colour image (not alpha) holds luma alone
  bool derived = false;  // a grid or overlay: its parts decode one by one into a canvas
};

class Meta {
 public:
  // Parses the meta box's body (as ReadMeta gives it); false when its boxes are broken. The
  // descriptions of grids and overlays (their canvas sizes) are read from fd, within fileSize.
  bool Parse(const std::vector<uint8_t> &meta, int fd, uint64_t fileSize);
  uint32_t Primary() const { return primary_; }
  // The cost of decoding the item with its alpha; false when the references nest too deep
  // or name more images than any file of a sane size holds.
  bool CostOf(uint32_t item, Cost *cost) const;

 private:
  struct Item {
    uint32_t type = 0;
    uint64_t ispeW = 0, ispeH = 0, codedW = 0, codedH = 0;
    int bits = 8;
    bool grey = false;
    std::vector<uint32_t> parts;   // dimg: tiles or the images an overlay draws
    std::vector<uint32_t> alphas;  // auxl items that refer to this one
    uint64_t canvasW = 0, canvasH = 0;  // a grid's or overlay's output, from its data
  };
  bool Add(uint32_t item, int depth, Cost *cost, uint64_t *visits) const;
  void ParseProperties(const Box &iprp);
  bool ParseReferences(const Box &iref);
  void ParseLocations(const Box &iloc, const Box &idat, int fd, uint64_t fileSize);

  uint32_t primary_ = 0;
  std::map<uint32_t, Item> items_;
};

// The luma size a HEVC decoder configuration's sequence parameter set gives; false when it
// holds none or it cannot be read.
bool HevcSize(const uint8_t *hvcc, size_t n, uint64_t *w, uint64_t *h);

}  // namespace heifbox
}  // namespace codec
