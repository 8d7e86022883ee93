#include "color.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cores.h"
#include "format.h"

namespace codec {
namespace {

// D50-adapted colorants of sRGB, as every sRGB profile states them within rounding.
constexpr double kSrgbColorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

// Turns an encoded value into linear light, both from 0 to 1; 0.5 gives about 0.214.
double SrgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// True for a matrix-shaper profile whose colorants and tone curves are those of sRGB: the
// picture is already what the screen shows, so converting would only cost time.
bool IsSrgb(cmsHPROFILE p) {
  static const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  static const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, colorants[c]));
    auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(p, curves[c]));
    if (!xyz || !curve) return false;
    const double v[3] = {xyz->X, xyz->Y, xyz->Z};
    for (int k = 0; k < 3; ++k)
      if (std::fabs(v[k] - kSrgbColorants[c][k]) > 0.003) return false;
    // Ten samples from 0.05 to 0.95 stand for the whole curve, so a curve stored as a table or as
    // a formula is judged alike.
    for (double x = 0.05; x < 1.0; x += 0.1)
      if (std::fabs(cmsEvalToneCurveFloat(curve, cmsFloat32Number(x)) - SrgbCurve(x)) > 0.003) return false;
  }
  return true;
}

// Pixels per thread below which a thread costs more than it saves.
constexpr size_t kPixelsPerThread = size_t(1) << 18;

// Linear light in the fast path: 15 bits.
constexpr int kLinearMax = (1 << 15) - 1;

bool Colorants(cmsHPROFILE p, double m[3][3]) {
  static const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, tags[c]));
    if (!xyz) return false;
    // Each channel fills a column, so the matrix times linear RGB gives XYZ.
    m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
  }
  return true;
}

