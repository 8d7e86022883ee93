// The gbm_* interface: argument checks and size limits in one place, then the format module.
#include "gbm.h"

#include <strings.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "format.h"
#include "orientation.h"
#include "sandbox/sandbox.h"
#include "services.h"

namespace {

using codec::Format;

const Format *const kFormats[] = {&codec::kBmpFormat, &codec::kGifFormat, &codec::kPcxFormat,
                                  &codec::kTiffFormat, &codec::kTgaFormat, &codec::kPbmFormat,
                                  &codec::kPngFormat, &codec::kJpegFormat, &codec::kWebpFormat,
                                  &codec::kHeifFormat, &codec::kAvifFormat, &codec::kJxlFormat,
                                  &codec::kJp2Format, &codec::kIcoFormat, &codec::kPgmFormat,
                                  &codec::kPpmFormat, &codec::kPnmFormat};
constexpr int kFormatCount = int(sizeof(kFormats) / sizeof(kFormats[0]));

// Why a header the reader gave is refused.
GBM_ERR SizeRefused(const GbmImageHeader &h) {
  return codec::Because(GBM_ERR_BAD_SIZE, "a size the library does not take: " + std::to_string(h.w) + " x " +
                                              std::to_string(h.h) + " pels, " + std::to_string(h.bpp) + " bits");
}

// A module that cannot get memory for its buffers throws; that must not reach a C caller.
template <typename Call>
GBM_ERR Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return codec::Because(GBM_ERR_MEM, "out of memory while decoding");
  }
}

// The caller's pixel buffer is about to be filled whole: a photo-sized one fills faster with
// transparent huge pages (a few dozen page faults instead of thousands). Only advice, and only
// for the whole 2 MB pages inside the buffer.
void AdviseHugePages(uint8_t *data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

const Format *FormatAt(int ft) { return ft >= 0 && ft < kFormatCount ? kFormats[ft] : nullptr; }

using codec::SizeAcceptable;

// Reads the stored picture and turns it upright into data (see orientation.h).
GBM_ERR ReadTurned(const Format *f, int fd, GbmImageHeader *header, const codec::Common &common, uint8_t *data) {
  const int o = common.orientation, bpp = header->bpp;
  if (!codec::Transposes(o)) {
    GBM_ERR rc = f->readData(fd, header, data);
    if (rc == GBM_ERR_OK) codec::OrientInPlace(data, header->w, header->h, bpp, o);
    return rc;
  }
  // The reader sees the header as it read it: stored width and height.
  auto stored = std::make_unique<GbmImageHeader>(*header);
  stored->w = common.storedW;
  stored->h = common.storedH;
  std::vector<uint8_t> picture(codec::Stride(stored->w, bpp) * size_t(stored->h));
  GBM_ERR rc = f->readData(fd, stored.get(), picture.data());
  if (rc == GBM_ERR_OK) codec::OrientTransposed(picture.data(), stored->w, stored->h, bpp, o, data);
  return rc;
}

bool HasExtension(const char *list, const char *ext, size_t extLen) {
  const char *p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char *start = p;
    while (*p && *p != ' ') ++p;
    if (size_t(p - start) == extLen && extLen > 0 && strncasecmp(start, ext, extLen) == 0) return true;
  }
  return false;
}

GBM_ERR ReadData(const Format *f, int fd, GbmImageHeader *header, uint8_t *data) {
  const codec::Common common = *codec::CommonOf(header);
  if (common.orientation < 2 || common.orientation > 8) return Guarded([&] { return f->readData(fd, header, data); });
  // The stored size is the upright one, turned: anything else is not a header read by us.
  if (codec::Transposes(common.orientation) ? common.storedW != header->h || common.storedH != header->w
                                            : common.storedW != header->w || common.storedH != header->h)
    return GBM_ERR_BAD_OPTION;
  return Guarded([&] { return ReadTurned(f, fd, header, common, data); });
}

