// TIFF through libtiff on the caller's descriptor. "index=N" selects the page (directory N).
//
// Fast paths (strips or tiles, one plane): palette images of 1, 2, 4, 8 bits and grey images
// of 1, 2, 4, 8, 16 bits read as palette images (2 bits widen to 4); 8- and 16-bit RGB reads
// as 24 bits. The sample path takes grey, RGB, palette and CMYK images of any integer depth
// up to 32 bits or floating point samples, one plane or separate planes, with or without
// alpha: samples deeper than 8 bits keep their high 8 bits, shallower ones scale up, floating
// point maps 0..1 to 0..255 and signed samples map their range from black to white. Grey
// reads as 8 bits with a grey palette, the rest as 24 bits. CIE L*a*b* of 8 or 16 bits (TIFF's
// or ICC's encoding) takes the sample path too, converted to sRGB by LittleCMS. Other layouts
// that libtiff's RGBA reader knows (YCbCr, JPEG, LogLuv) read as 24 bits through it. Alpha is
// composited over the background.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "format.h"
#include "orientation.h"
#include "io.h"
#include "library.h"
#include "pixels.h"
#include "read_budget.h"

namespace codec {
namespace {

// libtiff, loaded when a file of its format is first read or written.
#define TIFF_FUNCTIONS(X, A) \
  X(A, TIFFClientOpenExt) \
  X(A, TIFFClose) \
  X(A, TIFFComputeStrip) \
  X(A, TIFFComputeTile) \
  X(A, TIFFDefaultStripSize) \
  X(A, TIFFFlush) \
  X(A, TIFFGetField) \
  X(A, TIFFGetFieldDefaulted) \
  X(A, TIFFIsTiled) \
  X(A, TIFFOpenOptionsAlloc) \
  X(A, TIFFOpenOptionsFree) \
  X(A, TIFFOpenOptionsSetErrorHandlerExtR) \
  X(A, TIFFOpenOptionsSetMaxSingleMemAlloc) \
  X(A, TIFFOpenOptionsSetWarningHandlerExtR) \
  X(A, TIFFRGBAImageBegin) \
  X(A, TIFFRGBAImageEnd) \
  X(A, TIFFRGBAImageGet) \
  X(A, TIFFRGBAImageOK) \
  X(A, TIFFReadEncodedStrip) \
  X(A, TIFFReadEncodedTile) \
  X(A, TIFFReadScanline) \
  X(A, TIFFScanlineSize64) \
  X(A, TIFFSetDirectory) \
  X(A, TIFFSetField) \
  X(A, TIFFTileRowSize64) \
  X(A, TIFFTileSize64) \
  X(A, TIFFWriteScanline)

CODEC_LAZY_LIBRARY(Tiff, TIFF_FUNCTIONS, TIFF_SONAME)

enum class Path : uint8_t { Palette, Grey, Rgb, Samples, Rgba };

// What ReadHeader learned about the chosen page. ReadData opens the file afresh and relies on this
// to read it the way the header promised.
struct TiffState {
  uint8_t errok;
  Path path;
  uint16_t bits, samples, photometric, format, planar;
  uint8_t alpha;  // 0 none, 1 premultiplied, 2 straight: the sample after the colour ones
  uint32_t page;
  Rgb background;
  // Made ready by ReadHeader, inversion and colour profile included, so that ReadPalette has only
  // to copy it.
  GbmPaletteEntry palette[256];
};

// CIE L*a*b* as TIFF stores it (a*, b* signed) or as ICC profiles do (a*, b* offset by 128).
bool IsLab(uint16_t photometric) { return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB; }

// Samples per pixel any path reads; more go nowhere but into libtiff's working buffers.
constexpr uint16_t kMaxSamples = 16;

// The position libtiff believes the file is at. Reads and writes pass it explicitly instead of
// using the descriptor's own position.
struct Client {
  int fd;
  uint64_t offset;
};

// At the end of the data the count is short, not an error; the position moves by what was really
// read.
tmsize_t ReadProc(thandle_t h, void *buf, tmsize_t n) {
  auto *c = static_cast<Client *>(h);
  ssize_t got = ReadUpTo(c->fd, c->offset, buf, size_t(n));
  if (got < 0) return -1;
  c->offset += uint64_t(got);
  return tmsize_t(got);
}

// Keeps writing after partial writes and interrupted calls. On an error it returns the bytes
// written so far, and a count below n tells libtiff that the write failed.
tmsize_t WriteProc(thandle_t h, void *buf, tmsize_t n) {
  auto *c = static_cast<Client *>(h);
  const auto *p = static_cast<const uint8_t *>(buf);
  tmsize_t done = 0;
  while (done < n) {
    ssize_t put = pwrite(c->fd, p + done, size_t(n - done), off_t(c->offset + uint64_t(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  c->offset += uint64_t(done);
  return done;
}

// The offset is unsigned, so a step backwards arrives as a huge number and the sum wraps to the
// right place: 100 plus 2^64 - 10 is 90. SEEK_SET starts from 0.
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto *c = static_cast<Client *>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = c->offset;
  else if (whence == SEEK_END) {
    struct stat st;
    if (fstat(c->fd, &st) != 0) return toff_t(-1);
    base = uint64_t(st.st_size);
  }
  c->offset = base + off;
  return c->offset;
}

int CloseProc(thandle_t) { return 0; }  // the caller closes its descriptor

toff_t SizeProc(thandle_t h) {
  struct stat st;
  if (fstat(static_cast<Client *>(h)->fd, &st) != 0) return 0;
  return toff_t(st.st_size);
}

// Returning 0 means the file cannot be mapped, so there is nothing for UnmapProc to undo.
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// A non-zero result marks the message as dealt with, so libtiff does not pass it on to its global
// handlers, which print to stderr.
int Quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// libtiff's errors say what it met: kept as the reason of the read that fails.
int Noted(TIFF *, void *, const char *, const char *format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  Because(GBM_ERR_READ, text);
  return 1;
}

// One libtiff handle on the caller's descriptor for one call.
class TiffFile {
 public:
  // libtiff allocates working buffers from the header alone; none may exceed maxAlloc.
  TiffFile(int fd, const char *mode, uint64_t maxAlloc = kReadSlack) : client_{fd, 0} {
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(maxAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Noted, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    // 'm': no memory mapping, the descriptor is read through the procedures only.
    std::string m = std::string(mode) + "m";
    tif_ = TIFFClientOpenExt("image", m.c_str(), &client_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                             MapProc, UnmapProc, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TiffFile(const TiffFile &) = delete;
  TiffFile &operator=(const TiffFile &) = delete;
  TIFF *get() { return tif_; }
  // Flushes a written file; false on failure. The handle is gone afterwards.
  bool Close() {
    bool ok = TIFFFlush(tif_) == 1;
    TIFFClose(tif_);
    tif_ = nullptr;
    return ok;
  }

 private:
  Client client_;
  TIFF *tif_ = nullptr;
};

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  if (!Tiff::Get()) return GBM_ERR_NOT_SUPP;
  auto *st = Private<TiffState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  long page;
  if (!options.Index(65535, &page)) return GBM_ERR_BAD_OPTION;
  st->page = uint32_t(page);
  uint8_t magic[4];
  if (ReadAt(fd, 0, magic, 4) != GBM_ERR_OK) return GBM_ERR_BAD_MAGIC;
  bool le = magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0;
  bool be = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43);
  if (!le && !be) return GBM_ERR_BAD_MAGIC;
  TiffFile file(fd, "r");
  TIFF *tif = file.get();
  if (!tif) return GBM_ERR_READ;
  if (page > 0 && !TIFFSetDirectory(tif, tdir_t(page))) return GBM_ERR_BAD_OPTION;

  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return GBM_ERR_READ;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  header->w = w > GBM_MAX_DIMENSION ? 0 : int(w);
  header->h = h > GBM_MAX_DIMENSION ? 0 : int(h);
  if (samples > kMaxSamples) return GBM_ERR_NOT_SUPP;
  st->bits = bits;
  st->samples = samples;
  st->photometric = photometric;
  st->format = format;
  st->planar = planar;
  st->alpha = 0;
  uint16_t nExtra = 0;
  uint16_t *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &nExtra, &extra);
  int colours = int(samples) - int(nExtra);
  if (nExtra > 0 && extra)
    st->alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA ? 1 : extra[0] == EXTRASAMPLE_UNASSALPHA ? 2 : 0;
  // The sample path: which colour model and which samples it reads.
  bool intBits = (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT) && bits >= 1 && bits <= 32;
  bool floatBits = format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64);
  bool model = ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && colours >= 1) ||
               (photometric == PHOTOMETRIC_RGB && colours >= 3) ||
               (photometric == PHOTOMETRIC_PALETTE && colours >= 1 && format == SAMPLEFORMAT_UINT && bits <= 16) ||
               (photometric == PHOTOMETRIC_SEPARATED && colours >= 3 && colours <= 4) ||
               (IsLab(photometric) && colours == 3 && format != SAMPLEFORMAT_IEEEFP && (bits == 8 || bits == 16));
  bool samplePath = samples >= 1 && colours >= 1 && (intBits || floatBits) && model &&
                    (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);

  bool contig = planar == PLANARCONFIG_CONTIG || samples == 1;
  bool plain = contig && format == SAMPLEFORMAT_UINT;
  bool smallBits = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (plain && samples == 1 && photometric == PHOTOMETRIC_PALETTE && smallBits &&
      TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    st->path = Path::Palette;
    int n = 1 << bits;
    // Old writers stored 8-bit colour maps; treat a map with no value above 255 as one.
    bool eightBit = true;
    for (int i = 0; i < n; ++i)
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    for (int i = 0; i < n; ++i) {
      auto c = [eightBit](uint16_t v) { return eightBit ? uint8_t(v) : Reduce16(v); };
      st->palette[i] = {c(red[i]), c(green[i]), c(blue[i])};
    }
    header->bpp = bits == 2 ? 4 : bits;
  } else if (plain && samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
             (smallBits || bits == 16)) {
    st->path = Path::Grey;
    int b = bits == 16 ? 8 : bits;
    GreyPalette(st->palette, b);
    if (photometric == PHOTOMETRIC_MINISWHITE) {
      int n = 1 << b;
      for (int i = 0; i < n / 2; ++i) std::swap(st->palette[i], st->palette[n - 1 - i]);
    }
    header->bpp = b == 2 ? 4 : b;
  } else if (plain && samples == 3 && photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16)) {
    st->path = Path::Rgb;
    header->bpp = 24;
  } else if (samplePath) {
    st->path = Path::Samples;
    bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (st->alpha && colours + 1 > samples) st->alpha = 0;
    header->bpp = grey && !st->alpha ? 8 : 24;
    GreyPalette(st->palette, 8);
  } else {
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message)) return GBM_ERR_NOT_SUPP;
    st->path = Path::Rgba;
    header->bpp = 24;
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation)) SetOrientation(header, orientation);
  uint32_t iccSize = 0;
  void *icc = nullptr;
  if (st->path == Path::Palette && ColourWanted(header) && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
    ColourTransform(static_cast<const uint8_t *>(icc), iccSize).Palette(st->palette, 256);
  return GBM_ERR_OK;
}

}  // namespace

