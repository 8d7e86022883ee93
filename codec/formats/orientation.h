// Turning a picture upright by its EXIF orientation (values 1 to 8, as TIFF tag 274 defines
// them): the readers only report the value they find; gbm_read_header reports the upright
// size and gbm_read_data turns the decoded rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec {

// The orientation in an EXIF block: a TIFF structure, optionally after "Exif\0\0".
// 1 (upright) when absent or malformed.
int ExifOrientation(const uint8_t *exif, size_t size);

// An entry of an EXIF block's first directory (IFD0): its TIFF type, value count and where its
// values lie in the block. False when the block has no such entry or it points outside.
struct ExifField {
  unsigned type;
  size_t count, at;
  bool littleEndian;
};
bool ExifEntry(const uint8_t *exif, size_t size, unsigned tag, ExifField *field);

// Sets the orientation tag of an EXIF block (a TIFF structure) to 1 where it has one.
void SetExifUpright(uint8_t *exif, size_t size);

// True when the orientation swaps width and height (5 to 8).
inline bool Transposes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Orientations 2 to 4 in place on a bottom-up buffer of w x h pixels.
void OrientInPlace(uint8_t *data, int w, int h, int bpp, int orientation);
// Orientations 5 to 8: src holds the stored w x h picture, dst receives the upright h x w one.
void OrientTransposed(const uint8_t *src, int w, int h, int bpp, int orientation, uint8_t *dst);

}  // namespace codec
