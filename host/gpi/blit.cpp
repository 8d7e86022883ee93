// GpiBitBlt: stretching between bitmaps of any formats and into windows. True-colour targets are
// filtered (resample.cpp) unless pels are asked for; the rest picks the nearest pel through
// column and row maps computed once, each target row a gather through the map.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "display_palette.h"
#include "internal/draw.h"
#include "internal/paint.h"
#include "internal/services.h"
#include "objects.h"
#include "resample.h"

namespace host {
namespace gpi {
namespace {

// Target coordinates [lo, hi) clipped, and the source coordinate of each.
struct AxisMap {
  LONG lo = 0, hi = 0;
  std::vector<int> source;
};

// Nearest neighbour by pel centres: target pel d samples the source pel under its centre.
bool MapAxis(LONG t0, LONG t1, LONG s0, LONG s1, LONG clipLo, LONG clipHi, int sourceSize, AxisMap *m) {
  int64_t tw = int64_t(t1) - t0, sw = int64_t(s1) - s0;
  if (tw <= 0 || sw <= 0) return false;
  LONG lo = std::max(t0, clipLo), hi = std::min(t1, clipHi);
  auto at = [&](LONG d) { return s0 + ((2 * (int64_t(d) - t0) + 1) * sw) / (2 * tw); };
  while (lo < hi && at(lo) < 0) ++lo;  // monotone: trim the ends that fall outside the source
  while (lo < hi && at(hi - 1) >= sourceSize) --hi;
  if (lo >= hi) return false;
  m->lo = lo;
  m->hi = hi;
  m->source.resize(size_t(hi - lo));
  for (LONG d = lo; d < hi; ++d) m->source[size_t(d - lo)] = int(at(d));
  return true;
}

// A few long-lived workers share large blits by bands of rows; every row is written by exactly
// one thread, so the result does not depend on the schedule.
class RowPool {
 public:
  RowPool() {
    unsigned n = std::min(8u, UsableCores());
    // BLIT_THREADS limits the workers, for measuring on fewer cores.
    std::string limit = Setting("BLIT_THREADS");
    if (!limit.empty() && std::atoi(limit.c_str()) > 0) n = std::min(n, unsigned(std::atoi(limit.c_str())));
    for (unsigned i = 1; i < n; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~RowPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto &t : workers_) t.join();
  }
  size_t Threads() const { return workers_.size() + 1; }

  void Run(int rows, const std::function<void(int, int)> &band) {
    std::unique_lock<std::mutex> run(runMutex_);  // one blit at a time uses the pool
    {
      std::lock_guard<std::mutex> lock(mutex_);
      band_ = &band;
      rows_ = rows;
      next_.store(0);
      pending_ = int(workers_.size());
      ++generation_;
    }
    wake_.notify_all();
    Bands(band, rows);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    band_ = nullptr;
  }

 private:
  static constexpr int kBand = 16;

  void Bands(const std::function<void(int, int)> &band, int rows) {
    for (;;) {
      int a = next_.fetch_add(kBand);
      if (a >= rows) return;
      band(a, std::min(rows, a + kBand));
    }
  }

