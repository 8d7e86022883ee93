/*
 * Shows menu models as bars, pull-downs and pop-ups and runs menu mode, in which one root window
 * takes the input for the whole menu. StartMode gives the root focus and capture; MenuWindowProc
 * then passes input to MenuKey or MenuMouse, which move the hot item, open or close levels, or
 * call Choose. Choose ends menu mode before it posts a command. Window data lives in registries
 * keyed by handle, while the root holds the open pull-downs: level 0 is its own list, level n is
 * open[n - 1].
 */
#include "dialogs/menus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "dialogs/accel.h"
#include "dialogs/layout.h"
#include "dialogs/painter.h"
#include "dialogs/registry.h"
#include "host.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "testing_ctl.h"

namespace host {

namespace {

// A root (bar or pop-up) leaves root at NULLHANDLE; a pull-down stores its root's handle there.
// The windows of a menu share one model and differ in path: {2, 0} is the submenu of the first
// item in the pull-down of top item 2.
struct MenuWindow {
  std::shared_ptr<MenuModel> model;
  std::vector<int> path;  // the item list shown: {} for the top, {i} for the pull-down of item i
  bool bar = false;
  HWND root = NULLHANDLE;    // the window that holds the focus in menu mode (bar or pop-up)
  HWND target = NULLHANDLE;  // frame (bar) or the pop-up's target window
  // Menu mode, kept on the root only:
  bool active = false;
  int hot = -1;                // hot item of the root's list
  std::vector<HWND> open;      // open pull-downs, outermost first
  HWND focusBefore = NULLHANDLE;
  // Set while EndMenuMode runs, because destroying windows and moving the focus can send messages
  // that would enter it again.
  bool closing = false;
};

WindowRegistry<MenuWindow> &Menus() {
  static WindowRegistry<MenuWindow> registry;
  return registry;
}

// Geometry shared by painting and hit-testing.
int RowHeight() { return UiFont().lineHeight + 6; }
constexpr int kSeparatorHeight = 7;
int CheckColumn() { return UiFont().lineHeight + 4; }
constexpr int kBarPad = 9;
constexpr int kButtonSeparatorGap = 18;

struct ItemSpan {
  LONG a = 0, b = 0;  // left/right on the bar; top/bottom (from the window's top) in a pull-down
};

// Returns one span per item, so indices match the list. A first label 30 wide takes {2, 50}, with
// 9 of padding on both sides; a MIS_BUTTONSEPARATOR item after it starts at 68, as the gap belongs
// to no span.
std::vector<ItemSpan> BarSpans(const std::vector<MenuItemNode> &items) {
  std::vector<ItemSpan> spans;
  LONG x = 2;
  for (const MenuItemNode &item : items) {
    if (item.style & MIS_BUTTONSEPARATOR) x += kButtonSeparatorGap;
    LONG w = IsSeparator(item) ? 8 : LabelWidth(item.text) + 2 * kBarPad;
    spans.push_back({x, x + w});
    x += w;
  }
  return spans;
}

// Measures downward from the top edge, although window y grows upward, so users must convert. With
// line height 16 a row is 22 high: item, separator, item give {2, 24}, {24, 31}, {31, 53}.
std::vector<ItemSpan> PulldownSpans(const std::vector<MenuItemNode> &items) {
  std::vector<ItemSpan> spans;
  LONG y = 2;
  for (const MenuItemNode &item : items) {
    LONG h = IsSeparator(item) ? kSeparatorHeight : RowHeight();
    spans.push_back({y, y + h});
    y += h;
  }
  return spans;
}

// Takes the widest label and the widest key text separately, so both columns fit even when they
// come from different items. With line height 16, label 50 and key 40, the width is 20 + 50 + 68 +
// 16 = 154. The 4 in cy covers the 2 pixels above the first row and 2 below the last.
SIZEL PulldownSize(const std::vector<MenuItemNode> &items) {
  int label = 0, key = 0;
  for (const MenuItemNode &item : items) {
    ItemLabel l = ParseItemText(item.text);
    label = std::max(label, TextWidth(l.text));
    if (!l.keyText.empty()) key = std::max(key, TextWidth(l.keyText));
  }
  LONG cx = CheckColumn() + label + (key ? 28 + key : 0) + 14 + 2;
  LONG cy = 4;
  for (const MenuItemNode &item : items) cy += IsSeparator(item) ? kSeparatorHeight : RowHeight();
  return {std::max<LONG>(cx, 60), std::max<LONG>(cy, 8)};
}

// Centres a text line in a strip: height 22, line height 16 and descent 4 put the baseline 3 + 4 =
// 7 above bottom.
int Baseline(LONG bottom, LONG height) {
  const FontInfo &f = UiFont();
  return int(bottom + (height - f.lineHeight) / 2 + f.descent);
}

void InvalidateModelWindows(const std::shared_ptr<MenuModel> &model) {
  Menus().ForEach([&](HWND hwnd, const std::shared_ptr<MenuWindow> &w) {
    if (w->model == model) WinInvalidateRect(hwnd, nullptr, FALSE);
  });
}

// Gives null for a pull-down whose root has left the registry, so callers must check the result.
std::shared_ptr<MenuWindow> RootOf(const std::shared_ptr<MenuWindow> &w) {
  if (!w) return nullptr;
  if (w->root == NULLHANDLE) return w;
  return Menus().Get(w->root);
}

// The list a level shows: level 0 is the root's list, level n the n-th open pull-down's.
std::vector<int> PathAt(const MenuWindow &root, size_t level) {
  if (level == 0) return {};
  std::shared_ptr<MenuWindow> w = Menus().Get(root.open[level - 1]);
  return w ? w->path : std::vector<int>();
}

int HotAt(const MenuWindow &root, size_t level);
void SetHotAt(HWND rootHwnd, MenuWindow &root, size_t level, int hot);

// Hot items of the pull-downs are kept in their own windows.
struct PulldownState {
  int hot = -1;
};
WindowRegistry<PulldownState> &PulldownHot() {
  static WindowRegistry<PulldownState> registry;
  return registry;
}

// level may run from 0 to root.open.size(); open[level - 1] is read without a range check. -1
// means nothing is hot.
int HotAt(const MenuWindow &root, size_t level) {
  if (level == 0) return root.hot;
  std::shared_ptr<PulldownState> s = PulldownHot().Get(root.open[level - 1]);
  return s ? s->hot : -1;
}

void SetHotAt(HWND rootHwnd, MenuWindow &root, size_t level, int hot) {
  if (level == 0) {
    root.hot = hot;
    WinInvalidateRect(rootHwnd, nullptr, FALSE);
    return;
  }
  HWND w = root.open[level - 1];
  std::shared_ptr<PulldownState> s = PulldownHot().Get(w);
  if (s) s->hot = hot;
  WinInvalidateRect(w, nullptr, FALSE);
}

// With three pull-downs open, level 2 closes the third, then the second, and keeps the first.
void CloseFrom(MenuWindow &root, size_t level) {
  // Closes the pull-downs at `level` and deeper (level 1 is the first pull-down).
  while (root.open.size() >= level && !root.open.empty()) {
    HWND w = root.open.back();
    // The handle leaves open and both registries before the window is destroyed, so messages sent
    // during destruction find no menu data and get default handling.
    root.open.pop_back();
    Menus().Remove(w);
    PulldownHot().Remove(w);
    WinDestroyWindow(w);
  }
}

// A bar survives the end of menu mode, while a pop-up is destroyed. The caller must hold a
// shared_ptr to root: removing a pop-up drops the registry's reference, and root is still written
// after that.
void EndMenuMode(HWND rootHwnd, MenuWindow &root) {
  if (root.closing) return;
  root.closing = true;
  CloseFrom(root, 1);
  root.active = false;
  root.hot = -1;
  if (WinQueryCapture(HWND_DESKTOP) == rootHwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  WinInvalidateRect(rootHwnd, nullptr, FALSE);
  HWND back = root.focusBefore;
  root.focusBefore = NULLHANDLE;
  if (!root.bar) {
    Menus().Remove(rootHwnd);
    PulldownHot().Remove(rootHwnd);
    WinDestroyWindow(rootHwnd);
  }
  // The focus goes back last, once the pop-up is gone, and only if the earlier window still
  // exists.
  if (back && WinIsWindow(NULLHANDLE, back)) WinSetFocus(HWND_DESKTOP, back);
  root.closing = false;
}

// Wraps at both ends: from 0 with step -1 in a list of 3 gives (-1 % 3 + 3) % 3 = 2, and from -1
// with step 1 starts at item 0. Running k up to n returns to the start, so a lone candidate stays
// hot. Disabled items count here: they can be hot, but Choose refuses them.
int NextSelectable(const std::vector<MenuItemNode> &items, int from, int step) {
  int n = int(items.size());
  if (n == 0) return -1;
  for (int k = 1; k <= n; ++k) {
    int i = ((from + step * k) % n + n) % n;
    if (!IsSeparator(items[size_t(i)]) && !(items[size_t(i)].style & MIS_STATIC)) return i;
  }
  return -1;
}

// Opens the pull-down of item `index` of the list at `level` (which must be the deepest).
void OpenSubmenu(HWND rootHwnd, MenuWindow &root, size_t level, int index, bool selectFirst) {
  // Runs before the checks below, so moving to an item without a submenu still closes the old
  // pull-down.
  CloseFrom(root, level + 1);
  std::vector<int> path = PathAt(root, level);
  std::vector<MenuItemNode> items = root.model->Items(path);
  if (index < 0 || size_t(index) >= items.size() || items[size_t(index)].items.empty()) return;
  path.push_back(index);
  std::vector<MenuItemNode> sub = items[size_t(index)].items;
  SIZEL size = PulldownSize(sub);
  HWND parentWindow = level == 0 ? rootHwnd : root.open[level - 1];
  RECTL pr{};
  DesktopRect(parentWindow, &pr);
  LONG x, top;
  if (level == 0 && root.bar) {
    std::vector<ItemSpan> spans = BarSpans(items);
    x = pr.xLeft + spans[size_t(index)].a;
    top = pr.yBottom;
  } else {
    std::vector<ItemSpan> spans = PulldownSpans(items);
    // A cascaded list overlaps its parent by 4 and is raised by 2, the offset of its own first
    // row, which brings that row level with the item that opened it.
    x = pr.xRight - 4;
    top = pr.yTop - spans[size_t(index)].a + 2;
  }
  SIZEL screen{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  RECTL r = KeepOnScreen({x, top - size.cy, x + size.cx, top}, screen);
  // Created hidden and shown only after its model, path and hot item are registered, because
  // MenuWindowProc cannot paint a handle that has no data.
  HWND w = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", WS_SAVEBITS, r.xLeft, r.yBottom, size.cx, size.cy,
                           rootHwnd, HWND_TOP, 0, nullptr, nullptr);
  if (!w) return;
  auto data = std::make_shared<MenuWindow>();
  data->model = root.model;
  data->path = path;
  data->root = rootHwnd;
  data->target = root.target;
  Menus().Set(w, data);
  auto state = std::make_shared<PulldownState>();
  state->hot = selectFirst ? NextSelectable(sub, -1, 1) : -1;
  PulldownHot().Set(w, state);
  root.open.push_back(w);
  WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
  WinInvalidateRect(rootHwnd, nullptr, FALSE);
}

// Where commands of a menu go: the frame's client (the frame itself without one).
HWND CommandTarget(const MenuWindow &root) {
  if (!root.bar) return root.target;
  HWND client = WinWindowFromID(root.target, FID_CLIENT);
  return client ? client : root.target;
}

// Chooses item `index` of the list at `level`.
void Choose(HWND rootHwnd, MenuWindow &root, size_t level, int index) {
  std::vector<MenuItemNode> items = root.model->Items(PathAt(root, level));
  if (index < 0 || size_t(index) >= items.size()) return;
  const MenuItemNode item = items[size_t(index)];
  if (!IsSelectable(item)) return;
  // An item flagged MIS_SUBMENU but without children becomes hot; it opens nothing and posts
  // nothing.
  if (!item.items.empty() || (item.style & MIS_SUBMENU)) {
    SetHotAt(rootHwnd, root, level, index);
    OpenSubmenu(rootHwnd, root, level, index, true);
    return;
  }
  // Targets are read before menu mode ends and the message is posted after it, so the focus is
  // back and a pop-up is gone before the command is handled.
  HWND target = CommandTarget(root);
  HWND frame = root.target;
  bool sys = item.style & MIS_SYSCOMMAND;
  EndMenuMode(rootHwnd, root);
  MPARAM source = MPFROM2SHORT(CMDSRC_MENU, TRUE);
  // Help is tested first, so an item with both flags posts WM_HELP to the command target, not
  // WM_SYSCOMMAND to the frame.
  if (item.style & MIS_HELP) WinPostMsg(target, WM_HELP, MPFROMSHORT(item.id), source);
  else if (sys) WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(item.id), source);
  else WinPostMsg(target, WM_COMMAND, MPFROMSHORT(item.id), source);
}

// Does nothing when already active, so a second call cannot overwrite focusBefore.
void StartMode(HWND rootHwnd, MenuWindow &root) {
  if (root.active) return;
  root.active = true;
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  root.focusBefore = focus != rootHwnd ? focus : NULLHANDLE;
  WinSetFocus(HWND_DESKTOP, rootHwnd);
  WinSetCapture(HWND_DESKTOP, rootHwnd);  // a click anywhere else ends menu mode
}

// letter must be lower case, as MnemonicOf returns it. The first match wins when items share a
// letter, and disabled items match too.
int MnemonicIndex(const std::vector<MenuItemNode> &items, char letter) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!IsSeparator(items[i]) && MnemonicOf(items[i].text) == letter) return int(i);
  return -1;
}

