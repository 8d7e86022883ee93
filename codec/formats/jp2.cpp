// JPEG 2000 through libopenjp2: JP2 files and bare codestreams (J2K, J2C, JPC), decoded on
// libopenjp2's own threads. One component (or any number the header names grey) reads as 8
// bits with a grey palette; grey with alpha, three components (RGB, or sYCC and e-sYCC turned
// into RGB), four that the header names CMYK and any of these with alpha read as 24 bits,
// alpha composited over the background. Samples of any depth scale to 8 bits; subsampled
// components are spread over the pixels they cover. "errok" accepts a truncated codestream
// (libopenjp2 then decodes what it has at lower quality).
#include <openjpeg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "cores.h"
#include "format.h"
#include "io.h"
#include "library.h"
#include "pixels.h"
#include "read_budget.h"

namespace codec {
namespace {

// libopenjp2, loaded when a file of its format is first read or written.
#define OPENJPEG_FUNCTIONS(X, A) \
  X(A, opj_codec_set_threads) \
  X(A, opj_create_decompress) \
  X(A, opj_decode) \
  X(A, opj_decoder_set_strict_mode) \
  X(A, opj_destroy_codec) \
  X(A, opj_end_decompress) \
  X(A, opj_image_destroy) \
  X(A, opj_read_header) \
  X(A, opj_set_default_decoder_parameters) \
  X(A, opj_set_error_handler) \
  X(A, opj_set_info_handler) \
  X(A, opj_set_warning_handler) \
  X(A, opj_setup_decoder) \
  X(A, opj_stream_create) \
  X(A, opj_stream_destroy) \
  X(A, opj_stream_set_read_function) \
  X(A, opj_stream_set_seek_function) \
  X(A, opj_stream_set_skip_function) \
  X(A, opj_stream_set_user_data) \
  X(A, opj_stream_set_user_data_length)

CODEC_LAZY_LIBRARY(OpenJpeg, OPENJPEG_FUNCTIONS, OPENJPEG_SONAME)

struct Jp2State {
  uint8_t errok, codestream, grey, alpha, sycc, cmyk;
  Rgb background;
};

constexpr uint32_t kMaxComponents = 5;  // CMYK with alpha
const uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

struct Client {
  int fd;
  uint64_t offset, size;
};

OPJ_SIZE_T ReadProc(void *buffer, OPJ_SIZE_T n, void *user) {
  auto *c = static_cast<Client *>(user);
  ssize_t got = ReadUpTo(c->fd, c->offset, buffer, n);
  if (got <= 0) return OPJ_SIZE_T(-1);
  c->offset += uint64_t(got);
  return OPJ_SIZE_T(got);
}

OPJ_OFF_T SkipProc(OPJ_OFF_T n, void *user) {
  auto *c = static_cast<Client *>(user);
  if (n < 0 && uint64_t(-n) > c->offset) return -1;
  c->offset = uint64_t(int64_t(c->offset) + n);
  return n;
}

OPJ_BOOL SeekProc(OPJ_OFF_T to, void *user) {
  auto *c = static_cast<Client *>(user);
  if (to < 0 || uint64_t(to) > c->size) return OPJ_FALSE;
  c->offset = uint64_t(to);
  return OPJ_TRUE;
}

void Quiet(const char *, void *) {}

// The first error libopenjp2 reports is what it met; the ones after it say that decoding failed.
void Noted(const char *message, void *said) {
  bool &first = *static_cast<bool *>(said);
  if (first) return;
  first = true;
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  Because(GBM_ERR_READ, text);
}

struct CodecFree {
  void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamFree {
  void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageFree {
  void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};

// One decompressor on the caller's descriptor, its header read.
struct Decoder {
  Client client;
  std::unique_ptr<opj_codec_t, CodecFree> codec;
  std::unique_ptr<opj_stream_t, StreamFree> stream;
  std::unique_ptr<opj_image_t, ImageFree> image;
  bool said = false;  // an error was noted

  GBM_ERR Open(int fd, bool codestream, bool strict, int threads) {
    int64_t size = FileSize(fd);
    if (size < 0) return GBM_ERR_READ;
    client = {fd, 0, uint64_t(size)};
    codec.reset(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    stream.reset(opj_stream_create(64 * 1024, OPJ_TRUE));
    if (!codec || !stream) return GBM_ERR_MEM;
    opj_set_error_handler(codec.get(), Noted, &said);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_stream_set_read_function(stream.get(), ReadProc);
    opj_stream_set_skip_function(stream.get(), SkipProc);
    opj_stream_set_seek_function(stream.get(), SeekProc);
    opj_stream_set_user_data(stream.get(), &client, nullptr);
    opj_stream_set_user_data_length(stream.get(), client.size);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params)) return GBM_ERR_READ;
    opj_decoder_set_strict_mode(codec.get(), strict ? OPJ_TRUE : OPJ_FALSE);
    if (threads > 1) opj_codec_set_threads(codec.get(), threads);
    opj_image_t *im = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &im)) return GBM_ERR_READ;
    image.reset(im);
    return GBM_ERR_OK;
  }
};

uint32_t Be32At(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One box of a JP2 file: its type and where its contents lie. `end` may lie past the limit
// the walk was given (a box cut short).
struct Box {
  uint8_t type[4];
  uint64_t body, end;
  bool Is(const char *t) const { return std::memcmp(type, t, 4) == 0; }
};

// The box whose header starts at `at`, before `limit`; false when its header does not fit or
// its length is shorter than the header. A length of 0 runs to the limit.
bool ReadBox(int fd, uint64_t at, uint64_t limit, Box *box) {
  uint8_t head[16];
  if (at >= limit || limit - at < 8 || ReadAt(fd, at, head, 8) != GBM_ERR_OK) return false;
  uint64_t length = Be32At(head), header = 8;
  if (length == 1) {
    if (limit - at < 16 || ReadAt(fd, at + 8, head + 8, 8) != GBM_ERR_OK) return false;
    length = uint64_t(Be32At(head + 8)) << 32 | Be32At(head + 12);
    header = 16;
  } else if (length == 0) {
    length = limit - at;
  }
  if (length < header) return false;
  std::memcpy(box->type, head + 4, 4);
  box->body = at + header;
  box->end = length > UINT64_MAX - at ? UINT64_MAX : at + length;
  return true;
}

// The box of this type among those from `at` to `limit`. The walk only moves forward and
// stays inside the limit: a box before it that does not fit (its 64-bit length might
// otherwise wrap the walk back to the start) ends it unfound. The box found may run past the
// limit.
bool FindBox(int fd, uint64_t at, uint64_t limit, const char *type, Box *box) {
  while (ReadBox(fd, at, limit, box)) {
    if (box->Is(type)) return true;
    if (box->end > limit) return false;
    at = box->end;
  }
  return false;
}

// Where the codestream starts: at the file's start, or in a JP2 file's codestream box (which
// may be cut short: a truncated file, which "errok" reads).
bool CodestreamAt(int fd, bool codestream, uint64_t *at) {
  *at = 0;
  if (codestream) return true;
  const int64_t size = FileSize(fd);
  Box box;
  if (size < 0 || !FindBox(fd, 0, uint64_t(size), "jp2c", &box)) return false;
  *at = box.body;
  return true;
}

// The colour space the JP2 header's first colour box names by number (libopenjp2 tells it
// only after decoding), or unknown.
OPJ_COLOR_SPACE NamedColourSpace(int fd) {
  const int64_t size = FileSize(fd);
  Box header, colour;
  uint8_t spec[7];  // method, precedence, approximation, enumerated colour space
  if (size < 0 || !FindBox(fd, 0, uint64_t(size), "jp2h", &header) || header.end > uint64_t(size) ||
      !FindBox(fd, header.body, header.end, "colr", &colour) || colour.end > header.end ||
      colour.end - colour.body < sizeof spec || ReadAt(fd, colour.body, spec, sizeof spec) != GBM_ERR_OK ||
      spec[0] != 1)
    return OPJ_CLRSPC_UNKNOWN;
  switch (Be32At(spec + 3)) {
    case 12: return OPJ_CLRSPC_CMYK;
    case 16: return OPJ_CLRSPC_SRGB;
    case 17: return OPJ_CLRSPC_GRAY;
    case 18: return OPJ_CLRSPC_SYCC;
    case 24: return OPJ_CLRSPC_EYCC;
    default: return OPJ_CLRSPC_UNKNOWN;
  }
}

// libopenjp2 sets up every tile's coding parameters while it reads the main header, and each
// tile's code-block structures while it decodes: a few kilobytes per tile and component
// (measured), before any tile data is seen, so a tiny file that claims 65535 tiles takes over
// 100 MB. Photos come in a few hundred tiles at most. Where the structure cannot be read,
// libopenjp2 reports what is wrong.
bool TileCountFits(int fd, bool codestream) {
  uint64_t at = 0;
  uint8_t siz[42];  // SOC, then SIZ up to the component count
  if (!CodestreamAt(fd, codestream, &at) || ReadAt(fd, at, siz, sizeof siz) != GBM_ERR_OK ||
      siz[2] != 0xFF || siz[3] != 0x51)
    return true;
  uint32_t xsiz = Be32At(siz + 8), ysiz = Be32At(siz + 12), xosiz = Be32At(siz + 16),
           yosiz = Be32At(siz + 20), xtsiz = Be32At(siz + 24), ytsiz = Be32At(siz + 28),
           xtosiz = Be32At(siz + 32), ytosiz = Be32At(siz + 36);
  uint32_t components = uint32_t(siz[40]) << 8 | siz[41];
  if (xtsiz == 0 || ytsiz == 0 || xsiz <= xtosiz || ysiz <= ytosiz || xsiz <= xosiz || ysiz <= yosiz)
    return true;
  uint64_t tiles = (uint64_t(xsiz - xtosiz) + xtsiz - 1) / xtsiz * ((uint64_t(ysiz - ytosiz) + ytsiz - 1) / ytsiz);
  // A picture too large to be read is refused before libopenjp2 sets it up.
  if (xsiz - xosiz > GBM_MAX_DIMENSION || ysiz - yosiz > GBM_MAX_DIMENSION) return false;
  int w = int(xsiz - xosiz), h = int(ysiz - yosiz);
  return tiles * (1 + components) * 4096 <= ReadBudget(w, h, 24) / 2;
}

// libopenjp2 reserves a tile-part's whole claimed length before reading it. A part cut short
// by the file's end is a truncated file; one that claims more than the picture's own budget
// beyond the file's end is damaged, and is refused before the reservation. Every tile-part
// marker is found by a scan, not by walking the segments, since libopenjp2 reads on past
// segments it cannot parse; packet data never holds 0xFF followed by more than 0x8F.
bool TilePartsFit(int fd, bool codestream, uint64_t limit) {
  struct stat info;
  uint64_t start = 0;
  if (fstat(fd, &info) != 0 || !CodestreamAt(fd, codestream, &start)) return true;
  const uint64_t size = uint64_t(info.st_size);
  constexpr size_t kChunk = 1 << 20, kSot = 10;  // SOT: marker, Lsot, Isot, Psot
  std::vector<uint8_t> buffer(kChunk + kSot);
  for (uint64_t at = start; at + kSot <= size; at += kChunk) {
    size_t n = size_t(std::min<uint64_t>(kChunk + kSot, size - at));
    if (ReadAt(fd, at, buffer.data(), n) != GBM_ERR_OK) return true;
    for (size_t i = 0; i + kSot <= n && i < kChunk; ++i) {
      const uint8_t *m = buffer.data() + i;
      if (m[0] != 0xFF || m[1] != 0x90 || m[2] != 0 || m[3] != kSot) continue;
      uint64_t part = Be32At(m + 6);
      if (part > size - (at + i) && part > limit) return false;
    }
  }
  return true;
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  if (!OpenJpeg::Get()) return GBM_ERR_NOT_SUPP;
  auto *st = Private<Jp2State>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  uint8_t head[12];
  if (ReadAt(fd, 0, head, sizeof(head)) != GBM_ERR_OK) return GBM_ERR_BAD_MAGIC;
  if (std::memcmp(head, kJp2Signature, 12) == 0) st->codestream = 0;
  else if (std::memcmp(head, kCodestreamStart, 4) == 0) st->codestream = 1;
  else return GBM_ERR_BAD_MAGIC;
  uint64_t codestreamAt;
  if (!CodestreamAt(fd, st->codestream, &codestreamAt)) return GBM_ERR_READ;
  if (!TileCountFits(fd, st->codestream)) return GBM_ERR_NOT_SUPP;
  Decoder d;
  GBM_ERR rc = d.Open(fd, st->codestream, true, 1);
  if (rc != GBM_ERR_OK) return rc;
  const opj_image_t *im = d.image.get();
  if (im->numcomps < 1 || !im->comps || im->x1 <= im->x0 || im->y1 <= im->y0) return GBM_ERR_READ;
  uint32_t w = im->x1 - im->x0, h = im->y1 - im->y0;
  header->w = w > GBM_MAX_DIMENSION ? 0 : int(w);
  header->h = h > GBM_MAX_DIMENSION ? 0 : int(h);
  // libopenjp2 holds every component in 32-bit samples while it decodes: no more than a few
  // full-size ones, or a small file could ask for many times the picture's memory.
  if (im->numcomps > kMaxComponents) return GBM_ERR_NOT_SUPP;
  uint64_t samples = 0;
  for (uint32_t c = 0; c < im->numcomps; ++c) {
    const opj_image_comp_t &k = im->comps[c];
    if (k.prec < 1 || k.prec > 31 || k.dx < 1 || k.dy < 1) return GBM_ERR_READ;
    samples += (uint64_t(w) + k.dx - 1) / k.dx * ((uint64_t(h) + k.dy - 1) / k.dy);
  }
  if (samples > uint64_t(kMaxComponents) * w * h) return GBM_ERR_NOT_SUPP;
  // The colour space the JP2 header names decides how many components are colour; a bare
  // codestream names none, and three or more components are RGB.
  const OPJ_COLOR_SPACE space = st->codestream ? im->color_space : NamedColourSpace(fd);
  st->cmyk = space == OPJ_CLRSPC_CMYK && im->numcomps >= 4;
  const bool colour = space != OPJ_CLRSPC_GRAY && im->numcomps >= 3;
  const uint32_t alphaAt = st->cmyk ? 4 : colour ? 3 : 1;
  st->grey = !colour;
  // The channel definition box that marks alpha is applied only when decoding; a component
  // after the colour ones is alpha, as writers mean it (the header cannot tell more).
  st->alpha = im->numcomps == alphaAt + 1 || (im->numcomps > alphaAt && im->comps[alphaAt].alpha != 0);
  // e-sYCC differs from sYCC only in allowing signed chroma, which Plane already centres.
  st->sycc = colour && !st->cmyk && (space == OPJ_CLRSPC_SYCC || space == OPJ_CLRSPC_EYCC);
  header->bpp = st->grey && !st->alpha ? 8 : 24;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *palette) {
  GreyPalette(palette, 8);
  return GBM_ERR_OK;
}

// One component's samples as 8 bits, for image pixel (x, y).
class Plane {
 public:
  explicit Plane(const opj_image_comp_t &c)
      : data_(c.data), w_(c.w), h_(c.h), dx_(c.dx), dy_(c.dy), shift_(int(c.prec) - 8),
        offset_(c.sgnd ? 1 << (c.prec - 1) : 0), max_((int64_t(1) << c.prec) - 1) {}
  uint8_t At(uint32_t x, uint32_t y) const {
    uint32_t cx = std::min(x / dx_, w_ - 1), cy = std::min(y / dy_, h_ - 1);
    int64_t v = int64_t(data_[size_t(cy) * w_ + cx]) + offset_;
    v = std::clamp<int64_t>(v, 0, max_);
    if (shift_ >= 0) return uint8_t(v >> shift_);
    return uint8_t((v * 255 + max_ / 2) / max_);
  }

 private:
  const OPJ_INT32 *data_;
  uint32_t w_, h_, dx_, dy_;
  int shift_;
  int64_t offset_, max_;
};

inline uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  if (!OpenJpeg::Get()) return GBM_ERR_NOT_SUPP;
  const auto *st = Private<Jp2State>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  Decoder d;
  // Threads pay off only for photo-sized pictures.
  const int threads = size_t(w) * size_t(h) >= (size_t(1) << 20) ? int(UsableCores()) : 1;
  if (!TilePartsFit(fd, st->codestream, ReadBudget(w, h, header->bpp) / 2)) return GBM_ERR_READ;
  GBM_ERR rc = d.Open(fd, st->codestream, !st->errok, threads);
  if (rc != GBM_ERR_OK) return rc;
  opj_image_t *im = d.image.get();
  if (im->x1 - im->x0 != uint32_t(w) || im->y1 - im->y0 != uint32_t(h)) return GBM_ERR_READ;
  if (!opj_decode(d.codec.get(), d.stream.get(), im)) return GBM_ERR_READ;
  opj_end_decompress(d.codec.get(), d.stream.get());
  const uint32_t used = (st->grey ? 1 : st->cmyk ? 4 : 3) + (st->alpha ? 1 : 0);
  if (im->numcomps < used) return GBM_ERR_READ;
  for (uint32_t c = 0; c < used; ++c) {
    const opj_image_comp_t &k = im->comps[c];
    if (!k.data || k.w < 1 || k.h < 1 || k.dx < 1 || k.dy < 1 || k.prec < 1 || k.prec > 31 ||
        uint64_t(k.w) * k.dx < uint64_t(w) || uint64_t(k.h) * k.dy < uint64_t(h))
      return GBM_ERR_READ;
  }
  const Plane p0(im->comps[0]);
  const Rgb bg = st->background;
  if (header->bpp == 8) {
    for (int y = 0; y < h; ++y) {
      uint8_t *dst = RowAt(data, stride, h, y, true);
      for (int x = 0; x < w; ++x) dst[x] = p0.At(uint32_t(x), uint32_t(y));
      std::memset(dst + w, 0, stride - size_t(w));
    }
    return GBM_ERR_OK;
  }
  const Plane p1(im->comps[st->grey ? 0 : 1]), p2(im->comps[st->grey ? 0 : 2]);
  auto plain = [&](const opj_image_comp_t &k) {
    return k.dx == 1 && k.dy == 1 && k.w == uint32_t(w) && k.h == uint32_t(h) && k.prec == 8 && !k.sgnd;
  };
  if (!st->grey && !st->alpha && !st->sycc && !st->cmyk && plain(im->comps[0]) && plain(im->comps[1]) && plain(im->comps[2])) {
    // The usual photo: full-size 8-bit planes, copied with no per-sample arithmetic.
    for (int y = 0; y < h; ++y) {
      const OPJ_INT32 *r = im->comps[0].data + size_t(y) * size_t(w), *g = im->comps[1].data + size_t(y) * size_t(w),
                      *b = im->comps[2].data + size_t(y) * size_t(w);
      uint8_t *dst = RowAt(data, stride, h, y, true);
      for (int x = 0; x < w; ++x)
        dst[3 * x] = Clamp8(b[x]), dst[3 * x + 1] = Clamp8(g[x]), dst[3 * x + 2] = Clamp8(r[x]);
      std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
    }
    ConvertToSrgb(header, im->icc_profile_buf, im->icc_profile_len, data);
    return GBM_ERR_OK;
  }
  const Plane pa(im->comps[st->alpha ? used - 1 : 0]), pk(im->comps[st->cmyk ? 3 : 0]);
  for (int y = 0; y < h; ++y) {
    uint8_t *dst = RowAt(data, stride, h, y, true);
    for (int x = 0; x < w; ++x) {
      uint8_t r = p0.At(uint32_t(x), uint32_t(y)), g = p1.At(uint32_t(x), uint32_t(y)), b = p2.At(uint32_t(x), uint32_t(y));
      if (st->cmyk) {
        uint8_t bgr[3];
        CmykToBgr(r, g, b, pk.At(uint32_t(x), uint32_t(y)), bgr);
        b = bgr[0], g = bgr[1], r = bgr[2];
      } else if (st->sycc) {
        // Full-range BT.601 YCbCr.
        int yy = r, cb = g - 128, cr = b - 128;
        r = Clamp8(yy + ((91881 * cr + 32768) >> 16));
        g = Clamp8(yy - ((22554 * cb + 46802 * cr - 32768) >> 16));
        b = Clamp8(yy + ((116130 * cb + 32768) >> 16));
      }
      if (st->alpha) {
        uint8_t a = pa.At(uint32_t(x), uint32_t(y));
        r = Blend(r, a, bg.r), g = Blend(g, a, bg.g), b = Blend(b, a, bg.b);
      }
      dst[3 * x] = b, dst[3 * x + 1] = g, dst[3 * x + 2] = r;
    }
    std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
  }
  // A CMYK profile would not describe the RGB made here.
  if (!st->grey && !st->cmyk) ConvertToSrgb(header, im->icc_profile_buf, im->icc_profile_len, data);
  return GBM_ERR_OK;
}

}  // namespace

const Format kJp2Format = {"JPEG 2000", "JPEG 2000 image or codestream", "JP2 J2K JPC J2C JPF", 0,
                           ReadHeader, ReadPalette, ReadData, nullptr};

}  // namespace codec
