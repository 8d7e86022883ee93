#include "hostile_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gbm.h"

namespace hostile {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes &b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(uint8_t(x));
}
void Le16(Bytes &b, unsigned v) { Put(b, {int(v & 0xFF), int(v >> 8 & 0xFF)}); }
void Le32(Bytes &b, uint32_t v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }
void Be16(Bytes &b, unsigned v) { Put(b, {int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void Be32(Bytes &b, uint32_t v) { Be16(b, v >> 16), Be16(b, v & 0xFFFF); }

// ---- GIF ----------------------------------------------------------------------------------

// Screen with a two-colour global table.
Bytes GifScreen(int w, int h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(b, unsigned(w)), Le16(b, unsigned(h));
  Put(b, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  return b;
}

// One image whose data draws a single pixel (clear, 0, end), with a control block giving
// the disposal and no delay; a local two-colour table when asked.
void GifImage(Bytes &b, int x, int y, int w, int h, int disposal, bool localTable) {
  Put(b, {0x21, 0xF9, 4, disposal << 2, 0, 0, 0, 0});
  Put(b, {0x2C});
  Le16(b, unsigned(x)), Le16(b, unsigned(y)), Le16(b, unsigned(w)), Le16(b, unsigned(h));
  if (localTable) Put(b, {0x80, 255, 0, 0, 0, 0, 255});
  else Put(b, {0});
  Put(b, {2, 2, 0x44, 0x01, 0});
}

constexpr int kRestorePrevious = 3;

// A w x h 24-bit picture of one grey level as the codec's own writer makes it; the name's
// extension picks the format.
Bytes Written(const char *name, int w, int h, uint8_t level, const char *options) {
  GbmImageHeader header{};
  header.w = w, header.h = h, header.bpp = 24;
  std::vector<uint8_t> pixels(size_t((w * 3 + 3) / 4 * 4) * size_t(h), level);
  char path[] = "/tmp/hostile_written.XXXXXX";
  int fd = mkstemp(path);
  int ft = -1;
  gbm_guess_filetype(name, &ft);
  Bytes b;
  if (fd >= 0 && gbm_write(name, fd, ft, &header, nullptr, pixels.data(), options) == GBM_ERR_OK) {
    off_t size = lseek(fd, 0, SEEK_END);
    b.resize(size_t(size));
    if (pread(fd, b.data(), b.size(), 0) != ssize_t(b.size())) b.clear();
  }
  if (fd >= 0) close(fd), unlink(path);
  if (b.size() < 2) std::abort();
  return b;
}

}  // namespace

std::vector<File> Gif() {
  std::vector<File> out;
  {
    // "Restore previous" on an image right of the screen: its rectangle clips to 0 x 4.
    Bytes b = GifScreen(16, 16);
    GifImage(b, 0, 0, 16, 16, 0, true);  // a local table: the frame is composed in colour
    GifImage(b, 20, 0, 4, 4, kRestorePrevious, false);
    GifImage(b, 0, 0, 1, 1, 0, false);
    Put(b, {0x3B});
    out.push_back({"gif-restore-previous-off-screen.gif", "", 0, b});
  }
  {
    // 100 full-screen "restore previous" images in one frame (the first at x = 1, so it is
    // not an animation of one image per frame): a saved screen per image was 4 MB each.
    Bytes b = GifScreen(1000, 1000);
    for (int i = 0; i < 100; ++i) GifImage(b, i == 0 ? 1 : 0, 0, 1000, 1000, kRestorePrevious, false);
    Put(b, {0x3B});
    out.push_back({"gif-restore-previous-100-images.gif", "", 0, b});
  }
  {
    // Two colour tables on a large screen: composed in colour, 48 MB of pixels from 60 bytes.
    Bytes b = GifScreen(4000, 4000);
    GifImage(b, 0, 0, 1, 1, 0, true);
    GifImage(b, 1, 0, 1, 1, 0, false);
    Put(b, {0x3B});
    out.push_back({"gif-mixed-tables-large-screen.gif", "", 0, b});
  }
  return out;
}

std::vector<uint8_t> GifRestoreProbe() {
  Bytes b = GifScreen(16, 16);
  GifImage(b, 0, 0, 1, 1, 0, true);
  GifImage(b, 0, 0, 1, 1, kRestorePrevious, false);
  GifImage(b, 1, 0, 1, 1, 0, false);
  Put(b, {0x3B});
  return b;
}

// ---- PNG ----------------------------------------------------------------------------------

namespace {

uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void PngChunk(Bytes &b, const char *type, const Bytes &data) {
  Be32(b, uint32_t(data.size()));
  size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  Be32(b, Crc32(&b[start], b.size() - start));
}

Bytes PngStart() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, 1), Be32(ihdr, 1);
  Put(ihdr, {8, 0, 0, 0, 0});  // 8-bit grey
  PngChunk(b, "IHDR", ihdr);
  return b;
}

// A zlib stream of one stored (uncompressed) block.
Bytes ZlibStored(const Bytes &data) {
  Bytes b = {0x78, 0x01, 0x01};
  Le16(b, unsigned(data.size())), Le16(b, unsigned(~data.size() & 0xFFFF));
  b.insert(b.end(), data.begin(), data.end());
  uint32_t a = 1, c = 0;
  for (uint8_t v : data) a = (a + v) % 65521, c = (c + a) % 65521;
  Be32(b, c << 16 | a);
  return b;
}

// A zlib stream of n bytes of 'A' in one fixed-Huffman block: a literal and then matches of
// 258 at distance 1, 13 bits each, so 15 MiB take 100 KB. (Not zeros: libpng keeps a text up
// to its first zero.)
Bytes ZlibLetters(size_t n) {
  Bytes b = {0x78, 0x01};
  uint32_t bits = 0;
  int used = 0;
  auto put = [&](uint32_t v, int count) {  // least significant bit first
    bits |= v << used;
    used += count;
    while (used >= 8) b.push_back(uint8_t(bits)), bits >>= 8, used -= 8;
  };
  auto code = [&](uint32_t c, int count) {  // Huffman codes go most significant bit first
    for (int i = count - 1; i >= 0; --i) put((c >> i) & 1, 1);
  };
  const uint32_t kLetter = 0x30 + 'A';
  put(1, 1), put(1, 2);  // last block, fixed codes
  size_t done = 0;
  if (n > 0) code(kLetter, 8), done = 1;
  for (; n - done >= 258; done += 258) code(0xC5, 8), code(0, 5);  // length 258 (code 285), distance 1
  for (; done < n; ++done) code(kLetter, 8);
  code(0, 7);  // end of block
  if (used > 0) put(0, 8 - used);
  uint32_t a = 1, c = 0;
  for (size_t i = 0; i < n; ++i) a = (a + 'A') % 65521, c = (c + a) % 65521;
  Be32(b, c << 16 | a);
  return b;
}

// A 1 x 1 grey PNG with the given chunks before its image data.
Bytes PngWith(const std::vector<std::pair<const char *, Bytes>> &chunks) {
  Bytes b = PngStart();
  for (const auto &chunk : chunks) PngChunk(b, chunk.first, chunk.second);
  PngChunk(b, "IDAT", ZlibStored({0, 0x80}));
  PngChunk(b, "IEND", {});
  return b;
}

}  // namespace

std::vector<uint8_t> PngWithBrokenProfile() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, 2), Be32(ihdr, 2);
  Put(ihdr, {8, 2, 0, 0, 0});
  PngChunk(b, "IHDR", ihdr);
  Bytes iccp = {'b', 'a', 'd', 0, 0};
  Bytes profile = ZlibStored(Bytes(40, 'x'));
  iccp.insert(iccp.end(), profile.begin(), profile.end());
  PngChunk(b, "iCCP", iccp);
  Bytes rows;
  for (int y = 0; y < 2; ++y) Put(rows, {0, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30});
  PngChunk(b, "IDAT", ZlibStored(rows));
  PngChunk(b, "IEND", {});
  return b;
}

