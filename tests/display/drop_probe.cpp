// A frame whose client prints each file dropped on it ("drop <host name>"), for the XDND test.
#include <cstdio>
#include <cstdlib>

#include "host.h"

namespace {

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DROPFILE) {
    std::printf("drop %s\n", static_cast<const char *>(mp1));
    // Flushing after each line matters because stdout to a pipe or file is block-buffered, and a
    // reader waiting for the line would not see it yet.
    std::fflush(stdout);
    // The path in mp1 is a heap string that belongs to this procedure once the message arrives, so
    // it is freed after printing and the message does not go on to WinDefWindowProc.
    std::free(mp1);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char **argv) {
  const char *title = argc > 1 ? argv[1] : "Vimora drop probe";
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "DropProbe", ClientWndProc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DropProbe", title, 0, NULLHANDLE, 1, &client);
  WinSetWindowPos(frame, NULLHANDLE, 100, 100, 320, 240, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
  // Printed once the frame is placed and shown, so a script can wait for this line before
  // dropping.
  std::printf("ready\n");
  std::fflush(stdout);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  return WinTerminate(hab) ? 0 : 1;
}
