// GIF through giflib's record-level interface.
//
// Frames: the images of a file group into frames as an animation shows them. An image closes
// its frame when its graphic control block gives a delay; a file without any delay whose
// images (more than two) each cover the whole screen shows one image per frame. "index=N"
// selects frame N (default 0). A file without any image is refused.
// Frame 0 drawn from one colour table reads as a palette image of 1, 4 or 8 bits; pixels that
// no image covers and transparent pixels take one palette slot coloured with the background
// (black, or "background=RRGGBB"). Later frames, frames mixing colour tables and frames whose
// images are disposed of within the frame are composed on the logical screen and read as 24
// bits over the background; each image's disposal takes effect before the next image is drawn.
// LZW data is decoded here (giflib refuses code sizes above 8 that other decoders take); an
// undefined code or an index past the colour table is an error, data that ends before the
// last pixel leaves the rest at the background. With "errok" a file that breaks off gives
// what was decoded; without it that is an error.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

struct GifState {
  uint8_t errok, paletteMode, needSlot, everyImage;
  uint16_t slot, nColours;
  int32_t frame;      // the frame asked for
  int32_t lastImage;  // images 0..lastImage are drawn (the last one of the frame)
  int32_t firstImage; // the first image of the frame
  Rgb background;
  GbmPaletteEntry palette[256];
};

struct Rect {
  int x, y, w, h;
};

struct ImageInfo {
  Rect rect;
  int transparent = -1;  // valid only when below the colour count
  int disposal = 0;
  int delay = 0;
  bool interlaced = false;
  bool localMap = false;
  int nColours = 0;
  int minCodeSize = 0;
  GifColorType colours[256];
};

struct Input {
  int fd;
  uint64_t offset;
  bool ended;  // a read came up short: the file is truncated
};

int ReadInput(GifFileType *gif, GifByteType *buffer, int n) {
  auto *in = static_cast<Input *>(gif->UserData);
  ssize_t got = ReadUpTo(in->fd, in->offset, buffer, size_t(n));
  if (got < 0) return 0;
  in->ended |= got < n;
  in->offset += uint64_t(got);
  return int(got);
}

// One giflib decoder for one call.
class GifFile {
 public:
  explicit GifFile(int fd) : input_{fd, 0, false} {
    int err = 0;
    gif_ = DGifOpen(&input_, ReadInput, &err);
  }
  ~GifFile() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifFile(const GifFile &) = delete;
  GifFile &operator=(const GifFile &) = delete;
  GifFileType *get() { return gif_; }
  const Input &input() const { return input_; }

 private:
  Input input_;
  GifFileType *gif_ = nullptr;
};

// Where a walk over the records stops and what it found.
enum class Step { Image, End, Error };

// Walks the records to the next image descriptor, taking in its graphic control block.
Step NextImage(GifFile &file, ImageInfo *info) {
  GifFileType *gif = file.get();
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Step::Error;
    if (type == TERMINATE_RECORD_TYPE) return Step::End;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Step::Error;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) DGifExtensionToGCB(block[0], block + 1, &gcb);
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Step::Error;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return Step::Error;
    // giflib refuses LZW code sizes above 8 after reading the whole descriptor; other
    // decoders take up to 11, so such an image goes on when the file did not end. The code
    // size is the last byte giflib read.
    if (DGifGetImageDesc(gif) == GIF_ERROR && (file.input().ended || gif->Error != D_GIF_ERR_READ_FAILED))
      return Step::Error;
    uint8_t codeSize = 0;
    if (file.input().offset == 0 || ReadAt(file.input().fd, file.input().offset - 1, &codeSize, 1) != GBM_ERR_OK)
      return Step::Error;
    info->minCodeSize = codeSize;
    const GifImageDesc &d = gif->Image;
    info->rect = {d.Left, d.Top, d.Width, d.Height};
    info->interlaced = d.Interlace;
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    info->localMap = d.ColorMap != nullptr;
    info->nColours = map ? map->ColorCount : 0;
    if (info->nColours > 256 || info->nColours < 0) return Step::Error;
    if (map) std::memcpy(info->colours, map->Colors, sizeof(GifColorType) * size_t(info->nColours));
    info->transparent = gcb.TransparentColor >= 0 && gcb.TransparentColor < info->nColours ? gcb.TransparentColor : -1;
    info->disposal = gcb.DisposalMode;
    info->delay = gcb.DelayTime;
    return Step::Image;
  }
}

