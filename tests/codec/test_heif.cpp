#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>
#include <libheif/heif.h>

#include <cstring>
#include <functional>
#include <memory>

#include "hostile_files.h"
#include "pixels.h"
#include "support_readers.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

struct HeifCase {
  const char *name, *convert;  // options between ImageMagick's input and output
  bool alpha;
  int tolerance;
};

// ImageMagick takes YCbCr from libheif and turns it into RGB its own way (chroma not
// interpolated), so the picture is smooth and the tolerance a few steps.
const HeifCase kHeifCases[] = {
    {"photo.heic", "-quality 90", false, 3},
    {"photo.avif", "-quality 90", false, 3},
    {"alpha.avif", "-quality 90", true, 3},
    // (ImageMagick 6.9 reads no alpha back from a HEIC file, so it is no reference for one.)
};

// The alpha expression i/w makes a ramp from fully transparent at the left edge to nearly opaque
// at the right, so many alpha levels are covered.
std::string MakeHeif(const HeifCase &c, const std::string &source) {
  const std::string out = TempDir() + "/" + c.name;
  std::string alpha = c.alpha ? " -alpha set -channel A -fx 'i/w' +channel" : "";
  return Shell("convert '" + source + "'" + alpha + " " + c.convert + " '" + out + "' 2>/dev/null") ? out : "";
}

TEST(HeifRead, EveryKindDecodesAsImageMagickDecodesIt) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with HEIC and AVIF";
  // Both 67 and 45 are odd, so subsampled chroma has a last column and row that cover a single
  // pixel.
  const std::string source = SourcePng(Smooth(67, 45, 24), "heif_source.png");
  for (const HeifCase &c : kHeifCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeHeif(c, source);
    ASSERT_FALSE(path.empty());
    Image im;
    ExpectReadsLike(path, 67, 45, 24, MagickDecode(path), c.tolerance, &im);
    ExpectBrokenFilesRefused(path, false);
  }
}

TEST(HeifRead, IndexPicksTopLevelImagesAndPastTheLastIsRefused) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with HEIC and AVIF";
  // Takes the table's second entry, photo.avif, by position, so reordering kHeifCases changes what
  // is tested here. The file holds one image, which makes 0 the sole valid index.
  const std::string path = MakeHeif(kHeifCases[1], SourcePng(Picture(20, 10), "heif_index.png"));
  ASSERT_FALSE(path.empty());
  Image first, primary;
  ASSERT_EQ(ReadImage(path, &first, "index=0"), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &primary), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(first), ToRgb(primary)), 0);
  EXPECT_EQ(ReadImage(path, &first, "index=1"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(ReadImage(path, &first, "index=-1"), GBM_ERR_BAD_OPTION);
}

// A lossless AVIF made through libheif directly: with an ICC profile, or stored turned and
// marked by its transform boxes (heif_orientation counts as EXIF does).
std::string AvifWith(const Image &im, const std::string &name, const std::vector<uint8_t> &icc, int orientation,
                     heif_color_primaries primaries = heif_color_primaries_ITU_R_BT_709_5) {
  const std::string path = TempDir() + "/" + name;
  // The context frees itself, but the encoder, image, nclx profile and options are plain C objects
  // that are released by hand at the end.
  std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
  heif_encoder *enc = nullptr;
  heif_image *img = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_AV1, &enc).code != heif_error_Ok ||
      heif_image_create(im.w, im.h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code != heif_error_Ok)
    return "";
  heif_image_add_plane(img, heif_channel_interleaved, im.w, im.h, 8);
  int rowBytes = 0;
  uint8_t *plane = heif_image_get_plane(img, heif_channel_interleaved, &rowBytes);
  const Rgb rgb = ToRgb(im);
  // Copies row by row because libheif chooses the distance between rows, which may exceed the im.w
  // * 3 bytes of pixels.
  for (int y = 0; y < im.h; ++y) std::copy_n(&rgb.pixels[size_t(y) * size_t(im.w) * 3], size_t(im.w) * 3, plane + size_t(rowBytes) * size_t(y));
  // The type "prof" marks an unrestricted ICC profile. With an empty vector the colours are
  // described by the nclx values alone.
  if (!icc.empty()) heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
  heif_encoder_set_lossless(enc, 1);
  // Lossless coding alone is not enough: full chroma resolution, the GBR matrix and full range
  // below also avoid the losses of subsampling and of conversion to YCbCr.
  heif_encoder_set_parameter_string(enc, "chroma", "444");
  heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
  nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
  nclx->color_primaries = primaries;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->full_range_flag = 1;
  heif_encoding_options *options = heif_encoding_options_alloc();
  // The options hold a pointer to nclx, so it must stay alive until encoding is done.
  options->output_nclx_profile = nclx;
  heif_image_set_nclx_color_profile(img, nclx);
  options->image_orientation = heif_orientation(orientation);
  // The file is written only if encoding succeeded, and the releases below run in either case.
  bool ok = heif_context_encode_image(ctx.get(), img, enc, options, nullptr).code == heif_error_Ok &&
            heif_context_write_to_file(ctx.get(), path.c_str()).code == heif_error_Ok;
  heif_encoding_options_free(options);
  heif_nclx_color_profile_free(nclx);
  heif_image_release(img);
  heif_encoder_release(enc);
  return ok ? path : "";
}

