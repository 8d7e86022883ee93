// Resource lookup and decoding: message bundles, menu templates, accelerators, dialogs, icons.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dialogs/resources.h"
#include "test_resource_table.h"

namespace {

// Looks up resources by type and identifier and checks the form they are decoded into: text in a
// caller's buffer, a tree of menu items, a list of accelerators, a dialog template or ARGB pels.
// NULLHANDLE as the module means the registered table, which the tests share; the one that
// withdraws it has to register it again. The icon tests also fetch the raw bytes, so that they can
// damage a copy before decoding it.
TEST(MessageTable, LooksUpIdentifiersAcrossBundlesAndReportsEmptyEntries) {
  // A bundle holds 16 messages: identifier 15 is the last slot of bundle 1, and 16 and 17 are
  // slots 0 and 1 of bundle 2. Identifiers 0, 6 and 18 hit null slots, and 40 would need a third
  // bundle, which the table lacks. Those read as empty text.
  struct Case {
    ULONG id;
    const char *text;
  } cases[] = {{1, "First message"}, {2, "Second message"}, {15, "Fifteenth"}, {16, "Sixteenth"},
               {17, "Seventeenth"},  {0, ""},               {6, ""},          {18, ""},
               {40, ""},             {0xFFFFFFFF, ""}};
  for (const Case &c : cases) {
    char buffer[100];
    // With the buffer full of z, a missing terminator shows up even where the expected text is
    // empty.
    std::memset(buffer, 'z', sizeof buffer);
    LONG n = WinLoadMessage(NULLHANDLE, NULLHANDLE, c.id, sizeof buffer, buffer);
    EXPECT_STREQ(buffer, c.text) << "id " << c.id;
    EXPECT_EQ(n, LONG(std::strlen(c.text))) << "id " << c.id;
  }
}

// Six bytes hold five characters and the terminator. The result counts the characters copied, not
// the 13 of the full message.
TEST(MessageTable, TruncatesToTheBufferAndAlwaysTerminates) {
  char buffer[6];
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, NULLHANDLE, 1, sizeof buffer, buffer), 5);
  EXPECT_STREQ(buffer, "First");
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, NULLHANDLE, 1, 0, buffer), 0);
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, NULLHANDLE, 1, 10, nullptr), 0);
}

// The host knows no resources but the table a program registers: none before, none after the
// registration is withdrawn.
TEST(MessageTable, OnlyTheRegisteredTableIsLookedIn) {
  char buffer[20] = "untouched";
  HostRegisterResources(nullptr);
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, NULLHANDLE, 1, sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "");
  // Needed for the checks below and for the tests that run later, which use the same registration.
  HostRegisterResources(&kTestResources);
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, NULLHANDLE, 1, sizeof buffer, buffer), 13);
  EXPECT_STREQ(buffer, "First message");
}

TEST(MessageTable, OtherModulesHaveNoResources) {
  char buffer[20] = "untouched";
  // Message 1 exists in the registered table, so the empty answer is due to the module handle.
  EXPECT_EQ(WinLoadMessage(NULLHANDLE, 0x1234, 1, sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "");
}

// The template is flat and each item carries its level. The tree nests them: four items on the
// bar, the separator counted among File's four, and the deep item two levels below View.
TEST(MenuTemplate, BuildsPullDownsFromLevels) {
  std::vector<host::MenuItemNode> items;
  ASSERT_TRUE(host::LoadMenuTree(NULLHANDLE, TID_MAIN, &items));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, TID_FILE);
  EXPECT_EQ(items[0].items.size(), 4u);
  EXPECT_EQ(items[1].id, TID_VIEW);
  ASSERT_EQ(items[1].items.size(), 3u);
  EXPECT_EQ(items[1].items[0].style, 0x2000);
  EXPECT_EQ(items[1].items[0].attribute, MIA_CHECKED);
  ASSERT_EQ(items[1].items[2].items.size(), 1u);
  EXPECT_EQ(items[1].items[2].items[0].id, TID_DEEP);
  EXPECT_EQ(items[2].id, TID_QUIT);
  EXPECT_TRUE(items[2].items.empty());
  EXPECT_EQ(items[3].style, MIS_HELP | MIS_BUTTONSEPARATOR);
  EXPECT_FALSE(host::LoadMenuTree(NULLHANDLE, 999, &items));
}