GBM_ERR Write(const char *name, int fd, int ft, const GbmImageHeader *header, const GbmPaletteEntry *palette,
              const uint8_t *data, const char *options, const GbmMetadata *metadata) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!header || !data || fd < 0) return GBM_ERR_BAD_OPTION;
  if (!SizeAcceptable(*header)) return GBM_ERR_BAD_SIZE;
  int flag = header->bpp == 1 ? GBM_FT_W1 : header->bpp == 4 ? GBM_FT_W4 : header->bpp == 8 ? GBM_FT_W8 : GBM_FT_W24;
  if (!(f->flags & flag)) return GBM_ERR_NOT_SUPP;
  if (header->bpp != 24 && !palette) return GBM_ERR_BAD_OPTION;
  codec::Options opts(options);
  opts.SetMetadata(metadata);
  return Guarded([&] { return f->write(name ? name : "", fd, header, palette, data, opts); });
}

}  // namespace

namespace codec {

// Sizes the viewer can hold: each side in 16 bits, the whole buffer in a signed 32-bit count.
bool SizeAcceptable(const GbmImageHeader &h) {
  if (h.w < 1 || h.h < 1 || h.w > GBM_MAX_DIMENSION || h.h > GBM_MAX_DIMENSION) return false;
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24) return false;
  return codec::Stride(h.w, h.bpp) * size_t(h.h) < (size_t(1) << 31);
}

const char *FormatExtensions(int ft) {
  const Format *f = FormatAt(ft);
  return f ? f->extensions : nullptr;
}

GBM_ERR ReadHeaderHere(const char *name, int fd, int ft, GbmImageHeader *header, const char *options) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!header || fd < 0) return GBM_ERR_BAD_OPTION;
  std::memset(header, 0, sizeof(*header));
  codec::Options opts(options);
  codec::Common *common = codec::CommonOf(header);
  common->noColour = opts.Has("nocolor");
  GBM_ERR rc = Guarded([&] { return f->readHeader(name ? name : "", fd, header, opts); });
  if (rc != GBM_ERR_OK) return rc;
  if (!SizeAcceptable(*header)) return SizeRefused(*header);
  // The header reports the upright size; gbm_read_data turns the stored picture.
  if (opts.Has("noorient") || common->orientation < 2) common->orientation = 1;
  common->storedW = header->w;
  common->storedH = header->h;
  if (codec::Transposes(common->orientation)) std::swap(header->w, header->h);
  return SizeAcceptable(*header) ? GBM_ERR_OK : GBM_ERR_BAD_SIZE;
}

GBM_ERR ReadPaletteHere(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!header || !palette || fd < 0) return GBM_ERR_BAD_OPTION;
  if (!SizeAcceptable(*header)) return GBM_ERR_BAD_SIZE;
  if (header->bpp == 24) return GBM_ERR_OK;
  return Guarded([&] { return f->readPalette(fd, header, palette); });
}

GBM_ERR ReadDataHere(int fd, int ft, GbmImageHeader *header, uint8_t *data) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!header || !data || fd < 0) return GBM_ERR_BAD_OPTION;
  if (!SizeAcceptable(*header)) return GBM_ERR_BAD_SIZE;
  const size_t bytes = codec::Stride(header->w, header->bpp) * size_t(header->h);
  AdviseHugePages(data, bytes);
  GBM_ERR rc = ReadData(f, fd, header, data);
#if defined(__GLIBC__)
  // A large picture's decoder freed megabytes of working memory into the C library's free
  // lists (of the reading thread's arena, which nothing else may use again): given back to the
  // system, they are not counted on top of the picture while it is shown. About 0.2 ms.
  constexpr size_t kTrimAfter = size_t(8) << 20;
  if (bytes >= kTrimAfter) malloc_trim(0);
#endif
  return rc;
}

GBM_ERR ReadMetadataHere(int fd, int ft, const char *options, GbmMetadata *metadata) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!metadata || fd < 0) return GBM_ERR_BAD_OPTION;
  metadata->exif_size = 0;
  metadata->srgb = 0;
  const bool colour = !codec::Options(options).Has("nocolor");
  return Guarded([&] {
    if (f == &codec::kJpegFormat) return codec::ReadJpegMetadata(fd, colour, metadata);
    if (f == &codec::kPngFormat) return codec::ReadPngMetadata(fd, colour, metadata);
    if (f == &codec::kWebpFormat) return codec::ReadWebpMetadata(fd, colour, metadata);
    if (f == &codec::kTiffFormat) return codec::ReadTiffMetadata(fd, colour, metadata);
    if (f == &codec::kHeifFormat || f == &codec::kAvifFormat) return codec::ReadHeifMetadata(fd, colour, metadata);
    return GBM_ERR_OK;
  });
}

}  // namespace codec