  void Work() {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int, int)> *band;
      int rows;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        band = band_;
        rows = rows_;
      }
      Bands(*band, rows);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex runMutex_, mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)> *band_ = nullptr;
  int rows_ = 0;
  int pending_ = 0;
  uint64_t generation_ = 0;
  std::atomic<int> next_{0};
  bool quit_ = false;
};

RowPool &Pool() {
  static RowPool pool;
  return pool;
}

// Asks for the source row the next target row reads while this one is copied: rows far apart
// in a large image otherwise each start with a wait on memory.
inline void PrefetchRow(const Bitmap &src, const AxisMap &xs, int row, int bytesPerPel) {
  const uint8_t *p = src.Row(row);
  size_t first = size_t(xs.source.front()) * size_t(bytesPerPel) / 8;
  size_t last = size_t(xs.source.back()) * size_t(bytesPerPel) / 8;
  for (size_t o = first & ~size_t(63); o <= last; o += 64) __builtin_prefetch(p + o);
}

// Runs rows [0, n): in the pool when the work is large enough to pay for it.
template <typename F>
void ForRows(int n, size_t pelsPerRow, F &&f) {
  if (size_t(n) * pelsPerRow < (size_t(1) << 18) || n < 32) {
    f(0, n);
    return;
  }
  RowPool &pool = Pool();
  if (pool.Threads() == 1) {
    f(0, n);
    return;
  }
  std::function<void(int, int)> band = [&f](int a, int b) { f(a, b); };
  pool.Run(n, band);
}

void RunRowBands(int rows, size_t pelsPerRow, const std::function<void(int, int)> &band) {
  ForRows(rows, pelsPerRow, band);
}

inline uint32_t Rgb24(const uint8_t *p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// B, G, R bytes read as one little-endian word; only where a fourth byte is there to read.
inline uint32_t Rgb24Wide(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF;
}

struct Job {
  const Bitmap *src = nullptr;
  AxisMap xs, ys;
  uint32_t lut[256] = {};  // source index -> RGB (indexed sources)
  const DisplayColors *snap = nullptr;
  bool identityX = false;
  Surface *fills = nullptr;  // a window target's pending fills, drawn row by row before the copy's pels
};

// For a 24-bit source: the byte offset of each mapped pel in a source row, and how many pels
// from the left can read a whole word that still lies inside the row. Other sources: none.
int ByteOffsets24(const Job &job, int n, std::vector<int> *map3) {
  const Bitmap &src = *job.src;
  if (src.bits != 24) return 0;
  const int *map = job.xs.source.data();
  map3->resize(size_t(n));
  for (int i = 0; i < n; ++i) (*map3)[size_t(i)] = map[i] * 3;
  int wide = 0;
  while (wide < n && size_t((*map3)[size_t(wide)]) + 4 <= src.stride) ++wide;
  return wide;
}

void ToSurface(const Job &job, uint32_t *pixels, size_t pitch) {
  const Bitmap &src = *job.src;
  int n = int(job.xs.hi - job.xs.lo);
  const int *map = job.xs.source.data();
  if (job.identityX && !job.snap) {
    if (const uint32_t *pels = WindowPels(src)) {
      const size_t width = size_t(src.width), bytes = size_t(n) * sizeof(uint32_t);
      ForRows(int(job.ys.hi - job.ys.lo), size_t(n), [&job, pels, pixels, pitch, width, bytes, map](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
          if (job.fills) job.fills->DrawFillRows(job.ys.lo + r, job.ys.lo + r + 1);
          std::memcpy(pixels + size_t(job.ys.lo + r) * pitch + job.xs.lo,
                      pels + width * size_t(job.ys.source[size_t(r)]) + size_t(map[0]), bytes);
        }
      });
      return;
    }
  }
  std::vector<int> map3;
  const int wide = ByteOffsets24(job, n, &map3);
  // The row bodies work on copies: stores through byte and word pointers could otherwise alias
  // the maps and make the compiler reload them at every pel.
  ForRows(int(job.ys.hi - job.ys.lo), size_t(n), [&job, &src, &map3, pixels, pitch, n, map, wide](int r0, int r1) {
    const uint32_t *const lut = job.lut;
    const DisplayColors *const snap = job.snap;
    const bool identityX = job.identityX;
    const int bits = src.bits;
    for (int r = r0; r < r1; ++r) {
      if (r + 1 < r1) PrefetchRow(src, job.xs, job.ys.source[size_t(r + 1)], bits);
      if (job.fills) job.fills->DrawFillRows(job.ys.lo + r, job.ys.lo + r + 1);
      const uint8_t *s = src.Row(job.ys.source[size_t(r)]);
      uint32_t *d = pixels + size_t(job.ys.lo + r) * pitch + job.xs.lo;
      if (bits == 24) {
        // Pels read a whole word where a fourth byte lies inside the row.
        if (identityX) {
          const uint8_t *p = s + size_t(map[0]) * 3;
          for (int i = 0; i < n - 1; ++i, p += 3) d[i] = Rgb24Wide(p);
          d[n - 1] = Rgb24(p);
        } else {
          const int *m3 = map3.data();
          int i = 0;
          for (; i < wide; ++i) d[i] = Rgb24Wide(s + m3[i]);
          for (; i < n; ++i) d[i] = Rgb24(s + m3[i]);
        }
        if (snap)
          for (int i = 0; i < n; ++i) d[i] = snap->Snap(d[i]);
      } else if (bits == 8) {
        if (identityX) {
          const uint8_t *p = s + map[0];
          for (int i = 0; i < n; ++i) d[i] = lut[p[i]];
        } else {
          for (int i = 0; i < n; ++i) d[i] = lut[s[map[i]]];
        }
      } else {
        for (int i = 0; i < n; ++i) d[i] = lut[IndexAt(s, map[i], bits)];
      }
    }
  });
}

void ToBitmap(const Job &job, Bitmap &dst, bool copyIndices) {
  const Bitmap &src = *job.src;
  int n = int(job.xs.hi - job.xs.lo);
  const int *map = job.xs.source.data();
  std::vector<int> map3;
  const int wide = ByteOffsets24(job, n, &map3);
  // Indexed target from colours: map each source index once, or each 24-bit colour as it comes.
  uint8_t indexMap[256] = {};
  if (dst.bits <= 8 && !copyIndices && src.bits <= 8)
    for (int i = 0; i < (1 << src.bits); ++i)
      indexMap[i] = uint8_t(NearestIndex(dst.colors.data(), int(dst.colors.size()), job.lut[i]));
  // The bits change: said once here, so that the rows' threads only read the bitmap's record.
  dst.BitsChanged();
  ForRows(int(job.ys.hi - job.ys.lo), size_t(n), [&job, &src, &dst, &map3, &indexMap, copyIndices, n, map, wide](int r0, int r1) {
    const uint32_t *const lut = job.lut;
    const bool identityX = job.identityX;
    const int bits = src.bits, dbits = dst.bits;
    const LONG x0 = job.xs.lo;
    uint32_t lastRgb = 0xFFFFFFFF, lastIndex = 0;
    for (int r = r0; r < r1; ++r) {
      if (r + 1 < r1) PrefetchRow(src, job.xs, job.ys.source[size_t(r + 1)], bits);
      const uint8_t *s = src.Row(job.ys.source[size_t(r)]);
      int y = int(job.ys.lo + r);
      uint8_t *drow = dst.Row(y);
      if (dbits == 24) {
        uint8_t *d = drow + size_t(x0) * 3;
        if (bits == 24) {
          if (identityX) {
            std::memcpy(d, s + size_t(map[0]) * 3, size_t(n) * 3);
          } else {
            // Word copies overlap the next pel, which the next step writes; the last pel (whose
            // fourth byte may end a buffer) goes byte by byte.
            const int *m3 = map3.data();
            int i = 0;
            for (; i < wide && i < n - 1; ++i, d += 3) std::memcpy(d, s + m3[i], 4);
            for (; i < n; ++i, d += 3) std::memcpy(d, s + m3[i], 3);
          }
        } else {
          for (int i = 0; i < n; ++i, d += 3) {
            uint32_t c = lut[IndexAt(s, map[i], bits)];
            d[0] = uint8_t(c);
            d[1] = uint8_t(c >> 8);
            d[2] = uint8_t(c >> 16);
          }
        }
      } else if (dbits == 8 && bits <= 8) {
        uint8_t *d = drow + x0;
        if (copyIndices && bits == 8 && identityX)
          std::memcpy(d, s + map[0], size_t(n));
        else if (copyIndices && bits == 8)
          for (int i = 0; i < n; ++i) d[i] = s[map[i]];
        else if (copyIndices)
          for (int i = 0; i < n; ++i) d[i] = uint8_t(IndexAt(s, map[i], bits));
        else
          for (int i = 0; i < n; ++i) d[i] = indexMap[IndexAt(s, map[i], bits)];
      } else {
        for (int i = 0; i < n; ++i) {
          uint32_t index;
          if (bits <= 8) {
            uint32_t v = IndexAt(s, map[i], bits);
            index = copyIndices ? v : indexMap[v];
          } else {
            uint32_t c = Rgb24(s + size_t(map[i]) * 3);
            if (c != lastRgb) {
              lastRgb = c;
              lastIndex = uint32_t(NearestIndex(dst.colors.data(), int(dst.colors.size()), c));
            }
            index = lastIndex;
          }
          dst.SetIndex(int(x0) + i, y, index);
        }
      }
    }
  });
}

// Preview stretches of this thread (paint.h): those into bitmaps, to redraw filtered.
struct QuickStretch {
  HPS target = NULLHANDLE, source = NULLHANDLE;
  std::weak_ptr<Bitmap> targetBitmap, sourceBitmap;
  POINTL points[4] = {};
};
thread_local bool quickStretches = false;
thread_local std::vector<QuickStretch> quickList;

// What previews of a large true-colour picture pick pels from: a filtered copy reduced to fit
// 2048 x 2048, made at the first preview and kept while the picture lives, so that each preview
// reads a few megabytes instead of the whole picture. Null where the picture is not shown whole
// or the target is not much smaller than the copy.
struct ReducedCopy {
  std::weak_ptr<Bitmap> of;
  std::shared_ptr<Bitmap> copy;
};
thread_local ReducedCopy reducedCopy;

std::shared_ptr<Bitmap> PreviewSource(const std::shared_ptr<Bitmap> &src, const POINTL p[4]) {
  constexpr int64_t kSide = 2048;
  const int64_t w = src->width, h = src->height;
  if (src->bits != 24 || p[2].x != 0 || p[2].y != 0 || p[3].x != w || p[3].y != h) return nullptr;
  const double f = std::min(double(kSide) / double(w), double(kSide) / double(h));
  const int rw = std::max(1, int(double(w) * f)), rh = std::max(1, int(double(h) * f));
  const int64_t tw = std::abs(int64_t(p[1].x) - p[0].x), th = std::abs(int64_t(p[1].y) - p[0].y);
  if (w * h < 4 * int64_t(rw) * rh || 2 * tw > rw || 2 * th > rh) return nullptr;
  if (reducedCopy.copy && reducedCopy.of.lock() == src) return reducedCopy.copy;
  auto copy = std::make_shared<Bitmap>();
  copy->width = rw;
  copy->height = rh;
  copy->bits = 24;
  copy->stride = ((size_t(rw) * 24 + 31) / 32) * 4;
  try {
    copy->data.Zeroed(copy->stride * size_t(rh));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  ResampleJob job{src.get(), nullptr, {0, rw, 0, LONG(w), 0, rw, int(w)}, {0, rh, 0, LONG(h), 0, rh, int(h)}};
  ResampleToBitmap(job, *copy, RunRowBands);
  reducedCopy = ReducedCopy{src, copy};
  return copy;
}

// ---- The steps of GpiBitBlt ------------------------------------------------------------------

// The four points of a blit: target lower-left and upper-right, source lower-left and
// upper-right. Three points give a source of the target's size.
void CompletePoints(const POINTL *given, LONG count, POINTL p[4]) {
  p[0] = given[0], p[1] = given[1], p[2] = given[2], p[3] = given[2];
  if (count == 4) {
    p[3] = given[3];
  } else {
    p[3].x = p[2].x + (p[1].x - p[0].x);
    p[3].y = p[2].y + (p[1].y - p[0].y);
  }
}

bool Scales(const POINTL p[4]) {
  return int64_t(p[1].x) - p[0].x != int64_t(p[3].x) - p[2].x ||
         int64_t(p[1].y) - p[0].y != int64_t(p[3].y) - p[2].y;
}

// A preview stretch into a bitmap is kept to be redrawn filtered later, the newest per space.
void KeepQuickStretch(HPS target, HPS source, const std::shared_ptr<Bitmap> &targetBitmap,
                      const std::shared_ptr<Bitmap> &sourceBitmap, const POINTL p[4]) {
  auto same = std::find_if(quickList.begin(), quickList.end(),
                           [target](const QuickStretch &q) { return q.target == target; });
  if (same == quickList.end()) same = quickList.insert(quickList.end(), QuickStretch{});
  same->target = target;
  same->source = source;
  same->targetBitmap = targetBitmap;
  same->sourceBitmap = sourceBitmap;
  std::copy(p, p + 4, same->points);
}

// The part of the destination a blit may write, and the offset of the space's origin in it.
RECTL DestinationClip(const Destination &dest, LONG *ox, LONG *oy) {
  if (!dest.window.surface) {
    *ox = *oy = 0;
    return RECTL{0, 0, dest.bitmap->width, dest.bitmap->height};
  }
  *ox = dest.window.bounds.xLeft;
  *oy = dest.window.bounds.yBottom;
  return SurfaceClip(dest.window);
}

// The colour table of an indexed source for the job, in the target's colours for a monochrome
// one. True when a bitmap target of the same bits and colours takes the indices as they are (it
// adopts the source's colours where it still may).
bool PrepareColors(Job &job, const Bitmap &src, Bitmap *destBitmap, const PresentationSpace &targetState) {
  bool copyIndices = false;
  if (destBitmap && destBitmap->bits == src.bits && src.bits <= 8) {
    Bitmap &d = *destBitmap;
    if (d.colorsAdoptable) {
      d.colors = src.colors;
      d.colorsAdoptable = false;
    }
    copyIndices = d.colors == src.colors;
  }
  if (src.bits > 8) return copyIndices;
  for (size_t i = 0; i < src.colors.size() && i < 256; ++i) job.lut[i] = src.colors[i];
  if (src.bits == 1 && !copyIndices) {
    // A monochrome source takes the target's colours: foreground for 1, background for 0.
    // The default colours of a space with the default table leave the source its own two.
    auto pick = [&](LONG value, bool background) {
      if (targetState.DefaultColors() && (value == CLR_DEFAULT || value == (background ? 0 : 1)))
        return src.colors[background ? 0 : 1];
      return targetState.Rgb(value, background);
    };
    job.lut[0] = pick(targetState.backColor, true);
    job.lut[1] = pick(targetState.color, false);
  }
  return copyIndices;
}

// Writes the job into a window's surface, in the display's colours where it has few.
void BlitToSurface(Job &job, const ResampleJob &smooth, Surface &s, bool filter) {
  std::shared_ptr<const DisplayColors> display = CurrentDisplayColors();
  if (display) {
    job.snap = display.get();
    if (job.src->bits <= 8) {
      for (uint32_t &c : job.lut) c = display->Snap(c);
      job.snap = nullptr;  // the table is already snapped
    }
  }
  {
    std::lock_guard<std::mutex> surfaceLock(s.mutex);
    if (s.pixels.size() >= size_t(s.width) * size_t(s.height)) {
      if (filter && !display) {
        s.DrawFills();
        ResampleToSurface(smooth, s.pixels.data(), size_t(s.width), RunRowBands);
      } else {
        // Pending fills: the rows this copy writes are filled as it writes them.
        s.DrawFillRows(0, job.ys.lo);
        s.DrawFillRows(job.ys.hi, s.height);
        if (!s.fills.empty()) job.fills = &s;
        ToSurface(job, s.pixels.data(), size_t(s.width));
        s.fills.clear();
      }
    }
    s.changes.fetch_add(1);
  }
  SurfaceChanged(&s);
}

void BlitToBitmap(const Job &job, const ResampleJob &smooth, Bitmap &d, bool filter, bool copyIndices) {
  if (d.bits <= 8) d.colorsAdoptable = false;
  if (filter && d.bits == 24)
    ResampleToBitmap(smooth, d, RunRowBands);
  else
    ToBitmap(job, d, copyIndices);
}

// Maps the target rectangle and the clip onto the source; false when nothing of the target is
// visible. Called with the graphics lock held.
bool MapJob(Job &job, ResampleJob *smooth, const POINTL p[4], const Destination &dest, const Bitmap &src) {
  LONG ox, oy;
  RECTL clip = DestinationClip(dest, &ox, &oy);
  if (!MapAxis(p[0].x + ox, p[1].x + ox, p[2].x, p[3].x, clip.xLeft, clip.xRight, src.width, &job.xs) ||
      !MapAxis(p[0].y + oy, p[1].y + oy, p[2].y, p[3].y, clip.yBottom, clip.yTop, src.height, &job.ys))
    return false;
  *smooth = ResampleJob{&src, job.lut,
                        {p[0].x + ox, p[1].x + ox, p[2].x, p[3].x, job.xs.lo, job.xs.hi, src.width},
                        {p[0].y + oy, p[1].y + oy, p[2].y, p[3].y, job.ys.lo, job.ys.hi, src.height}};
  job.identityX = true;
  for (size_t i = 1; i < job.xs.source.size() && job.identityX; ++i)
    job.identityX = job.xs.source[i] == job.xs.source[0] + int(i);
  return true;
}

}  // namespace
}  // namespace gpi

