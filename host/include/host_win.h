/* The window manager: anchor blocks, message queues, window classes and procedures, windows and
   frame windows, positions and window words, painting, keyboard and mouse input, pointers, the
   alarm and the task list.

   Threads: a thread calls WinInitialize and WinCreateMsgQueue before any window call; a window
   belongs to the queue of the thread that created it. WinSendMsg to another thread's window
   blocks until that thread has processed it; a thread waiting in its own send, in WinGetMsg,
   WinPeekMsg or a modal loop processes the messages sent to its windows meanwhile.

   Coordinates: pels, origin lower left, y upward; a window's position is relative to its parent;
   rectangles exclude their right and top edges.

   Internal helpers for the menus and dialogs are declared in internal/wm.h. */
#ifndef HOST_WIN_H
#define HOST_WIN_H

#include "host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors (WinGetLastError) ---------------------------------------------------------------- */
#define PMERR_OK 0x0000
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_FLAG 0x1004
#define PMERR_INVALID_HAB 0x1005
#define PMERR_NO_MSG_QUEUE 0x1006
#define PMERR_QUEUE_ALREADY_EXISTS 0x1007
#define PMERR_NOT_IN_A_PM_SESSION 0x1008
#define PMERR_INVALID_CLASS 0x1009
#define PMERR_WRONG_THREAD 0x100A
#define PMERR_NULL_POINTER 0x100B
#define PMERR_RESOURCE_NOT_FOUND 0x100C
#define PMERR_INVALID_HPTR 0x100D
#define PMERR_INVALID_INDEX 0x100E
#define PMERR_NOT_PAINTING 0x100F

/* ---- Special windows ------------------------------------------------------------------------- */
#define HWND_DESKTOP ((HWND)1)  /* parent of every top-level window */
#define HWND_OBJECT ((HWND)2)   /* parent of windows that are never shown */
#define HWND_TOP ((HWND)3)      /* insert-behind values of WinSetWindowPos */
#define HWND_BOTTOM ((HWND)4)

