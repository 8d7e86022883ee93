// Frame-by-frame playing of animated PNG files (acTL, fcTL and fdAT chunks). libpng reads none
// of these, so each frame's data goes to libpng as a PNG of its own: the file's header with the
// frame's size, its palette and transparency chunks, and the frame's data as one IDAT. The file
// is read forward once per play; the canvas, the region a "previous" disposal restores and the
// handed-out copy are all that is kept, never the frames.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "color.h"
#include "frame_players.h"
#include "io.h"
#include "sandbox/sandbox.h"

namespace codec {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The palette, transparency and colour profile are all a frame needs of the chunks before the
// image data.
constexpr size_t kMostShared = size_t(1) << 20;
// One frame's coded data at most: the largest a canvas of kMostFramePels pels can need.
constexpr uint64_t kMostFrameData = uint64_t(1) << 30;

uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

enum Dispose : uint8_t { kNone = 0, kBackground = 1, kPrevious = 2 };
enum Blend : uint8_t { kSource = 0, kOver = 1 };

struct FrameControl {
  uint32_t w = 0, h = 0, x = 0, y = 0;
  int delayMs = 0;
  uint8_t dispose = kNone, blend = kSource;
};

// An fcTL's fields; false when the frame does not lie inside the canvas or names no known op.
bool ParseControl(const uint8_t *p, uint32_t length, uint32_t cw, uint32_t ch, FrameControl *f) {
  if (length != 26) return false;
  f->w = Be32(p + 4), f->h = Be32(p + 8), f->x = Be32(p + 12), f->y = Be32(p + 16);
  const unsigned num = unsigned(p[20]) << 8 | p[21];
  unsigned den = unsigned(p[22]) << 8 | p[23];
  if (den == 0) den = 100;  // as the format has it: hundredths
  f->delayMs = int((num * 1000u + den / 2) / den);
  f->dispose = p[24], f->blend = p[25];
  return f->w > 0 && f->h > 0 && f->x < cw && f->y < ch && f->w <= cw - f->x && f->h <= ch - f->y &&
         f->dispose <= kPrevious && f->blend <= kOver;
}

// A PNG in memory for libpng; a fault longjmps out of the read.
struct MemoryPng {
  const std::vector<uint8_t> *bytes;
  size_t at = 0;
  static void Read(png_structp png, png_bytep out, size_t n) {
    auto *self = static_cast<MemoryPng *>(png_get_io_ptr(png));
    if (n > self->bytes->size() - self->at) png_error(png, "cut");
    std::memcpy(out, self->bytes->data() + self->at, n);
    self->at += n;
  }
  static void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void Warning(png_structp, png_const_charp) {}
};

class PngPlayer : public FramePlayer {
 public:
  explicit PngPlayer(int fd) : fd_(fd) {}
  bool Begin();
  int Next(const uint8_t **rgba, int *delayMs) override;
  bool Restart() override {
    in_ = std::make_unique<Reader>(fd_, start_);
    std::fill(canvas_.begin(), canvas_.end(), 0);
    shown_ = 0, pending_ = false, broken_ = false;
    last_ = FrameControl{};
    return true;
  }

 private:
  // The next chunk's length and type; false at the end of the data.
  bool ChunkHead(uint32_t *length, uint8_t type[4]) {
    uint8_t head[8];
    if (!in_->Read(head, 8)) return false;
    *length = Be32(head);
    std::memcpy(type, head + 4, 4);
    return *length <= 0x7fffffffu;
  }
  bool ReadFrameData(FrameControl *f, bool *cut);
  bool Decode(const FrameControl &f);
  bool DecodeRows(png_structp png, png_infop info, const FrameControl &f);
  void Put(const FrameControl &f, uint32_t row, const uint8_t *pels);
  void ClearRegion(const FrameControl &f);
  // The canvas's rectangle into the handed-out copy.
  void Show(int x, int y, int rw, int rh) {
    FlattenRegion(canvas_.data(), w_, x, y, rw, rh, out_.data());
    if (colour_) ConvertRegion(*colour_, out_.data(), w_, x, y, rw, rh, &scratch_);
  }

