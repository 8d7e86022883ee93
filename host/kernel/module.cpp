#include "internal/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

namespace host {

void *OpenModule(const char *name, std::string *error) {
  // dlopen searches the run path of the object that calls it, and under the sanitizers that is
  // their runtime (it wraps dlopen), which has none: the executable's own folders are asked for.
  std::string found;  // why the copy in the executable's folders did not load
  void *program = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (program != nullptr && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof size) {
    std::unique_ptr<char[]> storage(new char[size.dls_size]);  // operator new: aligned for the record
    auto *info = reinterpret_cast<Dl_serinfo *>(storage.get());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + name;
        if (access(path.c_str(), F_OK) != 0) continue;
        if (void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        // There, but not loadable: its reason is the one to report should no other copy load.
        const char *why = dlerror();
        found = why != nullptr ? why : path;
        break;
      }
    }
  }
  void *module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) {
    const char *why = dlerror();
    *error = !found.empty() ? found : why != nullptr ? why : name;
  }
  return module;
}

}  // namespace host