// Keyboard in menu mode, handled by the root window.
void MenuKey(HWND rootHwnd, MenuWindow &root, const KeyStroke &key) {
  if (key.keyUp) return;
  size_t level = root.open.size();  // the deepest list
  std::vector<MenuItemNode> items = root.model->Items(PathAt(root, level));
  int hot = HotAt(root, level);
  bool horizontal = root.bar && level == 0;
  switch (key.virtualKey) {
    case VK_ESC:
      // In a bar's menu Esc goes back one level at a time; in a pop-up it closes the entire menu.
      if (root.bar && level > 0) CloseFrom(root, level);
      else EndMenuMode(rootHwnd, root);
      WinInvalidateRect(rootHwnd, nullptr, FALSE);
      return;
    case VK_F10:
    case VK_ALT:
      EndMenuMode(rootHwnd, root);
      return;
    case VK_LEFT:
    case VK_RIGHT: {
      int step = key.virtualKey == VK_RIGHT ? 1 : -1;
      if (horizontal) {
        SetHotAt(rootHwnd, root, 0, NextSelectable(items, hot, step));
      } else if (step > 0 && hot >= 0 && !items[size_t(hot)].items.empty()) {
        OpenSubmenu(rootHwnd, root, level, hot, true);
      } else if (step < 0 && level > 1) {
        CloseFrom(root, level);
      } else if (root.bar) {
        // Move along the bar, keeping a pull-down open.
        std::vector<MenuItemNode> bar = root.model->Items({});
        CloseFrom(root, 1);
        // CloseFrom leaves root.hot alone, so the search continues from the bar item whose
        // pull-down was just closed.
        int next = NextSelectable(bar, root.hot, step);
        SetHotAt(rootHwnd, root, 0, next);
        OpenSubmenu(rootHwnd, root, 0, next, true);
      }
      return;
    }
    case VK_DOWN:
    case VK_UP: {
      int step = key.virtualKey == VK_DOWN ? 1 : -1;
      if (horizontal) {
        if (hot >= 0) OpenSubmenu(rootHwnd, root, 0, hot, true);
      } else {
        SetHotAt(rootHwnd, root, level, NextSelectable(items, hot, step));
      }
      return;
    }
    case VK_ENTER:
    case VK_NEWLINE:
      if (hot >= 0) Choose(rootHwnd, root, level, hot);
      return;
    default:
      break;
  }
  // Characters typed with Ctrl are not mnemonics. A letter is looked up in the deepest open list,
  // not in the lists behind it.
  if (key.character && !key.ctrl) {
    char letter = char(std::tolower(int(key.character & 0x7F)));
    int index = MnemonicIndex(items, letter);
    if (index >= 0) Choose(rootHwnd, root, level, index);
  }
}