extern "C" {

GBM_ERR gbm_init(void) {
  codec::sandbox::Start();
  return GBM_ERR_OK;
}

GBM_ERR gbm_query_n_filetypes(int *count) {
  if (!count) return GBM_ERR_BAD_OPTION;
  *count = kFormatCount;
  return GBM_ERR_OK;
}

GBM_ERR gbm_query_filetype(int ft, GbmFileType *type) {
  const Format *f = FormatAt(ft);
  if (!f) return GBM_ERR_NOT_FOUND;
  if (!type) return GBM_ERR_BAD_OPTION;
  type->short_name = f->shortName;
  type->long_name = f->longName;
  type->extensions = f->extensions;
  type->flags = f->flags;
  return GBM_ERR_OK;
}

GBM_ERR gbm_guess_filetype(const char *name, int *ft) {
  if (!name || !ft) return GBM_ERR_BAD_OPTION;
  // The extension follows the last dot of the last path component.
  const char *base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  const char *dot = std::strrchr(base, '.');
  if (!dot || dot[1] == '\0') return GBM_ERR_NOT_FOUND;
  const char *ext = dot + 1;
  for (int i = 0; i < kFormatCount; ++i) {
    if (HasExtension(kFormats[i]->extensions, ext, std::strlen(ext))) {
      *ft = i;
      return GBM_ERR_OK;
    }
  }
  return GBM_ERR_NOT_FOUND;
}

// Reads of outside data go to a decoder process when the sandbox runs (see sandbox/client.cpp).
GBM_ERR gbm_read_header(const char *name, int fd, int ft, GbmImageHeader *header, const char *options) {
  codec::ClearReason();
  if (codec::sandbox::Serves()) return codec::Finished(codec::sandbox::ReadHeader(name, fd, ft, header, options));
  return codec::Finished(codec::ReadHeaderHere(name, fd, ft, header, options));
}

GBM_ERR gbm_read_palette(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette) {
  codec::ClearReason();
  if (codec::sandbox::Serves()) return codec::Finished(codec::sandbox::ReadPalette(fd, ft, header, palette));
  return codec::Finished(codec::ReadPaletteHere(fd, ft, header, palette));
}

GBM_ERR gbm_read_data(int fd, int ft, GbmImageHeader *header, uint8_t *data) {
  codec::ClearReason();
  if (codec::sandbox::Serves()) return codec::Finished(codec::sandbox::ReadData(fd, ft, header, data));
  return codec::Finished(codec::ReadDataHere(fd, ft, header, data));
}

GBM_ERR gbm_write(const char *name, int fd, int ft, const GbmImageHeader *header, const GbmPaletteEntry *palette,
                  const uint8_t *data, const char *options) {
  return Write(name, fd, ft, header, palette, data, options, nullptr);
}

GBM_ERR gbm_read_metadata(int fd, int ft, const char *options, GbmMetadata *metadata) {
  codec::ClearReason();
  if (codec::sandbox::Serves()) return codec::Finished(codec::sandbox::ReadMetadata(fd, ft, options, metadata));
  return codec::Finished(codec::ReadMetadataHere(fd, ft, options, metadata));
}

GBM_ERR gbm_write_metadata(const char *name, int fd, int ft, const GbmImageHeader *header,
                           const GbmPaletteEntry *palette, const uint8_t *data, const char *options,
                           const GbmMetadata *metadata) {
  return Write(name, fd, ft, header, palette, data, options, metadata);
}

const char *gbm_err(GBM_ERR code) {
  switch (code) {
    case GBM_ERR_OK: return "ok";
    case GBM_ERR_MEM: return "out of memory";
    case GBM_ERR_NOT_SUPP: return "not supported by this file type";
    case GBM_ERR_BAD_OPTION: return "bad option or argument";
    case GBM_ERR_NOT_FOUND: return "file type not found";
    case GBM_ERR_BAD_MAGIC: return "not a file of this type";
    case GBM_ERR_BAD_SIZE: return "bad image size";
    case GBM_ERR_READ: return "corrupt, truncated or unreadable data";
    case GBM_ERR_WRITE: return "write failed";
    default: return "unknown error";
  }
}

}  // extern "C"
