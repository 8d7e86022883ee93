// Stand-ins for the formats of the module loaded on first use (see format.h): names, extensions
// and flags are here, so that guessing a type or listing the formats loads nothing; the first
// read or write loads the module and hands on to its format.
#include <dlfcn.h>

#include "format.h"
#include "module.h"

namespace codec {
namespace {

const Format *ModuleFormat(const char *shortName) {
  static FormatLookup lookup = [] {
    void *module = vimora::OpenModule(kFormatModule, nullptr);
    return module != nullptr ? reinterpret_cast<FormatLookup>(dlsym(module, kFormatModuleEntry)) : nullptr;
  }();
  return lookup != nullptr ? lookup(shortName) : nullptr;
}

// One set of forwarders per stand-in; a missing module reads as a format this build lacks.
template <const Format &self>
struct Deferred {
  static const Format *Real() { return ModuleFormat(self.shortName); }
  static GBM_ERR ReadHeader(const char *name, int fd, GbmImageHeader *header, const Options &options) {
    const Format *f = Real();
    return f != nullptr ? f->readHeader(name, fd, header, options) : GBM_ERR_NOT_SUPP;
  }
  static GBM_ERR ReadPalette(int fd, GbmImageHeader *header, GbmPaletteEntry *palette) {
    const Format *f = Real();
    return f != nullptr ? f->readPalette(fd, header, palette) : GBM_ERR_NOT_SUPP;
  }
  static GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
    const Format *f = Real();
    return f != nullptr ? f->readData(fd, header, data) : GBM_ERR_NOT_SUPP;
  }
  static GBM_ERR Write(const char *name, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
                       const uint8_t *data, const Options &options) {
    const Format *f = Real();
    return f != nullptr && f->write != nullptr ? f->write(name, fd, header, palette, data, options)
                                               : GBM_ERR_NOT_SUPP;
  }
};

}  // namespace

const Format kHeifFormat = {"HEIF", "High Efficiency Image File (HEIC)", "HEIC HEIF HIF", 0,
                            Deferred<kHeifFormat>::ReadHeader, Deferred<kHeifFormat>::ReadPalette,
                            Deferred<kHeifFormat>::ReadData, nullptr};
const Format kAvifFormat = {"AVIF", "AV1 Image File", "AVIF", GBM_FT_W24,
                            Deferred<kAvifFormat>::ReadHeader, Deferred<kAvifFormat>::ReadPalette,
                            Deferred<kAvifFormat>::ReadData, Deferred<kAvifFormat>::Write};
const Format kJxlFormat = {"JPEG XL", "JPEG XL image", "JXL", GBM_FT_W24,
                           Deferred<kJxlFormat>::ReadHeader, Deferred<kJxlFormat>::ReadPalette,
                           Deferred<kJxlFormat>::ReadData, Deferred<kJxlFormat>::Write};

}  // namespace codec
