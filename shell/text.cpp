// Text helpers shared by every path that takes a name from user text.
#include <cstring>

#include "shell/shell.h"

namespace vimora {

PSZ TrimBlanks(PSZ text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  size_t lead = 0;
  while (lead < length && text[lead] == ' ') ++lead;
  if (lead == length) return nullptr;
  std::memmove(text, text + lead, length - lead + 1);
  return text;
}

}  // namespace vimora
