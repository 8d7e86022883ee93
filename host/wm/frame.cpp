// Frame windows and their controls: title bar, system-menu button, minimize and maximize
// buttons, sizing border, layout, shell positions, and the default window procedure.
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/display.h"
#include "host_ctl.h"
#include "internal/draw.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

namespace {

constexpr uint32_t kActiveTitle = 0x00B9CFEA;
constexpr uint32_t kInactiveTitle = 0x00DCDCDC;
constexpr uint32_t kTitleText = 0x00000000;
constexpr uint32_t kInactiveTitleText = 0x00505050;
constexpr uint32_t kBorder = 0x00C0C0C0;
constexpr uint32_t kBorderEdge = 0x00404040;
constexpr uint32_t kButtonFace = kDialogFaceColor;
constexpr uint32_t kGlyph = 0x00000000;
constexpr LONG kDragThreshold = 4;  // pels the pointer moves with the button down before a move

// Bits, so that a corner is two edges at once: DRAG_LEFT | DRAG_BOTTOM is 5. In wm.drag.edges, 0
// means that the whole frame moves.
enum { DRAG_LEFT = 1, DRAG_RIGHT = 2, DRAG_BOTTOM = 4, DRAG_TOP = 8 };

// The widest border is tested first, so a frame with both FCF_SIZEBORDER and FCF_BORDER gets 4
// pels, not 1.
int BorderWidth(ULONG fcf) {
  if (fcf & FCF_SIZEBORDER) return 4;
  if (fcf & FCF_DLGBORDER) return 3;
  if (fcf & FCF_BORDER) return 1;
  return 0;
}

// A copy of the frame's state taken under wm.mutex, so that painting and mouse handling can go on
// without the lock. It does not follow later changes.
struct FrameInfo {
  ULONG fcf = 0;
  ULONG style = 0;
  bool active = false;
  LONG cx = 0, cy = 0;
  HWND client = 0;
};

// False for a window that is unknown or is no frame, leaving info as it was. It takes wm.mutex,
// which is not recursive, so the caller must not hold it. A frame without an FID_CLIENT child
// leaves client at 0.
bool QueryFrame(HWND frame, FrameInfo *info) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(frame);
  if (!w || !w->frame) return false;
  info->fcf = w->frame->fcf;
  info->style = w->style;
  info->active = w->frame->active;
  info->cx = w->cx, info->cy = w->cy;
  for (HWND h : w->children) {
    auto c = wm.Find(h);
    if (c && c->id == FID_CLIENT) info->client = h;
  }
  return true;
}

HWND ParentOf(HWND hwnd) { return WinQueryWindow(hwnd, QW_PARENT); }

// Runs draw between WinBeginPaint and WinEndPaint with the window's width and height, origin at
// the lower left. Without a draw target nothing is drawn, but the paint is still ended. The
// surface's change count goes up after the drawing, not before it.
void Paint(HWND hwnd, const std::function<void(const DrawTarget &, LONG cx, LONG cy)> &draw) {
  RECTL r;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
  DrawTarget t;
  RECTL size;
  if (QueryDrawTarget(hwnd, &t) && WinQueryWindowRect(hwnd, &size)) {
    draw(t, size.xRight, size.yTop);
    if (t.surface) t.surface->changes++;
  }
  if (hps) WinEndPaint(hps);
}