bool Invert(const double a[3][3], double out[3][3]) {
  double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (std::fabs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Taking the indices cyclically builds the sign into each cofactor, and exchanging r and c
      // transposes the result, so division by the determinant completes the inverse.
      int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return true;
}

uint8_t SrgbEncode(double linear) {
  double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// ---- Profile structure ----------------------------------------------------------------------
//
// LittleCMS sizes a lookup table or a curve from the counts its tag states and fills it with
// zeros before it finds the data missing: 508 bytes can claim half a gigabyte. Every tag must
// lie inside the profile, and every table and curve a tag states inside that tag.

uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

constexpr uint32_t Sig(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

constexpr uint32_t kMaxProfileChannels = 15;  // LittleCMS's own limit

// grid^inputs * outputs * bytes, or more than `limit` when that does not fit.
uint64_t TableBytes(const uint8_t *grid, bool oneGrid, uint32_t inputs, uint32_t outputs, uint32_t bytes,
                    uint64_t limit) {
  uint64_t n = uint64_t(outputs) * bytes;
  for (uint32_t i = 0; i < inputs && n <= limit; ++i) n *= oneGrid ? grid[0] : grid[i];
  return n;
}

// Curves of a curve set (mAB, mBA) one after another from `at` within the tag's `size` bytes.
bool CurvesFit(const uint8_t *tag, uint64_t size, uint64_t at, uint32_t curves) {
  static const uint32_t kParameters[5] = {1, 3, 4, 5, 7};
  for (uint32_t c = 0; c < curves; ++c) {
    if (at + 12 > size) return false;
    const uint8_t *p = tag + at;
    uint64_t length;
    if (Be32(p) == Sig("curv")) {
      length = 12 + 2 * uint64_t(Be32(p + 8));
    } else if (Be32(p) == Sig("para")) {
      uint32_t type = Be16(p + 8);
      if (type > 4) return false;
      length = 12 + 4 * uint64_t(kParameters[type]);
    } else {
      return true;  // LittleCMS refuses what it does not know before it allocates for it
    }
    if (length > size - at) return false;
    at += (length + 3) / 4 * 4;  // each curve starts on four bytes
  }
  return true;
}

// One tag's stated tables and curves inside its own bytes.
bool TagFits(const uint8_t *p, uint64_t size) {
  if (size < 8) return false;
  switch (Be32(p)) {
    case Sig("curv"):
      return size >= 12 && 12 + 2 * uint64_t(Be32(p + 8)) <= size;
    case Sig("mft1"): {
      if (size < 48) return false;
      uint32_t in = p[8], out = p[9];
      if (in > kMaxProfileChannels || out > kMaxProfileChannels) return false;
      uint64_t need = 48 + 256 * uint64_t(in + out);
      return need <= size && TableBytes(p + 10, true, in, out, 1, size) <= size - need;
    }
    case Sig("mft2"): {
      if (size < 52) return false;
      uint32_t in = p[8], out = p[9];
      if (in > kMaxProfileChannels || out > kMaxProfileChannels) return false;
      uint64_t need = 52 + 2 * (uint64_t(Be16(p + 48)) * in + uint64_t(Be16(p + 50)) * out);
      return need <= size && TableBytes(p + 10, true, in, out, 2, size) <= size - need;
    }
    case Sig("mAB "):
    case Sig("mBA "): {
      if (size < 32) return false;
      const bool toPcs = Be32(p) == Sig("mAB ");
      uint32_t in = p[8], out = p[9];
      if (in > kMaxProfileChannels || out > kMaxProfileChannels) return false;
      // Offsets of the B curves, matrix, M curves, table and A curves.
      const uint32_t b = Be32(p + 12), matrix = Be32(p + 16), m = Be32(p + 20), clut = Be32(p + 24), a = Be32(p + 28);
      if (b && !CurvesFit(p, size, b, toPcs ? out : in)) return false;
      if (m && !CurvesFit(p, size, m, toPcs ? out : in)) return false;
      if (a && !CurvesFit(p, size, a, toPcs ? in : out)) return false;
      if (matrix && (matrix > size || size - matrix < 48)) return false;
      if (clut) {
        if (clut > size || size - clut < 20) return false;
        const uint8_t *grid = p + clut;
        uint32_t precision = grid[16];
        if (precision != 1 && precision != 2) return false;
        return TableBytes(grid, false, in, out, precision, size) <= size - clut - 20;
      }
      return true;
    }
    case Sig("mpet"): {
      if (size < 16) return false;
      uint64_t count = Be32(p + 12);
      if (16 + 8 * count > size) return false;
      for (uint64_t e = 0; e < count; ++e) {
        uint64_t at = Be32(p + 16 + 8 * e), length = Be32(p + 20 + 8 * e);
        if (at > size || length > size - at || length < 12) return false;
        const uint8_t *el = p + at;
        if (Be32(el) != Sig("clut")) continue;
        uint32_t in = Be16(el + 8), out = Be16(el + 10);
        if (in > kMaxProfileChannels || out > kMaxProfileChannels || length < 28) return false;
        if (TableBytes(el + 12, false, in, out, 4, length) > length - 28) return false;
      }
      return true;
    }
    case Sig("mluc"):
      return size >= 16 && 16 + uint64_t(Be32(p + 8)) * Be32(p + 12) <= size;
    case Sig("desc"):
      return size >= 12 && 12 + uint64_t(Be32(p + 8)) <= size;
    case Sig("ncl2"):
      return size >= 84 && 84 + uint64_t(Be32(p + 12)) * (38 + 2 * uint64_t(Be32(p + 16))) <= size;
    default:
      return true;
  }
}

}  // namespace

bool ProfileFits(const uint8_t *icc, size_t size) {
  if (!icc || size < 132) return false;
  const uint64_t stated = Be32(icc);
  if (stated < 132 || stated > size) return false;  // a profile cut short
  const uint64_t count = Be32(icc + 128);
  if (132 + 12 * count > stated) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t *entry = icc + 132 + 12 * i;
    const uint64_t at = Be32(entry + 4), length = Be32(entry + 8);
    if (at < 128 || at > stated || length > stated - at || !TagFits(icc + at, length)) return false;
  }
  return true;
}

namespace {

// ---- LittleCMS's memory -----------------------------------------------------------------------
//
// Each transform has a context of its own whose allocations are counted against a ceiling, so
// that whatever a profile makes LittleCMS build, it fails instead of taking the machine's
// memory. Real RGB profiles and their transforms take a few megabytes.
constexpr uint64_t kLcmsCeiling = uint64_t(32) << 20;

struct Ceiling {
  std::atomic<uint64_t> used{0};
};

// Every block starts with the ceiling it was counted against (none while LittleCMS sets the
// context itself up) and its size.
struct alignas(std::max_align_t) BlockHead {
  Ceiling *ceiling;
  size_t size;
};

void *CountedMalloc(cmsContext context, cmsUInt32Number size) {
  auto *ceiling = static_cast<Ceiling *>(cmsGetContextUserData(context));
  if (ceiling && ceiling->used.fetch_add(size) + size > kLcmsCeiling) {
    ceiling->used.fetch_sub(size);
    return nullptr;
  }
  auto *head = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
  if (!head) {
    if (ceiling) ceiling->used.fetch_sub(size);
    return nullptr;
  }
  *head = {ceiling, size};
  return head + 1;
}

void CountedFree(cmsContext, void *p) {
  if (!p) return;
  BlockHead *head = static_cast<BlockHead *>(p) - 1;
  if (head->ceiling) head->ceiling->used.fetch_sub(head->size);
  std::free(head);
}

void *CountedRealloc(cmsContext context, void *p, cmsUInt32Number size) {
  void *fresh = CountedMalloc(context, size);
  if (fresh && p) std::memcpy(fresh, p, std::min<size_t>(size, (static_cast<BlockHead *>(p) - 1)->size));
  if (fresh) CountedFree(context, p);
  return fresh;
}

cmsPluginMemHandler kCountedMemory = {
    {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, nullptr}, CountedMalloc, CountedFree, CountedRealloc,
    nullptr, nullptr, nullptr};

}  // namespace

// A LittleCMS context whose allocations stay under the ceiling.
struct ColourTransform::Context {
  Ceiling ceiling;
  cmsContext id = cmsCreateContext(&kCountedMemory, &ceiling);
  ~Context() {
    if (id) cmsDeleteContext(id);
  }
};

struct ColourTransform::MatrixShaper {
  // part[k][c][v]: what channel value v of input c (red, green, blue) adds to the linear
  // light of output channel k, in 15 bits: the matrix folded into the tone curves.
  int32_t part[3][3][256];
  uint8_t toSrgb[kLinearMax + 1];

  // Null unless the profile is a plain matrix-shaper one.
  static std::unique_ptr<MatrixShaper> For(cmsHPROFILE in) {
    if (!cmsIsMatrixShaper(in) || cmsIsTag(in, cmsSigAToB0Tag) || cmsIsTag(in, cmsSigAToB1Tag)) return nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(cmsGetProfileContextID(in));
    if (!srgb) return nullptr;
    double a[3][3], s[3][3], sInv[3][3];
    bool ok = Colorants(in, a) && Colorants(srgb, s) && Invert(s, sInv);
    cmsCloseProfile(srgb);
    static const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    if (!ok) return nullptr;
    double m[3][3];  // linear picture RGB to linear sRGB
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        m[r][c] = 0;
        for (int k = 0; k < 3; ++k) m[r][c] += sInv[r][k] * a[k][c];
        if (std::fabs(m[r][c]) > 64) return nullptr;  // no real profile; the sums must fit
      }
    auto t = std::make_unique<MatrixShaper>();
    for (int c = 0; c < 3; ++c) {
      auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(in, curves[c]));
      if (!curve) return nullptr;
      for (int v = 0; v < 256; ++v) {
        double lin = std::clamp(double(cmsEvalToneCurveFloat(curve, cmsFloat32Number(v / 255.0))), 0.0, 1.0);
        for (int k = 0; k < 3; ++k) t->part[k][c][v] = int32_t(std::lround(m[k][c] * lin * kLinearMax));
      }
    }
    for (int i = 0; i <= kLinearMax; ++i) t->toSrgb[i] = SrgbEncode(double(i) / kLinearMax);
    return t;
  }

  // Sums leave 0..kLinearMax when a colour lies outside sRGB, so they are clamped before they
  // index the table.
  uint8_t Out(int32_t v) const { return toSrgb[v < 0 ? 0 : v > kLinearMax ? kLinearMax : v]; }

  void Row(uint8_t *p, int w) const {
    for (int x = 0; x < w; ++x, p += 3) {
      // All three inputs are read before the first output is stored, because the outputs overwrite
      // the same bytes.
      const unsigned r = p[2], g = p[1], b = p[0];
      p[2] = Out(part[0][0][r] + part[0][1][g] + part[0][2][b]);
      p[1] = Out(part[1][0][r] + part[1][1][g] + part[1][2][b]);
      p[0] = Out(part[2][0][r] + part[2][1][g] + part[2][2][b]);
    }
  }
};