  int fd_;
  uint64_t start_ = 0;  // the first chunk after IHDR
  uint8_t ihdr_[13] = {};
  std::vector<uint8_t> shared_;  // PLTE and tRNS, whole chunks
  bool defaultIsFrame_ = false;  // an fcTL comes before the image data: that image is frame 0
  int frames_ = 0;               // the frames the play shows
  std::unique_ptr<Reader> in_;
  std::vector<uint8_t> canvas_, saved_, out_, stream_, rows_, scratch_;
  bool profileRead_ = false;
  std::unique_ptr<ColourTransform> colour_;
  int shown_ = 0;
  bool broken_ = false;  // the file ends or breaks after the frame shown
  bool pending_ = false;  // control_ was read as the end of the frame before it
  FrameControl control_, last_;
};

bool PngPlayer::Begin() {
  uint8_t head[33];
  if (ReadAt(fd_, 0, head, sizeof head) != GBM_ERR_OK || std::memcmp(head, kSignature, 8) != 0 ||
      Be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return false;
  std::memcpy(ihdr_, head + 16, 13);
  const uint32_t cw = Be32(ihdr_), ch = Be32(ihdr_ + 4);
  if (cw == 0 || ch == 0 || cw > 0x7fffffffu || ch > 0x7fffffffu || int64_t(cw) * int64_t(ch) > kMostFramePels)
    return false;
  w_ = int(cw), h_ = int(ch);
  start_ = sizeof head;
  // One walk over the chunks, skipping the data: the animation's control, the shared chunks,
  // and the frames that have both a control and data.
  in_ = std::make_unique<Reader>(fd_, start_);
  bool animated = false, inFrame = false, frameHasData = false, imageData = false;
  uint32_t announced = 0;
  int counted = 0;
  uint32_t length = 0;
  uint8_t type[4];
  std::vector<uint8_t> body;
  while (ChunkHead(&length, type)) {
    const bool small = length <= 26;
    if (small) {
      body.resize(length);
      if (!in_->Read(body.data(), length) || !in_->Skip(4)) break;
    } else if (!in_->Skip(uint64_t(length) + 4)) {
      break;
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "acTL", 4) == 0 && length == 8 && !imageData) {
      animated = true;
      announced = Be32(body.data());
      loops_ = int(std::min<uint32_t>(Be32(body.data() + 4), 0x7fffffff));
    } else if ((std::memcmp(type, "PLTE", 4) == 0 || std::memcmp(type, "tRNS", 4) == 0 ||
                std::memcmp(type, "iCCP", 4) == 0) &&
               !imageData) {
      if (shared_.size() + 12 + length > kMostShared) return false;
      // Read again whole, with its length and check value.
      const size_t at = shared_.size();
      shared_.resize(at + 12 + length);
      if (ReadAt(fd_, in_->Offset() - 12 - length, &shared_[at], 12 + length) != GBM_ERR_OK) return false;
    } else if (std::memcmp(type, "fcTL", 4) == 0) {
      FrameControl f;
      if (!small || !ParseControl(body.data(), length, cw, ch, &f)) break;
      if (!imageData) {
        // The default image as frame 0 covers the canvas.
        if (f.x != 0 || f.y != 0 || f.w != cw || f.h != ch) return false;
        defaultIsFrame_ = true;
      }
      if (inFrame && frameHasData) ++counted;
      inFrame = true, frameHasData = false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      imageData = true;
      if (inFrame && defaultIsFrame_ && counted == 0) frameHasData = true;
    } else if (std::memcmp(type, "fdAT", 4) == 0 && length > 4) {
      if (inFrame && (counted > 0 || !defaultIsFrame_)) frameHasData = true;
    }
  }
  if (inFrame && frameHasData) ++counted;
  frames_ = int(std::min<uint64_t>(uint64_t(counted), announced));
  if (!animated || frames_ < 2) return false;
  canvas_.assign(size_t(cw) * size_t(ch) * 4, 0);
  return Restart();
}

// Reads up to the next frame's data, and the data into a PNG of the frame's own in stream_;
// false at the end of the play (or a fault before any data). *cut: the file ended or broke
// inside the frame.
bool PngPlayer::ReadFrameData(FrameControl *f, bool *cut) {
  *cut = false;
  bool have = pending_;
  pending_ = false;
  if (have) *f = control_;
  const bool isDefault = defaultIsFrame_ && shown_ == 0;
  // The PNG's start: signature, the header with the frame's size, the shared chunks, the IDAT's head.
  stream_.assign(kSignature, kSignature + 8);
  uint8_t ihdr[25] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::memcpy(ihdr + 8, ihdr_, 13);
  const size_t idat = 8 + sizeof ihdr + shared_.size();
  size_t data = 0;  // bytes of image data gathered
  uint32_t length = 0;
  uint8_t type[4];
  for (;;) {
    if (!ChunkHead(&length, type)) {
      *cut = true;
      break;
    }
    const bool control = std::memcmp(type, "fcTL", 4) == 0;
    const bool image = std::memcmp(type, "IDAT", 4) == 0, frameData = std::memcmp(type, "fdAT", 4) == 0;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (control) {
      uint8_t body[26];
      if (length != 26 || !in_->Read(body, 26) || !in_->Skip(4)) {
        *cut = true;
        break;
      }
      FrameControl next;
      if (!ParseControl(body, length, uint32_t(w_), uint32_t(h_), &next)) {
        *cut = true;
        break;
      }
      if (have && data > 0) {
        control_ = next, pending_ = true;  // the next frame's
        break;
      }
      *f = next, have = true, data = 0;
      continue;
    }
    const bool wanted = have && ((image && isDefault) || (frameData && !isDefault && length >= 4));
    if (!wanted) {
      if (!in_->Skip(uint64_t(length) + 4)) {
        *cut = true;
        break;
      }
      continue;
    }
    if (frameData) {
      length -= 4;  // after its sequence number
      if (!in_->Skip(4)) {
        *cut = true;
        break;
      }
    }
    if (length == 0) {  // nothing to add
      if (!in_->Skip(4)) {
        *cut = true;
        break;
      }
      continue;
    }
    if (data + length > kMostFrameData) {
      *cut = true;
      break;
    }
    if (data == 0) {
      PutBe32(ihdr + 8, f->w);
      PutBe32(ihdr + 12, f->h);
      stream_.insert(stream_.end(), ihdr, ihdr + sizeof ihdr);
      PutBe32(&stream_[8 + 8 + 13], libdeflate_crc32(0, &stream_[8 + 4], 17));
      stream_.insert(stream_.end(), shared_.begin(), shared_.end());
      const uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
      stream_.insert(stream_.end(), head, head + 8);
    }
    // In steps, so that a length the file does not hold never sizes the buffer.
    bool whole = true;
    for (uint32_t got = 0; whole && got < length;) {
      const uint32_t step = std::min<uint32_t>(length - got, 1u << 20);
      stream_.resize(idat + 8 + data + got + step);
      whole = in_->Read(&stream_[idat + 8 + data + got], step);
      got += step;
    }
    whole = whole && in_->Skip(4);
    if (!whole) {
      // The frame is cut: it is not shown, the frames before it are.
      *cut = true;
      break;
    }
    data += length;
  }
  if (!have || data == 0) return false;
  stream_.resize(idat + 8 + data);
  PutBe32(&stream_[idat], uint32_t(data));
  const uint8_t crc[4] = {};
  stream_.insert(stream_.end(), crc, crc + 4);
  PutBe32(&stream_[idat + 8 + data], libdeflate_crc32(0, &stream_[idat + 4], 4 + data));
  const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  stream_.insert(stream_.end(), end, end + 12);
  return true;
}

// Clears a region to transparent black.
void PngPlayer::ClearRegion(const FrameControl &f) {
  for (uint32_t y = f.y; y < f.y + f.h; ++y)
    std::memset(&canvas_[(size_t(y) * size_t(w_) + f.x) * 4], 0, size_t(f.w) * 4);
}

// One decoded row of the frame onto the canvas, by the frame's blend op.
void PngPlayer::Put(const FrameControl &f, uint32_t row, const uint8_t *s) {
  uint8_t *d = &canvas_[(size_t(f.y + row) * size_t(w_) + f.x) * 4];
  if (f.blend == kSource) {
    std::memcpy(d, s, size_t(f.w) * 4);
    return;
  }
  for (uint32_t x = 0; x < f.w; ++x, s += 4, d += 4) {
    const unsigned as = s[3];
    if (as == 255 || d[3] == 0) {
      std::memcpy(d, s, 4);
    } else if (as != 0) {
      // Straight alpha, source over destination.
      const unsigned ad = d[3] * (255 - as), ao = as * 255 + ad;
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * as * 255 + d[c] * ad + ao / 2) / ao);
      d[3] = uint8_t((ao + 127) / 255);
    }
  }
}

