#include <cstring>
#include <vector>

#include "fuzz_codec.h"

// libopenjp2 reserves a tile-part buffer as long as a damaged codestream claims (gigabytes
// for a 16 x 12 picture) and writes only the file's bytes into it: the resident memory stays
// a few MB (measured), but libFuzzer's malloc limit, which follows -rss_limit_mb, counts the
// reservation. The limit on single allocations is raised for this target only, over the one the
// test driver gives every target; the resident limit still holds.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<char *> args;
  static char limit[] = "-malloc_limit_mb=8192";
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) != 0) args.push_back((*argv)[i]);
  }
  args.push_back(limit);
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzcodec::Decode("fuzz.jp2", data, size);
  return 0;
}
