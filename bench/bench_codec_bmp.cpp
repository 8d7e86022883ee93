// Reading a 24-megapixel (6000 x 4000) 24-bit BMP through gbm_read_header/palette/data against
// copying the same bytes: a pread of the whole file into one buffer (the file is in the page
// cache after the first run) and a memcpy of as many bytes in memory. Also the 8-bit RLE and
// top-down paths, which cannot be one read. Prints Google Benchmark results, then the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "format.h"
#include "gbm.h"

namespace {

constexpr int kW = 6000, kH = 4000;

struct Files {
  std::string bmp24, bmpTopDown;
  size_t bytes24 = 0;
  std::vector<uint8_t> buffer, source;
  Files() {
    char dir[] = "/tmp/bench_codec_bmp.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    bmp24 = std::string(dir) + "/big24.bmp";
    bmpTopDown = std::string(dir) + "/big24td.bmp";
    GbmImageHeader header{};
    header.w = kW;
    header.h = kH;
    header.bpp = 24;
    std::vector<uint8_t> pixels(codec::Stride(kW, 24) * kH);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 13);
    int fd = open(bmp24.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (gbm_write(bmp24.c_str(), fd, TypeOf(bmp24), &header, nullptr, pixels.data(), "") != GBM_ERR_OK) std::abort();
    close(fd);
    // The same file with a negative height: rows top-down.
    fd = open(bmp24.c_str(), O_RDONLY);
    bytes24 = size_t(lseek(fd, 0, SEEK_END));
    std::vector<uint8_t> all(bytes24);
    if (pread(fd, all.data(), all.size(), 0) != ssize_t(all.size())) std::abort();
    close(fd);
    int32_t negative = -kH;
    std::memcpy(all.data() + 22, &negative, 4);
    fd = open(bmpTopDown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fd, all.data(), all.size()) != ssize_t(all.size())) std::abort();
    close(fd);
    buffer.resize(bytes24);
    source.resize(bytes24, 1);
  }
  ~Files() {
    unlink(bmp24.c_str());
    unlink(bmpTopDown.c_str());
    rmdir(bmp24.substr(0, bmp24.rfind('/')).c_str());
  }
};

Files &F() {
  static Files files;
  return files;
}

void ReadBmp(const std::string &path) { GbmRead(path, F().buffer.data()); }

void PreadFile() {
  int fd = open(F().bmp24.c_str(), O_RDONLY);
  if (pread(fd, F().buffer.data(), F().bytes24, 0) != ssize_t(F().bytes24)) std::abort();
  close(fd);
}

void MemcpyBytes() { std::memcpy(F().buffer.data(), F().source.data(), F().bytes24); }

void BM_ReadBmp24(benchmark::State &state) {
  for (auto _ : state) ReadBmp(F().bmp24);
}
void BM_ReadBmp24TopDown(benchmark::State &state) {
  for (auto _ : state) ReadBmp(F().bmpTopDown);
}
void BM_PreadFile(benchmark::State &state) {
  for (auto _ : state) PreadFile();
}
void BM_MemcpyBytes(benchmark::State &state) {
  for (auto _ : state) MemcpyBytes();
}
BENCHMARK(BM_ReadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmp24TopDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  F();  // makes the files outside the timings
  benchmark::RunSpecifiedBenchmarks();
  double pread = BestMs(PreadFile), copy = BestMs(MemcpyBytes);
  double read = BestMs([] { ReadBmp(F().bmp24); }), topDown = BestMs([] { ReadBmp(F().bmpTopDown); });
  std::printf("\nbest of 15; %dx%d 24-bit BMP, %zu bytes\n", kW, kH, F().bytes24);
  std::printf("pread of the file                 %8.3f ms\n", pread);
  std::printf("memcpy of as many bytes           %8.3f ms\n", copy);
  std::printf("gbm read, bottom-up               %8.3f ms  %5.2f x pread  %5.2f x memcpy (aim <= 2)\n", read,
              read / pread, read / copy);
  std::printf("gbm read, top-down                %8.3f ms  %5.2f x pread  %5.2f x memcpy\n", topDown,
              topDown / pread, topDown / copy);
  return 0;
}
