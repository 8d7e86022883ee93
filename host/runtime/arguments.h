// The runtime start-up's view of the command line.
#pragma once

#include <string>

namespace host {

// An argument as the program sees it: one that names an existing POSIX path, or that begins
// with '/' and holds a second '/', in host form (absolute "C:\home\ann\cat.png", relative with
// '\' for '/'); every other argument, options such as /S and /X:100 among them, unchanged.
std::string ProgramArgument(const std::string &argument);

}  // namespace host