std::vector<File> Png() {
  std::vector<File> out;
  // Each ancillary chunk libpng holds whole, claiming 2 GiB (or 64 MiB) in a 45-byte file.
  for (const char *type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "eXIf"}) {
    Bytes b = PngStart();
    Be32(b, 0x7FFFFFFF);
    b.insert(b.end(), type, type + 4);
    Put(b, {'a', 0, 'b', 'c'});
    out.push_back({std::string("png-huge-") + type + ".png", "", GBM_ERR_READ, b});
  }
  Bytes b = PngStart();
  Be32(b, 64u << 20);
  Put(b, {'i', 'T', 'X', 't', 'a', 0, 0, 0});
  out.push_back({"png-64mb-iTXt.png", "", GBM_ERR_READ, b});
  // Ten compressed texts of 15 MiB each in 1 MB: libpng inflated and kept every one.
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  Bytes letters = ZlibLetters(15u << 20);
  text.insert(text.end(), letters.begin(), letters.end());
  Bytes itxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0};
  itxt.insert(itxt.end(), letters.begin(), letters.end());
  std::vector<std::pair<const char *, Bytes>> texts;
  for (int i = 0; i < 10; ++i) texts.push_back({i % 2 ? "iTXt" : "zTXt", i % 2 ? itxt : text});
  out.push_back({"png-ten-15mb-texts.png", "", GBM_ERR_OK, PngWith(texts)});
  // A colour profile claiming a lookup table of 500 MB.
  Bytes iccp = {'i', 'c', 'c', 0, 0};
  Bytes profile = ZlibStored(IccHugeTable());
  iccp.insert(iccp.end(), profile.begin(), profile.end());
  Bytes rgb = PngStart();
  rgb[8 + 8 + 9] = 2;  // IHDR colour type: RGB
  rgb.resize(rgb.size() - 4);
  Be32(rgb, Crc32(&rgb[12], 17));
  PngChunk(rgb, "iCCP", iccp);
  PngChunk(rgb, "IDAT", ZlibStored({0, 0x10, 0x20, 0x30}));
  PngChunk(rgb, "IEND", {});
  out.push_back({"png-icc-huge-table.png", "", GBM_ERR_OK, rgb});
  return out;
}

