/*
 * Parses item labels and keeps one menu's item tree behind a mutex. The MenuModel methods lock,
 * search with FindMenuItem or ListAt, then read or change the node found. Pointers into the tree
 * stay inside the lock and callers get copies, so a window can draw its snapshot while another
 * thread changes the menu.
 */
#include "dialogs/menu_model.h"

#include <cctype>

#include "host_ctl.h"

namespace host {

// "Mi~nimize\tAlt+F9" gives text "Minimize", mnemonic 2 and keyText "Alt+F9". The index is taken
// before the letter is appended, so it counts without the markers. The first marked letter wins;
// later single markers are just dropped.
ItemLabel ParseItemText(const std::string &raw) {
  ItemLabel label;
  size_t tab = raw.find('\t');
  std::string main = raw.substr(0, tab);
  if (tab != std::string::npos) label.keyText = raw.substr(tab + 1);
  for (size_t i = 0; i < main.size(); ++i) {
    if (main[i] == '~' && i + 1 < main.size()) {
      ++i;
      if (main[i] != '~' && label.mnemonic < 0) label.mnemonic = int(label.text.size());
    } else if (main[i] == '~') {
      continue;  // a trailing "~" marks nothing
    }
    label.text += main[i];
  }
  return label;
}

char MnemonicOf(const std::string &raw) {
  ItemLabel label = ParseItemText(raw);
  if (label.mnemonic < 0) return 0;
  return char(std::tolower(static_cast<unsigned char>(label.text[size_t(label.mnemonic)])));
}

bool IsSeparator(const MenuItemNode &item) {
  // Only the type bits decide: 0x2000-style words without any type bit are text items.
  return (item.style & (MIS_TEXT | MIS_BITMAP | MIS_SEPARATOR)) == MIS_SEPARATOR;
}

bool IsSelectable(const MenuItemNode &item) {
  return !IsSeparator(item) && !(item.style & MIS_STATIC) && !(item.attribute & MIA_DISABLED);
}

// The given list is searched completely before any submenu, so an id in it wins over a nested
// duplicate. The result and *parent hold only until the lists change; *parent is not written when
// nothing is found.
MenuItemNode *FindMenuItem(std::vector<MenuItemNode> &items, USHORT id, bool deep,
                           std::vector<MenuItemNode> **parent) {
  for (MenuItemNode &item : items)
    if (item.id == id) {
      if (parent) *parent = &items;
      return &item;
    }
  if (!deep) return nullptr;
  for (MenuItemNode &item : items)
    if (MenuItemNode *found = FindMenuItem(item.items, id, true, parent)) return found;
  return nullptr;
}

bool MenuModel::SetAttr(USHORT id, bool deep, USHORT mask, USHORT value) {
  std::lock_guard<std::mutex> lock(mutex_);
  MenuItemNode *item = FindMenuItem(items_, id, deep);
  if (!item) return false;
  // Bits outside mask survive: attribute 5 with mask 3 and value 2 becomes 4 | 2 = 6.
  item->attribute = USHORT((item->attribute & ~mask) | (value & mask));
  return true;
}

bool MenuModel::QueryAttr(USHORT id, bool deep, USHORT mask, USHORT *value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  MenuItemNode *item = FindMenuItem(const_cast<std::vector<MenuItemNode> &>(items_), id, deep);
  if (!item) return false;
  *value = item->attribute & mask;
  return true;
}

bool MenuModel::SetText(USHORT id, const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  MenuItemNode *item = FindMenuItem(items_, id, true);
  if (!item) return false;
  item->text = text;
  return true;
}

bool MenuModel::QueryText(USHORT id, std::string *text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  MenuItemNode *item = FindMenuItem(const_cast<std::vector<MenuItemNode> &>(items_), id, true);
  if (!item) return false;
  *text = item->text;
  return true;
}

int MenuModel::Remove(USHORT id, bool deep) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MenuItemNode> *list = nullptr;
  MenuItemNode *item = FindMenuItem(items_, id, deep, &list);
  if (!item) return -1;
  // Pointer subtraction gives the index because the list is contiguous. The item's submenus go
  // with it.
  list->erase(list->begin() + (item - list->data()));
  return int(list->size());
}

bool MenuModel::Exists(USHORT id, bool deep) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindMenuItem(const_cast<std::vector<MenuItemNode> &>(items_), id, deep) != nullptr;
}

// The caller must hold mutex_ for as long as it uses the pointer; locking here would deadlock, as
// the mutex is not recursive.
const std::vector<MenuItemNode> *MenuModel::ListAt(const std::vector<int> &path) const {
  const std::vector<MenuItemNode> *list = &items_;
  for (int index : path) {
    if (index < 0 || size_t(index) >= list->size()) return nullptr;
    list = &(*list)[size_t(index)].items;
  }
  return list;
}

std::vector<MenuItemNode> MenuModel::Items(const std::vector<int> &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<MenuItemNode> *list = ListAt(path);
  return list ? *list : std::vector<MenuItemNode>();
}

}  // namespace host