// An ARGB icon (rows top-down) scaled into rect of the target, clipped, alpha-tested.
void DrawIcon(const DrawTarget &t, const RECTL &rect, const IconImage &icon) {
  // The pixel array must hold every row and column the size promises, because the loops below
  // index it from the size alone.
  if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() < size_t(icon.width) * icon.height) return;
  Surface &s = *t.surface;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.DrawFills();
  LONG w = rect.xRight - rect.xLeft, h = rect.yTop - rect.yBottom;
  // A rect without height or width never enters the loops, so the divisions by h and w cannot be
  // by zero.
  for (LONG y = 0; y < h; ++y) {
    // From window to surface coordinates. Each pel is tested against both the clip and the
    // surface's own size, which keeps the write inside s.pixels.
    LONG sy = t.bounds.yBottom + rect.yBottom + y;
    if (sy < t.clip.yBottom || sy >= t.clip.yTop || sy < 0 || sy >= s.height) continue;
    // y counts up from the bottom while icon rows count down from the top. For a 32-row icon in a
    // rect 16 high, y 0 reads row 31 and y 15 reads row 1; the rows between the samples are
    // skipped.
    int iy = icon.height - 1 - int(y * icon.height / h);
    for (LONG x = 0; x < w; ++x) {
      LONG sx = t.bounds.xLeft + rect.xLeft + x;
      if (sx < t.clip.xLeft || sx >= t.clip.xRight || sx < 0 || sx >= s.width) continue;
      uint32_t p = icon.argb[size_t(iy) * icon.width + int(x * icon.width / w)];
      // No blending: a pel with alpha 0x80 or more replaces the one below, any other leaves it as
      // it was. The alpha byte is not stored.
      if ((p >> 24) >= 0x80) s.pixels[size_t(sy) * s.width + sx] = p & 0xFFFFFF;
    }
  }
}

// The face is filled one pel inside the edge colour, which leaves a one-pel outline.
void Frame3D(const DrawTarget &t, const RECTL &r, uint32_t face) {
  FillRect(t, r, kBorderEdge);
  FillRect(t, RECTL{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1}, face);
}

// ---- Title bar -------------------------------------------------------------------------------

