// The GIF reader on a 24-megapixel (6000 x 4000) 256-colour picture against giflib decoding
// the same file alone: its lines only, and its lines expanded through the colour table into
// 24-bit rows (aim: the reader at or below giflib with the expansion). The file is written
// once by the codec itself and kept under /tmp. Prints Google Benchmark results, then the
// ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "format.h"
#include "gbm.h"

namespace {

constexpr int kW = 6000, kH = 4000;
const std::string kDir = "/tmp/vimora_bench_codec_gif";
const std::string kFile = kDir + "/big.gif";

// Smooth light and sensor-like noise in a 3-3-2 colour table: LZW strings as short as a
// dithered photo's.
void Make() {
  struct stat st;
  if (stat(kFile.c_str(), &st) == 0) return;
  mkdir(kDir.c_str(), 0755);
  const size_t stride = codec::Stride(kW, 8);
  std::vector<uint8_t> pixels(stride * kH);
  uint32_t seed = 7;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      int noise = int((seed >> 27) & 3);
      int r = (x * 7 / kW + noise / 2) & 7, g = (y * 7 / kH + (noise & 1)) & 7, b = ((x + y) * 3 / (kW + kH)) & 3;
      pixels[stride * size_t(y) + size_t(x)] = uint8_t(r << 5 | g << 2 | b);
    }
  std::vector<GbmPaletteEntry> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[size_t(i)] = {uint8_t((i >> 5) * 255 / 7), uint8_t((i >> 2 & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3)};
  GbmImageHeader header{};
  header.w = kW, header.h = kH, header.bpp = 8;
  int fd = open(kFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (gbm_write(kFile.c_str(), fd, TypeOf(kFile), &header, palette.data(), pixels.data(), "") != GBM_ERR_OK)
    std::abort();
  close(fd);
}

std::vector<uint8_t> &Buffer() {
  static std::vector<uint8_t> buffer(codec::Stride(kW, 24) * kH);
  return buffer;
}

// giflib alone: the first image's lines, expanded to blue, green, red when asked.
void Giflib(bool expand) {
  int err = 0;
  GifFileType *gif = DGifOpenFileName(kFile.c_str(), &err);
  if (!gif) std::abort();
  std::vector<GifPixelType> line(kW);
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) std::abort();
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType *ext;
      DGifGetExtension(gif, &code, &ext);
      while (ext) DGifGetExtensionNext(gif, &ext);
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) std::abort();
      const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
      for (int y = 0; y < gif->Image.Height; ++y) {
        if (DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_ERROR) std::abort();
        if (!expand) continue;
        uint8_t *row = Buffer().data() + codec::Stride(kW, 24) * size_t(kH - 1 - y);
        for (int x = 0; x < gif->Image.Width; ++x, row += 3) {
          const GifColorType &c = map->Colors[line[size_t(x)]];
          row[0] = c.Blue, row[1] = c.Green, row[2] = c.Red;
        }
      }
      break;
    }
  } while (type != TERMINATE_RECORD_TYPE);
  DGifCloseFile(gif, &err);
}

void BM_GbmGif(benchmark::State &st) {
  for (auto _ : st) GbmRead(kFile, Buffer().data());
}
void BM_GiflibLines(benchmark::State &st) {
  for (auto _ : st) Giflib(false);
}
void BM_GiflibExpanded(benchmark::State &st) {
  for (auto _ : st) Giflib(true);
}
BENCHMARK(BM_GbmGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibExpanded)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Make();  // outside the timings
  benchmark::RunSpecifiedBenchmarks();
  const int runs = 7;
  double g = BestMs([] { GbmRead(kFile, Buffer().data()); }, runs);
  double lines = BestMs([] { Giflib(false); }, runs), expanded = BestMs([] { Giflib(true); }, runs);
  std::printf("\nbest of %d; %dx%d, 256 colours, %s\n", runs, kW, kH, kFile.c_str());
  std::printf("GIF  giflib lines                    %8.2f ms\n", lines);
  std::printf("GIF  giflib lines + colour table     %8.2f ms\n", expanded);
  std::printf("GIF  gbm_read_*                      %8.2f ms  %5.3f x giflib expanded (aim <= 1.00)\n", g, g / expanded);
  return 0;
}