TEST(MenuTemplate, SkipsItemsWhoseLevelHasNoOpenSubmenu) {
  // An item is kept only directly below an open submenu or on the bar. The first has nothing above
  // it, the third follows an item without MIS_SUBMENU, and the fifth skips levels. Dropping the
  // fifth leaves "sub" open, so "fine" still lands in it.
  const MENUTEMPLATEITEM bad[] = {
      {1, MIS_TEXT, 0, 1, "orphan"},
      {0, MIS_TEXT, 0, 2, "plain"},
      {1, MIS_TEXT, 0, 3, "under a plain item"},
      {0, MIS_TEXT | MIS_SUBMENU, 0, 4, "sub"},
      {3, MIS_TEXT, 0, 5, "too deep"},
      {1, MIS_TEXT, 0, 6, "fine"},
  };
  std::vector<host::MenuItemNode> items = host::MenuTreeFromTemplate(bad, 6);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 2);
  EXPECT_EQ(items[1].id, 4);
  ASSERT_EQ(items[1].items.size(), 1u);
  EXPECT_EQ(items[1].items[0].id, 6);
}

TEST(AcceleratorTable, LoadsEntriesInOrder) {
  std::vector<ACCEL> table;
  ASSERT_TRUE(host::LoadAccelerators(NULLHANDLE, TID_MAIN, &table));
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].fs, 0x0021);
  EXPECT_EQ(table[4].cmd, TID_QUIT);
}

TEST(DialogTemplate, IsFoundWithItsChildren) {
  const DLGTEMPLATE *t = host::LoadDialogTemplate(NULLHANDLE, TID_DIALOG);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 4u);
  // The text of an icon item names its resource: "#300" is the pointer resource TID_ICON.
  EXPECT_STREQ(t->items[3].text, "#300");
  EXPECT_EQ(host::LoadDialogTemplate(NULLHANDLE, 12345), nullptr);
}

// The 64 x 64 test icon: its bytes, as the program links them.
std::vector<uint8_t> IconBytes() {
  host::ResourceData r = host::FindResource(NULLHANDLE, RT_POINTER, TID_ICON);
  const uint8_t *p = static_cast<const uint8_t *>(r.data);
  // Copies the bytes, so that a test can change them without touching the shared resource.
  return std::vector<uint8_t>(p, p + r.cb);
}

// The size is 32 bytes of headers and colours plus two masks of 64 x 64 bits, 512 bytes each: 32 +
// 1024 = 1056.
TEST(Icon, SixtyFourSquareIs1056BytesAndDecodesBothMasks) {
  std::vector<uint8_t> bytes = IconBytes();
  ASSERT_EQ(bytes.size(), 1056u);
  host::IconImage image;
  int hx = 0, hy = 0;
  ASSERT_TRUE(host::DecodeIcon(bytes.data(), bytes.size(), &image, &hx, &hy));
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 64);
  EXPECT_EQ(hx, 32);
  EXPECT_EQ(hy, 32);
  for (int top = 0; top < 4; ++top)
    for (int x = 0; x < 8; ++x) {
      // The decoded image is stored top row first with 64 pels to a row, although the masks in the
      // resource run bottom-up.
      uint32_t pel = image.argb[size_t(top) * 64 + size_t(x)];
      switch (kTestIconRows[top][x]) {
        case '#': EXPECT_EQ(pel, 0xFF000000u) << top << "," << x; break;
        case '.': EXPECT_EQ(pel, 0xFFFFFFFFu) << top << "," << x; break;
        // ARGB has no way to say "invert", so an inverting pel decodes to opaque black like '#'.
        case 'x': EXPECT_EQ(pel, 0xFF000000u) << top << "," << x; break;
        default: EXPECT_EQ(pel, 0u) << top << "," << x; break;
      }
    }
  EXPECT_EQ(image.argb[63 * 64 + 63], 0u);  // bottom right: transparent
  host::IconImage loaded;
  ASSERT_TRUE(host::LoadIconImage(NULLHANDLE, TID_ICON, &loaded));
  EXPECT_EQ(loaded.argb, image.argb);
}

TEST(Icon, RejectsDamagedData) {
  std::vector<uint8_t> good = IconBytes();
  struct Case {
    const char *what;
    size_t offset;  // byte to change, or size to cut to when value < 0
    int value;
  } cases[] = {
      {"wrong file type", 0, 'X'},        {"info header size", 14, 40},
      {"two planes", 22, 2},              {"four bits per pel", 24, 4},
      {"odd mask height", 20, 127},       {"zero width", 18, 0},
      {"bits beyond the end", 10, 200},   {"cut in the masks", 1000, -1},
      {"cut in the header", 20, -1},      {"empty", 0, -1},
  };
  // Each case damages a fresh copy in one place. The stored height counts both masks, 128 for 64
  // rows, so 127 cannot be halved; a bits offset of 200 plus 1024 bytes of masks passes the end at
  // 1056.
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.value < 0) bytes.resize(c.offset);
    else bytes[c.offset] = uint8_t(c.value);
    host::IconImage image;
    EXPECT_FALSE(host::DecodeIcon(bytes.data(), bytes.size(), &image)) << c.what;
  }
  host::IconImage image;
  EXPECT_FALSE(host::DecodeIcon(nullptr, 1056, &image));
  EXPECT_FALSE(host::LoadIconImage(NULLHANDLE, 999, &image));
}

}  // namespace
