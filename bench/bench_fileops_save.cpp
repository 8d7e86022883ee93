// Saving the shown 24-megapixel (6000 x 4000) image through SaveImageFile, as BMP and as PNG,
// against the codec's write alone of the same pixels (open, gbm_write, close: what a save cannot
// do without), to a new file and over an existing one; and the RLE export (capture and file) of
// a 1920 x 1080 8-bit image. Prints Google Benchmark results, then best-of-N times and ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_gbm.h"
#include "bench/bench_timing.h"
#include "fileops/fileops.h"
#include "gbm.h"
#include "image/image.h"
#include "shell/shell.h"

namespace {

using vimora::viewer;

// The same picture held twice: as a bitmap selected into a memory presentation space, which Save
// and ReadBack use, and as the raw pixels, header and palette that CodecWrite hands to gbm_write.
// The handles are plain values without a destructor, so returning an Image or assigning it in
// Setup leaves them valid.
struct Image {
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  HBITMAP hbm = NULLHANDLE;
  GbmImageHeader header{};
  std::vector<uint8_t> pixels;
  std::vector<GbmPaletteEntry> palette = std::vector<GbmPaletteEntry>(256);
};

// A photograph-like picture: smooth gradients with a little noise, so PNG has work to do.
Image MakeImage(int width, int height, int bits) {
  Image image;
  image.header.w = width;
  image.header.h = height;
  image.header.bpp = bits;
  // Rows are padded to 4 bytes: 6000 pels at 24 bits give 144000 bits, 4500 words, 18000 bytes.
  size_t stride = ((size_t(bits) * width + 31) / 32) * 4;
  image.pixels.resize(stride * height);
  // The fixed seed gives the same noise on each run, so PNG times stay comparable.
  std::mt19937 rng(7);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      int noise = int(rng() % 9) - 4;
      uint8_t *p = &image.pixels[y * stride];
      if (bits == 24) {
        // The sine keeps this channel within 7 to 247 and the noise adds -4 to 4, so it never
        // wraps.
        p[3 * x] = uint8_t(std::lround(127 + 120 * std::sin(x / 300.0)) + noise);
        p[3 * x + 1] = uint8_t((y * 255 / height) + noise);
        p[3 * x + 2] = uint8_t(((x + y) * 255 / (width + height)) + noise);
      } else {
        p[x] = uint8_t((x / 40 + y / 30) % 256);  // bands: what RLE8 is for
      }
    }
  // One zeroed block for the header and the 256 colours straight after it, the layout a
  // BITMAPINFO2 has.
  BITMAPINFOHEADER2 *info = (BITMAPINFOHEADER2 *)calloc(1, sizeof(BITMAPINFOHEADER2) + 256 * sizeof(RGB2));
  info->cbFix = sizeof(BITMAPINFOHEADER2);
  info->cx = ULONG(width);
  info->cy = ULONG(height);
  info->cPlanes = 1;
  info->cBitCount = USHORT(bits);
  RGB2 *colors = (RGB2 *)(info + 1);
  for (int i = 0; i < 256; i++) {
    // RGB2 starts with blue, GbmPaletteEntry with red, so both lines describe the same colour:
    // entry 10 is blue 10, green 245, red 30 in each.
    colors[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    image.palette[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i)};
  }
  DEVOPENSTRUC dop{};
  dop.pszDriverName = "MEMORY";
  image.hdc = DevOpenDC(viewer.hab, OD_MEMORY, "*", 8, &dop, NULLHANDLE);
  SIZEL page{0, 0};
  image.hps = GpiCreatePS(viewer.hab, image.hdc, &page, PU_PELS | GPIA_ASSOC);
  // CBM_INIT fills the new bitmap from the pixels; info serves both as its header and as the
  // description of those bits.
  image.hbm = GpiCreateBitmap(image.hps, info, CBM_INIT, image.pixels.data(), (PBITMAPINFO2)info);
  // The bitmap has to be selected in the space for GpiQueryBitmapBits to read it back.
  GpiSetBitmap(image.hps, image.hbm);
  free(info);
  if (image.hbm == NULLHANDLE) std::abort();
  return image;
}

