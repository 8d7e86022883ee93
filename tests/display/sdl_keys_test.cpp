// The keys the viewer's window procedure and accelerators rely on reach it as the window system's
// virtual keys, flags and characters.
#include <gtest/gtest.h>

#include "display/sdl_keys.h"
#include "host.h"

namespace {

// Two pairs are easy to mix up: the main Return key is VK_NEWLINE while the keypad's is VK_ENTER.
// Left and right modifier keys map to virtual keys that do not tell the side.
TEST(SdlKeys, ViewerKeysBecomeTheirVirtualKeys) {
  const struct {
    SDL_Keycode sdl;
    int vk;
  } cases[] = {
      {SDLK_LEFT, VK_LEFT},   {SDLK_RIGHT, VK_RIGHT},   {SDLK_SPACE, VK_SPACE},
      {SDLK_F1, VK_F1},       {SDLK_F4, VK_F4},         {SDLK_F10, VK_F10},
      {SDLK_ESCAPE, VK_ESC},  {SDLK_RETURN, VK_NEWLINE}, {SDLK_KP_ENTER, VK_ENTER},
      {SDLK_LALT, VK_ALT},    {SDLK_LCTRL, VK_CTRL},    {SDLK_RSHIFT, VK_SHIFT},
      {SDLK_TAB, VK_TAB},     {SDLK_DELETE, VK_DELETE}, {SDLK_BACKSPACE, VK_BACKSPACE},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(host::VirtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
  }
}

// Zero means the key has no virtual key; such keys are known by the character from
// CharacterFromSdl instead.
TEST(SdlKeys, LettersAndDigitsAreCharactersOnly) {
  for (SDL_Keycode key : {SDL_Keycode('a'), SDL_Keycode('l'), SDL_Keycode('z'), SDL_Keycode('0')}) {
    EXPECT_EQ(host::VirtualKeyFromSdl(key), 0) << char(key);
  }
}

// Shift and Caps Lock cancel each other, so both together give 'l'. Alt and Ctrl leave the letter
// as it is: Ctrl with Shift gives 'L', not a control code.
TEST(SdlKeys, LetterCaseFollowsShiftAndCapsLockEvenWithAlt) {
  const struct {
    uint16_t mod;
    uint32_t expected;
  } cases[] = {
      {KMOD_NONE, 'l'}, {KMOD_LSHIFT, 'L'}, {KMOD_CAPS, 'L'},
      {KMOD_CAPS | KMOD_RSHIFT, 'l'}, {KMOD_LALT, 'l'}, {KMOD_LCTRL | KMOD_LSHIFT, 'L'},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(host::CharacterFromSdl(SDLK_l, c.mod), c.expected) << "mod " << c.mod;
  }
  // Space has both a character and a virtual key, while F1 and Left return 0, meaning no
  // character.
  EXPECT_EQ(host::CharacterFromSdl(SDLK_SPACE, KMOD_NONE), uint32_t(' '));
  EXPECT_EQ(host::CharacterFromSdl(SDLK_F1, KMOD_NONE), 0u);
  EXPECT_EQ(host::CharacterFromSdl(SDLK_LEFT, KMOD_NONE), 0u);
}

// The comparisons are exact, so a stray extra flag fails the test as much as a missing one.
TEST(SdlKeys, EitherSideModifiersSetTheFlags) {
  EXPECT_EQ(host::KeyFlagsFromSdl(KMOD_NONE), 0u);
  EXPECT_EQ(host::KeyFlagsFromSdl(KMOD_RALT), uint32_t(KC_ALT));
  EXPECT_EQ(host::KeyFlagsFromSdl(KMOD_LCTRL | KMOD_RSHIFT), uint32_t(KC_CTRL | KC_SHIFT));
  // Lock keys are no modifiers for accelerators.
  EXPECT_EQ(host::KeyFlagsFromSdl(KMOD_NUM | KMOD_CAPS), 0u);
}

}  // namespace
