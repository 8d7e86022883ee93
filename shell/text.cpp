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

LONG DecimalValue(const char *text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  ULONG value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + ULONG(*text++ - '0');
  return LONG(negative ? 0u - value : value);
}

}  // namespace vimora
