// A frame window made through the public window-system calls, on whatever display the host
// picks. Its client fills itself green and prints every input message it gets as one line, so
// a script can check from outside that real input reaches the window procedure.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"

namespace {

// File-wide because ClientWndProc retitles the frame but is handed only the client's handle. It
// stays NULLHANDLE until WinCreateStdWindow returns, so messages sent during creation cannot use
// it.
HWND hwndFrame = NULLHANDLE;

const char *KeyName(int vk) {
  switch (vk) {
    case 0: return "-";
    case VK_LEFT: return "LEFT";
    case VK_RIGHT: return "RIGHT";
    case VK_SPACE: return "SPACE";
    case VK_F1: return "F1";
    case VK_F4: return "F4";
    case VK_ALT: return "ALT";
    case VK_ESC: return "ESC";
    default: return "other";
  }
}

// The attribute has the compiler check the arguments against the format; it sits on a separate
// declaration because GCC rejects it there on a definition.
void Line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// mp1 packs x in its low half and y in its high half. The casts to SHORT restore the sign: 0xFFFF
// prints as -1, not 65535.
void PrintMouse(const char *what, MPARAM mp1, MPARAM mp2) {
  Line("%s x=%d y=%d flags=%u\n", what, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)),
       unsigned(SHORT2FROMMP(mp2)));
}

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      RECTL rcl;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
      // Replaces the update rectangle from WinBeginPaint with the whole client area, so the fill
      // does not depend on which part was invalid.
      WinQueryWindowRect(hwnd, &rcl);
      WinFillRect(hps, &rcl, CLR_GREEN);
      WinEndPaint(hps);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR: {
      USHORT flags = SHORT1FROMMP(mp1);
      // Releases go to the default procedure unprinted, so a press and its release give one "char"
      // line.
      if (flags & KC_KEYUP) break;
      USHORT ch = SHORT1FROMMP(mp2);
      // The character and the virtual key count only when their flag is set. A plain 'a' prints
      // ch=97 vk=-, and a key with no character prints ch=0.
      USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      Line("char ch=%u vk=%s alt=%d shift=%d\n", (flags & KC_CHAR) ? ch : 0u, KeyName(vk),
           (flags & KC_ALT) ? 1 : 0, (flags & KC_SHIFT) ? 1 : 0);
      if ((flags & KC_CHAR) && ch == 't') {
        WinSetWindowText(hwndFrame, "Vimora probe, a longer window text");
        Line("title changed\n");
      }
      if ((flags & KC_CHAR) && ch == 'w') {
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        Line("alarm\n");
      }
      return MRFROMLONG(TRUE);
    }
    // The button cases break rather than return, so WinDefWindowProc still does its default
    // handling of the click.
    case WM_BUTTON1DOWN: PrintMouse("button1down", mp1, mp2); break;
    case WM_BUTTON1DBLCLK: PrintMouse("button1dblclk", mp1, mp2); break;
    case WM_BUTTON2DOWN:
      PrintMouse("button2down", mp1, mp2);
      // The high bit of the key state means the button is down. WinGetKeyState gives the state as
      // of the message being handled, not the physical state at this moment.
      Line("keystate button1=%d button2=%d\n",
           (WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000) ? 1 : 0,
           (WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & 0x8000) ? 1 : 0);
      break;
    case WM_HELP: Line("help\n"); return MRFROMLONG(TRUE);
    case WM_CLOSE:
      Line("close\n");
      // WM_QUIT makes WinGetMsg return FALSE, which ends the loop in main; the windows are
      // destroyed there, not here.
      WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
      return MRFROMLONG(TRUE);
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char **argv) {
  // As the runtime start-up does before any thread.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const char *title = argc > 1 ? argv[1] : "Vimora frame probe";
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (hab == NULLHANDLE || hmq == NULLHANDLE) return 1;
  if (!WinRegisterClass(hab, "ProbeClient", ClientWndProc, CS_SIZEREDRAW, 0)) return 1;
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION |
                FCF_TASKLIST;
  HWND hwndClient = NULLHANDLE;
  hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ProbeClient", title, 0, NULLHANDLE, 0,
                                 &hwndClient);
  if (hwndFrame == NULLHANDLE) return 1;
  // Top-left corner at (100, 100) on the screen, 400 x 300.
  LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // y counts upward from the bottom of the screen and names the lower edge: on a screen 768 high
  // it is 768 - 100 - 300 = 368, which puts the top edge 100 below the screen's top.
  WinSetWindowPos(hwndFrame, HWND_TOP, 100, screenHeight - 100 - 300, 400, 300,
                  SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
  // Keys go to the focus window, so the client needs the focus for WM_CHAR to reach ClientWndProc.
  WinSetFocus(HWND_DESKTOP, hwndClient);
  Line("ready screen height=%d\n", int(screenHeight));

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  Line("closed\n");
  return 0;
}
