// Filtered stretching. Each target row first combines the source rows it covers (a weighted sum
// of whole rows, which vectorises), then each target pel combines the columns it covers. Weights
// are 14-bit fixed point summing to exactly one, so a flat source stays exactly flat. Light is
// averaged linearly: sRGB bytes become 15-bit linear values through a table on the way in and
// go back through another on the way out; VIMORA_SCALE=srgb averages the bytes themselves.
#include "resample.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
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
// Linear light in 15 bits: signed 16-bit lanes hold it, and the darkest sRGB steps (0.0003 of
// full scale) are still ten steps apart.
constexpr int kLinearBits = 15;
constexpr int kLinearMax = (1 << kLinearBits) - 1;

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

// The sRGB transfer both ways, exact to the rounding of each table entry.
struct LightTables {
  alignas(64) uint8_t low[256];   // the linear value of each sRGB byte: its low byte,
  alignas(64) uint8_t high[256];  // and its high byte, for the vector look-up
  int16_t toLinear[256];
  int32_t wide[256];  // the same in 32 bits, for gathering
  uint8_t toSrgb[kLinearMax + 1];
  LightTables() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      toLinear[v] = int16_t(std::lround(l * kLinearMax));
      wide[v] = toLinear[v];
      low[v] = uint8_t(toLinear[v]);
      high[v] = uint8_t(toLinear[v] >> 8);
    }
    for (int i = 0; i <= kLinearMax; ++i) {
      const double l = double(i) / kLinearMax;
      const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      toSrgb[i] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    }
  }
};

const LightTables &Light() {
  static const LightTables tables;
  return tables;
}

#if defined(__x86_64__)
#define VIMORA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The two tables of LightTables' bytes, and the orders that interleave them into 16-bit values.
struct LightVectors {
  __m512i low[4], high[4], firstHalf, secondHalf;
};

VIMORA_VBMI LightVectors LoadLightVectors() {
  const LightTables &t = Light();
  LightVectors v;
  for (int i = 0; i < 4; ++i) {
    v.low[i] = _mm512_load_si512(t.low + 64 * i);
    v.high[i] = _mm512_load_si512(t.high + 64 * i);
  }
  alignas(64) uint8_t first[64], second[64];
  for (int j = 0; j < 64; ++j) {
    first[j] = uint8_t(j / 2 | (j & 1 ? 64 : 0));
    second[j] = uint8_t((32 + j / 2) | (j & 1 ? 64 : 0));
  }
  v.firstHalf = _mm512_load_si512(first);
  v.secondHalf = _mm512_load_si512(second);
  return v;
}

// 64 sRGB bytes as linear values, in order: each byte picks its value's low and high bytes from
// two 128-byte tables (its top bit chooses which), and the two are interleaved.
VIMORA_VBMI inline void ToLinear64(const LightVectors &v, __m512i x, __m512i *first, __m512i *second) {
  const __mmask64 top = _mm512_movepi8_mask(x);
  const __m512i lo = _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(v.low[0], x, v.low[1]),
                                            _mm512_permutex2var_epi8(v.low[2], x, v.low[3]));
  const __m512i hi = _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(v.high[0], x, v.high[1]),
                                            _mm512_permutex2var_epi8(v.high[2], x, v.high[3]));
  *first = _mm512_permutex2var_epi8(lo, v.firstHalf, hi);
  *second = _mm512_permutex2var_epi8(lo, v.secondHalf, hi);
}

// Two vectors of 32-bit sums as 16-bit values, lane by lane. (The zero-masking shift: GCC 12's
// plain one warns of its own undefined filler.)
VIMORA_VBMI inline __m512i NarrowSums(__m512i a, __m512i b) {
  return _mm512_packs_epi32(_mm512_maskz_srli_epi32(0xFFFF, a, kWeightBits),
                            _mm512_maskz_srli_epi32(0xFFFF, b, kWeightBits));
}

