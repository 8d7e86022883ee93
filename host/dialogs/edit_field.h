// The text of an entry field with its cursor and selection, and what the editing keys do to it:
// text a dialog puts there is selected, so the first typed character replaces it; Home, End and
// the arrows move (with Shift they select); Ctrl+A selects all; Ctrl+C, Ctrl+X and Ctrl+V (and
// Ctrl+Insert, Shift+Delete, Shift+Insert) go through the clipboard.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host_types.h"

namespace host {

class EditField {
 public:
  struct Clipboard {
    std::function<std::string()> get;
    std::function<void(const std::string &)> set;
  };

  explicit EditField(size_t maxBytes = 1024) : maxBytes_(maxBytes) {}

  // Text put there by the dialog (UTF-8): all of it selected, the cursor at its end.
  void SetText(const std::string &utf8);
  const std::string &Text() const { return text_; }
  // Byte offsets, always on character boundaries; the selection runs between them.
  size_t Cursor() const { return cursor_; }
  size_t Anchor() const { return anchor_; }
  size_t SelectionStart() const { return cursor_ < anchor_ ? cursor_ : anchor_; }
  size_t SelectionEnd() const { return cursor_ < anchor_ ? anchor_ : cursor_; }
  bool HasSelection() const { return cursor_ != anchor_; }
  std::string SelectedText() const { return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

  // Replaces the selection (or inserts at the cursor); control characters are left out and
  // the text stays within its length, cut at a character boundary.
  void Insert(const std::string &utf8);
  void SelectAll();
  // Puts the cursor at byte offset pos (moved back to a character boundary); extend keeps the
  // anchor where it is.
  void MoveTo(size_t pos, bool extend);

  // A WM_CHAR key-down: true when the field took it (the dialog then ignores it).
  bool Key(USHORT fs, USHORT ch, USHORT vk, const Clipboard &clipboard);

 private:
  size_t PreviousBoundary(size_t pos) const;
  size_t NextBoundary(size_t pos) const;
  void DeleteSelection();

  std::string text_;
  size_t cursor_ = 0, anchor_ = 0;
  size_t maxBytes_;
};

}  // namespace host
