// RLE8 / RLE4 encoding in GpiQueryBitmapBits: throughput, and compactness on a corpus (photos,
// flat synthetic images, line art at 8 and 4 bits, made with ImageMagick) against a greedy
// encoder, ImageMagick's own RLE8 writer, and even-only RLE4 literals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gpi/rle.h"
#include "host.h"
#include "tests/gpi/support.h"

namespace {

// Pixels stay as the BMP stores them: bottom row first, each row padded to the stride, two pixels
// to a byte at 4 bits. The colours are 0x00RRGGBB.
struct Image {
  int width = 0, height = 0, bits = 0;
  std::vector<uint32_t> colors;
  std::vector<uint8_t> data;
  uint32_t imageSize = 0;  // biSizeImage (the encoded length of an RLE file)
};

// Little-endian, as BMP fields are. The casts come before the shifts because a byte of 128 or more
// shifted by 24 would overflow an int. The caller must make sure that o + 3 is inside the file.
uint32_t U32(const std::vector<uint8_t> &f, size_t o) {
  return f[o] | uint32_t(f[o + 1]) << 8 | uint32_t(f[o + 2]) << 16 | uint32_t(f[o + 3]) << 24;
}

// Returns true for a compressed file as well, but then leaves data empty: Report wants only
// imageSize from ImageMagick's RLE file, and for the raw file it tests data itself.
bool ReadBmp(const std::string &path, Image *img) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 bytes are the 14-byte file header and a 40-byte info header, which covers every fixed
  // offset read below; the last field ends at byte 49.
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
  uint32_t off = U32(f, 10), hs = U32(f, 14);
  img->width = int(U32(f, 18));
  img->height = int(U32(f, 22));
  img->bits = f[28];
  img->imageSize = U32(f, 34);
  uint32_t used = U32(f, 46);
  // A count of zero means a full table, so an 8-bit file without a count has 256 entries.
  size_t n = used ? used : (size_t(1) << img->bits);
  // Stops at the end of the file if the table is cut short. Entries are stored blue, green, red
  // and a spare byte, hence the reversed indices.
  for (size_t i = 0; i < n && 14 + hs + 4 * i + 3 < f.size(); ++i) {
    const uint8_t *p = &f[14 + hs + 4 * i];
    img->colors.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  }
  // Pads with black, or cuts, to one colour for each possible pixel value, whatever count the
  // header gave.
  img->colors.resize(size_t(1) << img->bits, 0);
  size_t size = gpitest::Stride(img->bits, img->width) * size_t(img->height);
  if (U32(f, 30) == 0 && off + size <= f.size()) img->data.assign(f.begin() + off, f.begin() + off + long(size));
  // A negative height marks a BMP stored top row first; it is refused, since the rest of the
  // program takes the rows as bottom-up.
  return img->height > 0 && img->width > 0;
}

struct Space : gpitest::MemorySpace {
  explicit Space(const Image &img) {
    gpitest::Pixels px(img.width, img.height, img.bits);
    // Copies bytes and not rows, so both sides must use the same stride. The smaller size wins,
    // which keeps an image with empty data from being read past its end.
    std::copy_n(img.data.begin(), std::min(img.data.size(), px.data.size()), px.data.begin());
    gpitest::Load(*this, px, img.colors);
  }
  // Encoded length through the interface, or 0 on failure.
  size_t Encode(const Image &img, std::vector<uint8_t> *out) {
    // Room for the header and the largest colour table, 256 entries of four bytes. The zero fill
    // gives the fields not set below a defined value.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER2) + 256 * 4, 0);
    auto *bi = reinterpret_cast<BITMAPINFO2 *>(info.data());
    bi->cbFix = sizeof(BITMAPINFOHEADER2);
    bi->cPlanes = 1;
    bi->cBitCount = USHORT(img.bits);
    bi->ulCompression = img.bits == 8 ? BCA_RLE8 : BCA_RLE4;
    // Goes in as the capacity of the buffer and is read back after the call as the encoded length.
    // The vector out keeps its full capacity, so callers must go by the returned length and not by
    // out->size().
    bi->cbImage = ULONG(img.data.size() * 2 + 1024);
    out->resize(bi->cbImage);
    if (GpiQueryBitmapBits(hps, 0, img.height, out->data(), bi) != img.height) return 0;
    return bi->cbImage;
  }
};