// The weighted sum of the n rows of sRGB bytes in light, 64 bytes at a time, made linear as they
// are read; returns how many bytes it did. Unpacking and packing stay within 128-bit lanes, so
// the sums come out in order.
VIMORA_VBMI size_t CombineLightVbmi(const uint8_t *const *from, const int32_t *w, int n, size_t bytes, int16_t *out) {
  const LightVectors v = LoadLightVectors();
  const __m512i zero = _mm512_setzero_si512(), half = _mm512_set1_epi32(1 << (kWeightBits - 1));
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m512i s0 = half, s1 = half, s2 = half, s3 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      __m512i a0, a1, b0 = zero, b1 = zero;
      ToLinear64(v, _mm512_loadu_si512(from[k] + i), &a0, &a1);
      if (pair) ToLinear64(v, _mm512_loadu_si512(from[k + 1] + i), &b0, &b1);
      const __m512i weights = _mm512_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      s0 = _mm512_add_epi32(s0, _mm512_madd_epi16(_mm512_unpacklo_epi16(a0, b0), weights));
      s1 = _mm512_add_epi32(s1, _mm512_madd_epi16(_mm512_unpackhi_epi16(a0, b0), weights));
      s2 = _mm512_add_epi32(s2, _mm512_madd_epi16(_mm512_unpacklo_epi16(a1, b1), weights));
      s3 = _mm512_add_epi32(s3, _mm512_madd_epi16(_mm512_unpackhi_epi16(a1, b1), weights));
    }
    _mm512_storeu_si512(out + i, NarrowSums(s0, s1));
    _mm512_storeu_si512(out + i + 32, NarrowSums(s2, s3));
  }
  return i;
}

#undef VIMORA_VBMI

#endif

// Every pair of sRGB bytes as their two linear values, the first in the low half.
const uint32_t *LightPairs() {
  static const std::vector<uint32_t> pairs = [] {
    const int16_t *one = Light().toLinear;
    std::vector<uint32_t> t(size_t(1) << 16);
    for (size_t v = 0; v < t.size(); ++v) t[v] = uint32_t(uint16_t(one[v & 0xFF])) | uint32_t(uint16_t(one[v >> 8])) << 16;
    return t;
  }();
  return pairs.data();
}

#if defined(__x86_64__)
// The weighted sum of the n rows in light, 16 bytes at a time. The bytes of two rows side by
// side index the table of pairs, whose entries are just what the multiply-add weighs.
__attribute__((target("avx2"))) inline void GatherPairs(const uint32_t *pairs, __m128i a, __m128i b, __m256i *first,
                                                        __m256i *second) {
  const int *table = reinterpret_cast<const int *>(pairs);
  *first = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm_unpacklo_epi8(a, b)), 4);
  *second = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm_unpackhi_epi8(a, b)), 4);
}

__attribute__((target("avx2"))) size_t CombineLightAvx2(const uint8_t *const *from, const int32_t *w, int n,
                                                        size_t bytes, int16_t *out) {
  const uint32_t *pairs = LightPairs();
  const __m128i zero = _mm_setzero_si128();
  const __m256i half = _mm256_set1_epi32(1 << (kWeightBits - 1));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m256i s0 = half, s1 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k] + i));
      const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k + 1] + i)) : zero;
      __m256i v0, v1;
      GatherPairs(pairs, a, b, &v0, &v1);
      // A lone row's byte pairs with byte 0, whose light is 0, as its zero weight wants.
      const __m256i weights = _mm256_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(v0, weights));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(v1, weights));
    }
    // Packing works within 128-bit halves: values 0-3, 8-11, 4-7, 12-15 are put back in order.
    const __m256i packed = _mm256_packs_epi32(_mm256_srli_epi32(s0, kWeightBits), _mm256_srli_epi32(s1, kWeightBits));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
#endif

std::atomic<int> forcedKernel{int(LightKernel::Best)};

LightKernel BestLightKernel() {
#if defined(__x86_64__)
  static const LightKernel best = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")
                                      ? LightKernel::Avx512
                                  : __builtin_cpu_supports("avx2") ? LightKernel::Avx2
                                                                   : LightKernel::Portable;
  return best;
#else
  return LightKernel::Portable;
#endif
}

LightKernel ActiveLightKernel() {
  const LightKernel forced = LightKernel(forcedKernel.load(std::memory_order_relaxed));
  return forced == LightKernel::Best ? BestLightKernel() : forced;
}

