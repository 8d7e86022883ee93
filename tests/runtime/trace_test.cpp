// VIMORA_TRACE names the trace file (set for this executable by CTest): written files appear in it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "host_dos.h"
#include "host_runtime.h"
#include "../kernel/temp_tree.h"

namespace {

class Trace : public TempDrive {};

TEST_F(Trace, RecordsEveryWrittenFileByItsHostName) {
  const char *log = getenv("VIMORA_TRACE");
  ASSERT_NE(log, nullptr);
  std::ofstream(log, std::ios::trunc).close();  // before the host opens it for appending
  int fd = hostrt::open("Q:\\SAVED.BMP", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostrt::close(fd), 0);
  fd = hostrt::open("Q:\\SAVED.BMP", O_RDONLY);  // reading is no event
  ASSERT_EQ(hostrt::close(fd), 0);
  HFILE hf;
  ULONG action, written;
  ASSERT_EQ(DosOpen("Q:\\EXPORT.RLE", &hf, &action, 2, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  ASSERT_EQ(DosWrite(hf, const_cast<char *>("BM"), 2, &written), NO_ERROR);
  ASSERT_EQ(DosClose(hf), NO_ERROR);

  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("file written Q:\\SAVED.BMP\n"), std::string::npos) << text;
  EXPECT_NE(text.find("file written Q:\\EXPORT.RLE\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SAVED.BMP", text.find("SAVED.BMP") + 1), std::string::npos) << text;
}

}  // namespace
