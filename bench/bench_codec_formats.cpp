// The readers of HEIF, AVIF, JPEG XL and JPEG 2000 on a 24-megapixel (6000 x 4000) photo-like
// picture, each against its library decoding the same file alone into its own RGB buffer
// (aim: gbm_read_* at most 1.10 x), and a JPEG read with an embedded Adobe RGB (1998) profile
// against the same JPEG untagged (aim: the conversion to sRGB adds under 10 %). The files are
// made once by the libraries' own tools and kept under /tmp. Prints Google Benchmark results,
// then the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <openjpeg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "format.h"
#include "gbm.h"

namespace {

constexpr int kW = 6000, kH = 4000;
// Files found here are reused as they are, so a change to the size, the picture or an encoder
// option takes effect only once the old files are deleted.
const std::string kDir = "/tmp/vimora_bench_codec_formats";
const char *kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> Bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void Put(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}
bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
// The command goes through the shell. Any status but 0 prints the command and aborts, so no timing
// starts after an encoder has failed.
void Run(const std::string &command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
  }
}

// Smooth light, edges and sensor-like noise.
std::vector<uint8_t> Picture() {
  const size_t stride = codec::Stride(kW, 24);
  std::vector<uint8_t> pixels(stride * kH);
  // The fixed seed makes the same picture each time, so remade files start from identical pixels.
  uint32_t seed = 7;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Takes four of the generator's high bits, since its low bits repeat with short periods. The
      // result runs from -8 to 7.
      int noise = int((seed >> 26) & 15) - 8;
      uint8_t *p = pixels.data() + stride * size_t(y) + 3 * size_t(x);
      // A checkerboard of 900 x 650 blocks: x = 950, y = 0 gives 1 ^ 0 = 1 and so 50, while x =
      // 950, y = 700 gives 1 ^ 1 = 0 and no step.
      int edge = ((x / 900) ^ (y / 650)) & 1 ? 50 : 0;
      // The clamp matters where noise and edge leave the byte range: a ramp of 254 with noise 7
      // and edge 50 makes 311, which is held at 255 instead of wrapping to 55.
      p[0] = uint8_t(std::clamp((x + y) * 255 / (kW + kH) + noise + edge, 0, 255));
      p[1] = uint8_t(std::clamp(y * 255 / kH + noise, 0, 255));
      p[2] = uint8_t(std::clamp(255 - x * 255 / kW + noise - edge, 0, 255));
    }
  return pixels;
}

