// Run-length encoding of 8- and 4-bit rows in the BMP format's RLE8 and RLE4 schemes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {
namespace gpi {

struct RleOptions {
  // Only even-length RLE4 literals: some decoders misread odd ones.
  bool evenRle4Literals = false;
};

// Appends the shortest encoding of one row (one pixel value per byte: 0..255 for RLE8, 0..15
// for RLE4) made of encoded runs and absolute literals, without its end code. No run or literal
// reaches past the row's end.
void EncodeRle8Row(const uint8_t *pixels, int width, std::vector<uint8_t> *out);
void EncodeRle4Row(const uint8_t *pixels, int width, std::vector<uint8_t> *out, const RleOptions &options = {});

// Encodes rows of a bottom-up bitmap (bits 8 or 4, rows of stride bytes): every row but the last
// ends with end-of-line, the last with end-of-bitmap alone.
void EncodeRle(const uint8_t *bits, int width, int rows, size_t stride, int bitCount, std::vector<uint8_t> *out,
               const RleOptions &options = {});

}  // namespace gpi
}  // namespace host