// ---- ICC ----------------------------------------------------------------------------------

std::vector<uint8_t> IccHugeTable() {
  // An RGB display profile to L*a*b* whose one tag, A2B0 (lut16), states a 255-point grid of
  // 3 inputs and 15 outputs: 255^3 * 15 * 2 bytes. The tables themselves are missing.
  Bytes tag = {'m', 'f', 't', '2', 0, 0, 0, 0, 3, 15, 255, 0};
  for (int i = 0; i < 9; ++i) Be32(tag, i % 4 == 0 ? 0x10000 : 0);  // identity matrix
  Be16(tag, 2), Be16(tag, 2);  // input and output table entries
  tag.resize(508 - 144, 0);  // a little of the tables
  Bytes b;
  Be32(b, 508);
  Put(b, {'l', 'c', 'm', 's', 2, 0x10, 0, 0});
  Put(b, {'m', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'L', 'a', 'b', ' '});
  b.resize(36, 0);  // the date
  Put(b, {'a', 'c', 's', 'p'});
  b.resize(68, 0);
  Be32(b, 0xF6D6), Be32(b, 0x10000), Be32(b, 0xD32D);  // D50
  b.resize(128, 0);
  Be32(b, 1);
  Put(b, {'A', '2', 'B', '0'});
  Be32(b, 144), Be32(b, uint32_t(tag.size()));
  b.insert(b.end(), tag.begin(), tag.end());
  return b;
}

// ---- TIFF ---------------------------------------------------------------------------------

namespace {

struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;  // SHORT values of one or two fit the value field
};

// Little-endian TIFF: header, one directory of the entries (sorted by tag), then `pad`
// bytes of zeros where the strip offset points.
Bytes TiffFile(std::vector<TiffEntry> entries, size_t pad) {
  Bytes b = {'I', 'I', 42, 0};
  Le32(b, 8);
  uint32_t dataAt = uint32_t(8 + 2 + entries.size() * 12 + 4);
  for (TiffEntry &e : entries)
    if (e.tag == 273) e.value = dataAt;
  Le16(b, unsigned(entries.size()));
  for (const TiffEntry &e : entries) {
    Le16(b, e.tag), Le16(b, e.type), Le32(b, e.count);
    Le32(b, e.value);
  }
  Le32(b, 0);
  b.resize(b.size() + pad, 0);
  return b;
}

constexpr uint16_t kShort = 3, kLong = 4;

Bytes TiffManySamples(uint16_t samples) {
  return TiffFile({{256, kLong, 1, 45},
                   {257, kLong, 1, 45},
                   {258, kShort, 1, 8},
                   {259, kShort, 1, 1},
                   {262, kShort, 1, 2},
                   {273, kLong, 1, 0},
                   {277, kShort, 1, samples},
                   {278, kLong, 1, 45},
                   {279, kLong, 1, 2048},
                   {284, kShort, 1, 1}},
                  2048);
}

}  // namespace

