// Decoding a 24-megapixel (6000 x 4000) JPEG and PNG through gbm_read_header/palette/data
// against the underlying library decoding the same file straight into one bottom-up
// blue-green-red buffer: libjpeg-turbo with JCS_EXT_BGR, libpng with png_set_bgr, each row
// written in its final place. libspng decodes the PNG too (red-green-blue, its only byte
// order, and swapped to blue-green-red as its module would), which is how the PNG module's
// library was chosen. The files are made once, by the
// library itself, and kept under /tmp. Prints Google Benchmark results, then the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <png.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "format.h"
#include "gbm.h"
#include "png_fast.h"

namespace {

constexpr int kW = 6000, kH = 4000;
const char *kDir = "/tmp/vimora_bench_codec_decode";

// A picture with smooth areas, edges and noise, the kind a camera gives.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> pixels(codec::Stride(kW, 24) * kH);
  uint32_t seed = 1;
  for (int y = 0; y < kH; ++y) {
    uint8_t *row = pixels.data() + codec::Stride(kW, 24) * size_t(y);
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 27) - 16;
      int band = ((x / 700) + (y / 500)) % 3;
      row[3 * x] = uint8_t(std::clamp(x * 255 / kW + noise, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(y * 255 / kH + noise + band * 40, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(((x ^ y) >> 4) % 256 + noise, 0, 255));
    }
  }
  return pixels;
}

struct Files {
  std::string jpeg = std::string(kDir) + "/big.jpg", png = std::string(kDir) + "/big.png";
  std::vector<uint8_t> buffer = std::vector<uint8_t>(codec::Stride(kW, 24) * kH);
  Files() {
    mkdir(kDir, 0755);
    struct stat st;
    if (stat(jpeg.c_str(), &st) == 0 && stat(png.c_str(), &st) == 0) return;
    std::vector<uint8_t> pixels = Picture();
    GbmImageHeader header{};
    header.w = kW, header.h = kH, header.bpp = 24;
    for (const std::string &name : {jpeg, png}) {
      std::string part = name + ".part";
      int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (gbm_write(part.c_str(), fd, TypeOf(name), &header, nullptr, pixels.data(), "quality=90") != GBM_ERR_OK)
        std::abort();
      close(fd);
      if (rename(part.c_str(), name.c_str()) != 0) std::abort();
    }
  }
};

Files &F() {
  static Files files;
  return files;
}

void GbmRead(const std::string &path) { ::GbmRead(path, F().buffer.data()); }

void JpegDirect() {
  FILE *f = std::fopen(F().jpeg.c_str(), "rb");
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = codec::Stride(kW, 24);
  std::vector<JSAMPROW> rows(kH);
  for (int y = 0; y < kH; ++y) rows[size_t(y)] = F().buffer.data() + stride * size_t(kH - 1 - y);
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
}

void PngDirect() {
  FILE *f = std::fopen(F().png.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_bgr(png);
  png_read_update_info(png, info);
  const size_t stride = codec::Stride(kW, 24);
  for (int y = 0; y < kH; ++y) png_read_row(png, F().buffer.data() + stride * size_t(kH - 1 - y), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

// libspng has no blue-green-red output: the PNG module would swap each row after decoding it.
void SpngDirect(bool toBgr) {
  FILE *f = std::fopen(F().png.c_str(), "rb");
  spng_ctx *ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, f);
  spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE);
  const size_t stride = codec::Stride(kW, 24);
  spng_row_info row;
  while (spng_get_row_info(ctx, &row) == 0) {
    uint8_t *dst = F().buffer.data() + stride * size_t(kH - 1 - int(row.row_num));
    int rc = spng_decode_row(ctx, dst, size_t(kW) * 3);
    if (toBgr)
      for (int x = 0; x < kW; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
    if (rc != 0) break;
  }
  spng_ctx_free(ctx);
  std::fclose(f);
}

void BM_GbmJpeg(benchmark::State &state) {
  for (auto _ : state) GbmRead(F().jpeg);
}
void BM_LibjpegDirect(benchmark::State &state) {
  for (auto _ : state) JpegDirect();
}
void BM_GbmPng(benchmark::State &state) {
  for (auto _ : state) GbmRead(F().png);
}
void BM_LibpngDirect(benchmark::State &state) {
  for (auto _ : state) PngDirect();
}
void BM_LibspngDirect(benchmark::State &state) {
  for (auto _ : state) SpngDirect(false);
}
void BM_LibspngSwapped(benchmark::State &state) {
  for (auto _ : state) SpngDirect(true);
}
BENCHMARK(BM_GbmJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbmPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibspngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibspngSwapped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  F();  // makes the files outside the timings
  benchmark::RunSpecifiedBenchmarks();
  double gj = BestMs([] { GbmRead(F().jpeg); }, 7), dj = BestMs(JpegDirect, 7);
  double gp = BestMs([] { GbmRead(F().png); }, 7), dp = BestMs(PngDirect, 7);
  codec::pngFastPath = false;
  double lp = BestMs([] { GbmRead(F().png); }, 7);
  codec::pngFastPath = true;
  double sp = BestMs([] { SpngDirect(false); }, 7), ss = BestMs([] { SpngDirect(true); }, 7);
  std::printf("\nbest of 7; %dx%d 24-bit, files in %s\n", kW, kH, kDir);
  std::printf("JPEG  libjpeg-turbo straight to BGR  %8.2f ms\n", dj);
  std::printf("JPEG  gbm_read_*                     %8.2f ms  %5.3f x direct (aim <= 1.10)\n", gj, gj / dj);
  std::printf("PNG   libpng straight to BGR         %8.2f ms\n", dp);
  std::printf("PNG   libspng straight to RGB        %8.2f ms  %5.3f x libpng\n", sp, sp / dp);
  std::printf("PNG   libspng, rows swapped to BGR   %8.2f ms  %5.3f x libpng\n", ss, ss / dp);
  std::printf("PNG   gbm_read_*, libpng path        %8.2f ms  %5.3f x libpng direct (aim <= 1.10)\n", lp, lp / dp);
  std::printf("PNG   gbm_read_*, libdeflate reader  %8.2f ms  %5.3f x libpng direct (aim <= 0.70)\n", gp, gp / dp);
  // The benchmark corpus's PNG (other filters than libpng's own choice), where it has been made.
  const char *dir = std::getenv("VIMORA_CORPUS");
  std::string corpus = std::string(dir ? dir : "/tmp/corpus") + "/big.png";
  struct stat st;
  if (stat(corpus.c_str(), &st) == 0) {
    std::vector<uint8_t> buffer(codec::Stride(kW, 24) * kH);
    double fast = BestMs([&] { ::GbmRead(corpus, buffer.data()); }, 7);
    codec::pngFastPath = false;
    double slow = BestMs([&] { ::GbmRead(corpus, buffer.data()); }, 7);
    codec::pngFastPath = true;
    std::printf("PNG   %s: libdeflate reader %.2f ms, libpng path %.2f ms: %5.3f x (aim <= 0.70)\n",
                corpus.c_str(), fast, slow, fast / slow);
  }
  return 0;
}