// A straightforward greedy encoder: take the longest run at each point (2 or more pixels),
// otherwise a literal up to where the next run of 3 begins.
size_t GreedyRow(const std::vector<uint8_t> &p, int bits) {
  // p holds one pixel per byte at both depths; the result is the number of bytes the row would
  // take, as nothing is actually written.
  size_t w = p.size(), i = 0, bytes = 0;
  // Length of the run starting at k, at most 255 because the count is one byte. An RLE4 run
  // alternates two values, so 5 7 5 7 7 gives 4 at 4 bits, and any two neighbours already make a
  // run.
  auto runAt = [&](size_t k) {
    size_t n = 1;
    while (k + n < w && n < 255 && (bits == 8 ? p[k + n] == p[k] : p[k + n] == p[k + (n & 1)])) ++n;
    return n;
  };
  while (i < w) {
    size_t r = runAt(i);
    // A run costs two bytes whatever its length. The last one or two pixels of a row also go this
    // way, being too few for a literal.
    if (r >= 2 || w - i < 3) {
      bytes += 2;
      i += r;
      continue;
    }
    size_t j = i;
    while (j < w && j - i < 255 && runAt(j) < 3) ++j;
    size_t n = j - i;
    // The format uses literal counts 0 to 2 as escape codes, so one or two stray pixels must be
    // written as runs of one, two bytes each.
    if (n < 3) {
      bytes += 2 * n;
    } else {
      size_t b = bits == 8 ? n : (n + 1) / 2;
      bytes += 2 + b + (b & 1);
    }
    i = j;
  }
  return bytes + 2;
}

size_t Greedy(const Image &img) {
  size_t total = 0;
  size_t stride = gpitest::Stride(img.bits, img.width);
  std::vector<uint8_t> p(static_cast<size_t>(img.width));
  for (int y = 0; y < img.height; ++y) {
    const uint8_t *row = img.data.data() + stride * size_t(y);
    // At 4 bits the left pixel of a pair is in the high half of the byte: 0xA3 unpacks to 10 and
    // then 3.
    for (int x = 0; x < img.width; ++x) p[size_t(x)] = img.bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    total += GreedyRow(p, img.bits);
  }
  return total;
}

