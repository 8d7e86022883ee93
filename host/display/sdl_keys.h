// Translation of SDL keys into the window system's virtual keys and key flags.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

// The VK_* virtual key of an SDL key, or 0 for keys that are only characters.
int VirtualKeyFromSdl(SDL_Keycode key);

// KC_SHIFT / KC_CTRL / KC_ALT of SDL modifier state.
uint32_t KeyFlagsFromSdl(uint16_t mod);

// The code point a key-down carries. Printable characters come from the text event alone
// (what the layout, Shift, dead keys and AltGr make of the key), so a key-down carries one only
// where no text follows: Ctrl and Alt combinations name their key's character (letters follow
// Shift and Caps Lock) for accelerators and mnemonics, and Enter, Tab, Backspace and Esc their
// control codes. 0 for everything else.
uint32_t CharacterFromSdl(SDL_Keycode key, uint16_t mod);

// SDL reports AltGr (a level-shift key) as the right Alt: with levelShift (the key is AltGr or
// was typed with it held) the right Alt is no modifier, and the text event gives the character.
uint16_t WithoutLevelShift(uint16_t mod, bool levelShift);

}  // namespace host