// n sRGB bytes as linear values, two bytes at a time, through a table of every pair's two values.
void ToLinear(const uint8_t *in, size_t n, int16_t *out) {
  size_t i = 0;
  const uint32_t *pairs = LightPairs();
  for (; i + 2 <= n; i += 2) {
    uint16_t two;
    std::memcpy(&two, in + i, 2);
    std::memcpy(out + i, &pairs[two], 4);
  }
  const int16_t *table = Light().toLinear;
  for (; i < n; ++i) out[i] = table[in[i]];
}

// Rows of sRGB bytes combined in light, where the processor converts them as it reads them.
void CombineLight(LightKernel kernel, const uint8_t *const *from, const int32_t *w, int n, size_t bytes,
                  int16_t *out) {
  size_t i = 0;
#if defined(__x86_64__)
  if (kernel == LightKernel::Avx512) i = CombineLightVbmi(from, w, n, bytes, out);
  if (kernel == LightKernel::Avx2) i = CombineLightAvx2(from, w, n, bytes, out);
#else
  (void)kernel;
#endif
  const int16_t *table = Light().toLinear;
  for (; i < bytes; ++i) {
    uint32_t sum = 1u << (kWeightBits - 1);
    for (int k = 0; k < n; ++k) sum += uint32_t(w[k]) * uint32_t(table[from[k][i]]);
    out[i] = int16_t(sum >> kWeightBits);
  }
}

// out[i] := the weighted sum of linear values from[k][i] over the n rows, for i from `done` on;
// two rows per multiply-add, as for bytes. Weights sum to one, so the sums stay in 15 bits.
void CombineLinearSse2(const int16_t *const *from, const int32_t *w, int n, size_t count, int16_t *out, size_t done) {
  size_t i = done;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kWeightBits - 1));
  for (; i + 8 <= count; i += 8) {
    __m128i s0 = half, s1 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k] + i));
      __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k + 1] + i)) : zero;
      __m128i weights = _mm_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                     _mm_packs_epi32(_mm_srli_epi32(s0, kWeightBits), _mm_srli_epi32(s1, kWeightBits)));
  }
#endif
  for (; i < count; ++i) {
    uint32_t sum = 1u << (kWeightBits - 1);
    for (int k = 0; k < n; ++k) sum += uint32_t(w[k]) * uint32_t(from[k][i]);
    out[i] = int16_t(sum >> kWeightBits);
  }
}

#if defined(__x86_64__)
// 16 values at a time. Unpacking and packing both stay within 128-bit halves, so the values
// come out in order.
__attribute__((target("avx2"))) void CombineLinearAvx2(const int16_t *const *from, const int32_t *w, int n,
                                                       size_t count, int16_t *out) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(1 << (kWeightBits - 1));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i s0 = half, s1 = half;
    for (int k = 0; k < n; k += 2) {
      const bool pair = k + 1 < n;
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[k] + i));
      __m256i b = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[k + 1] + i)) : zero;
      __m256i weights = _mm256_set1_epi32(int32_t((pair ? uint32_t(w[k + 1]) << 16 : 0u) | uint32_t(w[k])));
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_packs_epi32(_mm256_srli_epi32(s0, kWeightBits), _mm256_srli_epi32(s1, kWeightBits)));
  }
  CombineLinearSse2(from, w, n, count, out, i);
}
#endif

void CombineLinear(const int16_t *const *from, const int32_t *w, int n, size_t count, int16_t *out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return CombineLinearAvx2(from, w, n, count, out);
#endif
  CombineLinearSse2(from, w, n, count, out, 0);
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

// Gives each target pel of a combined row (over the source columns [tx.lowest, tx.highest),
// followed by enough zeros for the padded taps) to put as 0x00RRGGBB. The row holds linear values
// (Linear) or bytes with 7 bits of fraction. Starts at target pel `from`, whose weights `pairs`
// points to.
template <bool Linear, typename Put>
void Across(const int16_t *row, const Taps &tx, const int32_t *pairs, int pairsPerPel, Put put, size_t from = 0) {
  constexpr int shift = Linear ? kWeightBits : kPelShift;
  const uint8_t *const toSrgb = Light().toSrgb;
  auto finish = [toSrgb](int32_t b, int32_t g, int32_t r) {
    if (Linear) {
      b = toSrgb[std::min(b, kLinearMax)];
      g = toSrgb[std::min(g, kLinearMax)];
      r = toSrgb[std::min(r, kLinearMax)];
    }
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  };
#if defined(__SSE2__)
  // The blue, green and red of two neighbouring pels interleaved: one multiply-add weighs both.
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  for (size_t j = from; j < tx.Size(); ++j, pairs += pairsPerPel) {
    const int16_t *p = row + size_t(tx.first[j] - tx.lowest) * 3;
    __m128i sum = half;
    for (int k = 0; k < pairsPerPel; ++k, p += 6) {
      __m128i two = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 3)));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(two, _mm_set1_epi32(pairs[k])));
    }
    sum = _mm_srli_epi32(sum, shift);
    if (Linear) {
      alignas(16) int32_t c[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(c), sum);
      put(j, finish(c[0], c[1], c[2]));
    } else {
      sum = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
      put(j, uint32_t(_mm_cvtsi128_si32(sum)) & 0xFFFFFF);
    }
  }
