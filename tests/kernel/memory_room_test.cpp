// The memory the host reports as free is bounded by the memory cgroups the process runs in,
// read from a cgroup tree laid out as the kernel lays it out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/services.h"
#include "temp_tree.h"

namespace {

class MemoryRoom : public TempTree {
 protected:
  // Makes the folders of a relative path, one after another.
  void MakeDirs(const std::string &relative) {
    for (size_t at = relative.find('/'); ; at = relative.find('/', at + 1)) {
      std::string part = relative.substr(0, at);
      if (!Exists(part)) MakeDir(part);
      if (at == std::string::npos) break;
    }
  }
  uint64_t Room(const std::string &procCgroup) { return host::CgroupMemoryRoom(procCgroup, Path("cg")); }
};

const uint64_t kMiB = 1u << 20;

TEST_F(MemoryRoom, TheLowestLimitOfEveryGroupUpToTheRootLessItsUse) {
  struct Case {
    const char *what;
    std::string procCgroup;
    uint64_t room;
  } cases[] = {
      // v2: the slice's 1 GiB (300 MiB used) bounds the service below it with no limit.
      {"v2 nested", "0::/user.slice/app.service\n", 1024 * kMiB - 300 * kMiB},
      // v1 memory controller, beside others on the same line.
      {"v1", "4:cpu,memory:/box\n0::/\n", 512 * kMiB - 12 * kMiB},
      // A group that the process's namespace shows as its root: the path is not there.
      {"namespaced v2", "0::/elsewhere/job\n", 2048 * kMiB - 48 * kMiB},
      {"no controller of memory", "3:pids:/x\n", UINT64_MAX},
      {"a path that climbs out", "0::/../../etc\n", UINT64_MAX},
      {"nothing", "", UINT64_MAX},
  };
  MakeDirs("cg/user.slice/app.service");
  WriteFile("cg/memory.max", std::to_string(2048 * kMiB) + "\n");
  WriteFile("cg/memory.current", std::to_string(48 * kMiB) + "\n");
  WriteFile("cg/user.slice/memory.max", std::to_string(1024 * kMiB) + "\n");
  WriteFile("cg/user.slice/memory.current", std::to_string(300 * kMiB) + "\n");
  WriteFile("cg/user.slice/app.service/memory.max", "max\n");
  WriteFile("cg/user.slice/app.service/memory.current", std::to_string(200 * kMiB) + "\n");
  MakeDirs("cg/memory/box");
  WriteFile("cg/memory/memory.limit_in_bytes", "9223372036854771712\n");  // v1's "no limit"
  WriteFile("cg/memory/box/memory.limit_in_bytes", std::to_string(512 * kMiB) + "\n");
  WriteFile("cg/memory/box/memory.usage_in_bytes", std::to_string(12 * kMiB) + "\n");
  for (const Case &c : cases) EXPECT_EQ(c.room, Room(c.procCgroup)) << c.what;
}

TEST_F(MemoryRoom, AGroupOverItsLimitHasNoRoomLeft) {
  MakeDirs("cg/full");
  WriteFile("cg/full/memory.max", std::to_string(100 * kMiB));
  WriteFile("cg/full/memory.current", std::to_string(101 * kMiB));
  EXPECT_EQ(0u, Room("0::/full\n"));
}

}  // namespace