MRESULT EXPENTRY TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND frame = ParentOf(hwnd);
  switch (msg) {
    case WM_PAINT: {
      FrameInfo f;
      // If the frame cannot be queried, the bar is painted as inactive.
      bool active = QueryFrame(frame, &f) && f.active;
      std::string text = WindowText(hwnd);
      Paint(hwnd, [&](const DrawTarget &t, LONG cx, LONG cy) {
        FillRect(t, RECTL{0, 0, cx, cy}, active ? kActiveTitle : kInactiveTitle);
        const FontInfo &font = UiFont();
        // Centres the text's full height, then goes up by the descent to reach the baseline. With
        // cy 20, ascent 12 and descent 4 the baseline is at 6, and the text fills 2 to 18.
        int baseline = (int(cy) - font.ascent - font.descent) / 2 + font.descent;
        DrawText(t, 6, baseline, text, active ? kTitleText : kInactiveTitleText);
      });
      return nullptr;
    }
    case WM_BUTTON1DBLCLK: {
      FrameInfo f;
      // Posted, not sent, so the frame changes size after this message is done. Without a maximize
      // button the double click is swallowed.
      if (QueryFrame(frame, &f) && (f.fcf & FCF_MAXBUTTON))
        WinPostMsg(frame, WM_SYSCOMMAND,
                   MPFROMSHORT((f.style & WS_MAXIMIZED) ? SC_RESTORE : SC_MAXIMIZE), nullptr);
      return MRFROMLONG(TRUE);
    }
    // The position is replaced by the pair 0x7FFF, 0x7FFF, by which FrameMouse knows the title
    // bar. The real position is not needed there: it works from the pointer positions kept in Wm.
    case WM_BUTTON1DOWN:
    case WM_MOUSEMOVE:
    case WM_BUTTON1UP:
      // Moving the frame: the frame tracks the drag.
      return WinSendMsg(frame, msg, MPFROM2SHORT(0x7FFF, 0x7FFF), mp2);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- System-menu button ----------------------------------------------------------------------

MRESULT EXPENTRY SysMenuButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND frame = ParentOf(hwnd);
  switch (msg) {
    case WM_PAINT: {
      IconImage icon;
      // FrameIcon copies the image, so the drawing below does not depend on the frame's own icon
      // or hold wm.mutex.
      bool hasIcon = FrameIcon(frame, &icon);
      Paint(hwnd, [&](const DrawTarget &t, LONG cx, LONG cy) {
        Frame3D(t, RECTL{0, 0, cx, cy}, kButtonFace);
        if (hasIcon) {
          DrawIcon(t, RECTL{2, 2, cx - 2, cy - 2}, icon);
        } else {
          LONG m = cy / 2;
          FillRect(t, RECTL{4, m - 1, cx - 4, m + 2}, kGlyph);
        }
      });
      return nullptr;
    }
    case WM_BUTTON1DOWN:
      ShowSystemMenu(frame);
      return MRFROMLONG(TRUE);
    // The frame answers SC_CLOSE by posting itself WM_CLOSE, which goes on to the client if there
    // is one, so the client can still decide.
    case WM_BUTTON1DBLCLK:
      WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- Minimize and maximize buttons -----------------------------------------------------------

MRESULT EXPENTRY MinMaxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND frame = ParentOf(hwnd);
  FrameInfo f;
  if (!QueryFrame(frame, &f)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  bool hasMin = f.fcf & FCF_MINBUTTON, hasMax = f.fcf & FCF_MAXBUTTON;
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd, [&](const DrawTarget &t, LONG cx, LONG cy) {
        // One window serves both buttons, minimize on the left. The press handler below splits the
        // width at the same half, so the two must change together.
        LONG bw = (hasMin && hasMax) ? cx / 2 : cx;
        LONG x = 0;
        if (hasMin) {
          Frame3D(t, RECTL{x, 0, x + bw, cy}, kButtonFace);
          FillRect(t, RECTL{x + 4, 4, x + bw - 4, 7}, kGlyph);
          x += bw;
        }
        if (hasMax) {
          Frame3D(t, RECTL{x, 0, x + bw, cy}, kButtonFace);
          bool restore = f.style & (WS_MAXIMIZED | WS_MINIMIZED);
          LONG inset = restore ? 6 : 4;
          // An outline made of two fills: the inner one leaves one pel at the sides and bottom and
          // three at the top, like a small window with its title bar. The restore form is the same
          // box, set further in.
          RECTL box{x + inset, inset, x + bw - inset, cy - inset};
          FillRect(t, box, kGlyph);
          FillRect(t, RECTL{box.xLeft + 1, box.yBottom + 1, box.xRight - 1, box.yTop - 3}, kButtonFace);
        }
      });
      return nullptr;
    case WM_BUTTON1DOWN: {
      RECTL r;
      WinQueryWindowRect(hwnd, &r);
      // The cast keeps the sign of the 16-bit coordinate.
      LONG x = SHORT(SHORT1FROMMP(mp1));
      bool onMin = hasMin && (!hasMax || x < r.xRight / 2);
      USHORT cmd;
      // A minimized frame is restored by either button. A maximized one is still minimized by the
      // left button and restored by the right one.
      if (onMin)
        cmd = (f.style & WS_MINIMIZED) ? SC_RESTORE : SC_MINIMIZE;
      else
        cmd = (f.style & (WS_MAXIMIZED | WS_MINIMIZED)) ? SC_RESTORE : SC_MAXIMIZE;
      WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
      return MRFROMLONG(TRUE);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- Frame -----------------------------------------------------------------------------------

// Which edges a point of the frame's sizing border grabs (0: none).
int BorderEdges(const FrameInfo &f, LONG x, LONG y) {
  int b = BorderWidth(f.fcf);
  if (!(f.fcf & FCF_SIZEBORDER) || b == 0) return 0;
  // A corner reaches a title bar's height along each side, far beyond the thin border itself. If
  // that height were 20 and the border 4, in a frame of 300 by 200 the point (2, 10) gives left
  // and bottom, (150, 1) bottom alone, and (10, 100) nothing, as it is inside the border.
  int corner = TitleBarHeight();
  int edges = 0;
  bool inBorder = x < b || y < b || x >= f.cx - b || y >= f.cy - b;
  if (!inBorder) return 0;
  if (x < corner) edges |= DRAG_LEFT;
  if (x >= f.cx - corner) edges |= DRAG_RIGHT;
  if (y < corner) edges |= DRAG_BOTTOM;
  if (y >= f.cy - corner) edges |= DRAG_TOP;
  return edges;
}

// Button down records the drag in wm.drag; moves and button up act on that record. A message for a
// frame that is not being dragged returns null. With a window manager, a drag past the threshold
// is handed over to it; otherwise the frame is moved or sized here.
MRESULT FrameMouse(HWND frame, ULONG msg, MPARAM mp1) {
  Wm &wm = Wm::Get();
  FrameInfo f;
  if (!QueryFrame(frame, &f)) return nullptr;
  bool fromTitle = SHORT1FROMMP(mp1) == 0x7FFF && SHORT2FROMMP(mp1) == 0x7FFF;
  if (msg == WM_BUTTON1DOWN) {
    // A maximized or minimized frame is neither moved nor sized by dragging; the press counts as
    // handled.
    if (f.style & (WS_MAXIMIZED | WS_MINIMIZED)) return MRFROMLONG(TRUE);
    // A window manager sizes through its border areas; a title-bar move is handed to it only
    // once the pointer has left the drag threshold, so clicks and double clicks stay ours.
    if (wm.windowManager && !fromTitle) return MRFROMLONG(TRUE);
    int edges = fromTitle ? 0 : BorderEdges(f, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
    if (!fromTitle && !edges) return MRFROMLONG(TRUE);
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    {
      std::lock_guard<std::mutex> lock(wm.mutex);
      wm.drag.frame = frame;
      wm.drag.edges = edges;
      wm.drag.start = wm.pressPointer;
      // The rect at the press, with width and height in xRight and yTop. Each later move is
      // applied to this rect and not to the current one, so rounding or clamping in one step does
      // not carry into the next.
      wm.drag.rect = RECTL{swp.x, swp.y, swp.cx, swp.cy};
    }
    // The capture goes to the window that got the press. A title-bar drag therefore keeps arriving
    // through TitleBarProc, even when the pointer leaves the bar.
    WinSetCapture(HWND_DESKTOP, fromTitle ? WinWindowFromID(frame, FID_TITLEBAR) : frame);
    return MRFROMLONG(TRUE);
  }
  Wm::Drag drag;
  POINTL p;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Copied before button up clears the record, so the last step can still use the start point
    // and rect.
    drag = wm.drag;
    p = wm.dragPointer;
    if (msg == WM_BUTTON1UP && drag.frame == frame) wm.drag.frame = 0;
  }
  if (drag.frame != frame) return nullptr;
  if (msg == WM_BUTTON1UP) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  LONG dx = p.x - drag.start.x, dy = p.y - drag.start.y;
  if (wm.windowManager) {
    // Strictly more than the threshold on one axis: 4 pels is still a click, 5 is a move.
    bool beyond = std::abs(dx) > kDragThreshold || std::abs(dy) > kDragThreshold;
    if (msg != WM_MOUSEMOVE || !beyond) return MRFROMLONG(TRUE);
    {
      std::lock_guard<std::mutex> lock(wm.mutex);
      // This move may have waited in the queue while the button was released. The window manager
      // gets the move only if the button is still down.
      bool held = wm.physKeys & KS_BUTTON1;
      if (wm.drag.frame == frame) wm.drag.frame = 0;
      if (!held) return MRFROMLONG(TRUE);
    }
    WinSetCapture(HWND_DESKTOP, NULLHANDLE);
    Display::Get().BeginMove(frame, Backend::MoveKind::Pointer, &drag.start);
    return MRFROMLONG(TRUE);
  }
  RECTL r = drag.rect;  // x, y, cx, cy
  if (drag.edges == 0) {
    r.xLeft += dx, r.yBottom += dy;
  } else {
    if (drag.edges & DRAG_LEFT) {
      // The right edge stays in place, so the shift is limited to what the width can give up. Were
      // kMinFrameCx 100, a frame 300 wide dragged 250 to the right would shift by 200 and keep a
      // width of 100.
      dx = std::min(dx, r.xRight - kMinFrameCx);
      r.xLeft += dx, r.xRight -= dx;
    }
    // The left edge stays, so only the width changes and only it needs the limit.
    if (drag.edges & DRAG_RIGHT) r.xRight = std::max(kMinFrameCx, r.xRight + dx);
    if (drag.edges & DRAG_BOTTOM) {
      // y grows upward, so raising the bottom edge makes the frame lower in height; the top edge
      // stays, as the right edge does above.
      dy = std::min(dy, r.yTop - kMinFrameCy);
      r.yBottom += dy, r.yTop -= dy;
    }
    if (drag.edges & DRAG_TOP) r.yTop = std::max(kMinFrameCy, r.yTop + dy);
  }
  WinSetWindowPos(frame, NULLHANDLE, r.xLeft, r.yBottom, r.xRight, r.yTop, SWP_MOVE | SWP_SIZE);
  return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      // WinCreateStdWindow passes its FRAMECDATA here. A frame created without one gets no
      // controls.
      if (mp1) {
        FRAMECDATA data;
        std::memcpy(&data, mp1, sizeof data);
        CreateFrameControls(hwnd, data);
      }
      return nullptr;
    case WM_SIZE:
      LayoutFrame(hwnd);
      return nullptr;
    case WM_UPDATEFRAME:
      // A title bar given back to the frame missed every title set while it was elsewhere.
      if (HWND title = WinWindowFromID(hwnd, FID_TITLEBAR)) {
        std::string text = WindowText(hwnd);
        if (WindowText(title) != text) WinSetWindowText(title, text.c_str());
      }
      LayoutFrame(hwnd);
      WinInvalidateRect(hwnd, nullptr, TRUE);
      return MRFROMLONG(TRUE);
    case WM_PAINT: {
      FrameInfo f;
      QueryFrame(hwnd, &f);
      RECTL clientRect{0, 0, 0, 0};
      if (f.client) {
        SWP swp;
        WinQueryWindowPos(f.client, &swp);
        // In the frame's own coordinates, where the client is a child, so it can be passed to the
        // client and filled on the frame's target alike.
        clientRect = RECTL{swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
      }
      RECTL update;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
      // The client says whether the frame fills its area with the window colour.
      bool erase = !f.client ||
                   WinSendMsg(f.client, WM_ERASEBACKGROUND, MPFROMLONG(hps), MPFROMP(&clientRect));
      DrawTarget t;
      if (QueryDrawTarget(hwnd, &t)) {
        int b = BorderWidth(f.fcf);
        if (b > 0) {  // the border ring only: the controls and the client cover the rest
          // The top and bottom strips take the full width and the side strips only the height
          // between them, so the corners are filled once. The one-pel edge lines go over the
          // strips and must come after them.
          RECTL strips[4] = {{0, 0, f.cx, b}, {0, f.cy - b, f.cx, f.cy}, {0, b, b, f.cy - b},
                             {f.cx - b, b, f.cx, f.cy - b}};
          for (const RECTL &s : strips) FillRect(t, s, kBorder);
          RECTL edges[4] = {{0, 0, f.cx, 1}, {0, f.cy - 1, f.cx, f.cy}, {0, 0, 1, f.cy},
                            {f.cx - 1, 0, f.cx, f.cy}};
          for (const RECTL &e : edges) FillRect(t, e, kBorderEdge);
        }
        if (!f.client)  // a dialog: its controls sit on the dialog face
          FillRect(t, RECTL{b, b, f.cx - b, f.cy - b}, kDialogFaceColor);
        else if (erase)
          FillRect(t, clientRect, kSystemWindowColor);
        t.surface->changes++;
      }
      if (hps) WinEndPaint(hps);
      return nullptr;
    }
    case WM_ERASEBACKGROUND:
      return MRFROMLONG(TRUE);
    case WM_CLOSE: {
      FrameInfo f;
      // A frame without a client falls through to WinDefWindowProc, which posts WM_QUIT. With a
      // client, the client's answer is the result.
      if (QueryFrame(hwnd, &f) && f.client) return WinSendMsg(f.client, WM_CLOSE, mp1, mp2);
      break;
    }
    case WM_SYSCOMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); break;
        // None of these gives SWP_MOVE or SWP_SIZE, so the zeros are not a position or size.
        case SC_MINIMIZE: WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE); break;
        case SC_MAXIMIZE: WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE); break;
        case SC_RESTORE: WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE); break;
        // Moving and sizing from the keyboard is the window manager's, where one runs.
        case SC_MOVE:
        case SC_SIZE:
          // A frame inside another window is unknown to the window manager, so for it, or where
          // none runs, the command does nothing.
          if (Wm::Get().windowManager && ParentOf(hwnd) == HWND_DESKTOP)
            Display::Get().BeginMove(hwnd, SHORT1FROMMP(mp1) == SC_MOVE ? Backend::MoveKind::KeyboardMove
                                                                        : Backend::MoveKind::KeyboardSize);
          break;
        default: break;
      }
      return nullptr;
    case WM_COMMAND:
    case WM_HELP:
    case WM_CONTROL: {
      // Commands from the menu bar and the accelerators are the client's.
      FrameInfo f;
      if (QueryFrame(hwnd, &f) && f.client) return WinSendMsg(f.client, msg, mp1, mp2);
      return nullptr;
    }
    case WM_ACTIVATE: {
      {
        Wm &wm = Wm::Get();
        std::lock_guard<std::mutex> lock(wm.mutex);
        auto w = wm.Find(hwnd);
        // Set before the title bar is invalidated, because TitleBarProc reads this flag to choose
        // its colours.
        if (w && w->frame) w->frame->active = LONGFROMMP(mp1) != 0;
      }
      if (HWND title = WinWindowFromID(hwnd, FID_TITLEBAR)) WinInvalidateRect(title, nullptr, FALSE);
      return nullptr;
    }
    case WM_SETFOCUS:
      // Nonzero when the frame gains the focus, which it passes on to its client; without a client
      // it keeps it.
      if (LONGFROMMP(mp2)) {
        FrameInfo f;
        if (QueryFrame(hwnd, &f) && f.client) WinSetFocus(HWND_DESKTOP, f.client);
      }
      return nullptr;
    case WM_BUTTON1DOWN:
    case WM_MOUSEMOVE:
    case WM_BUTTON1UP:
      return FrameMouse(hwnd, msg, mp1);
    case WM_CHAR:
      return nullptr;  // the end of the keyboard chain
    case WM_QUERYICON:
      return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// WinInitialize calls this once, guarded by controlsRegistered. CS_SIZEREDRAW matters for all four
