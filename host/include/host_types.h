/* Basic types, handles, geometry records and message-parameter packing of the host platform.
   C-style on purpose: the program is written as plain functions over plain records. */
#ifndef HOST_TYPES_H
#define HOST_TYPES_H

#include <stddef.h>
#include <stdint.h>

#define EXPENTRY

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

typedef int32_t BOOL;     /* 32-bit, FALSE 0, TRUE 1 */
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef void VOID;
typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCH;
typedef BOOL *PBOOL;
typedef BYTE *PBYTE;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;
typedef ULONG APIRET;     /* kernel results: 0 success, else an error code */
typedef ULONG ERRORID;    /* window-manager and graphics error: WinGetLastError */
typedef ULONG PID;
typedef ULONG TID;

/* Every handle is a 32-bit value into a typed handle table; 0 is no handle. */
typedef uint32_t LHANDLE;
#define NULLHANDLE ((LHANDLE)0)
typedef LHANDLE HAB;      /* anchor block: one per thread that uses the window system */
typedef LHANDLE HMQ;      /* message queue */
typedef LHANDLE HWND;
typedef LHANDLE HDC;      /* device context */
typedef LHANDLE HPS;      /* presentation space */
typedef LHANDLE HBITMAP;
typedef LHANDLE HPAL;
typedef LHANDLE HPOINTER; /* pointer or icon */
typedef LHANDLE HMODULE;  /* resource module; NULLHANDLE is the program's own resources */
typedef LHANDLE HSWITCH;
typedef LHANDLE HPROGRAM;
typedef LHANDLE HACCEL;
typedef LHANDLE HMTX;     /* mutex semaphore */
typedef LHANDLE HEV;      /* event semaphore */
typedef LHANDLE HSEM;
typedef LHANDLE HFILE;
typedef HWND *PHWND;
typedef HMTX *PHMTX;
typedef HEV *PHEV;
typedef HFILE *PHFILE;
typedef HDC *PHDC;
typedef HPS *PHPS;
typedef HBITMAP *PHBITMAP;
typedef HPAL *PHPAL;
typedef HAB *PHAB;

/* Message parameters and results hold pointers too, so they are pointer-sized. */
typedef void *MPARAM;
typedef void *MRESULT;
typedef MRESULT(EXPENTRY *PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(void *)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define MPFROMSH2CH(s, c1, c2) \
  ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s)) | ((ULONG)(UCHAR)(c1) << 16) | ((ULONG)(UCHAR)(c2) << 24)))
#define PVOIDFROMMP(mp) ((void *)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define CHAR1FROMMP(mp) ((UCHAR)(uintptr_t)(mp))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))

#define MRVOID ((MRESULT)0)
#define MRFROMP(p) ((MRESULT)(void *)(p))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMR(mr) ((void *)(mr))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))

#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | ((ULONG)(USHORT)(h)) << 16))
#define MAKELONG(l, h) ((LONG)MAKEULONG(l, h))
#define MAKEUSHORT(l, h) ((USHORT)(((UCHAR)(l)) | ((USHORT)(UCHAR)(h)) << 8))
#define LOUSHORT(l) ((USHORT)((ULONG)(l)))
#define HIUSHORT(l) ((USHORT)(((ULONG)(l)) >> 16))

/* Geometry: pels, origin lower left, y upward; right and top edges exclusive. */
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

#endif
