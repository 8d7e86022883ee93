// Reading a picture in a decoder process against reading it in this process: header, palette
// and data of the corpus JPEG, PNG and BMP (bench/make-corpus.sh; CORPUS names its folder,
// default /tmp/corpus) and of the GIF, WebP and JPEG XL that bench/pipeline-compare.sh makes
// beside them, into a fresh buffer of the viewer's heap, then one read of every page of it, as
// the first paint does. Prints Google Benchmark results.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/bench_gbm.h"
#include "host_runtime.h"
#include "image/image.h"
#include "pixels.h"
#include "sandbox/sandbox.h"

namespace {

std::string Corpus(const char *name) {
  const char *dir = std::getenv("CORPUS");
  return std::string(dir ? dir : "/tmp/corpus") + "/" + name;
}

template <typename Header, typename Palette, typename Data>
void ReadInto(benchmark::State &state, const std::string &path, Header header, Palette palette, Data data) {
  int ft = TypeOf(path);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("no corpus: run bench/make-corpus.sh");
      return;
    }
    GbmImageHeader h;
    GbmPaletteEntry colours[256];
    if (header(path.c_str(), fd, ft, &h, "") != GBM_ERR_OK || palette(fd, ft, &h, colours) != GBM_ERR_OK) std::abort();
    size_t bytes = codec::Stride(h.w, h.bpp) * size_t(h.h);
    auto *pixels = static_cast<uint8_t *>(hostrt::malloc(bytes));
    if (data(fd, ft, &h, pixels) != GBM_ERR_OK) std::abort();
    unsigned sum = 0;
    for (size_t at = 0; at < bytes; at += 4096) sum += pixels[at];
    benchmark::DoNotOptimize(sum);
    hostrt::free(pixels);
    close(fd);
  }
}

void BM_InProcess(benchmark::State &state, const char *name) {
  vimora::SetCodecServices();  // reads into the host's heap, as the viewer's
  ReadInto(state, Corpus(name), codec::ReadHeaderHere, codec::ReadPaletteHere, codec::ReadDataHere);
}

void BM_DecoderProcess(benchmark::State &state, const char *name) {
  vimora::SetCodecServices();
  gbm_init();
  if (!codec::sandbox::Serves()) {
    state.SkipWithError("no decoder process");
    return;
  }
  ReadInto(state, Corpus(name), gbm_read_header, gbm_read_palette, gbm_read_data);
}

}  // namespace

BENCHMARK_CAPTURE(BM_InProcess, jpeg, "big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, jpeg, "big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InProcess, png, "big.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, png, "big.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InProcess, bmp, "bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, bmp, "bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InProcess, gif, "nine/big.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, gif, "nine/big.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InProcess, webp, "nine/big.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, webp, "nine/big.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InProcess, jxl, "nine/big.jxl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderProcess, jxl, "nine/big.jxl")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
