// Reading each hostile file (tests/support/hostile_files) through gbm_read_header/palette/data
// with its own options and with "errok", the viewer's default: the time each read takes,
// whatever its result, and then the slowest of the set (the aim: under one second).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "gbm.h"
#include "read_budget.h"
#include "tests/support/hostile_files.h"

namespace {

const char *kDir = "/tmp/vimora_bench_hostile";

// One read as the viewer makes it; failures are the expected end of most of these files.
void Read(const std::string &path, const std::string &options) {
  int fd = open(path.c_str(), O_RDONLY);
  int ft = TypeOf(path);
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  if (gbm_read_header(path.c_str(), fd, ft, &header, options.c_str()) == GBM_ERR_OK &&
      gbm_read_palette(fd, ft, &header, palette) == GBM_ERR_OK) {
    // Not cleared, as the viewer's malloc'd buffer is not: only what the reader fills counts.
    std::unique_ptr<uint8_t[]> data(new uint8_t[codec::PixelBytes(header.w, header.h, header.bpp)]);
    gbm_read_data(fd, ft, &header, data.get());
  }
  close(fd);
}

struct Case {
  std::string name, path, options;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  mkdir(kDir, 0755);
  std::vector<hostile::File> files = hostile::All();
  // Too large for the set every test reads: 78 MB of markers around a 40 x 24 JPEG.
  files.push_back({"jpeg-600-app1-app2.jpg", "", GBM_ERR_OK, hostile::JpegWithMarkers(600)});
  for (const hostile::File &f : files) {
    std::string path = std::string(kDir) + "/" + f.name;
    if (FILE *out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
      std::fclose(out);
    }
    cases.push_back({f.name + "," + f.options, path, f.options});
    if (f.options != "errok") cases.push_back({f.name + ",errok", path, "errok"});
  }
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<Case> cases = Cases();
  for (const Case &c : cases)
    benchmark::RegisterBenchmark(c.name.c_str(), [c](benchmark::State &state) {
      for (auto _ : state) Read(c.path, c.options);
    })->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double slowest = 0;
  std::string which;
  for (const Case &c : cases) {
    double ms = BestMs([&c] { Read(c.path, c.options); }, 3);
    if (ms > slowest) slowest = ms, which = c.name;
  }
  std::printf("slowest read of %zu: %s %.1f ms (aim < 1000 ms)\n", cases.size(), which.c_str(), slowest);
  return 0;
}
