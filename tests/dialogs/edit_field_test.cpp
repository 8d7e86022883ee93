// The entry field's text, cursor and selection under the editing keys, with a clipboard of the
// test's own.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/edit_field.h"
#include "host.h"

namespace {

struct Field {
  host::EditField field{64};
  std::string clipboard;
  host::EditField::Clipboard board{[this] { return clipboard; },
                                   [this](const std::string &text) { clipboard = text; }};

  bool Key(USHORT vk, USHORT kc = 0) { return field.Key(USHORT(KC_VIRTUALKEY | kc), 0, vk, board); }
  bool Ctrl(char c, USHORT kc = 0) { return field.Key(USHORT(KC_CHAR | KC_CTRL | kc), USHORT(c), 0, board); }
  void Type(const std::string &ascii) {
    for (char c : ascii) field.Key(KC_CHAR, USHORT(static_cast<unsigned char>(c)), 0, board);
  }
  std::string Text() const { return field.Text(); }
};

TEST(EditField, TextTheDialogPutsThereIsSelectedAndTypingReplacesIt) {
  Field f;
  f.field.SetText("*");
  EXPECT_EQ(f.field.SelectedText(), "*");
  f.Type("copy.png");
  EXPECT_EQ(f.Text(), "copy.png");
  EXPECT_FALSE(f.field.HasSelection());
}

TEST(EditField, ArrowsHomeAndEndMoveAndWithShiftSelect) {
  Field f;
  f.field.SetText("photo.png");
  f.Key(VK_HOME);
  EXPECT_FALSE(f.field.HasSelection());
  EXPECT_EQ(f.field.Cursor(), 0u);
  f.Key(VK_END, KC_SHIFT);
  EXPECT_EQ(f.field.SelectedText(), "photo.png");
  f.Key(VK_LEFT);  // collapses to the selection's start
  EXPECT_EQ(f.field.Cursor(), 0u);
  EXPECT_FALSE(f.field.HasSelection());
  f.Key(VK_END);
  for (int i = 0; i < 4; ++i) f.Key(VK_LEFT, KC_SHIFT);
  EXPECT_EQ(f.field.SelectedText(), ".png");
  f.Type(".jpg");
  EXPECT_EQ(f.Text(), "photo.jpg");
  f.Key(VK_HOME, KC_SHIFT);
  f.Key(VK_RIGHT, KC_SHIFT);  // the selection shrinks from the cursor's side
  EXPECT_EQ(f.field.SelectedText(), "hoto.jpg");
  f.Key(VK_RIGHT);  // collapses to its end
  EXPECT_EQ(f.field.Cursor(), f.Text().size());
}

TEST(EditField, BackspaceAndDeleteTakeTheSelectionOrOneCharacter) {
  Field f;
  f.field.SetText("ab\xC3\xA9" "cd");  // abécd: the é is two bytes
  f.Key(VK_BACKSPACE);
  EXPECT_EQ(f.Text(), "");
  f.Type("ab");
  f.field.Insert("\xC3\xA9");
  f.Type("cd");
  f.Key(VK_LEFT), f.Key(VK_LEFT);
  f.Key(VK_BACKSPACE);  // the whole é
  EXPECT_EQ(f.Text(), "abcd");
  f.Key(VK_DELETE);
  EXPECT_EQ(f.Text(), "abd");
  f.Key(VK_HOME), f.Key(VK_BACKSPACE);  // nothing before the start
  f.Key(VK_END), f.Key(VK_DELETE);      // nothing after the end
  EXPECT_EQ(f.Text(), "abd");
}

TEST(EditField, CtrlASelectsAllAndCopyCutPasteUseTheClipboard) {
  Field f;
  f.field.SetText("");
  f.Type("name.png");
  EXPECT_TRUE(f.Ctrl('a'));
  EXPECT_EQ(f.field.SelectedText(), "name.png");
  EXPECT_TRUE(f.Ctrl('c'));
  EXPECT_EQ(f.clipboard, "name.png");
  EXPECT_EQ(f.Text(), "name.png");
  f.Key(VK_END);
  EXPECT_TRUE(f.Ctrl('v'));
  EXPECT_EQ(f.Text(), "name.pngname.png");
  f.Ctrl('A', KC_SHIFT);  // Caps Lock or Shift: the same command
  EXPECT_TRUE(f.Ctrl('x'));
  EXPECT_EQ(f.Text(), "");
  EXPECT_EQ(f.clipboard, "name.pngname.png");
  // The classic keys do the same.
  f.clipboard = "C:\\x";
  f.Key(VK_INSERT, KC_SHIFT);
  EXPECT_EQ(f.Text(), "C:\\x");
  f.Key(VK_HOME, KC_SHIFT);
  f.Key(VK_INSERT, KC_CTRL);
  f.Key(VK_DELETE, KC_SHIFT);
  EXPECT_EQ(f.Text(), "");
  EXPECT_EQ(f.clipboard, "C:\\x");
  // Copying nothing leaves the clipboard as it is.
  f.Ctrl('c');
  EXPECT_EQ(f.clipboard, "C:\\x");
}

TEST(EditField, PastedTextLosesControlCharactersAndBrokenBytesAndStaysWithinTheLength) {
  Field f;
  f.field.SetText("");
  f.clipboard = "a\tb\r\nc\x7F\xFF\xC3(\xE4\xB8\xAD.png\n";  // ends in 中.png
  f.Ctrl('v');
  EXPECT_EQ(f.Text(), "abc(\xE4\xB8\xAD.png");
  f.clipboard = std::string(70, 'x');
  f.Ctrl('a'), f.Ctrl('v');
  EXPECT_EQ(f.Text(), std::string(64, 'x'));
  // A cut at the limit never splits a character.
  f.field.SetText(std::string(62, 'y'));
  f.Key(VK_END);
  f.field.Insert("\xE4\xB8\xAD");
  EXPECT_EQ(f.Text(), std::string(62, 'y'));
}

TEST(EditField, AltCombinationsAndDialogKeysAreLeftToTheDialog) {
  Field f;
  f.field.SetText("x");
  EXPECT_FALSE(f.field.Key(KC_CHAR | KC_ALT, 'l', 0, f.board));
  EXPECT_FALSE(f.Key(VK_NEWLINE));
  EXPECT_FALSE(f.Key(VK_ESC));
  EXPECT_FALSE(f.Key(VK_TAB));
  EXPECT_FALSE(f.Ctrl('z'));
  EXPECT_FALSE(f.field.Key(KC_CHAR | KC_KEYUP, 'a', 0, f.board));
  EXPECT_EQ(f.Text(), "x");
}

}  // namespace