// Rows through libpng as 8-bit R G B A; the caller holds the jump buffer.
bool PngPlayer::DecodeRows(png_structp png, png_infop info, const FrameControl &f) {
  png_read_info(png, info);
  png_uint_32 fw = 0, fh = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &fw, &fh, &depth, &colour, &interlace, nullptr, nullptr);
  if (fw != f.w || fh != f.h) return false;
  if (!profileRead_) {
    // The profile, once: frames then show in the colours of the still read.
    profileRead_ = true;
    png_charp name = nullptr;
    png_bytep icc = nullptr;
    png_uint_32 size = 0;
    int compression = 0;
    if (png_get_iCCP(png, info, &name, &compression, &icc, &size) && size > 0)
      colour_ = std::make_unique<ColourTransform>(icc, size);
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(f.w) * 4) return false;
  if (passes == 1) {
    rows_.resize(size_t(f.w) * 4);
    for (uint32_t y = 0; y < f.h; ++y) {
      png_read_row(png, rows_.data(), nullptr);
      Put(f, y, rows_.data());
    }
  } else {
    // The passes fill the rows in turn: the whole frame first, then onto the canvas.
    rows_.assign(size_t(f.w) * 4 * f.h, 0);
    for (int p = 0; p < passes; ++p)
      for (uint32_t y = 0; y < f.h; ++y) png_read_row(png, &rows_[size_t(y) * f.w * 4], nullptr);
    for (uint32_t y = 0; y < f.h; ++y) Put(f, y, &rows_[size_t(y) * f.w * 4]);
  }
  return true;
}