std::string Dir() {
  // The initialiser runs once, so all calls give the same directory. mkdtemp writes the unique
  // name into tmpl, which is why that is an array and not a pointer to a literal.
  static std::string dir = [] {
    char tmpl[] = "/tmp/vimora-rle-corpus-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// The command goes through the shell, which is what makes the quotes inside the corpus entries
// work.
bool Run(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

struct Entry {
  const char *name;
  const char *source;  // ImageMagick input and operations producing an RGB image
};

const Entry kCorpus[] = {
    {"photo-plasma-a", "-seed 11 -size 800x600 plasma:fractal"},
    {"photo-plasma-b", "-seed 12 -size 640x480 plasma:fractal -blur 0x2"},
    {"photo-rose", "rose: -resize 600x400!"},
    {"photo-builtin", "logo: -resize 640x480!"},
    {"flat-gradient-shapes",
     "-size 800x600 gradient:navy-gold -fill white -draw 'circle 400,300 400,120' -fill black -draw 'rectangle 50,50 300,200'"},
    {"flat-bars", "-size 640x480 xc:white -fill red -draw 'rectangle 0,0 213,480' -fill blue -draw 'rectangle 426,0 640,480'"},
    {"flat-checker", "-size 640x480 pattern:checkerboard"},
    {"lineart-grid", "-size 800x600 xc:white -stroke black -draw 'line 0,0 800,600 line 800,0 0,600' pattern:hs_cross -compose multiply -composite"},
    {"lineart-text", "-size 800x300 xc:white -fill black -pointsize 36 -draw \"text 20,80 'Vimora line art sample'\" -stroke blue -draw 'line 0,150 800,160'"},
    {"lineart-circles", "-size 640x480 xc:white -fill none -stroke black -draw 'circle 320,240 320,40 circle 320,240 320,140 circle 100,100 100,30'"},
};

void Report() {
  if (!Run("convert -version")) {
    std::printf("corpus: ImageMagick not available\n");
    return;
  }
  std::printf("\n%-22s %4s %10s %10s %10s %8s %10s %10s %8s\n", "image", "bits", "raw", "shortest", "greedy", "gain%",
              "ImageMagick", "even-lit", "odd-lits");
  // The first index is 0 for 8 bits and 1 for 4 bits. The columns are raw, shortest, greedy, then
  // ImageMagick's size at 8 bits or the even-only size at 4 bits, and last the odd literals, which
  // only 4 bits has.
  size_t sum[2][5] = {};
  for (const Entry &e : kCorpus) {
    for (int bits : {8, 4}) {
      std::string base = Dir() + "/" + e.name + "-" + std::to_string(bits);
      int colors = bits == 8 ? 256 : 16;
      std::string raw = base + ".bmp", im = base + "-im.bmp";
      if (!Run("convert " + std::string(e.source) + " -colors " + std::to_string(colors) +
               " -type Palette -compress None BMP3:" + raw))
        continue;
      Image img;
      if (!ReadBmp(raw, &img) || img.bits != bits || img.data.empty()) continue;  // ImageMagick chose another depth
      size_t imSize = 0;
      if (bits == 8 && Run("convert " + raw + " -compress RLE BMP3:" + im)) {
        Image rle;
        // The size is taken from the header field, so the encoded data needn't be parsed.
        if (ReadBmp(im, &rle) && rle.bits == 8) imSize = rle.imageSize;
      }
      Space space(img);
      std::vector<uint8_t> out;
      size_t shortest = space.Encode(img, &out);
      size_t greedy = Greedy(img);
      size_t even = 0, odd = 0;
      if (bits == 4) {
        odd = size_t(gpitest::OddRle4Literals(out.data(), shortest));
        sum[1][4] += odd;
        // Calls the encoder directly because Space::Encode has no way to pass this option.
        host::gpi::RleOptions o;
        o.evenRle4Literals = true;
        std::vector<uint8_t> v;
        host::gpi::EncodeRle(img.data.data(), img.width, img.height, gpitest::Stride(4, img.width), 4, &v, o);
        even = v.size();
      }
      int k = bits == 8 ? 0 : 1;
      sum[k][0] += img.data.size();
      sum[k][1] += shortest;
      sum[k][2] += greedy;
      sum[k][3] += bits == 8 ? imSize : even;
      // The temporary strings live until the end of this whole call, so their c_str pointers are
      // still valid while printf reads them. The gain is relative to greedy: 950 bytes against
      // 1000 is 5%.
      std::printf("%-22s %4d %10zu %10zu %10zu %7.2f%% %10s %10s %8s\n", e.name, bits, img.data.size(), shortest, greedy,
                  100.0 * (double(greedy) - double(shortest)) / double(greedy),
                  bits == 8 ? std::to_string(imSize).c_str() : "-", bits == 4 ? std::to_string(even).c_str() : "-",
                  bits == 4 ? std::to_string(odd).c_str() : "-");
    }
  }
  std::printf("total RLE8: raw %zu, shortest %zu, greedy %zu (%.2f%% smaller), ImageMagick %zu (%.2f%% smaller)\n",
              sum[0][0], sum[0][1], sum[0][2], 100.0 * (1 - double(sum[0][1]) / double(sum[0][2])), sum[0][3],
              sum[0][3] ? 100.0 * (1 - double(sum[0][1]) / double(sum[0][3])) : 0.0);
  std::printf("total RLE4: raw %zu, shortest %zu, greedy %zu (%.2f%% smaller), even-only literals %zu (%.2f%% larger); "
              "odd literals left in the shortest: %zu\n",
              sum[1][0], sum[1][1], sum[1][2], 100.0 * (1 - double(sum[1][1]) / double(sum[1][2])), sum[1][3],
              100.0 * (double(sum[1][3]) / double(sum[1][1]) - 1), sum[1][4]);
  Run("rm -rf " + Dir());
}

// A photo-like 1920 x 1080 8-bit image: smooth areas with noise, as a quantised photo has.
Image Photo(int bits) {
  Image img;
  img.width = 1920;
  img.height = 1080;
  img.bits = bits;
  img.colors.resize(size_t(1) << bits);
  size_t stride = gpitest::Stride(bits, img.width);
  img.data.resize(stride * size_t(img.height));
  // A fixed seed, so that runs of the benchmark encode the same picture and can be compared.
  std::mt19937 rng(5);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Blocks of 40 x 30 pixels share a base value, and about one pixel in three may get up to 3
      // added. At x = 100, y = 60 the base is (2 + 2) * 7 = 28, which the mask leaves at 8 bits
      // and turns into 12 at 4 bits.
      int v = ((x / 40 + y / 30) * 7 + int(rng() % 3 == 0 ? rng() % 4 : 0)) & ((1 << bits) - 1);
      if (bits == 8) img.data[stride * size_t(y) + size_t(x)] = uint8_t(v);
      else img.data[stride * size_t(y) + size_t(x / 2)] |= uint8_t(x % 2 ? v : v << 4);
    }
  return img;
}

void BM_QueryRle(benchmark::State &s) {
  // The argument is the bit depth, 8 or 4 as registered below. The image and its bitmap are made
  // outside the loop and so aren't timed.
  Image img = Photo(int(s.range(0)));
  Space space(img);
  std::vector<uint8_t> out;
  size_t encoded = 0;
  for (auto _ : s) encoded = space.Encode(img, &out);
  // Throughput counts the raw bytes going in, not the encoded ones coming out; the ratio counter
  // relates the two.
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(img.data.size()));
  s.counters["ratio"] = double(encoded) / double(img.data.size());
}
BENCHMARK(BM_QueryRle)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report();
  return 0;
}
