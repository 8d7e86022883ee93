// JPEG XL through libjxl, decoded on its own thread pool (sized by the cores the process may
// run on) straight into the caller's buffer, then turned bottom-up blue-green-red in place;
// only the codestream is read, so boxes it does not need are never held. Reads as 24 bits
// (grey too), alpha (decoded beside, one byte a pel) composited over the background, deeper
// samples rounded to 8 bits. libjxl allocates through a counting memory manager that refuses
// what passes the read budget. The codestream's orientation is
// applied by libjxl, so the header gives the upright size; "noorient" reads as stored. A
// lossy (XYB) picture is rendered in sRGB by libjxl itself; a lossless one in another colour
// space is converted to sRGB. Writes 24 bits: "quality=" (0 to 100, default 90) or "lossless".
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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

// libjxl and its thread pool, loaded when a JPEG XL file is first read or written.
#define JXL_FUNCTIONS(X, A) \
  X(A, JxlColorEncodingSetToSRGB) \
  X(A, JxlDecoderCloseInput) \
  X(A, JxlDecoderCreate) \
  X(A, JxlDecoderDestroy) \
  X(A, JxlDecoderExtraChannelBufferSize) \
  X(A, JxlDecoderGetBasicInfo) \
  X(A, JxlDecoderGetColorAsICCProfile) \
  X(A, JxlDecoderGetExtraChannelInfo) \
  X(A, JxlDecoderGetICCProfileSize) \
  X(A, JxlDecoderImageOutBufferSize) \
  X(A, JxlDecoderProcessInput) \
  X(A, JxlDecoderSetExtraChannelBuffer) \
  X(A, JxlDecoderSetImageOutBuffer) \
  X(A, JxlDecoderSetInput) \
  X(A, JxlDecoderSetKeepOrientation) \
  X(A, JxlDecoderSetParallelRunner) \
  X(A, JxlDecoderSetPreferredColorProfile) \
  X(A, JxlDecoderSubscribeEvents) \
  X(A, JxlEncoderAddBox) \
  X(A, JxlEncoderAddImageFrame) \
  X(A, JxlEncoderCloseBoxes) \
  X(A, JxlEncoderCloseInput) \
  X(A, JxlEncoderCreate) \
  X(A, JxlEncoderDestroy) \
  X(A, JxlEncoderFrameSettingsCreate) \
  X(A, JxlEncoderInitBasicInfo) \
  X(A, JxlEncoderProcessOutput) \
  X(A, JxlEncoderSetBasicInfo) \
  X(A, JxlEncoderSetColorEncoding) \
  X(A, JxlEncoderSetFrameDistance) \
  X(A, JxlEncoderSetFrameLossless) \
  X(A, JxlEncoderSetParallelRunner) \
  X(A, JxlEncoderUseBoxes) \
  X(A, JxlSignatureCheck)
// The runner itself is handed to the decoder and the encoder.
#define JXL_THREADS_FUNCTIONS(X, A) \
  X(A, JxlThreadParallelRunnerCreate) \
  X(A, JxlThreadParallelRunnerDestroy) \
  X(A, JxlThreadParallelRunner)

CODEC_LAZY_LIBRARY(Jxl, JXL_FUNCTIONS, JXL_SONAME)
CODEC_LAZY_LIBRARY(JxlThreads, JXL_THREADS_FUNCTIONS, JXL_THREADS_SONAME)
bool JxlLoaded() { return Jxl::Get() && JxlThreads::Get(); }

struct JxlState {
  uint8_t alpha, asStored;
  Rgb background;
};

struct DecoderFree {
  void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
  void operator()(JxlEncoder *e) const { JxlEncoderDestroy(e); }
};
struct RunnerFree {
  void operator()(void *r) const { JxlThreadParallelRunnerDestroy(r); }
};

// libjxl's thread pool for photo-sized pictures, one thread for each core the process may
// run on; small pictures decode faster on the caller's thread.
std::unique_ptr<void, RunnerFree> Runner(int w, int h) {
  if (size_t(w) * size_t(h) < (size_t(1) << 20)) return std::unique_ptr<void, RunnerFree>();
  return std::unique_ptr<void, RunnerFree>(JxlThreadParallelRunnerCreate(nullptr, size_t(AllowedCores())));
}

