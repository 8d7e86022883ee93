// WebP through libwebp. Every image reads as 24 bits, decoded flipped straight into the
// bottom-up buffer; alpha is composited over the background. An animation reads frame 0, or
// frame N with "index=N", composed by libwebp's animation decoder. Only the chunks a decode
// needs are read, gathered by a walk over the RIFF list that moves forward inside the file;
// the rest (metadata, padding) is passed over by its length. Pictures of a megapixel and more
// decode on libwebp's second thread. An animation also plays frame by frame (OpenWebpFrames),
// composed by the same decoder. Writes 24 bits, lossy with "quality=" (0 to 100,
// default 75) or "lossless".
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "cores.h"
#include "format.h"
#include "frame_players.h"
#include "io.h"
#include "library.h"
#include "orientation.h"
#include "pixels.h"
#include "read_budget.h"
#include "sandbox/sandbox.h"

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

// libwebpdemux, for animations.
#define WEBP_DEMUX_FUNCTIONS(X, A) \
  X(A, WebPAnimDecoderDelete) \
  X(A, WebPAnimDecoderGetInfo) \
  X(A, WebPAnimDecoderGetNext) \
  X(A, WebPAnimDecoderNewInternal) \
  X(A, WebPAnimDecoderOptionsInitInternal) \
  X(A, WebPAnimDecoderReset)

CODEC_LAZY_LIBRARY(WebpDemux, WEBP_DEMUX_FUNCTIONS, WEBPDEMUX_SONAME)

struct WebpState {
  uint8_t errok, alpha, animated;
  Rgb background;
  uint32_t fileSize;  // RIFF size + 8: all the bytes the decoder needs
  int32_t frame;      // the frame of an animation asked for
};

// Largest RIFF list: the biggest WebP image is 16383 x 16383 pixels.
constexpr uint64_t kMaxFile = uint64_t(1) << 30;
// Chunks walked at most; an animation of this many frames is past any real one.
constexpr int kMaxChunks = 1 << 20;

// The chunks a read needs, gathered from the file's RIFF list: the picture's own (VP8X, the
// colour profile, alpha, the coded picture, an animation's frames up to the one asked for)
// as one RIFF list in memory, when asked for; where the EXIF chunk lies; how many frames the
// list holds.
struct Gathered {
  std::vector<uint8_t> bytes;
  size_t iccAt = 0, iccSize = 0;  // in bytes
  uint64_t exifAt = 0, profileAt = 0;  // in the file
  uint32_t exifSize = 0, profileSize = 0;
  int frames = 0;
};

bool Kept(const uint8_t *type) {
  for (const char *t : {"VP8X", "ICCP", "ANIM", "ANMF", "ALPH", "VP8 ", "VP8L"})
    if (std::memcmp(type, t, 4) == 0) return true;
  return false;
}