// Which item of window w's list lies under (x, y) in w's coordinates, or -1.
int ItemAt(HWND hwnd, const MenuWindow &w, LONG x, LONG y) {
  std::vector<MenuItemNode> items = w.model->Items(w.path);
  RECTL rect{};
  WinQueryWindowRect(hwnd, &rect);
  if (x < 0 || y < 0 || x >= rect.xRight || y >= rect.yTop) return -1;
  if (w.bar) {
    std::vector<ItemSpan> spans = BarSpans(items);
    for (size_t i = 0; i < spans.size(); ++i)
      if (x >= spans[i].a && x < spans[i].b) return int(i);
    return -1;
  }
  std::vector<ItemSpan> spans = PulldownSpans(items);
  // Spans count down from the top edge while y counts up: in a window 55 high, y = 40 is 15 from
  // the top and falls in {2, 24}.
  LONG fromTop = rect.yTop - y;
  for (size_t i = 0; i < spans.size(); ++i)
    if (fromTop >= spans[i].a && fromTop < spans[i].b) return int(i);
  return -1;
}

// The level a menu window shows in its root's menu mode.
size_t LevelOf(HWND hwnd, const MenuWindow &root, HWND rootHwnd) {
  if (hwnd == rootHwnd) return 0;
  for (size_t i = 0; i < root.open.size(); ++i)
    if (root.open[i] == hwnd) return i + 1;
  return 0;
}

