#include "fuzz_codec.h"

// libheif 1.15's AV1 decoder glue keeps the dav1d input buffer of a stream it gives up on
// (a few dozen bytes per broken file, inside the library): not a finding of this reader.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzcodec::Decode("fuzz.heic", data, size);
  return 0;
}
