// Stretching and copying bitmaps: a 6000 x 4000 image into 1920 x 1080 (24 and 8 bits), and a
// same-size copy into a window surface, each against one memcpy of 1920 x 1080 x 4 bytes; the
// filtered stretches also against the pel-picking ones, timed by a second run of this program
// with VIMORA_SCALE=nearest (the setting is read once per process); then each way of combining
// rows in linear light the processor has, against the sRGB averaging of VIMORA_SCALE=srgb.
// Prints Google Benchmark results, then the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_timing.h"
#include "host.h"
#include "gpi/resample.h"
#include "internal/surface.h"
#include "tests/gpi/support.h"

namespace {

// A memory space with a bitmap of a random colour table, filled with noise or left blank.
struct Space : gpitest::MemorySpace {
  // Loads a w x h bitmap into the base memory space, always with the same colour table.
  Space(int w, int h, int bits, bool fill) {
    gpitest::Pixels px(w, h, bits);
    // A multiplicative hash of the index gives noise that is the same on each run: bytes 0, 1 and
    // 2 become 0, 187 and 119.
    if (fill)
      for (size_t i = 0; i < px.data.size(); ++i) px.data[i] = uint8_t((i * 2654435761u) >> 13);
    gpitest::Load(*this, px, RandomColors());
  }
  // The seed is fixed, so each Space gets an identical table, and colours do not differ between
  // source and target.
  static std::vector<uint32_t> RandomColors() {
    std::mt19937 rng(1);
    std::vector<uint32_t> colors(256);
    for (uint32_t &c : colors) {
      uint32_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
      // Packed as 0x00RRGGBB.
      c = r << 16 | g << 8 | b;
    }
    return colors;
  }
};

// A visible top-level window of 1920 x 1080 with a presentation space on its device context.
struct Window {
  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  HWND hwnd = NULLHANDLE;
  HPS hps = NULLHANDLE;
  // True only when the whole chain below succeeded and the window can be drawn on in full; callers
  // must test it before using hps.
  bool ok = false;
  Window() {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "BenchSurface", WinDefWindowProc, 0, 0);
    hwnd = WinCreateWindow(HWND_DESKTOP, "BenchSurface", "", WS_VISIBLE, 0, 0, 1920, 1080, NULLHANDLE, HWND_TOP, 1,
                           nullptr, nullptr);
    SIZEL page{0, 0};
    // A failed step passes a null handle on to the next, so a machine without a usable display
    // ends with ok false and not with an abort.
    HDC hdc = hwnd ? WinOpenWindowDC(hwnd) : NULLHANDLE;
    hps = hdc ? GpiCreatePS(hab, hdc, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC) : NULLHANDLE;
    host::DrawTarget t;
    // The clip must be exactly 1920 x 1080: on a smaller one fewer pels would be written, and the
    // time could not be compared with the memcpy.
    ok = hps && host::QueryDrawTarget(hwnd, &t) && t.clip.xRight - t.clip.xLeft == 1920 &&
         t.clip.yTop - t.clip.yBottom == 1080;
  }
};

// Created on the first call and kept for the process; a failed attempt is not repeated.
Window &TheWindow() {
  static Window w;
  return w;
}

// Copies the source from its origin onto the target from its origin. The points are two corners of
// the target, then two of the source; equal sizes make a plain copy, different ones a stretch.
void Blit(HPS to, HPS from, int tw, int th, int sw, int sh) {
  POINTL pts[4] = {{0, 0}, {tw, th}, {0, 0}, {sw, sh}};
  GpiBitBlt(to, from, 4, pts, ROP_SRCCOPY, BBO_IGNORE);
}

// The sources are filled with noise and the targets left blank, all built once and reused, so that
// allocation stays out of the repeated runs.
struct Fixtures {
  Space big24{6000, 4000, 24, true};
  Space big8{6000, 4000, 8, true};
  Space half24{3000, 2000, 24, true};  // what one level of halvings would hold
  Space hd24{1920, 1080, 24, true};
  Space small24{960, 540, 24, true};  // enlarged twice
  Space hd8{1920, 1080, 8, true};
  Space out24{1920, 1080, 24, false};
  Space out8{1920, 1080, 8, false};
  Space client24{792, 528, 24, false};  // the picture in an 800 x 600 frame
  // 8,294,400 bytes each, one 1920 x 1080 frame at 4 bytes a pel. Filling them touches their pages
  // before the first copy.
  std::vector<uint8_t> a = std::vector<uint8_t>(1920 * 1080 * 4, 1), b = std::vector<uint8_t>(1920 * 1080 * 4, 2);
};