void PaintBar(HWND hwnd, const MenuWindow &w) {
  Painter p(hwnd);
  if (!p.ok()) return;
  std::vector<MenuItemNode> items = w.model->Items({});
  std::vector<ItemSpan> spans = BarSpans(items);
  p.Fill({0, 0, p.width(), p.height()}, colors::kFace);
  p.Fill({0, 0, p.width(), 1}, colors::kShadow);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemNode &item = items[i];
    if (item.style & MIS_BUTTONSEPARATOR) {
      // The line stands in the middle of the gap that BarSpans leaves before the item, so both
      // must use the same gap width.
      LONG gx = spans[i].a - kButtonSeparatorGap / 2;
      p.Fill({gx, 3, gx + 1, p.height() - 3}, colors::kShadow);
    }
    if (IsSeparator(item)) continue;
    bool hot = w.active && w.hot == int(i);
    if (hot) p.Fill({spans[i].a, 1, spans[i].b, p.height()}, colors::kHilite);
    // On the bar the highlight colour outranks the disabled one; in a pull-down the disabled
    // colour comes first.
    uint32_t color = hot ? colors::kHiliteText : (item.attribute & MIA_DISABLED) ? colors::kDisabled : colors::kText;
    p.Label(int(spans[i].a + kBarPad), Baseline(1, p.height() - 1), item.text, color);
  }
}

