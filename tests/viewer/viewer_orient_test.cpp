// A photo stored sideways with an EXIF orientation: the viewer's title gives its upright size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

TEST(ViewerOrientation, TheTitleShowsTheUprightSize) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ImageMagick";
  TempDir dir;
  // Stored 200 wide and 100 high, to be shown turned a quarter clockwise: 100 x 200.
  const std::string path = dir.File("turned.tif");
  ASSERT_EQ(std::system(("convert -size 200x100 xc:red -orient RightTop '" + path + "'").c_str()), 0);
  RunResult r = RunViewer({HostPath(path)}, {}, [](Checks &c) {
    if (c.Expect(WaitForStart(), "no frame shown"))
      c.ExpectEq(std::string("TURNED.TIF - 100x200x 24 bit color"), WindowText(vimora::viewer.hwndFrame), "title");
    CloseViewer();
  });
  EXPECT_FALSE(r.timedOut);
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
}

}  // namespace
