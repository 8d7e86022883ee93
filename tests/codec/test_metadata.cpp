// What a saved file keeps of its source: the EXIF block, upright, and an sRGB tag where the
// shown colours were converted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orientation.h"
#include "support_codec.h"
#include "support_magick.h"

using namespace codectest;

namespace {

// A little-endian EXIF block: IFD0 with the orientation and a camera make.
std::vector<uint8_t> Exif(uint16_t orientation) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                            2, 0,                         // two entries
                            0x0F, 0x01, 2, 0, 10, 0, 0, 0, 38, 0, 0, 0,  // Make, ASCII, 10, at 38
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                            0, 0, 0, 0};  // no next IFD
  for (char c : std::string("VimoraCam")) b.push_back(uint8_t(c));
  b.push_back(0);
  return b;
}

std::unique_ptr<GbmMetadata> Metadata(const std::vector<uint8_t> &exif, bool srgb) {
  auto m = std::make_unique<GbmMetadata>();
  if (!exif.empty()) std::memcpy(m->exif, exif.data(), exif.size());
  m->exif_size = uint32_t(exif.size());
  m->srgb = srgb;
  return m;
}

GBM_ERR WriteWith(const std::string &path, const Image &image, const GbmMetadata *metadata) {
  return WriteImage(path, image, "", -1, metadata);
}

GbmMetadata ReadMetadata(const std::string &path, const char *options = "") {
  GbmMetadata m{};
  int ft = -1;
  EXPECT_EQ(gbm_guess_filetype(path.c_str(), &ft), GBM_ERR_OK);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(gbm_read_metadata(fd, ft, options, &m), GBM_ERR_OK) << path;
  close(fd);
  return m;
}

bool Holds(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
bool Holds(const std::vector<uint8_t> &haystack, const char *text) {
  return Holds(haystack, std::vector<uint8_t>(text, text + std::strlen(text)));
}

TEST(Metadata, SavedFilesKeepTheSourcesExifWithTheOrientationUpright) {
  const std::vector<uint8_t> turned = Exif(6), upright = Exif(1);
  auto metadata = Metadata(turned, false);
  for (const char *name : {"e.jpg", "e.png", "e.webp", "e.tif", "e.avif", "e.jxl"}) {
    SCOPED_TRACE(name);
    const std::string path = TempDir() + "/" + name;
    GBM_ERR rc = WriteWith(path, Pattern(24, 16, 24), metadata.get());
    if (rc == GBM_ERR_NOT_SUPP && (std::strstr(name, "avif") || std::strstr(name, "jxl"))) {
      std::printf("no encoder for %s here\n", name);
      continue;
    }
    ASSERT_EQ(rc, GBM_ERR_OK);
    const std::vector<uint8_t> bytes = FileBytes(path);
    if (std::strstr(name, ".tif")) {
      // TIFF keeps the block's texts in its own directory.
      EXPECT_TRUE(Holds(bytes, "VimoraCam"));
    } else {
      EXPECT_TRUE(Holds(bytes, upright)) << "the EXIF block, upright";
      EXPECT_FALSE(Holds(bytes, turned)) << "never the source's orientation: the pixels are upright";
    }
    // Read back as the picture was written: not turned again.
    Image back;
    ASSERT_EQ(ReadImage(path, &back), GBM_ERR_OK);
    EXPECT_EQ(back.w, 24);
    EXPECT_EQ(back.h, 16);
  }
  // Our own readers hand the block back as it was stored.
  for (const char *name : {"e.jpg", "e.png", "e.webp", "e.avif"}) {
    SCOPED_TRACE(name);
    if (FileBytes(TempDir() + "/" + name).empty()) continue;  // not written here
    GbmMetadata m = ReadMetadata(TempDir() + "/" + name);
    ASSERT_EQ(m.exif_size, upright.size());
    EXPECT_TRUE(std::equal(upright.begin(), upright.end(), m.exif));
    EXPECT_EQ(codec::ExifOrientation(m.exif, m.exif_size), 1);
  }
}

TEST(Metadata, FilesAreTaggedSrgbOnlyWhereTheColoursWereConverted) {
  struct Case {
    const char *name, *tag;  // the bytes that say sRGB: a profile's signature or PNG's chunk
  } cases[] = {{"s.jpg", "acsp"}, {"s.webp", "acsp"}, {"s.tif", "acsp"}, {"s.png", "sRGB"}};
  for (const Case &c : cases) {
    for (bool srgb : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (srgb ? " converted" : " as stored"));
      const std::string path = TempDir() + "/" + c.name;
      auto metadata = Metadata({}, srgb);
      metadata->exif_size = 0;
      ASSERT_EQ(WriteWith(path, Pattern(24, 16, 24), metadata.get()), GBM_ERR_OK);
      EXPECT_EQ(Holds(FileBytes(path), c.tag), srgb);
      Image back;
      EXPECT_EQ(ReadImage(path, &back), GBM_ERR_OK);
      // An sRGB tag converts nothing when read again.
      EXPECT_FALSE(ReadMetadata(path).srgb);
    }
  }
}

TEST(Metadata, ReadingTellsWhetherTheColoursAreConvertedToSrgb) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const std::string source = SourcePng(Pattern(16, 16, 24), "meta-source.png");
  const std::string profiles = "/usr/share/color/icc/colord/";
  struct Case {
    const char *name, *profile;
    bool converted;
  } cases[] = {{"wide.jpg", "AdobeRGB1998.icc", true}, {"wide.png", "AdobeRGB1998.icc", true},
               {"wide.webp", "AdobeRGB1998.icc", true}, {"wide.tif", "AdobeRGB1998.icc", true},
               {"plain.jpg", "sRGB.icc", false},
               {"untagged.png", nullptr, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/" + c.name;
    std::string profile = c.profile ? " -profile " + profiles + c.profile : std::string(" -strip");
    ASSERT_TRUE(Shell("convert '" + source + "'" + profile + " '" + path + "'"));
    EXPECT_EQ(bool(ReadMetadata(path).srgb), c.converted);
    EXPECT_FALSE(ReadMetadata(path, "nocolor").srgb) << "nocolor shows the stored values";
  }
  // Other types say nothing; a bad argument is an error.
  EXPECT_FALSE(ReadMetadata(source).exif_size);
  GbmMetadata m;
  EXPECT_EQ(gbm_read_metadata(-1, 0, "", &m), GBM_ERR_BAD_OPTION);
}

}  // namespace
