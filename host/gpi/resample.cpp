// Filtered stretching. Each target row first combines the source rows it covers (a weighted sum
// of whole rows, which vectorises), then each target pel combines the columns it covers. Weights
// are 14-bit fixed point summing to exactly one, so a flat source stays exactly flat.
#include "resample.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/services.h"

namespace host {
namespace gpi {
namespace {

constexpr int kWeightBits = 14;
constexpr int64_t kOne = int64_t(1) << kWeightBits;
// Row sums keep 7 bits of fraction, so that they fit signed 16-bit lanes.
constexpr int kRowBits = 7;
constexpr int kRowShift = kWeightBits - kRowBits;
constexpr int kPelShift = kWeightBits + kRowBits;
constexpr size_t kExpandBytes = 64 * 1024;  // indexed source rows expanded at once, per thread

using Wide = __int128;  // coordinates times sizes overflow 64 bits for extreme rectangles

Wide FloorDiv(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Per target pel along one axis: the first source pel and the weights of it and the next ones.
struct Taps {
  std::vector<int> first;
  std::vector<uint32_t> start{0};  // target pel j's weights are [start[j], start[j + 1])
  std::vector<int32_t> weights;
  int lowest = 0, highest = 0;  // every tap reads source pels [lowest, highest)
  int widest = 0;

  size_t Size() const { return first.size(); }
  int Count(size_t j) const { return int(start[j + 1] - start[j]); }
  const int32_t *Weights(size_t j) const { return weights.data() + start[j]; }

  void Add(Wide pel, int64_t weight) {
    if (first.size() < start.size()) first.push_back(int(pel));  // the pel's first tap
    weights.push_back(int32_t(weight));
  }
  void Close() {
    start.push_back(uint32_t(weights.size()));
    size_t j = first.size() - 1;
    int end = first[j] + Count(j);
    lowest = j == 0 ? first[j] : std::min(lowest, first[j]);
    highest = j == 0 ? end : std::max(highest, end);
    widest = std::max(widest, Count(j));
  }
  // Every pel's weights as pairs of 16-bit halves (first tap low), padded with zero weights to
  // the same number of pairs, so that the loop over them runs alike for every pel.
  std::vector<int32_t> Pairs(int *pairsPerPel) const {
    const int pairs = (widest + 1) / 2;
    std::vector<int32_t> packed(Size() * size_t(pairs), 0);
    for (size_t j = 0; j < Size(); ++j)
      for (int k = 0; k < Count(j); ++k)
        packed[j * size_t(pairs) + size_t(k / 2)] |= int32_t(uint32_t(Weights(j)[k]) << (k % 2 ? 16 : 0));
    *pairsPerPel = pairs;
    return packed;
  }
};

Taps MakeTaps(const ResampleAxis &a) {
  const Wide tw = Wide(a.t1) - a.t0, sw = Wide(a.s1) - a.s0;
  // Only pels inside both the source rectangle and the bitmap contribute.
  const Wide lo = std::max<Wide>(a.s0, 0), hi = std::min<Wide>(a.s1, a.size);
  Taps t;
  for (LONG d = a.lo; d < a.hi; ++d) {
    const Wide k = Wide(d) - a.t0;
    if (sw > tw) {
      // The target pel covers source [A, B), in units of 1/tw of a source pel; each source pel
      // weighs what it covers of that span. Rounding the running sum keeps the total exact.
      Wide A = std::max(Wide(a.s0) * tw + k * sw, lo * tw);
      Wide B = std::min(Wide(a.s0) * tw + (k + 1) * sw, hi * tw);
      if (B <= A) {
        t.Add(std::clamp(FloorDiv(A, tw), lo, hi - 1), kOne);
      } else {
        const Wide total = B - A;
        Wide covered = 0;
        int64_t before = 0;
        for (Wide i = FloorDiv(A, tw); i * tw < B; ++i) {
          covered += std::min(B, (i + 1) * tw) - std::max(A, i * tw);
          int64_t upTo = int64_t((covered * kOne + total / 2) / total);
          t.Add(i, upTo - before);
          before = upTo;
        }
      }
    } else {
      // Linear between the centres around the target pel's centre; in units of 1/(2 tw) of a
      // source pel, that centre lies (2k + 1) sw - tw past the centre of pel s0.
      const Wide u = (2 * k + 1) * sw - tw + 2 * Wide(a.s0) * tw;
      const Wide i = FloorDiv(u, 2 * tw);
      const int64_t next = int64_t(((u - i * 2 * tw) * kOne + tw) / (2 * tw));
      if (i < lo) {
        t.Add(lo, kOne);
      } else if (i + 1 >= hi) {
        t.Add(std::min(i, hi - 1), kOne);
      } else if (next == 0) {
        t.Add(i, kOne);
      } else if (next == kOne) {
        t.Add(i + 1, kOne);
      } else {
        t.Add(i, kOne - next);
        t.Add(i + 1, next);
      }
    }
    t.Close();
  }
  return t;
}

// out[i] := the weighted sum of from[k][i] over the n rows, with 7 bits of fraction, for i from
// `done` on. All rows are read side by side, 16 bytes at a time, two rows per multiply-add;
// nothing is summed in memory.
void CombineRowsSse2(const uint8_t *const *from, const int32_t *w, int n, size_t bytes, int16_t *out, size_t done) {
  size_t i = done;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kRowShift - 1));
  for (; i + 16 <= bytes; i += 16) {
    __m128i s0 = half, s1 = half, s2 = half, s3 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k] + i));
      __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k + 1] + i)) : zero;
      __m128i weights = _mm_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
    }
    auto narrow = [](__m128i x, __m128i y) {
      return _mm_packs_epi32(_mm_srli_epi32(x, kRowShift), _mm_srli_epi32(y, kRowShift));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), narrow(s0, s1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), narrow(s2, s3));
  }