// What the timed functions share. The order in the constructor matters: MakeImage opens its device
// context and space with viewer.hab, so WinInitialize comes first.
struct Setup {
  std::string dir;
  Image photo, screen;
  Setup() {
    viewer.hab = WinInitialize(0);
    DosCreateMutexSem(NULL, &viewer.hmtxImage, 0, FALSE);
    vimora::SetCodecServices();
    gbm_init();
    // mkdtemp writes the final name over the X's, hence a writable array and not a literal.
    char pattern[] = "/var/tmp/bench_fileops_save.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    photo = MakeImage(6000, 4000, 24);
    screen = MakeImage(1920, 1080, 8);
  }
  ~Setup() {
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Turns a name into the drive-letter form of its path in dir, with backslashes: save.bmp becomes
  // C:\var\tmp\...\save.bmp.
  std::string Host(const std::string &name) const {
    std::string host = "C:" + dir + "/" + name;
    for (char &c : host)
      if (c == '/') c = '\\';
    return host;
  }
};

Setup &S() {
  static Setup setup;
  return setup;
}

// The codec's own write of the pixels: the floor under any save.
void CodecWrite(const std::string &name, bool replace) {
  std::string path = S().dir + "/" + name;
  if (!replace) unlink(path.c_str());
  // TypeOf picks the format from the extension, so the name alone decides between BMP and PNG;
  // O_TRUNC empties a file left by an earlier run.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Image &image = S().photo;
  if (gbm_write(path.c_str(), fd, TypeOf(path), &image.header, image.palette.data(),
                image.pixels.data(), "") != GBM_ERR_OK)
    std::abort();
  close(fd);
}

// Deletes by the POSIX path but saves by the host path of the same file. The unlink falls inside
// the timing, as it does in CodecWrite, so the two stay comparable.
void Save(const std::string &name, bool replace) {
  if (!replace) unlink((S().dir + "/" + name).c_str());
  std::string text = S().Host(name);
  if (vimora::SaveImageFile(&text[0], &S().photo.hps, &S().photo.hbm, FALSE) != 0) std::abort();
}

// What a save does before the codec: the bits read back into a fresh buffer.
void ReadBack() {
  BITMAPINFOHEADER2 *info = (BITMAPINFOHEADER2 *)calloc(1, sizeof(BITMAPINFOHEADER2) + 256 * sizeof(RGB2));
  info->cbFix = sizeof(BITMAPINFOHEADER2);
  // cbFix must be set before this call, since it says how much of the header to fill in.
  GpiQueryBitmapInfoHeader(S().photo.hbm, info);
  info->ulCompression = BCA_UNCOMP;
  // A fresh 72,000,000-byte buffer on each run, so the cost of first touching its pages is
  // counted.
  uint8_t *bits = (uint8_t *)malloc(S().photo.pixels.size());
  if (bits == NULL || GpiQueryBitmapBits(S().photo.hps, 0, LONG(info->cy), bits, (PBITMAPINFO2)info) == GPI_ALTERROR)
    std::abort();
  free(bits);
  free(info);
}

void ExportRle() {
  PBYTE block = vimora::CaptureRleImage(S().screen.hbm, S().screen.hps, viewer.hab);
  if (block == NULL || !vimora::WriteBmpFile(block, S().Host("screen.rle").c_str(), 0x4D42, 0, 0))
    std::abort();
  // The captured block belongs to the caller and is released here on each run.
  DosFreeMem(block);
}

void BM_SaveBmp(benchmark::State &state) {
  for (auto _ : state) Save("save.bmp", false);
}
void BM_CodecWriteBmp(benchmark::State &state) {
  for (auto _ : state) CodecWrite("codec.bmp", false);
}
void BM_SavePng(benchmark::State &state) {
  for (auto _ : state) Save("save.png", false);
}
void BM_CodecWritePng(benchmark::State &state) {
  for (auto _ : state) CodecWrite("codec.png", false);
}
void BM_ExportRle8(benchmark::State &state) {
  for (auto _ : state) ExportRle();
}
BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecWriteBmp)->Unit(benchmark::kMillisecond);
// PNG compression is slow, so the count is fixed at 3 instead of being left to the library.
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CodecWritePng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportRle8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  S();  // the images, outside the timings
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nbest of N; 6000x4000 24-bit image, files in %s\n", S().dir.c_str());
  for (const char *type : {"bmp", "png"}) {
    int runs = std::string(type) == "png" ? 3 : 9;
    // New files come first; they then exist for the second pass, which writes over them.
    for (bool replace : {false, true}) {
      std::string save = std::string("save.") + type, codec = std::string("codec.") + type;
      double saving = BestMs([&] { Save(save, replace); }, runs);
      double writing = BestMs([&] { CodecWrite(codec, replace); }, runs);
      // The ratio is the whole save over the codec's part: 115 ms against 100 ms prints 1.15.
      std::printf("%s %-13s SaveImageFile %8.1f ms  codec write %8.1f ms  %5.2f x (aim < 1.15)\n", type,
                  replace ? "over a file" : "new file", saving, writing, saving / writing);
    }
  }
  std::printf("reading the bits back into a fresh buffer (part of every save)  %6.1f ms\n", BestMs(ReadBack, 9));
  std::printf("RLE export, 1920x1080 8-bit (capture, encode, file)  %6.2f ms\n", BestMs(ExportRle));
  return 0;
}
