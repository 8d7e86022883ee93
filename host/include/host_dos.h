/* Kernel services: semaphores, files, memory, the current drive and directory, system values,
   wildcard name editing. Every call returns NO_ERROR (0) or one of the error codes below. */
#ifndef HOST_DOS_H
#define HOST_DOS_H
#include "host_types.h"

typedef PVOID *PPVOID;

/* Error codes, chosen once for the whole host. */
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INVALID_PARAMETER 87
#define ERROR_TOO_MANY_SEM_REQUESTS 103
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NOT_OWNER 288
#define ERROR_TOO_MANY_POSTS 298
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_BUSY 301
#define ERROR_INVALID_ADDRESS 487
#define ERROR_TIMEOUT 640

/* Semaphores. Only private (unnamed) semaphores exist: a name gives ERROR_INVALID_NAME. */
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0UL
#define DC_SEM_SHARED 0x01

/* A mutex is owned by one thread; its owner may request it again (each request needs a release),
   any other thread waits. fState TRUE creates it owned by the caller. */
APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);   /* ERROR_TIMEOUT when the time runs out */
APIRET DosReleaseMutexSem(HMTX hmtx);                     /* ERROR_NOT_OWNER for another thread */
APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, PULONG pulCount);
APIRET DosCloseMutexSem(HMTX hmtx);                       /* ERROR_SEM_BUSY while owned */

/* An event is posted while its post count is above 0. fState TRUE creates it posted (count 1).
   Posting an already posted event still counts and returns ERROR_ALREADY_POSTED; resetting one
   that is reset returns ERROR_ALREADY_RESET with a count of 0. Waiting does not change the count. */
APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);         /* milliseconds or SEM_INDEFINITE_WAIT */
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);
APIRET DosCloseEventSem(HEV hev);                         /* ERROR_SEM_BUSY while a thread waits */

APIRET DosSleep(ULONG msec);

/* Current drive (1 is A, 2 is B, ...) and one current directory per drive. Drive C maps to the
   POSIX root; other drives only where VIMORA_DRIVE_<letter> names a directory. */
APIRET DosSetDefaultDisk(ULONG disknum);
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical); /* plogical: bit 0 is A, set when mapped */
APIRET DosSetCurrentDir(PCSZ pszDir);
/* The directory without drive and leading backslash ("" at the root); disknum 0 is the current
   drive. *pcbBuf is the room in pBuf; when it is too small: ERROR_BUFFER_OVERFLOW, *pcbBuf = need. */
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);

/* System values: each index from iStart to iLast gives one ULONG. */
#define QSV_MAX_PATH_LENGTH 1
#define QSV_MS_COUNT 14
/* Bytes a new allocation could take now without the system swapping (or the process running
   out of address space); 0xFFFFFFFF means at least that many, or unknown. */
#define QSV_TOTAVAILMEM 20
#define QSV_MAX 20
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

/* Wildcard editing, edit level 1: '?' takes the source character at its place, '*' takes the
   source up to the last occurrence of the pattern's next character (all of it at the end), '.'
   steps over the source's dot, any other character replaces the one at its place.
   "*.RLE" turns PICTURE.BMP and PICTURE into PICTURE.RLE. */
APIRET DosEditName(ULONG metalevel, PCSZ pszSource, PCSZ pszEdit, PBYTE pszTarget, ULONG cbTarget);

/* Files. */
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

/* fsOpenFlags: what to do when the file exists (low nibble) and when it does not (high nibble). */
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

/* fsOpenMode: access, sharing and inheritance. */
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080

/* *pulAction after DosOpen. */
#define FILE_EXISTED 1
#define FILE_CREATED 2
#define FILE_TRUNCATED 3

/* A created or replaced file gets the size cbFile. Sharing is checked against the other DosOpen
   handles of the same file: a conflict gives ERROR_SHARING_VIOLATION and leaves the file as it was. */
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
APIRET DosRead(HFILE hf, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hf, PVOID pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosClose(HFILE hf);
APIRET DosDelete(PCSZ pszFile);

/* Replacing a file whole, so that a failed write never costs the old contents. The new contents
   go to a fresh file with a unique name in the target's own directory; committing renames it over
   the target in one step, discarding (or a failed commit) removes it and leaves the target as it
   was. The target is resolved as a host name; a symbolic link is followed, so the file it points
   to is replaced and the link stays. A replaced file keeps its permission bits (and, where the
   process may, its owner); a new one gets 0666 less the umask. A target without any write
   permission bit, or a directory, is refused with ERROR_ACCESS_DENIED. Other hard links to the
   target keep the old contents: the replacement is a new file. Committing an existing target
   flushes the new file to disk first. The trace line "file written" names the target.
   DosOpenReplacement gives a POSIX descriptor open for writing (the codec writes through one);
   the caller ends it with exactly one of the other two calls, which close it in every case. */
APIRET DosOpenReplacement(PCSZ pszFileName, int *pfd);
APIRET DosCommitReplacement(int fd);   /* a failed close or rename is a failure */
APIRET DosDiscardReplacement(int fd);
/* The name is resolved for writing: a file that differs from it only in case is never the target.
   Replacements of one target take effect in the order of their tickets, taken when each was
   asked for: a commit after a later ticket's has taken effect changes nothing (and succeeds).
   DosOpenReplacement takes its ticket as it opens. A writable file in a folder that takes no new
   file is rewritten in place on commit from contents held in memory until then. New files that
   processes of the same user no longer running left in the target's folder are removed. */
ULONG DosTakeReplacementTicket(VOID);
APIRET DosOpenOrderedReplacement(PCSZ pszFileName, ULONG ulTicket, int *pfd);
/* Whether a file of exactly this name exists, as a replacement would find it. */
APIRET DosQueryReplacementTarget(PCSZ pszFileName, PBOOL pfExists);

/* The files (not directories) of a host directory: *ppNames receives one block from
   DosAllocMem holding their names, each ended by a NUL, in byte order; *pcNames their count. The
   caller frees the block with DosFreeMem (none is made for an empty directory: *ppNames is null).
   ERROR_PATH_NOT_FOUND when pszDir names no directory. */
APIRET DosListFiles(PCSZ pszDir, PPVOID ppNames, PULONG pcNames);

/* Memory objects: committed, zero-filled; PAG_COMMIT is implied. */
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_GUARD 0x0008
#define PAG_COMMIT 0x0010
#define OBJ_TILE 0x0040
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);                              /* ERROR_INVALID_ADDRESS for others */

#endif
