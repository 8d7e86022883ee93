/* Everything the program may call of the host platform. */
#ifndef HOST_H
#define HOST_H
#include "host_types.h"
#if __has_include("host_dos.h")
#include "host_dos.h"
#endif
#if __has_include("host_win.h")
#include "host_win.h"
#endif
#if __has_include("host_gpi.h")
#include "host_gpi.h"
#endif
#if __has_include("host_ctl.h")
#include "host_ctl.h"
#endif
#if __has_include("host_res.h")
#include "host_res.h"
#endif
#endif
