// Identifiers of the test resource table (test_resource_table.cpp).
#pragma once

#include "host.h"

#ifndef VK_SPACE  // until the window system header lands
#define VK_SPACE 0x20
#define VK_F3 0x72
#endif

enum : USHORT {
  TID_MAIN = 300,
  TID_FILE = 10, TID_OPEN = 11, TID_SAVE = 12, TID_WRAP = 13,
  TID_VIEW = 20, TID_SCALED = 21, TID_LOCKED = 22, TID_MORE = 23, TID_DEEP = 24,
  TID_QUIT = 30,
  TID_HELP = 40,
  TID_DIALOG = 50, TID_LEFT_TEXT = 51, TID_ICON_ITEM = 52,
  TID_OFFSCREEN_DIALOG = 60,
  TID_ICON = 300,
};

// The icon's pels: rows top-down, '#' black, '.' white, ' ' transparent, 'x' inverting.
extern const char *const kTestIconRows[4];

// The table itself, registered with the host before the tests run.
extern const RESOURCETABLE kTestResources;