// classes, since each paints from its full width and height.
void RegisterFrameClasses() {
  WinRegisterClass(0, WC_FRAME, FrameProc, CS_SIZEREDRAW | CS_FRAME, 32);
  WinRegisterClass(0, WC_TITLEBAR, TitleBarProc, CS_SIZEREDRAW, 0);
  WinRegisterClass(0, WC_SYSMENUBUTTON, SysMenuButtonProc, CS_SIZEREDRAW, 0);
  WinRegisterClass(0, WC_MINMAX, MinMaxProc, CS_SIZEREDRAW, 0);
}

// Runs inside the frame's WM_CREATE, before WinCreateStdWindow makes the client. The controls
// start with no size and get their places from LayoutFrame.
void CreateFrameControls(HWND frame, const FRAMECDATA &data) {
  ULONG fcf = data.flCreateFlags;
  std::string title;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(frame);
    if (!w || !w->frame) return;
    w->frame->fcf = fcf;
    w->frame->hmod = data.hmodResources;
    w->frame->resId = data.idResources;
    // Copied under the lock, because the windows below are created without it.
    title = w->text;
  }
  if (fcf & FCF_SYSMENU)
    WinCreateWindow(frame, WC_SYSMENUBUTTON, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                    FID_SYSMENU, nullptr, nullptr);
  if (fcf & FCF_TITLEBAR)
    WinCreateWindow(frame, WC_TITLEBAR, title.c_str(), WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                    FID_TITLEBAR, nullptr, nullptr);
  // Either button is enough to create the control; MinMaxProc draws only those whose flag is set.
  if (fcf & FCF_MINMAX)
    WinCreateWindow(frame, WC_MINMAX, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_MINMAX,
                    nullptr, nullptr);
  if (fcf & FCF_MENU) CreateFrameMenu(frame, data.hmodResources, data.idResources);
  if (fcf & FCF_ACCELTABLE) AttachFrameAccelerators(frame, data.hmodResources, data.idResources);
  if (fcf & FCF_ICON) {
    IconImage icon;
    if (LoadIconImage(data.hmodResources, data.idResources, &icon)) {
      Wm &wm = Wm::Get();
      std::lock_guard<std::mutex> lock(wm.mutex);
      // Looked up again, since the lock was not held while the icon was loaded and the frame may
      // have gone.
      auto w = wm.Find(frame);
      if (w && w->frame) {
        w->frame->icon = icon;
        // A frame with no surface yet just keeps the icon in its own state.
        if (w->surface) Display::Get().SetIcon(frame, icon);
      }
    }
  }
}