// The JPEG with the profile in APP2 "ICC_PROFILE" markers right after SOI.
std::vector<uint8_t> WithProfile(const std::vector<uint8_t> &jpeg, const std::vector<uint8_t> &icc) {
  // The first two bytes are the SOI marker, which has to stay in front of the inserted segments.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // A segment's length field holds at most 65535. Taking off its own 2 bytes, the 12-byte tag and
  // the 2 numbering bytes leaves 65519 for profile data.
  const size_t chunk = 65519;
  // Rounds up, so a 560-byte profile makes (560 + 65518) / 65519 = 1 chunk. The count must fit the
  // single byte written below.
  const size_t count = (icc.size() + chunk - 1) / chunk;
  for (size_t i = 0; i < count; ++i) {
    // The length covers itself, tag, numbering and data, but not the two marker bytes. With 560
    // bytes of data it is 576, written high byte first as 02 40.
    size_t n = std::min(chunk, icc.size() - i * chunk), len = n + 16;
    out.insert(out.end(), {0xFF, 0xE2, uint8_t(len >> 8), uint8_t(len)});
    const char *tag = "ICC_PROFILE";
    // Twelve bytes from an eleven-letter string: the terminating zero belongs to the tag.
    out.insert(out.end(), tag, tag + 12);
    // Chunks are numbered from 1, not 0, and each one carries the total after its number.
    out.push_back(uint8_t(i + 1));
    out.push_back(uint8_t(count));
    out.insert(out.end(), icc.begin() + long(i * chunk), icc.begin() + long(i * chunk + n));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The sample files and the output buffer shared by the gbm reads. Construction order matters: the
// PNG and JPEG come first, because the other files are all derived from one of them.
struct Files {
  std::string png = kDir + "/big.png", jpeg = kDir + "/big.jpg", adobe = kDir + "/big_adobe.jpg";
  std::string heic = kDir + "/big.heic", avif = kDir + "/big.avif", jxl = kDir + "/big.jxl", jp2 = kDir + "/big.jp2";
  // Holds 18000 * 4000 = 72,000,000 bytes, as a 6000-pixel row of 3 bytes needs no padding.
  // GbmRead is handed only the pointer, so a larger picture needs a larger buffer.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(codec::Stride(kW, 24) * kH);
  Files() {
    mkdir(kDir.c_str(), 0755);
    // If either file is missing both are written again, from the same pixels.
    if (!Exists(png) || !Exists(jpeg)) {
      std::vector<uint8_t> pixels = Picture();
      GbmImageHeader header{};
      header.w = kW, header.h = kH, header.bpp = 24;
      for (const std::string &name : {png, jpeg}) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (gbm_write(name.c_str(), fd, TypeOf(name), &header, nullptr, pixels.data(), "quality=90") != GBM_ERR_OK)
          std::abort();
        close(fd);
      }
    }
    if (!Exists(adobe)) Put(adobe, WithProfile(Bytes(jpeg), Bytes(kAdobe)));
    if (!Exists(heic)) Run("heif-enc -q 80 '" + png + "' -o '" + heic + "' >/dev/null");
    if (!Exists(avif)) Run("heif-enc -A -q 80 -p speed=9 '" + png + "' -o '" + avif + "' >/dev/null");
    if (!Exists(jxl)) Run("cjxl '" + png + "' '" + jxl + "' -d 1 -e 3 >/dev/null 2>&1");
    if (!Exists(jp2)) Run("convert '" + png + "' -quality 40 '" + jp2 + "'");
  }
};

// The static is built on the first call, so that call may run all the encoders. The constructor
// must not call F() itself.
Files &F() {
  static Files files;
  return files;
}

void Gbm(const std::string &path) { GbmRead(path, F().buffer.data()); }

// libheif alone: the primary image decoded to interleaved RGB, as the reader asks for it.
void HeifAlone(const std::string &path) {
  heif_context *ctx = heif_context_alloc();
  heif_image_handle *h = nullptr;
  heif_image *img = nullptr;
  // Each step needs what the one before produced, and the || chain stops at the first failure, so
  // no later call sees a missing handle.
  if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx, &h).code != heif_error_Ok ||
      heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
    std::abort();
  heif_image_release(img);
  heif_image_handle_release(h);
  heif_context_free(ctx);
}

// libjxl alone: the whole file into one RGB buffer on its thread pool.
void JxlAlone() {
  // The file is read inside the timed function, since the gbm read it is compared with also starts
  // from a path.
  std::vector<uint8_t> bytes = Bytes(F().jxl);
  JxlDecoder *d = JxlDecoderCreate(nullptr);
  void *runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner);
  // Only the finished image is subscribed to, so a good file brings just the buffer request and
  // then JXL_DEC_FULL_IMAGE. Any other status, including a request for more input, aborts.
  JxlDecoderSubscribeEvents(d, JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(d, bytes.data(), bytes.size());
  // Tells the decoder that these bytes are the whole file and no more will follow.
  JxlDecoderCloseInput(d);
  // Three 8-bit channels with alignment 0, so rows are packed without padding.
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> rgb;
  for (;;) {
    JxlDecoderStatus s = JxlDecoderProcessInput(d);
    if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t size = 0;
      JxlDecoderImageOutBufferSize(d, &format, &size);
      // The vector must not be resized again after this, as the decoder writes through the pointer
      // until the image is complete.
      rgb.resize(size);
      JxlDecoderSetImageOutBuffer(d, &format, rgb.data(), rgb.size());
    } else if (s == JXL_DEC_FULL_IMAGE) {
      break;
    } else {
      std::abort();
    }
  }
  JxlThreadParallelRunnerDestroy(runner);
  JxlDecoderDestroy(d);
}