#else
  constexpr int32_t half = 1 << (shift - 1);
  for (size_t j = from; j < tx.Size(); ++j, pairs += pairsPerPel) {
    const int16_t *p = row + size_t(tx.first[j] - tx.lowest) * 3;
    int32_t c[3] = {half, half, half};
    for (int k = 0; k < 2 * pairsPerPel; ++k, p += 3) {
      int32_t w = int32_t((uint32_t(pairs[k / 2]) >> (k % 2 ? 16 : 0)) & 0xFFFF);
      for (int i = 0; i < 3; ++i) c[i] += w * p[i];
    }
    put(j, finish(c[0] >> shift, c[1] >> shift, c[2] >> shift));
  }
#endif
}

#if defined(__x86_64__)
// Across for linear values, two target pels at a time, one in each 128-bit half: the same sums.
template <typename Put>
__attribute__((target("avx2"))) void AcrossLinearAvx2(const int16_t *row, const Taps &tx, const int32_t *pairs,
                                                      int pairsPerPel, Put put) {
  const uint8_t *const toSrgb = Light().toSrgb;
  const __m256i half = _mm256_set1_epi32(1 << (kWeightBits - 1)), top = _mm256_set1_epi32(kLinearMax);
  auto load = [](const int16_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); };
  const size_t n = tx.Size();
  size_t j = 0;
  for (; j + 2 <= n; j += 2, pairs += 2 * pairsPerPel) {
    const int16_t *p = row + size_t(tx.first[j] - tx.lowest) * 3, *q = row + size_t(tx.first[j + 1] - tx.lowest) * 3;
    const int32_t *next = pairs + pairsPerPel;
    __m256i sum = half;
    for (int k = 0; k < pairsPerPel; ++k, p += 6, q += 6) {
      const __m256i two = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(load(p), load(p + 3))),
                                                  _mm_unpacklo_epi16(load(q), load(q + 3)), 1);
      const __m256i weights = _mm256_inserti128_si256(_mm256_set1_epi32(pairs[k]), _mm_set1_epi32(next[k]), 1);
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(two, weights));
    }
    alignas(32) int32_t c[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(c), _mm256_min_epi32(_mm256_srli_epi32(sum, kWeightBits), top));
    put(j, uint32_t(toSrgb[c[2]]) << 16 | uint32_t(toSrgb[c[1]]) << 8 | toSrgb[c[0]]);
    put(j + 1, uint32_t(toSrgb[c[6]]) << 16 | uint32_t(toSrgb[c[5]]) << 8 | toSrgb[c[4]]);
  }
  if (j < n) Across<true>(row, tx, pairs, pairsPerPel, put, j);
}
#endif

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
  const bool linear = LinearLight();
  // Bytes become linear as they are combined where the processor can look them up in vectors;
  // elsewhere they are converted into rows of values first.
  const LightKernel kernel = ActiveLightKernel();
  const bool converted = linear && kernel == LightKernel::Portable;
  // Rows not read in place (colours of indexed pels, converted values) are made a stretch of
  // columns at a time, so that a tall reduction needs no more memory than a short one and what
  // is made is still in the cache when it is combined.
  const bool direct = src.bits == 24, inPlace = direct && !converted;
  const size_t pelBytes = converted ? 3 + 6 : 3;
  const int columns =
      inPlace ? span : std::min(span, std::max(16, int(kExpandBytes / (pelBytes * size_t(ty.widest)))));
  const size_t rowsPerTarget = ty.weights.size() / ty.Size() + 1;
  rows(int(ty.Size()), size_t(span) * rowsPerTarget, [&](int r0, int r1) {
    std::vector<int16_t> row(bytes + size_t(pairsPerPel) * 6 + 4, 0);
    const size_t chunk = size_t(columns) * 3;
    std::vector<uint8_t> expanded(direct ? 0 : size_t(ty.widest) * chunk + 1);
    std::vector<int16_t> values(converted ? size_t(ty.widest) * chunk : 0);
    std::vector<const uint8_t *> from(size_t(ty.widest));
    std::vector<const int16_t *> fromValues(size_t(ty.widest));
    auto across = [&](auto put) {
#if defined(__x86_64__)
      if (linear && kernel != LightKernel::Portable)
        AcrossLinearAvx2(row.data(), tx, pairs.data(), pairsPerPel, put);
      else
#endif
      if (linear)
        Across<true>(row.data(), tx, pairs.data(), pairsPerPel, put);
      else
        Across<false>(row.data(), tx, pairs.data(), pairsPerPel, put);
    };
    for (int r = r0; r < r1; ++r) {
      const int32_t *w = ty.Weights(size_t(r));
      const int n = ty.Count(size_t(r)), y0 = ty.first[size_t(r)];
      for (int c = 0; c < span; c += columns) {
        const int len = std::min(columns, span - c);
        for (int k = 0; k < n; ++k) {
          const uint8_t *pels;
          if (direct) {
            pels = src.Row(y0 + k) + size_t(x0 + c) * 3;
          } else {
            uint8_t *to = expanded.data() + size_t(k) * chunk;
            Expand(src, job.lut, y0 + k, x0 + c, len, to);
            pels = to;
          }
          if (converted) {
            int16_t *to = values.data() + size_t(k) * chunk;
            ToLinear(pels, size_t(len) * 3, to);
            fromValues[size_t(k)] = to;
          } else {
            from[size_t(k)] = pels;
          }
        }
        int16_t *to = row.data() + size_t(c) * 3;
        if (converted)
          CombineLinear(fromValues.data(), w, n, size_t(len) * 3, to);
        else if (linear)
          CombineLight(kernel, from.data(), w, n, size_t(len) * 3, to);
        else
          CombineRows(from.data(), w, n, size_t(len) * 3, to);
      }
      writeRow(r, across);
    }
  });
}

}  // namespace

