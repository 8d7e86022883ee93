/*
 * Carries test pictures between memory and disk through the gbm_* calls and compares them as
 * pixels. Pattern and GreyPattern build an Image, WriteImage and ReadImage take it to a file and
 * back, and ToRgb unpacks it into top-down RGB, the form in which MaxDifference can compare it
 * with Pillow's output. Scratch files go to the one directory that TempDir keeps for the process,
 * with static counters numbering the batches. RoundTrips ties this together: Check writes, reads
 * back and queues a file, then Finish hands the queue to Pillow and deletes the files.
 */
#include "support_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "format.h"

namespace codectest {

std::string Testdata(const std::string &relative) { return std::string(VIMORA_TESTDATA) + "/" + relative; }

namespace {
struct TempDirHolder {
  std::string path;
  TempDirHolder() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array. If it fails, path
    // stays empty and the destructor does nothing.
    char tmpl[] = "/tmp/codec_tests.XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDirHolder() {
    if (path.empty()) return;
    // The empty suffix matches every entry. The directory must be emptied first because rmdir
    // refuses one that still has contents; the sweep does not descend into subdirectories.
    for (const std::string &f : ListDir(path, "")) std::remove((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
};
}  // namespace

std::string TempDir() {
  // Created by the first call and destroyed at normal process exit, so every caller shares one
  // directory.
  static TempDirHolder holder;
  return holder.path;
}

std::vector<std::string> ListDir(const std::string &dir, const std::string &suffix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      // The size test comes first because the subtraction is unsigned and would wrap for a name
      // shorter than the suffix. For "photo.png" and ".png" it compares 4 characters from position
      // 5.
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps the order of checks the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SuiteFiles(const std::string &relative, const std::string &suffix) {
  std::vector<std::string> names = ListDir(Testdata(relative), suffix);
  // ADD_FAILURE records the failure without leaving the function, so the caller still gets its
  // empty list and simply loops over nothing.
  if (names.empty()) ADD_FAILURE() << "no " << (suffix.empty() ? "files" : suffix + " files") << " in " << Testdata(relative);
  return names;
}

std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void PutFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

int TypeOf(const std::string &name) {
  int ft = -1;
  return gbm_guess_filetype(name.c_str(), &ft) == GBM_ERR_OK ? ft : -1;
}

// Header, palette and data are read in that order from one descriptor with one header struct, each
// step only if the last succeeded. After a failure, image may already hold the size and part of
// the contents, so check the code before using it.
GBM_ERR ReadImage(const std::string &path, Image *image, const char *options, int ft) {
  if (ft < 0) ft = TypeOf(path);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return GBM_ERR_READ;
  GbmImageHeader header;
  GBM_ERR rc = gbm_read_header(path.c_str(), fd, ft, &header, options);
  if (rc == GBM_ERR_OK) {
    image->w = header.w;
    image->h = header.h;
    image->bpp = header.bpp;
    // 256 entries at any bit count, so ToRgb can look up every index an 8-bit pixel can hold.
    image->palette.assign(256, GbmPaletteEntry{0, 0, 0});
    rc = gbm_read_palette(fd, ft, &header, image->palette.data());
  }
  if (rc == GBM_ERR_OK) {
    // Filled with a pattern so that bytes a reader forgets to set show up.
    image->data.assign(codec::Stride(header.w, header.bpp) * size_t(header.h), 0xA5);
    rc = gbm_read_data(fd, ft, &header, image->data.data());
  }
  close(fd);
  return rc;
}

void ExpectOneCoreReadsTheSame(const std::string &path) {
  Image parallel, single;
  ASSERT_EQ(ReadImage(path, &parallel), GBM_ERR_OK);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  // The core the thread is running on now is one it may use, unlike a fixed number such as 0.
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  GBM_ERR rc = ReadImage(path, &single);
  // Restored before rc is asserted: ASSERT_EQ returns at once on failure and would leave the
  // thread pinned for the tests that follow.
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_EQ(rc, GBM_ERR_OK);
  EXPECT_EQ(parallel.data, single.data);
}

GBM_ERR WriteImage(const std::string &path, const Image &image, const char *options, int ft,
                   const GbmMetadata *metadata) {
  if (ft < 0) ft = TypeOf(path);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return GBM_ERR_WRITE;
  GbmImageHeader header{};
  header.w = image.w;
  header.h = image.h;
  header.bpp = image.bpp;
  GBM_ERR rc = metadata ? gbm_write_metadata(path.c_str(), fd, ft, &header, image.palette.data(), image.data.data(),
                                              options, metadata)
                         : gbm_write(path.c_str(), fd, ft, &header, image.palette.data(), image.data.data(), options);
  // close can report a write error that came late, so it counts as a failure, but an earlier code
  // from the library is kept. Standing left of the &&, close runs in either case.
  if (close(fd) != 0 && rc == GBM_ERR_OK) rc = GBM_ERR_WRITE;
  return rc;
}

Rgb ToRgb(const Image &image) {
  Rgb out;
  out.w = image.w;
  out.h = image.h;
  out.pixels.resize(size_t(image.w) * size_t(image.h) * 3);
  size_t stride = codec::Stride(image.w, image.bpp);
  uint8_t *o = out.pixels.data();
  // Image rows are stored bottom-up, so y counts down while o moves forward through the tightly
  // packed output.
  for (int y = image.h - 1; y >= 0; --y) {
    const uint8_t *row = image.data.data() + stride * size_t(y);
    for (int x = 0; x < image.w; ++x, o += 3) {
      if (image.bpp == 24) {
        // 24-bit pixels are stored blue, green, red; the outer two bytes swap places here.
        o[0] = row[3 * x + 2];
        o[1] = row[3 * x + 1];
        o[2] = row[3 * x];
        continue;
      }
      // Packed pixels start at the high bits. At 4 bits, x = 3 is the low half of byte 1; at 1
      // bit, x = 10 is byte 1 shifted right by 5.
      int index = image.bpp == 8   ? row[x]
                  : image.bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                   : (row[x / 8] >> (7 - x % 8)) & 1;
      const GbmPaletteEntry &e = image.palette[size_t(index)];
      o[0] = e.r;
      o[1] = e.g;
      o[2] = e.b;
    }
  }
  return out;
}

int MaxDifference(const Rgb &a, const Rgb &b) {
  // 256 is above any real channel difference (at most 255), so a size mismatch fails every
  // tolerance up to 255. Two empty pictures do match, with 0.
  if (a.w != b.w || a.h != b.h || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

namespace {
Image Blank(int w, int h, int bpp) {
  Image im;
  im.w = w;
  im.h = h;
  im.bpp = bpp;
  im.palette.assign(256, GbmPaletteEntry{0, 0, 0});
  // The zeros matter: FillIndices ORs packed pixels into these bytes.
  im.data.assign(codec::Stride(w, bpp) * size_t(h), 0);
  return im;
}

void FillIndices(Image &im) {
  size_t stride = codec::Stride(im.w, im.bpp);
  int n = 1 << im.bpp;
  for (int y = 0; y < im.h; ++y) {
    uint8_t *row = im.data.data() + stride * size_t(y);
    for (int x = 0; x < im.w; ++x) {
      // At 4 bits, x = 9 and y = 5 give 9 + 15 + 6 = 30, so index 14, stored in the low half of
      // byte 4. The x * y term keeps rows from being plain shifts of one another.
      int v = (x + 3 * y + (x * y) / 7) % n;
      if (im.bpp == 8) row[x] = uint8_t(v);
      else if (im.bpp == 4) row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
      else row[x / 8] |= uint8_t(v << (7 - x % 8));
    }
  }
}
}  // namespace

Image Pattern(int w, int h, int bpp) {
  Image im = Blank(w, h, bpp);
  if (bpp == 24) {
    size_t stride = codec::Stride(w, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t *p = im.data.data() + stride * size_t(y) + 3 * size_t(x);
        // The casts wrap modulo 256: x = 40, y = 10 gives 290, stored as 34.
        p[0] = uint8_t(x * 7 + y);
        p[1] = uint8_t(y * 5 + 3 * x);
        p[2] = uint8_t((x ^ y) * 3);
      }
    return im;
  }
  int n = 1 << bpp;
  // 255 - i alone makes every entry distinct, while the other two channels wrap. Entry 7 is (14,
  // 248, 200).
  for (int i = 0; i < n; ++i) im.palette[size_t(i)] = {uint8_t(i * 37 + 11), uint8_t(255 - i), uint8_t(i * 101 + 5)};
  FillIndices(im);
  return im;
}

Image GreyPattern(int w, int h, int bpp) {
  Image im = Blank(w, h, bpp);
  int n = 1 << bpp;
  for (int i = 0; i < n; ++i) {
    // The division is exact for 1, 4 and 8 bits, as 1, 15 and 255 all divide 255. At 4 bits the
    // step is 17, so entry 3 is 51.
    auto v = uint8_t(i * 255 / (n - 1));
    im.palette[size_t(i)] = {v, v, v};
  }
  FillIndices(im);
  return im;
}

bool PillowAvailable() {
  // -1 means not probed yet; the answer is then kept, so Python is started for this at most once.
  static int available = -1;
  // CODEC_TESTS_NO_PILLOW=1 runs the tests as on a machine without Pillow.
  if (available < 0)
    available = !std::getenv("CODEC_TESTS_NO_PILLOW") && access("/usr/bin/python3", X_OK) == 0 &&
                std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  return available == 1;
}

Rgb ReadRgbFile(const std::string &path) {
  Rgb rgb;
  std::ifstream f(path, std::ios::binary);
  int w = 0, h = 0;
  if (f >> w >> h) {
    // Drops just the newline after the height. Skipping whitespace in general could swallow pixel
    // bytes that happen to have such values.
    f.get();
    rgb.w = w;
    rgb.h = h;
    rgb.pixels.resize(size_t(w) * size_t(h) * 3);
    f.read(reinterpret_cast<char *>(rgb.pixels.data()), std::streamsize(rgb.pixels.size()));
    // A short read sets the fail state, and the half-filled picture is replaced by an empty one.
    if (!f) rgb = Rgb{};
  }
  return rgb;
}

std::vector<std::string> PillowMake(const std::string &scriptName, const std::string &script,
                                    const std::vector<std::string> &names) {
  // The stream below is a temporary, closed at the end of its statement, so the script is complete
  // on disk before Python opens it.
  const std::string dir = TempDir(), path = dir + "/" + scriptName;
  { std::ofstream(path) << script; }
  std::vector<std::string> files;
  if (std::system(("/usr/bin/python3 " + path + " " + dir).c_str()) != 0) return files;
  for (const std::string &name : names) files.push_back(dir + "/" + name);
  return files;
}

std::string PillowAlphaWebp(int w, int h) {
  const std::string name = "alpha_" + std::to_string(w) + "x" + std::to_string(h) + ".webp";
  // The script builds one row and replaces just its green bytes for each line. Pixel x = 20 is
  // (20, y & 255, 77, 2).
  std::vector<std::string> made = PillowMake(
      "make_alpha_webp.py",
      "import sys\nfrom PIL import Image\nw, h = " + std::to_string(w) + ", " + std::to_string(h) +
          "\nrow = bytearray(4 * w)\nfor x in range(w):\n    row[4 * x:4 * x + 4] = bytes((x & 255, 0, 77, (x >> 3) & 255))\n"
          "data = bytearray()\nfor y in range(h):\n    row[1::4] = bytes((y & 255,)) * w\n    data += row\n"
          "Image.frombytes('RGBA', (w, h), bytes(data)).save(sys.argv[1] + '/" + name +
          "', lossless=True, method=0, quality=0)\n",
      {name});
  return made.empty() ? std::string() : made[0];
}

uint8_t AlphaWebpChannel(int x, int y, int channel) {
  unsigned c = channel == 0 ? unsigned(x & 255) : channel == 1 ? unsigned(y & 255) : 77u;
  unsigned a = unsigned(x >> 3) & 255;
  // Adding 127 rounds to the nearest value: blue at x = 100 has alpha 12, and 77 * 12 = 924 gives
  // 4 where plain division gives 3.
  return uint8_t((c * a + 127) / 255);
}

std::vector<Rgb> PillowDecode(const std::vector<std::string> &paths) {
  // Sized up front so that result i belongs to path i, even where decoding failed or never ran.
  std::vector<Rgb> out(paths.size());
  if (!PillowAvailable() || paths.empty()) return out;
  static int batch = 0;
  std::string prefix = TempDir() + "/pillow" + std::to_string(batch++) + "_";
  std::string list = prefix + "list";
  {
    std::ofstream f(list);
    for (size_t i = 0; i < paths.size(); ++i) f << paths[i] << '\t' << prefix << i << ".rgb\n";
  }
  std::string cmd = std::string("/usr/bin/python3 ") + CODEC_TEST_DIR + "/pillow_decode.py < " + list;
  // A non-zero exit of the script discards the whole batch, leaving w == 0 for every path.
  if (std::system(cmd.c_str()) != 0) return out;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string name = prefix + std::to_string(i) + ".rgb";
    out[i] = ReadRgbFile(name);
    std::remove(name.c_str());
  }
  std::remove(list.c_str());
  return out;
}

void RoundTrips::Check(const Image &image, const std::string &name, const char *options, int tolerance) {
  static int serial = 0;
  std::string what = name + " " + options + " at " + std::to_string(image.bpp) + " bits, " + std::to_string(image.w) +
                     "x" + std::to_string(image.h);
  SCOPED_TRACE(what);
  // The number goes in front so that the extension still ends the name, where TypeOf looks for the
  // format.
  std::string path = TempDir() + "/" + std::to_string(serial++) + "_" + name;
  ASSERT_EQ(WriteImage(path, image, options), GBM_ERR_OK);
  Image back;
  ASSERT_EQ(ReadImage(path, &back), GBM_ERR_OK);
  Rgb expected = ToRgb(image);
  EXPECT_LE(MaxDifference(ToRgb(back), expected), tolerance) << "read back through the library";
  // Reached only when both the write and the read succeeded, so Pillow is not asked about a file
  // that already failed. The expected pixels come from the source image, not from what was read
  // back.
  written_.push_back({path, what, std::move(expected), tolerance});
}

void RoundTrips::Finish() {
  std::vector<std::string> paths;
  for (const Written &w : written_) paths.push_back(w.path);
  if (PillowAvailable()) {
    std::vector<Rgb> pil = PillowDecode(paths);
    for (size_t i = 0; i < written_.size(); ++i) {
      SCOPED_TRACE(written_[i].what);
      EXPECT_GT(pil[i].w, 0) << "Pillow could not read the written file";
      if (pil[i].w > 0) {
        EXPECT_LE(MaxDifference(pil[i], written_[i].expected), written_[i].tolerance) << "read by Pillow";
      }
    }
  }
  for (const std::string &p : paths) std::remove(p.c_str());
  // Lets Finish run again from the destructor without checking the same files twice.
  written_.clear();
}

void ExpectRoundTrip(const Image &image, const std::string &name, const char *options, int tolerance) {
  // Leaving the scope destroys trips, which runs the Pillow check before this function returns.
  RoundTrips trips;
  trips.Check(image, name, options, tolerance);
}

}  // namespace codectest
