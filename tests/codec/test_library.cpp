// Libraries loaded on first use: a missing library or function leaves the reader without it
// (an error, never a crash); a loaded one is called through objects named as its functions.
#include <gtest/gtest.h>

#include <cstring>

#include "library.h"

extern "C" int vimora_nowhere_to_be_found(int);  // declared only: no library has it

namespace {

#define PRESENT(X, A) X(A, strlen) X(A, strncmp)
#define WITH_ABSENT(X, A) X(A, strlen) X(A, vimora_nowhere_to_be_found)
CODEC_LAZY_LIBRARY(Present, PRESENT, "libc.so.6")
}  // namespace
namespace absent {
CODEC_LAZY_LIBRARY(Absent, WITH_ABSENT, "libc.so.6")
}  // namespace absent
namespace missing {
CODEC_LAZY_LIBRARY(Missing, PRESENT, "libvimora-no-such-library.so.0")
}  // namespace missing
namespace {

TEST(LazyLibrary, AMissingLibraryOrFunctionLoadsNothing) {
  EXPECT_EQ(missing::Missing::Get(), nullptr);
  EXPECT_EQ(absent::Absent::Get(), nullptr);
}

TEST(LazyLibrary, CallsReachTheLoadedLibrary) {
  ASSERT_NE(Present::Get(), nullptr);
  EXPECT_EQ(Present::Get(), Present::Get());  // loaded once
  EXPECT_EQ(strlen("seven c"), 7u);  // the call object, not the C library's own name
  EXPECT_EQ(strncmp("abcd", "abce", 3), 0);
  EXPECT_LT(strncmp("abcd", "abce", 4), 0);
}

}  // namespace