TEST(HeifRead, TransformBoxesTurnThePictureUprightAndNoorientReadsAsStored) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick to turn the pictures";
  // Indexed by orientation, with entry 0 unused. Each entry turns the upright picture into the
  // stored one, the inverse of what the reader must do: for 6 it is turned by 270 degrees, and
  // another 90 clockwise make it upright.
  const char *const storedAs[9] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 270",
                                   "-transverse", "-rotate 90"};
  const Image upright = Picture(24, 16);
  const std::string source = SourcePng(upright, "heif_upright.png");
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string turned = TempDir() + "/heif_turned.png";
    ASSERT_TRUE(Shell("convert '" + source + "' " + storedAs[o] + " '" + turned + "'"));
    Image stored;
    ASSERT_EQ(ReadImage(turned, &stored), GBM_ERR_OK);
    const std::string path = AvifWith(stored, "turned.avif", {}, o);
    ASSERT_FALSE(path.empty());
    Image im, raw;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    // Orientations 5 to 8 are stored as 16x24, so the size alone shows whether the quarter turn
    // was applied.
    EXPECT_EQ(im.w, 24);
    EXPECT_EQ(im.h, 16);
    EXPECT_LE(MaxDifference(ToRgb(im), ToRgb(upright)), 1);
    // libheif 1.15's writer puts the turned size in the ispe box of a quarter-turned file
    // (it should hold the coded size), so "noorient" on such a file is refused as
    // inconsistent rather than read with misplaced rows.
    GBM_ERR rc = ReadImage(path, &raw, "noorient");
    if (o >= 5) {
      EXPECT_TRUE(rc == GBM_ERR_OK || rc == GBM_ERR_READ) << rc;
      continue;
    }
    ASSERT_EQ(rc, GBM_ERR_OK);
    EXPECT_LE(MaxDifference(ToRgb(raw), ToRgb(stored)), 1);
  }
}

TEST(HeifRead, AnEmbeddedProfileConvertsToSrgbUnlessNocolor) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick to convert the colours";
  const std::string profile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  const Image original = Picture(32, 24);
  const std::string wide = TempDir() + "/heif_adobe.png";
  // Declares the source sRGB, converts it to Adobe RGB and drops the profile, leaving bare Adobe
  // RGB values for AvifWith to label.
  ASSERT_TRUE(Shell("convert '" + SourcePng(original, "heif_colour.png") +
                    "' -profile /usr/share/color/icc/colord/sRGB.icc -profile " + profile + " +profile '*' '" + wide +
                    "'"));
  Image stored;
  ASSERT_EQ(ReadImage(wide, &stored), GBM_ERR_OK);
  // The nclx values keep their BT.709 default and so describe sRGB. A reader that followed them
  // instead of the ICC profile would leave the colours unconverted and fail.
  const std::string path = AvifWith(stored, "adobe.avif", FileBytes(profile), 1);
  ASSERT_FALSE(path.empty());
  Image im, raw;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  EXPECT_LE(MaxDeltaE(ToRgb(im), ToRgb(original)), 2);
  ASSERT_EQ(ReadImage(path, &raw, "nocolor"), GBM_ERR_OK);
  EXPECT_LE(MaxDifference(ToRgb(raw), ToRgb(stored)), 1);
}

