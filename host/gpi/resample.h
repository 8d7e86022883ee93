// Filtered stretching onto true-colour targets: each axis on its own averages every source pel a
// target pel covers where it shrinks (weighted by the covered part at the cell edges) and
// interpolates linearly between pel centres where it grows, in linear light.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "objects.h"

namespace host {
namespace gpi {

inline uint32_t IndexAt(const uint8_t *row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return row[x];
  }
}

// One axis of a stretch: target [t0, t1) shows source [s0, s1), of which only target pels
// [lo, hi) are written; the source bitmap holds pels [0, size).
struct ResampleAxis {
  LONG t0 = 0, t1 = 0, s0 = 0, s1 = 0, lo = 0, hi = 0;
  int size = 0;
};

struct ResampleJob {
  const Bitmap *src = nullptr;
  const uint32_t *lut = nullptr;  // index -> 0x00RRGGBB, for indexed sources
  ResampleAxis x, y;
};

// Runs band(first, end) over the rows [0, rows), on several threads when the work pays for it.
using RowRunner = void (*)(int rows, size_t pelsPerRow, const std::function<void(int, int)> &band);

// False when VIMORA_SCALE=nearest asks every stretch to pick pels (for pixel art).
bool SmoothScaling();
// False when VIMORA_SCALE=srgb asks filtered stretches to average sRGB values as they are.
bool LinearLight();

// The ways of combining rows in linear light, from the plainest to the widest vectors; each gives
// the same pels. Tests and benchmarks force one to compare them: false if the processor lacks it.
enum class LightKernel { Portable, Avx2, Avx512, Best };
bool ForceLightKernel(LightKernel kernel);

void ResampleToSurface(const ResampleJob &job, uint32_t *pixels, size_t pitch, RowRunner rows);
void ResampleToBitmap(const ResampleJob &job, Bitmap &dst, RowRunner rows);

}  // namespace gpi
}  // namespace host