bool SkipImageData(GifFileType *gif) {
  int codeSize = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Frame grouping: an image carrying a delay closes its frame. A file in which no image
// carries a delay but more than two images each cover the whole screen is an animation
// written without delays, shown as most viewers show it: one image per frame.
class Framer {
 public:
  explicit Framer(bool everyImage) : everyImage_(everyImage) {}
  // True when the image starts a new frame.
  bool Starts(const ImageInfo &info) {
    bool fresh = count_ == 0 || closed_ || everyImage_;
    if (fresh && count_ > 0) ++frame_;
    closed_ = info.delay > 0;
    ++count_;
    return fresh;
  }
  int frame() const { return frame_; }

 private:
  bool everyImage_;
  int count_ = 0, frame_ = 0;
  bool closed_ = false;
};

// Whether the file is an animation without delays (see Framer); reads every record.
bool AnimationWithoutDelays(int fd) {
  GifFile file(fd);
  GifFileType *gif = file.get();
  if (!gif) return false;
  auto info = std::make_unique<ImageInfo>();
  int images = 0;
  while (NextImage(file, info.get()) == Step::Image) {
    const Rect &r = info->rect;
    if (info->delay > 0 || r.x > 0 || r.y > 0 || r.x + r.w < gif->SWidth || r.y + r.h < gif->SHeight) return false;
    ++images;
    if (!SkipImageData(gif)) break;
  }
  return images > 2;
}

// A hostile image may claim a huge rectangle over a tiny screen; decoding it would take ages.
bool ImagePlausible(const ImageInfo &info, int w, int h) {
  uint64_t area = uint64_t(info.rect.w) * uint64_t(info.rect.h);
  return area <= 4 * uint64_t(w) * uint64_t(h) + (1u << 20);
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<GifState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  long index;
  if (!options.Index(0x7fffffff, &index)) return GBM_ERR_BAD_OPTION;
  st->frame = int32_t(index);
  char magic[6];
  if (ReadAt(fd, 0, magic, 6) != GBM_ERR_OK || std::memcmp(magic, "GIF", 3) != 0) return GBM_ERR_BAD_MAGIC;
  GifFile file(fd);
  GifFileType *gif = file.get();
  if (!gif) return GBM_ERR_READ;
  const int w = gif->SWidth, h = gif->SHeight;
  header->w = w;
  header->h = h;
  header->bpp = 24;
  if (w < 1 || h < 1) return GBM_ERR_BAD_SIZE;

  // Find the images of the frame asked for.
  st->everyImage = AnimationWithoutDelays(fd);
  Framer framer(st->everyImage);
  auto info = std::make_unique<ImageInfo>();
  std::vector<ImageInfo> frameImages;  // kept only while they may form a palette image
  int image = -1;
  bool found = false, mixed = false;
  for (;;) {
    Step s = NextImage(file, info.get());
    if (s != Step::Image) break;  // the end, or damage: the frame so far is what there is
    ++image;
    bool fresh = framer.Starts(*info);
    if (framer.frame() > st->frame) break;
    if (framer.frame() == st->frame) {
      if (fresh) st->firstImage = image;
      st->lastImage = image;
      found = true;
      if (!frameImages.empty() && (info->localMap || frameImages[0].localMap ||
                                   info->transparent != frameImages[0].transparent))
        mixed = true;
      if (!mixed && frameImages.size() < 64) frameImages.push_back(*info);
      else mixed = true;
    }
    if (!SkipImageData(gif)) break;
  }
  // A file without any image has nothing to show; a frame past the last one is an error.
  if (!found) return image >= 0 || st->frame > 0 ? GBM_ERR_BAD_OPTION : GBM_ERR_READ;
  // An image disposed of before the frame ends needs the colour path.
  for (size_t i = 0; i + 1 < frameImages.size(); ++i)
    if (frameImages[i].disposal == DISPOSE_BACKGROUND || frameImages[i].disposal == DISPOSE_PREVIOUS) mixed = true;

  st->paletteMode = 0;
  if (st->frame == 0 && !mixed) {
    int n = frameImages.empty() ? (gif->SColorMap ? gif->SColorMap->ColorCount : 0) : frameImages[0].nColours;
    const GifColorType *colours = frameImages.empty() ? (n ? gif->SColorMap->Colors : nullptr) : frameImages[0].colours;
    if (n > 256) n = 256;
    bool covered = frameImages.size() == 1 && frameImages[0].rect.x <= 0 && frameImages[0].rect.y <= 0 &&
                   frameImages[0].rect.x + frameImages[0].rect.w >= w &&
                   frameImages[0].rect.y + frameImages[0].rect.h >= h;
    int transparent = frameImages.empty() ? -1 : frameImages[0].transparent;
    st->needSlot = !covered || transparent >= 0;
    int slot = transparent >= 0 ? transparent : n;
    if (!st->needSlot || slot < 256) {
      st->paletteMode = 1;
      st->slot = uint16_t(slot);
      int used = st->needSlot && slot >= n ? slot + 1 : n;
      if (used < 1) used = 1;
      st->nColours = uint16_t(used);
      for (int i = 0; i < n; ++i) st->palette[i] = {colours[i].Red, colours[i].Green, colours[i].Blue};
      if (st->needSlot) st->palette[slot] = {st->background.r, st->background.g, st->background.b};
      header->bpp = used <= 2 ? 1 : used <= 16 ? 4 : 8;
    }
  }
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto *st = Private<GifState>(header);
  int n = 1 << header->bpp;
  std::memset(palette, 0, sizeof(GbmPaletteEntry) * size_t(n));
  std::memcpy(palette, st->palette, sizeof(GbmPaletteEntry) * size_t(st->nColours < n ? st->nColours : n));
  return GBM_ERR_OK;
}

// The screen being composed, always in the caller's bottom-up buffer: palette indices, or
// blue, green, red. In colour, a pixel no image covers (or that a disposal cleared) holds the
// background colour, so no canvas of our own is needed.
class Canvas {
 public:
  // Indices: every pixel `fill` to begin with.
  Canvas(int w, int h, uint8_t *data, int bpp, uint8_t fill)
      : w_(w), h_(h), indexed_(true), data_(data), bpp_(bpp), stride_(Stride(w, bpp)) {
    uint8_t pattern = bpp == 8 ? fill : bpp == 4 ? uint8_t(fill * 0x11) : uint8_t(fill ? 0xFF : 0);
    size_t used = (size_t(w) * size_t(bpp) + 7) / 8;
    for (int y = 0; y < h; ++y) {
      std::memset(data + stride_ * size_t(y), pattern, used);
      std::memset(data + stride_ * size_t(y) + used, 0, stride_ - used);
    }
  }
  // Colour: every pixel the background to begin with.
  Canvas(int w, int h, uint8_t *data, Rgb background)
      : w_(w), h_(h), indexed_(false), data_(data), stride_(Stride(w, 24)), background_(background) {
    for (int y = 0; y < h; ++y) {
      uint8_t *row = data + stride_ * size_t(y);
      Fill(row, w);
      std::memset(row + size_t(w) * 3, 0, stride_ - size_t(w) * 3);
    }
  }
  int w() const { return w_; }
  int h() const { return h_; }
  bool indexed() const { return indexed_; }
  // Blue, green, red of row y counted from the top.
  uint8_t *Row(int y) { return RowAt(data_, stride_, h_, y, true); }
  void SetIndex(int x, int y, uint8_t p) {
    uint8_t *row = Row(y);
    if (bpp_ == 8) {
      row[x] = p;
    } else if (bpp_ == 4) {
      int shift = x % 2 ? 0 : 4;
      row[x / 2] = uint8_t((row[x / 2] & ~(0x0F << shift)) | (p << shift));
    } else {
      int shift = 7 - x % 8;
      row[x / 8] = uint8_t((row[x / 8] & ~(1 << shift)) | ((p & 1) << shift));
    }
  }
  // "Restore to background": the background colour, cleared as the screen began.
  void Clear(const Rect &r) {
    Rect c = Clip(r);
    for (int y = 0; y < c.h; ++y) Fill(Row(c.y + y) + size_t(c.x) * 3, c.w);
  }
  Rect Clip(const Rect &r) const {
    int x0 = r.x < 0 ? 0 : r.x, y0 = r.y < 0 ? 0 : r.y;
    int x1 = r.x + r.w > w_ ? w_ : r.x + r.w, y1 = r.y + r.h > h_ ? h_ : r.y + r.h;
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    return {x0, y0, x1 - x0, y1 - y0};
  }

 private:
  void Fill(uint8_t *p, int n) const {
    for (int x = 0; x < n; ++x, p += 3) p[0] = background_.b, p[1] = background_.g, p[2] = background_.r;
  }

  int w_, h_;
  bool indexed_;
  uint8_t *data_;
  int bpp_ = 24;
  size_t stride_;
  Rgb background_{0, 0, 0};
};

// What "restore previous" puts back: the rows of one image's rectangle as they were before
// it was drawn. A row is kept only when the image first draws into it, so the copy grows with
// the decoded data, not with the rectangle a header claims.
class Backup {
 public:
  Backup(Canvas &canvas, const Rect &r) : canvas_(canvas), clip_(canvas.Clip(r)), rows_(size_t(clip_.h)) {}
  // Called before the image draws into screen row y.
  void Keep(int y) {
    if (clip_.w == 0 || y < clip_.y || y >= clip_.y + clip_.h) return;
    std::vector<uint8_t> &row = rows_[size_t(y - clip_.y)];
    if (!row.empty()) return;
    const uint8_t *src = canvas_.Row(y) + size_t(clip_.x) * 3;
    row.assign(src, src + size_t(clip_.w) * 3);
  }
  // Puts the kept rows back; the pixel work it took.
  uint64_t Restore() {
    uint64_t work = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].empty()) continue;
      std::memcpy(canvas_.Row(clip_.y + int(i)) + size_t(clip_.x) * 3, rows_[i].data(), rows_[i].size());
      work += uint64_t(clip_.w);
    }
    return work;
  }

 private:
  Canvas &canvas_;
  Rect clip_;
  std::vector<std::vector<uint8_t>> rows_;
};

