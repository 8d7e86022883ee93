// Windows and frames: creation messages, frame controls and layout, positions and restore words,
// invalidation and the erase-background protocol.
#include "wm_fixture.h"

using namespace wmtest;
