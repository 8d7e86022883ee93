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
// Records are read here, their LZW data decoded by gif_lzw.h (the frame player's decoder too),
// through one buffer (giflib reads a few bytes a call and keeps a record of every image, and
// refuses code sizes above 8 that other decoders take); giflib writes. An undefined code or an index past the colour table is an error, data that
// ends before the last pixel leaves the rest at the background. With "errok" a file that
// breaks off gives what was decoded; without it that is an error.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "format.h"
#include "gif_lzw.h"
#include "gif_stream.h"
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

using gif::Colour;
using gif::GifStream;
using gif::ImageInfo;
using gif::kDisposeBackground;
using gif::kDisposePrevious;
using gif::NextImage;
using gif::ReaderBlocks;
using gif::Rect;
using gif::Step;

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

// Images a read walks at most: past them a file holds nothing more to show. Each image costs
// its records and a table set-up whatever its size, so without a bound a file of tiny
// images costs time by their number alone; this many take well under a second.
constexpr int kMaxImages = 1 << 22;

// Whether the file is an animation without delays (see Framer); reads every record.
bool AnimationWithoutDelays(int fd) {
  GifStream file(fd);
  if (!file.ok()) return false;
  auto info = std::make_unique<ImageInfo>();
  int images = 0;
  while (images < kMaxImages && NextImage(file, info.get()) == Step::Image) {
    const Rect &r = info->rect;
    if (info->delay > 0 || r.x > 0 || r.y > 0 || r.x + r.w < file.width() || r.y + r.h < file.height()) return false;
    ++images;
    if (!file.SkipBlocks()) break;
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
  GifStream file(fd);
  if (!file.ok()) return Because(GBM_ERR_READ, "truncated: the file ends inside its screen descriptor or colour table");
  const int w = file.width(), h = file.height();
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
  while (image + 1 < kMaxImages) {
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
    if (!file.SkipBlocks()) break;
  }
  // A file without any image has nothing to show; a frame past the last one is an error.
  if (!found) return image >= 0 || st->frame > 0 ? GBM_ERR_BAD_OPTION : Because(GBM_ERR_READ, file.in().Failed() ? "truncated: the file ends before its first image" : "no image in the file");
  // An image disposed of before the frame ends needs the colour path.
  for (size_t i = 0; i + 1 < frameImages.size(); ++i)
    if (frameImages[i].disposal == kDisposeBackground || frameImages[i].disposal == kDisposePrevious) mixed = true;

  st->paletteMode = 0;
  if (st->frame == 0 && !mixed) {
    int n = frameImages.empty() ? file.globalCount() : frameImages[0].nColours;
    const Colour *colours = frameImages.empty() ? file.global() : frameImages[0].colours;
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
      for (int i = 0; i < n; ++i) st->palette[i] = {colours[i].r, colours[i].g, colours[i].b};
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
  int bpp() const { return bpp_; }
  // Blue, green, red (or indices) of row y counted from the top.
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

// The decoder, kept across the images of a read, and the row being decoded.
struct LzwState {
  GifLzw lzw;
  std::vector<uint8_t> line;
};

// Draws the first n indices of line as screen row y of the image.
void DrawRow(const ImageInfo &info, Canvas &canvas, Backup *backup, const uint8_t *line, int y, int n) {
  const int x0 = info.rect.x;
  if (y >= canvas.h() || x0 >= canvas.w()) return;
  const int count = std::min(n, canvas.w() - x0);
  const int t = info.transparent;
  if (canvas.indexed() && canvas.bpp() == 8) {
    uint8_t *q = canvas.Row(y) + x0;
    if (t < 0) {
      std::memcpy(q, line, size_t(count));
    } else {
      for (int i = 0; i < count; ++i)
        if (line[i] != t) q[i] = line[i];
    }
    return;
  }
  if (canvas.indexed()) {
    for (int i = 0; i < count; ++i)
      if (line[i] != t) canvas.SetIndex(x0 + i, y, line[i]);
    return;
  }
  uint8_t *q = canvas.Row(y) + size_t(x0) * 3;
  const Colour *c = info.colours;
  if (t < 0 && !backup) {
    for (int i = 0; i < count; ++i, q += 3) {
      const Colour &k = c[line[i]];
      q[0] = k.b, q[1] = k.g, q[2] = k.r;
    }
    return;
  }
  bool kept = false;
  for (int i = 0; i < count; ++i, q += 3) {
    if (line[i] == t) continue;
    if (!kept && backup) backup->Keep(y), kept = true;
    const Colour &k = c[line[i]];
    q[0] = k.b, q[1] = k.g, q[2] = k.r;
  }
}

// Decodes one image's pixels onto the canvas, row by row (interlaced rows in their four
// passes). Data that ends early (an end code or the end of the sub-blocks before the last
// pixel) leaves the rest undrawn, as a short image; a file that breaks off is GBM_ERR_READ with
// `partial` set (what came before stays drawn). An undefined code or an index past the colour
// table is GBM_ERR_READ.
GBM_ERR DrawImage(Reader &in, const ImageInfo &info, Canvas &canvas, Backup *backup, LzwState &t, bool *partial,
                  uint64_t *work) {
  ReaderBlocks blocks(in);
  // Up to 11 bits, though only values below the colour count may reach the image. A file that
  // breaks off in the first block is cut short whatever its code size.
  if (!t.lzw.Start(&blocks, info.minCodeSize, info.nColours)) {
    int n = 0;
    blocks.Next(&n);
    if (blocks.failed()) return *partial = true, Because(GBM_ERR_READ, "truncated: the file ends before an image's data");
    return Because(GBM_ERR_READ, "an LZW code size of " + std::to_string(info.minCodeSize));
  }
  const int w = info.rect.w, h = info.rect.h;
  if (t.line.size() < size_t(w) + GifLzw::kSlack) t.line.resize(size_t(w) + GifLzw::kSlack);
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = info.interlaced ? 4 : 1;
  GifLzw::Result result = GifLzw::Result::kOk;
  for (int p = 0; p < passes && result == GifLzw::Result::kOk; ++p) {
    for (int row = info.interlaced ? kStart[p] : 0; row < h; row += info.interlaced ? kStep[p] : 1) {
      int got = 0;
      result = t.lzw.Row(t.line.data(), w, &got);
      if (result == GifLzw::Result::kBad) return Because(GBM_ERR_READ, "an undefined LZW code or a pel past the colour table");
      DrawRow(info, canvas, backup, t.line.data(), info.rect.y + row, got);
      *work += uint64_t(got);
      if (result != GifLzw::Result::kOk) break;
    }
  }
  t.lzw.Finish();
  if (blocks.failed()) return *partial = true, Because(GBM_ERR_READ, "truncated: the file ends inside an image's data");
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
  GifStream file(fd);
  if (!file.ok() || file.width() != w || file.height() != h) return GBM_ERR_READ;

  Canvas canvas = st->paletteMode ? Canvas(w, h, data, header->bpp, uint8_t(st->needSlot ? st->slot : 0))
                                  : Canvas(w, h, data, st->background);
  auto info = std::make_unique<ImageInfo>();
  auto table = std::make_unique<LzwState>();
  // Each image is disposed of before the next is drawn, so "restore previous" needs only the
  // screen as it was before the last image. The last image of the frame stays as drawn.
  Rect lastRect{0, 0, 0, 0};
  int lastDisposal = 0;
  std::unique_ptr<Backup> backup;
  const uint64_t budget = WorkBudget(w, h, FileSize(fd));
  uint64_t work = 0;
  GBM_ERR rc = GBM_ERR_OK;
  bool partial = false;
  for (int image = 0; image <= st->lastImage; ++image) {
    if (NextImage(file, info.get()) != Step::Image || !ImagePlausible(*info, w, h)) {
      rc = Because(GBM_ERR_READ, "image " + std::to_string(image + 1) + " is missing or damaged");
      break;
    }
    if (canvas.indexed()) {
      // Frame 0 of one colour table: its images are drawn in place, none disposed of.
      if (image < st->firstImage) {
        if (!file.SkipBlocks()) {
          rc = GBM_ERR_READ;
          break;
        }
        continue;
      }
    } else {
      if (lastDisposal == kDisposeBackground) {
        canvas.Clear(lastRect);
        Rect c = canvas.Clip(lastRect);
        work += uint64_t(c.w) * uint64_t(c.h);
      } else if (lastDisposal == kDisposePrevious && backup) {
        work += backup->Restore();
      }
      backup.reset();
      if (info->disposal == kDisposePrevious && image < st->lastImage)
        backup = std::make_unique<Backup>(canvas, info->rect);
      lastRect = info->rect;
      lastDisposal = info->disposal;
    }
    rc = DrawImage(file.in(), *info, canvas, backup.get(), *table, &partial, &work);
    if (rc != GBM_ERR_OK) break;
    if (work > budget) {
      rc = Because(GBM_ERR_READ, "more drawing than a picture of its size needs");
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
