// JPEG XL through libjxl, decoded on its own thread pool with each row written straight
// into its bottom-up blue-green-red place. Reads as 24 bits (grey too), alpha composited
// over the background, deeper samples rounded to 8 bits. The codestream's orientation is
// applied by libjxl, so the header gives the upright size; "noorient" reads as stored. A
// lossy (XYB) picture is rendered in sRGB by libjxl itself; a lossless one in another colour
// space is converted to sRGB. Writes 24 bits: "quality=" (0 to 100, default 90) or "lossless".
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "format.h"
#include "io.h"
#include "library.h"
#include "pixels.h"

namespace codec {
namespace {

// libjxl and its thread pool, loaded when a JPEG XL file is first read or written.
#define JXL_FUNCTIONS(X, A) \
  X(A, JxlColorEncodingSetToSRGB) \
  X(A, JxlDecoderCloseInput) \
  X(A, JxlDecoderCreate) \
  X(A, JxlDecoderDestroy) \
  X(A, JxlDecoderGetBasicInfo) \
  X(A, JxlDecoderGetColorAsICCProfile) \
  X(A, JxlDecoderGetICCProfileSize) \
  X(A, JxlDecoderProcessInput) \
  X(A, JxlDecoderSetImageOutCallback) \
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
  X(A, JxlThreadParallelRunnerDefaultNumWorkerThreads) \
  X(A, JxlThreadParallelRunnerDestroy) \
  X(A, JxlThreadParallelRunner)

CODEC_LAZY_LIBRARY(Jxl, JXL_FUNCTIONS, JXL_SONAME)
CODEC_LAZY_LIBRARY(JxlThreads, JXL_THREADS_FUNCTIONS, JXL_THREADS_SONAME)
bool JxlLoaded() { return Jxl::Get() && JxlThreads::Get(); }

struct JxlState {
  uint8_t alpha, asStored;
  Rgb background;
};

constexpr uint64_t kMaxFile = uint64_t(1) << 30;

struct DecoderFree {
  void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
  void operator()(JxlEncoder *e) const { JxlEncoderDestroy(e); }
};
struct RunnerFree {
  void operator()(void *r) const { JxlThreadParallelRunnerDestroy(r); }
};

// libjxl's thread pool for photo-sized pictures; small ones decode faster on the caller's thread.
std::unique_ptr<void, RunnerFree> Runner(int w, int h) {
  if (size_t(w) * size_t(h) < (size_t(1) << 20)) return std::unique_ptr<void, RunnerFree>();
  return std::unique_ptr<void, RunnerFree>(
      JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
}

bool ReadFile(int fd, std::vector<uint8_t> *bytes) {
  int64_t size = FileSize(fd);
  if (size < 2 || uint64_t(size) > kMaxFile) return false;
  bytes->resize(size_t(size));
  return ReadAt(fd, 0, bytes->data(), bytes->size()) == GBM_ERR_OK;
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
  // The basic information sits in the first bytes; only a container that puts other boxes
  // first needs more of the file.
  JxlBasicInfo info;
  bool found = false;
  for (size_t want : {size_t(64) << 10, size_t(0)}) {
    std::vector<uint8_t> bytes;
    if (want) {
      bytes.resize(want);
      ssize_t n = ReadUpTo(fd, 0, bytes.data(), want);
      if (n < 0) return GBM_ERR_READ;
      bytes.resize(size_t(n));
    } else if (!ReadFile(fd, &bytes)) {
      return GBM_ERR_READ;
    }
    std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
    if (!dec) return GBM_ERR_MEM;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
      return GBM_ERR_READ;
    JxlDecoderCloseInput(dec.get());
    JxlDecoderStatus s = JxlDecoderProcessInput(dec.get());
    if (s == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return GBM_ERR_READ;
      found = true;
      break;
    }
    if (s != JXL_DEC_NEED_MORE_INPUT || bytes.size() < want) return GBM_ERR_READ;
  }
  if (!found) return GBM_ERR_READ;
  bool turned = !st->asStored && info.orientation >= JXL_ORIENT_TRANSPOSE;
  uint32_t w = turned ? info.ysize : info.xsize, h = turned ? info.xsize : info.ysize;
  header->w = w > GBM_MAX_DIMENSION ? 0 : int(w);
  header->h = h > GBM_MAX_DIMENSION ? 0 : int(h);
  header->bpp = 24;
  st->alpha = info.alpha_bits > 0;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *) { return GBM_ERR_OK; }

struct Output {
  uint8_t *data;
  size_t stride;
  int h;
  bool alpha;
  Rgb background;
};

// libjxl hands over pieces of rows, from several threads at once, never the same pixels twice.
void OnPixels(void *opaque, size_t x, size_t y, size_t n, const void *pixels) {
  const auto *o = static_cast<const Output *>(opaque);
  const auto *src = static_cast<const uint8_t *>(pixels);
  uint8_t *dst = o->data + o->stride * size_t(o->h - 1 - int(y)) + 3 * x;
  if (o->alpha) {
    BlendRowRgba(src, dst, int(n), o->background);
  } else {
    for (size_t i = 0; i < n; ++i, src += 3, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
  }
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<JxlState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  if (!JxlLoaded()) return GBM_ERR_NOT_SUPP;
  std::vector<uint8_t> bytes;
  if (!ReadFile(fd, &bytes)) return GBM_ERR_READ;
  std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
  std::unique_ptr<void, RunnerFree> runner = Runner(w, h);
  if (!dec) return GBM_ERR_MEM;
  JxlDecoder *d = dec.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      (runner && JxlDecoderSetParallelRunner(d, JxlThreads::Get()->JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS) ||
      JxlDecoderSetKeepOrientation(d, st->asStored ? JXL_TRUE : JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
    return GBM_ERR_READ;
  JxlDecoderCloseInput(d);
  const JxlPixelFormat format = {st->alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Output out{data, stride, h, st->alpha != 0, st->background};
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
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (JxlDecoderSetImageOutCallback(d, &format, OnPixels, &out) != JXL_DEC_SUCCESS) return GBM_ERR_READ;
        break;
      case JXL_DEC_FULL_IMAGE:
        // The first frame is the picture; an animation's later frames are not read.
        for (int y = 0; y < h; ++y) std::memset(data + stride * size_t(y) + size_t(w) * 3, 0, stride - size_t(w) * 3);
        ConvertToSrgb(header, icc.data(), icc.size(), data);
        return GBM_ERR_OK;
      case JXL_DEC_SUCCESS:
        return GBM_ERR_READ;  // ended without a picture
      default:
        return GBM_ERR_READ;  // an error, or the data ran out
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