bool PngPlayer::Decode(const FrameControl &f) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &MemoryPng::Error, &MemoryPng::Warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  MemoryPng source{&stream_};
  bool ok = false;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, &MemoryPng::Read);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    ok = DecodeRows(png, info, f);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok;
}

int PngPlayer::Next(const uint8_t **rgba, int *delayMs) {
  *rgba = out_.empty() ? nullptr : out_.data();
  if (broken_) return -1;
  if (shown_ >= frames_) return 0;
  FrameControl f;
  bool cut = false;
  if (!ReadFrameData(&f, &cut)) {
    shown_ = frames_;
    return cut ? -1 : 0;
  }
  // What the frame shown before asked for its region.
  if (shown_ > 0 && last_.dispose == kBackground) {
    ClearRegion(last_);
  } else if (shown_ > 0 && last_.dispose == kPrevious) {
    for (uint32_t y = 0; y < last_.h; ++y)
      std::memcpy(&canvas_[(size_t(last_.y + y) * size_t(w_) + last_.x) * 4], &saved_[size_t(y) * last_.w * 4],
                  size_t(last_.w) * 4);
  }
  // The first frame has nothing before it to restore: its region is cleared instead.
  if (shown_ == 0 && f.dispose == kPrevious) f.dispose = kBackground;
  if (f.dispose == kPrevious) {
    saved_.resize(size_t(f.w) * 4 * f.h);
    for (uint32_t y = 0; y < f.h; ++y)
      std::memcpy(&saved_[size_t(y) * f.w * 4], &canvas_[(size_t(f.y + y) * size_t(w_) + f.x) * 4], size_t(f.w) * 4);
  }
  const bool decoded = Decode(f);
  // Only what changed is flattened again: the region the last frame's disposal touched and
  // this frame's (a file of many small frames on a large canvas costs by its frames).
  const bool whole = shown_ == 0 || out_.size() != canvas_.size();
  if (!whole && last_.dispose != kNone) Show(int(last_.x), int(last_.y), int(last_.w), int(last_.h));
  last_ = f;
  ++shown_;
  if (!decoded) {
    broken_ = true;
    return -1;
  }
  // A file cut after a whole frame shows it, and the play ends there as with a broken one.
  broken_ = cut;
  *delayMs = f.delayMs;
  if (whole) out_.resize(canvas_.size());
  if (whole) Show(0, 0, w_, h_);
  else Show(int(f.x), int(f.y), int(f.w), int(f.h));
  *rgba = out_.data();
  return 1;
}

}  // namespace

std::unique_ptr<FramePlayer> OpenPngFrames(int fd) {
  auto player = std::make_unique<PngPlayer>(fd);
  if (!player->Begin()) return nullptr;
  return player;
}

}  // namespace codec