std::vector<File> Tiff() {
  std::vector<File> out;
  // More samples than any path reads went to libtiff's RGBA reader, which sized its strip
  // buffer from the count: 133 MB for 2.9 KB of 45 x 45 pels.
  out.push_back({"tiff-17-samples.tif", "", GBM_ERR_NOT_SUPP, TiffManySamples(17)});
  out.push_back({"tiff-65535-samples.tif", "", GBM_ERR_NOT_SUPP, TiffManySamples(65535)});
  // A directory whose next directory is itself: asking for a later page must end, not loop.
  Bytes loop = TiffManySamples(1);
  const size_t next = 8 + 2 + 10 * 12;
  loop[next] = 8, loop[next + 1] = loop[next + 2] = loop[next + 3] = 0;
  out.push_back({"tiff-directory-loop.tif", "index=3", GBM_ERR_BAD_OPTION, loop});
  // A large YCbCr image in one strip with no data: the RGBA reader's working memory.
  out.push_back({"tiff-ycbcr-large.tif", "errok", kAnyResult,
                 TiffFile({{256, kLong, 1, 6000},
                           {257, kLong, 1, 4000},
                           {258, kShort, 1, 8},
                           {259, kShort, 1, 1},
                           {262, kShort, 1, 6},
                           {273, kLong, 1, 0},
                           {277, kShort, 1, 3},
                           {278, kLong, 1, 4000},
                           {279, kLong, 1, 36000000},
                           {284, kShort, 1, 1},
                           {530, kShort, 2, 2 | 2u << 16}},
                          64)});
  return out;
}

// ---- JPEG ---------------------------------------------------------------------------------

namespace {

// A progressive JPEG of `components` 1 x 1 sampled components whose scans are all DC first
// scans over every component with 16 bytes of data each: far too little for the picture.
Bytes JpegProgressive(int w, int h, int components, int scans) {
  Bytes b = {0xFF, 0xD8};
  Put(b, {0xFF, 0xDB, 0, 67, 0});
  b.insert(b.end(), 64, 1);
  Put(b, {0xFF, 0xC2});
  Be16(b, unsigned(8 + 3 * components));
  Put(b, {8});
  Be16(b, unsigned(h)), Be16(b, unsigned(w));
  Put(b, {components});
  for (int c = 0; c < components; ++c) Put(b, {c + 1, 0x11, 0});
  // One DC code of one bit: every difference is 0.
  Put(b, {0xFF, 0xC4, 0, 20, 0x00, 1});
  b.insert(b.end(), 15, 0);
  Put(b, {0});
  for (int s = 0; s < scans; ++s) {
    Put(b, {0xFF, 0xDA});
    Be16(b, unsigned(6 + 2 * components));
    Put(b, {components});
    for (int c = 0; c < components; ++c) Put(b, {c + 1, 0x00});
    Put(b, {0, 0, 0});
    b.insert(b.end(), 16, 0);
  }
  Put(b, {0xFF, 0xD9});
  return b;
}

}  // namespace

std::vector<File> Jpeg() {
  std::vector<File> out;
  // A progressive file far too short for its size: without errok corrupt data is an error.
  out.push_back({"jpeg-short-progressive.jpg", "", GBM_ERR_READ, JpegProgressive(2000, 2000, 1, 1)});
  // Its scan repeated: each scan walks the whole 15000 x 15000 picture.
  out.push_back({"jpeg-100-scans.jpg", "errok", GBM_ERR_READ, JpegProgressive(15000, 15000, 1, 100)});
  out.push_back({"jpeg-100-scans-strict.jpg", "", GBM_ERR_READ, JpegProgressive(15000, 15000, 1, 100)});
  // CMYK: 8 bytes of coefficients per pel, more than the read budget of a 24-bit buffer.
  out.push_back({"jpeg-cmyk-progressive.jpg", "errok", GBM_ERR_MEM, JpegProgressive(8000, 8000, 4, 1)});
  // Grey: 2 bytes of coefficients per pel of an 8-bit buffer, within the budget.
  out.push_back({"jpeg-grey-progressive.jpg", "errok", GBM_ERR_OK, JpegProgressive(8000, 8000, 1, 1)});
  return out;
}

