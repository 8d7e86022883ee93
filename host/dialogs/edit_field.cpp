/*
 * Edits one line of UTF-8 text held with two byte offsets, the cursor and the anchor, whose span
 * is the selection. Key turns a key-down into cursor moves, deletions and clipboard calls. Typed
 * and pasted text both end in Insert, which first deletes the selection, then filters the new text
 * and cuts it to the room left. The offsets stay on character boundaries, because erasing or
 * inserting inside a sequence would leave broken UTF-8.
 */
#include "dialogs/edit_field.h"

#include <cctype>

#include "host_win.h"
#include "internal/wm.h"

namespace host {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The printable characters of a text as valid UTF-8: control characters, stray bytes and
// broken sequences are left out.
std::string Printable(const std::string &utf8) {
  std::string out;
  const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
  size_t n = utf8.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The sequence must fit in the rest of the text, and lead bytes C0 and C1 are refused because
    // they could only encode ASCII in two bytes. A failure skips a single byte: of E2 41 the E2
    // goes and the 'A' stays.
    bool ok = len > 0 && i + len <= n && !(len == 2 && c < 0xC2);
    for (size_t k = 1; ok && k < len; ++k) ok = IsContinuation(s[i + k]);
    if (!ok) {
      ++i;
      continue;
    }
    if (len > 1 || (c >= 0x20 && c != 0x7F)) out.append(utf8, i, len);
    i += len;
  }
  return out;
}

}  // namespace

void EditField::SetText(const std::string &utf8) {
  text_.clear();
  cursor_ = anchor_ = 0;
  Insert(utf8);
  anchor_ = 0;
}

size_t EditField::PreviousBoundary(size_t pos) const {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && IsContinuation(static_cast<unsigned char>(text_[pos]))) --pos;
  return pos;
}

size_t EditField::NextBoundary(size_t pos) const {
  if (pos >= text_.size()) return text_.size();
  ++pos;
  while (pos < text_.size() && IsContinuation(static_cast<unsigned char>(text_[pos]))) ++pos;
  return pos;
}

void EditField::DeleteSelection() {
  size_t start = SelectionStart();
  text_.erase(start, SelectionEnd() - start);
  cursor_ = anchor_ = start;
}

void EditField::Insert(const std::string &utf8) {
  DeleteSelection();
  std::string add = Printable(utf8);
  // Measured after the selection is gone, so the bytes being replaced count as room.
  size_t room = maxBytes_ > text_.size() ? maxBytes_ - text_.size() : 0;
  if (add.size() > room) {
    // add[cut] is the first byte dropped; a continuation byte there means a split character. With
    // room 4 and two three-byte characters, cut moves from 4 to 3.
    size_t cut = room;
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(add[cut]))) --cut;
    add.resize(cut);
  }
  text_.insert(cursor_, add);
  cursor_ += add.size();
  anchor_ = cursor_;
}

void EditField::SelectAll() {
  anchor_ = 0;
  cursor_ = text_.size();
}

void EditField::MoveTo(size_t pos, bool extend) {
  if (pos > text_.size()) pos = text_.size();
  while (pos > 0 && pos < text_.size() && IsContinuation(static_cast<unsigned char>(text_[pos]))) --pos;
  cursor_ = pos;
  if (!extend) anchor_ = pos;
}

bool EditField::Key(USHORT fs, USHORT ch, USHORT vk, const Clipboard &clipboard) {
  if (fs & (KC_KEYUP | KC_ALT)) return false;
  bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL;
  auto copy = [&] {
    if (HasSelection() && clipboard.set) clipboard.set(SelectedText());
  };
  auto paste = [&] {
    if (clipboard.get) Insert(clipboard.get());
  };
  if (!(fs & KC_VIRTUALKEY)) vk = 0;
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
      bool left = vk == VK_LEFT;
      // Without Shift an arrow first collapses the selection to its edge on that side.
      if (HasSelection() && !shift)
        MoveTo(left ? SelectionStart() : SelectionEnd(), false);
      else
        MoveTo(left ? PreviousBoundary(cursor_) : NextBoundary(cursor_), shift);
      return true;
    }
    case VK_HOME:
    case VK_END:
      MoveTo(vk == VK_HOME ? 0 : text_.size(), shift);
      return true;
    case VK_BACKSPACE:
      // A one-character selection is made for DeleteSelection to remove; at offset 0 it stays
      // empty and nothing goes.
      if (!HasSelection()) anchor_ = PreviousBoundary(cursor_);
      DeleteSelection();
      return true;
    case VK_DELETE:
      if (shift) copy();
      if (!HasSelection()) anchor_ = NextBoundary(cursor_);
      DeleteSelection();
      return true;
    case VK_INSERT:
      if (ctrl) copy();
      else if (shift) paste();
      return ctrl || shift;
    default:
      break;
  }
  if (ctrl) {
    // tolower is defined only for unsigned char values and EOF, so larger codes become 0 and match
    // no case.
    switch (ch < 128 ? std::tolower(ch) : 0) {
      case 'a': SelectAll(); return true;
      case 'c': copy(); return true;
      case 'x':
        copy();
        DeleteSelection();
        return true;
      case 'v': paste(); return true;
      default: return false;
    }
  }
  if ((fs & KC_CHAR) && ch >= 32 && ch != 127) {
    Insert(Utf8Of(ch));
    return true;
  }
  return false;
}

}  // namespace host
