// Small hostile image files, made in memory: each a legal or nearly legal header that asks a
// reader for far more memory or time than its bytes justify. The codec tests, the memory
// measurement, the viewer's headless runs and the benchmark all read the same set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

// Any result is fine as long as the read ends within its memory and time.
constexpr int kAnyResult = -1;

struct File {
  std::string name;     // with the extension that picks the reader
  std::string options;  // the option text the case is about
  int expected;         // GBM_ERR_* the read must end with, or kAnyResult
  std::vector<uint8_t> bytes;
};

std::vector<File> Gif();
std::vector<File> Png();
std::vector<File> Tiff();
std::vector<File> Jpeg();
// Made through the codec's own writer, so it links the codec library.
std::vector<File> Webp();
std::vector<File> Jp2();
std::vector<File> Heif();
std::vector<File> All();

// An RGB display profile of 508 bytes whose lookup table claims 497 MB.
std::vector<uint8_t> IccHugeTable();

// A 40 x 24 grey JPEG after `count` APP1 (XMP) and `count` APP2 (profile chunk) markers of
// 64 KB each: count 600 makes 78 MB of markers around 1 KB of picture.
std::vector<uint8_t> JpegWithMarkers(int count);

// A 16 x 16 GIF of one frame: image 1 (its own table) puts red at (0, 0), image 2 ("restore
// previous") black over it, image 3 black at (1, 0). Disposed of before image 3, image 2
// leaves (0, 0) red.
std::vector<uint8_t> GifRestoreProbe();

// A 2 x 2 RGB PNG whose iCCP chunk holds a profile libpng finds too short: a benign error,
// which a reader must not turn into a refusal of the picture.
std::vector<uint8_t> PngWithBrokenProfile();

// A 40 x 24 picture written by the codec ("webp", "avif" or "jxl") padded with `padding`
// bytes the decoder has no use for: a JUNK chunk, a free box, a junk box before the
// codestream.
std::vector<uint8_t> PaddedPicture(const std::string &extension, size_t padding);

// An animated WebP of w x h whose frames are rectangles of one colour each (lossless), drawn
// without blending or disposal.
struct AnimationFrame {
  int x, y, w, h;  // x and y even
  uint8_t r, g, b;
};
std::vector<uint8_t> AnimatedWebp(const std::vector<AnimationFrame> &frames, int w, int h);

// An animated PNG of w x h (8-bit R G B A, Adam7 when asked) whose frames are rectangles of one
// colour each, with their fcTL delay, dispose and blend ops. With a default image (one opaque
// colour) that image comes first and is no frame; else the first frame is the default image.
struct PngFrame {
  int x, y, w, h;
  uint8_t r, g, b, a;
  int delayNum = 1, delayDen = 10;
  int dispose = 0, blend = 0;
};
struct AnimatedPngFile {
  int w = 1, h = 1, plays = 0;
  std::vector<PngFrame> frames;
  bool defaultImage = false;
  uint8_t defaultGrey = 128;
  bool interlaced = false;
  bool splitData = false;  // each frame's data in three chunks, the first one empty
};
std::vector<uint8_t> AnimatedPng(const AnimatedPngFile &file);

// A HEIF grid of rows x cols flat tiles of 2048 x 2048 over an output of outW x outH: AV1 at
// 8 bits (tiles of 8192 x 8192 when asked), or HEVC at 10 bits; with alpha an alpha grid of
// the same tiles beside it.
struct HeifGrid {
  int outW, outH, rows, cols;
  bool alpha, tenBit;
  int tileSize = 2048;
};
std::vector<uint8_t> HeifGridFile(const HeifGrid &grid);

}  // namespace hostile