// Cuts the frame from the top down: the title row, then the menu bar, then the rest for the
// client. The places are gathered under the lock but applied after it, because WinSetWindowPos can
// send messages whose handlers lock wm.mutex again.
void LayoutFrame(HWND frame) {
  Wm &wm = Wm::Get();
  struct Place {
    HWND hwnd;
    RECTL r;
  };
  std::vector<Place> places;
  int b;
  bool top;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(frame);
    if (!w || !w->frame) return;
    top = w->parent == HWND_DESKTOP;
    HWND sys = 0, title = 0, minmax = 0, menu = 0, client = 0;
    for (HWND h : w->children) {
      auto c = wm.Find(h);
      if (!c) continue;
      switch (c->id) {
        case FID_SYSMENU: sys = h; break;
        case FID_TITLEBAR: title = h; break;
        case FID_MINMAX: minmax = h; break;
        case FID_MENU: menu = h; break;
        case FID_CLIENT: client = h; break;
      }
    }
    ULONG fcf = w->frame->fcf;
    b = w->frame->fullScreen ? 0 : BorderWidth(fcf);
    // The limits keep a frame smaller than its borders from giving negative widths or heights; its
    // controls shrink to nothing instead.
    LONG left = b, right = std::max<LONG>(b, w->cx - b), bottom = b;
    LONG topY = std::max<LONG>(b, w->cy - b);
    LONG th = TitleBarHeight();
    // What counts is which controls are children now, not the creation flags, so a title bar moved
    // elsewhere gives up its room. With a 300 by 200 frame, border 4 and title height 20, the row
    // is y 176 to 196: system menu x 4 to 24, two buttons 256 to 296, title between them. Without
    // a menu the client gets 4 to 176 in y.
    if (sys || title || minmax) {
      LONG y = std::max(bottom, topY - th);
      LONG x0 = left, x1 = right;
      if (sys) {
        places.push_back({sys, RECTL{x0, y, std::min(x1, x0 + th), topY}});
        x0 = std::min(x1, x0 + th);
      }
      if (minmax) {
        int buttons = ((fcf & FCF_MINBUTTON) ? 1 : 0) + ((fcf & FCF_MAXBUTTON) ? 1 : 0);
        // One square per button, but no more than the system-menu button has left free.
        LONG mw = std::min(x1 - x0, LONG(th * std::max(buttons, 1)));
        places.push_back({minmax, RECTL{x1 - mw, y, x1, topY}});
        x1 -= mw;
      }
      if (title) places.push_back({title, RECTL{x0, y, x1, topY}});
      topY = y;
    }
    if (menu) {
      LONG mh = MenuBarHeight();
      LONG y = std::max(bottom, topY - mh);
      places.push_back({menu, RECTL{left, y, right, topY}});
      topY = y;
    }
    if (client) places.push_back({client, RECTL{left, bottom, right, std::max(bottom, topY)}});
  }
  for (const Place &p : places)
    WinSetWindowPos(p.hwnd, NULLHANDLE, p.r.xLeft, p.r.yBottom, p.r.xRight - p.r.xLeft,
                    p.r.yTop - p.r.yBottom, SWP_MOVE | SWP_SIZE);
  // The border only: the title bar's presses stay ours (clicks, double clicks), and a drag
  // past the threshold becomes a move (FrameMouse).
  if (top) Display::Get().SetFrameAreas(frame, RECTL{0, 0, 0, 0}, b);
}