ColourTransform::ColourTransform(const uint8_t *icc, size_t size) {
  if (!ProfileFits(icc, size)) return;
  context_ = std::make_unique<Context>();
  cmsHPROFILE in = context_->id ? cmsOpenProfileFromMemTHR(context_->id, icc, cmsUInt32Number(size)) : nullptr;
  if (in && cmsGetColorSpace(in) == cmsSigRgbData && !IsSrgb(in)) {
    Adopt(in);
    return;
  }
  if (in) cmsCloseProfile(in);
  context_.reset();
}

ColourTransform ColourTransform::FromPrimaries(const float pr[8]) {
  ColourTransform t;
  t.context_ = std::make_unique<Context>();
  cmsContext context = t.context_->id;
  cmsCIExyY white = {pr[6], pr[7], 1.0};
  cmsCIExyYTRIPLE primaries = {{pr[0], pr[1], 1.0}, {pr[2], pr[3], 1.0}, {pr[4], pr[5], 1.0}};
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = context ? cmsBuildParametricToneCurve(context, 4, params) : nullptr;
  cmsHPROFILE in = nullptr;
  if (curve) {
    cmsToneCurve *curves[3] = {curve, curve, curve};
    in = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
    cmsFreeToneCurve(curve);
  }
  if (in && !IsSrgb(in)) {
    t.Adopt(in);
    return t;
  }
  if (in) cmsCloseProfile(in);
  t.context_.reset();
  return t;
}

