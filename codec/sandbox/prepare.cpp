// The libraries a file type's reader loads on first use, loaded ahead of a confined read.
#include <dlfcn.h>
#include <strings.h>

#include <cstring>

#include "sandbox/sandbox.h"

namespace codec::sandbox {

namespace {

bool Lists(const char *extensions, const char *ext) {
  const size_t n = std::strlen(ext);
  for (const char *p = extensions; *p;) {
    while (*p == ' ') ++p;
    const char *start = p;
    while (*p && *p != ' ') ++p;
    if (size_t(p - start) == n && strncasecmp(start, ext, n) == 0) return true;
  }
  return false;
}

// Loaded once and kept: the readers' own loading then finds it in the process.
void Load(const char *soname) { dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void PrepareFormat(int ft) {
  const char *ext = FormatExtensions(ft);
  if (ext == nullptr) return;
  if (Lists(ext, "HEIC") || Lists(ext, "HEIF") || Lists(ext, "AVIF")) {
    Load(HEIF_SONAME);
    Load(DAV1D_SONAME);
    Load(DE265_SONAME);
  }
  if (Lists(ext, "JXL")) {
    Load(JXL_SONAME);
    Load(JXL_THREADS_SONAME);
  }
  if (Lists(ext, "TIF")) Load(TIFF_SONAME);
  if (Lists(ext, "WEBP")) {
    Load(WEBP_SONAME);
    Load(WEBPDEMUX_SONAME);
  }
  if (Lists(ext, "JP2") || Lists(ext, "J2K")) Load(OPENJPEG_SONAME);
}

void PrepareFrames() {
  // The players of GIF and PNG use the libraries linked in; WebP's composes through libwebpdemux.
  Load(WEBP_SONAME);
  Load(WEBPDEMUX_SONAME);
}

}  // namespace codec::sandbox
