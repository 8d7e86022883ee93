/* Menus, accelerators, dialogs and their controls, message boxes, the standard file dialog and
   the message table. Builds on host_win.h (messages, window styles, frame flags). */
#ifndef HOST_CTL_H
#define HOST_CTL_H

#include "host_types.h"
#include "host_win.h"
#include "host_res.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Menus ----------------------------------------------------------------------------------- */
/* Item styles. Type bits: MIS_TEXT, MIS_BITMAP, MIS_SEPARATOR; an item with none is a text item. */
#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_OWNERDRAW 0x0008
#define MIS_SUBMENU 0x0010
#define MIS_MULTMENU 0x0020
#define MIS_SYSCOMMAND 0x0040   /* choosing it sends WM_SYSCOMMAND */
#define MIS_HELP 0x0080         /* choosing it sends WM_HELP */
#define MIS_STATIC 0x0100       /* cannot be chosen */
#define MIS_BUTTONSEPARATOR 0x0200 /* on the menu bar: a gap before it */
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800

/* Item attributes. */
#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

#define MIT_END ((SHORT)-1)
#define MIT_NONE ((SHORT)-1)
#define MIT_MEMERROR ((SHORT)-1)
#define MIT_ERROR ((SHORT)-1)
#define MIT_FIRST ((SHORT)-2)
#define MIT_LAST ((SHORT)-3)
#define MID_NONE MIT_NONE
#define MID_ERROR ((SHORT)-1)

/* Menu messages; mp1 of the item messages is MPFROM2SHORT(id, include submenus). */
#define MM_INSERTITEM 0x0180        /* mp1 PMENUITEM, mp2 text: position or MIT_ERROR */
#define MM_DELETEITEM 0x0181        /* as MM_REMOVEITEM, and destroys its submenu */
#define MM_QUERYITEM 0x0182         /* mp2 PMENUITEM filled: TRUE when found */
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_STARTMENUMODE 0x0185
#define MM_ENDMENUMODE 0x0186
#define MM_REMOVEITEM 0x0188        /* result: items left */
#define MM_SELECTITEM 0x0189
#define MM_QUERYSELITEMID 0x018A
#define MM_QUERYITEMTEXT 0x018B     /* mp1 MPFROM2SHORT(id, cchMax), mp2 buffer: characters copied */
#define MM_QUERYITEMTEXTLENGTH 0x018C
#define MM_SETITEMHANDLE 0x018D
#define MM_SETITEMTEXT 0x018E       /* mp1 MPFROMSHORT(id) (submenus are searched), mp2 PCSZ */
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191     /* mp2 MPFROMSHORT(mask): attributes & mask */
#define MM_SETITEMATTR 0x0192       /* mp2 MPFROM2SHORT(mask, value): TRUE when found */
#define MM_ISITEMVALID 0x0193

typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM, *PMENUITEM;

/* The menu window class. Choosing an item sends WM_COMMAND (WM_SYSCOMMAND for MIS_SYSCOMMAND,
   WM_HELP for MIS_HELP) with mp1 the item id and mp2 MPFROM2SHORT(CMDSRC_MENU, TRUE) to the
   frame's client (a pop-up menu's owner). */
#define WC_MENU ((PCSZ) "#4")
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

HWND WinLoadMenu(HWND hwndOwner, HMODULE hmod, ULONG idMenu);
/* A pop-up menu at (x, y) in hwndParent's coordinates; choosing sends to hwndOwner. */
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem,
                  ULONG fs);

/* ---- System commands (the system menu's items) ----------------------------------------------- */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008
#define SC_TASKMANAGER 0x8011

/* ---- Accelerators ---------------------------------------------------------------------------- */
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
/* hwndFrame NULLHANDLE: the queue's table, consulted for every frame of the thread. */
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
BOOL WinDestroyAccelTable(HACCEL haccel);
BOOL WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);

/* ---- Dialogs --------------------------------------------------------------------------------- */
/* WM_INITDLG (host_win.h): mp1 the control to get the focus, mp2 the creation parameter. */

#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
/* Runs the dialog modally on the calling thread and hides it: the WinDismissDlg result. */
ULONG WinProcessDlg(HWND hwndDlg);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT EXPENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Controls -------------------------------------------------------------------------------- */
#define WC_BUTTON ((PCSZ) "#3")
#define WC_STATIC ((PCSZ) "#5")

#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BITMAP 0x0004
#define SS_FGNDRECT 0x0005
#define SS_HALFTONERECT 0x0006
#define SS_BKGNDRECT 0x0007