void ColourTransform::Adopt(void *profile) {
  cmsHPROFILE in = profile;
  shaper_ = MatrixShaper::For(in);
  cmsHPROFILE out = shaper_ ? nullptr : cmsCreate_sRGBProfileTHR(context_->id);
  // No cache: the threads share one transform, and the cache is its only mutable part.
  if (out)
    transform_ = cmsCreateTransformTHR(context_->id, in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
  cmsCloseProfile(in);
  if (out) cmsCloseProfile(out);
  if (!transform_) context_.reset();  // the tables keep nothing of LittleCMS's
}

ColourTransform::~ColourTransform() {
  if (transform_) cmsDeleteTransform(transform_);
}

ColourTransform::ColourTransform(ColourTransform &&o) noexcept
    : context_(std::move(o.context_)), transform_(o.transform_), shaper_(std::move(o.shaper_)) {
  o.transform_ = nullptr;
}

// Handles rows y0 up to but not including y1 and needs an active transform. It touches no other
// rows, which lets several threads call it on one buffer.
void ColourTransform::ConvertBand(uint8_t *data, size_t stride, int w, int y0, int y1) const {
  if (shaper_) {
    for (int y = y0; y < y1; ++y) shaper_->Row(data + stride * size_t(y), w);
    return;
  }
  uint8_t *first = data + stride * size_t(y0);
  cmsDoTransformLineStride(transform_, first, first, cmsUInt32Number(w), cmsUInt32Number(y1 - y0),
                           cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
}

void ColourTransform::Rows(uint8_t *data, size_t stride, int w, int h) const {
  if (!Active() || w < 1 || h < 1) return;
  const size_t pixels = size_t(w) * size_t(h);
  unsigned hw = UsableCores();
  size_t threads = std::min<size_t>({size_t(hw), pixels / kPixelsPerThread + 1, size_t(h)});
  const int per = int((size_t(h) + threads - 1) / threads);
  std::vector<std::thread> pool;
  for (int y0 = per; y0 < h; y0 += per) {
    const int y1 = std::min(h, y0 + per);
    try {
      pool.emplace_back([=] { ConvertBand(data, stride, w, y0, y1); });
    } catch (const std::system_error &) {
      ConvertBand(data, stride, w, y0, y1);  // no thread to be had: this one does the band
    }
  }
  ConvertBand(data, stride, w, 0, std::min(h, per));
  for (std::thread &t : pool) t.join();
}

void ColourTransform::Palette(GbmPaletteEntry *palette, int n) const {
  if (!Active() || n < 1) return;
  std::vector<uint8_t> bgr(size_t(n) * 3);
  for (int i = 0; i < n; ++i) bgr[3 * i] = palette[i].b, bgr[3 * i + 1] = palette[i].g, bgr[3 * i + 2] = palette[i].r;
  ConvertBand(bgr.data(), bgr.size(), n, 0, 1);
  for (int i = 0; i < n; ++i) palette[i] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
}

namespace {
constexpr int kBandRows = 32;
}

// Exists only for pictures worth the threads. The mutex guards bands and closed; workers is used
// by the owning thread alone.
struct BandConverter::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<int, int>> bands;  // buffer rows [first, last)
  bool closed = false;
  std::vector<std::thread> workers;
};

BandConverter::BandConverter(ColourTransform transform, uint8_t *data, size_t stride, int w, int h)
    : transform_(std::move(transform)), data_(data), stride_(stride), w_(w), h_(h) {
  if (!transform_.Active() || size_t(w) * size_t(h) < 2 * kPixelsPerThread) return;
  shared_ = std::make_unique<Shared>();
  // The decoding thread keeps one core busy.
  unsigned n = UsableCores() - 1;
  n = std::max(1u, std::min<unsigned>(n, unsigned(size_t(w) * size_t(h) / kPixelsPerThread)));
  for (unsigned i = 0; i < n; ++i) {
    try {
      shared_->workers.emplace_back([this] { Work(); });
    } catch (const std::system_error &) {
      break;  // fewer workers; Finish converts what none took
    }
  }
}

BandConverter::~BandConverter() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Set under the lock, or a worker that has just tested the condition but does not wait yet
    // could miss the wake-up and sleep for good.
    shared_->closed = true;
  }
  shared_->ready.notify_all();
  for (std::thread &t : shared_->workers) t.join();
}

