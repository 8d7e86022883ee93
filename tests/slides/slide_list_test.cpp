// The slide file reader: which lines become entries, in which order, with which text; the
// circular links; and the display times a "/" suffix asks for.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "slides/slides.h"

using vimora::FreeSlideList;
using vimora::ReadSlideList;
using vimora::SlideDisplayTime;
using vimora::SlideEntry;

namespace {

// Reads text as a slide file; checks the links both ways and returns the entries' texts.
std::vector<std::string> Read(const std::string &text, bool *linked = nullptr) {
  FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  if (text.empty()) stream = fopen("/dev/null", "r");
  SlideEntry *head = ReadSlideList(stream);
  fclose(stream);
  std::vector<std::string> texts;
  bool ok = true;
  if (head != nullptr) {
    const SlideEntry *entry = head;
    do {
      texts.push_back(entry->text);
      ok = ok && entry->next->prev == entry && entry->prev->next == entry;
      entry = entry->next;
    } while (entry != head && texts.size() < 10000);
    ok = ok && entry == head;
  }
  FreeSlideList(head);
  if (linked) *linked = ok;
  return texts;
}

using Entries = std::vector<std::string>;

TEST(SlideListTest, LinesBecomeEntriesByTheFileRules) {
  const std::string x300(300, 'x'), x259(259, 'x'), x258(258, 'x');
  struct Case {
    const char *what;
    std::string file;
    Entries entries;
  } cases[] = {
      {"empty file", "", {}},
      {"only comments and blank lines", "; one\n\n   \n;two\r\n\r\n", {}},
      {"a comment only in column 1", "; dropped\n ; kept\nA.BMP\n", {"; kept", "A.BMP"}},
      {"LF line ends", "A.BMP\nB.BMP /5\n", {"A.BMP", "B.BMP /5"}},
      {"CR LF line ends lose both characters", "A.BMP\r\n/5\r\nB.BMP /i\r\n",
       {"A.BMP", "/5", "B.BMP /i"}},
      {"a last line without a line end", "A.BMP\nB.BMP", {"A.BMP", "B.BMP"}},
      {"blanks trimmed, tabs kept", "  A.BMP  \n\tB.BMP\t\n", {"A.BMP", "\tB.BMP\t"}},
      {"a 300-character line split at 259", x300 + "\n", {x259, std::string(41, 'x')}},
      {"a split remainder that is a comment is dropped", x259 + ";rest\n", {x259}},
      {"a split remainder that is blank is dropped", x259 + "    \n", {x259}},
      {"259 characters then CR LF leave no CR entry", x259 + "\r\nB.BMP\r\n", {x259, "B.BMP"}},
      {"258 characters then CR LF", x258 + "\r\n", {x258}},
  };
  for (const Case &c : cases) {
    bool linked = false;
    EXPECT_EQ(c.entries, Read(c.file, &linked)) << c.what;
    EXPECT_TRUE(linked) << c.what;
  }
}

// The ten lines of the design's worked example, read as a file.
TEST(SlideListTest, TheWorkedExampleKeepsSevenEntriesInFileOrder) {
  std::string file =
      "; holiday pictures\n/5\nC:\\PICS\\BEACH.BMP\nC:\\PICS\\SUNSET.GIF /10\n"
      "   C:\\PICS\\MAP.BMP /i\n/I\nC:\\PICS\\FAMILY.BMP\n\n/\nC:\\PICS\\OLD.BMP\n";
  EXPECT_EQ((Entries{"/5", "C:\\PICS\\BEACH.BMP", "C:\\PICS\\SUNSET.GIF /10",
                     "C:\\PICS\\MAP.BMP /i", "/I", "C:\\PICS\\FAMILY.BMP", "/",
                     "C:\\PICS\\OLD.BMP"}),
            Read(file));
}

TEST(SlideListTest, AOneEntryListIsItsOwnNeighbourBothWays) {
  std::string text = "\n; c\nONLY.BMP\n";
  FILE *stream = fmemopen(&text[0], text.size(), "r");
  SlideEntry *head = ReadSlideList(stream);
  fclose(stream);
  ASSERT_NE(nullptr, head);
  EXPECT_STREQ("ONLY.BMP", head->text);
  EXPECT_EQ(head, head->next);
  EXPECT_EQ(head, head->prev);
  FreeSlideList(head);
  FreeSlideList(nullptr);
}

TEST(SlideListTest, DisplayTimesFollowTheSuffix) {
  struct Case {
    const char *suffix;
    ULONG milliseconds;
  } cases[] = {
      {"5", 5000},
      {"10", 10000},
      {" 7", 7000},           // white space before the number is skipped
      {"+3", 3000},
      {"0", 0},
      {"", 0},                // a slash with nothing after it
      {"x", 0},               // no digits
      {"2abc", 2000},
      {"i", SEM_INDEFINITE_WAIT},
      {"I", SEM_INDEFINITE_WAIT},
      {"Ignored after the letter", SEM_INDEFINITE_WAIT},
      {"-3", SEM_INDEFINITE_WAIT},  // negative times wait for the user
      {"2147483", 2147483000u},
      {"2147484", (ULONG)INT_MAX},  // the product is clamped
      {"99999999999", (ULONG)INT_MAX},
      // Past 32 bits the number is capped like the others, never wrapped to a short time.
      {"4294967295", (ULONG)INT_MAX},
      {"4294967296", (ULONG)INT_MAX},
      {"18446744073709551616000", (ULONG)INT_MAX},
      {"-4294967296", SEM_INDEFINITE_WAIT},
      {"-0", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.milliseconds, SlideDisplayTime(c.suffix)) << "suffix \"" << c.suffix << "\"";
}

}  // namespace
