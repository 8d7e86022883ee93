// Test processes that start the window system without saying which display run it headless,
// as the test runner does: without a screen the program would refuse to start.
#include <cstdlib>

namespace {
const bool kHeadless = [] { return setenv("VIMORA_DISPLAY", "headless", 0) == 0; }();
}  // namespace
