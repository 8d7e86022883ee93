#include "dialogs/accel.h"

#include <cctype>

#include "host_ctl.h"

namespace host {

namespace {
uint32_t Fold(uint32_t c) { return c < 128 ? uint32_t(std::tolower(int(c))) : c; }
}  // namespace

const ACCEL *MatchAccelerator(const std::vector<ACCEL> &table, const KeyStroke &key) {
  if (key.keyUp) return nullptr;
  for (const ACCEL &a : table) {
    if (bool(a.fs & AF_ALT) != key.alt || bool(a.fs & AF_CONTROL) != key.ctrl) continue;
    if (a.fs & AF_VIRTUALKEY) {
      if (key.virtualKey && a.key == key.virtualKey && bool(a.fs & AF_SHIFT) == key.shift)
        return &a;
    } else if (a.fs & AF_CHAR) {
      if (key.character && Fold(a.key) == Fold(key.character)) return &a;
    }
  }
  return nullptr;
}

}  // namespace host