// libopenjp2 alone: the codestream into its own component planes, on its threads.
void Jp2Alone() {
  // OPJ_TRUE opens the stream for reading.
  opj_stream_t *s = opj_stream_create_default_file_stream(F().jp2.c_str(), OPJ_TRUE);
  opj_codec_t *c = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(c, &p);
  // The thread count has to be set after the decoder's setup and before the header is read.
  // hardware_concurrency() may return 0 when it cannot tell, hence the floor of 1.
  opj_codec_set_threads(c, int(std::max(1u, std::thread::hardware_concurrency())));
  opj_image_t *im = nullptr;
  // Reading the header allocates the image that the decode then fills, so the order is fixed and
  // im is released below.
  if (!opj_read_header(s, c, &im) || !opj_decode(c, s, im) || !opj_end_decompress(c, s)) std::abort();
  opj_image_destroy(im);
  opj_destroy_codec(c);
  opj_stream_destroy(s);
}

void BM_JpegUntagged(benchmark::State &st) {
  for (auto _ : st) Gbm(F().jpeg);
}
void BM_JpegAdobeRgb(benchmark::State &st) {
  for (auto _ : st) Gbm(F().adobe);
}
void BM_GbmHeic(benchmark::State &st) {
  for (auto _ : st) Gbm(F().heic);
}
void BM_LibheifHeic(benchmark::State &st) {
  for (auto _ : st) HeifAlone(F().heic);
}
void BM_GbmAvif(benchmark::State &st) {
  for (auto _ : st) Gbm(F().avif);
}
void BM_LibheifAvif(benchmark::State &st) {
  for (auto _ : st) HeifAlone(F().avif);
}
void BM_GbmJxl(benchmark::State &st) {
  for (auto _ : st) Gbm(F().jxl);
}
void BM_LibjxlAlone(benchmark::State &st) {
  for (auto _ : st) JxlAlone();
}
void BM_GbmJp2(benchmark::State &st) {
  for (auto _ : st) Gbm(F().jp2);
}
void BM_Openjp2Alone(benchmark::State &st) {
  for (auto _ : st) Jp2Alone();
}
BENCHMARK(BM_JpegUntagged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegAdobeRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbmHeic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibheifHeic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbmAvif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibheifAvif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbmJxl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjxlAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbmJp2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Openjp2Alone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  F();  // makes the files outside the timings
  benchmark::RunSpecifiedBenchmarks();
  const int runs = 5;
  // The ratios come from these separate best-of-runs timings, not from the Google Benchmark
  // results. Each read is timed next to its counterpart, so both meet similar machine conditions.
  double ju = BestMs([] { Gbm(F().jpeg); }, runs), ja = BestMs([] { Gbm(F().adobe); }, runs);
  double gh = BestMs([] { Gbm(F().heic); }, runs), lh = BestMs([] { HeifAlone(F().heic); }, runs);
  double ga = BestMs([] { Gbm(F().avif); }, runs), la = BestMs([] { HeifAlone(F().avif); }, runs);
  double gx = BestMs([] { Gbm(F().jxl); }, runs), lx = BestMs(JxlAlone, runs);
  // Here gj and lj are the JPEG 2000 times; the two JPEG times are ju and ja.
  double gj = BestMs([] { Gbm(F().jp2); }, runs), lj = BestMs(Jp2Alone, runs);
  std::printf("\nbest of %d; %dx%d 24-bit, files in %s\n", runs, kW, kH, kDir.c_str());
  std::printf("JPEG  untagged                       %8.2f ms\n", ju);
  std::printf("JPEG  Adobe RGB (1998) -> sRGB       %8.2f ms  %5.3f x untagged (aim < 1.10)\n", ja, ja / ju);
  std::printf("HEIC  libheif alone                  %8.2f ms\n", lh);
  std::printf("HEIC  gbm_read_*                     %8.2f ms  %5.3f x library (aim <= 1.10)\n", gh, gh / lh);
  std::printf("AVIF  libheif alone                  %8.2f ms\n", la);
  std::printf("AVIF  gbm_read_*                     %8.2f ms  %5.3f x library (aim <= 1.10)\n", ga, ga / la);
  std::printf("JXL   libjxl alone                   %8.2f ms\n", lx);
  std::printf("JXL   gbm_read_*                     %8.2f ms  %5.3f x library (aim <= 1.10)\n", gx, gx / lx);
  std::printf("JP2   libopenjp2 alone               %8.2f ms\n", lj);
  std::printf("JP2   gbm_read_*                     %8.2f ms  %5.3f x library (aim <= 1.10)\n", gj, gj / lj);
  return 0;
}
