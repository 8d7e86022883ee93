// WinMessageBox: a dialog of wrapped text, an optional icon and a row of buttons, modal on the
// calling thread. Every box shown is recorded for the tests and traced.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dialogs/layout.h"
#include "testing_ctl.h"
#include "internal/draw.h"
#include "internal/services.h"
#include "internal/wm.h"

namespace host {

namespace {

// Guards boxes, which WinMessageBox fills on its own thread while tests may read it from another.
// The mutex is not recursive and MessageBoxProc takes it through StyleOf, so it must not be held
// while the dialog runs.
std::mutex boxesMutex;
// Entries are appended and later marked closed, not erased, so a box keeps its position in the
// list. WaitForMessageBox relies on this to find the nth box shown.
std::vector<testing::MessageBoxInfo> boxes;

struct ButtonDef {
  const char *text;
  USHORT id;
};

// The low four bits of the style choose the set, and a value without a case gets a single OK. The
// order here is the order from left to right on screen and the one the default button index counts
// in.
std::vector<ButtonDef> ButtonsOf(ULONG style) {
  switch (style & 0x000F) {
    case MB_OKCANCEL: return {{"~OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
    case MB_RETRYCANCEL: return {{"~Retry", MBID_RETRY}, {"Cancel", MBID_CANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"~Abort", MBID_ABORT}, {"~Retry", MBID_RETRY}, {"~Ignore", MBID_IGNORE}};
    case MB_YESNO: return {{"~Yes", MBID_YES}, {"~No", MBID_NO}};
    case MB_YESNOCANCEL: return {{"~Yes", MBID_YES}, {"~No", MBID_NO}, {"Cancel", MBID_CANCEL}};
    case MB_CANCEL: return {{"Cancel", MBID_CANCEL}};
    case MB_ENTER: return {{"~Enter", MBID_ENTER}};
    default: return {{"~OK", MBID_OK}};
  }
}

// What Esc, Alt+F4 and the system menu's Close answer: Cancel where the box has it, the only
// button of a one-button box, else nothing (the box stays).
USHORT EscapeResult(ULONG style) {
  std::vector<ButtonDef> buttons = ButtonsOf(style);
  for (const ButtonDef &b : buttons)
    if (b.id == MBID_CANCEL) return MBID_CANCEL;
  // MB_YESNO has two buttons and no Cancel, so it gives 0; MB_OK has one button and gives MBID_OK.
  return buttons.size() == 1 ? buttons[0].id : 0;
}

// Stores the answer in the record still marked open. Matching on the handle alone could hit a
// closed box whose handle has since been reused.
void SetOpen(HWND box, bool open, ULONG result) {
  std::lock_guard<std::mutex> lock(boxesMutex);
  for (testing::MessageBoxInfo &r : boxes)
    if (r.hwnd == box && r.open) {
      r.open = open;
      r.result = result;
    }
}

// Falls back to MB_OK when no open record matches, which is also the case while the window is
// being created, since WinMessageBox adds the record only afterwards.
ULONG StyleOf(HWND box) {
  std::lock_guard<std::mutex> lock(boxesMutex);
  for (const testing::MessageBoxInfo &r : boxes)
    if (r.hwnd == box && r.open) return r.style;
  return MB_OK;
}

MRESULT EXPENTRY MessageBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      // FALSE tells the dialog manager that this procedure has not set the focus itself.
      return MRFROMLONG(FALSE);
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      // A pushed button other than Cancel passes with its own id. Everything else must match a
      // button: Esc in an MB_YESNO box is not offered and becomes 0, in an MB_OK box it becomes
      // MBID_OK.
      if (SHORT1FROMMP(mp2) != CMDSRC_PUSHBUTTON || id == DID_CANCEL) {
        // Esc, Close, Alt+F4 arrive as DID_CANCEL; answer only what the box offers.
        bool offered = false;
        for (const ButtonDef &b : ButtonsOf(StyleOf(hwnd))) offered |= b.id == id;
        if (!offered) id = EscapeResult(StyleOf(hwnd));
      }
      // With id 0 the box stays open. The message is still consumed, because the default dialog
      // procedure would dismiss the dialog on any WM_COMMAND.
      if (id) WinDismissDlg(hwnd, id);
      return 0;
    }
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace testing {
// Hands out a copy made under the lock, so callers can walk it while boxes open and close.
std::vector<MessageBoxInfo> MessageBoxes() {
  std::lock_guard<std::mutex> lock(boxesMutex);
  return boxes;
}
}  // namespace testing

}  // namespace host

using namespace host;

extern "C" ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                               ULONG flStyle) {
  std::string text = pszText ? pszText : "";
  std::string title = pszCaption ? pszCaption : "Error";
  const FontInfo &font = UiFont();
  int avg = std::max(1, font.averageWidth);
  // Wrap to about 50 characters; shorter texts make a narrower box.
  int wrap = std::max(40 * avg, std::min(60 * avg, TextWidth(text)));
  std::vector<std::string> lines = WrapText(text, wrap, [](const std::string &s) { return TextWidth(s); });
  int textWidth = 0;
  for (const std::string &l : lines) textWidth = std::max(textWidth, TextWidth(l));
  bool icon = (flStyle & 0x00F0) != 0;
  const LONG margin = 12, iconSize = icon ? 32 : 0, iconGap = icon ? 12 : 0;
  std::vector<ButtonDef> buttons = ButtonsOf(flStyle);
  LONG buttonH = font.lineHeight + 10, buttonsW = 0;
  std::vector<LONG> widths;
  for (const ButtonDef &b : buttons) {
    widths.push_back(std::max<LONG>(80, TextWidth(b.text) + 28));
    buttonsW += widths.back();
  }
  buttonsW += LONG(buttons.size() - 1) * 10;
  LONG textH = LONG(lines.size()) * font.lineHeight;
  DialogSpec spec;
  spec.title = title;
  spec.style = FS_DLGBORDER;
  spec.flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  spec.inner.cx = std::max({margin * 2 + iconSize + iconGap + textWidth, buttonsW + 2 * margin,
                            LONG(TextWidth(title)) + 80});
  LONG bodyH = std::max(textH, iconSize);
  spec.inner.cy = margin + buttonH + 14 + bodyH + margin;
  LONG bodyTop = spec.inner.cy - margin;
  if (icon) {
    ControlSpec c;
    c.className = WC_STATIC;
    c.text = "!";
    c.style = WS_VISIBLE | SS_ICON;
    c.rect = {margin, bodyTop - iconSize, margin + iconSize, bodyTop};
    spec.controls.push_back(c);
  }
  ControlSpec t;
  t.className = WC_STATIC;
  for (size_t i = 0; i < lines.size(); ++i) t.text += (i ? "\n" : "") + lines[i];
  t.style = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP;
  t.rect = {margin + iconSize + iconGap, bodyTop - textH, margin + iconSize + iconGap + textWidth + 2, bodyTop};
  t.id = USHORT(idWindow);
  spec.controls.push_back(t);
  LONG bx = (spec.inner.cx - buttonsW) / 2;
  USHORT defaultIndex = USHORT((flStyle >> 8) & 0x3);
  for (size_t i = 0; i < buttons.size(); ++i) {
    ControlSpec b;
    b.className = WC_BUTTON;
    b.text = buttons[i].text;
    b.style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == defaultIndex ? BS_DEFAULT : 0);
    b.rect = {bx, margin, bx + widths[i], margin + buttonH};
    b.id = buttons[i].id;
    bx += widths[i] + 10;
    spec.controls.push_back(b);
  }
  // Centred over the owner, or on the screen.
  SIZEL size = DialogFrameSize(spec);
  SIZEL screen{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  RECTL area{0, 0, screen.cx, screen.cy};
  if (hwndOwner && hwndOwner != HWND_DESKTOP) DesktopRect(TopLevelOf(hwndOwner), &area);
  LONG x = (area.xLeft + area.xRight - size.cx) / 2, y = (area.yBottom + area.yTop - size.cy) / 2;
  RECTL r = KeepOnScreen({x, y, x + size.cx, y + size.cy}, screen);
  HWND box = CreateDialogWindow(hwndOwner, MessageBoxProc, spec, r.xLeft, r.yBottom, USHORT(idWindow), nullptr);
  if (!box) return MBID_ERROR;
  KeepAboveMainFrame(box);
  {
    std::lock_guard<std::mutex> lock(boxesMutex);
    boxes.push_back({box, title, text, flStyle, true, 0});
  }
  Trace("msgbox", title + ": " + text);
  ULONG result = RunDialog(box);
  if (result == DID_ERROR) result = MBID_ERROR;
  SetOpen(box, false, result);
  WinDestroyWindow(box);
  return result;
}