#define DT_LEFT 0x0000
#define DT_QUERYEXTENT 0x0002
#define DT_UNDERSCORE 0x0010
#define DT_STRIKEOUT 0x0020
#define DT_TEXTATTRS 0x0040
#define DT_EXTERNALLEADING 0x0080
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_HALFTONE 0x1000
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000
#define DT_ERASERECT 0x8000

#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_RADIOBUTTON 0x0003
#define BS_AUTORADIOBUTTON 0x0004
#define BS_DEFAULT 0x0400
#define BS_NOPOINTERFOCUS 0x0800

/* ---- Message boxes --------------------------------------------------------------------------- */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_ERROR MB_ICONHAND
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

/* Modal for the calling thread (which needs an anchor block and a message queue); the owner,
   when it is a window, takes no input meanwhile. MBID_ERROR when the box cannot be shown. */
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                    ULONG idWindow, ULONG flStyle);

/* ---- Message table and strings --------------------------------------------------------------- */
/* Copies message id of the module's RT_MESSAGE table (at most cchMax - 1 characters and the
   terminator); the result is the number of characters copied, 0 for an empty or missing one. */
LONG WinLoadMessage(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

/* ---- The standard file dialog ---------------------------------------------------------------- */
#define FDS_CENTER 0x00000001
#define FDS_CUSTOM 0x00000002
#define FDS_FILTERUNION 0x00000004
#define FDS_HELPBUTTON 0x00000008
#define FDS_APPLYBUTTON 0x00000010
#define FDS_PRELOAD_VOLINFO 0x00000020
#define FDS_MODELESS 0x00000040
#define FDS_INCLUDE_EAS 0x00000080
#define FDS_OPEN_DIALOG 0x00000100
#define FDS_SAVEAS_DIALOG 0x00000200
#define FDS_MULTIPLESEL 0x00000400
#define FDS_ENABLEFILELB 0x00000800

/* Messages to the dialog procedure. FDM_FILTER: mp1 the file name (PCSZ, the name only), mp2 its
   type text (NULL); result TRUE lists the file. FDM_VALIDATE: mp1 the fully qualified name about to
   be returned; FALSE keeps the dialog open. */
#define FDM_FILTER 0x1028
#define FDM_VALIDATE 0x1029
#define FDM_ERROR 0x102A

#define CCHMAXPATH 260

typedef PSZ *PAPSZ;
typedef PAPSZ *PPAPSZ;

/* cbSize must be 328, the size of this record where pointers are 32 bits wide (it is larger in
   a 64-bit build; 328 is what identifies it). */
typedef struct _FILEDLG {
  ULONG cbSize;
  ULONG fl;                 /* FDS_* */
  ULONG ulUser;
  LONG lReturn;             /* DID_OK or DID_CANCEL on return */
  LONG lSRC;                /* 0, or why the dialog failed */
  PSZ pszTitle;
  PSZ pszOKButton;
  PFNWP pfnDlgProc;         /* NULL: WinDefFileDlgProc */
  PSZ pszIType;
  PAPSZ papszITypeList;
  PSZ pszIDrive;
  PAPSZ papszIDriveList;
  HMODULE hMod;
  CHAR szFullFile[CCHMAXPATH]; /* in: initial name or pattern; out: the fully qualified name */
  PPAPSZ papszFQFilename;
  ULONG ulFQFCount;
  USHORT usDlgId;
  SHORT x;
  SHORT y;
  SHORT sEAType;
} FILEDLG, *PFILEDLG;

#define FILEDLG_CBSIZE 328

/* Modal on the calling thread. Non-zero (the dialog's handle) when the dialog ran; lReturn then
   says how it ended. NULLHANDLE, with lSRC set, when the record is invalid. */
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
MRESULT EXPENTRY WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#define FDS_SUCCESSFUL 0
#define FDS_ERR_DEALLOCATE_MEMORY 1
#define FDS_ERR_FILTER_TRUNC 2
#define FDS_ERR_INVALID_DIALOG 3
#define FDS_ERR_INVALID_DRIVE 4
#define FDS_ERR_INVALID_FILTER 5
#define FDS_ERR_INVALID_PATHFILE 6
#define FDS_ERR_OUT_OF_MEMORY 7
#define FDS_ERR_PATH_TOO_LONG 8
#define FDS_ERR_TOO_MANY_FILE_TYPES 9
#define FDS_ERR_INVALID_VERSION 10
#define FDS_ERR_INVALID_CUSTOM_HANDLE 11
#define FDS_ERR_DIALOG_LOAD_ERROR 12
#define FDS_ERR_DRIVE_ERROR 13

#ifdef __cplusplus
}
#endif

#endif
