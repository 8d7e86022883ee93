// Accelerator matching as a pure function of the key and the table.
#pragma once

#include <cstdint>
#include <vector>

#include "host_res.h"

namespace host {

struct KeyStroke {
  bool keyUp = false;
  bool alt = false, ctrl = false, shift = false;
  uint32_t character = 0;  // the character the key gives (0: none)
  uint32_t virtualKey = 0; // VK_* (0: none)
};

// The first entry that the key stroke matches, or nullptr. Key releases never match; AF_CHAR
// entries compare letters ignoring case and ignore Shift (it already chose the character);
// AF_VIRTUALKEY entries need exactly the Shift, Ctrl and Alt states they name.
const ACCEL *MatchAccelerator(const std::vector<ACCEL> &table, const KeyStroke &key);

// The key stroke of a WM_CHAR message's parameters.
KeyStroke KeyFromChar(MPARAM mp1, MPARAM mp2);

}  // namespace host
