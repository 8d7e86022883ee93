// A tiny bitmap font of the host's own, for a system without any usable font.
#pragma once

#include <cstdint>

namespace host {
namespace gpi {

constexpr int kBuiltinWidth = 6;   // pels, also the advance
constexpr int kBuiltinRows = 13;
constexpr int kBuiltinAscent = 11;  // rows above the baseline

// The rows of a printable ASCII character (bit 5 the leftmost pel), or nullptr for any other.
const uint8_t *BuiltinGlyphRows(uint32_t codepoint);

}  // namespace gpi
}  // namespace host
