// Arbitrary /proc/self/cgroup texts against a small cgroup tree: reading the memory room never
// crashes, never leaves the tree (a path that climbs out is refused) and never reads for ever.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "internal/services.h"

namespace {

const char *const kFiles[] = {"/a/memory.max", "/a/memory.current", "/a/b/memory.max",
                              "/memory/box/memory.limit_in_bytes",
                              "/memory/box/memory.usage_in_bytes"};
const char *const kDirs[] = {"/a/b", "/a", "/memory/box", "/memory", "/unified", ""};
std::string treeRoot;

void RemoveTree() {
  for (const char *file : kFiles) unlink((treeRoot + file).c_str());
  for (const char *dir : kDirs) rmdir((treeRoot + dir).c_str());
}

// A tree with a v2 group two levels deep and a v1 memory hierarchy, made once per run and
// removed at its end.
std::string MakeTree() {
  char pattern[] = "/tmp/vimora-fuzz-cgroup-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return "/nonexistent";
  std::string root = pattern;
  treeRoot = root;
  atexit(RemoveTree);
  for (const char *dir : {"/a", "/a/b", "/memory", "/memory/box", "/unified"})
    mkdir((root + dir).c_str(), 0755);
  std::ofstream(root + "/a/memory.max") << "1073741824\n";
  std::ofstream(root + "/a/memory.current") << "4096\n";
  std::ofstream(root + "/a/b/memory.max") << "max\n";
  std::ofstream(root + "/memory/box/memory.limit_in_bytes") << "536870912\n";
  std::ofstream(root + "/memory/box/memory.usage_in_bytes") << "999999999999\n";
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string root = MakeTree();
  std::string text(reinterpret_cast<const char *>(data), size);
  volatile uint64_t room = host::CgroupMemoryRoom(text, root);
  (void)room;
  return 0;
}
