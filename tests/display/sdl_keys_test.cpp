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

// One key press is one character: a printable key typed without Ctrl or Alt gives its
// character through the text event alone (Shift+- is "_" there, not "-" and then "_").
TEST(SdlKeys, PrintableKeysCarryNoCharacterWithoutCtrlOrAlt) {
  const struct {
    SDL_Keycode key;
    uint16_t mod;
  } cases[] = {
      {SDLK_MINUS, KMOD_LSHIFT}, {SDLK_SEMICOLON, KMOD_RSHIFT}, {SDLK_1, KMOD_LSHIFT},
      {SDLK_8, KMOD_LSHIFT},     {SDLK_9, KMOD_LSHIFT},         {SDLK_SLASH, KMOD_LSHIFT},
      {SDLK_BACKSLASH, KMOD_LSHIFT}, {SDLK_QUOTE, KMOD_LSHIFT}, {SDLK_LEFTBRACKET, KMOD_LSHIFT},
      {SDLK_a, KMOD_NONE},       {SDLK_l, KMOD_CAPS},           {SDLK_SPACE, KMOD_NONE},
      {SDLK_0, KMOD_NONE},       {SDL_Keycode(0xE9), KMOD_NONE},  // é on a French key
  };
  for (const auto &c : cases) {
    EXPECT_EQ(host::CharacterFromSdl(c.key, c.mod), 0u) << SDL_GetKeyName(c.key) << " mod " << c.mod;
  }
}

// Alt and Ctrl combinations make no text: the key-down names the key for accelerators (Alt+l)
// and mnemonics, letters in the case Shift and Caps Lock give.
TEST(SdlKeys, CtrlAndAltCombinationsCarryTheirKeysCharacter) {
  const struct {
    SDL_Keycode key;
    uint16_t mod;
    uint32_t expected;
  } cases[] = {
      {SDLK_l, KMOD_LALT, 'l'},           {SDLK_l, KMOD_LALT | KMOD_LSHIFT, 'L'},
      {SDLK_l, KMOD_LALT | KMOD_CAPS, 'L'}, {SDLK_a, KMOD_LCTRL, 'a'},
      {SDLK_c, KMOD_RCTRL | KMOD_LSHIFT, 'C'}, {SDLK_v, KMOD_LCTRL | KMOD_CAPS | KMOD_LSHIFT, 'v'},
      {SDLK_1, KMOD_LALT, '1'},           {SDLK_F1, KMOD_LALT, 0},
      {SDLK_LEFT, KMOD_LCTRL, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(host::CharacterFromSdl(c.key, c.mod), c.expected) << SDL_GetKeyName(c.key) << " mod " << c.mod;
  }
}

TEST(SdlKeys, EditingKeysCarryTheirControlCodes) {
  for (uint16_t mod : {uint16_t(KMOD_NONE), uint16_t(KMOD_LSHIFT), uint16_t(KMOD_LCTRL)}) {
    EXPECT_EQ(host::CharacterFromSdl(SDLK_RETURN, mod), uint32_t('\r'));
    EXPECT_EQ(host::CharacterFromSdl(SDLK_KP_ENTER, mod), uint32_t('\r'));
    EXPECT_EQ(host::CharacterFromSdl(SDLK_TAB, mod), uint32_t('\t'));
    EXPECT_EQ(host::CharacterFromSdl(SDLK_BACKSPACE, mod), uint32_t('\b'));
    EXPECT_EQ(host::CharacterFromSdl(SDLK_ESCAPE, mod), 0x1Bu);
  }
}

// AltGr (German and French layouts: @ \ | and more) is SDL's right Alt. Typed with it, a key is
// no Alt combination: no Alt flag for accelerators, and its character comes from the text.
TEST(SdlKeys, AltGrIsNoAlt) {
  uint16_t altGrQ = host::WithoutLevelShift(KMOD_RALT, true);
  EXPECT_EQ(host::KeyFlagsFromSdl(altGrQ), 0u);
  EXPECT_EQ(host::CharacterFromSdl(SDLK_q, altGrQ), 0u);
  uint16_t altGrShift = host::WithoutLevelShift(KMOD_RALT | KMOD_LSHIFT, true);
  EXPECT_EQ(host::KeyFlagsFromSdl(altGrShift), uint32_t(KC_SHIFT));
  // The left Alt held with it stays Alt; a right Alt that is no level shift (US) stays Alt.
  EXPECT_EQ(host::KeyFlagsFromSdl(host::WithoutLevelShift(KMOD_RALT | KMOD_LALT, true)), uint32_t(KC_ALT));
  EXPECT_EQ(host::CharacterFromSdl(SDLK_l, host::WithoutLevelShift(KMOD_RALT, false)), uint32_t('l'));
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
