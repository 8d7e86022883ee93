// PNG through libpng, decoding each row straight into its place in the bottom-up buffer.
//
// Pixel model: palette images keep 1, 4 or 8 bits (2 bits widen to 4), the palette entries
// composited over the background by their tRNS alpha; grey images of up to 8 bits read as
// palette images with a grey palette (a tRNS grey level becomes the background colour).
// Everything else reads as 24 bits: 16-bit samples keep their high byte, and alpha (an alpha
// channel, or a tRNS colour matched at full precision) is composited over the background.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "format.h"
#include "io.h"
#include "orientation.h"
#include "pixels.h"
#include "png_fast.h"

namespace codec {
namespace {

struct PngState {
  uint8_t colorType, bitDepth, interlaced, errok;
  uint8_t hasTrns, alpha;  // alpha: the 24-bit path composites (alpha channel or tRNS)
  uint8_t convertsColour;  // a 24-bit read with a profile other than sRGB: libpng reads it
  uint16_t nPalette;
  uint8_t trnsRgb[3];  // an 8-bit RGB file's tRNS colour as libpng matches it
  Rgb background;
  GbmPaletteEntry palette[256];  // composited, ready for gbm_read_palette
};

// One libpng read structure for one call; libpng longjmps here on any error.
class PngReader {
 public:
  PngReader(int fd) : fd_(fd), reader_(fd, 0) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (png_ && info_) {
      png_set_read_fn(png_, this, &OnRead);
      // Our own size checks come after the header; libpng's default caps would hide them.
      png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
      png_set_chunk_cache_max(png_, 1000);
      png_set_chunk_malloc_max(png_, kMaxAncillaryChunk);
      // Text and suggested palettes show nowhere; libpng would inflate every compressed text
      // (up to the limit above each) and keep them all. Discarded, they are only checked.
      static const png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0sPLT";
      png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kUnused, int(sizeof kUnused / 5));
      // Ancillary chunk CRC errors are warnings by default; a damaged file is an error.
      png_set_crc_action(png_, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    }
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;

  bool Ok() const { return png_ && info_; }
  png_structp png() { return png_; }
  png_infop info() { return info_; }
  // True when the data ran out (a truncated file), as opposed to damaged data.
  bool Ended() const { return reader_.Failed(); }