#endif
  for (; i < bytes; ++i) {
    uint32_t sum = 1u << (kRowShift - 1);
    for (int k = 0; k < n; ++k) sum += uint32_t(w[k]) * from[k][i];
    out[i] = int16_t(sum >> kRowShift);
  }
}

#if defined(__x86_64__)
// The same 32 bytes at a time, where the processor has AVX2. Lanes are unpacked within their
// 128-bit halves, so the halves of the two results are put back in order before the store.
__attribute__((target("avx2"))) void CombineRowsAvx2(const uint8_t *const *from, const int32_t *w, int n,
                                                     size_t bytes, int16_t *out) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(1 << (kRowShift - 1));
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i s0 = half, s1 = half, s2 = half, s3 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[k] + i));
      __m256i b = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[k + 1] + i)) : zero;
      __m256i weights = _mm256_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weights));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weights));
      s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weights));
      s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weights));
    }
    // Bytes 0-7 and 16-23, then 8-15 and 24-31.
    __m256i first = _mm256_packs_epi32(_mm256_srli_epi32(s0, kRowShift), _mm256_srli_epi32(s1, kRowShift));
    __m256i second = _mm256_packs_epi32(_mm256_srli_epi32(s2, kRowShift), _mm256_srli_epi32(s3, kRowShift));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16), _mm256_permute2x128_si256(first, second, 0x31));
  }
  CombineRowsSse2(from, w, n, bytes, out, i);
}
#endif

void CombineRows(const uint8_t *const *from, const int32_t *w, int n, size_t bytes, int16_t *out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return CombineRowsAvx2(from, w, n, bytes, out);
#endif
  CombineRowsSse2(from, w, n, bytes, out, 0);
}

// Source row y, pels [x0, x0 + n), as blue, green, red bytes through the colour table. Each pel
// is stored as a whole word, whose fourth byte the next pel overwrites: out has a byte to spare.
void Expand(const Bitmap &src, const uint32_t *lut, int y, int x0, int n, uint8_t *out) {
  const uint8_t *s = src.Row(y);
  auto put = [out](int i, uint32_t c) { std::memcpy(out + 3 * i, &c, 4); };
  if (src.bits == 8)
    for (int i = 0; i < n; ++i) put(i, lut[s[x0 + i]]);
  else
    for (int i = 0; i < n; ++i) put(i, lut[IndexAt(s, x0 + i, src.bits)]);
}

// Gives each target pel of a combined row (7 bits of fraction per byte, over the source columns
// [tx.lowest, tx.highest), followed by enough zeros for the padded taps) to put as 0x00RRGGBB.
template <typename Put>
void Across(const int16_t *row, const Taps &tx, const int32_t *pairs, int pairsPerPel, Put put) {
#if defined(__SSE2__)
  // The blue, green and red of two neighbouring pels interleaved: one multiply-add weighs both.
  const __m128i half = _mm_set1_epi32(1 << (kPelShift - 1));
  for (size_t j = 0; j < tx.Size(); ++j, pairs += pairsPerPel) {
    const int16_t *p = row + size_t(tx.first[j] - tx.lowest) * 3;
    __m128i sum = half;
    for (int k = 0; k < pairsPerPel; ++k, p += 6) {
      __m128i two = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 3)));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(two, _mm_set1_epi32(pairs[k])));
    }
    sum = _mm_srli_epi32(sum, kPelShift);
    sum = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
    put(j, uint32_t(_mm_cvtsi128_si32(sum)) & 0xFFFFFF);
  }
