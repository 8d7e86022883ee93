// What a saved file keeps of its source besides the pixels: the EXIF block and an sRGB tag.
#include <lcms2.h>

#include <cstring>
#include <vector>

#include "format.h"
#include "orientation.h"

namespace codec {

std::vector<uint8_t> UprightExif(const Options &options) {
  if (!HasExif(options)) return {};
  const GbmMetadata *m = options.Metadata();
  std::vector<uint8_t> exif(m->exif, m->exif + (m->exif_size < GBM_MAX_EXIF ? m->exif_size : GBM_MAX_EXIF));
  // The pixels handed to a writer are upright already.
  SetExifUpright(exif.data(), exif.size());
  return exif;
}

std::vector<uint8_t> SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (profile == nullptr) return {};
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace codec
