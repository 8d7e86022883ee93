#include <gtest/gtest.h>

#include "support_readers.h"

using namespace codectest;

namespace {

struct JxlCase {
  const char *name, *cjxl;
  bool alpha;
  int tolerance;
};

// The reference is libjxl's own djxl (ImageMagick 6.9 has no JPEG XL coder), read from its PNG
// by ImageMagick: what is checked is the reader's handling of rows, alpha and depth.
const JxlCase kJxlCases[] = {
    {"lossless.jxl", "-d 0", false, 0},
    {"lossy.jxl", "-d 1", false, 1},
    {"alpha.jxl", "-d 0", true, 1},  // ImageMagick composites over black with its own rounding
    {"alpha_lossy.jxl", "-d 1", true, 1},
    {"grey.jxl", "-d 0", false, 0},  // made from the grey source below
};

std::string MakeJxl(const JxlCase &c, const std::string &source) {
  const std::string out = TempDir() + "/" + c.name;
  return Shell("cjxl '" + source + "' '" + out + "' " + c.cjxl + " >/dev/null 2>&1") ? out : "";
}

TEST(JxlRead, EveryKindDecodesAsLibjxlsOwnToolDecodesIt) {
  if (!CjxlAvailable() || !MagickAvailable()) GTEST_SKIP() << "needs cjxl, djxl and ImageMagick";
  const std::string plain = SourcePng(Picture(67, 45), "jxl_source.png");
  const std::string alpha = TempDir() + "/jxl_alpha.png";
  // No gAMA or cHRM chunks: cjxl would take them for the picture's colour space.
  ASSERT_TRUE(Shell("convert '" + plain + "' -alpha set -channel A -fx 'i/w' +channel -define png:exclude-chunk=all '" +
                    alpha + "'"));
  const std::string grey = TempDir() + "/jxl_grey.png";
  ASSERT_TRUE(Shell("convert '" + plain + "' -colorspace gray -define png:exclude-chunk=all '" + grey + "'"));
  for (const JxlCase &c : kJxlCases) {
    SCOPED_TRACE(c.name);
    const bool isGrey = std::string(c.name) == "grey.jxl";
    const std::string path = MakeJxl(c, isGrey ? grey : c.alpha ? alpha : plain);
    ASSERT_FALSE(path.empty());
    Image im;
    ExpectReadsLike(path, 67, 45, 24, DjxlDecode(path), c.tolerance, &im);
    if (!c.alpha && !isGrey && c.tolerance == 0) {
      EXPECT_EQ(MaxDifference(ToRgb(im), ToRgb(Picture(67, 45))), 0);
    }
    ExpectBrokenFilesRefused(path, false);
  }
}

}  // namespace

namespace {

std::vector<uint8_t> Box(const char *type, const std::vector<uint8_t> &body) {
  const uint32_t n = uint32_t(body.size() + 8);
  std::vector<uint8_t> b(n);
  for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(n >> (24 - 8 * i)), b[size_t(4 + i)] = uint8_t(type[i]);
  std::copy(body.begin(), body.end(), b.begin() + 8);
  return b;
}

}  // namespace

// The container's boxes are walked by their lengths: each must end inside the file.
TEST(JxlRead, ContainerBoxesThatRunPastTheFileAreRefused) {
  Image picture = Pattern(40, 24, 24), im;
  const std::string plain = TempDir() + "/box_source.jxl";
  ASSERT_EQ(WriteImage(plain, picture, "lossless"), GBM_ERR_OK);
  const std::vector<uint8_t> codestream = FileBytes(plain);
  const std::vector<uint8_t> signature = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  auto container = [&](const std::vector<uint8_t> &before) {
    std::vector<uint8_t> b = signature;
    b.insert(b.end(), before.begin(), before.end());
    std::vector<uint8_t> c = Box("jxlc", codestream);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  };
  const std::string path = TempDir() + "/boxes.jxl";
  // Split into two partial-codestream boxes after a metadata box: the picture as written.
  {
    std::vector<uint8_t> b = signature, meta = Box("Exif", std::vector<uint8_t>(100, 0));
    b.insert(b.end(), meta.begin(), meta.end());
    for (int part = 0; part < 2; ++part) {
      size_t half = codestream.size() / 2, from = part ? half : 0, to = part ? codestream.size() : half;
      std::vector<uint8_t> body = {0, 0, 0, uint8_t(part ? 0x81 : 0)};
      body.insert(body.end(), codestream.begin() + long(from), codestream.begin() + long(to));
      std::vector<uint8_t> p = Box("jxlp", body);
      b.insert(b.end(), p.begin(), p.end());
    }
    PutFileBytes(path, b);
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    EXPECT_EQ(MaxDifference(ToRgb(im), ToRgb(picture)), 0);
  }
  const std::vector<std::vector<uint8_t>> broken = {
      {0x7F, 0xFF, 0xFF, 0xFF, 'j', 'u', 'n', 'k'},  // longer than the file
      // A 64-bit length that wraps the walk back to the start.
      {0, 0, 0, 1, 'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEC},
      {0, 0, 0, 4, 'j', 'u', 'n', 'k'},  // shorter than its own header
  };
  for (const std::vector<uint8_t> &before : broken) {
    PutFileBytes(path, container(before));
    EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
  }
}

// libjxl's pool has a thread for each core the process may run on; one core gives the same picture.
TEST(JxlRead, ThePictureOnAllCoresIsThePictureOnOne) {
  const std::string path = TempDir() + "/threads.jxl";
  ASSERT_EQ(WriteImage(path, Pattern(1280, 1024, 24), "quality=80"), GBM_ERR_OK);
  ExpectOneCoreReadsTheSame(path);
}
