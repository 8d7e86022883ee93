// Wildcard name editing, as the RLE export derives its file name.
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "host_dos.h"

namespace {

// Each case pairs a source name and a wildcard pattern with the name DosEditName should build, and
// one parameterised test runs them all at edit level 1. Separate tests pin down the size limit of
// the target buffer and the arguments that are refused.
struct EditCase {
  const char *name;
  const char *source;
  const char *pattern;
  const char *expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case in its messages;
// without it a case would print as raw bytes.
void PrintTo(const EditCase &c, std::ostream *out) { *out << c.source << " " << c.pattern; }

class EditName : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditName, AppliesThePatternToTheName) {
  const EditCase &c = GetParam();
  BYTE target[64];
  ASSERT_EQ(DosEditName(1, c.source, c.pattern, target, sizeof target), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(target), c.expected);
}

// The star before a dot runs to the last dot of the source, so A.B.BMP with *.RLE keeps A.B.
// Question marks copy one character and literals take the place of one: ABC.TXT with ?X?.* gives
// A, X for B, then C, and the extension follows unchanged. The lambda turns each case's name into
// a test name, so names must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EditName,
                         ::testing::Values(EditCase{"ExtensionReplaced", "PICTURE.BMP", "*.RLE", "PICTURE.RLE"},
                                           EditCase{"ExtensionAdded", "PICTURE", "*.RLE", "PICTURE.RLE"},
                                           EditCase{"InnerDotsKept", "A.B.BMP", "*.RLE", "A.B.RLE"},
                                           EditCase{"LowerCaseBaseKept", "cat.png", "*.RLE", "cat.RLE"},
                                           EditCase{"StarCopiesAll", "PICTURE.BMP", "*", "PICTURE.BMP"},
                                           EditCase{"StarDotStarCopiesAll", "PICTURE.BMP", "*.*", "PICTURE.BMP"},
                                           EditCase{"StarDotStarAddsNoDot", "PICTURE", "*.*", "PICTURE"},
                                           EditCase{"QuestionMarksCopyCharacters", "ABC.TXT", "?X?.*", "AXC.TXT"},
                                           EditCase{"LiteralsReplaceTheBase", "FILE.TXT", "NEW.*", "NEW.TXT"},
                                           EditCase{"EmptyNameGetsOnlyTheExtension", "", "*.RLE", ".RLE"}),
                         [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

TEST(EditNameLimits, TooSmallATargetIsAnErrorAndNotOverrun) {
  BYTE target[16];
  std::memset(target, 'x', sizeof target);
  // PICTURE.RLE has 11 characters and needs a twelfth byte for the terminator, so 11 is one too
  // few and 12 just enough. The byte at index 11 must keep its filler.
  EXPECT_EQ(DosEditName(1, "PICTURE.BMP", "*.RLE", target, 11), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(target[11], 'x');
  EXPECT_EQ(DosEditName(1, "PICTURE.BMP", "*.RLE", target, 12), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(target), "PICTURE.RLE");
}

TEST(EditNameLimits, OnlyEditLevelOneIsKnown) {
  BYTE target[16];
  EXPECT_EQ(DosEditName(0, "A.BMP", "*.RLE", target, sizeof target), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosEditName(2, "A.BMP", "*.RLE", target, sizeof target), ERROR_INVALID_PARAMETER);
  // A null source is refused even at the valid level.
  EXPECT_EQ(DosEditName(1, nullptr, "*.RLE", target, sizeof target), ERROR_INVALID_PARAMETER);
}

}  // namespace