void PaintPulldown(HWND hwnd, const MenuWindow &w, int hot) {
  Painter p(hwnd);
  if (!p.ok()) return;
  std::vector<MenuItemNode> items = w.model->Items(w.path);
  std::vector<ItemSpan> spans = PulldownSpans(items);
  LONG width = p.width(), height = p.height();
  p.Fill({0, 0, width, height}, colors::kFace);
  p.Outline({0, 0, width, height}, colors::kFrame);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemNode &item = items[i];
    // Turns distances from the top into window coordinates: height 55 and span {2, 24} give top 53
    // and bottom 31.
    LONG top = height - spans[i].a, bottom = height - spans[i].b;
    if (IsSeparator(item)) {
      LONG mid = (top + bottom) / 2;
      p.Fill({4, mid, width - 4, mid + 1}, colors::kShadow);
      p.Fill({4, mid - 1, width - 4, mid}, colors::kLight);
      continue;
    }
    bool isHot = int(i) == hot;
    bool disabled = item.attribute & MIA_DISABLED;
    if (isHot) p.Fill({2, bottom, width - 2, top}, colors::kHilite);
    uint32_t color = disabled ? colors::kDisabled : isHot ? colors::kHiliteText : colors::kText;
    if (item.attribute & MIA_CHECKED) {
      int box = CheckColumn() - 8;
      p.CheckMark(5, int(bottom + (top - bottom - box) / 2), box, color);
    }
    ItemLabel label = ParseItemText(item.text);
    int baseline = Baseline(bottom, top - bottom);
    p.Label(CheckColumn() + 2, baseline, item.text, color);
    if (!label.keyText.empty()) p.Text(int(width - 12 - TextWidth(label.keyText)), baseline, label.keyText, color);
    // The four columns are 8, 6, 4 and 2 pixels high, each starting one pixel further right and
    // one higher, which forms a triangle pointing right.
    if (!item.items.empty()) {
      // A small arrow for cascaded submenus.
      for (int k = 0; k < 4; ++k) p.Fill({width - 9 + k, baseline + k, width - 8 + k, baseline + 8 - k}, color);
    }
  }
}

// cchMax counts the terminator: "Open" with cchMax 3 stores "Op" and returns 2. The early return
// also keeps cchMax - 1 from wrapping around at 0.
MRESULT CopyTextOut(const std::string &text, ULONG cchMax, char *buffer) {
  if (!buffer || cchMax == 0) return MRFROMSHORT(0);
  size_t n = std::min<size_t>(text.size(), cchMax - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return MRFROMSHORT(n);
}

// Mouse input on menu window hwnd (coordinates its own) in the menu mode of root.
void MenuMouse(HWND hwnd, MenuWindow &w, HWND rootHwnd, MenuWindow &r, ULONG msg, LONG x, LONG y) {
  MenuWindow *root = &r;
  int index = ItemAt(hwnd, w, x, y);
  size_t level = LevelOf(hwnd, *root, rootHwnd);
  if (w.bar) {
    if (msg == WM_BUTTON1DOWN) {
      if (index < 0) return;
      // Pressing the bar item whose pull-down is open closes the menu; pressing another one moves
      // the pull-down there.
      if (root->active && root->hot == index && !root->open.empty()) {
        EndMenuMode(rootHwnd, *root);
      } else {
        StartMode(rootHwnd, *root);
        SetHotAt(rootHwnd, *root, 0, index);
        OpenSubmenu(rootHwnd, *root, 0, index, false);
      }
    } else if (msg == WM_MOUSEMOVE && root->active && !root->open.empty() && index >= 0 &&
               index != root->hot) {
      SetHotAt(rootHwnd, *root, 0, index);
      OpenSubmenu(rootHwnd, *root, 0, index, false);
    } else if (msg == WM_BUTTON1UP && root->active && index >= 0 && index == root->hot &&
               root->open.empty()) {
      Choose(rootHwnd, *root, 0, index);  // a bar item without a pull-down
    }
    return;
  }
  if (msg == WM_MOUSEMOVE || msg == WM_BUTTON1DOWN) {
    // Reacting only to a change of item keeps an open submenu from being rebuilt on each mouse
    // move within one row.
    if (index >= 0 && index != HotAt(*root, level)) {
      SetHotAt(rootHwnd, *root, level, index);
      std::vector<MenuItemNode> items = root->model->Items(w.path);
      CloseFrom(*root, level + 1);
      if (!items[size_t(index)].items.empty() && IsSelectable(items[size_t(index)]))
        OpenSubmenu(rootHwnd, *root, level, index, false);
    }
  } else if (index >= 0) {
    // Button 1 chooses on release, so the pointer can still be dragged to another item after the
    // press.
    Choose(rootHwnd, *root, level, index);
  }
  return;
}

}  // namespace

