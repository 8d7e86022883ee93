/*
 * Runs each input through the shared codec reads, its type guessed from the name fuzz.heic.
 */
#include "fuzz_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzcodec::Decode("fuzz.heic", data, size);
  return 0;
}