GBM_ERR ReadTiffMetadata(int fd, bool colourWanted, GbmMetadata *metadata) {
  if (!Tiff::Get() || !colourWanted) return GBM_ERR_OK;
  TiffFile file(fd, "r");
  TIFF *tif = file.get();
  uint32_t iccSize = 0;
  void *icc = nullptr;
  if (tif && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
    metadata->srgb = ColourTransform(static_cast<const uint8_t *>(icc), iccSize).Active();
  return GBM_ERR_OK;
}

namespace {

GBM_ERR ReadPalette(int, GbmImageHeader *header, GbmPaletteEntry *palette) {
  // Copies 2^bpp entries and so holds for depths up to 8 only. A 2-bit file copies 16, as its
  // buffer has 4 bits per pixel.
  std::memcpy(palette, Private<TiffState>(header)->palette, sizeof(GbmPaletteEntry) * (size_t(1) << header->bpp));
  return GBM_ERR_OK;
}

// Turns one row of file samples into one buffer row.
void ConvertRow(const TiffState &st, const uint8_t *src, int w, uint8_t *dst, size_t stride) {
  // Serves the three fast paths. The other two store their rows themselves and have nothing to do
  // here.
  switch (st.path) {
    case Path::Palette:
    case Path::Grey:
      if (st.bits == 2) Expand2To4(src, w, dst);
      else if (st.bits == 16) {
        // libtiff has already put 16-bit samples into the machine's byte order, so they can be
        // read as integers.
        const auto *s = reinterpret_cast<const uint16_t *>(src);
        for (int x = 0; x < w; ++x) dst[x] = Reduce16(s[x]);
        std::memset(dst + w, 0, stride - size_t(w));
      } else {
        // At 1, 4 and 8 bits file and buffer pack pixels alike, so the bytes are copied: 11 pixels
        // of 4 bits take 6 bytes. The rest of the row is cleared.
        size_t n = (size_t(w) * st.bits + 7) / 8;
        std::memcpy(dst, src, n);
        std::memset(dst + n, 0, stride - n);
      }
      break;
    case Path::Rgb:
      if (st.bits == 16) {
        const auto *s = reinterpret_cast<const uint16_t *>(src);
        for (int x = 0; x < w; ++x) {
          // The buffer holds blue first, the file red first.
          dst[x * 3] = Reduce16(s[x * 3 + 2]);
          dst[x * 3 + 1] = Reduce16(s[x * 3 + 1]);
          dst[x * 3 + 2] = Reduce16(s[x * 3]);
        }
      } else {
        for (int x = 0; x < w; ++x) {
          dst[x * 3] = src[x * 3 + 2];
          dst[x * 3 + 1] = src[x * 3 + 1];
          dst[x * 3 + 2] = src[x * 3];
        }
      }
      std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
      break;
    case Path::Samples:
    case Path::Rgba:
      break;
  }
}

// Bands of rows from strips or tiles, each plane's rows side by side; calls
// row(y, planeRows) for every image row top-down. `rows` counts the rows delivered.
// `budget` bounds the bands and tiles held here.
template <typename RowFn>
GBM_ERR ReadBands(TIFF *tif, int w, int h, int planes, unsigned bitsPerPixel, uint64_t budget, int *rows, RowFn row) {
  const size_t rowBytes = size_t((uint64_t(w) * bitsPerPixel + 7) / 8);
  // If libtiff counts a row differently, the samples are not laid out the way the offsets below
  // assume, so the read is refused.
  if (TIFFScanlineSize64(tif) != uint64_t(rowBytes)) return GBM_ERR_READ;
  const uint8_t *planeRows[kMaxSamples];
  // One buffer per plane; interleaved samples use a single one.
  std::vector<std::vector<uint8_t>> band(static_cast<size_t>(planes));
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0)
      return GBM_ERR_READ;
    uint64_t tileSize = TIFFTileSize64(tif), tileRow = TIFFTileRowSize64(tif);
    // Three conditions: a tile fits the budget, its rows lie within the tile buffer, and one band
    // of tiles across the image fits the budget for all planes together.
    if (tileSize == 0 || tileSize > budget || tileRow * th > tileSize || uint64_t(rowBytes) * th * planes > budget)
      return GBM_ERR_READ;
    // Tiles start on whole bytes only when a tile's row of samples does.
    uint64_t bitsPerTileRow = uint64_t(tw) * bitsPerPixel;
    // Tiles 20 pixels wide at 1 bit would put the second one at bit 20, where a byte copy cannot
    // place it. A single tile spanning the width is fine.
    if (bitsPerTileRow % 8 != 0 && uint64_t(tw) < uint64_t(w)) return GBM_ERR_READ;
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (auto &b : band) b.assign(rowBytes * th, 0);
    for (uint32_t y0 = 0; y0 < uint32_t(h); y0 += th) {
      for (int p = 0; p < planes; ++p) {
        for (uint32_t x0 = 0; x0 < uint32_t(w); x0 += tw) {
          // A failure loses the whole band, but rows handed over from earlier bands stay counted
          // in *rows.
          if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, uint16_t(p)), tile.data(), tmsize_t(tileSize)) < 0)
            return GBM_ERR_READ;
          size_t xb = size_t(uint64_t(x0) * bitsPerPixel / 8);
          // The last tile usually sticks out past the right edge. For a width of 100 bytes and
          // tiles of 64, the second one starts at 64 and contributes 36.
          size_t n = std::min<size_t>(size_t(tileRow), rowBytes - xb);
          for (uint32_t r = 0; r < th; ++r) std::memcpy(&band[size_t(p)][rowBytes * r + xb], &tile[size_t(tileRow) * r], n);
        }
      }
      // Rows of the last tiles below the image's bottom edge are not delivered.
      for (uint32_t r = 0; r < th && y0 + r < uint32_t(h); ++r) {
        for (int p = 0; p < planes; ++p) planeRows[p] = &band[size_t(p)][rowBytes * r];
        row(int(y0 + r), planeRows);
        *rows = int(y0 + r + 1);
      }
    }
    return GBM_ERR_OK;
  }
  uint32_t perStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
  // Without the tag libtiff reports a huge number, meaning one strip for everything; it is cut to
  // the image height, as is 0.
  if (perStrip == 0 || perStrip > uint32_t(h)) perStrip = uint32_t(h);
  uint64_t stripSize = uint64_t(rowBytes) * perStrip;
  if (stripSize * uint64_t(planes) > budget) {
    // Strips too big to hold (deep samples in one strip): libtiff decodes them row by row.
    if (planes != 1) return GBM_ERR_READ;
    std::vector<uint8_t> line(rowBytes);
    for (int y = 0; y < h; ++y) {
      // Rows are asked for strictly in order from 0, as libtiff requires for compressed strips.
      if (TIFFReadScanline(tif, line.data(), uint32_t(y), 0) < 0) return GBM_ERR_READ;
      planeRows[0] = line.data();
      row(y, planeRows);
      *rows = y + 1;
    }
    return GBM_ERR_OK;
  }
  // Not cleared between strips: a strip that comes out short is refused, so no stale bytes are
  // delivered.
  for (auto &b : band) b.resize(static_cast<size_t>(stripSize));
  for (uint32_t y0 = 0; y0 < uint32_t(h); y0 += perStrip) {
    // The last strip holds what is left: 100 rows in strips of 32 end with one of 4.
    uint32_t n = std::min(perStrip, uint32_t(h) - y0);
    tmsize_t want = tmsize_t(uint64_t(rowBytes) * n);
    for (int p = 0; p < planes; ++p)
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, uint16_t(p)), band[size_t(p)].data(), want) < want)
        return GBM_ERR_READ;
    for (uint32_t r = 0; r < n; ++r) {
      for (int p = 0; p < planes; ++p) planeRows[p] = &band[size_t(p)][rowBytes * r];
      row(int(y0 + r), planeRows);
      *rows = int(y0 + r + 1);
    }
  }
  return GBM_ERR_OK;
}

