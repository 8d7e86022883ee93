// The entry point of libvimora-sdl.so (see sdl_module.h).
#include "display/sdl_module.h"

#include "display/sdl_x11.h"

extern "C" __attribute__((visibility("default"))) const host::SdlDisplayModule *vimora_sdl_module() {
  static const host::SdlDisplayModule module{host::X11QueryDesktop, host::CreateSdlBackend, host::SdlFailure};
  return &module;
}
