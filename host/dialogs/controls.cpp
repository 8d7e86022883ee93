// The control classes of dialogs: static texts and icons, push buttons; and the registration
// of every class this folder provides.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "dialogs/dialogs.h"
#include "dialogs/menus.h"
#include "dialogs/painter.h"
#include "dialogs/registry.h"
#include "dialogs/resources.h"
#include "host.h"
#include "internal/controls.h"
#include "internal/wm.h"

namespace host {

namespace {

// Splits at newlines. A final newline adds no extra line, so "a\n" gives one line, and empty text
// gives one empty line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  if (lines.empty()) lines.push_back("");
  return lines;
}

void PaintStatic(HWND hwnd) {
  Painter p(hwnd);
  if (!p.ok()) return;
  ULONG style = WinQueryWindowStyle(hwnd);
  std::string text = WindowText(hwnd);
  p.Fill({0, 0, p.width(), p.height()}, colors::kFace);
  // The mask leaves only the static's type, so that alignment flags in the higher bits do not
  // disturb the comparison.
  if ((style & 0x7F) == SS_ICON) {
    // A text such as "#12" names icon resource 12. Any other text, the empty one included, gets
    // the drawn warning sign instead.
    if (!text.empty() && text[0] == '#') {
      IconImage icon;
      if (LoadIconImage(NULLHANDLE, ULONG(std::strtoul(text.c_str() + 1, nullptr, 10)), &icon)) {
        // Fit the icon into the control, keeping its proportions (nearest pel).
        int size = int(std::min<LONG>(p.width(), p.height()));
        // Icons are only ever shrunk, never enlarged: a larger control shows the icon at its own
        // size.
        if (size >= icon.width) size = icon.width;
        if (size > 0 && size != icon.width) {
          IconImage scaled;
          scaled.width = scaled.height = size;
          scaled.argb.resize(size_t(size) * size_t(size));
          // Each target pel takes the source pel at the scaled-down index. Shrinking 32 rows to
          // 20, target row 19 reads source row 19 * 32 / 20 = 30, so the index stays inside the
          // source.
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
              scaled.argb[size_t(y) * size_t(size) + size_t(x)] =
                  icon.argb[size_t(y * icon.height / size) * size_t(icon.width) + size_t(x * icon.width / size)];
          icon = std::move(scaled);
        }
        // Window coordinates grow upwards, so this places the icon at the top edge of the control,
        // centred across.
        p.Icon(int((p.width() - icon.width) / 2), int(p.height() - icon.height), icon);
      }
    } else {
      int size = int(std::min<LONG>(p.width(), p.height()));
      p.WarningSign(int((p.width() - size) / 2), int(p.height() - size), size);
    }
    return;
  }
  if ((style & 0x7F) != SS_TEXT) return;
  const FontInfo &font = UiFont();
  std::vector<std::string> lines = Lines(text);
  // The height of all lines together decides where the first one starts. With a control 100 pels
  // high and three lines of 16, the block is 48: top is 48 for DT_BOTTOM, 74 for DT_VCENTER and
  // 100 otherwise.
  LONG block = LONG(lines.size()) * font.lineHeight;
  LONG top;  // top of the first line
  if (style & DT_BOTTOM) top = block;
  else if (style & DT_VCENTER) top = (p.height() + block) / 2;
  else top = p.height();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    // A mnemonic text is measured by LabelWidth and drawn by Label, a plain one by TextWidth and
    // Text. The pairs must stay together, or centred and right-aligned lines would be placed by
    // the wrong width.
    int width = (style & DT_MNEMONIC) ? LabelWidth(line) : TextWidth(line);
    int x = 0;
    if (style & DT_CENTER) x = int((p.width() - width) / 2);
    else if (style & DT_RIGHT) x = int(p.width() - width);
    // The bottom of line i plus the descent. With top 74, line height 16 and descent 4, the first
    // baseline is 74 - 16 + 4 = 62.
    int baseline = int(top - LONG(i + 1) * font.lineHeight + font.descent);
    if (style & DT_MNEMONIC) p.Label(x, baseline, line, colors::kText);
    else p.Text(x, baseline, line, colors::kText);
  }
}

// Statics answer hit tests as transparent, so the mouse reaches the window beneath them.
MRESULT EXPENTRY StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      PaintScope scope(hwnd);
      PaintStatic(hwnd);
      return 0;
    }
    case WM_HITTEST:
      return MRFROMLONG(ULONG(HT_TRANSPARENT));
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// tracking lasts from button down to button up; pressed tells whether the pointer is over the
// button during that time, and so whether it is drawn sunken and a release counts as a click.
struct ButtonState {
  bool pressed = false;
  bool tracking = false;
};

WindowRegistry<ButtonState> &Buttons() {
  static WindowRegistry<ButtonState> registry;
  return registry;
}

