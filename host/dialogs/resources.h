// Finding and decoding the program's resources (host_res.h): one lookup by module, type and id,
// then a checked view of each type's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_res.h"
#include "internal/controls.h"

namespace host {

// The data block of a resource, or nullptr (cb 0) when the module has none of that type and id.
struct ResourceData {
  const void *data = nullptr;
  ULONG cb = 0;
};
ResourceData FindResource(HMODULE module, ULONG type, ULONG id);

// One menu item and, for a submenu, its items: a tree built from the flat template.
struct MenuItemNode {
  USHORT id = 0;
  USHORT style = 0;
  USHORT attribute = 0;
  std::string text;
  std::vector<MenuItemNode> items;
};
bool LoadMenuTree(HMODULE module, ULONG id, std::vector<MenuItemNode> *items);
std::vector<MenuItemNode> MenuTreeFromTemplate(const MENUTEMPLATEITEM *items, size_t count);

bool LoadAccelerators(HMODULE module, ULONG id, std::vector<ACCEL> *table);
const DLGTEMPLATE *LoadDialogTemplate(HMODULE module, ULONG id);

// The text of string id in a bundle resource of 16 (RT_MESSAGE, RT_STRING); empty when missing.
std::string LoadBundleString(HMODULE module, ULONG type, ULONG id);

// Decodes the 1-bit icon format; false for data that is not a valid icon or pointer.
bool DecodeIcon(const void *data, size_t size, IconImage *image, int *xHotspot = nullptr,
                int *yHotspot = nullptr);

}  // namespace host
