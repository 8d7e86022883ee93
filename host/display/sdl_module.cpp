// The entry point of libvimora-sdl.so (see sdl_module.h).
#include "display/sdl_module.h"

#include "display/sdl_x11.h"

namespace {

// Writes to *facts only after the query has succeeded, so on false it is as the caller left it.
bool QueryDesktop(host::DesktopFacts *facts) {
  int width = 0, height = 0;
  bool windowManager = false;
  host::X11VisualChoice visual;
  if (!host::X11QueryDesktop(&width, &height, &windowManager, &visual)) return false;
  facts->size = SIZEL{width, height};
  facts->windowManager = windowManager;
  facts->visualId = visual.id;
  facts->palette = visual.palette;
  return true;
}

}  // namespace

// C linkage keeps the name unmangled, so that dlsym finds it as kSdlModuleEntry, and default
// visibility exports it.
extern "C" __attribute__((visibility("default"))) const host::SdlDisplayModule *vimora_sdl_module() {
  static const host::SdlDisplayModule module{QueryDesktop, host::CreateSdlBackend, host::SdlFailure};
  return &module;
}