#else
  constexpr int32_t half = 1 << (kPelShift - 1);
  for (size_t j = 0; j < tx.Size(); ++j, pairs += pairsPerPel) {
    const int16_t *p = row + size_t(tx.first[j] - tx.lowest) * 3;
    int32_t c[3] = {half, half, half};
    for (int k = 0; k < 2 * pairsPerPel; ++k, p += 3) {
      int32_t w = int32_t((uint32_t(pairs[k / 2]) >> (k % 2 ? 16 : 0)) & 0xFFFF);
      for (int i = 0; i < 3; ++i) c[i] += w * p[i];
    }
    put(j, uint32_t(c[2] >> kPelShift) << 16 | uint32_t(c[1] >> kPelShift) << 8 | uint32_t(c[0] >> kPelShift));
  }
#endif
}

// Runs the stretch; writeRow(r, across) stores target row y.lo + r, whose pels across(put) gives.
template <typename WriteRow>
void Resample(const ResampleJob &job, RowRunner rows, WriteRow writeRow) {
  const Taps tx = MakeTaps(job.x), ty = MakeTaps(job.y);
  if (tx.Size() == 0 || ty.Size() == 0) return;
  int pairsPerPel = 0;
  const std::vector<int32_t> pairs = tx.Pairs(&pairsPerPel);
  const Bitmap &src = *job.src;
  const int x0 = tx.lowest, span = tx.highest - tx.lowest;
  const size_t bytes = size_t(span) * 3;
  // Indexed rows are expanded to colours a stretch of columns at a time, so that a tall
  // reduction needs no more memory than a short one.
  const bool direct = src.bits == 24;
  const int columns = direct ? span : std::min(span, std::max(16, int(kExpandBytes / (3 * size_t(ty.widest)))));
  const size_t rowsPerTarget = ty.weights.size() / ty.Size() + 1;
  rows(int(ty.Size()), size_t(span) * rowsPerTarget, [&](int r0, int r1) {
    std::vector<int16_t> row(bytes + size_t(pairsPerPel) * 6 + 4, 0);
    std::vector<uint8_t> expanded(direct ? 0 : size_t(ty.widest) * size_t(columns) * 3 + 1);
    std::vector<const uint8_t *> from(size_t(ty.widest));
    auto across = [&](auto put) { Across(row.data(), tx, pairs.data(), pairsPerPel, put); };
    for (int r = r0; r < r1; ++r) {
      const int32_t *w = ty.Weights(size_t(r));
      const int n = ty.Count(size_t(r)), y0 = ty.first[size_t(r)];
      for (int c = 0; c < span; c += columns) {
        const int len = std::min(columns, span - c);
        for (int k = 0; k < n; ++k) {
          if (direct) {
            from[size_t(k)] = src.Row(y0 + k) + size_t(x0 + c) * 3;
          } else {
            uint8_t *to = expanded.data() + size_t(k) * size_t(columns) * 3;
            Expand(src, job.lut, y0 + k, x0 + c, len, to);
            from[size_t(k)] = to;
          }
        }
        CombineRows(from.data(), w, n, size_t(len) * 3, row.data() + size_t(c) * 3);
      }
      writeRow(r, across);
    }
  });
}

}  // namespace

bool SmoothScaling() {
  static const bool smooth = [] {
    std::string mode = Setting("SCALE");
    for (char &c : mode) c = char(std::tolower(static_cast<unsigned char>(c)));
    return mode != "nearest";
  }();
  return smooth;
}

void ResampleToSurface(const ResampleJob &job, uint32_t *pixels, size_t pitch, RowRunner rows) {
  Resample(job, rows, [&job, pixels, pitch](int r, auto across) {
    uint32_t *d = pixels + size_t(job.y.lo + r) * pitch + job.x.lo;
    across([d](size_t j, uint32_t rgb) { d[j] = rgb; });
  });
}

void ResampleToBitmap(const ResampleJob &job, Bitmap &dst, RowRunner rows) {
  Resample(job, rows, [&job, &dst](int r, auto across) {
    uint8_t *d = dst.Row(int(job.y.lo) + r) + size_t(job.x.lo) * 3;
    across([d](size_t j, uint32_t rgb) {
      d[3 * j] = uint8_t(rgb);
      d[3 * j + 1] = uint8_t(rgb >> 8);
      d[3 * j + 2] = uint8_t(rgb >> 16);
    });
  });
}

}  // namespace gpi
}  // namespace host
