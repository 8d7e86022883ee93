// The display's colours: true colour by default; with DISPLAY_DEPTH=8, or on an X screen of 8
// bits with a palette visual, an 8-bit display with a palette manager (256 physical slots, the
// first and last ten reserved for system colours), onto which everything drawn into window
// surfaces is snapped.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace host {
namespace gpi {

bool PaletteDisplay();

constexpr int kPhysicalSlots = 256;
constexpr int kReservedLow = 10;
constexpr int kReservedHigh = 10;

// An immutable view of the physical palette: nearest-colour lookup for drawing.
class DisplayColors {
 public:
  explicit DisplayColors(const std::vector<uint32_t> &slots);
  uint32_t Snap(uint32_t rgb) const {
    auto it = exact_.find(rgb & 0xFFFFFF);
    if (it != exact_.end()) return rgb & 0xFFFFFF;
    return slots_[approx_[((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F)]];
  }
  const std::vector<uint32_t> &slots() const { return slots_; }
  // The slot that shows rgb: its own where it has one, else the nearest.
  uint8_t SlotOf(uint32_t rgb) const {
    auto it = exact_.find(rgb & 0xFFFFFF);
    if (it != exact_.end()) return it->second;
    return approx_[((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F)];
  }

 private:
  std::vector<uint32_t> slots_;
  std::unordered_map<uint32_t, uint8_t> exact_;
  std::vector<uint8_t> approx_;  // 5 bits per channel -> nearest slot
};

// The current physical palette (nullptr on the true-colour display).
std::shared_ptr<const DisplayColors> CurrentDisplayColors();

// Maps logical colours (nullptr: the default palette) into the physical slots; returns how
// many slots changed colour.
int RealizeColors(const std::vector<uint32_t> *colors);

// Nearest index of rgb among colors (squared RGB distance, first wins).
int NearestIndex(const uint32_t *colors, int count, uint32_t rgb);

}  // namespace gpi
}  // namespace host
