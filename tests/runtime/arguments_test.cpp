// The start-up hands path arguments to the program in host form and leaves options alone.
#include <ctype.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "internal/paths.h"
#include "runtime/arguments.h"
#include "../kernel/temp_tree.h"

namespace {

// Checks how a command-line argument is turned into a host path or left as an option. Paths that
// exist, and absolute ones with folders in them, get backslashes; short words after a slash stay
// as they are. The conversion also records the spelling it was given, which a later lookup of the
// capitalised name relies on.
class ProgramArguments : public TempTree {};

TEST_F(ProgramArguments, ExistingOrPlainlyAbsolutePathsTakeHostForm) {
  MakeDir("pics");
  WriteFile("pics/Cat.png", "x");
  EXPECT_EQ(host::ProgramArgument(Path("pics/Cat.png")), HostRoot() + "\\pics\\Cat.png");
  EXPECT_EQ(host::ProgramArgument(Path("pics")), HostRoot() + "\\pics");
  EXPECT_EQ(host::ProgramArgument("/no/such/file.png"), "C:\\no\\such\\file.png")
      << "a mistyped path is a name that fails to open, not an option";
}

TEST_F(ProgramArguments, RelativeExistingPathsUseBackslashes) {
  MakeDir("pics");
  WriteFile("pics/Cat.png", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory belongs to the whole process. The checks up to the second chdir are
  // EXPECTs, so it is restored even when one of them fails.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(host::ProgramArgument("pics/Cat.png"), "pics\\Cat.png");
  EXPECT_EQ(host::ProgramArgument("missing/cat.png"), "missing/cat.png");
  EXPECT_EQ(host::ProgramArgument("Cat.png"), "Cat.png");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ProgramArguments, TheCapitalisedArgumentOpensTheFileSpelledAsGiven) {
  // A file manager starts "vimora %f"; the program capitalises the name it is given.
  WriteFile("photo.png", "lower");
  WriteFile("PHOTO.png", "upper");
  WriteFile("Photo.PNG", "mixed");
  std::string argument = host::ProgramArgument(Path("photo.png"));
  EXPECT_EQ(argument, HostRoot() + "\\photo.png") << "kept as given";
  std::string capitals = argument;
  for (char &c : capitals) c = char(toupper(static_cast<unsigned char>(c)));
  // No file is spelled PHOTO.PNG, and byte order alone would pick PHOTO.png. The lookup finds
  // photo.png because ProgramArgument remembered it.
  EXPECT_EQ(host::ResolvePath(capitals).posix, Path("photo.png"));
}

TEST_F(ProgramArguments, OptionsKeepTheirMeaning) {
  for (const char *option : {"/S", "/X:100", "/x:-5", "/H=40", "/OERROK", "/", "/E", "/Z", "/I"})
    EXPECT_EQ(host::ProgramArgument(option), option);
}

}  // namespace