Fixtures &F() {
  static Fixtures f;
  return f;
}

void BM_Memcpy1080p(benchmark::State &s) {
  for (auto _ : s) {
    std::memcpy(F().b.data(), F().a.data(), F().a.size());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
}
void BM_Stretch24To1080p(benchmark::State &s) {
  for (auto _ : s) Blit(F().out24.hps, F().big24.hps, 1920, 1080, 6000, 4000);
}
void BM_Stretch8To1080p(benchmark::State &s) {
  for (auto _ : s) Blit(F().out8.hps, F().big8.hps, 1920, 1080, 6000, 4000);
}
void BM_Copy24ToWindow(benchmark::State &s) {
  if (!TheWindow().ok) return s.SkipWithError("no 1920 x 1080 window");
  for (auto _ : s) Blit(TheWindow().hps, F().hd24.hps, 1920, 1080, 1920, 1080);
}
void BM_Copy8ToWindow(benchmark::State &s) {
  if (!TheWindow().ok) return s.SkipWithError("no 1920 x 1080 window");
  for (auto _ : s) Blit(TheWindow().hps, F().hd8.hps, 1920, 1080, 1920, 1080);
}
void BM_Stretch24ToWindow(benchmark::State &s) {
  if (!TheWindow().ok) return s.SkipWithError("no 1920 x 1080 window");
  for (auto _ : s) Blit(TheWindow().hps, F().big24.hps, 1920, 1080, 6000, 4000);
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch24To1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch8To1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy24ToWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy8ToWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch24ToWindow)->Unit(benchmark::kMillisecond);

// The stretches whose filtered and pel-picking times are compared.
struct Stretch {
  const char *what;
  std::function<void()> run;
};
// The order is a contract between processes: the child started by TimesWith prints one time per
// entry, and main matches them by index.
std::vector<Stretch> Stretches() {
  std::vector<Stretch> list = {
      {"stretch 6000x4000 24-bit -> 1920x1080 24-bit", [] { Blit(F().out24.hps, F().big24.hps, 1920, 1080, 6000, 4000); }},
      {"stretch 6000x4000 8-bit -> 1920x1080 24-bit", [] { Blit(F().out24.hps, F().big8.hps, 1920, 1080, 6000, 4000); }},
      {"stretch 3000x2000 24-bit -> 1920x1080 24-bit", [] { Blit(F().out24.hps, F().half24.hps, 1920, 1080, 3000, 2000); }},
      {"stretch 6000x4000 24-bit -> 792x528 24-bit", [] { Blit(F().client24.hps, F().big24.hps, 792, 528, 6000, 4000); }},
      {"stretch 960x540 24-bit -> 1920x1080 24-bit", [] { Blit(F().out24.hps, F().small24.hps, 1920, 1080, 960, 540); }}};
  // Added last, so that a process without the window lacks only the final line and the other
  // indexes still agree.
  if (TheWindow().ok)
    list.push_back({"stretch 6000x4000 24-bit -> window", [] { Blit(TheWindow().hps, F().big24.hps, 1920, 1080, 6000, 4000); }});
  return list;
}

// This program's own times with VIMORA_SCALE=mode, one line per stretch.
std::vector<double> TimesWith(const char *mode) {
  std::vector<double> ms;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ms;
  // readlink does not terminate the string; the size passed above leaves room for this zero.
  self[n] = 0;
  // The shell sets the variable for the child alone, and the quotes keep a path with spaces in one
  // piece.
  std::string command = std::string("VIMORA_SCALE=") + mode + " '" + self + "' --times";
  if (FILE *child = popen(command.c_str(), "r")) {
    double v;
    while (std::fscanf(child, "%lf", &v) == 1) ms.push_back(v);
    // Waits for the child to end, so its work does not overlap the timings that follow here.
    pclose(child);
  }
  return ms;
}

}  // namespace

