// The process entry: sets up the C library, hands the arguments over in host form and runs the
// program's own entry.
#include <clocale>
#include <string>
#include <vector>

#include "internal/services.h"
#include "runtime/arguments.h"

namespace vimora {
int main(int argc, char **argv, char **envp);
}

int main(int argc, char **argv, char **envp) {
  // Before any thread starts: UTF-8 window titles need it.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  host::RemoveUnfinishedReplacementsOnExit();
  // The program changes its arguments in place; they live as long as the process.
  static std::vector<std::string> arguments;
  static std::vector<char *> vector;
  arguments.reserve(size_t(argc));
  for (int i = 0; i < argc; ++i)
    arguments.push_back(i == 0 ? std::string(argv[0]) : host::ProgramArgument(argv[i]));
  for (std::string &argument : arguments) vector.push_back(&argument[0]);
  vector.push_back(nullptr);
  return vimora::main(argc, vector.data(), envp);
}
