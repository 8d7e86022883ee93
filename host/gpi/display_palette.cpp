#include "display_palette.h"

#include <atomic>
#include <mutex>

#include "display/display.h"
#include "internal/services.h"

namespace host {
namespace gpi {
namespace {

// System colours: every colour of the default logical colour table is among them, so the frame,
// menus and dialogs keep their colours whatever palette is realised.
constexpr uint32_t kSystemLow[kReservedLow] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                               0x800080, 0x008080, 0xCCCCCC, 0xE0E0E0, 0xA0A0A0};
constexpr uint32_t kSystemHigh[kReservedHigh] = {0x404040, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xF0F0F0, 0xFFFFFF};

std::vector<uint32_t> DefaultSlots() {
  std::vector<uint32_t> slots(kPhysicalSlots);
  for (int i = 0; i < kReservedLow; ++i) slots[i] = kSystemLow[i];
  for (int i = 0; i < kReservedHigh; ++i) slots[kPhysicalSlots - kReservedHigh + i] = kSystemHigh[i];
  // The free slots hold a 6 x 6 x 6 colour cube and a grey ramp until a palette is realised.
  int s = kReservedLow;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) slots[s++] = uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51);
  // The cube ends at slot 226, which leaves 20 slots below 246; the greys run from 8 to 8 + 19 *
  // 12 = 236, so v fits in a byte.
  for (int i = 0; s < kPhysicalSlots - kReservedHigh; ++i) {
    uint32_t v = uint32_t(8 + i * 12);
    slots[s++] = v << 16 | v << 8 | v;
  }
  return slots;
}

struct PhysicalPalette {
  std::mutex mutex;
  std::vector<uint32_t> slots = DefaultSlots();
  std::shared_ptr<const DisplayColors> view;
};

PhysicalPalette &Physical() {
  static PhysicalPalette palette;
  return palette;
}

}  // namespace

int NearestIndex(const uint32_t *colors, int count, uint32_t rgb) {
  int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
  // Index 0 is also the answer for an empty table, so a caller must not take the result as proof
  // that the entry exists.
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < count; ++i) {
    int dr = int(colors[i] >> 16 & 0xFF) - r, dg = int(colors[i] >> 8 & 0xFF) - g, db = int(colors[i] & 0xFF) - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

DisplayColors::DisplayColors(const std::vector<uint32_t> &slots) : slots_(slots), approx_(1 << 15) {
  for (size_t i = 0; i < slots_.size(); ++i) exact_.emplace(slots_[i], uint8_t(i));
  for (uint32_t q = 0; q < (1u << 15); ++q) {
    // The | 4 puts each channel in the middle of the eight values that share its top five bits: 31
    // becomes 252, standing for 248 to 255.
    uint32_t r = (q >> 10 & 31) << 3 | 4, g = (q >> 5 & 31) << 3 | 4, b = (q & 31) << 3 | 4;
    approx_[q] = uint8_t(NearestIndex(slots_.data(), int(slots_.size()), r << 16 | g << 8 | b));
  }
}

bool PaletteDisplay() {
  static const bool asked = Setting("DISPLAY_DEPTH") == "8";
  if (asked) return true;
  // An 8-bit X screen's palette visual: the slots are its colour map's cells. Once known it
  // stays (a screen does not change its depth).
  static std::atomic<bool> screen{false};
  if (screen.load(std::memory_order_relaxed)) return true;
  if (!Display::Get().PaletteScreen()) return false;
  screen.store(true, std::memory_order_relaxed);
  return true;
}

std::shared_ptr<const DisplayColors> CurrentDisplayColors() {
  if (!PaletteDisplay()) return nullptr;
  PhysicalPalette &p = Physical();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.view) p.view = std::make_shared<DisplayColors>(p.slots);
  return p.view;
}

int RealizeColors(const std::vector<uint32_t> *colors) {
  if (!PaletteDisplay()) return 0;
  PhysicalPalette &p = Physical();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::vector<uint32_t> wanted;
  if (!colors) {
    wanted = DefaultSlots();
  } else {
    // Starting from the present slots means that slots beyond the new colours keep what an earlier
    // palette put there.
    wanted = p.slots;
    // Colours the system slots already show need no slot of their own.
    auto reserved = [&](uint32_t rgb) {
      for (uint32_t c : kSystemLow) if (c == rgb) return true;
      for (uint32_t c : kSystemHigh) if (c == rgb) return true;
      return false;
    };
    int next = kReservedLow;
    std::vector<uint32_t> placed;
    for (uint32_t rgb : *colors) {
      // The top byte is dropped before any comparison, so entries that differ only there share one
      // slot.
      rgb &= 0xFFFFFF;
      if (reserved(rgb)) continue;
      bool duplicate = false;
      for (uint32_t c : placed) if (c == rgb) { duplicate = true; break; }
      if (duplicate) continue;
      if (next >= kPhysicalSlots - kReservedHigh) break;  // the rest snap to the nearest slot
      wanted[next++] = rgb;
      placed.push_back(rgb);
    }
  }
  int changed = 0;
  for (int i = 0; i < kPhysicalSlots; ++i)
    if (wanted[i] != p.slots[i]) ++changed;
  if (changed) {
    p.slots = std::move(wanted);
    // Callers that still hold the old view keep it alive; only later requests see the new slots.
    p.view.reset();
  }
  return changed;
}

}  // namespace gpi
}  // namespace host
