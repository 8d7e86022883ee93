/*
 * Answers questions about an option string such as "index=2 errok". Nothing is parsed ahead: each
 * query scans the text again through Find, and the first matching word wins.
 */
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "format.h"

namespace codec {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Finds word (case-insensitive) as a whole option word; sets value to what follows '=' if any.
bool Find(const std::string &text, const char *word, std::string *value, bool *hasValue) {
  size_t n = std::strlen(word);
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    size_t end = i;
    size_t eq = text.find('=', start);
    // An '=' past the word's end belongs to a later word: in "errok index=2" the search from errok
    // finds position 11, beyond end 5, so errok has no value.
    size_t nameEnd = (eq != std::string::npos && eq < end) ? eq : end;
    if (nameEnd - start == n && strncasecmp(text.c_str() + start, word, n) == 0) {
      *hasValue = nameEnd < end;
      *value = *hasValue ? text.substr(nameEnd + 1, end - nameEnd - 1) : std::string();
      return true;
    }
  }
  return false;
}

}  // namespace

// A std::string can't be built from null, so null becomes no options.
Options::Options(const char *text) : text_(text ? text : "") {}

bool Options::Has(const char *word) const {
  std::string value;
  bool hasValue = false;
  return Find(text_, word, &value, &hasValue);
}

long Options::Number(const char *word, long fallback) const {
  std::string value;
  bool hasValue = false;
  if (!Find(text_, word, &value, &hasValue) || !hasValue || value.empty()) return fallback;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(value.c_str(), &end, 10);
  // strtol sets errno on overflow but never clears it, hence the reset above; "12x" stops at the x
  // and gives the fallback.
  if (errno != 0 || *end != '\0') return fallback;
  return v;
}

// max is inclusive: with max 3, "index=3" succeeds and "index=4" returns false, leaving *index 0.
// A missing or empty value selects image 0.
bool Options::Index(long max, long *index) const {
  *index = 0;
  std::string value;
  bool hasValue = false;
  if (!Find(text_, "index", &value, &hasValue) || !hasValue || value.empty()) return true;
  // A number that does not fit, or is no number, asks for no image there is: never image 0.
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(value.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
  *index = v;
  return true;
}

std::string Options::Text(const char *word) const {
  std::string value;
  bool hasValue = false;
  return Find(text_, word, &value, &hasValue) ? value : std::string();
}

}  // namespace codec