int main(int argc, char **argv) {
  // The child's mode, taken before the benchmark library sees the arguments. It must print nothing
  // but numbers, as the parent's fscanf loop stops at the first thing that is not one.
  if (argc == 2 && std::string(argv[1]) == "--times") {
    for (const Stretch &s : Stretches()) std::printf("%.4f\n", BestMs(s.run));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double copy = BestMs([] { std::memcpy(F().b.data(), F().a.data(), F().a.size()); });
  std::printf("\nbest of 15; memcpy of 1920x1080x4 bytes: %.3f ms\n", copy);
  // The aim is only printed beside the result; missing it does not change the exit code.
  auto report = [&](const char *what, double ms, double aim) {
    std::printf("%-44s %8.3f ms  %5.2f x memcpy (aim < %.1f)\n", what, ms, ms / copy, aim);
  };
  report("stretch 6000x4000 24-bit -> 1920x1080 24-bit", BestMs([] { Blit(F().out24.hps, F().big24.hps, 1920, 1080, 6000, 4000); }), 3);
  report("stretch 6000x4000 8-bit -> 1920x1080 8-bit", BestMs([] { Blit(F().out8.hps, F().big8.hps, 1920, 1080, 6000, 4000); }), 3);
  if (TheWindow().ok) {
    report("copy 1920x1080 24-bit -> window", BestMs([] { Blit(TheWindow().hps, F().hd24.hps, 1920, 1080, 1920, 1080); }), 1.5);
    report("copy 1920x1080 8-bit -> window", BestMs([] { Blit(TheWindow().hps, F().hd8.hps, 1920, 1080, 1920, 1080); }), 1.5);
  } else {
    std::printf("window copies: no 1920 x 1080 window surface available\n");
  }

  std::vector<Stretch> stretches = Stretches();
  std::vector<double> nearest = TimesWith("nearest");
  std::printf("\nfiltered (VIMORA_SCALE %s) against pel picking (VIMORA_SCALE=nearest), best of 15:\n",
              host::gpi::SmoothScaling() ? "smooth" : "nearest");
  std::printf("%-44s %9s %9s %10s %10s\n", "", "filtered", "nearest", "/ nearest", "/ memcpy");
  for (size_t i = 0; i < stretches.size(); ++i) {
    double ms = BestMs(stretches[i].run);
    // Without a time from the child the ratio prints as 0.00, which avoids dividing by zero.
    // Otherwise 12 ms filtered against 4 ms nearest prints 3.00x.
    double near = i < nearest.size() ? nearest[i] : 0;
    std::printf("%-44s %6.3f ms %6.3f ms %9.2fx %9.2fx\n", stretches[i].what, ms, near, near > 0 ? ms / near : 0.0,
                ms / copy);
  }

  // The table below compares linear-light kernels, so it is left out when linear light is not in
  // use.
  if (!host::gpi::LinearLight()) return 0;
  using host::gpi::LightKernel;
  const struct {
    const char *name;
    LightKernel kernel;
  } kernels[] = {{"portable", LightKernel::Portable}, {"AVX2", LightKernel::Avx2}, {"AVX-512", LightKernel::Avx512}};
  // The sRGB baseline needs a child process too, while the kernels can be switched within this
  // one.
  std::vector<double> srgb = TimesWith("srgb");
  std::printf("\nlinear light by kernel against VIMORA_SCALE=srgb (ms, and / srgb), best of 15:\n%-44s %8s", "", "srgb");
  for (const auto &k : kernels) std::printf(" %16s", k.name);
  std::printf("\n");
  for (size_t i = 0; i < stretches.size(); ++i) {
    const double base = i < srgb.size() ? srgb[i] : 0;
    std::printf("%-44s %8.3f", stretches[i].what, base);
    for (const auto &k : kernels) {
      if (!host::gpi::ForceLightKernel(k.kernel)) {
        // A refused kernel still fills its column: 16 characters, as wide as the time and ratio
        // printed below (8 + 1 + 6 + 1).
        std::printf(" %16s", "-");
        continue;
      }
      const double ms = BestMs(stretches[i].run);
      std::printf(" %8.3f %6.2fx", ms, base > 0 ? ms / base : 0.0);
    }
    // Lifts the forced choice after each row, so that nothing later runs on the last kernel tried.
    host::gpi::ForceLightKernel(LightKernel::Best);
    std::printf("\n");
  }
  return 0;
}
