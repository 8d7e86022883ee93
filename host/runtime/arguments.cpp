// Turns POSIX path arguments into host form before the program sees them.
#include "runtime/arguments.h"

#include <sys/stat.h>

#include "internal/paths.h"

namespace host {

std::string ProgramArgument(const std::string &argument) {
  if (argument == "/") return argument;  // the bare slash is an (ignored) option
  struct stat st;
  bool exists = !argument.empty() && ::stat(argument.c_str(), &st) == 0;
  // A missing absolute path still reaches the program as a name, so it reports "cannot open"
  // instead of acting as an option.
  bool absolutePath = argument.size() > 1 && argument[0] == '/' && argument.find('/', 1) != std::string::npos;
  if (!exists && !absolutePath) return argument;
  std::string host = ToHostPath(argument);
  if (host.empty()) host = argument;
  // The program capitalises its arguments; the spelling given still picks among files that
  // differ only in case.
  if (exists) RememberGivenName(host);
  return host;
}

}  // namespace host
