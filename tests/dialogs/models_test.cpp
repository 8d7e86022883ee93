// The window-independent parts: item texts, menu changes, accelerator matching, wrapping and
// placement, wildcard patterns and the file dialog's lists and typed names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "dialogs/accel.h"
#include "dialogs/file_dialog_model.h"
#include "dialogs/layout.h"
#include "dialogs/menu_model.h"
#include "internal/paths.h"
#include "test_resource_table.h"

namespace {

// Runs tables of cases through host functions that need no window and names the failing case in
// the message. The menu and accelerator tests load their data by identifier from the table that
// test_resource_table.cpp registers during static initialisation, so that file has to be linked
// in. The file dialog tests share a fixture that builds a real directory for each test. They
// create files through the POSIX path root_ and talk to the model in host paths with backslashes
// through hostRoot_.
TEST(ItemText, SplitsMnemonicAndKeyText) {
  // mnemonic is an index into the finished text, after the tildes are gone, or -1. In "a~~b ~Cd"
  // the doubled tilde becomes one literal tilde, so the text is "a~b Cd" and the C stands at 4. A
  // tilde with nothing after it is dropped. letter is the mnemonic in lower case, 0 when there is
  // none.
  struct Case {
    const char *raw, *text;
    int mnemonic;
    const char *key;
    char letter;
  } cases[] = {
      {"~Load a bitmap...\tAlt+l", "Load a bitmap...", 0, "Alt+l", 'l'},
      {"Maintain bitmap p~roportions\tAlt+b", "Maintain bitmap proportions", 17, "Alt+b", 'r'},
      {"Exit Program\tF3", "Exit Program", -1, "F3", 0},
      {"F1=Help", "F1=Help", -1, "", 0},
      {"a~~b ~Cd", "a~b Cd", 4, "", 'c'},
      {"trailing~", "trailing", -1, "", 0},
      {"", "", -1, "", 0},
  };
  for (const Case &c : cases) {
    host::ItemLabel label = host::ParseItemText(c.raw);
    EXPECT_EQ(label.text, c.text) << c.raw;
    EXPECT_EQ(label.mnemonic, c.mnemonic) << c.raw;
    EXPECT_EQ(label.keyText, c.key) << c.raw;
    EXPECT_EQ(host::MnemonicOf(c.raw), c.letter) << c.raw;
  }
}

TEST(MenuItems, StyleWordsWithoutTypeBitsAreTextItems) {
  // One node serves the whole test. Its attribute keeps the default until the last check, so the
  // loop sees the effect of the style alone.
  host::MenuItemNode item;
  for (USHORT style : {USHORT(0x2000), USHORT(0x4000), USHORT(MIS_TEXT), USHORT(0)}) {
    item.style = style;
    EXPECT_FALSE(host::IsSeparator(item)) << style;
    EXPECT_TRUE(host::IsSelectable(item)) << style;
  }
  item.style = MIS_SEPARATOR;
  EXPECT_TRUE(host::IsSeparator(item));
  // The style goes back to text first; otherwise the refusal below could come from the separator
  // style instead of MIA_DISABLED.
  item.style = MIS_TEXT;
  item.attribute = MIA_DISABLED;
  EXPECT_FALSE(host::IsSelectable(item));
}

// Gives each test a model of its own, so changes do not carry over. EXPECT is used because the
// ASSERT macros return without a value and cannot stand in a function that returns one.
host::MenuModel TestMenu() {
  std::vector<host::MenuItemNode> items;
  EXPECT_TRUE(host::LoadMenuTree(NULLHANDLE, TID_MAIN, &items));
  return host::MenuModel(std::move(items));
}

// The second argument says whether pull-downs are searched too. TID_SCALED sits under View and is
// missed without it, TID_FILE is on the bar and is found either way, and an unknown identifier
// makes the call return false.
TEST(MenuModel, AttributeChangesFollowTheMaskAndTheSubmenuFlag) {
  host::MenuModel menu = TestMenu();
  USHORT value = 0;
  EXPECT_FALSE(menu.SetAttr(TID_SCALED, false, MIA_CHECKED, 0)) << "not on the bar itself";
  EXPECT_TRUE(menu.SetAttr(TID_SCALED, true, MIA_CHECKED, 0));
  ASSERT_TRUE(menu.QueryAttr(TID_SCALED, true, MIA_CHECKED | MIA_DISABLED, &value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(menu.SetAttr(TID_LOCKED, true, MIA_DISABLED, 0));
  // The value carries MIA_DISABLED but the mask names only MIA_CHECKED. The disabled bit was
  // cleared one line earlier, so reading back MIA_CHECKED alone shows that value bits outside the
  // mask are ignored.
  EXPECT_TRUE(menu.SetAttr(TID_LOCKED, true, MIA_CHECKED, MIA_CHECKED | MIA_DISABLED));
  ASSERT_TRUE(menu.QueryAttr(TID_LOCKED, true, 0xFFFF, &value));
  EXPECT_EQ(value, MIA_CHECKED) << "bits outside the mask stay as they were";
  EXPECT_TRUE(menu.SetAttr(TID_DEEP, true, MIA_DISABLED, MIA_DISABLED)) << "two levels down";
  EXPECT_TRUE(menu.QueryAttr(TID_FILE, false, MIA_DISABLED, &value));
  EXPECT_FALSE(menu.SetAttr(999, true, MIA_CHECKED, MIA_CHECKED));
}

TEST(MenuModel, RemovesItemsAndChangesTexts) {
  host::MenuModel menu = TestMenu();
  // The result is the number of items left in that pull-down: File starts with Open, Save, the
  // separator and Wrap, so 3 remain. An item that is not found gives -1.
  EXPECT_EQ(menu.Remove(TID_SAVE, true), 3);
  EXPECT_FALSE(menu.Exists(TID_SAVE, true));
  EXPECT_EQ(menu.Remove(TID_SAVE, true), -1);
  EXPECT_TRUE(menu.SetText(TID_DEEP, "~Cancel\tAlt+F4"));
  std::string text;
  ASSERT_TRUE(menu.QueryText(TID_DEEP, &text));
  EXPECT_EQ(text, "~Cancel\tAlt+F4");
  // The argument is a path of indexes from the bar: 1 is View, 2 is More inside it, and entry 0 of
  // that list is the deep item. An index past the end, like 7 below, gives an empty list.
  EXPECT_EQ(menu.Items({1, 2})[0].text, "~Cancel\tAlt+F4");
  EXPECT_TRUE(menu.Items({7}).empty());
}

// Character entries ignore case and Shift, so Alt+O with Shift still opens, but an extra Ctrl or a
// missing Alt fails. Virtual key entries need the exact modifiers: Shift+space and Alt+F3 find
// nothing. The flags of a KeyStroke come in the order released, Alt, Ctrl, Shift, followed by the
// character and the virtual key.
TEST(Accelerators, MatchCharactersWithAltAndVirtualKeysExactly) {
  std::vector<ACCEL> table;
  ASSERT_TRUE(host::LoadAccelerators(NULLHANDLE, TID_MAIN, &table));
  struct Case {
    const char *what;
    host::KeyStroke key;
    int command;  // 0: none
  } cases[] = {
      {"Alt+o", {false, true, false, false, 'o', 0}, TID_OPEN},
      {"Alt+O with Shift", {false, true, false, true, 'O', 0}, TID_OPEN},
      {"o without Alt", {false, false, false, false, 'o', 0}, 0},
      {"Ctrl+Alt+o", {false, true, true, false, 'o', 0}, 0},
      {"Alt+o released", {true, true, false, false, 'o', 0}, 0},
      {"space bar", {false, false, false, false, ' ', VK_SPACE}, TID_LOCKED},
      {"Shift+space", {false, false, false, true, ' ', VK_SPACE}, 0},
      {"F3", {false, false, false, false, 0, VK_F3}, TID_QUIT},
      {"Alt+F3", {false, true, false, false, 0, VK_F3}, 0},
      {"Alt+x", {false, true, false, false, 'x', 0}, 0},
  };
  for (const Case &c : cases) {
    const ACCEL *a = host::MatchAccelerator(table, c.key);
    EXPECT_EQ(a ? int(a->cmd) : 0, c.command) << c.what;
  }
}

// With width 9, "one two" takes 7 and adding " three" would make 13, so a new line starts; "three
// four" would need 10 and is split as well. A word wider than the line is cut into full pieces,
// and empty text still gives one empty line.
TEST(Layout, WrapsAtBlanksAndBreaksLongWords) {
  auto width = [](const std::string &s) { return int(s.size()); };  // one unit per character
  struct Case {
    const char *text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Error loading file:  <C:\\A.BMP>", 40, {"Error loading file:  <C:\\A.BMP>"}},
      {"one two three four", 9, {"one two", "three", "four"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"line\nnext", 40, {"line", "next"}},
      {"", 10, {""}},
  };
  for (const Case &c : cases) EXPECT_EQ(host::WrapText(c.text, c.width, width), c.lines) << c.text;
}

// Windows are shifted, not shrunk. A right edge of 1400 is 120 beyond 1280, so left moves from
// 1200 to 1080; a top of 1100 is 76 beyond 1024, so bottom moves from 1000 to 924. A window wider
// than the screen keeps its left edge at 0 and sticks out on the right.
TEST(Layout, KeepsWindowsOnTheScreen) {
  SIZEL screen{1280, 1024};
  struct Case {
    RECTL in, out;
  } cases[] = {
      {{-50, -70, 270, 166}, {0, 0, 320, 236}},
      {{1200, 1000, 1400, 1100}, {1080, 924, 1280, 1024}},
      {{100, 100, 200, 200}, {100, 100, 200, 200}},
      {{-10, 10, 1500, 20}, {0, 10, 1510, 20}},
  };
  for (const Case &c : cases) {
    RECTL r = host::KeepOnScreen(c.in, screen);
    EXPECT_EQ(r.xLeft, c.out.xLeft);
    EXPECT_EQ(r.yBottom, c.out.yBottom);
    EXPECT_EQ(r.xRight, c.out.xRight);
    EXPECT_EQ(r.yTop, c.out.yTop);
  }
  // A horizontal unit is a quarter of the character width and a vertical one an eighth of its
  // height, so 8 by 16 gives two pels per unit both ways: 187 becomes 374 and -70 becomes -140.
  host::DialogUnits units{8, 16};
  EXPECT_EQ(units.X(187), 374);
  EXPECT_EQ(units.Y(115), 230);
  EXPECT_EQ(units.X(-50), -100);
  EXPECT_EQ(units.Y(-70), -140);
}

// "?" stands for exactly one character, and the pattern has to reach the end of the name: "*a*b"
// fails on "xxaxxbc" because the c is left over. "*.*" also accepts a name without a dot, while
// "*.sld" insists on its dot.
TEST(Wildcards, MatchIgnoringCase) {
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*", "README", true},        {"*", ".hidden", true},     {"*.SLD", "show.sld", true},
      {"*.SLD", "show.sld.bak", false}, {"*.sld", "SLD", false}, {"a?c", "ABC", true},
      {"a?c", "ac", false},         {"*.*", "README", true},    {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbc", false},   {"", "", true},             {"", "a", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A scratch directory with files and a subdirectory, removed afterwards.
class FileDialogModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vimora-fdlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The extensions differ in case on purpose, so that the patterns have to match without regard
    // to it.
    for (const char *name : {"cat.PNG", "dog.bmp", "README", "notes.txt", "show.SLD"})
      std::ofstream(root_ + "/" + name) << "x";
    ::mkdir((root_ + "/Sub").c_str(), 0755);
    std::ofstream(root_ + "/Sub/inner.png") << "x";
    hostRoot_ = host::ToHostPath(root_);
    ASSERT_FALSE(hostRoot_.empty());
  }
  // rmdir removes only empty directories, so files go before their directory and Sub before the
  // root. A test that creates other names has to remove them itself.
  void TearDown() override {
    std::remove((root_ + "/Sub/inner.png").c_str());
    ::rmdir((root_ + "/Sub").c_str());
    for (const char *name : {"cat.PNG", "dog.bmp", "README", "notes.txt", "show.SLD", "new.png"})
      std::remove((root_ + "/" + name).c_str());
    ::rmdir(root_.c_str());
  }
  std::string root_, hostRoot_;
};

TEST_F(FileDialogModelTest, ListsOnlyFilesThePatternAndTheFilterAccept) {
  std::map<std::string, int> asked;
  host::FileDialogModel model([&](const std::string &name) {
    ++asked[name];
    // This comparison respects case, unlike the patterns. The length check keeps substr from
    // starting at a position that has wrapped round below zero.
    return name.size() > 4 && (name.substr(name.size() - 4) == ".PNG" || name.substr(name.size() - 4) == ".txt");
  });
  model.Start(hostRoot_ + "\\*");
  EXPECT_EQ(model.Files(), (std::vector<std::string>{"cat.PNG", "notes.txt"}));
  EXPECT_EQ(model.Directories(), (std::vector<std::string>{"..", "Sub"}));
  std::map<std::string, int> once{{"README", 1}, {"cat.PNG", 1}, {"dog.bmp", 1}, {"notes.txt", 1}, {"show.SLD", 1}};
  EXPECT_EQ(asked, once) << "each file that matches the pattern is asked about once";
  asked.clear();
  std::string full;
  // A typed wildcard becomes the new pattern and the same directory is listed again. The pattern
  // is applied before the filter, so the filter sees only cat.PNG this time.
  EXPECT_EQ(model.Submit("*.png", &full), host::FileDialogModel::Outcome::Navigated);
  EXPECT_EQ(model.Pattern(), "*.png");
  EXPECT_EQ(model.Files(), (std::vector<std::string>{"cat.PNG"}));
  EXPECT_EQ(asked, (std::map<std::string, int>{{"cat.PNG", 1}})) << "names outside the pattern are not asked";
}

TEST_F(FileDialogModelTest, PatternAloneListsInTheCurrentDirectory) {
  // A pattern without a directory is taken relative to the current directory, which is state of
  // the host and not of the model, so it has to be set before Start.
  ASSERT_EQ(host::SetCurrentDir(hostRoot_), 0u);
  host::FileDialogModel model(nullptr);
  model.Start("*.SLD");
  EXPECT_EQ(model.Files(), (std::vector<std::string>{"show.SLD"}));
  EXPECT_EQ(model.Pattern(), "*.SLD");
}

TEST_F(FileDialogModelTest, TypedNamesComeBackFullyQualified) {
  host::FileDialogModel model(nullptr);
  model.Start(hostRoot_ + "\\*");
  struct Case {
    std::string typed, expected;
  } cases[] = {
      {"cat.png", hostRoot_ + "\\cat.png"},  // the typed spelling: a save never lands on cat.PNG
      {"cat.PNG", hostRoot_ + "\\cat.PNG"},
      {"  dog.bmp  ", hostRoot_ + "\\dog.bmp"},      // blanks trimmed
      {"new.png", hostRoot_ + "\\new.png"},          // a new name, for saving
      {"Sub\\inner.png", hostRoot_ + "\\Sub\\inner.png"},
      {"Sub/../README", hostRoot_ + "\\README"},
      {hostRoot_ + "\\notes.txt", hostRoot_ + "\\notes.txt"},
  };
  // One model takes the whole table: choosing a file inside Sub must not move the model there, or
  // the later "Sub/../README" would resolve below Sub.
  for (const Case &c : cases) {
    std::string full;
    EXPECT_EQ(model.Submit(c.typed, &full), host::FileDialogModel::Outcome::Chosen) << c.typed;
    EXPECT_EQ(full, c.expected) << c.typed;
  }
}

// POSIX allows a backslash inside a file name, while host paths use it as the separator. A listed
// name therefore has to be taken whole, not read as a file slash.png in a directory back.
TEST_F(FileDialogModelTest, ANameListedWithABackslashOrACommaIsChosenAsListed) {
  const std::string names[] = {"back\\slash.png", "a,b.png"};
  for (const std::string &name : names) std::ofstream(root_ + "/" + name) << "x";
  host::FileDialogModel model(nullptr);
  model.Start(hostRoot_ + "\\*.png");
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(model.Files().begin(), model.Files().end(), name), model.Files().end());
    std::string full;
    ASSERT_EQ(model.Submit(name, &full), host::FileDialogModel::Outcome::Chosen);
    EXPECT_EQ(full, hostRoot_ + "\\" + name);
    // Going back to the POSIX path shows that the backslash in the name survives the round trip.
    EXPECT_EQ(host::ResolvePath(full).posix, root_ + "/" + name);
    std::remove((root_ + "/" + name).c_str());
  }
}

TEST_F(FileDialogModelTest, DirectoriesNavigateAndBadNamesAreRefused) {
  host::FileDialogModel model(nullptr);
  model.Start(hostRoot_ + "\\*");
  // A marker value: navigating and refusing must both leave the caller's string as it was.
  std::string full = "unchanged";
  EXPECT_EQ(model.Submit("sub", &full), host::FileDialogModel::Outcome::Navigated);
  // The directory was typed as "sub" but is reported with the spelling it has on disk.
  EXPECT_EQ(model.Directory(), hostRoot_ + "\\Sub");
  EXPECT_EQ(model.Files(), (std::vector<std::string>{"inner.png"}));
  EXPECT_TRUE(model.OpenDirectory(".."));
  EXPECT_EQ(model.Directory(), hostRoot_);
  EXPECT_EQ(model.Submit("missing\\x.png", &full), host::FileDialogModel::Outcome::Invalid);
  EXPECT_EQ(model.Submit("   ", &full), host::FileDialogModel::Outcome::Invalid);
  EXPECT_EQ(model.Submit(std::string(300, 'a'), &full), host::FileDialogModel::Outcome::Invalid);
  EXPECT_EQ(full, "unchanged");
}

}  // namespace
