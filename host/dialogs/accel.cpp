/*
 * Unpacks a WM_CHAR message into a KeyStroke and finds the first accelerator entry that matches
 * it.
 */
#include "dialogs/accel.h"

#include <cctype>

#include "host_ctl.h"

namespace host {

namespace {
// Folds ASCII letters only; std::tolower is undefined for most values beyond unsigned char, so
// higher characters must match exactly.
uint32_t Fold(uint32_t c) { return c < 128 ? uint32_t(std::tolower(int(c))) : c; }
}  // namespace

const ACCEL *MatchAccelerator(const std::vector<ACCEL> &table, const KeyStroke &key) {
  if (key.keyUp) return nullptr;
  for (const ACCEL &a : table) {
    if (bool(a.fs & AF_ALT) != key.alt || bool(a.fs & AF_CONTROL) != key.ctrl) continue;
    if (a.fs & AF_VIRTUALKEY) {
      // The zero test keeps a key without a virtual code from matching an entry whose key is 0.
      if (key.virtualKey && a.key == key.virtualKey && bool(a.fs & AF_SHIFT) == key.shift)
        return &a;
    } else if (a.fs & AF_CHAR) {
      if (key.character && Fold(a.key) == Fold(key.character)) return &a;
    }
  }
  return nullptr;
}

KeyStroke KeyFromChar(MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  KeyStroke key;
  key.keyUp = fs & KC_KEYUP;
  key.alt = fs & KC_ALT;
  key.ctrl = fs & KC_CTRL;
  key.shift = fs & KC_SHIFT;
  key.character = SHORT1FROMMP(mp2);
  if (fs & KC_VIRTUALKEY) key.virtualKey = SHORT2FROMMP(mp2);
  return key;
}

}  // namespace host