// LZW codes from the image's data sub-blocks, least significant bit first.
class CodeReader {
 public:
  explicit CodeReader(GifFileType *gif) : gif_(gif) {}
  // Reads the first sub-block; the LZW minimum code size, or -1 when the read failed.
  int Start() {
    int minSize = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(gif_, &minSize, &block) == GIF_ERROR) return failed_ = true, -1;
    Take(block);
    return minSize;
  }
  // The next code of `bits` bits; -1 at the end of the data (or when the read failed).
  int Next(int bits) {
    while (count_ < bits) {
      if (pos_ == len_) {
        if (done_) return -1;
        GifByteType *block = nullptr;
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return failed_ = true, done_ = true, -1;
        Take(block);
        continue;
      }
      acc_ |= uint32_t(buf_[pos_++]) << count_;
      count_ += 8;
    }
    int code = int(acc_ & ((1u << bits) - 1));
    acc_ >>= bits;
    count_ -= bits;
    return code;
  }
  // Reads past the rest of the data; false when the file broke off.
  bool Finish() {
    while (!done_) {
      GifByteType *block = nullptr;
      if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return failed_ = true, false;
      if (!block) done_ = true;
    }
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  void Take(const GifByteType *block) {
    if (!block) {
      done_ = true;
      return;
    }
    std::memcpy(buf_, block + 1, block[0]);
    len_ = block[0];
    pos_ = 0;
  }

  GifFileType *gif_;
  uint8_t buf_[256];
  size_t pos_ = 0, len_ = 0;
  uint32_t acc_ = 0;
  int count_ = 0;
  bool done_ = false, failed_ = false;
};