// Answers menu messages from the model. True means *result is set; false leaves *result alone so
// that the caller can pass the message on. For messages about an item, the low half of mp1 is its
// id; several use the high half as the deep flag. shownBy matters only for starting and ending
// menu mode.
bool HandleMenuMessage(const std::shared_ptr<MenuModel> &model, HWND shownBy, ULONG msg, MPARAM mp1,
                       MPARAM mp2, MRESULT *result) {
  if (!model) return false;
  USHORT id = SHORT1FROMMP(mp1);
  bool deep = SHORT2FROMMP(mp1) != 0;
  switch (msg) {
    case MM_SETITEMATTR: {
      USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      bool ok = model->SetAttr(id, deep, mask, value);
      if (ok) {
        USHORT now = 0;
        // Reads the attribute back under a second lock, so the trace shows the merged value and
        // may include another thread's change.
        model->QueryAttr(id, deep, 0xFFFF, &now);
        char details[64];
        std::snprintf(details, sizeof details, "id=%u mask=0x%04X attr=0x%04X", id, mask, now);
        Trace("menuattr", details);
        InvalidateModelWindows(model);
      }
      *result = MRFROMLONG(ok);
      return true;
    }
    case MM_QUERYITEMATTR: {
      USHORT value = 0;
      model->QueryAttr(id, deep, SHORT1FROMMP(mp2), &value);
      *result = MRFROMSHORT(value);
      return true;
    }
    case MM_REMOVEITEM:
    case MM_DELETEITEM: {
      int left = model->Remove(id, deep);
      // -1 means the item was absent; 0 is a valid count for a list that has just become empty.
      if (left >= 0) InvalidateModelWindows(model);
      *result = MRFROMLONG(left < 0 ? ULONG(-1) : ULONG(left));
      return true;
    }
    case MM_SETITEMTEXT: {
      bool ok = mp2 && model->SetText(id, static_cast<const char *>(PVOIDFROMMP(mp2)));
      if (ok) InvalidateModelWindows(model);
      *result = MRFROMLONG(ok);
      return true;
    }
    case MM_QUERYITEMTEXT: {
      // The high half of mp1 is the buffer size in this message, not a deep flag, so QueryText
      // searches submenus regardless.
      std::string text;
      if (!model->QueryText(id, &text)) text.clear();
      *result = CopyTextOut(text, SHORT2FROMMP(mp1), static_cast<char *>(PVOIDFROMMP(mp2)));
      return true;
    }
    case MM_QUERYITEMTEXTLENGTH: {
      std::string text;
      model->QueryText(id, &text);
      *result = MRFROMSHORT(text.size());
      return true;
    }
    case MM_ISITEMVALID: {
      USHORT attr = 0;
      bool exists = model->QueryAttr(id, deep, MIA_DISABLED, &attr);
      *result = MRFROMLONG(exists && !(attr & MIA_DISABLED));
      return true;
    }
    case MM_QUERYITEMCOUNT:
      *result = MRFROMSHORT(model->Items({}).size());
      return true;
    case MM_QUERYITEM: {
      PMENUITEM out = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      // Works on a copy, so item and list are valid only inside this case. The second search
      // fetches the list, whose start turns the item pointer into a position.
      std::vector<MenuItemNode> top = model->Items({});
      MenuItemNode *item = FindMenuItem(top, id, deep);
      if (item && out) {
        std::vector<MenuItemNode> *list = nullptr;
        FindMenuItem(top, id, deep, &list);
        out->iPosition = SHORT(item - list->data());
        out->afStyle = item->style;
        out->afAttribute = item->attribute;
        out->id = item->id;
        out->hwndSubMenu = NULLHANDLE;
        out->hItem = 0;
      }
      *result = MRFROMLONG(item != nullptr);
      return true;
    }
    case MM_STARTMENUMODE:
      *result = MRFROMLONG(StartMenuMode(shownBy, 0));
      return true;
    case MM_ENDMENUMODE: {
      std::shared_ptr<MenuWindow> root = RootOf(Menus().Get(shownBy));
      if (root && root->active) EndMenuMode(root->root ? root->root : shownBy, *root);
      *result = MRFROMLONG(TRUE);
      return true;
    }
    default:
      return false;
  }
}