// Counts what libjxl allocates through its memory manager and refuses what would take it
// past the limit (libjxl then stops with an error).
class Meter {
 public:
  explicit Meter(uint64_t limit) : limit_(limit) {}
  const JxlMemoryManager *manager() { return &manager_; }
  bool refused() const { return refused_; }

 private:
  // Each block carries its size in front, so a free knows what it gives back.
  static constexpr size_t kHead = 16;
  static void *Alloc(void *opaque, size_t size) {
    auto *m = static_cast<Meter *>(opaque);
    if (size > m->limit_ || m->used_ > m->limit_ - size) return m->refused_ = true, nullptr;
    auto *p = static_cast<uint8_t *>(std::malloc(size + kHead));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    m->used_ += size;
    return p + kHead;
  }
  static void Free(void *opaque, void *address) {
    if (!address) return;
    auto *m = static_cast<Meter *>(opaque);
    uint8_t *p = static_cast<uint8_t *>(address) - kHead;
    size_t size;
    std::memcpy(&size, p, sizeof size);
    m->used_ -= size;
    std::free(p);
  }

  uint64_t limit_, used_ = 0;
  bool refused_ = false;
  JxlMemoryManager manager_{this, Alloc, Free};
};

// The codestream of a file: the file itself, or the contents of a container's codestream
// box (or its partial-codestream boxes, joined). The container's other boxes (metadata,
// JPEG reconstruction data, anything padded in) are passed over by their lengths, never
// read; each box must end inside the file, so the walk only moves forward. At most `limit`
// bytes are read (the header needs only the first ones); GBM_ERR_READ for a broken box.
struct Codestream {
  uint64_t size = 0;  // all of it, read or not
  bool jpeg = false;  // the file carries JPEG reconstruction data: a recompressed JPEG
};
GBM_ERR ReadCodestream(int fd, uint64_t limit, std::vector<uint8_t> *out, Codestream *info) {
  const int64_t fileSize = FileSize(fd);
  if (fileSize < 2) return GBM_ERR_READ;
  const uint64_t size = uint64_t(fileSize);
  uint8_t head[16];
  if (ReadAt(fd, 0, head, 2) != GBM_ERR_OK) return GBM_ERR_READ;
  out->clear();
  *info = Codestream();
  auto append = [&](uint64_t at, uint64_t n) {
    info->size += n;
    n = std::min(n, limit - out->size());
    size_t old = out->size();
    out->resize(old + size_t(n));
    return ReadAt(fd, at, out->data() + old, size_t(n));
  };
  if (head[0] == 0xFF && head[1] == 0x0A) return append(0, size);
  uint64_t at = 0;
  for (int boxes = 0; at < size; ++boxes) {
    if (boxes > 65536 || size - at < 8 || ReadAt(fd, at, head, 8) != GBM_ERR_OK) return GBM_ERR_READ;
    uint64_t length = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3], header = 8;
    if (length == 1) {
      if (size - at < 16 || ReadAt(fd, at + 8, head + 8, 8) != GBM_ERR_OK) return GBM_ERR_READ;
      length = 0;
      for (int i = 8; i < 16; ++i) length = length << 8 | head[i];
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) return GBM_ERR_READ;
    if (std::memcmp(head + 4, "jxlc", 4) == 0) {
      GBM_ERR rc = append(at + header, length - header);
      if (rc != GBM_ERR_OK) return rc;
    } else if (std::memcmp(head + 4, "jxlp", 4) == 0 && length - header >= 4) {
      // Each part begins with its counter.
      GBM_ERR rc = append(at + header + 4, length - header - 4);
      if (rc != GBM_ERR_OK) return rc;
    } else if (std::memcmp(head + 4, "jbrd", 4) == 0) {
      info->jpeg = true;
    }
    at += length;
  }
  return out->empty() ? GBM_ERR_READ : GBM_ERR_OK;
}