// Places decoded pixels row by row (interlaced rows in their four passes).
class PixelSink {
 public:
  PixelSink(const ImageInfo &info, Canvas &canvas, Backup *backup)
      : info_(info), canvas_(canvas), backup_(backup) {}
  bool Full() const { return row_ >= info_.rect.h || info_.rect.w == 0; }
  uint64_t Drawn() const { return drawn_; }
  // False for an index past the colour table.
  bool Put(int p) {
    if (p >= info_.nColours) return false;
    ++drawn_;
    int x = info_.rect.x + col_, y = info_.rect.y + row_;
    if (x < canvas_.w() && y < canvas_.h() && p != info_.transparent) {
      if (canvas_.indexed()) {
        canvas_.SetIndex(x, y, uint8_t(p));
      } else {
        if (backup_) backup_->Keep(y);
        const GifColorType &c = info_.colours[p];
        uint8_t *q = canvas_.Row(y) + size_t(x) * 3;
        q[0] = c.Blue, q[1] = c.Green, q[2] = c.Red;
      }
    }
    if (++col_ == info_.rect.w) NextRow();
    return true;
  }

 private:
  void NextRow() {
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    col_ = 0;
    if (!info_.interlaced) {
      ++row_;
      return;
    }
    row_ += kStep[pass_];
    while (row_ >= info_.rect.h && pass_ < 3) row_ = kStart[++pass_];
  }

