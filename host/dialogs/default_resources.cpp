// An empty resource table for programs and tests that link no resources of their own; a
// program's own definition replaces it at link time.
#include "host_res.h"

extern "C" __attribute__((weak)) const RESOURCETABLE ProgramResources = {0, nullptr};
