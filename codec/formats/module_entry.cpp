// The entry point of the module of slow-to-load formats (see format.h).
#include <cstring>

#include "format.h"

extern "C" __attribute__((visibility("default"))) const codec::Format *vimora_format_module(const char *shortName) {
  for (const codec::Format *f : {&codec::kHeifReader, &codec::kAvifReader, &codec::kJxlReader}) {
    if (std::strcmp(f->shortName, shortName) == 0) return f;
  }
  return nullptr;
}