float HalfToFloat(uint16_t h) {
  int sign = h >> 15, exp = (h >> 10) & 31, frac = h & 1023;
  // Exponent 0 marks the subnormal numbers. Infinity becomes 65504, the largest finite half, and
  // NaN becomes 0. 0x3C00 has exponent 15 and fraction 0, so 1024 * 2^-10 = 1.
  float v = exp == 0 ? std::ldexp(float(frac), -24) : exp == 31 ? (frac ? 0.0f : 65504.0f) : std::ldexp(float(frac | 1024), exp - 25);
  return sign ? -v : v;
}

// One sample of a row as 8 bits (see the top of this file), or its raw value for palettes.
class SampleReader {
 public:
  explicit SampleReader(const TiffState &st) : bits_(st.bits), format_(st.format) {}

  // i counts samples from the start of the row, not pixels; for interleaved data the caller has
  // already multiplied by the samples per pixel.
  uint32_t Raw(const uint8_t *row, size_t i) const {
    switch (bits_) {
      case 8: return row[i];
      case 16: return reinterpret_cast<const uint16_t *>(row)[i];
      case 32: return reinterpret_cast<const uint32_t *>(row)[i];
      case 24: {
        // libtiff hands 24-bit samples over least significant byte first.
        const uint8_t *p = row + i * 3;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      }
      default: {
        // Other depths are gathered bit by bit, highest first. At 12 bits sample 1 starts at bit
        // 12, the low half of byte 1, and runs through byte 2.
        uint64_t bit = uint64_t(i) * bits_;
        uint32_t v = 0;
        for (int k = 0; k < bits_; ++k, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
      }
    }
  }

  uint8_t Get(const uint8_t *row, size_t i) const {
    if (format_ == SAMPLEFORMAT_IEEEFP) {
      double v = bits_ == 16 ? HalfToFloat(reinterpret_cast<const uint16_t *>(row)[i])
                 : bits_ == 32 ? double(reinterpret_cast<const float *>(row)[i])
                               : reinterpret_cast<const double *>(row)[i];
      if (!(v > 0)) return 0;  // also NaN
      // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Values above 1 are clipped to white.
      return v >= 1 ? 255 : uint8_t(v * 255 + 0.5);
    }
    uint32_t v = Raw(row, i);
    const int bits = bits_;
    // Signed samples run from the most negative (black) to the most positive (white).
    if (format_ == SAMPLEFORMAT_INT) v ^= 1u << (bits - 1);
    // For signed samples the sign bit has been flipped by now, so an 8-bit -128 arrives as 0 and
    // 127 as 255. A 16-bit 0xABCD yields 0xAB.
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    // Scales with rounding so that the largest value becomes 255: at 2 bits 1 gives (255 + 1) / 3
    // = 85.
    return uint8_t((v * 255 + max / 2) / max);
  }

 private:
  int bits_, format_;
};

GBM_ERR ReadSamples(TIFF *tif, const TiffState &st, int w, int h, int bpp, uint8_t *data, size_t stride,
                    uint64_t budget, int *rows) {
  const bool planar = st.planar == PLANARCONFIG_SEPARATE && st.samples > 1;
  const int planes = planar ? st.samples : 1;
  const size_t perPlaneRow = planar ? 1 : st.samples;
  uint16_t nExtra = 0, *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &nExtra, &extra);
  const int colours = int(st.samples) - int(nExtra);
  const int alphaAt = st.alpha ? colours : -1;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  const uint32_t mapSize = st.photometric == PHOTOMETRIC_PALETTE ? 1u << st.bits : 0;
  if (st.photometric == PHOTOMETRIC_PALETTE && !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return GBM_ERR_READ;
  bool eightBitMap = true;
  if (red)
    for (uint32_t i = 0; i < mapSize; ++i)
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBitMap = false;
  const SampleReader reader(st);
  const Rgb bg = st.background;
  // L*a*b* goes through LittleCMS a row at a time.
  const bool lab = IsLab(st.photometric);
  std::unique_ptr<LabToSrgb> labToSrgb;
  std::vector<float> labRow;
  std::vector<uint8_t> labRgb;
  if (lab) {
    labToSrgb = std::make_unique<LabToSrgb>();
    if (!labToSrgb->Ok()) return GBM_ERR_MEM;
    labRow.resize(size_t(w) * 3);
    labRgb.resize(size_t(w) * 3);
  }
  const double labMax = std::ldexp(1.0, st.bits) - 1, labScale = st.bits == 16 ? 1.0 / 256 : 1.0;
  return ReadBands(tif, w, h, planes, unsigned(st.bits * perPlaneRow), budget, rows, [&](int y, const uint8_t *const *planeRows) {
    uint8_t *dst = RowAt(data, stride, h, y, true);
    auto sample = [&](int x, int s) {
      return planar ? reader.Get(planeRows[s], size_t(x)) : reader.Get(planeRows[0], size_t(x) * st.samples + size_t(s));
    };
    auto raw = [&](int x, int s) {
      return planar ? reader.Raw(planeRows[s], size_t(x)) : reader.Raw(planeRows[0], size_t(x) * st.samples + size_t(s));
    };
    if (lab) {
      const uint32_t half = 1u << (st.bits - 1);
      for (int x = 0; x < w; ++x) {
        float *p = &labRow[size_t(x) * 3];
        p[0] = float(raw(x, 0) * 100.0 / labMax);
        for (int c = 1; c < 3; ++c) {
          uint32_t v = raw(x, c);
          // TIFF's a* and b* are two's complement; ICC's are offset by half the range.
          int64_t centred = st.photometric == PHOTOMETRIC_CIELAB ? int64_t(v ^ half) - half : int64_t(v) - half;
          p[c] = float(double(centred) * labScale);
        }
      }
      labToSrgb->Row(labRow.data(), labRgb.data(), w);
    }
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      switch (st.photometric) {
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
          b = labRgb[size_t(x) * 3], g = labRgb[size_t(x) * 3 + 1], r = labRgb[size_t(x) * 3 + 2];
          break;
        case PHOTOMETRIC_MINISBLACK: r = g = b = sample(x, 0); break;
        case PHOTOMETRIC_MINISWHITE: r = g = b = uint8_t(255 - sample(x, 0)); break;
        case PHOTOMETRIC_PALETTE: {
          uint32_t i = planar ? reader.Raw(planeRows[0], size_t(x)) : reader.Raw(planeRows[0], size_t(x) * st.samples);
          i &= mapSize - 1;
          auto c = [&](uint16_t v) { return eightBitMap ? uint8_t(v) : Reduce16(v); };
          r = c(red[i]), g = c(green[i]), b = c(blue[i]);
          break;
        }
        case PHOTOMETRIC_SEPARATED: {
          uint8_t bgr[3];
          CmykToBgr(sample(x, 0), sample(x, 1), sample(x, 2), colours == 4 ? sample(x, 3) : 0, bgr);
          b = bgr[0], g = bgr[1], r = bgr[2];
          break;
        }
        default: r = sample(x, 0), g = sample(x, 1), b = sample(x, 2); break;
      }
      if (alphaAt >= 0) {
        uint8_t a = sample(x, alphaAt);
        if (st.alpha == 2) {
          r = Blend(r, a, bg.r), g = Blend(g, a, bg.g), b = Blend(b, a, bg.b);
        } else {
          unsigned rest = 255u - a;
          r = uint8_t(std::min(255u, r + (bg.r * rest + 127) / 255));
          g = uint8_t(std::min(255u, g + (bg.g * rest + 127) / 255));
          b = uint8_t(std::min(255u, b + (bg.b * rest + 127) / 255));
        }
      }
      if (bpp == 24) dst[x * 3] = b, dst[x * 3 + 1] = g, dst[x * 3 + 2] = r;
      else dst[x] = r;
    }
    size_t used = size_t(w) * size_t(bpp / 8);
    std::memset(dst + used, 0, stride - used);
  });
}