// What a decode costs libjxl (0.7) at its peak besides the caller's buffer, measured on
// 8000 x 8000 pictures: a DCT-coded picture about 3 bytes a pel; a lossless (modular) one
// holds every channel at 32 bits; alpha takes the whole picture through floating point,
// 36 to 52 bytes a pel. The codestream is held beside.
uint64_t DecodeCost(const JxlBasicInfo &info, const Codestream &codestream) {
  const uint64_t pels = uint64_t(info.xsize) * uint64_t(info.ysize);
  const bool modular = info.uses_original_profile && !codestream.jpeg;
  uint64_t perPel;
  if (info.alpha_bits > 0) perPel = modular ? 36 : 52;
  else perPel = modular ? 4 * uint64_t(info.num_color_channels + info.num_extra_channels) : 3;
  return pels * perPel + codestream.size + (info.alpha_bits > 0 ? pels : 0);
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<JxlState>(header);
  st->background = Background(options);
  st->asStored = options.Has("noorient");
  uint8_t head[12];
  ssize_t got = ReadUpTo(fd, 0, head, sizeof(head));
  if (got < 2) return GBM_ERR_BAD_MAGIC;
  if (!JxlLoaded()) return GBM_ERR_NOT_SUPP;
  JxlSignature sig = JxlSignatureCheck(head, size_t(got));
  if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) return GBM_ERR_BAD_MAGIC;
  // The basic information sits in the first bytes of the codestream; more is read only for
  // a header that does not fit them.
  JxlBasicInfo info;
  Codestream codestream;
  bool found = false;
  for (uint64_t want = uint64_t(64) << 10; !found && want <= (uint64_t(16) << 20); want *= 16) {
    std::vector<uint8_t> bytes;
    if (ReadCodestream(fd, want, &bytes, &codestream) != GBM_ERR_OK) return GBM_ERR_READ;
    Meter meter(kReadSlack / 2);
    std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(meter.manager()));
    if (!dec) return GBM_ERR_MEM;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
      return GBM_ERR_READ;
    JxlDecoderCloseInput(dec.get());
    JxlDecoderStatus s = JxlDecoderProcessInput(dec.get());
    if (s == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return GBM_ERR_READ;
      found = true;
    } else if (s != JXL_DEC_NEED_MORE_INPUT || bytes.size() < want) {
      return meter.refused() ? GBM_ERR_MEM : GBM_ERR_READ;
    }
  }
  if (!found) return GBM_ERR_READ;
  bool turned = !st->asStored && info.orientation >= JXL_ORIENT_TRANSPOSE;
  uint32_t w = turned ? info.ysize : info.xsize, h = turned ? info.xsize : info.ysize;
  header->w = w > GBM_MAX_DIMENSION ? 0 : int(w);
  header->h = h > GBM_MAX_DIMENSION ? 0 : int(h);
  header->bpp = 24;
  st->alpha = info.alpha_bits > 0;
  if (header->w > 0 && header->h > 0 && DecodeCost(info, codestream) > ReadBudget(header->w, header->h, 24))
    return GBM_ERR_MEM;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *) { return GBM_ERR_OK; }

// The index of the alpha channel among the extra channels; -1 when there is none.
int AlphaChannel(const JxlDecoder *d, const JxlBasicInfo &info) {
  for (uint32_t i = 0; i < info.num_extra_channels; ++i) {
    JxlExtraChannelInfo extra;
    if (JxlDecoderGetExtraChannelInfo(d, i, &extra) == JXL_DEC_SUCCESS && extra.type == JXL_CHANNEL_ALPHA) return int(i);
  }
  return -1;
}

