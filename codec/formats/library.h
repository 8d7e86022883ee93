// Shared libraries loaded on first use. The readers of rarely met formats (HEIF and AVIF with
// their HEVC and AV1 codecs, JPEG XL) bring in libraries whose mapped pages cost every start of
// the viewer megabytes and milliseconds; loaded when a file of theirs is first read or written,
// they cost nothing otherwise.
//
// A module lists the library's functions it calls, keeps one Api record of pointers to them
// and declares, in its own namespace, call objects named as the functions: unqualified calls in
// the module reach the library through them, so its code reads as if the library were linked.
#pragma once

#include <dlfcn.h>

#include <utility>

namespace codec {

// The record's pointers resolved from soname, or null when the library or one of them is
// missing. Loaded once; never unloaded.
template <typename Api>
const Api *LoadLibraryApi(const char *soname, bool (*bind)(void *library, Api &api)) {
  void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Api api;
  if (!bind(library, api)) return nullptr;
  return &api;
}

template <typename Pointer>
bool BindSymbol(void *library, const char *name, Pointer *to) {
  *to = reinterpret_cast<Pointer>(dlsym(library, name));
  return *to != nullptr;
}

// A call through the loaded record; callers have checked Api::Get() first.
template <typename Api, auto Member>
struct LibraryCall {
  template <typename... Args>
  decltype(auto) operator()(Args &&...args) const {
    return (Api::Get()->*Member)(std::forward<Args>(args)...);
  }
};

}  // namespace codec

// Members, binding and call objects from one list of function names.
#define CODEC_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define CODEC_LIBRARY_BIND(name) &&::codec::BindSymbol(library, #name, &api.name)