TEST(HeifRead, DisplayP3PrimariesWithoutAProfileConvertToSrgb) {
  // Phones describe AVIF colours by primaries alone (nclx): Display P3 here, with the sRGB
  // curve. The reference is LittleCMS's own transform from a profile of those primaries.
  const Image stored = Picture(32, 24);
  const std::string path = AvifWith(stored, "p3.avif", {}, 1, heif_color_primaries_SMPTE_EG_432_1);
  ASSERT_FALSE(path.empty());
  Image im, raw;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &raw, "nocolor"), GBM_ERR_OK);
  // Starts from the stored values, so the reference differs from them by the LittleCMS transform
  // alone.
  Rgb want = ToRgb(raw);
  // Type 4 takes gamma, a, b, c, d: (a * x + b) ^ gamma from d upwards and c * x below it, which
  // is the sRGB curve.
  const cmsFloat64Number curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *tone = cmsBuildParametricToneCurve(nullptr, 4, curve);
  // All three channels share one curve, so it is freed once, after the profile is closed.
  cmsToneCurve *tones[3] = {tone, tone, tone};
  const cmsCIExyY white = {0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsHPROFILE in = cmsCreateRGBProfile(&white, &p3, tones), out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  // The transform works in place, since input and output pixels have the same size. The count is
  // in pixels, 32 * 24 = 768, not bytes.
  cmsDoTransform(t, want.pixels.data(), want.pixels.data(), cmsUInt32Number(want.w * want.h));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  cmsFreeToneCurve(tone);
  EXPECT_LE(MaxDifference(ToRgb(im), want), 2);
  // Without this, a reference transform that changed next to nothing would let an unconverted
  // picture pass.
  EXPECT_GT(MaxDifference(ToRgb(im), ToRgb(raw)), 10) << "the colours were converted";
}

}  // namespace

// Grids put together from one flat coded tile (tests/support/hostile_files): their decodes
// cost what their tiles do, whatever the header says.
TEST(HeifRead, AGridWhoseTilesFarExceedItsHeaderIsRefusedBeforeDecoding) {
  const std::string path = TempDir() + "/grid_past_header.avif";
  PutFileBytes(path, hostile::HeifGridFile({16, 12, 10, 16, false, false}));
  Image im;
  EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
  // The same tiles under a header that owns up to their size read as the grey they hold.
  PutFileBytes(path, hostile::HeifGridFile({4000, 2000, 1, 2, false, false}));
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  EXPECT_EQ(im.w, 4000);
  EXPECT_EQ(im.h, 2000);
  EXPECT_NEAR(im.data[size_t(im.w) * 3 * 1000 + 3 * 3999], 128, 3);
}

TEST(HeifRead, DecodesThatCannotFitTheBudgetAreRefusedAtTheHeader) {
  struct Case {
    hostile::HeifGrid grid;
    int expected;
  };
  // 12000 x 12000 costs libheif 8 bytes a pel with alpha and 12 at 10 bits, against 6 allowed.
  const Case cases[] = {
      {{12000, 12000, 6, 6, true, false}, GBM_ERR_MEM},
      {{12000, 12000, 6, 6, false, true}, GBM_ERR_MEM},
      {{2000, 2000, 1, 1, true, false}, GBM_ERR_OK},
      {{2000, 2000, 1, 1, false, true}, GBM_ERR_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.grid.outW) + (c.grid.alpha ? " with alpha" : "") + (c.grid.tenBit ? " 10 bits" : ""));
    const std::string path = TempDir() + (c.grid.tenBit ? "/budget_grid.heic" : "/budget_grid.avif");
    PutFileBytes(path, hostile::HeifGridFile(c.grid));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    GbmImageHeader header;
    EXPECT_EQ(gbm_read_header(path.c_str(), fd, TypeOf(path), &header, ""), c.expected);
    close(fd);
  }
}

