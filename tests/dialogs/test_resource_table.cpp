// A resource table of the tests' own: a menu bar with pull-downs, an accelerator table, dialogs
// in dialog units, two message bundles and a 64 x 64 icon.
#include "test_resource_table.h"

#include <cstring>

namespace {

// Describes a small set of resources as constant arrays and registers them with the host before
// main runs. kResources ties each array to a type and an identifier; TID_MAIN and TID_ICON share
// the number 300 and are told apart by type alone. The first field of a menu item is its level,
// and an item belongs to the submenu opened above it. Tests rely on the order and number of the
// entries, so a change here also changes expected counts and key sequences.
const MENUTEMPLATEITEM kMenu[] = {
    {0, MIS_TEXT | MIS_SUBMENU, 0, TID_FILE, "~File"},
    {1, MIS_TEXT, 0, TID_OPEN, "~Open...\tAlt+o"},
    {1, MIS_TEXT, 0, TID_SAVE, "~Save\tAlt+s"},
    {1, MIS_SEPARATOR, MIA_DISABLED, 65535, nullptr},
    {1, MIS_TEXT, 0, TID_WRAP, "Wrap ~around"},
    {0, MIS_TEXT | MIS_SUBMENU, 0, TID_VIEW, "~View"},
    {1, 0x2000, MIA_CHECKED, TID_SCALED, "~Keep scaled\tAlt+k"},
    {1, 0x4000, MIA_DISABLED, TID_LOCKED, "~Locked item\tSpace bar"},
    {1, MIS_TEXT | MIS_SUBMENU, 0, TID_MORE, "~More"},
    {2, MIS_TEXT, 0, TID_DEEP, "~Deep item"},
    {0, MIS_TEXT, 0, TID_QUIT, "~Quit"},
    {0, MIS_HELP | MIS_BUTTONSEPARATOR, 0, TID_HELP, "F1=Help"},
};

// The loading test checks the first entry, the last one and the count. Space belongs to an item
// that starts disabled, which lets a test show that its accelerator is held back.
const ACCEL kAccel[] = {
    {AF_CHAR | AF_ALT, 'o', TID_OPEN},
    {AF_CHAR | AF_ALT, 's', TID_SAVE},
    {AF_CHAR | AF_ALT, 'k', TID_SCALED},
    {AF_VIRTUALKEY, VK_SPACE, TID_LOCKED},
    {AF_VIRTUALKEY, VK_F3, TID_QUIT},
};

// The numbers are x, y, width and height in dialog units, with y counted upwards. The Ok button
// and the left text share x = 6, which the layout test depends on.
const DLGITEMTEMPLATE kDialogItems[] = {
    {WC_BUTTON, "Ok", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, 6, 3, 32, 10, DID_OK},
    {WC_BUTTON, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 44, 3, 40, 10, DID_CANCEL},
    {WC_STATIC, "Left text", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_BOTTOM, 6, 40, 120, 8, TID_LEFT_TEXT},
    {WC_STATIC, "#300", WS_VISIBLE | SS_ICON, 6, 59, 16, 26, TID_ICON_ITEM},
};
const DLGTEMPLATE kDialog = {"Test dialog", WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
                             FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 10, 20, 160, 100, TID_DIALOG,
                             sizeof kDialogItems / sizeof kDialogItems[0], kDialogItems};
// Takes only the first item, the Ok button. The negative position puts the dialog off the screen
// when its owner sits in the lower left corner.
const DLGTEMPLATE kOffscreenDialog = {"Below and left", WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
                                      FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, -50, -70, 160, 100,
                                      TID_OFFSCREEN_DIALOG, 1, kDialogItems};

// Message identifiers map to bundle id / 16 + 1 and slot id % 16, so the nulls have to stay to
// keep "Fifteenth" in slot 15.
const PCSZ kBundle1[16] = {nullptr, "First message", "Second message", nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Fifteenth"};
const PCSZ kBundle2[16] = {"Sixteenth", "Seventeenth"};

ICONRESOURCE MakeIcon() {
  ICONRESOURCE icon;
  std::memset(&icon, 0, sizeof icon);
  // The last 32 is where the masks begin: 14 bytes of file header, 12 of info header and two
  // colours of 3 bytes.
  icon.file = {BFT_ICON, sizeof(ICONRESOURCE), 32, 32, 32};
  icon.info = {12, 64, 128, 1, 1};
  icon.colors[0] = {0, 0, 0};
  icon.colors[1] = {0xFF, 0xFF, 0xFF};
  // Everything transparent except the top four rows, drawn from kTestIconRows.
  std::memset(icon.andMask, 0xFF, sizeof icon.andMask);
  for (int top = 0; top < 4; ++top) {
    int row = 63 - top;  // masks are bottom-up
    for (int x = 0; x < 8; ++x) {
      char c = kTestIconRows[top][x];
      BYTE bit = BYTE(0x80 >> x);
      // AND 0 makes a pel opaque and XOR picks its colour; AND 1 leaves the screen, inverted where
      // XOR is 1. The top row "##..  x#" gives AND 0x0E and XOR 0x32, in byte 63 * 8 = 504.
      if (c != ' ' && c != 'x') icon.andMask[row * 8] &= BYTE(~bit);
      if (c == '.' || c == 'x') icon.xorMask[row * 8] |= bit;
    }
  }
  return icon;
}
// Built at run time from kTestIconRows. That array stands further down but holds only constants,
// so it is ready before this runs.
const ICONRESOURCE kIcon = MakeIcon();

const RESOURCE kResources[] = {
    {RT_MENU, TID_MAIN, kMenu, sizeof kMenu},
    {RT_ACCELTABLE, TID_MAIN, kAccel, sizeof kAccel},
    {RT_POINTER, TID_ICON, &kIcon, sizeof kIcon},
    {RT_DIALOG, TID_DIALOG, &kDialog, sizeof kDialog},
    {RT_DIALOG, TID_OFFSCREEN_DIALOG, &kOffscreenDialog, sizeof kOffscreenDialog},
    {RT_MESSAGE, 1, kBundle1, sizeof kBundle1},
    {RT_MESSAGE, 2, kBundle2, sizeof kBundle2},
};

}  // namespace

const char *const kTestIconRows[4] = {"##..  x#", ".#.#.#.#", "        ", "########"};

extern const RESOURCETABLE kTestResources = {sizeof kResources / sizeof kResources[0], kResources};

// Registered as a program does at start, before any test makes a window.
const bool kRegistered = [] {
  HostRegisterResources(&kTestResources);
  return true;
}();