void PaintButton(HWND hwnd, const ButtonState &state) {
  Painter p(hwnd);
  if (!p.ok()) return;
  ULONG style = WinQueryWindowStyle(hwnd);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  bool disabled = style & WS_DISABLED;
  RECTL r{0, 0, p.width(), p.height()};
  p.Fill(r, colors::kFace);
  if ((style & BS_DEFAULT) || focused) {
    p.Outline(r, colors::kText);
    // The bevel moves in by one pel so that it does not cover the outline of a default or focused
    // button.
    r = {r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
  }
  p.Bevel(r, !state.pressed);
  std::string text = WindowText(hwnd);
  int width = LabelWidth(text);
  const FontInfo &font = UiFont();
  // A pressed button's label shifts one pel right and one pel down; down means subtracting,
  // because y grows upwards.
  int offset = state.pressed ? 1 : 0;
  int x = int((p.width() - width) / 2) + offset;
  int baseline = int((p.height() - font.lineHeight) / 2 + font.descent) - offset;
  p.Label(x, baseline, text, disabled ? colors::kDisabled : colors::kText);
  if (focused) {
    // A dotted focus rectangle inside the edge.
    RECTL f{4, 3, p.width() - 4, p.height() - 3};
    for (LONG xx = f.xLeft; xx < f.xRight; xx += 2) {
      p.Fill({xx, f.yBottom, xx + 1, f.yBottom + 1}, colors::kText);
      p.Fill({xx, f.yTop - 1, xx + 1, f.yTop}, colors::kText);
    }
    for (LONG yy = f.yBottom; yy < f.yTop; yy += 2) {
      p.Fill({f.xLeft, yy, f.xLeft + 1, yy + 1}, colors::kText);
      p.Fill({f.xRight - 1, yy, f.xRight, yy + 1}, colors::kText);
    }
  }
}

// Posts the command instead of sending it, so the receiver acts on it after the button has
// finished its own message. It goes to the owner, or to the parent when there is no owner.
void Click(HWND hwnd) {
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (!owner) owner = WinQueryWindow(hwnd, QW_PARENT);
  WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(WinQueryWindowUShort(hwnd, QWS_ID)),
             MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

MRESULT EXPENTRY ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<ButtonState> state = Buttons().Get(hwnd);
  // State is created by the first message a button receives, so no separate creation step is
  // needed. The local shared pointer keeps it alive through this call even after WM_DESTROY has
  // removed it from the registry.
  if (!state) {
    state = std::make_shared<ButtonState>();
    Buttons().Set(hwnd, state);
  }
  switch (msg) {
    case WM_PAINT: {
      PaintScope scope(hwnd);
      PaintButton(hwnd, *state);
      return 0;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      if (WinQueryWindowStyle(hwnd) & WS_DISABLED) return MRFROMLONG(TRUE);
      state->pressed = state->tracking = true;
      // With the capture, moves and the release arrive here even when the pointer has left the
      // button; without it, tracking could stay on.
      WinSetCapture(HWND_DESKTOP, hwnd);
      if (!(WinQueryWindowStyle(hwnd) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (state->tracking) {
        RECTL r{};
        WinQueryWindowRect(hwnd, &r);
        // The casts keep the sign: under capture, a pointer left of or below the button has
        // negative coordinates, which would otherwise read as large positive ones.
        LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
        bool inside = x >= 0 && y >= 0 && x < r.xRight && y < r.yTop;
        if (inside != state->pressed) {
          state->pressed = inside;
          WinInvalidateRect(hwnd, nullptr, FALSE);
        }
      }
      break;
    case WM_BUTTON1UP:
      if (state->tracking) {
        // The flag is read before the state is cleared. Releasing outside the button leaves it
        // false, so dragging off cancels the click.
        bool fire = state->pressed;
        state->pressed = state->tracking = false;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        if (fire) Click(hwnd);
      }
      return MRFROMLONG(TRUE);
    case WM_SETFOCUS:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1);
      USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      // Space acts on the key press, not the release, and only without Alt or Ctrl.
      if (!(fs & KC_KEYUP) && !(fs & (KC_ALT | KC_CTRL)) && vk == VK_SPACE) {
        Click(hwnd);
        return MRFROMLONG(TRUE);
      }
      // Everything else is the dialog's: Enter, Esc, Tab, arrows, Alt+F4.
      HWND owner = WinQueryWindow(hwnd, QW_OWNER);
      return owner ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : MRFROMLONG(FALSE);
    }
    case WM_DESTROY:
      Buttons().Remove(hwnd);
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void RegisterControlClasses() {
  HAB hab = WinQueryAnchorBlock(NULLHANDLE);
  WinRegisterClass(hab, WC_STATIC, StaticProc, CS_PUBLIC, 0);
  WinRegisterClass(hab, WC_BUTTON, ButtonProc, CS_PUBLIC, 0);
  WinRegisterClass(hab, WC_MENU, MenuWindowProc, CS_PUBLIC | CS_SAVEBITS, 0);
  RegisterDialogClasses(hab);
}

}  // namespace host
