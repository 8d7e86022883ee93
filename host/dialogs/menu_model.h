// The items of one menu (bar, pull-downs, system menu) as data, independent of its windows:
// lookups by id through submenus, attribute and text changes, and item text layout.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dialogs/resources.h"

namespace host {

// An item text split for drawing: "~" marks the mnemonic ("~~" is a tilde), "\t" starts the key
// text drawn right-aligned.
struct ItemLabel {
  std::string text;
  int mnemonic = -1;  // byte index into text, -1 for none
  std::string keyText;
};
ItemLabel ParseItemText(const std::string &raw);
// The mnemonic letter, lower case, or 0.
char MnemonicOf(const std::string &raw);

bool IsSeparator(const MenuItemNode &item);
// Can be chosen: not a separator, not static, not disabled.
bool IsSelectable(const MenuItemNode &item);

// Finds item id in items (and their submenus when deep); nullptr when absent. `parent` gets
// the list that holds it.
MenuItemNode *FindMenuItem(std::vector<MenuItemNode> &items, USHORT id, bool deep,
                           std::vector<MenuItemNode> **parent = nullptr);

// The menu shared by its windows and by threads that query it (tests read attributes).
class MenuModel {
 public:
  explicit MenuModel(std::vector<MenuItemNode> items) : items_(std::move(items)) {}

  // Each returns false when the item is absent.
  bool SetAttr(USHORT id, bool deep, USHORT mask, USHORT value);
  bool QueryAttr(USHORT id, bool deep, USHORT mask, USHORT *value) const;
  bool SetText(USHORT id, const std::string &text);
  bool QueryText(USHORT id, std::string *text) const;
  // Returns the count of items left in the list that held it, or -1 when absent.
  int Remove(USHORT id, bool deep);
  bool Exists(USHORT id, bool deep) const;

  // A copy of the items under path (indices from the top), for drawing and navigation.
  std::vector<MenuItemNode> Items(const std::vector<int> &path) const;

 private:
  const std::vector<MenuItemNode> *ListAt(const std::vector<int> &path) const;
  mutable std::mutex mutex_;
  std::vector<MenuItemNode> items_;
};

}  // namespace host
