// WebP through libwebp. Every image reads as 24 bits, decoded flipped straight into the
// bottom-up buffer; alpha is composited over the background. Writes 24 bits, lossy with
// "quality=" (0 to 100, default 75) or "lossless".
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "format.h"
#include "io.h"
#include "library.h"
#include "orientation.h"
#include "pixels.h"
#include "read_budget.h"

namespace codec {
namespace {

// libwebp, loaded when a file of its format is first read or written.
#define WEBP_FUNCTIONS(X, A) \
  X(A, WebPEncodeBGR) \
  X(A, WebPEncodeLosslessBGR) \
  X(A, WebPFree) \
  X(A, WebPGetFeaturesInternal) \
  X(A, WebPIDecGetRGB) \
  X(A, WebPIDecode) \
  X(A, WebPIDelete) \
  X(A, WebPIUpdate) \
  X(A, WebPInitDecoderConfigInternal)

CODEC_LAZY_LIBRARY(Webp, WEBP_FUNCTIONS, WEBP_SONAME)

struct WebpState {
  uint8_t errok, alpha;
  Rgb background;
  uint32_t fileSize;  // RIFF size + 8: all the bytes the decoder needs
};

// Largest file we load whole: the biggest WebP image is 16383 x 16383 pixels.
constexpr uint64_t kMaxFile = uint64_t(1) << 30;

// The chunk of an extended file's RIFF list with that name: its data's offset and size.
bool FindChunk(int fd, uint64_t fileSize, const char *name, uint64_t *offset, uint32_t *size) {
  uint64_t at = 12;
  for (int i = 0; i < 4096 && at + 8 <= fileSize; ++i) {
    uint8_t head[8];
    if (ReadAt(fd, at, head, 8) != GBM_ERR_OK) return false;
    uint32_t n = Le32(head + 4);
    if (std::memcmp(head, name, 4) == 0) {
      if (at + 8 + n > fileSize) return false;
      *offset = at + 8;
      *size = n;
      return true;
    }
    at += 8 + uint64_t(n) + (n & 1);
  }
  return false;
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  if (!Webp::Get()) return GBM_ERR_NOT_SUPP;
  auto *st = Private<WebpState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  uint8_t head[64];
  ssize_t got = ReadUpTo(fd, 0, head, sizeof(head));
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return GBM_ERR_BAD_MAGIC;
  uint64_t riff = uint64_t(head[4]) | uint64_t(head[5]) << 8 | uint64_t(head[6]) << 16 | uint64_t(head[7]) << 24;
  if (riff + 8 > kMaxFile) return GBM_ERR_READ;
  st->fileSize = uint32_t(riff + 8);
  WebPBitstreamFeatures f;
  if (WebPGetFeaturesInternal(head, size_t(got), &f, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return GBM_ERR_READ;
  header->w = f.width;
  header->h = f.height;
  header->bpp = 24;
  st->alpha = f.has_alpha != 0;
  // The extended format's flags tell whether an EXIF chunk follows the picture.
  uint64_t at = 0;
  uint32_t n = 0;
  if (got >= 21 && std::memcmp(head + 12, "VP8X", 4) == 0 && (head[20] & 0x08) &&
      FindChunk(fd, st->fileSize, "EXIF", &at, &n) && n <= (1u << 20)) {
    std::vector<uint8_t> exif(n);
    if (ReadAt(fd, at, exif.data(), n) == GBM_ERR_OK) SetOrientation(header, ExifOrientation(exif.data(), n));
  }
  return GBM_ERR_OK;
}

}  // namespace

GBM_ERR ReadWebpMetadata(int fd, bool colourWanted, GbmMetadata *metadata) {
  if (!Webp::Get()) return GBM_ERR_OK;
  uint8_t head[21];
  if (ReadUpTo(fd, 0, head, sizeof head) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBP", 4) != 0 || std::memcmp(head + 12, "VP8X", 4) != 0)
    return GBM_ERR_OK;
  const uint64_t fileSize = uint64_t(Le32(head + 4)) + 8;
  uint64_t at = 0;
  uint32_t n = 0;
  if ((head[20] & 0x08) && FindChunk(fd, fileSize, "EXIF", &at, &n) && n <= GBM_MAX_EXIF &&
      ReadAt(fd, at, metadata->exif, n) == GBM_ERR_OK) {
    metadata->exif_size = n;
    // Some writers keep JPEG's prefix inside the chunk.
    if (n >= 6 && std::memcmp(metadata->exif, "Exif\0\0", 6) == 0) {
      std::memmove(metadata->exif, metadata->exif + 6, n - 6);
      metadata->exif_size = n - 6;
    }
  }
  if (colourWanted && (head[20] & 0x20) && FindChunk(fd, fileSize, "ICCP", &at, &n) && n <= (1u << 24)) {
    std::vector<uint8_t> icc(n);
    if (ReadAt(fd, at, icc.data(), n) == GBM_ERR_OK) metadata->srgb = ColourTransform(icc.data(), icc.size()).Active();
  }
  return GBM_ERR_OK;
}

namespace {

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *) { return GBM_ERR_OK; }

// Composites n rows of premultiplied blue, green, red, alpha into buffer rows first.. on.
void StoreBgra(const uint8_t *src, int w, int n, Rgb bg, uint8_t *data, size_t stride, int first) {
  for (int r = 0; r < n; ++r) {
    uint8_t *dst = data + stride * size_t(first + r);
    for (int x = 0; x < w; ++x, src += 4) {
      unsigned rest = 255u - src[3];
      dst[x * 3] = uint8_t(src[0] + (bg.b * rest + 127) / 255);
      dst[x * 3 + 1] = uint8_t(src[1] + (bg.g * rest + 127) / 255);
      dst[x * 3 + 2] = uint8_t(src[2] + (bg.r * rest + 127) / 255);
    }
  }
}

// Decodes what the data holds into config's output; OK, or SUSPENDED when the data ends
// early. *rows counts the output rows decoded, from the top of the picture (or of its crop).
VP8StatusCode DecodeIncrementally(const uint8_t *file, size_t size, WebPDecoderConfig *config, int *rows) {
  *rows = 0;
  WebPIDecoder *idec = WebPIDecode(file, size, config);
  if (!idec) return VP8_STATUS_OUT_OF_MEMORY;
  VP8StatusCode status = WebPIUpdate(idec, file, size);
  int lastY = 0;
  if ((status == VP8_STATUS_SUSPENDED || status == VP8_STATUS_OK) && WebPIDecGetRGB(idec, &lastY, nullptr, nullptr, nullptr))
    *rows = lastY;
  WebPIDelete(idec);
  return status;
}

// A picture with alpha in four bands, each cropped from a decode of its own: libwebp keeps 4
// or more bytes a pel of its own for lossless pictures (more with its Huffman tables), and a
// raster of ours for the whole picture beside it would break the read budget. A quarter of
// the picture, one byte a pel, leaves room; it costs one and a half decodes more.
constexpr int kAlphaBands = 4;

VP8StatusCode DecodeAlphaInBands(const uint8_t *file, size_t size, WebPDecoderConfig &config, int w, int h, Rgb bg,
                                 uint8_t *data, size_t stride, int *rows) {
  const int band = (h + kAlphaBands - 1) / kAlphaBands;
  std::unique_ptr<uint8_t[]> bgra(new uint8_t[size_t(w) * 4 * size_t(band)]);
  *rows = 0;
  for (int y0 = 0; y0 < h; y0 += band) {
    const int n = std::min(band, h - y0);
    config.options.use_cropping = 1;
    config.options.crop_left = 0;
    config.options.crop_top = y0;
    config.options.crop_width = w;
    config.options.crop_height = n;
    config.output.colorspace = MODE_bgrA;
    config.output.u.RGBA.rgba = bgra.get();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = size_t(w) * 4 * size_t(n);
    int got = 0;
    VP8StatusCode status = DecodeIncrementally(file, size, &config, &got);
    if (status == VP8_STATUS_OK) got = n;
    // Flipped within the band: the decoded rows are its last ones, image rows y0 and on.
    StoreBgra(bgra.get() + size_t(n - got) * size_t(w) * 4, w, got, bg, data, stride, h - y0 - got);
    *rows = y0 + got;
    if (status != VP8_STATUS_OK) return status;
  }
  return VP8_STATUS_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  if (!Webp::Get()) return GBM_ERR_NOT_SUPP;
  const auto *st = Private<WebpState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  // No more than the file holds, whatever its header claims.
  int64_t size = FileSize(fd);
  size_t want = size >= 0 && uint64_t(size) < st->fileSize ? size_t(size) : st->fileSize;
  std::vector<uint8_t> file(want);
  ssize_t got = ReadUpTo(fd, 0, file.data(), file.size());
  if (got < 0) return GBM_ERR_READ;
  bool truncated = size_t(got) < st->fileSize;
  if (truncated && !st->errok) return GBM_ERR_READ;

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) return GBM_ERR_MEM;
  if (WebPGetFeaturesInternal(file.data(), size_t(got), &config.input, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return GBM_ERR_READ;
  if (config.input.width != w || config.input.height != h) return GBM_ERR_READ;
  config.options.flip = 1;
  config.output.is_external_memory = 1;
  VP8StatusCode status;
  int rows = 0;
  // Our raster and libwebp's own (as large, and some tables) must stay clear of the budget.
  const uint64_t raster = uint64_t(w) * 4 * uint64_t(h);
  if (st->alpha && 2 * raster + (uint64_t(16) << 20) > ReadBudget(w, h, 24)) {
    status = DecodeAlphaInBands(file.data(), size_t(got), config, w, h, st->background, data, stride, &rows);
  } else if (st->alpha) {
    // Premultiplied, so compositing is one multiply-add per channel. Not cleared: pages are
    // committed only as decoded rows arrive, and only those rows are read back.
    const size_t bytes = size_t(w) * 4 * size_t(h);
    std::unique_ptr<uint8_t[]> bgra(new uint8_t[bytes]);
    config.output.colorspace = MODE_bgrA;
    config.output.u.RGBA.rgba = bgra.get();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = bytes;
    status = DecodeIncrementally(file.data(), size_t(got), &config, &rows);
    if (status == VP8_STATUS_OK) rows = h;
    // Rows arrive top-down; flipped, the missing ones are at the start of the buffer.
    StoreBgra(&bgra[size_t(h - rows) * size_t(w) * 4], w, rows, st->background, data, stride, h - rows);
  } else {
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = data;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * size_t(h);
    status = DecodeIncrementally(file.data(), size_t(got), &config, &rows);
    if (status == VP8_STATUS_OK) rows = h;
  }
  if (status == VP8_STATUS_OUT_OF_MEMORY) return GBM_ERR_MEM;
  if (status != VP8_STATUS_OK && (!st->errok || status != VP8_STATUS_SUSPENDED)) return GBM_ERR_READ;
  for (int y = 0; y < h; ++y) std::memset(data + stride * size_t(y) + size_t(w) * 3, 0, stride - size_t(w) * 3);
  if (rows < h) std::memset(data, 0, stride * size_t(h - rows));
  uint64_t at = 0;
  uint32_t n = 0;
  if (ColourWanted(header) && file.size() > 20 && std::memcmp(file.data() + 12, "VP8X", 4) == 0 &&
      (file[20] & 0x20) && FindChunk(fd, size_t(got), "ICCP", &at, &n))
    ConvertToSrgb(header, file.data() + at, n, data);
  return GBM_ERR_OK;
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *, const uint8_t *data,
              const Options &options) {
  if (!Webp::Get()) return GBM_ERR_NOT_SUPP;
  const int w = header->w, h = header->h;
  if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) return GBM_ERR_BAD_SIZE;
  long quality = options.Number("quality", 75);
  if (quality < 0 || quality > 100) return GBM_ERR_BAD_OPTION;
  const int stride = int(Stride(w, 24));
  // The top row is the last in the buffer; a negative stride walks up from it.
  const uint8_t *top = data + size_t(stride) * size_t(h - 1);
  uint8_t *out = nullptr;
  size_t size = options.Has("lossless") ? WebPEncodeLosslessBGR(top, w, h, -stride, &out)
                                        : WebPEncodeBGR(top, w, h, -stride, float(quality), &out);
  if (size == 0 || !out) return GBM_ERR_MEM;
  struct Owned {
    uint8_t *bytes;
    ~Owned() { WebPFree(bytes); }
  } owned{out};
  const std::vector<uint8_t> exif = UprightExif(options);
  const std::vector<uint8_t> icc = TagsSrgb(options) ? SrgbProfile() : std::vector<uint8_t>();
  Writer writer(fd);
  if (exif.empty() && icc.empty()) {
    writer.Put(out, size);
    return writer.Finish();
  }
  // The extended format: the encoder's picture chunk between a profile and an EXIF chunk.
  if (size < 20 || std::memcmp(out, "RIFF", 4) != 0) return GBM_ERR_MEM;
  const uint8_t *picture = out + 12;
  const size_t pictureSize = size - 12;
  auto chunkSize = [](size_t n) { return 8 + n + (n & 1); };
  const size_t riff = 4 + chunkSize(10) + (icc.empty() ? 0 : chunkSize(icc.size())) + pictureSize +
                      (exif.empty() ? 0 : chunkSize(exif.size()));
  if (riff > 0xFFFFFFF0u) return GBM_ERR_BAD_SIZE;
  auto chunk = [&writer](const char *name, const uint8_t *data, size_t n) {
    writer.Put(name, 4);
    writer.Le32(uint32_t(n));
    writer.Put(data, n);
    if (n & 1) writer.Byte(0);
  };
  writer.Put("RIFF", 4);
  writer.Le32(uint32_t(riff));
  writer.Put("WEBP", 4);
  uint8_t vp8x[10] = {uint8_t((icc.empty() ? 0 : 0x20) | (exif.empty() ? 0 : 0x08)), 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    vp8x[4 + i] = uint8_t(unsigned(w - 1) >> (8 * i));
    vp8x[7 + i] = uint8_t(unsigned(h - 1) >> (8 * i));
  }
  chunk("VP8X", vp8x, sizeof vp8x);
  if (!icc.empty()) chunk("ICCP", icc.data(), icc.size());
  writer.Put(picture, pictureSize);
  if (!exif.empty()) chunk("EXIF", exif.data(), exif.size());
  return writer.Finish();
}

}  // namespace

const Format kWebpFormat = {"WebP", "WebP image", "WEBP", GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
