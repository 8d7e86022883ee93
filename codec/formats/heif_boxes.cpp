/*
 * Works out what decoding a HEIF item would cost from its boxes alone. ReadMeta loads the body of
 * the meta box into a buffer, and Meta::Parse walks it with Boxes for nesting and Fields for
 * contents, gathering what it learns of each item in items_. Box values point into that buffer,
 * while items_ keeps only numbers and ids, so the buffer is needed no longer than Parse runs.
 * CostOf then follows the references from one item down through its parts and alphas, adding up
 * pixels and keeping the largest tile, canvas and bit depth.
 */
#include "heif_boxes.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "io.h"

namespace codec {
namespace heifbox {
namespace {

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. None of these three readers checks bounds; the caller must have.
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint64_t Be64(const uint8_t *p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

// A meta box larger than this is no picture's: tens of thousands of tiles take a megabyte.
constexpr uint64_t kMaxMeta = uint64_t(16) << 20;
// Boxes before the meta box; a real file has one (ftyp).
constexpr int kMaxLeadingBoxes = 1024;
// Nested derivations (a grid of grids) and the images named in all, past any real file's.
constexpr int kMaxDepth = 4;
// The depth limit alone does not bound the work: reference lists may repeat an id, so the visits
// multiply at each level.
constexpr uint64_t kMaxVisits = uint64_t(1) << 20;

// Fields read in order from a box body; once a read runs past the end every later one gives 0.
class Fields {
 public:
  explicit Fields(const Box &b) : p_(b.body), end_(b.body + b.size) {}
  uint32_t U8() { return Take(1) ? p_[-1] : 0; }
  uint32_t U16() { return Take(2) ? Be16(p_ - 2) : 0; }
  uint32_t U32() { return Take(4) ? Be32(p_ - 4) : 0; }
  uint32_t Id(bool wide) { return wide ? U32() : U16(); }
  bool Take(size_t n) {
    // Comparing with the bytes left avoids forming a pointer past the end. A failed take leaves p_
    // where it was, and failed_ is never cleared.
    if (failed_ || size_t(end_ - p_) < n) return failed_ = true, false;
    p_ += n;
    return true;
  }
  bool Failed() const { return failed_; }
  const uint8_t *At() const { return p_; }
  size_t Left() const { return size_t(end_ - p_); }

 private:
  const uint8_t *p_, *end_;
  bool failed_ = false;
};

// The children of a full box (version and flags first).
Boxes ChildrenOfFull(const Box &b, size_t skip = 4) {
  // A body too short for its leading fields becomes an empty range, so it reads as having no
  // children and not as broken.
  return b.size < skip ? Boxes(b.body, 0) : Boxes(b.body + skip, b.size - skip);
}

// Exp-Golomb and plain bits of an RBSP (emulation-prevention bytes already removed).
class Bits {
 public:
  Bits(const std::vector<uint8_t> &d) : d_(d) {}
  // Takes the most significant bit first. For n above 32, as in Skip(96), the early bits shift out
  // of v, which does no harm because Skip drops the result.
  uint32_t U(int n) {
    uint32_t v = 0;
    while (n-- > 0) {
      if (pos_ >= d_.size() * 8) return failed_ = true, 0;
      v = v << 1 | ((d_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  uint64_t Ue() {
    int zeros = 0;
    // U also gives 0 once the data has run out, so failed_ has to end this loop as well. For the
    // bits 00101, zeros is 2 and the two bits after the 1 give 1, so the result is 3 + 1 = 4.
    // After a failure the value means nothing; callers check Failed().
    while (U(1) == 0 && !failed_)
      if (++zeros > 32) return failed_ = true, 0;
    return (uint64_t(1) << zeros) - 1 + U(zeros);
  }
  void Skip(int n) { U(n); }
  bool Failed() const { return failed_; }

 private:
  const std::vector<uint8_t> &d_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Stops right after the two dimensions, so the size is the coded one, before any cropping the
// stream asks for. *w and *h are written even when the result is false.
bool SpsSize(const uint8_t *nal, size_t n, uint64_t *w, uint64_t *h) {
  if (n < 3) return false;
  std::vector<uint8_t> rbsp;
  rbsp.reserve(n);
  int zeros = 0;
  for (size_t i = 2; i < n; ++i) {  // past the two-byte NAL header
    // The 3 in 00 00 03 was put in by the encoder and is no data: 00 00 03 01 becomes 00 00 01.
    // Left in, it would shift every later bit field.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  Bits b(rbsp);
  b.Skip(4);
  int subLayers = int(b.U(3));
  b.Skip(1);
  b.Skip(96);  // the general profile, tier and level
  bool profile[8] = {}, level[8] = {};
  for (int i = 0; i < subLayers; ++i) profile[i] = b.U(1), level[i] = b.U(1);
  // The flag pairs are padded to eight whenever there are sub-layers: with two of them, six more
  // pairs are skipped.
  if (subLayers > 0)
    for (int i = subLayers; i < 8; ++i) b.Skip(2);
  for (int i = 0; i < subLayers; ++i) {
    if (profile[i]) b.Skip(88);
    if (level[i]) b.Skip(8);
  }
  b.Ue();
  // Only chroma format 3 (4:4:4) is followed by an extra bit, the separate-planes flag.
  if (b.Ue() == 3) b.Skip(1);
  *w = b.Ue();
  *h = b.Ue();
  return !b.Failed();
}

}  // namespace

bool Boxes::Next(Box *box) {
  if (broken_ || p_ == end_) return false;
  size_t left = size_t(end_ - p_);
  if (left < 8) return broken_ = true, false;
  // The length counts the header itself. A 1 says the real length is in the 64 bits after the
  // type, and a 0 says the box runs to the end of the range.
  uint64_t size = Be32(p_);
  size_t header = 8;
  if (size == 1) {
    if (left < 16) return broken_ = true, false;
    size = Be64(p_ + 8);
    header = 16;
  } else if (size == 0) {
    size = left;
  }
  // Keeps the subtraction below from wrapping and p_ within the range. A length equal to the
  // header is fine and gives an empty body.
  if (size < header || size > left) return broken_ = true, false;
  box->type = Be32(p_ + 4);
  box->body = p_ + header;
  box->size = size_t(size) - header;
  p_ += size;
  return true;
}

GBM_ERR ReadMeta(int fd, uint64_t fileSize, std::vector<uint8_t> *meta) {
  uint64_t at = 0;
  for (int i = 0; i < kMaxLeadingBoxes && at + 8 <= fileSize; ++i) {
    uint8_t head[16];
    if (ReadAt(fd, at, head, 8) != GBM_ERR_OK) return GBM_ERR_READ;
    uint64_t size = Be32(head), header = 8;
    if (size == 1) {
      if (at + 16 > fileSize || ReadAt(fd, at + 8, head + 8, 8) != GBM_ERR_OK) return GBM_ERR_READ;
      size = Be64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    // Keeps at no greater than fileSize, so the subtractions here cannot wrap, and moves each step
    // on by at least a header.
    if (size < header || size > fileSize - at) return GBM_ERR_READ;
    if (Be32(head + 4) == Fourcc("meta")) {
      // Checked before the resize, so a false length cannot ask for a huge allocation.
      if (size - header > kMaxMeta) return GBM_ERR_READ;
      meta->resize(size_t(size - header));
      return ReadAt(fd, at + header, meta->data(), meta->size());
    }
    at += size;
  }
  return GBM_ERR_READ;
}

// Walks the parameter-set arrays behind the 23 fixed bytes, the last of which counts them. Each
// array has a type byte and a 16-bit count, then units led by a 16-bit length. The first unit of
// type 33, a sequence parameter set, settles the result.
bool HevcSize(const uint8_t *hvcc, size_t n, uint64_t *w, uint64_t *h) {
  if (n < 23) return false;
  size_t at = 23;
  for (unsigned arrays = hvcc[22]; arrays > 0; --arrays) {
    if (at + 3 > n) return false;
    unsigned type = hvcc[at] & 0x3F, count = Be16(hvcc + at + 1);
    at += 3;
    for (unsigned i = 0; i < count; ++i) {
      if (at + 2 > n) return false;
      size_t len = Be16(hvcc + at);
      at += 2;
      if (len > n - at) return false;
      if (type == 33) return SpsSize(hvcc + at, len, w, h);
      at += len;
    }
  }
  return false;
}

void Meta::ParseProperties(const Box &iprp) {
  // Associations name properties by position, so both kinds of box are collected first and their
  // order in the file does not matter.
  std::vector<Box> properties;
  std::vector<Box> ipmas;
  Boxes children(iprp.body, iprp.size);
  Box b;
  while (children.Next(&b)) {
    if (b.type == Fourcc("ipco")) {
      Boxes props(b.body, b.size);
      Box p;
      while (props.Next(&p)) properties.push_back(p);
    } else if (b.type == Fourcc("ipma")) {
      ipmas.push_back(b);
    }
  }
  for (const Box &ipma : ipmas) {
    Fields g(ipma);
    uint32_t version = g.U8();
    uint32_t fl = g.U8() << 16;
    fl |= g.U16();
    uint32_t entries = g.U32();
    for (uint32_t e = 0; e < entries && !g.Failed(); ++e) {
      uint32_t id = g.Id(version >= 1);
      uint32_t n = g.U8();
      for (uint32_t k = 0; k < n && !g.Failed(); ++k) {
        // The top bit marks a property as essential and is masked off; the rest counts from 1. The
        // byte 0x83 thus means properties[2]. A read past the end gives 0, which the next line
        // skips.
        uint32_t index = (fl & 1) ? (g.U16() & 0x7FFF) : (g.U8() & 0x7F);
        if (index == 0 || index > properties.size()) continue;
        const Box &p = properties[index - 1];
        // Creates the item if the item list has not been read yet; Parse fills in its type later.
        Item &item = items_[id];
        Fields pf(p);
        if (p.type == Fourcc("ispe")) {
          pf.U32();
          uint64_t w = pf.U32(), h = pf.U32();
          if (!pf.Failed()) item.ispeW = w, item.ispeH = h;
        } else if (p.type == Fourcc("hvcC")) {
          uint64_t w = 0, h = 0;
          if (HevcSize(p.body, p.size, &w, &h)) item.codedW = w, item.codedH = h;
          if (p.size > 17) item.bits = std::max(item.bits, (p.body[17] & 7) + 8);
          if (p.size > 16) item.grey = (p.body[16] & 3) == 0;  // chroma_format_idc 0
        } else if (p.type == Fourcc("av1C")) {
          // The first flag means more than 8 bits and the second tells 12 from 10: 0x60 gives 12,
          // 0x40 gives 10.
          if (p.size > 2 && (p.body[2] & 0x40)) item.bits = std::max(item.bits, (p.body[2] & 0x20) ? 12 : 10);
          if (p.size > 2) item.grey = (p.body[2] & 0x10) != 0;  // mono_chrome
        } else if (p.type == Fourcc("pixi")) {
          pf.U32();
          uint32_t channels = pf.U8();
          for (uint32_t c = 0; c < channels && !pf.Failed(); ++c) {
            int bits = int(pf.U8());
            // Depths from the different properties only ever raise item.bits, and a claim above 16
            // counts as 16.
            if (!pf.Failed()) item.bits = std::max(item.bits, std::min(bits, 16));
          }
        }
      }
    }
  }
}

bool Meta::ParseReferences(const Box &iref) {
  if (iref.size < 4) return false;
  const bool wide = iref.body[0] >= 1;
  Boxes refs = ChildrenOfFull(iref);
  Box r;
  while (refs.Next(&r)) {
    Fields f(r);
    uint32_t from = f.Id(wide);
    uint32_t n = f.U16();
    for (uint32_t i = 0; i < n && !f.Failed(); ++i) {
      uint32_t to = f.Id(wide);
      // A failed read gives 0, which must not be recorded as a reference to item 0.
      if (f.Failed()) break;
      // The two kinds are stored in opposite directions: a derived image lists its parts, but an
      // alpha item names the image it belongs to, so it is filed under that image. Repeats are
      // kept, since a part named twice is counted twice.
      if (r.type == Fourcc("dimg")) items_[from].parts.push_back(to);
      else if (r.type == Fourcc("auxl")) items_[to].alphas.push_back(from);
    }
  }
  // A reference box whose lengths do not add up is read otherwise by libheif, which then
  // decodes references this reader never saw.
  return !refs.Broken();
}

// Unsigned big-endian field of n bytes (0, 4 or 8).
uint64_t Sized(Fields &f, unsigned n) {
  if (n == 8) return uint64_t(f.U32()) << 32 | f.U32();
  return n == 4 ? f.U32() : 0;
}

// Finds the data of each grid and overlay and reads the canvas size from its start. It needs the
// item types, so it must run after the item list is parsed. An item whose data cannot be read
// keeps a canvas of 0 x 0.
void Meta::ParseLocations(const Box &iloc, const Box &idat, int fd, uint64_t fileSize) {
  Fields f(iloc);
  const uint32_t version = f.U8();
  f.Take(3);
  const uint32_t sizes = f.U16();
  // Four widths of four bits each: 0x4440 means 4-byte offsets, lengths and bases and no index.
  // Version 0 has no index width.
  const unsigned offsetSize = sizes >> 12, lengthSize = sizes >> 8 & 15, baseSize = sizes >> 4 & 15,
                 indexSize = version >= 1 ? sizes & 15 : 0;
  const uint32_t count = version < 2 ? f.U16() : f.U32();
  for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
    const uint32_t id = version < 2 ? f.U16() : f.U32();
    const uint32_t method = version >= 1 ? f.U16() & 15 : 0;
    f.U16();  // data reference
    const uint64_t base = Sized(f, baseSize);
    const uint32_t extents = f.U16();
    uint64_t offset = 0, length = 0;
    // All extents must be read to reach the next item, though only the first is kept.
    for (uint32_t e = 0; e < extents && !f.Failed(); ++e) {
      Sized(f, indexSize);
      uint64_t o = Sized(f, offsetSize), l = Sized(f, lengthSize);
      if (e == 0) offset = base + o, length = l;
    }
    auto it = items_.find(id);
    if (f.Failed() || it == items_.end()) continue;
    Item &item = it->second;
    const bool grid = item.type == Fourcc("grid"), overlay = item.type == Fourcc("iovl");
    if (!grid && !overlay) continue;
    // The first bytes tell the canvas: a grid's after version, flags, rows and columns; an
    // overlay's after version, flags and four background samples.
    uint8_t d[20] = {};
    const size_t want = std::min<uint64_t>(sizeof d, length);
    bool got = false;
    // Written as a subtraction so that a huge offset cannot wrap past the check.
    if (method == 0 && offset < fileSize && want <= fileSize - offset) {
      got = ReadAt(fd, offset, d, want) == GBM_ERR_OK;
    } else if (method == 1 && offset < idat.size && want <= idat.size - offset) {
      std::memcpy(d, idat.body + offset, want);
      got = true;
    }
    if (!got || want < 2) continue;
    const bool wide = d[1] & 1;
    const size_t at = grid ? 4 : 10, field = wide ? 4 : 2;
    // Bit 0 of the flags selects 32-bit sizes. The longest case, a wide overlay, needs 10 + 2 * 4
    // = 18 bytes, which fits in d.
    if (want < at + 2 * field) continue;
    auto read = [&](size_t p) { return wide ? uint64_t(Be32(d + p)) : uint64_t(Be16(d + p)); };
    item.canvasW = read(at);
    item.canvasH = read(at + field);
  }
}

// Boxes may come in any order, so iloc and idat are only noted in the walk and used after it.
// Nothing clears items_ first, so each file needs a fresh Meta.
bool Meta::Parse(const std::vector<uint8_t> &meta, int fd, uint64_t fileSize) {
  Box whole{Fourcc("meta"), meta.data(), meta.size()};
  Boxes children = ChildrenOfFull(whole);
  Box b, iloc, idat;
  while (children.Next(&b)) {
    if (b.type == Fourcc("iloc")) iloc = b;
    if (b.type == Fourcc("idat")) idat = b;
    if (b.type == Fourcc("pitm") && b.size >= 6) {
      primary_ = b.body[0] == 0 ? Be16(b.body + 4) : (b.size >= 8 ? Be32(b.body + 4) : 0);
    } else if (b.type == Fourcc("iinf") && b.size >= 4) {
      // Skips version, flags and the entry count, which is 2 bytes in version 0 and 4 otherwise.
      // The count is not used; the walk ends with the box.
      Boxes entries = ChildrenOfFull(b, b.body[0] == 0 ? 6 : 8);
      Box e;
      std::set<uint32_t> named;
      while (entries.Next(&e)) {
        if (e.type != Fourcc("infe") || e.size < 4 || e.body[0] < 2) continue;
        Fields f(e);
        uint32_t version = f.U8();
        f.Take(3);
        uint32_t id = f.Id(version >= 3);
        f.U16();
        uint32_t type = f.U32();
        if (f.Failed()) continue;
        // An item named twice is one kind here and another to libheif, which trips an
        // assertion when a derived image refers to what it never listed (found by fuzzing).
        if (!named.insert(id).second) return false;
        items_[id].type = type;
      }
      if (entries.Broken()) return false;
    } else if (b.type == Fourcc("iref")) {
      if (!ParseReferences(b)) return false;
    } else if (b.type == Fourcc("iprp")) {
      ParseProperties(b);
    }
  }
  if (children.Broken()) return false;
  if (iloc.body) ParseLocations(iloc, idat, fd, fileSize);
  return true;
}

// Adds one item and all it refers to, depth first. The depth limit also ends reference cycles. An
// unknown id is accepted only at depth 0, where it adds no cost.
bool Meta::Add(uint32_t id, int depth, Cost *cost, uint64_t *visits) const {
  if (depth > kMaxDepth || ++*visits > kMaxVisits) return false;
  auto it = items_.find(id);
  // A part that is no image of a kind libheif decodes trips an assertion inside it.
  if (it == items_.end()) return depth == 0;
  const Item &item = it->second;
  if (depth > 0) {
    const uint32_t t = item.type;
    if (t != Fourcc("hvc1") && t != Fourcc("av01") && t != Fourcc("grid") && t != Fourcc("iden") &&
        t != Fourcc("iovl"))
      return false;
  }
  if (item.type == Fourcc("grid") || item.type == Fourcc("iovl") || item.type == Fourcc("iden")) {
    // Made of nothing (its references lost), libheif 1.15 trips an assertion on it.
    if (item.parts.empty() || (item.type == Fourcc("iden") && item.parts.size() != 1)) return false;
    cost->derived = true;
    // Both factors come from fields of at most 32 bits, so the product fits in 64.
    cost->canvasPels = std::max(cost->canvasPels, item.canvasW * item.canvasH);
    for (uint32_t part : item.parts)
      if (!Add(part, depth + 1, cost, visits)) return false;
  } else {
    // The decoder decodes what the coded stream says, whatever the item's header claims.
    uint64_t w = std::max(item.ispeW, item.codedW), h = std::max(item.ispeH, item.codedH);
    // Checked before multiplying, to keep the product small. Four 512 x 512 tiles then add 1048576
    // to pels while tilePels stays at 262144.
    if (w > GBM_MAX_DIMENSION || h > GBM_MAX_DIMENSION) return false;
    cost->pels += w * h;
    cost->tilePels = std::max(cost->tilePels, w * h);
    cost->bits = std::max(cost->bits, item.bits);
    cost->grey = cost->grey || item.grey;
  }
  // Alpha is coded as luma alone: it says nothing of the colour image's planes.
  const bool grey = cost->grey;
  for (uint32_t alpha : item.alphas) {
    cost->alpha = true;
    if (!Add(alpha, depth + 1, cost, visits)) return false;
  }
  // Only grey is put back; the pixels and bit depth of the alpha stay in the cost.
  cost->grey = grey;
  return true;
}

bool Meta::CostOf(uint32_t item, Cost *cost) const {
  *cost = Cost();
  // One counter serves the whole recursion, so the limit covers all branches together. When the
  // result is false, *cost holds only a partial sum.
  uint64_t visits = 0;
  return Add(item, 0, cost, &visits);
}

}  // namespace heifbox
}  // namespace codec
