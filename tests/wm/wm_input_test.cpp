// Input: clicks, double clicks, key states, focus, system keys and closing.
#include "wm_fixture.h"

using namespace wmtest;
