// The file dialog's listing of a directory of many files: read, sorted, matched against the
// pattern and offered to a filter like the viewer's extension filter, once per file.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dialogs/file_dialog_model.h"
#include "internal/paths.h"

namespace {

const char *const kExtensions[] = {"bmp", "PNG", "txt", "jpg", "sld"};

std::string FileName(int i) { return "picture" + std::to_string(i) + "." + kExtensions[i % 5]; }

// A scratch directory of `count` files of mixed extensions, removed again at the end.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(int count) : count_(count) {
    char tmpl[] = "/tmp/vimora-bench-fdlg-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    posix_ = tmpl;
    for (int i = 0; i < count; ++i) std::ofstream(posix_ + "/" + FileName(i));
    host_ = host::ToHostPath(posix_);
  }
  ~ScratchDirectory() {
    for (int i = 0; i < count_; ++i) std::remove((posix_ + "/" + FileName(i)).c_str());
    ::rmdir(posix_.c_str());
  }
  const std::string &host() const { return host_; }

 private:
  int count_;
  std::string posix_, host_;
};

bool ImageExtension(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char *known[] = {"bmp", "png", "jpg", "gif", "tif", "webp", "pcx", "tga"};
  for (const char *k : known)
    if (strcasecmp(name.c_str() + dot + 1, k) == 0) return true;
  return false;
}

void BM_ListDirectory(benchmark::State &state) {
  ScratchDirectory scratch(int(state.range(0)));
  const std::string &dir = scratch.host();
  size_t listed = 0;
  for (auto _ : state) {
    host::FileDialogModel model(ImageExtension);
    model.Start(dir + "\\*");
    listed = model.Files().size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files listed"] = double(listed);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDirectory)->Arg(100)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
