// Arbitrary names through the type filter, the token copier, the cut of a file text's options
// and the RLE export's name maker,
// and arbitrary information headers through its header-length and colour-count rules: nothing
// may crash or overrun. Input: texts separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "image/image.h"
#include "gbm.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = gbm_init() == GBM_ERR_OK;
  (void)started;
  BITMAPINFOHEADER2 header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(&header, data, size < sizeof header ? size : sizeof header);
  vimora::BmpInfoHeaderLength(&header);
  vimora::RleColorCount(&header);

  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size && texts.size() < 32; ++i) {
    if (data[i] == 0)
      texts.emplace_back();
    else
      texts.back() += char(data[i]);
  }
  for (const std::string &text : texts) {
    vimora::FileFilterDlgProc(NULLHANDLE, FDM_FILTER, MPFROMP(text.c_str()), MPVOID);
    std::free(vimora::DupToken(text.c_str()));
    std::free(vimora::MakeRleFileName(text.c_str()));
    for (BOOL toWrite : {FALSE, TRUE}) {
      std::string cut = text;
      vimora::CutFileOptions(&cut[0], toWrite);
    }
  }
  return 0;
}
