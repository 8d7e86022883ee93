// Blank trimming of names taken from user text.
#include <string>

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vimora {
namespace {

TEST(TrimBlanks, TrimsOnlyBlanksFromBothEnds) {
  struct {
    const char *text;
    const char *trimmed;  // null: nothing left
  } cases[] = {
      {"  a b  ", "a b"},   {"abc", "abc"},   {"   ", nullptr},  {"", nullptr},
      {"\tx ", "\tx"},      {" y\t", "y\t"},  {"  C:\\A B\\PIC.BMP,errok ", "C:\\A B\\PIC.BMP,errok"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    PSZ result = TrimBlanks(&buffer[0]);
    if (c.trimmed) {
      // The same pointer must come back: leading blanks go by moving the text to the front of the
      // buffer, so "  a b  " reads "a b" from index 0.
      EXPECT_EQ(result, &buffer[0]);
      EXPECT_STREQ(buffer.c_str(), c.trimmed);
    } else {
      EXPECT_EQ(result, nullptr);
      // A string of blanks must also be emptied in place, besides giving null.
      EXPECT_STREQ(buffer.c_str(), "");
    }
  }
  EXPECT_EQ(TrimBlanks(nullptr), nullptr);
}

}  // namespace
}  // namespace vimora
