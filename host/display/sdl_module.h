// The SDL display as a module of its own (libvimora-sdl.so), loaded by the display thread: SDL
// and its audio, bus and system libraries (some thirty) then load beside the program's own
// start instead of before main.
#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace host {

struct SdlDisplayModule {
  bool (*queryDesktop)(DesktopFacts *facts);                           // X11QueryDesktop
  std::unique_ptr<Backend> (*create)(const DesktopFacts *known);      // CreateSdlBackend
  std::string (*failure)();                                            // SdlFailure
};

constexpr const char *kSdlModule = "libvimora-sdl.so";
constexpr const char *kSdlModuleEntry = "vimora_sdl_module";

// The module, loaded on the first call (display thread only); nullptr, with the loader's reason
// in *why, when it cannot be loaded.
const SdlDisplayModule *LoadSdlDisplay(std::string *why);

}  // namespace host
