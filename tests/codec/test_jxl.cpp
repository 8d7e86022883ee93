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