// Gives each new frame five eighths of the desktop, stepped down and to the right from the last
// one. On 1920 by 1080 the size is 1200 by 675; the first frame is at (32, 373), the second at
// (64, 341). After eight the steps begin again.
void ShellPosition(SWP *swp) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  SIZEL d = wm.desktop;
  int n = wm.shellCount++ % 8;
  // The desktop's width is the outer limit, so on one narrower than 320 the frame is as wide as
  // the desktop.
  LONG cx = std::min<LONG>(d.cx, std::max<LONG>(320, d.cx * 5 / 8));
  LONG cy = std::min<LONG>(d.cy, std::max<LONG>(240, d.cy * 5 / 8));
  LONG step = 32;
  swp->cx = cx;
  swp->cy = cy;
  // Held back so that the right edge stays on the desktop; y below stops at 0 for the same reason.
  swp->x = std::min<LONG>(std::max<LONG>(0, d.cx - cx), step + n * step);
  swp->y = std::max<LONG>(0, d.cy - cy - step - n * step);
}

// False when the frame has no icon, and icon is then untouched. A null icon only asks whether
// there is one.
bool FrameIcon(HWND frame, IconImage *icon) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(frame);
  if (!w || !w->frame || w->frame->icon.argb.empty()) return false;
  if (icon) *icon = w->frame->icon;
  return true;
}