/* ---- Anchor blocks and queues ---------------------------------------------------------------- */
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
ERRORID WinGetLastError(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinCancelShutdown(HMQ hmq, BOOL fCancelAlways);
/* The anchor block of the thread that owns the window (NULLHANDLE: the calling thread's). */
HAB WinQueryAnchorBlock(HWND hwnd);

/* ---- Messages -------------------------------------------------------------------------------- */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001            /* mp1 control data, mp2 PCREATESTRUCT; TRUE fails the creation */
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004            /* mp1 TRUE enabled */
#define WM_SHOW 0x0005              /* mp1 TRUE shown */
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007              /* mp1 MPFROM2SHORT(old cx, old cy), mp2 the new size */
#define WM_ADJUSTWINDOWPOS 0x0008   /* mp1 PSWP: may change it before a position change */
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_HITTEST 0x000C           /* mp1 MPFROM2SHORT(x, y): HT_* */
#define WM_ACTIVATE 0x000D          /* mp1 TRUE activated, mp2 the window */
#define WM_SETFOCUS 0x000F          /* mp1 the other window, mp2 TRUE gaining the focus */
#define WM_COMMAND 0x0020           /* mp1 the command id, mp2 MPFROM2SHORT(CMDSRC_*, pointer) */
#define WM_SYSCOMMAND 0x0021        /* mp1 SC_* */
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024             /* mp1 the timer id */
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030           /* mp1 MPFROM2SHORT(id, notify code), mp2 control data */
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_INITDLG 0x003B           /* mp1 the window to get the focus, mp2 the creation parameter */
#define WM_FORMATFRAME 0x0041
#define WM_UPDATEFRAME 0x0042       /* mp1 the FCF_* parts that changed: lay the frame out again */
#define WM_MINMAXFRAME 0x0046       /* mp1 PSWP of the change, before it happens */
#define WM_SETICON 0x0047           /* mp1 HPOINTER */
#define WM_QUERYICON 0x0048
#define WM_ERASEBACKGROUND 0x004F   /* to a frame's client: mp1 the frame's HPS, mp2 PRECTL; TRUE
                                       has the frame fill the client area with the window colour */
#define WM_REALIZEPALETTE 0x005E
#define WM_MOUSEFIRST 0x0070
#define WM_MOUSEMOVE 0x0070         /* mp1 MPFROM2SHORT(x, y) in window coordinates,        */
#define WM_BUTTON1DOWN 0x0071       /* mp2 MPFROM2SHORT(hit-test, KC_* flags)                */
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074       /* button 2 is the right button */
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_MOUSELAST 0x0079
#define WM_CHAR 0x007A              /* mp1 MPFROMSH2CH(KC_* flags, repeat, scan code),
                                       mp2 MPFROM2SHORT(character, VK_*) */
#define WM_MOUSEWHEEL 0x007B        /* mp1 as WM_MOUSEMOVE, mp2 SHORT2 +1 up / -1 down */
/* To a frame's client: a file was dropped on the frame (from a file manager, say). mp1 PSZ the
   file's name in host form (C:\home\ann\cat.png), allocated with malloc: the window procedure
   that handles the message frees it, and WinDefWindowProc frees it for one that does not. Only
   an enabled frame gets drops; a name no drive holds is not delivered. */
#define WM_DROPFILE 0x00E0
#define WM_USER 0x1000

typedef struct _CREATESTRUCT {
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PCSZ pszText;
  PCSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

/* Message retrieval: the filter window (NULLHANDLE: every window of the queue) and an inclusive
   message range (0, 0: every message). */
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* TRUE while the calling thread is processing a message sent by another thread. */
BOOL WinInSendMsg(HAB hab);
ULONG WinQueryMsgTime(HAB hab);

/* WinBroadcastMsg: BMSG_POST is the absence of BMSG_SEND. */
#define BMSG_POST 0x0000
#define BMSG_SEND 0x0001
#define BMSG_POSTQUEUE 0x0002
#define BMSG_DESCENDANTS 0x0004
#define BMSG_FRAMEONLY 0x0008
BOOL WinBroadcastMsg(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf);

/* Timers: WM_TIMER is synthesised like WM_PAINT, when nothing else waits. */
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

/* ---- Window classes and procedures ----------------------------------------------------------- */
#define CS_MOVENOTIFY 0x00000001
#define CS_SIZEREDRAW 0x00000004    /* every size change invalidates the whole window */
#define CS_HITTEST 0x00000008
#define CS_PUBLIC 0x00000010
#define CS_FRAME 0x00000020
#define CS_SYNCPAINT 0x02000000
#define CS_SAVEBITS 0x04000000
#define CS_PARENTCLIP 0x08000000
#define CS_CLIPSIBLINGS 0x10000000
#define CS_CLIPCHILDREN 0x20000000

/* System classes. */
#define WC_FRAME ((PCSZ) "#1")
#define WC_TITLEBAR ((PCSZ) "#9")
#define WC_SYSMENUBUTTON ((PCSZ) "#10")  /* the frame's system-menu button (FID_SYSMENU) */
#define WC_MINMAX ((PCSZ) "#11")         /* the minimize and maximize buttons (FID_MINMAX) */

/* cbWindowData bytes of window words, read and written with the index as byte offset. */
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
/* Window procedures return TRUE for what they handle and pass the rest here. */
MRESULT EXPENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

/* ---- Window styles --------------------------------------------------------------------------- */
#define WS_VISIBLE 0x80000000
#define WS_DISABLED 0x40000000
#define WS_CLIPCHILDREN 0x20000000
#define WS_CLIPSIBLINGS 0x10000000
#define WS_PARENTCLIP 0x08000000
#define WS_SAVEBITS 0x04000000
#define WS_SYNCPAINT 0x02000000
#define WS_MINIMIZED 0x01000000
#define WS_MAXIMIZED 0x00800000
#define WS_ANIMATE 0x00400000
#define WS_GROUP 0x00010000
#define WS_TABSTOP 0x00020000
#define WS_MULTISELECT 0x00040000

/* Frame styles (low word of a frame's style). */
#define FS_ICON 0x00000001
#define FS_ACCELTABLE 0x00000002
#define FS_SHELLPOSITION 0x00000004
#define FS_TASKLIST 0x00000008
#define FS_NOBYTEALIGN 0x00000010
#define FS_NOMOVEWITHOWNER 0x00000020
#define FS_SYSMODAL 0x00000040
#define FS_DLGBORDER 0x00000080
#define FS_BORDER 0x00000100
#define FS_SCREENALIGN 0x00000200
#define FS_MOUSEALIGN 0x00000400
#define FS_SIZEBORDER 0x00000800

/* Frame creation flags. */
#define FCF_TITLEBAR 0x00000001
#define FCF_SYSMENU 0x00000002
#define FCF_MENU 0x00000004
#define FCF_SIZEBORDER 0x00000008
#define FCF_MINBUTTON 0x00000010
#define FCF_MAXBUTTON 0x00000020
#define FCF_MINMAX 0x00000030
#define FCF_VERTSCROLL 0x00000040
#define FCF_HORZSCROLL 0x00000080
#define FCF_DLGBORDER 0x00000100
#define FCF_BORDER 0x00000200
#define FCF_SHELLPOSITION 0x00000400
#define FCF_TASKLIST 0x00000800
#define FCF_NOBYTEALIGN 0x00001000
#define FCF_NOMOVEWITHOWNER 0x00002000
#define FCF_ICON 0x00004000
#define FCF_ACCELTABLE 0x00008000
#define FCF_SYSMODAL 0x00010000
#define FCF_STANDARD 0x0000CC3F

/* Frame-control identifiers. */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

/* Control data of WinCreateWindow(WC_FRAME). */
typedef struct _FRAMECDATA {
  ULONG cb;
  ULONG flCreateFlags;
  HMODULE hmodResources;
  ULONG idResources;
} FRAMECDATA, *PFRAMECDATA;

/* ---- Windows --------------------------------------------------------------------------------- */
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
/* A frame with the controls of *pflCreateFlags and, with a client class, its FID_CLIENT window. */
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8
HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid);

/* ---- Positions ------------------------------------------------------------------------------- */
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_EXTSTATECHANGE 0x0200
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000
#define SWP_FOCUSACTIVATE 0x2000
#define SWP_FOCUSDEACTIVATE 0x4000

typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

/* x, y relative to the parent. Minimizing and maximizing keep the restore rectangle in the
   frame's restore words; SWP_MOVE together with SWP_MINIMIZE, or on a minimized frame, sets
   its minimized position. */
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
/* Full screen on or off for a top-level frame (not minimized): its client covers the frame,
   with no border (the controls are the caller's to detach), and the frame the screen, through
   a window manager's full-screen state where one runs. Leaving it gives a maximized frame back
   maximized, with its restore rectangle; a normal frame's rectangle is the caller's to give
   back (a window manager may already have). */
BOOL WinSetFullScreen(HWND hwndFrame, BOOL fFullScreen);
/* The window's own rectangle: (0, 0) to (cx, cy). */
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);

