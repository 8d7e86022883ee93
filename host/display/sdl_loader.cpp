// Loads the SDL display module (see sdl_module.h).
#include <dlfcn.h>

#include "display/sdl_module.h"
#include "internal/module.h"

namespace host {

const SdlDisplayModule *LoadSdlDisplay(std::string *why) {
  // Never unloaded: its backend outlives any caller.
  static std::string failure;
  static const SdlDisplayModule *module = [] () -> const SdlDisplayModule * {
    void *handle = OpenModule(kSdlModule, &failure);
    if (handle == nullptr) return nullptr;
    using Entry = const SdlDisplayModule *(*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kSdlModuleEntry));
    if (entry == nullptr) failure = std::string(kSdlModule) + ": no entry point";
    return entry != nullptr ? entry() : nullptr;
  }();
  if (module == nullptr && why != nullptr) *why = failure;
  return module;
}

}  // namespace host
