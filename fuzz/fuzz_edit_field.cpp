// Arbitrary clipboard contents pasted into an entry field and arbitrary editing keys after it:
// the text stays valid UTF-8 within its length, cursor and anchor on character boundaries.
// Input: the clipboard's text, a NUL byte, then one byte per key: bit 7 Shift, bit 6 Ctrl, the
// rest an editing key, a clipboard command or a character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialogs/edit_field.h"
#include "host.h"

namespace {

bool ValidUtf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool OnBoundary(const std::string &s, size_t pos) {
  return pos <= s.size() && (pos == s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  std::string clipboard(reinterpret_cast<const char *>(data), split);
  host::EditField field(64);
  host::EditField::Clipboard board{[&] { return clipboard; }, [&](const std::string &t) { clipboard = t; }};
  field.SetText(clipboard);
  static const USHORT kKeys[] = {VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_BACKSPACE, VK_DELETE, VK_INSERT};
  static const char kCtrl[] = {'a', 'c', 'x', 'v'};
  for (size_t i = split + 1; i < size; ++i) {
    uint8_t op = data[i];
    USHORT mods = USHORT(((op & 0x80) ? KC_SHIFT : 0) | ((op & 0x40) ? KC_CTRL : 0));
    uint8_t what = op & 0x3F;
    if (what < 7) field.Key(USHORT(KC_VIRTUALKEY | mods), 0, kKeys[what], board);
    else if (what < 11) field.Key(USHORT(KC_CHAR | KC_CTRL | mods), USHORT(kCtrl[what - 7]), 0, board);
    else field.Key(USHORT(KC_CHAR | mods), USHORT(what == 11 ? 0x4E2D : what + 0x20), 0, board);  // 中, or ASCII
    const std::string &text = field.Text();
    if (text.size() > 64 || !ValidUtf8(text) || !OnBoundary(text, field.Cursor()) ||
        !OnBoundary(text, field.Anchor()))
      std::abort();
  }
  return 0;
}