// Walks the RIFF list (each chunk after the last, at most to the file's end); with keep, the
// needed chunks' bytes go into g->bytes, frames past lastFrame left out. A chunk that the file
// cuts short is kept as far as it goes and ends the walk. The list's size is the file's less
// the chunks left out, so the decoder meets a cut or a chunk longer than the list as it
// would in the file.
GBM_ERR Gather(int fd, uint64_t riffEnd, bool keep, int lastFrame, Gathered *g) {
  int64_t fileSize = FileSize(fd);
  if (fileSize < 12) return GBM_ERR_READ;
  const uint64_t end = std::min(riffEnd, uint64_t(fileSize));
  Reader in(fd, 12);
  uint64_t dropped = 0;
  if (keep) {
    g->bytes.assign({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
  }
  for (int i = 0; i < kMaxChunks && in.Offset() + 8 <= end; ++i) {
    uint8_t head[8];
    if (!in.Read(head, 8)) return GBM_ERR_READ;
    const uint32_t n = Le32(head + 4);
    const uint64_t padded = uint64_t(n) + (n & 1), at = in.Offset();
    const bool frame = std::memcmp(head, "ANMF", 4) == 0;
    if (frame) ++g->frames;
    if (std::memcmp(head, "EXIF", 4) == 0 && at + n <= end) g->exifAt = at, g->exifSize = n;
    if (std::memcmp(head, "ICCP", 4) == 0 && at + n <= end) g->profileAt = at, g->profileSize = n;
    if (keep && Kept(head) && !(frame && g->frames > lastFrame + 1)) {
      if (std::memcmp(head, "ICCP", 4) == 0) g->iccAt = g->bytes.size() + 8, g->iccSize = n;
      const size_t have = size_t(std::min<uint64_t>(padded, end - at));
      if (g->bytes.size() + 8 + have > kMaxFile) return GBM_ERR_READ;
      g->bytes.insert(g->bytes.end(), head, head + 8);
      const size_t old = g->bytes.size();
      g->bytes.resize(old + have);
      if (!in.Read(g->bytes.data() + old, have)) return GBM_ERR_READ;
      if (have < padded) break;
    } else {
      dropped += std::min<uint64_t>(8 + padded, riffEnd - (at - 8));
      if (!in.Skip(padded)) return GBM_ERR_READ;
    }
  }
  if (keep) {
    if (g->iccSize > 0 && g->iccAt + g->iccSize > g->bytes.size()) g->iccSize = 0;
    const uint32_t riff = uint32_t(riffEnd - 8 - std::min(dropped, riffEnd - 8));
    for (int k = 0; k < 4; ++k) g->bytes[size_t(4 + k)] = uint8_t(riff >> (8 * k));
  }
  return GBM_ERR_OK;
}

// Bytes a pel an animation costs libwebp: the canvas it composes and the one it keeps for
// disposal, four bytes a pel each.
constexpr uint64_t kAnimationBytesPerPel = 8;

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  if (!Webp::Get()) return GBM_ERR_NOT_SUPP;
  auto *st = Private<WebpState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  long index = 0;
  if (options.Has("index") && !options.Index(0x7fffffff, &index)) return GBM_ERR_BAD_OPTION;
  st->frame = int32_t(index);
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
  st->animated = f.has_animation != 0;
  // Only the extended format has more than the picture's chunk.
  if (got < 21 || std::memcmp(head + 12, "VP8X", 4) != 0) return index > 0 ? GBM_ERR_BAD_OPTION : GBM_ERR_OK;
  Gathered g;
  if (Gather(fd, st->fileSize, false, 0, &g) != GBM_ERR_OK) return GBM_ERR_READ;
  if (st->animated) {
    if (!WebpDemux::Get()) return GBM_ERR_NOT_SUPP;
    if (index >= g.frames) return g.frames == 0 ? GBM_ERR_READ : GBM_ERR_BAD_OPTION;
    if (f.width > 0 && f.height > 0 &&
        uint64_t(f.width) * uint64_t(f.height) * kAnimationBytesPerPel + riff > ReadBudget(f.width, f.height, 24))
      return GBM_ERR_MEM;
  } else if (index > 0) {
    return GBM_ERR_BAD_OPTION;
  }
  // The extended format's flags tell whether an EXIF chunk follows the picture.
  if ((head[20] & 0x08) && g.exifSize > 0 && g.exifSize <= (1u << 20)) {
    std::vector<uint8_t> exif(g.exifSize);
    if (ReadAt(fd, g.exifAt, exif.data(), exif.size()) == GBM_ERR_OK)
      SetOrientation(header, ExifOrientation(exif.data(), exif.size()));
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
  Gathered g;
  if (Gather(fd, uint64_t(Le32(head + 4)) + 8, false, 0, &g) != GBM_ERR_OK) return GBM_ERR_OK;
  const uint32_t n = g.exifSize;
  if ((head[20] & 0x08) && n > 0 && n <= GBM_MAX_EXIF && ReadAt(fd, g.exifAt, metadata->exif, n) == GBM_ERR_OK) {
    metadata->exif_size = n;
    // Some writers keep JPEG's prefix inside the chunk.
    if (n >= 6 && std::memcmp(metadata->exif, "Exif\0\0", 6) == 0) {
      std::memmove(metadata->exif, metadata->exif + 6, n - 6);
      metadata->exif_size = n - 6;
    }
  }
  if (colourWanted && (head[20] & 0x20) && g.profileSize > 0 && g.profileSize <= (1u << 24)) {
    std::vector<uint8_t> icc(g.profileSize);
    if (ReadAt(fd, g.profileAt, icc.data(), icc.size()) == GBM_ERR_OK)
      metadata->srgb = ColourTransform(icc.data(), icc.size()).Active();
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

struct AnimFree {
  void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};

// Frame st->frame of an animation, composed by libwebp on its canvas (premultiplied blue,
// green, red, alpha, top-down), then over the background into the buffer.
GBM_ERR ReadAnimation(const WebpState &st, const Gathered &g, int w, int h, uint8_t *data, size_t stride) {
  if (!WebpDemux::Get()) return GBM_ERR_NOT_SUPP;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION)) return GBM_ERR_MEM;
  options.color_mode = MODE_bgrA;
  options.use_threads = AllowedCores() > 1;
  const WebPData input = {g.bytes.data(), g.bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimFree> dec(WebPAnimDecoderNewInternal(&input, &options, WEBP_DEMUX_ABI_VERSION));
  if (!dec) return GBM_ERR_READ;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info) || int64_t(info.canvas_width) != w ||
      int64_t(info.canvas_height) != h || int64_t(info.frame_count) <= st.frame)
    return GBM_ERR_READ;
  uint8_t *canvas = nullptr;
  for (int i = 0; i <= st.frame; ++i) {
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp) || !canvas) return GBM_ERR_READ;
  }
  for (int y = 0; y < h; ++y) StoreBgra(canvas + size_t(w) * 4 * size_t(y), w, 1, st.background, data, stride, h - 1 - y);
  return GBM_ERR_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  if (!Webp::Get()) return GBM_ERR_NOT_SUPP;
  const auto *st = Private<WebpState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  Gathered g;
  if (Gather(fd, st->fileSize, true, st->frame, &g) != GBM_ERR_OK) return GBM_ERR_READ;
  // No more than the file holds, whatever its header claims.
  int64_t size = FileSize(fd);
  bool truncated = size < 0 || uint64_t(size) < st->fileSize;
  if (truncated && !st->errok)
    return Because(GBM_ERR_READ, "truncated: the file has " + std::to_string(size) + " of the " +
                                     std::to_string(st->fileSize) + " bytes its header gives");
  const uint8_t *file = g.bytes.data();
  const size_t got = g.bytes.size();
  // The extended format's flags tell whether the profile is to be used.
  const bool icc = ColourWanted(header) && g.iccSize > 0 && got > 20 && std::memcmp(file + 12, "VP8X", 4) == 0 &&
                   (file[20] & 0x20);

  if (st->animated) {
    GBM_ERR rc = ReadAnimation(*st, g, w, h, data, stride);
    if (rc != GBM_ERR_OK) return rc;
    for (int y = 0; y < h; ++y) std::memset(data + stride * size_t(y) + size_t(w) * 3, 0, stride - size_t(w) * 3);
    if (icc) ConvertToSrgb(header, file + g.iccAt, g.iccSize, data);
    return GBM_ERR_OK;
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) return GBM_ERR_MEM;
  if (WebPGetFeaturesInternal(file, got, &config.input, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return GBM_ERR_READ;
  if (config.input.width != w || config.input.height != h) return GBM_ERR_READ;
  config.options.flip = 1;
  // The second thread filters rows behind the decoding; it pays off only on big pictures
  // with enough coded data a pel (measured: a 24-megapixel photo at 0.4 bits a pel gains a
  // sixth, a smooth one at 0.03 loses as much).
  const uint64_t pels = uint64_t(w) * uint64_t(h);
  config.options.use_threads = AllowedCores() > 1 && pels >= (uint64_t(1) << 20) && uint64_t(got) * 80 >= pels;
  config.output.is_external_memory = 1;
  VP8StatusCode status;
  int rows = 0;
  // Our raster and libwebp's own (as large, and some tables) must stay clear of the budget.
  const uint64_t raster = uint64_t(w) * 4 * uint64_t(h);
  if (st->alpha && 2 * raster + (uint64_t(16) << 20) > ReadBudget(w, h, 24)) {
    status = DecodeAlphaInBands(file, got, config, w, h, st->background, data, stride, &rows);
  } else if (st->alpha) {
    // Premultiplied, so compositing is one multiply-add per channel. Not cleared: pages are
    // committed only as decoded rows arrive, and only those rows are read back.
    const size_t bytes = size_t(w) * 4 * size_t(h);
    std::unique_ptr<uint8_t[]> bgra(new uint8_t[bytes]);
    config.output.colorspace = MODE_bgrA;
    config.output.u.RGBA.rgba = bgra.get();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = bytes;
    status = DecodeIncrementally(file, got, &config, &rows);
    if (status == VP8_STATUS_OK) rows = h;
    // Rows arrive top-down; flipped, the missing ones are at the start of the buffer.
    StoreBgra(&bgra[size_t(h - rows) * size_t(w) * 4], w, rows, st->background, data, stride, h - rows);
  } else {
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = data;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * size_t(h);
    status = DecodeIncrementally(file, got, &config, &rows);
    if (status == VP8_STATUS_OK) rows = h;
  }
  if (status == VP8_STATUS_OUT_OF_MEMORY) return GBM_ERR_MEM;
  if (status != VP8_STATUS_OK && (!st->errok || status != VP8_STATUS_SUSPENDED))
    return Because(GBM_ERR_READ, status == VP8_STATUS_SUSPENDED || status == VP8_STATUS_NOT_ENOUGH_DATA
                                     ? "truncated: the compressed data ends early"
                                     : "damaged compressed data (libwebp status " + std::to_string(int(status)) + ")");
  for (int y = 0; y < h; ++y) std::memset(data + stride * size_t(y) + size_t(w) * 3, 0, stride - size_t(w) * 3);
  if (rows < h) std::memset(data, 0, stride * size_t(h - rows));
  if (icc) ConvertToSrgb(header, file + g.iccAt, g.iccSize, data);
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

// An animation played frame by frame: libwebp composes each frame (ANMF placement, blending and
// disposal, the canvas cleared to transparent as browsers do) on its own canvas and keeps one
// more for disposal; the coded frames stay in memory, the decoded ones never do.
class WebpPlayer : public FramePlayer {
 public:
  bool Begin(int fd);
  int Next(const uint8_t **rgba, int *delayMs) override;
  bool Restart() override {
    WebPAnimDecoderReset(dec_.get());
    shown_ = 0, timestamp_ = 0;
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;  // the chunks the frames need: the decoder reads them in place
  std::unique_ptr<WebPAnimDecoder, AnimFree> dec_;
  std::vector<uint8_t> out_, scratch_;
  std::unique_ptr<ColourTransform> colour_;  // the file's profile, as the still read uses it
  int frames_ = 0, shown_ = 0, timestamp_ = 0;
  bool cut_ = false;  // the file ends inside a frame: the frames before it play
};

// Cuts the gathered list after its last whole chunk, with the RIFF size to match; true when
// something was cut.
bool KeepWholeChunks(std::vector<uint8_t> *bytes) {
  size_t at = 12;
  while (at + 8 <= bytes->size()) {
    const uint64_t n = Le32(bytes->data() + at + 4);
    if (at + 8 + n + (n & 1) > bytes->size()) break;
    at += size_t(8 + n + (n & 1));
  }
  const bool cut = at != bytes->size();
  bytes->resize(at);
  const uint32_t riff = uint32_t(at - 8);
  for (int k = 0; k < 4; ++k) (*bytes)[size_t(4 + k)] = uint8_t(riff >> (8 * k));
  return cut;
}

bool WebpPlayer::Begin(int fd) {
  if (!Webp::Get() || !WebpDemux::Get()) return false;
  uint8_t head[30];
  if (ReadUpTo(fd, 0, head, sizeof head) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBPVP8X", 8) != 0 || !(head[20] & 0x02))
    return false;
  const uint64_t riff = uint64_t(Le32(head + 4)) + 8;
  const int64_t cw = int64_t(head[24] | head[25] << 8 | head[26] << 16) + 1;
  const int64_t ch = int64_t(head[27] | head[28] << 8 | head[29] << 16) + 1;
  if (cw * ch > kMostFramePels || riff > kMaxFile) return false;
  Gathered g;
  if (Gather(fd, riff, true, kMaxChunks, &g) != GBM_ERR_OK) return false;
  if ((head[20] & 0x20) && g.iccSize > 0) colour_ = std::make_unique<ColourTransform>(g.bytes.data() + g.iccAt, g.iccSize);
  bytes_ = std::move(g.bytes);
  cut_ = KeepWholeChunks(&bytes_);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION)) return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;  // one frame at a time: a second thread would only wait
  const WebPData input = {bytes_.data(), bytes_.size()};
  dec_.reset(WebPAnimDecoderNewInternal(&input, &options, WEBP_DEMUX_ABI_VERSION));
  WebPAnimInfo info;
  if (!dec_ || !WebPAnimDecoderGetInfo(dec_.get(), &info) || info.canvas_width != uint32_t(cw) ||
      info.canvas_height != uint32_t(ch) || info.frame_count < 2)
    return false;
  w_ = int(cw), h_ = int(ch);
  // The plays in all: 0 for ever (gif2webp adds GIF's first play to its repeats).
  loops_ = int(std::min<uint32_t>(info.loop_count, 0x7fffffff));
  frames_ = int(info.frame_count);
  return true;
}

int WebpPlayer::Next(const uint8_t **rgba, int *delayMs) {
  *rgba = out_.empty() ? nullptr : out_.data();
  if (shown_ == frames_) return cut_ ? -1 : 0;
  uint8_t *canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec_.get(), &canvas, &timestamp) || canvas == nullptr) {
    shown_ = frames_;
    return -1;
  }
  ++shown_;
  *delayMs = std::max(0, timestamp - timestamp_);
  timestamp_ = timestamp;
  FlattenCanvas(canvas, size_t(w_) * size_t(h_), &out_);
  if (colour_) ConvertRegion(*colour_, out_.data(), w_, 0, 0, w_, h_, &scratch_);
  *rgba = out_.data();
  return 1;
}

}  // namespace

std::unique_ptr<FramePlayer> OpenWebpFrames(int fd) {
  auto player = std::make_unique<WebpPlayer>();
  if (!player->Begin(fd)) return nullptr;
  return player;
}

const Format kWebpFormat = {"WebP", "WebP image", "WEBP", GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