std::vector<uint8_t> JpegWithMarkers(int count) {
  const Bytes picture = Written("x.jpg", 40, 24, 0x60, "");
  // Each marker as long as a marker can be: XMP-like APP1 and profile chunks that all claim to
  // be chunk 1 of 1 (so no profile comes of them).
  Bytes b(picture.begin(), picture.begin() + 2);
  const size_t body = 0xFFFF - 2;
  for (int i = 0; i < count; ++i) {
    Put(b, {0xFF, 0xE1, 0xFF, 0xFF});
    const char xmp[] = "http://ns.adobe.com/xap/1.0/";
    b.insert(b.end(), xmp, xmp + sizeof xmp);
    b.resize(b.size() + body - sizeof xmp, ' ');
    Put(b, {0xFF, 0xE2, 0xFF, 0xFF});
    const char icc[] = "ICC_PROFILE";
    b.insert(b.end(), icc, icc + sizeof icc);
    Put(b, {1, 1});
    b.resize(b.size() + body - sizeof icc - 2, 0);
  }
  b.insert(b.end(), picture.begin() + 2, picture.end());
  return b;
}

// ---- WebP ---------------------------------------------------------------------------------

std::vector<File> Webp() {
  // A lossless picture of one colour: a few dozen bytes for 48 MB of pixels.
  return {{"webp-lossless-one-colour.webp", "", GBM_ERR_OK, Written("x.webp", 4000, 4000, 0x40, "lossless")}};
}

// ---- JPEG 2000 ----------------------------------------------------------------------------

std::vector<File> Jp2() {
  // 16 x 12 (found by fuzzing): its one tile-part claims 4 GB, which libopenjp2 would reserve.
  const Bytes hugePart = {
      0x00, 0x00, 0x00, 0x0c, 0x6a, 0x50, 0x20, 0x20, 0x0d, 0x0a, 0x87, 0x0a, 0x00, 0x00, 0x00, 0x14,
      0x66, 0x74, 0x79, 0x70, 0x6a, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6a, 0x70, 0x32, 0x20,
      0x00, 0x00, 0x00, 0x2d, 0x6a, 0x70, 0x32, 0x68, 0x00, 0x00, 0x00, 0x16, 0x69, 0x68, 0x64, 0x72,
      0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x0f, 0x07, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x0f, 0x63, 0x6f, 0x6c, 0x72, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x01,
      0x52, 0x6a, 0x70, 0x32, 0x63, 0xff, 0x4f, 0xff, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0f,
      0x01, 0x01, 0xff, 0x52, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x04, 0x04, 0x00, 0x01,
      0xff, 0x5c, 0x00, 0x0d, 0x40, 0x80, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0xff,
      0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20,
      0x4f, 0x70, 0x65, 0x6e, 0x4a, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6f, 0x6e,
      0x20, 0x32, 0x2e, 0x35, 0x2e, 0x30, 0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0xfa, 0x00, 0x00, 0xd7,
      0x00, 0x01, 0xff, 0x93, 0xcf, 0xfc, 0x30, 0x28, 0x10, 0x52, 0x37, 0x85, 0x5b, 0x3f, 0xc7, 0xfe,
      0x45,
  };
  // The same header made 200 x 120 in tiles of one pel: 24000 tiles set up before any data.
  Bytes manyTiles = hugePart;
  const size_t siz = 85;  // SOC
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) manyTiles[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  put32(siz + 8, 200);
  put32(siz + 12, 120);
  put32(siz + 24, 1);
  put32(siz + 28, 1);
  // A box whose 64-bit length brings the box walk back to the file's start: it looped for ever.
  Bytes wraps(hugePart.begin(), hugePart.begin() + 12);
  Put(wraps, {0, 0, 0, 1, 'j', 'p', '2', 'h'});
  Be32(wraps, 0xFFFFFFFFu), Be32(wraps, 0xFFFFFFF4u);
  return {{"jp2-box-length-wraps.jp2", "", GBM_ERR_READ, wraps},
          {"jp2-huge-tile-part.jp2", "errok", GBM_ERR_READ, hugePart},
          {"jp2-huge-tile-part-strict.jp2", "", GBM_ERR_READ, hugePart},
          {"jp2-24000-tiles.jp2", "", GBM_ERR_NOT_SUPP, manyTiles}};
}

std::vector<File> All() {
  std::vector<File> out;
  for (auto part : {Gif, Png, Tiff, Jpeg, Webp, Jp2}) {
    std::vector<File> more = part();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace hostile
