// Shared libraries loaded on first use. The readers of rarely met formats (HEIF and AVIF with
// their HEVC and AV1 codecs, JPEG XL) bring in libraries whose mapped pages cost every start of
// the viewer megabytes and milliseconds; loaded when a file of theirs is first read or written,
// they cost nothing otherwise.
//
// A module lists the library's functions it calls and declares (CODEC_LAZY_LIBRARY) one record
// of pointers to them and, in its own namespace, call objects named as the functions:
// unqualified calls in the module reach the library through them, so its code reads as if the
// library were linked.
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

// Declares Name, the record of the functions FUNCTIONS lists from the library soname, and one
// call object per function. FUNCTIONS(X, Name) is X(Name, function) for each.
#define CODEC_LAZY_LIBRARY(Name, FUNCTIONS, soname)                                                \
  struct Name {                                                                                    \
    FUNCTIONS(CODEC_LIBRARY_MEMBER, Name)                                                          \
    static const Name *Get() {                                                                     \
      static const Name *const api = ::codec::LoadLibraryApi<Name>(                                \
          soname, [](void *library, Name &api) { return true FUNCTIONS(CODEC_LIBRARY_BIND, Name); }); \
      return api;                                                                                  \
    }                                                                                              \
  };                                                                                               \
  FUNCTIONS(CODEC_LIBRARY_CALL, Name)

#define CODEC_LIBRARY_MEMBER(Name, function) decltype(&::function) function = nullptr;
#define CODEC_LIBRARY_BIND(Name, function) &&::codec::BindSymbol(library, #function, &api.function)
#define CODEC_LIBRARY_CALL(Name, function) constexpr ::codec::LibraryCall<Name, &Name::function> function{};
