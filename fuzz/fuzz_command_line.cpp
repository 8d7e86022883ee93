// Arbitrary command lines, user texts and name patterns: nothing may crash or overrun.
// Input: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_dos.h"
#include "shell/shell.h"

// Splits the input at each NUL byte. The splitting loop stops at 64 texts and the push after it
// adds one more, so argv holds at most 65 strings before its terminator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> texts = {"VIMORA"};
  std::string current;
  for (size_t i = 0; i < size && texts.size() < 64; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  texts.push_back(current);

  // The trimming below works on mutable buffers, so it gets its own copies and ParseCommandLine
  // still receives the texts as they were split.
  std::vector<std::string> edits = texts;
  for (size_t i = 1; i + 1 < edits.size(); ++i) {
    BYTE target[64];
    DosEditName(1, edits[i].c_str(), edits[i + 1].c_str(), target, sizeof target);
  }
  for (std::string &text : edits) vimora::TrimBlanks(&text[0]);

  std::vector<char *> argv;
  for (std::string &text : texts) argv.push_back(&text[0]);
  // The terminating null follows the strings but is not counted in the argc passed below.
  argv.push_back(nullptr);
  vimora::StartOptions start = {0, 0, 640, 480, 0};
  PSZ startFile = nullptr;
  vimora::ParseCommandLine(int(texts.size()), argv.data(), &startFile, &start);
  return 0;
}