// The rect is relative to the frame and as the last layout left it. rect may be null to ask only
// whether the control exists.
bool FrameControlRect(HWND frame, ULONG fid, RECTL *rect) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(frame);
  if (!w) return false;
  for (HWND h : w->children) {
    auto c = wm.Find(h);
    if (c && c->id == fid) {
      if (rect) *rect = RECTL{c->x, c->y, c->x + c->cx, c->y + c->cy};
      return true;
    }
  }
  return false;
}

}  // namespace host

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient) {
  ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
  FRAMECDATA data{sizeof(FRAMECDATA), fcf, hmod, idResources};
  // Created hidden whatever flStyle says; WS_VISIBLE is acted on at the end, when the client
  // exists and everything has its place.
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, 0, 0, 0, 0,
                               NULLHANDLE, HWND_TOP, idResources, &data, nullptr);
  if (phwndClient) *phwndClient = NULLHANDLE;
  if (!frame) return NULLHANDLE;
  if (fcf & FCF_SHELLPOSITION) {
    SWP swp{};
    ShellPosition(&swp);
    WinSetWindowPos(frame, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, SWP_MOVE | SWP_SIZE);
  }
  // A client that cannot be created does not undo the frame: the frame is still returned, and the
  // client handle is null.
  if (pszClientClass && *pszClientClass) {
    HWND client = WinCreateWindow(frame, pszClientClass, nullptr, flClientStyle | WS_VISIBLE, 0, 0,
                                  0, 0, frame, HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
    if (phwndClient) *phwndClient = client;
  }
  // Needed even after the shell position was set: the client was created later and still has no
  // size.
  LayoutFrame(frame);
  if (fcf & FCF_TASKLIST) {
    SWCNTRL sw{};
    sw.hwnd = frame;
    WinQueryWindowProcess(frame, &sw.idProcess, nullptr);
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    std::strncpy(sw.szSwtitle, pszTitle ? pszTitle : "", MAXNAMEL + 3);
    WinAddSwitchEntry(&sw);
  }
  if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
  return frame;
}

