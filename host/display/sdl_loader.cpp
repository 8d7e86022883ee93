// Loads the SDL display module (see sdl_module.h).
#include <dlfcn.h>

#include "display/sdl_module.h"

namespace host {

const SdlDisplayModule *LoadSdlDisplay(std::string *why) {
  // Found through the executable's run path; never unloaded (its backend outlives any caller).
  static std::string failure;
  static const SdlDisplayModule *module = [] () -> const SdlDisplayModule * {
    void *handle = dlopen(kSdlModule, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *error = dlerror();
      failure = error != nullptr ? error : kSdlModule;
      return nullptr;
    }
    using Entry = const SdlDisplayModule *(*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kSdlModuleEntry));
    if (entry == nullptr) failure = std::string(kSdlModule) + ": no entry point";
    return entry != nullptr ? entry() : nullptr;
  }();
  if (module == nullptr && why != nullptr) *why = failure;
  return module;
}

}  // namespace host