// libjxl's rows, top-down red-green-blue at the buffer's stride, turned bottom-up
// blue-green-red in place, alpha (top-down, w bytes a row) composited as they go. Each pair
// of rows that trade places is one piece of work; big pictures share them out among threads.
void TurnRows(uint8_t *data, size_t stride, int w, int h, const uint8_t *alpha, Rgb background) {
  auto finish = [&](uint8_t *row, int y) {
    if (alpha) {
      const uint8_t *a = alpha + size_t(w) * size_t(y);
      for (int x = 0; x < w; ++x, row += 3) {
        uint8_t r = row[0], g = row[1], b = row[2];
        row[0] = Blend(b, a[x], background.b), row[1] = Blend(g, a[x], background.g), row[2] = Blend(r, a[x], background.r);
      }
    } else {
      SwapRedBlue(row, w);
    }
  };
  auto pairs = [&](int from, int to) {
    std::vector<uint8_t> spare(stride);
    for (int top = from; top < to; ++top) {
      const int bottom = h - 1 - top;
      uint8_t *t = data + stride * size_t(top), *b = data + stride * size_t(bottom);
      finish(t, top);
      if (top != bottom) {
        finish(b, bottom);
        std::memcpy(spare.data(), t, stride);
        std::memcpy(t, b, stride);
        std::memcpy(b, spare.data(), stride);
      }
      std::memset(t + size_t(w) * 3, 0, stride - size_t(w) * 3);
      std::memset(b + size_t(w) * 3, 0, stride - size_t(w) * 3);
    }
  };
  OnCores((h + 1) / 2, uint64_t(w) * uint64_t(h), pairs);
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<JxlState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  if (!JxlLoaded()) return GBM_ERR_NOT_SUPP;
  // Alpha and the codestream, our buffers, come off the budget libjxl may use. libjxl keeps
  // its own copy of a frame that arrives in pieces, so the codestream goes in whole.
  const uint64_t budget = ReadBudget(w, h, 24), alphaBytes = st->alpha ? uint64_t(w) * uint64_t(h) : 0;
  std::vector<uint8_t> bytes;
  Codestream codestream;
  if (ReadCodestream(fd, budget, &bytes, &codestream) != GBM_ERR_OK) return GBM_ERR_READ;
  if (codestream.size + alphaBytes >= budget) return GBM_ERR_MEM;
  Meter meter(budget - alphaBytes - codestream.size);
  std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(meter.manager()));
  std::unique_ptr<void, RunnerFree> runner = Runner(w, h);
  if (!dec) return GBM_ERR_MEM;
  JxlDecoder *d = dec.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      (runner && JxlDecoderSetParallelRunner(d, JxlThreads::Get()->JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS) ||
      JxlDecoderSetKeepOrientation(d, st->asStored ? JXL_TRUE : JXL_FALSE) != JXL_DEC_SUCCESS)
    return GBM_ERR_READ;
  // Rows padded to the buffer's stride, so libjxl writes the caller's buffer itself.
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
  const JxlPixelFormat alphaFormat = {1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::unique_ptr<uint8_t[]> alpha;
  int alphaChannel = -1;
  if (JxlDecoderSetInput(d, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) return GBM_ERR_READ;
  JxlDecoderCloseInput(d);
  std::vector<uint8_t> icc;
  bool xyb = false, grey = false;
  for (;;) {
    JxlDecoderStatus s = JxlDecoderProcessInput(d);
    switch (s) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return GBM_ERR_READ;
        bool turned = !st->asStored && info.orientation >= JXL_ORIENT_TRANSPOSE;
        if (int64_t(turned ? info.ysize : info.xsize) != w || int64_t(turned ? info.xsize : info.ysize) != h ||
            (info.alpha_bits > 0) != (st->alpha != 0))
          return GBM_ERR_READ;
        xyb = !info.uses_original_profile;
        grey = info.num_color_channels == 1;
        if (st->alpha && (alphaChannel = AlphaChannel(d, info)) < 0) return GBM_ERR_READ;
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        if (xyb) {
          // libjxl renders XYB in any colour space; in sRGB nothing is left to convert.
          JxlColorEncoding srgb;
          JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
          JxlDecoderSetPreferredColorProfile(d, &srgb);
        }
        size_t size = 0;
        if (ColourWanted(header) &&
            JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
            size > 0 && size < (size_t(64) << 20)) {
          icc.resize(size);
          if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
              JXL_DEC_SUCCESS)
            icc.clear();
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t need = 0;
        if (JxlDecoderImageOutBufferSize(d, &format, &need) != JXL_DEC_SUCCESS || need > stride * size_t(h) ||
            JxlDecoderSetImageOutBuffer(d, &format, data, stride * size_t(h)) != JXL_DEC_SUCCESS)
          return GBM_ERR_READ;
        if (alphaChannel >= 0) {
          if (JxlDecoderExtraChannelBufferSize(d, &alphaFormat, &need, uint32_t(alphaChannel)) != JXL_DEC_SUCCESS ||
              need != alphaBytes)
            return GBM_ERR_READ;
          alpha.reset(new (std::nothrow) uint8_t[need]);
          if (!alpha) return GBM_ERR_MEM;
          if (JxlDecoderSetExtraChannelBuffer(d, &alphaFormat, alpha.get(), need, uint32_t(alphaChannel)) !=
              JXL_DEC_SUCCESS)
            return GBM_ERR_READ;
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame is the picture; an animation's later frames are not read.
        TurnRows(data, stride, w, h, alpha.get(), st->background);
        ConvertToSrgb(header, icc.data(), icc.size(), data);
        return GBM_ERR_OK;
      case JXL_DEC_SUCCESS:
        return GBM_ERR_READ;  // ended without a picture
      default:
        return meter.refused() ? GBM_ERR_MEM : GBM_ERR_READ;  // an error, or the data ran out
    }
  }
}

// The distance libjxl's own tools give a JPEG-style quality.
float Distance(long quality) {
  if (quality >= 30) return 0.1f + float(100 - quality) * 0.09f;
  return 6.4f + float(std::pow(2.5, (30.0 - double(quality)) / 5.0) / 6.25);
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *, const uint8_t *data,
              const Options &options) {
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  long quality = options.Number("quality", 90);
  if (quality < 0 || quality > 100) return GBM_ERR_BAD_OPTION;
  const bool lossless = options.Has("lossless");
  if (!JxlLoaded()) return GBM_ERR_NOT_SUPP;
  std::unique_ptr<JxlEncoder, EncoderFree> enc(JxlEncoderCreate(nullptr));
  std::unique_ptr<void, RunnerFree> runner = Runner(w, h);
  if (!enc) return GBM_ERR_MEM;
  JxlEncoder *e = enc.get();
  if (runner && JxlEncoderSetParallelRunner(e, JxlThreads::Get()->JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
    return GBM_ERR_MEM;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(w);
  info.ysize = uint32_t(h);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(e, &info) != JXL_ENC_SUCCESS) return GBM_ERR_NOT_SUPP;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  if (JxlEncoderSetColorEncoding(e, &srgb) != JXL_ENC_SUCCESS) return GBM_ERR_NOT_SUPP;
  std::vector<uint8_t> exif = UprightExif(options);
  if (!exif.empty()) {
    // An Exif box starts with the offset of the TIFF header within it.
    exif.insert(exif.begin(), {0, 0, 0, 0});
    const JxlBoxType type = {'E', 'x', 'i', 'f'};
    if (JxlEncoderUseBoxes(e) != JXL_ENC_SUCCESS ||
        JxlEncoderAddBox(e, type, exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
      return GBM_ERR_MEM;
    JxlEncoderCloseBoxes(e);
  }
  JxlEncoderFrameSettings *fs = JxlEncoderFrameSettingsCreate(e, nullptr);
  if (!fs) return GBM_ERR_MEM;
  if (lossless) JxlEncoderSetFrameLossless(fs, JXL_TRUE);
  else JxlEncoderSetFrameDistance(fs, Distance(quality));
  // Rows top-down, red-green-blue, as libjxl takes them.
  std::vector<uint8_t> rgb(size_t(w) * 3 * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = data + stride * size_t(h - 1 - y);
    uint8_t *dst = &rgb[size_t(w) * 3 * size_t(y)];
    for (int x = 0; x < w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
  }
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(fs, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS) return GBM_ERR_MEM;
  JxlEncoderCloseInput(e);
  Writer out(fd);
  std::vector<uint8_t> chunk(size_t(1) << 20);
  for (;;) {
    uint8_t *next = chunk.data();
    size_t avail = chunk.size();
    JxlEncoderStatus s = JxlEncoderProcessOutput(e, &next, &avail);
    out.Put(chunk.data(), chunk.size() - avail);
    if (s == JXL_ENC_SUCCESS) break;
    if (s != JXL_ENC_NEED_MORE_OUTPUT) return GBM_ERR_MEM;
    if (out.Failed()) return GBM_ERR_WRITE;
  }
  return out.Finish();
}

}  // namespace

const Format kJxlFormat = {"JPEG XL", "JPEG XL image", "JXL", GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