 private:
  static void OnError(png_structp png, png_const_charp message) {
    Because(GBM_ERR_READ, message);
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnRead(png_structp png, png_bytep data, size_t n) {
    auto *self = static_cast<PngReader *>(png_get_io_ptr(png));
    if (!self->ChunksFit(self->reader_.Offset() + n)) png_error(png, "chunk too large");
    if (!self->reader_.Read(data, n))
      png_error(png, self->reader_.IoError() ? "the file cannot be read" : "truncated: the file ends inside a chunk");
  }
  // libpng allocates an ancillary chunk whole from its length before reading it, and a too
  // large one is only a warning; so the chunks are walked here as the reads reach them and
  // one we would have to hold whole over the limit ends the read.
  bool ChunksFit(uint64_t readEnd) {
    while (nextChunk_ < readEnd) {
      uint8_t head[8];
      if (ReadAt(fd_, nextChunk_, head, 8) != GBM_ERR_OK) return true;  // the read itself fails
      uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
      bool ancillary = (head[4] & 0x20) != 0;
      if (ancillary && length > kMaxAncillaryChunk) return false;
      nextChunk_ += 12 + uint64_t(length);
    }
    return true;
  }

  static constexpr uint32_t kMaxAncillaryChunk = 16u << 20;
  int fd_;
  uint64_t nextChunk_ = 8;  // after the signature
  Reader reader_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads the chunks up to the image data and fills the state; false on any fault.
bool ReadInfo(PngReader &r, int *w, int *h, int *bpp, PngState *st) {
  png_structp png = r.png();
  png_infop info = r.info();
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  if (width > GBM_MAX_DIMENSION || height > GBM_MAX_DIMENSION) {
    *w = *h = 0;  // refused by the caller as a bad size
  } else {
    *w = int(width);
    *h = int(height);
  }
  st->colorType = uint8_t(type);
  st->bitDepth = uint8_t(depth);
  st->interlaced = interlace != PNG_INTERLACE_NONE;
  st->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  st->alpha = 0;
  std::memset(st->trnsRgb, 0, sizeof st->trnsRgb);
  Rgb bg = st->background;

  png_bytep trnsAlpha = nullptr;
  int nTrns = 0;
  png_color_16p trnsColor = nullptr;
  if (st->hasTrns) png_get_tRNS(png, info, &trnsAlpha, &nTrns, &trnsColor);

  switch (type) {
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp pal = nullptr;
      int n = 0;
      if (!png_get_PLTE(png, info, &pal, &n) || n < 1) return false;
      *bpp = depth == 2 ? 4 : depth;
      st->nPalette = uint16_t(n);
      for (int i = 0; i < n && i < 256; ++i) {
        uint8_t a = (trnsAlpha && i < nTrns) ? trnsAlpha[i] : 255;
        st->palette[i] = {Blend(pal[i].red, a, bg.r), Blend(pal[i].green, a, bg.g), Blend(pal[i].blue, a, bg.b)};
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (depth <= 8) {
        *bpp = depth == 2 ? 4 : depth;
        GreyPalette(st->palette, depth);
        if (st->hasTrns && trnsColor) {
          unsigned v = trnsColor->gray;
          if (v < (1u << depth)) st->palette[v] = {bg.r, bg.g, bg.b};
        }
        break;
      }
      *bpp = st->hasTrns ? 24 : 8;
      st->alpha = st->hasTrns;
      if (!st->hasTrns) GreyPalette(st->palette, 8);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      *bpp = 24;
      st->alpha = 1;
      break;
    case PNG_COLOR_TYPE_RGB:
      *bpp = 24;
      st->alpha = st->hasTrns;
      if (trnsColor) {
        st->trnsRgb[0] = uint8_t(trnsColor->red);
        st->trnsRgb[1] = uint8_t(trnsColor->green);
        st->trnsRgb[2] = uint8_t(trnsColor->blue);
      }
      break;
    default:
      return false;
  }
  return true;
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<PngState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  PngReader r(fd);
  if (!r.Ok()) return GBM_ERR_MEM;
  uint8_t sig[8];
  if (ReadAt(fd, 0, sig, 8) != GBM_ERR_OK || png_sig_cmp(sig, 0, 8) != 0) return GBM_ERR_BAD_MAGIC;
  if (setjmp(png_jmpbuf(r.png()))) return GBM_ERR_READ;
  if (!ReadInfo(r, &header->w, &header->h, &header->bpp, st)) return GBM_ERR_READ;
  // Metadata before the image data only: an eXIf chunk after it comes too late for the header.
  png_uint_32 exifSize = 0, iccSize = 0;
  png_bytep exif = nullptr, icc = nullptr;
  png_charp iccName = nullptr;
  int iccCompression = 0;
  if (png_get_eXIf_1(r.png(), r.info(), &exifSize, &exif)) SetOrientation(header, ExifOrientation(exif, exifSize));
  st->convertsColour = 0;
  if (ColourWanted(header) && png_get_iCCP(r.png(), r.info(), &iccName, &iccCompression, &icc, &iccSize)) {
    ColourTransform transform(icc, iccSize);
    if (header->bpp <= 8) transform.Palette(st->palette, 256);
    else st->convertsColour = transform.Active();
  }
  return GBM_ERR_OK;
}

}  // namespace

GBM_ERR ReadPngMetadata(int fd, bool colourWanted, GbmMetadata *metadata) {
  PngReader r(fd);
  if (!r.Ok()) return GBM_ERR_MEM;
  uint8_t sig[8];
  if (ReadAt(fd, 0, sig, 8) != GBM_ERR_OK || png_sig_cmp(sig, 0, 8) != 0) return GBM_ERR_OK;
  if (setjmp(png_jmpbuf(r.png()))) return GBM_ERR_OK;
  png_read_info(r.png(), r.info());
  png_uint_32 exifSize = 0, iccSize = 0;
  png_bytep exif = nullptr, icc = nullptr;
  png_charp iccName = nullptr;
  int iccCompression = 0;
  if (png_get_eXIf_1(r.png(), r.info(), &exifSize, &exif) && exifSize <= GBM_MAX_EXIF) {
    std::memcpy(metadata->exif, exif, exifSize);
    metadata->exif_size = exifSize;
  }
  if (colourWanted && png_get_iCCP(r.png(), r.info(), &iccName, &iccCompression, &icc, &iccSize))
    metadata->srgb = ColourTransform(icc, iccSize).Active();
  return GBM_ERR_OK;
}

namespace {

GBM_ERR ReadPalette(int, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto *st = Private<PngState>(header);
  int n = 1 << header->bpp;
  std::memset(palette, 0, sizeof(GbmPaletteEntry) * size_t(n));
  int have = st->colorType == PNG_COLOR_TYPE_PALETTE ? st->nPalette : (1 << st->bitDepth);
  std::memcpy(palette, st->palette, sizeof(GbmPaletteEntry) * size_t(have < n ? have : n));
  return GBM_ERR_OK;
}

// The common files go to the libdeflate reader; whatever it does not take, libpng reads.
bool ReadDataFast(int fd, const GbmImageHeader &header, const PngState &st, uint8_t *data) {
  // The fast reader knows nothing of profiles; the libpng path converts after decoding.
  if (st.interlaced || st.bitDepth != 8 || st.convertsColour) return false;
  PngLayout layout;
  layout.width = header.w;
  layout.height = header.h;
  layout.bpp = header.bpp;
  layout.colorType = st.colorType;
  layout.trns = st.colorType == PNG_COLOR_TYPE_RGB && st.hasTrns;
  std::memcpy(layout.trnsRgb, st.trnsRgb, sizeof layout.trnsRgb);
  layout.paletteSize = st.nPalette;
  layout.background = st.background;
  return ReadPngFast(fd, layout, data);
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  auto *st = Private<PngState>(header);
  if (ReadDataFast(fd, *header, *st, data)) return GBM_ERR_OK;
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  PngReader r(fd);
  if (!r.Ok()) return GBM_ERR_MEM;
  png_structp png = r.png();
  png_infop info = r.info();

  // Rows are filled top-down; `rowsDone` tracks how far a broken file got.
  volatile int rowsDone = 0;
  volatile int passesLeft = 1;
  // Declared before setjmp so that a longjmp never skips their destructors.
  std::vector<uint8_t> scratch;  // one row wider than the final one (alpha, 2-bit indices)
  std::vector<uint8_t> whole;
  if (setjmp(png_jmpbuf(png))) {
    // An interlaced image is only whole after its last pass; a partial one counts as nothing.
    int good = passesLeft > 1 ? 0 : rowsDone;
    if (!st->errok || !r.Ended()) return GBM_ERR_READ;
    for (int y = good; y < h; ++y) std::memset(RowAt(data, stride, h, y, true), 0, stride);
    return GBM_ERR_OK;
  }
  int w2 = 0, h2 = 0, bpp2 = 0;
  PngState fresh = *st;
  if (!ReadInfo(r, &w2, &h2, &bpp2, &fresh) || w2 != w || h2 != h || bpp2 != header->bpp) png_error(png, "changed");

  bool alpha = st->alpha;
  bool widen2 = header->bpp == 4 && st->bitDepth == 2;
  if (header->bpp == 24) {
    if (st->bitDepth == 16) png_set_strip_16(png);
    if (st->colorType == PNG_COLOR_TYPE_GRAY || st->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (st->hasTrns) png_set_tRNS_to_alpha(png);
    png_set_bgr(png);
  } else if (header->bpp == 8 && st->bitDepth == 16) {
    png_set_strip_16(png);
  }
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  if (alpha || widen2) {
    if (rowBytes < size_t(w) * (alpha ? 4 : 0)) png_error(png, "row");
    scratch.resize(rowBytes > stride ? rowBytes : stride);
  } else if (rowBytes > stride) {
    png_error(png, "row");
  }

  if (!alpha && !widen2) {
    // The common path: libpng writes every row, every pass, into its final place.
    for (int pass = 0; pass < passes; ++pass) {
      passesLeft = passes - pass;
      for (int y = 0; y < h; ++y) {
        png_read_row(png, RowAt(data, stride, h, y, true), nullptr);
        if (passesLeft == 1) rowsDone = y + 1;
      }
    }
  } else if (passes == 1) {
    for (int y = 0; y < h; ++y) {
      uint8_t *row = RowAt(data, stride, h, y, true);
      png_read_row(png, scratch.data(), nullptr);
      if (alpha) BlendRowBgra(scratch.data(), row, w, st->background);
      else Expand2To4(scratch.data(), w, row);
      rowsDone = y + 1;
    }
  } else {
    // Interlaced with alpha or 2-bit samples: the passes need the whole image at once.
    whole.resize(rowBytes * size_t(h));
    for (int pass = 0; pass < passes; ++pass) {
      passesLeft = passes - pass;
      for (int y = 0; y < h; ++y) png_read_row(png, whole.data() + rowBytes * size_t(y), nullptr);
    }
    for (int y = 0; y < h; ++y) {
      uint8_t *row = RowAt(data, stride, h, y, true);
      const uint8_t *src = whole.data() + rowBytes * size_t(y);
      if (alpha) BlendRowBgra(src, row, w, st->background);
      else Expand2To4(src, w, row);
    }
    rowsDone = h;
  }
  if (header->bpp == 24 || header->bpp == 8) {
    size_t used = size_t(w) * size_t(header->bpp / 8);
    if (used < stride)
      for (int y = 0; y < h; ++y) std::memset(RowAt(data, stride, h, y, true) + used, 0, stride - used);
  }
  png_charp iccName = nullptr;
  int iccCompression = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccSize = 0;
  if (png_get_iCCP(png, info, &iccName, &iccCompression, &icc, &iccSize)) ConvertToSrgb(header, icc, iccSize, data);
  png_read_end(png, nullptr);
  return GBM_ERR_OK;
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
              const uint8_t *data, const Options &options) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  const size_t stride = Stride(w, bpp);
  std::vector<uint8_t> exif = UprightExif(options);
  Writer out(fd);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                            [](png_structp, png_const_charp) {});
  if (!png) return GBM_ERR_MEM;
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp *png;
    png_infop *info;
    ~Guard() { png_destroy_write_struct(png, info); }
  } guard{&png, &info};
  if (!info) return GBM_ERR_MEM;
  if (setjmp(png_jmpbuf(png))) return out.Failed() ? GBM_ERR_WRITE : GBM_ERR_MEM;
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, size_t n) { static_cast<Writer *>(png_get_io_ptr(p))->Put(d, n); },
      [](png_structp) {});
  if (bpp == 24) {
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  } else {
    png_color pal[256];
    int n = 1 << bpp;
    for (int i = 0; i < n; ++i) pal[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bpp, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, pal, n);
  }
  if (!exif.empty()) png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
  if (TagsSrgb(options)) png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  if (bpp == 24) png_set_bgr(png);
  for (int y = 0; y < h; ++y) {
    // libpng does not change the row it is given; the cast only meets its signature.
    png_write_row(png, const_cast<uint8_t *>(data + stride * size_t(h - 1 - y)));
    if (out.Failed()) return GBM_ERR_WRITE;
  }
  png_write_end(png, info);
  return out.Finish();
}

}  // namespace

const Format kPngFormat = {"PNG", "Portable Network Graphics", "PNG", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24,
                           ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