// A 24-bit picture in the colour space of its embedded profile, converted to sRGB.
GBM_ERR Converted(TIFF *tif, const GbmImageHeader *header, uint8_t *data) {
  uint32_t iccSize = 0;
  void *icc = nullptr;
  // Without a profile the pixels stay as they are. The profile's memory belongs to libtiff, so
  // this must run while the file is still open.
  if (header->bpp == 24 && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
    ConvertToSrgb(header, static_cast<const uint8_t *>(icc), iccSize, data);
  return GBM_ERR_OK;
}

// Turns rows of the RGBA reader's premultiplied words into blue, green, red over the
// background.
void StoreRgbaRows(const uint32_t *src, int w, int n, Rgb bg, uint8_t *data, size_t stride, int h, int y0) {
  // y0 is the image row of the first raster row; the raster has no padding, so each row is exactly
  // w words on.
  for (int r = 0; r < n; ++r, src += w) {
    uint8_t *dst = RowAt(data, stride, h, y0 + r, true);
    for (int x = 0; x < w; ++x) {
      uint32_t p = src[x];
      // An opaque pixel has a rest of 0 and keeps its colour; an all-zero word shows the
      // background alone.
      unsigned a = TIFFGetA(p), rest = 255 - a;
      dst[x * 3] = uint8_t(std::min(255u, TIFFGetB(p) + (bg.b * rest + 127) / 255));
      dst[x * 3 + 1] = uint8_t(std::min(255u, TIFFGetG(p) + (bg.g * rest + 127) / 255));
      dst[x * 3 + 2] = uint8_t(std::min(255u, TIFFGetR(p) + (bg.r * rest + 127) / 255));
    }
    std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
  }
}

// libtiff's RGBA reader, a band of rows at a time so that its raster stays a fraction of the
// budget.
GBM_ERR ReadRgba(TIFF *tif, const TiffState &st, int w, int h, uint8_t *data, size_t stride, uint64_t budget) {
  char message[1024];
  // The rows are turned upright afterwards, with every other format's; libtiff must not.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFRGBAImage img;
  // The 0 asks libtiff to carry on after decoding errors where it can, which the errok option
  // builds on below.
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 0, message)) return GBM_ERR_READ;
  // Releases the reader's buffers on every way out from here on; a failed start above returns
  // before this exists.
  struct Ender {
    TIFFRGBAImage *img;
    ~Ender() { TIFFRGBAImageEnd(img); }
  } ender{&img};
  // The raster may take a quarter of the budget at 4 bytes a pixel, but holds at least one row. A
  // budget of 40,000,000 and a width of 1000 allow 2500 rows.
  uint64_t most = std::max<uint64_t>(1, budget / 4 / (uint64_t(w) * 4));
  uint32_t unit = 0;
  if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  // Whole strips or tiles per band, so that none is decoded twice.
  if (unit > 0 && unit < most) most = most / unit * unit;
  // Continuing with 2500 rows and strips of 64, the band has been rounded down to 39 * 64 = 2496.
  // The image height limits it too.
  const uint32_t band = uint32_t(std::min<uint64_t>(most, uint64_t(h)));
  // The reader's default is bottom-left. Asking for the orientation just set in the tag makes it
  // leave the row order alone.
  img.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster(size_t(w) * band);
  for (uint32_t y0 = 0; y0 < uint32_t(h); y0 += band) {
    uint32_t n = std::min(band, uint32_t(h) - y0);
    img.row_offset = int(y0);
    img.col_offset = 0;
    // The raster is reused, so without clearing it a band that fails to decode would show rows of
    // the one before. Cleared words come out as background.
    if (y0 > 0) std::fill(raster.begin(), raster.end(), 0u);
    int ok = TIFFRGBAImageGet(&img, raster.data(), uint32_t(w), n);
    // With errok a damaged band keeps whatever was decoded and the later bands are still tried.
    if (!ok && !st.errok) return GBM_ERR_READ;
    StoreRgbaRows(raster.data(), w, int(n), st.background, data, stride, h, int(y0));
  }
  return GBM_ERR_OK;
}

