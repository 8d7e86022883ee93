// Libraries loaded on first use: a missing library or function leaves the reader without it
// (an error, never a crash); a loaded one is called through objects named as its functions.
#include <gtest/gtest.h>

#include <cstring>

#include "library.h"

extern "C" int vimora_nowhere_to_be_found(int);  // declared only: no library has it

namespace {

#define PRESENT(X) X(strlen) X(strncmp)
#define WITH_ABSENT(X) X(strlen) X(vimora_nowhere_to_be_found)

struct Present {
  PRESENT(CODEC_LIBRARY_MEMBER)
  static const Present *Get() {
    static const Present *const api = codec::LoadLibraryApi<Present>(
        "libc.so.6", [](void *library, Present &api) { return true PRESENT(CODEC_LIBRARY_BIND); });
    return api;
  }
};
struct Absent {
  WITH_ABSENT(CODEC_LIBRARY_MEMBER)
  static const Absent *Get() {
    static const Absent *const api = codec::LoadLibraryApi<Absent>(
        "libc.so.6", [](void *library, Absent &api) { return true WITH_ABSENT(CODEC_LIBRARY_BIND); });
    return api;
  }
};
struct Missing {
  PRESENT(CODEC_LIBRARY_MEMBER)
  static const Missing *Get() {
    static const Missing *const api = codec::LoadLibraryApi<Missing>(
        "libvimora-no-such-library.so.0", [](void *library, Missing &api) { return true PRESENT(CODEC_LIBRARY_BIND); });
    return api;
  }
};

#define CALL(name) constexpr codec::LibraryCall<Present, &Present::name> name{};
PRESENT(CALL)
#undef CALL

TEST(LazyLibrary, AMissingLibraryOrFunctionLoadsNothing) {
  EXPECT_EQ(Missing::Get(), nullptr);
  EXPECT_EQ(Absent::Get(), nullptr);
}

TEST(LazyLibrary, CallsReachTheLoadedLibrary) {
  ASSERT_NE(Present::Get(), nullptr);
  EXPECT_EQ(Present::Get(), Present::Get());  // loaded once
  EXPECT_EQ(strlen("seven c"), 7u);  // the call object, not the C library's own name
  EXPECT_EQ(strncmp("abcd", "abce", 3), 0);
  EXPECT_LT(strncmp("abcd", "abce", 4), 0);
}

}  // namespace
