// What each format module provides behind the gbm_* interface. One file per format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "gbm.h"

namespace codec {

// Option text: words separated by blanks or commas, any case; "name" or "name=value".
// Unknown words are ignored by the formats.
class Options {
 public:
  explicit Options(const char *text);
  bool Has(const char *word) const;
  // The value of word=value as a number; fallback when absent or not a number.
  long Number(const char *word, long fallback) const;
  // The image a multi-image file is asked for: index=n, 0 when absent; false when n lies
  // outside 0..max or is not a number that fits.
  bool Index(long max, long *index) const;
  // The value of word=value as text; empty when absent.
  std::string Text(const char *word) const;
  // What a writer keeps of the source besides the pixels; null when nothing.
  const GbmMetadata *Metadata() const { return metadata_; }
  void SetMetadata(const GbmMetadata *metadata) { metadata_ = metadata; }

 private:
  std::string text_;
  const GbmMetadata *metadata_ = nullptr;
};

// The EXIF block to store and whether to tag sRGB, for a writer.
inline bool HasExif(const Options &options) {
  return options.Metadata() != nullptr && options.Metadata()->exif_size > 0;
}
inline bool TagsSrgb(const Options &options) { return options.Metadata() != nullptr && options.Metadata()->srgb; }
// The EXIF block with its orientation set to 1 (upright), as a writer stores it.
std::vector<uint8_t> UprightExif(const Options &options);
// An sRGB ICC profile, for the types that say sRGB with a profile; empty when none can be made.
std::vector<uint8_t> SrgbProfile();

// Per type: the metadata of a file, read from its start (metadata.cpp).
GBM_ERR ReadJpegMetadata(int fd, bool colourWanted, GbmMetadata *metadata);
GBM_ERR ReadPngMetadata(int fd, bool colourWanted, GbmMetadata *metadata);
GBM_ERR ReadWebpMetadata(int fd, bool colourWanted, GbmMetadata *metadata);
GBM_ERR ReadTiffMetadata(int fd, bool colourWanted, GbmMetadata *metadata);  // the profile only
GBM_ERR ReadHeifMetadata(int fd, bool colourWanted, GbmMetadata *metadata);  // HEIF and AVIF

struct Format {
  const char *shortName;
  const char *longName;
  const char *extensions;
  int flags;  // GBM_FT_W*
  // Reads the header, sets w, h, bpp and keeps what later calls need in header->priv.
  GBM_ERR (*readHeader)(const char *name, int fd, GbmImageHeader *header, const Options &options);
  GBM_ERR (*readPalette)(int fd, GbmImageHeader *header, GbmPaletteEntry *palette);
  GBM_ERR (*readData)(int fd, GbmImageHeader *header, uint8_t *data);
  GBM_ERR (*write)(const char *name, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
                   const uint8_t *data, const Options &options);
};

// What the library itself keeps about a read besides the format's state, at the end of the
// private area: the orientation a reader found (gbm.cpp turns the picture upright) and the
// "nocolor" option (readers then skip the colour conversion).
struct Common {
  uint8_t orientation;  // EXIF 1 to 8; 0 or 1 upright
  uint8_t noColour;
  uint16_t reserved;
  int32_t storedW, storedH;  // the size as stored, before turning
};
constexpr size_t kCommonAt = sizeof(GbmImageHeader::priv) - sizeof(Common);
static_assert(kCommonAt % alignof(Common) == 0, "the common record must stay aligned");

inline Common *CommonOf(GbmImageHeader *header) { return reinterpret_cast<Common *>(header->priv + kCommonAt); }
inline const Common *CommonOf(const GbmImageHeader *header) {
  return reinterpret_cast<const Common *>(header->priv + kCommonAt);
}
// A reader tells the orientation it found in the file's metadata (EXIF values 1 to 8).
inline void SetOrientation(GbmImageHeader *header, int orientation) {
  if (orientation >= 1 && orientation <= 8) CommonOf(header)->orientation = uint8_t(orientation);
}
inline bool ColourWanted(const GbmImageHeader *header) { return !CommonOf(header)->noColour; }

// Each format keeps its state in the header's private area through this.
template <typename T>
T *Private(GbmImageHeader *header) {
  static_assert(sizeof(T) <= kCommonAt, "format state must fit the private area");
  static_assert(std::is_trivially_copyable<T>::value, "format state is plain data");
  // The area starts 12 bytes into the header, so it is only as aligned as an int.
  static_assert(alignof(T) <= alignof(int), "format state must not need more than 4-byte alignment");
  return reinterpret_cast<T *>(header->priv);
}

inline size_t Stride(int width, int bpp) { return ((size_t(bpp) * size_t(width) + 31) / 32) * 4; }

extern const Format kBmpFormat;
extern const Format kGifFormat;
extern const Format kPcxFormat;
extern const Format kTiffFormat;
extern const Format kTgaFormat;
extern const Format kPbmFormat;
extern const Format kPgmFormat;
extern const Format kPpmFormat;
extern const Format kPnmFormat;
extern const Format kPngFormat;
extern const Format kJpegFormat;
extern const Format kWebpFormat;
extern const Format kHeifFormat;
extern const Format kAvifFormat;
extern const Format kJxlFormat;
extern const Format kJp2Format;
extern const Format kIcoFormat;

}  // namespace codec
