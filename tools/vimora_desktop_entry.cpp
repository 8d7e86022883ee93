// Writes the desktop entry: vimora_desktop_entry TEMPLATE OUT puts the MIME types of every file
// type the codec library reads in place of @MIME_TYPES@, so file managers offer "Open with" for
// exactly those. A type whose extensions have no MIME type here is reported; with --check the
// program only reports and fails when one is missing.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gbm.h"

namespace {

// Registered (shared-mime-info) names by extension.
const std::map<std::string, std::vector<const char *>> kMimeTypes = {
    {"BMP", {"image/bmp"}},  {"DIB", {"image/bmp"}},  {"RLE", {"image/bmp"}},
    {"RL4", {"image/bmp"}},  {"RL8", {"image/bmp"}},  {"VGA", {"image/bmp"}},
    {"BGA", {"image/bmp"}},  {"GIF", {"image/gif"}},  {"PCX", {"image/vnd.zbrush.pcx"}},
    {"PCC", {"image/vnd.zbrush.pcx"}},                {"TIF", {"image/tiff"}},
    {"TIFF", {"image/tiff"}}, {"TGA", {"image/x-tga"}}, {"VST", {"image/x-tga"}},
    {"AFI", {"image/x-tga"}}, {"PBM", {"image/x-portable-bitmap"}},
    {"PGM", {"image/x-portable-graymap"}},           {"PPM", {"image/x-portable-pixmap"}},
    {"PNM", {"image/x-portable-anymap"}},            {"PNG", {"image/png"}},
    {"JPG", {"image/jpeg"}}, {"JPEG", {"image/jpeg"}}, {"JPE", {"image/jpeg"}},
    {"JFIF", {"image/jpeg"}}, {"WEBP", {"image/webp"}}, {"HEIC", {"image/heic"}},
    {"HEIF", {"image/heif"}}, {"AVIF", {"image/avif"}}, {"JXL", {"image/jxl"}},
    {"JP2", {"image/jp2"}},  {"JPX", {"image/jpx"}},  {"J2K", {"image/x-jp2-codestream"}},
    {"J2C", {"image/x-jp2-codestream"}},              {"JPC", {"image/x-jp2-codestream"}},
    {"JPF", {"image/jpx"}},  {"HIF", {"image/heif"}}, {"ICO", {"image/vnd.microsoft.icon"}},
    {"CUR", {"image/x-win-bitmap"}},
};

// The MIME types of the readable file types, in the library's order, each once; the extensions
// without one go to *missing.
std::string MimeList(std::vector<std::string> *missing) {
  std::string list;
  std::vector<std::string> seen;
  int n = 0;
  gbm_init();
  gbm_query_n_filetypes(&n);
  for (int ft = 0; ft < n; ++ft) {
    GbmFileType type;
    if (gbm_query_filetype(ft, &type) != GBM_ERR_OK) continue;
    std::istringstream extensions(type.extensions);
    std::string ext;
    while (extensions >> ext) {
      for (char &c : ext) c = char(toupper((unsigned char)c));
      auto found = kMimeTypes.find(ext);
      if (found == kMimeTypes.end()) {
        missing->push_back(ext);
        continue;
      }
      for (const char *mime : found->second) {
        bool known = false;
        for (const std::string &s : seen) known = known || s == mime;
        if (known) continue;
        seen.push_back(mime);
        list += std::string(mime) + ";";
      }
    }
  }
  return list;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> missing;
  std::string list = MimeList(&missing);
  for (const std::string &ext : missing) fprintf(stderr, "%s: no MIME type for the extension %s\n", argv[0], ext.c_str());
  if (argc == 2 && strcmp(argv[1], "--check") == 0) return missing.empty() && !list.empty() ? 0 : 1;
  if (argc != 3) {
    fprintf(stderr, "usage: %s TEMPLATE OUT | --check\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string entry = text.str();
  size_t at = entry.find("@MIME_TYPES@");
  if (!in || at == std::string::npos) {
    fprintf(stderr, "%s: %s has no @MIME_TYPES@\n", argv[0], argv[1]);
    return 1;
  }
  entry.replace(at, strlen("@MIME_TYPES@"), list);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << entry;
  out.close();
  if (!out) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
