// Stands in for the program under the real start-up: checks what reaches vimora::main.
// Started by CTest with the arguments /tmp /X:100 /no/such/x.png /S.
#include <clocale>
#include <cstdio>
#include <cstring>

namespace vimora {

int main(int argc, char **argv, char **envp) {
  const char *expected[] = {"C:\\tmp", "/X:100", "C:\\no\\such\\x.png", "/S"};
  int failures = 0;
  if (argc != 5 || argv[argc] != nullptr || !envp) {
    std::printf("argument vector: argc %d\n", argc);
    return 1;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], expected[i - 1]) != 0) {
      std::printf("argument %d: got '%s', expected '%s'\n", i, argv[i], expected[i - 1]);
      ++failures;
    }
  const char *locale = std::setlocale(LC_CTYPE, nullptr);
  if (!locale || std::strcmp(locale, "C.UTF-8") != 0) {
    std::printf("character locale: %s\n", locale ? locale : "(none)");
    ++failures;
  }
  return failures ? 1 : 42;  // 42: our result becomes the exit status
}

}  // namespace vimora