// ---- The default window procedure ------------------------------------------------------------

MRESULT EXPENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      // Validates without drawing.
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      if (hps) WinEndPaint(hps);
      return nullptr;
    }
    // The default for a client that does not handle its close: WM_QUIT in the queue ends the
    // message loop.
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_CHAR: {
      // Unhandled keys go up the parent chain to the frame.
      HWND parent = WinQueryWindow(hwnd, QW_PARENT);
      if (IsRealWindow(parent)) return WinSendMsg(parent, msg, mp1, mp2);
      return nullptr;
    }
    case WM_SYSCOMMAND: {
      // A client's system commands are its frame's.
      HWND parent = WinQueryWindow(hwnd, QW_PARENT);
      Wm &wm = Wm::Get();
      bool parentIsFrame;
      {
        std::lock_guard<std::mutex> lock(wm.mutex);
        auto p = wm.Find(parent);
        // Only the test is made under the lock; the message is sent after it, as FrameProc may
        // lock wm.mutex itself.
        parentIsFrame = p && p->frame;
      }
      if (parentIsFrame) return WinSendMsg(parent, msg, mp1, mp2);
      return nullptr;
    }
    case WM_DROPFILE:
      // mp1 is a block from malloc, and a message that reaches this point has no other taker. A
      // procedure that keeps or frees the block must not pass the message on.
      std::free(mp1);
      return nullptr;
    // Zero is an answer to FrameProc's paint: it does not fill the client's area, so a client that
    // leaves this message to the default must paint all of it.
    case WM_ERASEBACKGROUND:
    case WM_REALIZEPALETTE:
    default:
      return nullptr;
  }
}
