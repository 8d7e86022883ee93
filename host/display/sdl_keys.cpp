/*
 * Turns an SDL key press into a virtual key from a fixed table, a set of modifier flags, and a
 * character for presses that no text event follows. The functions keep no state between calls and
 * work only on their arguments. KeyFlagsFromSdl and CharacterFromSdl count the right Alt as Alt,
 * so the modifier state of an AltGr press has to go through WithoutLevelShift first.
 */
#include "display/sdl_keys.h"

#include "host.h"

namespace host {

int VirtualKeyFromSdl(SDL_Keycode key) {
  static const struct {
    SDL_Keycode sdl;
    int vk;
  } kKeys[] = {
    {SDLK_BACKSPACE, VK_BACKSPACE},
    {SDLK_TAB, VK_TAB},
    {SDLK_RETURN, VK_NEWLINE},
    {SDLK_KP_ENTER, VK_ENTER},
    {SDLK_ESCAPE, VK_ESC},
    {SDLK_SPACE, VK_SPACE},
    {SDLK_PAGEUP, VK_PAGEUP},
    {SDLK_PAGEDOWN, VK_PAGEDOWN},
    {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},
    {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},
    {SDLK_PRINTSCREEN, VK_PRINTSCRN},
    {SDLK_SCROLLLOCK, VK_SCRLLOCK},
    {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDLK_CAPSLOCK, VK_CAPSLOCK},
    {SDLK_PAUSE, VK_PAUSE},
    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CTRL},
    {SDLK_RCTRL, VK_CTRL},
    {SDLK_LALT, VK_ALT},
    {SDLK_RALT, VK_ALTGRAF},
    {SDLK_SYSREQ, VK_SYSRQ},
    {SDLK_F1, VK_F1},
    {SDLK_F2, VK_F2},
    {SDLK_F3, VK_F3},
    {SDLK_F4, VK_F4},
    {SDLK_F5, VK_F5},
    {SDLK_F6, VK_F6},
    {SDLK_F7, VK_F7},
    {SDLK_F8, VK_F8},
    {SDLK_F9, VK_F9},
    {SDLK_F10, VK_F10},
    {SDLK_F11, VK_F11},
    {SDLK_F12, VK_F12},
  };
  for (const auto &entry : kKeys) {
    if (entry.sdl == key) return entry.vk;
  }
  return 0;
}

uint32_t KeyFlagsFromSdl(uint16_t mod) {
  uint32_t flags = 0;
  if (mod & KMOD_SHIFT) flags |= KC_SHIFT;
  if (mod & KMOD_CTRL) flags |= KC_CTRL;
  if (mod & KMOD_ALT) flags |= KC_ALT;
  return flags;
}

uint32_t CharacterFromSdl(SDL_Keycode key, uint16_t mod) {
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return '\r';
  if (key == SDLK_TAB) return '\t';
  if (key == SDLK_BACKSPACE) return '\b';
  if (key == SDLK_ESCAPE) return 0x1B;
  if (!(mod & (KMOD_CTRL | KMOD_ALT))) return 0;
  if (key >= 'a' && key <= 'z') {
    // Shift and Caps Lock cancel each other: Ctrl+C with just one of them gives 'C' (67), with
    // both or neither 'c' (99).
    bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
    return upper ? static_cast<uint32_t>(key - 'a' + 'A') : static_cast<uint32_t>(key);
  }
  if (key >= 0x20 && key < 0x7F) return static_cast<uint32_t>(key);
  // SDL marks keys that have no character with the scancode bit; the rest are code points. So 0xE9
  // passes here, while F1 and the arrows give 0.
  if (key > 0x7F && !(key & SDLK_SCANCODE_MASK)) return static_cast<uint32_t>(key);
  return 0;
}

uint16_t WithoutLevelShift(uint16_t mod, bool levelShift) {
  // KMOD_MODE goes along with the right Alt; a left Alt held at the same time stays a modifier.
  return levelShift ? static_cast<uint16_t>(mod & ~(KMOD_RALT | KMOD_MODE)) : mod;
}

}  // namespace host
