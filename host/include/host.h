/* Everything the program may call of the host platform. */
#ifndef HOST_H
#define HOST_H
#include "host_types.h"
#include "host_dos.h"
#include "host_win.h"
#include "host_gpi.h"
#include "host_ctl.h"
#include "host_res.h"
#endif
