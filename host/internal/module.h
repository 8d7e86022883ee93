// Loading the program's own modules (libvimora-*.so).
#pragma once

#include <string>

namespace host {

// Opens the module of that file name (no directory) from the folders the executable's run path
// names, else wherever dlopen finds it; never unloaded. nullptr, with the loader's reason in
// *error, when it cannot be opened.
void *OpenModule(const char *name, std::string *error);

}  // namespace host