/* ---- Window words ---------------------------------------------------------------------------- */
/* Indexes >= 0 are byte offsets into the class's window words. On a frame, the restore words
   (the rectangle a minimized or maximized frame returns to, or the current one otherwise) and
   the minimized position are at these offsets. */
#define QWS_XRESTORE 12
#define QWS_YRESTORE 14
#define QWS_CXRESTORE 16
#define QWS_CYRESTORE 18
#define QWS_XMINIMIZE 20
#define QWS_YMINIMIZE 22
#define QWS_USER 0
#define QWL_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_HMQ (-4)
#define QWL_HHEAP (-5)
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
ULONG WinQueryWindowStyle(HWND hwnd);

/* ---- Window text ----------------------------------------------------------------------------- */
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
/* Copies at most cchBufferMax - 1 characters and the terminator; returns the characters copied. */
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

/* ---- Painting -------------------------------------------------------------------------------- */
/* prcl NULL: the whole window. With fIncludeChildren FALSE, children are invalidated too unless
   the window has WS_CLIPCHILDREN. */
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
/* Paints the window's invalid parts now (on its own thread: a blocking send from another). */
BOOL WinUpdateWindow(HWND hwnd);
/* hps NULLHANDLE: a cached presentation space for the window. prclPaint receives the update
   rectangle. Drawing is clipped to it until WinEndPaint, which validates the window and
   presents the drawing at once. */
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
/* Waits up to ulTimeout ms until what was drawn into the window so far is on the screen (the
   display presents asynchronously); FALSE on time-out. A host addition: a slide show counts a
   slide as drawn once the screen shows it. */
BOOL WinWaitPresented(HWND hwnd, ULONG ulTimeout);
BOOL WinLockWindowUpdate(HWND hwndDesktop, HWND hwndLockUpdate);

/* ---- Focus, activation, enabling, capture ---------------------------------------------------- */
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);

/* ---- Keyboard -------------------------------------------------------------------------------- */
/* KC_* flags of WM_CHAR. */
#define KC_NONE 0x0000
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800
#define KC_TOGGLE 0x1000
#define KC_INVALIDCHAR 0x2000

/* Virtual keys. */
#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B
#define VK_MENU VK_F10

/* Bit 0x8000: down, as of the message being processed; bit 0x0001: toggled on. */
LONG WinGetKeyState(HWND hwndDesktop, LONG vkey);
/* Down right now, whatever the queue holds. */
LONG WinGetPhysKeyState(HWND hwndDesktop, LONG sc);

/* Hit-test results (WM_HITTEST, mp2 of the mouse messages). */
#define HT_NORMAL 0
#define HT_TRANSPARENT (-1)
#define HT_DISCARD (-2)
#define HT_ERROR (-3)

/* ---- Pointers -------------------------------------------------------------------------------- */
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_ICONWARNING 9
#define SPTR_ICONERROR 10
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION 12
#define SPTR_APPICON 13
#define SPTR_CPTR 13
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);

/* ---- Alarm ----------------------------------------------------------------------------------- */
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2
/* A short tone where audio works; TRUE also where it does not. */
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

/* ---- System values --------------------------------------------------------------------------- */
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CYTITLEBAR 30
#define SV_CYMENU 31
#define SV_CXMINMAXBUTTON 32
#define SV_CYMINMAXBUTTON 33
#define SV_CXICON 38
#define SV_CYICON 39
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

/* ---- Task list ------------------------------------------------------------------------------- */
#define MAXNAMEL 60
#define SWL_INVISIBLE 1
#define SWL_GRAYED 2
#define SWL_VISIBLE 4
#define SWL_NOTJUMPABLE 1
#define SWL_JUMPABLE 2

typedef struct _SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  CHAR szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
} SWCNTRL, *PSWCNTRL;

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl);
ULONG WinRemoveSwitchEntry(HSWITCH hsw);

#ifdef __cplusplus
}
#endif

#endif