// The tiles of a grid decode on as many threads as the process has cores, the same picture
// as on one.
TEST(HeifRead, TilesDecodedInParallelGiveThePictureOfOneThread) {
  const std::string path = TempDir() + "/grid_threads.heic";
  PutFileBytes(path, hostile::HeifGridFile({4000, 4000, 2, 2, false, false}));
  ExpectOneCoreReadsTheSame(path);
}

// The codec's test hook (formats/heif_decoders.h, which also loads libheif): true hands HEVC
// and AV1 back to libheif's own decoders.
namespace codec {
void UseLibheifDecoders(bool yes);
}

namespace {

// A HEIC or AVIF coded by libheif's own encoders (x265, aom), varied where decoders differ:
// the chroma layout, the depth, alpha, and for HEVC how the stream may be decoded in parallel
// (wavefront rows by default, one row after the other, or slices as well).
struct Coded {
  const char *name;
  int w, h;
  const char *chroma;  // "420", "422", "444", or "400" for grey
  int bits;            // 8 or 10
  bool alpha;
  const char *x265;    // extra x265 settings, name=value
};

// Textured enough that every coding tool gets used, with smooth areas beside.
uint8_t Sample(int x, int y, int c) {
  const uint32_t hash = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(c) * 83492791u);
  const int base = c == 0 ? x * 255 / 700 : c == 1 ? y * 255 / 500 : (x + y) % 256;
  return uint8_t(((x / 37 + y / 29) % 3 == 0) ? (hash >> 8) & 255 : base);
}