void SetQuickStretches(bool on) { gpi::quickStretches = on; }

void RefineQuickStretches() {
  std::vector<gpi::QuickStretch> list;
  list.swap(gpi::quickList);
  gpi::reducedCopy = {};  // made again at the next resize
  gpi::State &g = gpi::Gpi();
  for (gpi::QuickStretch &q : list) {
    bool same;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      auto target = g.spaces.Get(q.target), source = g.spaces.Get(q.source);
      same = target && source && target->bitmap && target->bitmap == q.targetBitmap.lock() &&
             source->bitmap && source->bitmap == q.sourceBitmap.lock();
    }
    if (same) GpiBitBlt(q.target, q.source, 4, q.points, ROP_SRCCOPY, BBO_IGNORE);
  }
}

}  // namespace host

using namespace host;
using namespace host::gpi;

extern "C" LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG flOptions) {
  State &g = Gpi();
  if (!aptlPoints || (lCount != 3 && lCount != 4)) return FailWith(PMERR_INVALID_PARAMETER, GPI_ERROR);
  if (lRop != ROP_SRCCOPY) return FailWith(PMERR_INVALID_ROP, GPI_ERROR);
  auto target = g.spaces.Get(hpsTarget);
  auto source = g.spaces.Get(hpsSource);
  if (!target || !source) return FailWith(PMERR_INVALID_HPS, GPI_ERROR);
  PresentationSpace targetState;
  std::shared_ptr<Bitmap> src;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    targetState = *target;
    src = source->bitmap;
  }
  if (!src) return FailWith(PMERR_NO_BITMAP_SELECTED, GPI_ERROR);
  Destination dest;
  if (!QueryDestination(targetState, &dest)) {
    // An invisible window takes no pels, which is not a failure.
    if (WindowOf(targetState)) return GPI_OK;
    return FailWith(PMERR_NO_BITMAP_SELECTED, GPI_ERROR);
  }
  POINTL p[4];
  CompletePoints(aptlPoints, lCount, p);

  std::lock_guard<std::mutex> lock(g.mutex);
  std::shared_ptr<Bitmap> srcCopy;
  if (dest.bitmap == src) {
    srcCopy = std::make_shared<Bitmap>(*src);  // a bitmap onto itself reads the old pels
    src = srcCopy;
  }
  // Filtered only where a true-colour target is actually scaled; the written pels stay the same.
  bool filter = SmoothScaling() && !(flOptions & BBO_NOFILTER) && Scales(p);
  if (filter && quickStretches) {
    // A preview picks pels; one into a bitmap is redrawn filtered later.
    filter = false;
    if (dest.bitmap) KeepQuickStretch(hpsTarget, hpsSource, dest.bitmap, source->bitmap, p);
    // A large true-colour picture shown whole is picked from its reduced copy.
    if (std::shared_ptr<Bitmap> reduced = PreviewSource(src, p)) {
      src = reduced;
      p[2] = POINTL{0, 0};
      p[3] = POINTL{reduced->width, reduced->height};
    }
  }
  Job job;
  job.src = src.get();
  ResampleJob smooth;
  if (!MapJob(job, &smooth, p, dest, *src)) return GPI_OK;  // nothing of the target is visible
  bool copyIndices = PrepareColors(job, *src, dest.bitmap.get(), targetState);
  if (dest.window.surface)
    BlitToSurface(job, smooth, *dest.window.surface, filter);
  else
    BlitToBitmap(job, smooth, *dest.bitmap, filter, copyIndices);
  return GPI_OK;
}
