// Translation of SDL keys into the window system's virtual keys and key flags.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

// The VK_* virtual key of an SDL key, or 0 for keys that are only characters.
int VirtualKeyFromSdl(SDL_Keycode key);

// KC_SHIFT / KC_CTRL / KC_ALT of SDL modifier state.
uint32_t KeyFlagsFromSdl(uint16_t mod);

// The code point a key produces without the help of text input (letters follow Shift and Caps
// Lock), so that Alt and Ctrl combinations still name their character; 0 for none.
uint32_t CharacterFromSdl(SDL_Keycode key, uint16_t mod);

}  // namespace host