namespace {
std::string ScaleSetting() {
  std::string mode = Setting("SCALE");
  for (char &c : mode) c = char(std::tolower(static_cast<unsigned char>(c)));
  return mode;
}
}  // namespace

bool SmoothScaling() {
  static const bool smooth = ScaleSetting() != "nearest";
  return smooth;
}

bool LinearLight() {
  static const bool linear = ScaleSetting() != "srgb";
  return linear;
}

bool ForceLightKernel(LightKernel kernel) {
  const LightKernel best = BestLightKernel();
  if (kernel != LightKernel::Best && int(kernel) > int(best)) return false;
  forcedKernel.store(int(kernel), std::memory_order_relaxed);
  return true;
}

void ResampleToSurface(const ResampleJob &job, uint32_t *pixels, size_t pitch, RowRunner rows) {
  Resample(job, rows, [&job, pixels, pitch](int r, auto across) {
    uint32_t *d = pixels + size_t(job.y.lo + r) * pitch + job.x.lo;
    across([d](size_t j, uint32_t rgb) { d[j] = rgb; });
  });
}

void ResampleToBitmap(const ResampleJob &job, Bitmap &dst, RowRunner rows) {
  // The bits change: said once here, not by each row's thread (Row would say it from each).
  dst.BitsChanged();
  uint8_t *const bits = dst.data.data();
  const size_t stride = dst.stride;
  Resample(job, rows, [&job, bits, stride](int r, auto across) {
    uint8_t *d = bits + size_t(job.y.lo + r) * stride + size_t(job.x.lo) * 3;
    across([d](size_t j, uint32_t rgb) {
      d[3 * j] = uint8_t(rgb);
      d[3 * j + 1] = uint8_t(rgb >> 8);
      d[3 * j + 2] = uint8_t(rgb >> 16);
    });
  });
}

}  // namespace gpi
}  // namespace host
