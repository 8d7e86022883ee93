// WinFileDlg: the standard file dialog. One panel window inside a dialog frame draws the
// file-name field, the drive, directory and file lists and the OK and Cancel buttons, and keeps
// a focus of its own among them; FileDialogModel decides what is listed and chosen.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "dialogs/dialogs.h"
#include "dialogs/edit_field.h"
#include "dialogs/file_dialog_model.h"
#include "dialogs/layout.h"
#include "dialogs/painter.h"
#include "dialogs/registry.h"
#include "display/display.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "testing_ctl.h"

namespace host {

namespace {

constexpr PCSZ kPanelClass = "#host.filedlg";
constexpr ULONG HM_SUBMIT = 0x0F40;  // mp1: heap std::string to type into the field, then Enter
constexpr ULONG HM_CANCEL = 0x0F41;

// The order matters: Tab steps through these values, focus - kFiles indexes FileDialog::lists, and
// kOk + i names a button. kAreas is the count used for wrapping around.
enum Area { kField, kFiles, kDirs, kDrives, kOk, kCancel, kAreas };

struct ListView {
  int selected = -1;
  int top = 0;  // first row shown
};

// State of one open dialog, shared by the panel, the frame procedure, WinFileDlg and the testing
// functions. The model exists only from the setup in WinFileDlg until its message loop ends; while
// it is null the panel leaves its messages to the default procedure.
struct FileDialog {
  std::mutex mutex;  // model and field: read by tests from other threads
  PFILEDLG record = nullptr;
  HWND dialog = NULLHANDLE;
  HWND panel = NULLHANDLE;
  std::unique_ptr<FileDialogModel> model;
  EditField field{4 * CCHMAXPATH};
  int focus = kField;
  ListView lists[3];  // kFiles, kDirs, kDrives
  // Set by Submit once a name is accepted. WinFileDlg reports DID_OK only if this is set too, so a
  // dismissal with DID_OK from elsewhere counts as a cancel.
  bool chosen = false;
};

// Keyed by the dialog frame's window handle; the panel finds its entry through its owner.
WindowRegistry<FileDialog> &FileDialogs() {
  static WindowRegistry<FileDialog> registry;
  return registry;
}

// Panel geometry, from the top of the panel down.
struct PanelLayout {
  LONG width = 0, height = 0;
  LONG row = 0;     // list row height
  RECTL dirLine{}, fieldLabel{}, field{}, listLabels{};
  RECTL lists[3]{};  // files, dirs, drives
  RECTL ok{}, cancel{};
};

// Window coordinates grow upward from the bottom left, so y starts at the top margin and falls
// with each line, while the buttons are placed from the bottom. The lists take the height between.
// Painting, keys and mouse all use this one layout, so a click lands on what was drawn.
PanelLayout Layout(LONG width, LONG height) {
  const FontInfo &f = UiFont();
  PanelLayout l;
  l.width = width;
  l.height = height;
  l.row = f.lineHeight + 2;
  LONG m = 10, line = f.lineHeight + 8;
  LONG y = height - m;
  l.dirLine = {m, y - line, width - m, y};
  y -= line;
  l.fieldLabel = {m, y - line, width - m, y};
  y -= line;
  l.field = {m, y - line, width - m, y};
  y -= line + 8;
  l.listLabels = {m, y - line, width - m, y};
  y -= line;
  LONG buttonH = f.lineHeight + 10;
  LONG bottom = m + buttonH + 12;
  // Margins and the two gaps between lists come off first. A width of 560 leaves 520: 65 for the
  // drives, 182 for the directories and the remaining 273 for the files.
  LONG avail = width - 2 * m - 2 * 10;
  LONG drivesW = std::max<LONG>(60, avail / 8), dirsW = (avail - drivesW) * 2 / 5;
  LONG x = m;
  // On screen the drives stand leftmost and the files rightmost, but the indexes follow Area, not
  // the position.
  l.lists[2] = {x, bottom, x + drivesW, y};
  x += drivesW + 10;
  l.lists[1] = {x, bottom, x + dirsW, y};
  x += dirsW + 10;
  l.lists[0] = {x, bottom, width - m, y};
  LONG bw = std::max<LONG>(80, TextWidth("Cancel") + 28);
  l.ok = {m, m, m + bw, m + buttonH};
  l.cancel = {m + bw + 10, m, m + 2 * bw + 10, m + buttonH};
  return l;
}

std::vector<std::string> DriveNames(const FileDialogModel &model) {
  std::vector<std::string> names;
  // Drive numbers count from 1, so 3 gives "C:".
  for (uint32_t d : model.Drives()) names.push_back(std::string(1, char('A' + d - 1)) + ":");
  return names;
}

// The list is built anew on each call, so a stored row number has to be checked against the size
// of the result before it is used.
std::vector<std::string> ListItems(const FileDialog &fd, int list) {
  if (list == 0) return fd.model->Files();
  if (list == 1) return fd.model->Directories();
  return DriveNames(*fd.model);
}

int VisibleRows(const PanelLayout &l, int list) {
  // The 4 is the inset of 2 pels at the top and the bottom of the box. At least one row is
  // reported, however low the box is.
  return std::max<int>(1, int((l.lists[list].yTop - l.lists[list].yBottom - 4) / l.row));
}

// Brings selected and top back into range for the current items. With 10 rows, top 0 and selected
// 14, top becomes 5, so row 14 is the last one shown. An empty list ends with selected -1 and top
// 0. Paint calls this before drawing, so the key code only has to change selected.
void KeepVisible(FileDialog &fd, const PanelLayout &l, int list) {
  ListView &v = fd.lists[list];
  int rows = VisibleRows(l, list);
  int count = int(ListItems(fd, list).size());
  if (v.selected >= count) v.selected = count - 1;
  if (v.selected >= 0) {
    if (v.selected < v.top) v.top = v.selected;
    if (v.selected >= v.top + rows) v.top = v.selected - rows + 1;
  }
  v.top = std::max(0, std::min(v.top, std::max(0, count - rows)));
}

PanelLayout PanelLayoutOf(HWND panel) {
  RECTL r{};
  WinQueryWindowRect(panel, &r);
  return Layout(r.xRight, r.yTop);
}

// After the model moved to another directory or pattern.
void Relisted(FileDialog &fd) {
  // Row numbers of the old listing mean nothing in the new one, so each list starts again
  // unselected at its top; only the current drive is then marked.
  for (ListView &v : fd.lists) v = ListView();
  std::vector<uint32_t> drives = fd.model->Drives();
  auto it = std::find(drives.begin(), drives.end(), fd.model->Drive());
  if (it != drives.end()) fd.lists[2].selected = int(it - drives.begin());
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first byte of the field's text shown in a box room pels wide: the cursor stays in view.
size_t FirstShown(const EditField &field, LONG room) {
  const std::string &text = field.Text();
  size_t from = 0;
  // Whole characters are dropped from the left until the text up to the cursor fits. The result is
  // worked out from 0 on each call and not stored, which lets FieldOffsetAt arrive at the same
  // start as PaintField.
  while (from < field.Cursor() && TextWidth(text.substr(from, field.Cursor() - from)) > room) {
    ++from;
    while (from < text.size() && IsContinuation(text[from])) ++from;
  }
  return from;
}

// Text starts 4 pels inside the box, which leaves 8 at the right where the cursor bar can stand
// after the last character.
LONG FieldRoom(const RECTL &box) { return box.xRight - box.xLeft - 12; }

// The field's text from where the cursor shows, its selection highlighted while it has the
// focus, and the cursor.
void PaintField(const Painter &p, const RECTL &box, int baseline, const EditField &field, bool focused) {
  const std::string &text = field.Text();
  LONG room = FieldRoom(box);
  size_t from = FirstShown(field, room);
  size_t to = text.size();  // one past the last byte shown
  // Trims the right end in the same way, a whole character at a time.
  while (to > from && TextWidth(text.substr(from, to - from)) > room) {
    --to;
    while (to > from && IsContinuation(text[to])) --to;
  }
  int x0 = int(box.xLeft + 4);
  auto xAt = [&](size_t pos) {
    // Positions outside the shown part are moved to its edge, so a selection that runs out of view
    // is highlighted only up to there.
    pos = std::min(std::max(pos, from), to);
    return x0 + TextWidth(text.substr(from, pos - from));
  };
  size_t s0 = std::max(field.SelectionStart(), from), s1 = std::min(field.SelectionEnd(), to);
  if (focused && s0 < s1) {
    p.Text(x0, baseline, text.substr(from, s0 - from), colors::kText);
    // The highlight has to be filled before its text is drawn, or it would cover the text.
    p.Fill({xAt(s0), box.yBottom + 3, xAt(s1), box.yTop - 3}, colors::kHilite);
    p.Text(xAt(s0), baseline, text.substr(s0, s1 - s0), colors::kHiliteText);
    p.Text(xAt(s1), baseline, text.substr(s1, to - s1), colors::kText);
  } else {
    p.Text(x0, baseline, text.substr(from, to - from), colors::kText);
  }
  if (focused) {
    int cx = xAt(field.Cursor());
    p.Fill({cx, box.yBottom + 3, cx + 1, box.yTop - 3}, colors::kText);
  }
}

// Draws the whole panel from the current state. The caller holds fd.mutex. It also writes to fd,
// since KeepVisible may adjust the selection and scroll position of each list.
void Paint(HWND panel, FileDialog &fd) {
  Painter p(panel);
  if (!p.ok()) return;
  PanelLayout l = Layout(p.width(), p.height());
  const FontInfo &f = UiFont();
  // Centres a line of text in the box: with a box 24 high, a line height of 16 and a descent of 4,
  // the baseline lies 4 + 4 = 8 above the bottom.
  auto baseline = [&](const RECTL &r) { return int(r.yBottom + (r.yTop - r.yBottom - f.lineHeight) / 2 + f.descent); };
  p.Fill({0, 0, p.width(), p.height()}, colors::kFace);
  std::string dir = "Directory:  " + fd.model->Directory();
  p.Text(int(l.dirLine.xLeft), baseline(l.dirLine), dir, colors::kText);
  p.Label(int(l.fieldLabel.xLeft), baseline(l.fieldLabel), "File ~name:", colors::kText);
  p.Fill(l.field, colors::kField);
  p.Bevel(l.field, false);
  PaintField(p, l.field, baseline(l.field), fd.field, fd.focus == kField);
  const char *labels[3] = {"~Files  (pattern ", "~Directories", "Dri~ves"};
  for (int i = 0; i < 3; ++i) {
    std::string label = labels[i];
    if (i == 0) label += fd.model->Pattern() + ")";
    p.Label(int(l.lists[i].xLeft), baseline(l.listLabels), label, colors::kText);
    const RECTL &box = l.lists[i];
    p.Fill(box, colors::kField);
    p.Bevel(box, false);
    if (fd.focus == kFiles + i) p.Outline({box.xLeft - 2, box.yBottom - 2, box.xRight + 2, box.yTop + 2}, colors::kText);
    std::vector<std::string> items = ListItems(fd, i);
    KeepVisible(fd, l, i);
    const ListView &v = fd.lists[i];
    int rows = VisibleRows(l, i);
    Painter clip(panel);
    for (int r = 0; r < rows && v.top + r < int(items.size()); ++r) {
      int index = v.top + r;
      LONG top = box.yTop - 2 - r * l.row;
      RECTL row{box.xLeft + 2, top - l.row, box.xRight - 2, top};
      bool sel = index == v.selected;
      // The selected row stays marked in grey when its list lacks the focus, so the current file,
      // directory and drive can still be told.
      if (sel) p.Fill(row, fd.focus == kFiles + i ? colors::kHilite : 0xC8C8C8);
      std::string text = items[size_t(index)];
      while (text.size() > 1 && TextWidth(text) > row.xRight - row.xLeft - 8) text.pop_back();
      p.Text(int(row.xLeft + 4), baseline(row), text,
             sel && fd.focus == kFiles + i ? colors::kHiliteText : colors::kText);
    }
    if (int(items.size()) > rows) {
      // Where the shown rows lie in the whole list.
      LONG h = box.yTop - box.yBottom - 4;
      // The thumb's share of the track is the share of rows shown, but at least 8 pels. With a
      // track of 200, 10 rows and 40 items it is 50 high, and at the last top, 30, pos is 150, so
      // it ends exactly at the bottom.
      LONG thumb = std::max<LONG>(8, h * rows / LONG(items.size()));
      LONG pos = (h - thumb) * v.top / std::max(1, int(items.size()) - rows);
      p.Fill({box.xRight - 6, box.yTop - 2 - pos - thumb, box.xRight - 2, box.yTop - 2 - pos}, colors::kShadow);
    }
  }
  const RECTL *buttons[2] = {&l.ok, &l.cancel};
  const char *texts[2] = {"OK", "Cancel"};
  for (int i = 0; i < 2; ++i) {
    const RECTL &b = *buttons[i];
    p.Fill(b, colors::kFace);
    // OK has its outline whatever the focus, as the button that Enter in the field stands for.
    if (i == 0 || fd.focus == kOk + i) p.Outline(b, colors::kText);
    RECTL inner{b.xLeft + 1, b.yBottom + 1, b.xRight - 1, b.yTop - 1};
    p.Bevel(inner, true);
    if (fd.focus == kOk + i) p.Outline({b.xLeft + 4, b.yBottom + 3, b.xRight - 4, b.yTop - 3}, colors::kShadow);
    p.Text(int(b.xLeft + (b.xRight - b.xLeft - TextWidth(texts[i])) / 2), baseline(b), texts[i], colors::kText);
  }
}

void Finish(FileDialog &fd, ULONG result) { WinDismissDlg(fd.dialog, result); }

// OK, or Enter in the field: choose, go to a directory, or take a new pattern.
void Submit(FileDialog &fd) {
  std::string text = fd.field.Text();
  Trace("filefield", text);
  // A blank field falls back on the selected file, so OK still works after the name was erased.
  if (text.find_first_not_of(' ') == std::string::npos && fd.lists[0].selected >= 0)
    text = fd.model->Files()[size_t(fd.lists[0].selected)];
  std::string full;
  // The limit leaves one byte of szFullFile for the terminator.
  FileDialogModel::Outcome outcome = fd.model->Submit(text, &full, CCHMAXPATH - 1);
  if (outcome == FileDialogModel::Outcome::Chosen) {
    // The dialog procedure has the last word on the name; a zero reply keeps the dialog open with
    // the field unchanged.
    if (!LONGFROMMR(WinSendMsg(fd.dialog, FDM_VALIDATE, MPFROMP(full.c_str()), MPVOID))) return;
    // Clearing the whole array and copying at most its size less one leaves the name terminated.
    std::memset(fd.record->szFullFile, 0, sizeof fd.record->szFullFile);
    std::memcpy(fd.record->szFullFile, full.data(), std::min(full.size(), sizeof fd.record->szFullFile - 1));
    fd.chosen = true;
    Finish(fd, DID_OK);
  } else if (outcome == FileDialogModel::Outcome::Navigated) {
    Relisted(fd);
    fd.field.SetText("");
  } else {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
  }
}

// Enter or a double click on a list row.
void Activate(FileDialog &fd, int list) {
  const ListView &v = fd.lists[list];
  // Nothing is selected in an empty list, and the listing may have become shorter since the row
  // was picked.
  if (v.selected < 0) return;
  std::vector<std::string> items = ListItems(fd, list);
  if (size_t(v.selected) >= items.size()) return;
  const std::string name = items[size_t(v.selected)];
  if (list == 0) {
    // A file takes the same way as a typed name, so FDM_VALIDATE is asked here too.
    fd.field.SetText(name);
    Submit(fd);
  } else if (list == 1) {
    if (fd.model->OpenDirectory(name)) Relisted(fd);
  } else {
    std::vector<uint32_t> drives = fd.model->Drives();
    // The row number serves as an index because DriveNames keeps the order of Drives.
    if (fd.model->ChangeDrive(drives[size_t(v.selected)])) Relisted(fd);
  }
}

// Selecting a file also puts its name into the field, ready for OK. Directories and drives leave
// the field alone until they are activated.
void Select(FileDialog &fd, int list, int index) {
  fd.lists[list].selected = index;
  if (list == 0 && index >= 0) {
    std::vector<std::string> files = fd.model->Files();
    if (size_t(index) < files.size()) fd.field.SetText(files[size_t(index)]);
  }
}

// Handles a key for the area that has the focus. The caller holds fd.mutex, which is not
// recursive, so nothing called from here may lock it again.
void Key(HWND panel, FileDialog &fd, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if (fs & KC_KEYUP) return;
  USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  USHORT ch = SHORT1FROMMP(mp2);
  bool shift = fs & KC_SHIFT;
  if ((fs & KC_ALT) && vk == VK_F4) {
    // Posted, not sent, so that the frame handles it after this key is done and the lock is
    // released.
    WinPostMsg(fd.dialog, WM_CLOSE, MPVOID, MPVOID);
    return;
  }
  if (fd.focus == kField) {
    EditField::Clipboard clipboard{[] { return Display::Get().Clipboard(); },
                                   [](const std::string &text) { Display::Get().SetClipboard(text); }};
    // The field gets the key first. It declines Tab, Enter and Esc, which then reach the dialog's
    // own handling below.
    if (fd.field.Key(fs, ch, vk, clipboard)) return;
  }
  // This test has to follow the field's turn, or Ctrl+C and the other clipboard keys would never
  // get there.
  if (fs & (KC_ALT | KC_CTRL)) return;
  PanelLayout l = PanelLayoutOf(panel);
  // Gives -1 for the field and 3 or 4 for the buttons, hence the range check.
  int list = fd.focus - kFiles;
  bool inList = list >= 0 && list < 3;
  switch (vk) {
    case VK_ESC:
      Finish(fd, DID_CANCEL);
      return;
    case VK_TAB:
    case VK_BACKTAB:
      // Adding kAreas - 1 steps back without a negative remainder: from kField, (0 + 5) % 6 is 5,
      // which is kCancel.
      fd.focus = (fd.focus + ((vk == VK_BACKTAB || shift) ? kAreas - 1 : 1)) % kAreas;
      if (fd.focus == kField) fd.field.SelectAll();  // as a field one tabs into
      // A list entered for the first time gets its first row selected, so that the arrows and
      // Enter have a row to start from.
      if (fd.focus >= kFiles && fd.focus <= kDrives && fd.lists[fd.focus - kFiles].selected < 0 &&
          !ListItems(fd, fd.focus - kFiles).empty())
        Select(fd, fd.focus - kFiles, 0);
      return;
    case VK_ENTER:
    case VK_NEWLINE:
      // Enter acts on the focused list or on Cancel; from the field and from OK it submits.
      if (fd.focus == kCancel) Finish(fd, DID_CANCEL);
      else if (inList) Activate(fd, list);
      else Submit(fd);
      return;
    case VK_SPACE:
      if (fd.focus == kOk) {
        Submit(fd);
        return;
      }
      if (fd.focus == kCancel) {
        Finish(fd, DID_CANCEL);
        return;
      }
      break;
    default:
      break;
  }
  if (inList) {
    int count = int(ListItems(fd, list).size());
    int rows = VisibleRows(l, list);
    int sel = fd.lists[list].selected;
    switch (vk) {
      case VK_DOWN: sel = std::min(count - 1, sel + 1); break;
      case VK_UP: sel = std::max(0, sel - 1); break;
      case VK_PAGEDOWN: sel = std::min(count - 1, sel + rows); break;
      case VK_PAGEUP: sel = std::max(0, sel - rows); break;
      case VK_HOME: sel = 0; break;
      case VK_END: sel = count - 1; break;
      default:
        if (ch > ' ' && ch < 128) {
          // A letter goes to the next name that starts with it.
          std::vector<std::string> items = ListItems(fd, list);
          for (int k = 1; k <= count; ++k) {
            // The search starts after the selected row, wraps around and tests that row last, so
            // repeating a letter cycles through its names. Adding count keeps the sum positive;
            // with sel -1 and five items the first row tested is 0.
            int i = (sel + k + count) % count;
            if (!items[size_t(i)].empty() && std::tolower(static_cast<unsigned char>(items[size_t(i)][0])) == std::tolower(ch)) {
              sel = i;
              break;
            }
          }
        }
        break;
    }
    // In an empty list sel can be -1 and nothing is selected; otherwise a list without a selection
    // gets row 0.
    if (count > 0) Select(fd, list, std::max(0, sel));
  }
}

// The right and top edges are exclusive, so rectangles that touch do not both claim a point.
bool Inside(const RECTL &r, LONG x, LONG y) { return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop; }

// The character boundary of the field's text nearest to x (as PaintField lays it out).
size_t FieldOffsetAt(const PanelLayout &l, const EditField &field, LONG x) {
  const std::string &text = field.Text();
  size_t from = FirstShown(field, FieldRoom(l.field));
  LONG x0 = l.field.xLeft + 4;
  size_t best = from;
  for (size_t pos = from; pos <= text.size(); ++pos) {
    if (pos < text.size() && IsContinuation(text[pos])) continue;
    LONG px = x0 + TextWidth(text.substr(from, pos - from));
    if (px > x) {
      // best is the last boundary at or left of x, and the closer of the two wins. With boundaries
      // at 10 and 18, x 13 gives the left one, as 3 <= 5. Left of the text the difference is
      // negative and the first shown offset is returned.
      LONG before = x0 + TextWidth(text.substr(from, best - from));
      return (x - before) <= (px - x) ? best : pos;
    }
    best = pos;
  }
  return text.size();
}

void Mouse(HWND panel, FileDialog &fd, ULONG msg, LONG x, LONG y) {
  PanelLayout l = PanelLayoutOf(panel);
  if (Inside(l.field, x, y)) {
    if (fd.focus != kField) {
      // The click that brings the focus selects the whole text, as tabbing in does; only later
      // clicks place the cursor.
      fd.focus = kField;
      fd.field.SelectAll();
    } else if (msg == WM_BUTTON1DBLCLK) {
      fd.field.SelectAll();
    } else {
      fd.field.MoveTo(FieldOffsetAt(l, fd.field, x), false);
    }
    return;
  }
  if (Inside(l.ok, x, y)) {
    // A double click begins with an ordinary WM_BUTTON1DOWN that has already submitted, so its
    // second message must not do so again.
    if (msg == WM_BUTTON1DOWN) Submit(fd);
    return;
  }
  if (Inside(l.cancel, x, y)) {
    if (msg == WM_BUTTON1DOWN) Finish(fd, DID_CANCEL);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (!Inside(l.lists[i], x, y)) continue;
    fd.focus = kFiles + i;
    // Rows are counted down from the inset top edge. With yTop 300, row height 18 and y 270, 28 /
    // 18 gives 1, the second row shown. Space below the last item yields an index past the end and
    // is ignored.
    int index = fd.lists[i].top + int((l.lists[i].yTop - 2 - y) / l.row);
    if (index < 0 || index >= int(ListItems(fd, i).size())) return;
    Select(fd, i, index);
    if (msg == WM_BUTTON1DBLCLK) Activate(fd, i);
    return;
  }
}

MRESULT EXPENTRY PanelProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The shared pointer keeps the state alive for the length of this message, even if the dialog is
  // taken out of the registry meanwhile.
  std::shared_ptr<FileDialog> fd = FileDialogs().Get(WinQueryWindow(hwnd, QW_OWNER));
  if (!fd || !fd->model) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT: {
      PaintScope scope(hwnd);
      std::lock_guard<std::mutex> lock(fd->mutex);
      Paint(hwnd, *fd);
      return 0;
    }
    case WM_CHAR: {
      {
        std::lock_guard<std::mutex> lock(fd->mutex);
        Key(hwnd, *fd, mp1, mp2);
      }
      // The repaint is requested after the lock's scope has ended, because WM_PAINT takes the same
      // mutex.
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      {
        std::lock_guard<std::mutex> lock(fd->mutex);
        // The casts to SHORT keep the sign: a coordinate of FFFF is -1, not 65535.
        Mouse(hwnd, *fd, msg, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEWHEEL: {
      {
        std::lock_guard<std::mutex> lock(fd->mutex);
        PanelLayout l = PanelLayoutOf(hwnd);
        LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
        for (int i = 0; i < 3; ++i)
          if (Inside(l.lists[i], x, y)) fd->lists[i].top -= 3 * SHORT(SHORT2FROMMP(mp2));
        // Scrolling does not check the range, so each top is brought back to between 0 and the
        // last full page.
        for (int i = 0; i < 3; ++i) {
          int rows = VisibleRows(l, i), count = int(ListItems(*fd, i).size());
          fd->lists[i].top = std::max(0, std::min(fd->lists[i].top, std::max(0, count - rows)));
        }
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case HM_SUBMIT: {
      // Takes ownership of the string that FileDialogSubmit allocated, so it is freed however the
      // case ends.
      std::unique_ptr<std::string> text(static_cast<std::string *>(PVOIDFROMMP(mp1)));
      {
        std::lock_guard<std::mutex> lock(fd->mutex);
        fd->field.SetText(*text);
        fd->focus = kField;
        Submit(*fd);
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case HM_CANCEL:
      // Needs no lock, since Finish reads just the dialog handle.
      Finish(*fd, DID_CANCEL);
      return MRFROMLONG(TRUE);
    case WM_SETFOCUS:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The dialog being created on this thread: its first messages come before it is registered.
thread_local std::shared_ptr<FileDialog> creating;

// Passes the frame's messages to the caller's own dialog procedure when the record names one,
// otherwise to WinDefFileDlgProc. That is how an application gets to see FDM_FILTER and
// FDM_VALIDATE.
MRESULT EXPENTRY FileDialogFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<FileDialog> fd = FileDialogs().Get(hwnd);
  if (!fd) fd = creating;
  PFNWP proc = fd && fd->record && fd->record->pfnDlgProc ? fd->record->pfnDlgProc : WinDefFileDlgProc;
  if (msg == WM_INITDLG && fd && fd->panel) WinSetFocus(HWND_DESKTOP, fd->panel);
  return proc(hwnd, msg, mp1, mp2);
}

}  // namespace

// Has to run before WinFileDlg, which creates its panel by this class name.
void RegisterFileDialogClass(HAB hab) { WinRegisterClass(hab, kPanelClass, PanelProc, CS_PUBLIC, 0); }

namespace testing {

std::vector<HWND> OpenFileDialogs() {
  std::vector<HWND> out;
  FileDialogs().ForEach([&](HWND hwnd, const std::shared_ptr<FileDialog> &fd) {
    std::lock_guard<std::mutex> lock(fd->mutex);
    // A dialog without a model is still being set up or already closing, and is left out.
    if (fd->model) out.push_back(hwnd);
  });
  return out;
}

bool QueryFileDialog(HWND dialog, FileDialogInfo *info) {
  std::shared_ptr<FileDialog> fd = FileDialogs().Get(dialog);
  if (!fd || !info) return false;
  // Held for all the fields, so they describe one state even while the dialog's thread is working.
  std::lock_guard<std::mutex> lock(fd->mutex);
  if (!fd->model) return false;
  info->title = WindowText(dialog);
  info->directory = fd->model->Directory();
  info->pattern = fd->model->Pattern();
  info->fileName = fd->field.Text();
  info->selected = fd->field.SelectedText();
  info->drives = DriveNames(*fd->model);
  info->directories = fd->model->Directories();
  info->files = fd->model->Files();
  return true;
}

bool FileDialogSubmit(HWND dialog, const std::string &text) {
  std::shared_ptr<FileDialog> fd = FileDialogs().Get(dialog);
  if (!fd || !fd->panel) return false;
  // The message outlives this call, so the text travels on the heap. Once posted it belongs to the
  // panel; if posting fails it is deleted here.
  auto *copy = new std::string(text);
  if (WinPostMsg(fd->panel, HM_SUBMIT, MPFROMP(copy), MPVOID)) return true;
  delete copy;
  return false;
}

bool FileDialogCancel(HWND dialog) {
  std::shared_ptr<FileDialog> fd = FileDialogs().Get(dialog);
  return fd && fd->panel && WinPostMsg(fd->panel, HM_CANCEL, MPVOID, MPVOID);
}

}  // namespace testing

}  // namespace host

using namespace host;

extern "C" {

MRESULT EXPENTRY WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case FDM_FILTER:
    case FDM_VALIDATE:
      // TRUE lists the file for FDM_FILTER and accepts the name for FDM_VALIDATE, so without a
      // procedure of its own a caller gets every match.
      return MRFROMLONG(TRUE);
    case FDM_ERROR:
      return MRFROMLONG(0);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// Runs the dialog to its end before returning. The outcome is in the record: lReturn tells OK from
// Cancel and lSRC holds the error. The window is already destroyed by then, so the returned handle
// only tells success from failure.
HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild) {
  if (!pfild) {
    SetLastError(PMERR_NULL_POINTER);
    return NULLHANDLE;
  }
  if (pfild->cbSize != FILEDLG_CBSIZE && pfild->cbSize != sizeof(FILEDLG)) {
    pfild->lSRC = FDS_ERR_INVALID_VERSION;
    SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    return NULLHANDLE;
  }
  pfild->lReturn = 0;
  pfild->lSRC = FDS_SUCCESSFUL;
  // The record's initial text may lack its terminator: read at most the field.
  std::string initial(pfild->szFullFile, strnlen(pfild->szFullFile, sizeof pfild->szFullFile));
  const FontInfo &font = UiFont();
  int avg = std::max(1, font.averageWidth);
  DialogSpec spec;
  spec.title = pfild->pszTitle ? pfild->pszTitle : ((pfild->fl & FDS_SAVEAS_DIALOG) ? "Save As" : "Open");
  spec.style = FS_DLGBORDER;
  spec.flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  spec.inner = {std::max<LONG>(560, 72 * avg), std::max<LONG>(400, 26 * font.lineHeight)};
  SIZEL size = DialogFrameSize(spec);
  SIZEL screen{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  RECTL area{0, 0, screen.cx, screen.cy};
  if (hwndOwner && hwndOwner != HWND_DESKTOP) DesktopRect(TopLevelOf(hwndOwner), &area);
  LONG x = (area.xLeft + area.xRight - size.cx) / 2, y = (area.yBottom + area.yTop - size.cy) / 2;
  // Without FDS_CENTER the record's x and y count from the lower left corner of the owner's frame,
  // or of the screen when there is no owner.
  if (!(pfild->fl & FDS_CENTER)) {
    x = area.xLeft + pfild->x;
    y = area.yBottom + pfild->y;
  }
  RECTL r = KeepOnScreen({x, y, x + size.cx, y + size.cy}, screen);
  ControlSpec panel;
  panel.className = kPanelClass;
  panel.style = WS_VISIBLE | WS_TABSTOP;
  panel.rect = {0, 0, spec.inner.cx, spec.inner.cy};
  panel.id = 1000;
  spec.controls.push_back(panel);

  auto fd = std::make_shared<FileDialog>();
  fd->record = pfild;
  // Lets FileDialogFrameProc find the record during creation, when there is no handle to register
  // yet.
  creating = fd;
  HWND dlg = CreateDialogWindow(hwndOwner, FileDialogFrameProc, spec, r.xLeft, r.yBottom,
                                pfild->usDlgId, nullptr);
  creating.reset();
  if (!dlg) {
    pfild->lSRC = FDS_ERR_INVALID_DIALOG;
    return NULLHANDLE;
  }
  fd->dialog = dlg;
  std::vector<HWND> controls = DialogControls(dlg);
  fd->panel = controls.empty() ? NULLHANDLE : controls[0];
  // Must come before the model starts: listing sends FDM_FILTER to the frame, and with creating
  // already reset only the registry leads to the caller's procedure.
  FileDialogs().Set(dlg, fd);
  {
    std::lock_guard<std::mutex> lock(fd->mutex);
    // Captures the handle and not fd, because a shared pointer to fd inside its own model would
    // keep both alive for good.
    fd->model = std::make_unique<FileDialogModel>([dlg](const std::string &name) {
      return LONGFROMMR(WinSendMsg(dlg, FDM_FILTER, MPFROMP(name.c_str()), MPVOID)) != 0;
    });
    fd->model->Start(initial);
    fd->field.SetText(fd->model->InitialName());
    Relisted(*fd);
  }
  if (fd->panel) {
    WinSetFocus(HWND_DESKTOP, fd->panel);
    WinInvalidateRect(fd->panel, nullptr, FALSE);
  }
  ULONG result = RunDialog(dlg);
  pfild->lReturn = (result == DID_OK && fd->chosen) ? DID_OK : DID_CANCEL;
  {
    std::lock_guard<std::mutex> lock(fd->mutex);
    // Done under the lock and before the window goes, so a test that still holds fd finds no
    // model, and late panel messages get default handling.
    fd->model.reset();
  }
  FileDialogs().Remove(dlg);
  WinDestroyWindow(dlg);
  return dlg;
}

}  // extern "C"
