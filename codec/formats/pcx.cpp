// Placeholder until the pcx module lands: the type exists and offers nothing.
#include "format.h"

namespace codec {
static GBM_ERR NotSupported() { return GBM_ERR_NOT_SUPP; }
const Format kPcxFormat = {"Pcx", "Pcx", "PCX", 0,
  [](const char *, int, GbmImageHeader *, const Options &) { return NotSupported(); },
  [](int, GbmImageHeader *, GbmPaletteEntry *) { return NotSupported(); },
  [](int, GbmImageHeader *, uint8_t *) { return NotSupported(); },
  [](const char *, int, const GbmImageHeader *, const GbmPaletteEntry *, const uint8_t *, const Options &) { return NotSupported(); }};
}  // namespace codec