// Opens the file anew, returns to the page ReadHeader examined and follows the path chosen there.
// Colour conversion comes last and only after a complete read.
GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  if (!Tiff::Get()) return GBM_ERR_NOT_SUPP;
  const auto *st = Private<TiffState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  // Half the budget for libtiff's largest buffer, half for our bands and tiles.
  const uint64_t budget = ReadBudget(w, h, header->bpp) / 2;
  TiffFile file(fd, "r", budget);
  TIFF *tif = file.get();
  if (!tif) return GBM_ERR_READ;
  if (st->page > 0 && !TIFFSetDirectory(tif, tdir_t(st->page))) return GBM_ERR_READ;
  uint32_t fw = 0, fh = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fw);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fh);
  // The caller's buffer was sized from the header, so a page whose dimensions no longer match must
  // not be decoded into it.
  if (fw != uint32_t(w) || fh != uint32_t(h)) return GBM_ERR_READ;

  if (st->path == Path::Rgba) {
    GBM_ERR rc = ReadRgba(tif, *st, w, h, data, stride, budget);
    return rc == GBM_ERR_OK ? Converted(tif, header, data) : rc;
  }
  // Counts delivered rows even when the read fails, so that the part still missing is known.
  int rows = 0;
  GBM_ERR rc;
  if (st->path == Path::Samples) {
    rc = ReadSamples(tif, *st, w, h, header->bpp, data, stride, budget, &rows);
  } else {
    // The fast paths have a single plane, hence the 1. 16-bit RGB asks for 3 * 16 = 48 bits per
    // pixel.
    rc = ReadBands(tif, w, h, 1, unsigned(st->bits * st->samples), budget, &rows, [&](int y, const uint8_t *const *planeRows) {
      ConvertRow(*st, planeRows[0], w, RowAt(data, stride, h, y, true), stride);
    });
  }
  if (rc == GBM_ERR_OK) return Converted(tif, header, data);
  // Rows arrive top-down, so what is missing is the bottom of the buffer.
  return Truncated(st->errok, data, 0, stride * size_t(h - rows));
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
              const uint8_t *data, const Options &options) {
  if (!Tiff::Get()) return GBM_ERR_NOT_SUPP;
  const int w = header->w, h = header->h, bpp = header->bpp;
  const size_t stride = Stride(w, bpp);
  TiffFile file(fd, "w");
  TIFF *tif = file.get();
  if (!tif) return GBM_ERR_WRITE;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp == 24 ? 8 : bpp));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp == 24 ? 3 : 1));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, options.Has("uncompressed") ? COMPRESSION_NONE : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint16_t> map(3 * 256);
  if (bpp == 24) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      map[size_t(i)] = uint16_t(palette[i].r * 257);
      map[size_t(256 + i)] = uint16_t(palette[i].g * 257);
      map[size_t(512 + i)] = uint16_t(palette[i].b * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
  }
  const std::vector<uint8_t> profile = TagsSrgb(options) ? SrgbProfile() : std::vector<uint8_t>();
  if (!profile.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
  // TIFF's own directory holds the EXIF block's descriptive texts; its camera settings, which
  // need a directory of their own, are not kept.
  const std::vector<uint8_t> exif = UprightExif(options);
  for (unsigned tag : {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
                       TIFFTAG_ARTIST, TIFFTAG_COPYRIGHT}) {
    ExifField field;
    if (exif.empty() || !ExifEntry(exif.data(), exif.size(), tag, &field) || field.type != 2) continue;
    const char *text = reinterpret_cast<const char *>(exif.data() + field.at);
    const std::string value(text, strnlen(text, field.count));
    if (!value.empty()) TIFFSetField(tif, tag, value.c_str());
  }
  std::vector<uint8_t> row(stride);
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = data + stride * size_t(h - 1 - y);
    std::memcpy(row.data(), src, stride);
    if (bpp == 24) SwapRedBlue(row.data(), w);
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) return GBM_ERR_WRITE;
  }
  return file.Close() ? GBM_ERR_OK : GBM_ERR_WRITE;
}

}  // namespace

const Format kTiffFormat = {"TIFF", "Tagged Image File Format", "TIF TIFF", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24,
                            ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