  const ImageInfo &info_;
  Canvas &canvas_;
  Backup *backup_;
  int row_ = 0, col_ = 0, pass_ = 0;
  uint64_t drawn_ = 0;
};

// Decodes one image's pixels onto the canvas. Data that ends early (an end code or the end
// of the sub-blocks before the last pixel) leaves the rest undrawn, as a short image; a file
// that breaks off is GBM_ERR_READ with `partial` set (what came before stays drawn). An
// undefined code or an index past the colour table is GBM_ERR_READ.
GBM_ERR DrawImage(GifFileType *gif, const ImageInfo &info, Canvas &canvas, Backup *backup, std::vector<uint16_t> &prefix,
                  std::vector<uint16_t> &suffix, std::vector<uint16_t> &stack, bool *partial, uint64_t *work) {
  CodeReader codes(gif);
  int minSize = info.minCodeSize;
  if (codes.Start() < 0) return *partial = true, GBM_ERR_READ;
  // Up to 11 bits, though only values below the colour count may reach the image.
  if (minSize < 1 || minSize > 11) return GBM_ERR_READ;
  PixelSink sink(info, canvas, backup);
  const int clear = 1 << minSize, end = clear + 1;
  prefix.resize(4096);
  suffix.resize(4096);
  stack.resize(4097);
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = uint16_t(i);
  int size = minSize + 1, next = clear + 2, prev = -1;
  uint16_t first = 0;
  bool bad = false;
  while (!sink.Full()) {
    int code = codes.Next(size);
    if (code < 0 || code == end) break;
    if (code == clear) {
      size = minSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      if (code >= clear) return GBM_ERR_READ;
      first = uint16_t(code);
      if (!sink.Put(first)) return GBM_ERR_READ;
      prev = code;
      continue;
    }
    // Unwind the string of the code (or of prev plus its first byte) onto the stack.
    size_t depth = 0;
    int c = code;
    if (code > next || (code == next && next >= 4096)) return GBM_ERR_READ;
    if (code == next) {
      stack[depth++] = first;
      c = prev;
    }
    while (c >= clear) {
      stack[depth++] = suffix[size_t(c)];
      c = prefix[size_t(c)];
    }
    stack[depth++] = uint16_t(c);
    first = uint16_t(c);
    while (depth > 0 && !sink.Full() && !bad) bad = !sink.Put(stack[--depth]);
    if (bad) return GBM_ERR_READ;
    if (next < 4096) {
      prefix[size_t(next)] = uint16_t(prev);
      suffix[size_t(next)] = first;
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
    prev = code;
  }
  *work += sink.Drawn();
  if (!codes.Finish()) return *partial = true, GBM_ERR_READ;
  return GBM_ERR_OK;
}

// Pixel work (drawn, cleared, restored) a read may spend: a few whole screens plus what the
// data itself can draw. Without it a file could clear and restore big rectangles over and
// over with a few bytes per image.
uint64_t WorkBudget(int w, int h, int64_t fileSize) {
  // LZW expands one byte to at most a few thousand pixels.
  return 64 * uint64_t(w) * uint64_t(h) + 8192 * uint64_t(fileSize > 0 ? fileSize : 0);
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<GifState>(header);
  const int w = header->w, h = header->h;
  GifFile file(fd);
  GifFileType *gif = file.get();
  if (!gif || gif->SWidth != w || gif->SHeight != h) return GBM_ERR_READ;

  Canvas canvas = st->paletteMode ? Canvas(w, h, data, header->bpp, uint8_t(st->needSlot ? st->slot : 0))
                                  : Canvas(w, h, data, st->background);
  auto info = std::make_unique<ImageInfo>();
  std::vector<uint16_t> prefix, suffix, stack;
  // Each image is disposed of before the next is drawn, so "restore previous" needs only the
  // screen as it was before the last image. The last image of the frame stays as drawn.
  Rect lastRect{0, 0, 0, 0};
  int lastDisposal = DISPOSAL_UNSPECIFIED;
  std::unique_ptr<Backup> backup;
  const uint64_t budget = WorkBudget(w, h, FileSize(fd));
  uint64_t work = 0;
  GBM_ERR rc = GBM_ERR_OK;
  bool partial = false;
  for (int image = 0; image <= st->lastImage; ++image) {
    if (NextImage(file, info.get()) != Step::Image || !ImagePlausible(*info, w, h)) {
      rc = GBM_ERR_READ;
      break;
    }
    if (canvas.indexed()) {
      // Frame 0 of one colour table: its images are drawn in place, none disposed of.
      if (image < st->firstImage) {
        if (!SkipImageData(gif)) {
          rc = GBM_ERR_READ;
          break;
        }
        continue;
      }
    } else {
      if (lastDisposal == DISPOSE_BACKGROUND) {
        canvas.Clear(lastRect);
        Rect c = canvas.Clip(lastRect);
        work += uint64_t(c.w) * uint64_t(c.h);
      } else if (lastDisposal == DISPOSE_PREVIOUS && backup) {
        work += backup->Restore();
      }
      backup.reset();
      if (info->disposal == DISPOSE_PREVIOUS && image < st->lastImage)
        backup = std::make_unique<Backup>(canvas, info->rect);
      lastRect = info->rect;
      lastDisposal = info->disposal;
    }
    rc = DrawImage(gif, *info, canvas, backup.get(), prefix, suffix, stack, &partial, &work);
    if (rc != GBM_ERR_OK) break;
    if (work > budget) {
      rc = GBM_ERR_READ;
      break;
    }
  }
  if (rc != GBM_ERR_OK && !(partial && st->errok)) return rc;
  return GBM_ERR_OK;
}

int WriteOutput(GifFileType *gif, const GifByteType *data, int n) {
  auto *out = static_cast<Writer *>(gif->UserData);
  out->Put(data, size_t(n));
  return out->Failed() ? 0 : n;
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
              const uint8_t *data, const Options &) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  const size_t stride = Stride(w, bpp);
  Writer out(fd);
  int err = 0;
  GifFileType *gif = EGifOpen(&out, WriteOutput, &err);
  if (!gif) return GBM_ERR_MEM;
  struct Closer {
    GifFileType *gif;
    ~Closer() {
      if (gif) EGifCloseFile(gif, nullptr);
    }
  } closer{gif};
  int n = 1 << bpp;
  ColorMapObject *map = GifMakeMapObject(n < 2 ? 2 : n, nullptr);
  if (!map) return GBM_ERR_MEM;
  for (int i = 0; i < n; ++i) map->Colors[i] = {palette[i].r, palette[i].g, palette[i].b};
  int rc = EGifPutScreenDesc(gif, w, h, bpp, 0, map);
  if (rc != GIF_ERROR) rc = EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  GifFreeMapObject(map);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y = 0; y < h && rc != GIF_ERROR; ++y) {
    const uint8_t *src = data + stride * size_t(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      if (bpp == 8) line[size_t(x)] = src[x];
      else if (bpp == 4) line[size_t(x)] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
      else line[size_t(x)] = (src[x / 8] >> (7 - x % 8)) & 1;
    }
    rc = EGifPutLine(gif, line.data(), w);
  }
  closer.gif = nullptr;
  int closeErr = 0;
  int closed = EGifCloseFile(gif, &closeErr);
  if (rc == GIF_ERROR || closed == GIF_ERROR) return out.Failed() ? GBM_ERR_WRITE : GBM_ERR_MEM;
  return out.Finish();
}

}  // namespace

const Format kGifFormat = {"GIF", "Graphics Interchange Format", "GIF", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8,
                           ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