MRESULT EXPENTRY MenuWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // w and root below are held for the whole call, which keeps their data alive when a handler ends
  // menu mode and empties the registry entry. A handle without data, as during creation, gets
  // default handling.
  std::shared_ptr<MenuWindow> w = Menus().Get(hwnd);
  if (!w) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  MRESULT result = 0;
  if (HandleMenuMessage(w->model, hwnd, msg, mp1, mp2, &result)) return result;
  HWND rootHwnd = w->root ? w->root : hwnd;
  std::shared_ptr<MenuWindow> root = RootOf(w);
  switch (msg) {
    case WM_PAINT: {
      PaintScope scope(hwnd);
      if (w->bar) {
        PaintBar(hwnd, *w);
      } else {
        std::shared_ptr<PulldownState> s = PulldownHot().Get(hwnd);
        // A pop-up root keeps its hot item in MenuWindow, a pull-down in PulldownState.
        PaintPulldown(hwnd, *w, w->root ? (s ? s->hot : -1) : w->hot);
      }
      return 0;
    }
    case WM_CHAR:
      if (root && root->active && hwnd == rootHwnd) {
        MenuKey(rootHwnd, *root, KeyFromChar(mp1, mp2));
        return MRFROMLONG(TRUE);
      }
      break;
    case WM_SETFOCUS:
      // The low half of mp2 is 0 when this window loses the focus. Testing closing keeps the focus
      // change made by EndMenuMode from starting it again.
      if (!SHORT1FROMMP(mp2) && root && root->active && hwnd == rootHwnd && !root->closing) {
        // The focus moved away: close, unless it went to one of this menu's own windows.
        HWND other = HWNDFROMMP(mp1);
        std::shared_ptr<MenuWindow> ow = Menus().Get(other);
        if (!ow || (ow->root != rootHwnd && other != rootHwnd)) EndMenuMode(rootHwnd, *root);
      } else if (SHORT1FROMMP(mp2) && hwnd != rootHwnd && root && root->active) {
        WinSetFocus(HWND_DESKTOP, rootHwnd);  // pull-downs leave the keys to their root
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN: {
      if (!root) break;
      // The SHORT casts keep the sign: with capture the pointer may be left of or below the
      // window, and 0xFFF6 must become -10, not 65526.
      LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
      if (root->active && hwnd == rootHwnd && WinQueryCapture(HWND_DESKTOP) == rootHwnd) {
        // The root holds the mouse in menu mode: find which menu window is under it.
        RECTL r{};
        DesktopRect(rootHwnd, &r);
        POINTL pt{r.xLeft + x, r.yBottom + y};
        // Deepest pull-down first and root last, because a cascaded list overlaps its parent and
        // the one in front must get the point.
        std::vector<HWND> windows(root->open.rbegin(), root->open.rend());
        windows.push_back(rootHwnd);
        for (HWND candidate : windows) {
          RECTL c{};
          if (!DesktopRect(candidate, &c) || pt.x < c.xLeft || pt.x >= c.xRight || pt.y < c.yBottom || pt.y >= c.yTop)
            continue;
          std::shared_ptr<MenuWindow> cw = Menus().Get(candidate);
          if (cw) MenuMouse(candidate, *cw, rootHwnd, *root, msg, pt.x - c.xLeft, pt.y - c.yBottom);
          return MRFROMLONG(TRUE);
        }
        // Outside the menu's windows a button press ends menu mode, while moves and releases are
        // just swallowed.
        if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN) EndMenuMode(rootHwnd, *root);
        return MRFROMLONG(TRUE);
      }
      // Without capture the coordinates already belong to hwnd, so no search is needed.
      if (msg != WM_BUTTON2DOWN) MenuMouse(hwnd, *w, rootHwnd, *root, msg, x, y);
      return MRFROMLONG(TRUE);
    }
    case WM_DESTROY:
      // A bar destroyed during menu mode closes its pull-downs here rather than through
      // EndMenuMode, so the focus is not moved while the bar is going away.
      if (hwnd == rootHwnd && root && root->active && w->bar) {
        CloseFrom(*root, 1);
        root->active = false;
      }
      Menus().Remove(hwnd);
      PulldownHot().Remove(hwnd);
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The bar is created with zero size and is not sized here. data->root stays NULLHANDLE, which
// makes the bar its own root, and target is the frame, from which CommandTarget finds the client.
HWND CreateMenuBar(HWND frame, std::shared_ptr<MenuModel> model) {
  HWND bar = WinCreateWindow(frame, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_MENU,
                             nullptr, nullptr);
  if (!bar) return NULLHANDLE;
  auto data = std::make_shared<MenuWindow>();
  data->model = std::move(model);
  data->bar = true;
  data->target = frame;
  Menus().Set(bar, data);
  WinInvalidateRect(bar, nullptr, FALSE);
  return bar;
}

// top is the upper edge, from which the list extends downward until KeepOnScreen moves it. model
// must not be null. The returned handle lasts until menu mode ends, which destroys the window;
// NULLHANDLE means it could not be created.
HWND OpenPopupMenu(std::shared_ptr<MenuModel> model, HWND target, LONG x, LONG top) {
  std::vector<MenuItemNode> items = model->Items({});
  SIZEL size = PulldownSize(items);
  SIZEL screen{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  RECTL r = KeepOnScreen({x, top - size.cy, x + size.cx, top}, screen);
  HWND w = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", WS_SAVEBITS, r.xLeft, r.yBottom, size.cx, size.cy,
                           target, HWND_TOP, 0, nullptr, nullptr);
  if (!w) return NULLHANDLE;
  auto data = std::make_shared<MenuWindow>();
  data->model = std::move(model);
  data->target = target;
  data->hot = NextSelectable(items, -1, 1);
  Menus().Set(w, data);
  WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
  StartMode(w, *data);
  return w;
}

std::shared_ptr<MenuModel> MenuModelOf(HWND menu) {
  std::shared_ptr<MenuWindow> w = Menus().Get(menu);
  return w ? w->model : nullptr;
}

// With mnemonic 0 the first item that can be hot is highlighted; with a letter, which must be
// lower case, the matching item is opened or chosen at once. Returns false for a window that is
// not a bar or when no item fits, and a menu already running is then left as it is.
bool StartMenuMode(HWND bar, char mnemonic) {
  std::shared_ptr<MenuWindow> w = Menus().Get(bar);
  if (!w || !w->bar) return false;
  std::vector<MenuItemNode> items = w->model->Items({});
  int index = mnemonic ? MnemonicIndex(items, mnemonic) : NextSelectable(items, -1, 1);
  if (index < 0) return false;
  if (w->active) {
    // With a letter, menu mode ends and starts afresh, so the old pull-downs are gone before the
    // new one opens.
    EndMenuMode(bar, *w);
    if (!mnemonic) return true;  // F10 or Alt again leaves menu mode
  }
  StartMode(bar, *w);
  SetHotAt(bar, *w, 0, index);
  if (mnemonic) {
    // A disabled item is refused by Choose, so it stays hot and menu mode goes on.
    if (items[size_t(index)].items.empty()) Choose(bar, *w, 0, index);
    else OpenSubmenu(bar, *w, 0, index, true);
  }
  return true;
}

bool IsMenuBar(HWND menu) {
  std::shared_ptr<MenuWindow> w = Menus().Get(menu);
  return w && w->bar;
}

bool InMenuMode(HWND bar) {
  std::shared_ptr<MenuWindow> w = Menus().Get(bar);
  return w && w->active;
}

// Builds a frame's system menu on the first request and returns the same model afterwards, so
// attribute changes last between calls. The static mutex guards the map only; each model has its
// own lock.
std::shared_ptr<MenuModel> SystemMenuOf(HWND frame) {
  static std::mutex mutex;
  static std::map<HWND, std::shared_ptr<MenuModel>> models;
  std::lock_guard<std::mutex> lock(mutex);
  // Forget models of destroyed frames, whose handles may come back for new windows.
  for (auto it = models.begin(); it != models.end();)
    it = WinIsWindow(NULLHANDLE, it->first) ? std::next(it) : models.erase(it);
  std::shared_ptr<MenuModel> &model = models[frame];
  if (!model) {
    auto item = [](USHORT id, const char *text) {
      MenuItemNode n;
      n.id = id;
      // MIS_SYSCOMMAND makes Choose post WM_SYSCOMMAND to the frame instead of WM_COMMAND to its
      // client.
      n.style = MIS_TEXT | MIS_SYSCOMMAND;
      n.text = text;
      return n;
    };
    MenuItemNode separator;
    separator.id = 0xFFFF;
    separator.style = MIS_SEPARATOR;
    model = std::make_shared<MenuModel>(std::vector<MenuItemNode>{
        item(SC_RESTORE, "~Restore\tAlt+F5"), item(SC_MOVE, "~Move\tAlt+F7"), item(SC_SIZE, "~Size\tAlt+F8"),
        item(SC_MINIMIZE, "Mi~nimize\tAlt+F9"), item(SC_MAXIMIZE, "Ma~ximize\tAlt+F10"), separator,
        item(SC_CLOSE, "~Close\tAlt+F4")});
  }
  return model;
}

namespace testing {
// Reports pull-downs and pop-ups but leaves out bars, which exist outside menu mode too.
std::vector<HWND> OpenMenus() {
  std::vector<HWND> out;
  Menus().ForEach([&](HWND hwnd, const std::shared_ptr<MenuWindow> &w) {
    if (!w->bar) out.push_back(hwnd);
  });
  return out;
}
}  // namespace testing

}  // namespace host
