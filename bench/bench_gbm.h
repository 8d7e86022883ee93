// Reading a file through gbm_read_header/palette/data, for the codec benchmarks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "gbm.h"

// The type gbm_guess_filetype gives the name's extension, -1 when none.
inline int TypeOf(const std::string &name) {
  int ft = -1;
  gbm_guess_filetype(name.c_str(), &ft);
  return ft;
}

// Header, palette and data of the file into data (large enough); aborts on any failure, as a
// benchmark that measured a failed read would mislead.
inline void GbmRead(const std::string &path, uint8_t *data) {
  int fd = open(path.c_str(), O_RDONLY);
  int ft = TypeOf(path);
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  if (gbm_read_header(path.c_str(), fd, ft, &header, "") != GBM_ERR_OK ||
      gbm_read_palette(fd, ft, &header, palette) != GBM_ERR_OK || gbm_read_data(fd, ft, &header, data) != GBM_ERR_OK)
    std::abort();
  close(fd);
}