void BandConverter::Work() {
  for (;;) {
    std::pair<int, int> band;
    {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->ready.wait(lock, [this] { return shared_->closed || !shared_->bands.empty(); });
      // An empty queue here means that closed is set. Bands still queued at closing are converted
      // first.
      if (shared_->bands.empty()) return;
      band = shared_->bands.front();
      shared_->bands.pop_front();
    }
    // Runs without the lock, so that workers convert at the same time and Decoded is not held up.
    transform_.ConvertBand(data_, stride_, w_, band.first, band.second);
  }
}

void BandConverter::Decoded(int rows) {
  if (!shared_ || shared_->workers.empty() || rows - handedOver_ < kBandRows) return;
  rows = std::min(rows, h_);
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Decoding runs from the buffer's end towards its start: with h_ 1000, a first call with 40
    // rows queues [960, 1000) and a next one with 80 queues [920, 960).
    shared_->bands.emplace_back(h_ - rows, h_ - handedOver_);
  }
  shared_->ready.notify_one();
  handedOver_ = rows;
}

void BandConverter::Finish() {
  if (!transform_.Active()) return;
  if (!shared_ || shared_->workers.empty()) {
    // Rows not handed over lie at the start of the buffer, so they form one band from row 0.
    transform_.ConvertBand(data_, stride_, w_, 0, h_ - handedOver_);
  } else {
    // The rest in bands too, and this thread takes its share instead of only waiting.
    for (int rows = handedOver_ + kBandRows; rows < h_; rows += kBandRows) Decoded(rows);
    // The excess gets a last band of under 32 rows past Decoded's minimum, and Decoded cuts it
    // back to h_. With 100 rows the loop stops after 96 and this call queues [0, 4).
    Decoded(h_ + kBandRows);
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->closed = true;
    }
    shared_->ready.notify_all();
    Work();
    for (std::thread &t : shared_->workers) t.join();
    // Cleared so that the destructor does not join the threads again.
    shared_->workers.clear();
  }
  handedOver_ = h_;
}

LabToSrgb::LabToSrgb() {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // D50
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (lab && srgb) transform_ = cmsCreateTransform(lab, TYPE_Lab_FLT, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  if (lab) cmsCloseProfile(lab);
  if (srgb) cmsCloseProfile(srgb);
}

LabToSrgb::~LabToSrgb() {
  if (transform_) cmsDeleteTransform(transform_);
}

void LabToSrgb::Row(const float *lab, uint8_t *bgr, int w) const {
  cmsDoTransform(transform_, lab, bgr, cmsUInt32Number(w));
}

void ConvertToSrgb(const GbmImageHeader *header, const uint8_t *icc, size_t size, uint8_t *data) {
  // Palette pictures are left out here, as their pixels are indices and not colours.
  if (header->bpp != 24 || !icc || size == 0 || !ColourWanted(header)) return;
  ColourTransform t(icc, size);
  t.Rows(data, Stride(header->w, 24), header->w, header->h);
}

}  // namespace codec