std::string Encode(const Coded &c) {
  const bool hevc = std::string(c.name).find(".heic") != std::string::npos;
  const std::string path = TempDir() + "/" + c.name;
  std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
  heif_encoder *enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), hevc ? heif_compression_HEVC : heif_compression_AV1, &enc).code !=
      heif_error_Ok)
    return "";
  std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(enc, heif_encoder_release);
  const bool grey = std::string(c.chroma) == "400";
  heif_image *img = nullptr;
  const heif_chroma layout = grey ? heif_chroma_monochrome
                             : c.bits > 8 ? (c.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                          : (c.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  if (heif_image_create(c.w, c.h, grey ? heif_colorspace_monochrome : heif_colorspace_RGB, layout, &img).code !=
      heif_error_Ok)
    return "";
  std::unique_ptr<heif_image, void (*)(const heif_image *)> image(img, heif_image_release);
  const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
  heif_image_add_plane(img, channel, c.w, c.h, c.bits);
  if (grey && c.alpha) heif_image_add_plane(img, heif_channel_Alpha, c.w, c.h, c.bits);
  int rowBytes = 0;
  uint8_t *plane = heif_image_get_plane(img, channel, &rowBytes);
  const int samples = grey ? 1 : c.alpha ? 4 : 3;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      for (int s = 0; s < samples; ++s) {
        const int v = s == 3 ? (x * 255 / c.w) : Sample(x, y, s);
        uint8_t *to = plane + size_t(rowBytes) * size_t(y);
        if (c.bits > 8) {
          const int deep = v << 2 | (x & 3);
          to[2 * (samples * x + s)] = uint8_t(deep), to[2 * (samples * x + s) + 1] = uint8_t(deep >> 8);
        } else {
          to[samples * x + s] = uint8_t(v);
        }
      }
  heif_encoder_set_lossy_quality(enc, 70);
  if (!grey) heif_encoder_set_parameter_string(enc, "chroma", c.chroma);
  if (hevc) {
    // Quick presets keep the test short; the stream's layout is what matters here.
    heif_encoder_set_parameter_string(enc, "preset", "ultrafast");
    std::string settings = c.x265;
    for (size_t at = 0; !settings.empty();) {
      const size_t end = settings.find(':', at), eq = settings.find('=', at);
      const std::string name = "x265:" + settings.substr(at, eq - at);
      const std::string value = settings.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
      if (heif_encoder_set_parameter_string(enc, name.c_str(), value.c_str()).code != heif_error_Ok) return "";
      if (end == std::string::npos) break;
      at = end + 1;
    }
  } else {
    heif_encoder_set_parameter_string(enc, "speed", "9");
  }
  bool ok = heif_context_encode_image(ctx.get(), img, enc, nullptr, nullptr).code == heif_error_Ok &&
            heif_context_write_to_file(ctx.get(), path.c_str()).code == heif_error_Ok;
  return ok ? path : "";
}

// The picture as the reader produced it before it had decoders of its own: libheif's
// decoders and its interleaved RGB, turned into bottom-up BGR rows, alpha over black.
bool LibheifPicture(const std::string &path, Image *out) {
  codec::UseLibheifDecoders(true);
  std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
  heif_image_handle *h = nullptr;
  heif_image *img = nullptr;
  bool ok = heif_context_read_from_file(ctx.get(), path.c_str(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(ctx.get(), &h).code == heif_error_Ok;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(h, heif_image_handle_release);
  const bool alpha = ok && heif_image_handle_has_alpha_channel(h);
  heif_decoding_options *options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  ok = ok && heif_decode_image(h, &img, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options).code ==
                 heif_error_Ok;
  heif_decoding_options_free(options);
  codec::UseLibheifDecoders(false);
  if (!ok) return false;
  std::unique_ptr<heif_image, void (*)(const heif_image *)> image(img, heif_image_release);
  out->w = heif_image_get_width(img, heif_channel_interleaved);
  out->h = heif_image_get_height(img, heif_channel_interleaved);
  out->bpp = 24;
  const size_t stride = codec::Stride(out->w, 24);
  out->data.assign(stride * size_t(out->h), 0);
  int rowBytes = 0;
  const uint8_t *plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &rowBytes);
  for (int y = 0; y < out->h; ++y) {
    const uint8_t *src = plane + size_t(rowBytes) * size_t(y);
    uint8_t *dst = out->data.data() + stride * size_t(out->h - 1 - y);
    if (alpha) {
      codec::BlendRowRgba(src, dst, out->w, codec::Rgb{0, 0, 0});
    } else {
      for (int x = 0; x < out->w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
    }
  }
  return true;
}

void ExpectReadsAsLibheifDecodesIt(const std::string &path) {
  SCOPED_TRACE(path);
  Image ours, theirs;
  ASSERT_EQ(ReadImage(path, &ours), GBM_ERR_OK);
  ASSERT_TRUE(LibheifPicture(path, &theirs));
  EXPECT_EQ(ours.w, theirs.w);
  EXPECT_EQ(ours.h, theirs.h);
  EXPECT_TRUE(ours.data == theirs.data) << "largest difference " << MaxDifference(ToRgb(ours), ToRgb(theirs));
  ExpectOneCoreReadsTheSame(path);
}

}  // namespace

// Sizes of a few rows of coding blocks, odd ones included, so that parallel rows meet edges.
TEST(HeifRead, EveryLayoutDecodesAsLibheifsOwnDecodersAndConversionDoAndTheSameOnOneCore) {
  const Coded cases[] = {
      {"wavefront.heic", 701, 389, "420", 8, false, ""},
      {"rows_in_turn.heic", 640, 480, "420", 8, false, "wpp=0"},
      // (x265 codes slices only with wavefront rows.)
      {"slices.heic", 517, 403, "420", 8, false, "slices=4"},
      {"chroma444.heic", 300, 200, "444", 8, false, ""},
      {"chroma422.heic", 301, 199, "422", 8, false, ""},
      {"alpha.heic", 333, 251, "420", 8, true, ""},
      {"deep.heic", 320, 240, "420", 10, false, ""},
      {"grey.heic", 320, 240, "400", 8, false, ""},
      {"photo.avif", 701, 389, "420", 8, false, ""},
      {"alpha.avif", 333, 251, "420", 8, true, ""},
      {"chroma444.avif", 300, 200, "444", 8, false, ""},
      // (libaom 3.6 trips an assertion coding 10-bit 4:2:0 through libheif 1.15: none here.)
  };
  for (const Coded &c : cases) {
    const std::string path = Encode(c);
    ASSERT_FALSE(path.empty()) << c.name;
    ExpectReadsAsLibheifDecodesIt(path);
  }
  // Grids, and the fuzzer's seeds that libheif reads.
  const std::string grid = TempDir() + "/parity_grid.heic";
  PutFileBytes(grid, hostile::HeifGridFile({3000, 2000, 2, 2, false, false}));
  ExpectReadsAsLibheifDecodesIt(grid);
  for (const char *seed : {"small.heic", "wavefront.heic", "slices.heic", "rows-in-turn.heic", "grid_10bit.heic",
                           "small.avif", "alpha.avif", "grid.avif", "grid_alpha.avif"})
    ExpectReadsAsLibheifDecodesIt(std::string(CODEC_TEST_DIR) + "/../../fuzz/seeds/heif/" + seed);
}

namespace {

// Where the coded picture of a single-image file starts and ends (the mdat box's payload).
bool CodedData(const std::vector<uint8_t> &bytes, size_t *from, size_t *to) {
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const size_t size = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (size < 8 || at + size > bytes.size()) return false;
    if (std::memcmp(&bytes[at + 4], "mdat", 4) == 0) {
      *from = at + 8, *to = at + size;
      return true;
    }
    at += size;
  }
  return false;
}

}  // namespace

// A broken HEVC stream decoding on the worker threads: refused with the codec's error, or
// read as what could be decoded, never a crash or a hang.
TEST(HeifRead, BrokenHevcStreamsAreRefusedOrReadAsFarAsTheyGo) {
  const std::string good = Encode({"broken_source.heic", 701, 389, "420", 8, false, ""});
  ASSERT_FALSE(good.empty());
  const std::vector<uint8_t> bytes = FileBytes(good);
  size_t from = 0, to = 0;
  ASSERT_TRUE(CodedData(bytes, &from, &to));
  ASSERT_GT(to - from, 64u);
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    bool refused;  // else it may be read too
  };
  const Case cases[] = {
      {"a unit's length past the data", [&](std::vector<uint8_t> &b) { b[from] = 0x7F; }, true},
      {"lengths of nothing, no picture", [&](std::vector<uint8_t> &b) { std::fill(b.begin() + long(from), b.begin() + long(to), 0); }, true},
      {"garbage in the slice data",
       [&](std::vector<uint8_t> &b) {
         for (size_t i = from + 16; i < to; i += 7) b[i] ^= uint8_t(0xA5 + i);
       },
       false},
      {"the second half gone", [&](std::vector<uint8_t> &b) { std::fill(b.begin() + long((from + to) / 2), b.begin() + long(to), 0xFF); }, false},
  };
  const std::string path = TempDir() + "/broken.heic";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    PutFileBytes(path, damaged);
    Image im;
    const GBM_ERR rc = ReadImage(path, &im);
    if (c.refused) {
      EXPECT_EQ(rc, GBM_ERR_READ);
    } else {
      EXPECT_TRUE(rc == GBM_ERR_OK || rc == GBM_ERR_READ) << rc;
    }
  }
  ExpectBrokenFilesRefused(good, false);
}

// Found by fuzzing: two item entries with one number, one a derived image and one of a kind
// libheif does not list, or a derived image whose reference box's lengths do not add up, made
// libheif 1.15 abort the process on an assertion; a 24 x 8 header
// over a coded picture of 4 megapixels (within what small pictures in large tiles may take)
// cost 71 MiB against a budget of 64.
TEST(HeifRead, FilesThatWouldTripLibheifOrOverrunTheBudgetAreRefusedAtTheHeader) {
  const struct {
    const char *file;
    GBM_ERR expected;
  } cases[] = {{"item-named-twice.avif", GBM_ERR_READ},
               {"reference-box-lengths-broken.avif", GBM_ERR_READ},
               {"coded-image-past-header.heic", GBM_ERR_MEM}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(CODEC_TEST_DIR) + "/../../fuzz/regressions/fuzz_heif/" + c.file;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    GbmImageHeader header;
    EXPECT_EQ(gbm_read_header(path.c_str(), fd, TypeOf(path), &header, ""), c.expected);
    close(fd);
  }
}
