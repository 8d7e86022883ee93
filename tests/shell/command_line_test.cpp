// The command line: start file, start flags, frame rectangle and settings.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vimora {
namespace {

// Runs ParseCommandLine over a table of argument lists and compares the returned flags, the start
// file, the frame rectangle and the global viewer settings with each case's expectations. The
// rectangle starts from four distinct values, so a field that was wrongly changed or swapped shows
// up. SetUp restores the settings before each case, because parsing changes them in place.
constexpr LONG kShellX = 11, kShellY = 22, kShellCx = 333, kShellCy = 444;

// The defaults match what SetUp puts into viewer, so a case with {} expects no setting to change.
struct Settings {
  BOOL quietErrors = FALSE, frameHidden = FALSE, stretchOnPaint = FALSE, usePalette = TRUE,
       keepProportions = TRUE;
  const char *readOptions = "errok";
};

struct Case {
  const char *name;
  std::vector<const char *> args;
  const char *file;  // expected start file, or null
  ULONG flags;
  // Only the position and size are compared with this; its flags member is not used.
  StartOptions rect;
  Settings settings;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Lets a table entry name just the settings that differ from the defaults.
Settings With(void (*change)(Settings &)) {
  Settings s;
  change(s);
  return s;
}

const StartOptions kShell = {kShellX, kShellY, kShellCx, kShellCy, 0};

StartOptions Rect(LONG x, LONG y, LONG cx, LONG cy) { return {x, y, cx, cy, 0}; }

class CommandLine : public ::testing::TestWithParam<Case> {
 protected:
  // Must agree with the defaults in Settings. Without the reset, a toggle such as /P would start
  // from whatever the previous case left behind.
  void SetUp() override {
    viewer.quietErrors = FALSE;
    viewer.frameHidden = FALSE;
    viewer.stretchOnPaint = FALSE;
    viewer.usePalette = TRUE;
    viewer.keepProportions = TRUE;
    viewer.readOptions = "errok";
  }
};

TEST_P(CommandLine, SetsTheStartChoices) {
  const Case &c = GetParam();
  // The parser rewrites arguments in place, so it gets writable copies. All strings are added
  // before any pointer is taken, since a growing vector may move them.
  std::vector<std::string> texts = {"VIMORA"};
  for (const char *a : c.args) texts.push_back(a);
  std::vector<char *> argv;
  for (std::string &t : texts) argv.push_back(&t[0]);
  // The closing null is not counted: the argument count passed below is texts.size().
  argv.push_back(nullptr);

  StartOptions start = kShell;
  // An arbitrary marker that must survive the call, showing that the parser does not store its
  // flags here.
  start.flags = 0x5555;
  PSZ startFile = reinterpret_cast<PSZ>(&start);  // must be reset
  ULONG flags = ParseCommandLine(int(texts.size()), argv.data(), &startFile, &start);

  EXPECT_EQ(flags, c.flags);
  if (c.file) {
    ASSERT_NE(startFile, nullptr);
    EXPECT_STREQ(startFile, c.file);
    bool insideArgv = false;
    // Compares addresses, not text: a copy with the same characters would fail.
    for (char *a : argv) insideArgv = insideArgv || a == startFile;
    EXPECT_TRUE(insideArgv) << "the start file points into the argument vector";
  } else {
    EXPECT_EQ(startFile, nullptr);
  }
  EXPECT_EQ(start.x, c.rect.x);
  EXPECT_EQ(start.y, c.rect.y);
  EXPECT_EQ(start.cx, c.rect.cx);
  EXPECT_EQ(start.cy, c.rect.cy);
  EXPECT_EQ(start.flags, 0x5555u) << "the flags come back as the result only";
  EXPECT_EQ(viewer.quietErrors, c.settings.quietErrors);
  EXPECT_EQ(viewer.frameHidden, c.settings.frameHidden);
  EXPECT_EQ(viewer.stretchOnPaint, c.settings.stretchOnPaint);
  EXPECT_EQ(viewer.usePalette, c.settings.usePalette);
  EXPECT_EQ(viewer.keepProportions, c.settings.keepProportions);
  EXPECT_STREQ(viewer.readOptions, c.settings.readOptions);
}

// Values begin at the fourth character, whatever the third is: "/X=40" yields 40, "/Y40" yields
// "0" and so 0, and "/Oxyz" yields "YZ" after upper-casing. A value that is too large keeps its
// low 32 bits: 99999999999 less 23 times 4294967296 is 1215752191. For repeated values the
// leftmost wins, but toggles act on each occurrence, so three forms of /P leave the palette off
// and two leave it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Case{"NoArguments", {}, nullptr, 0, kShell, {}},
        Case{"LeftmostFileWins", {"a.bmp", "b.bmp"}, "A.BMP", START_IMAGE, kShell, {}},
        Case{"FileNameInCapitals", {"Cat.png"}, "CAT.PNG", START_IMAGE, kShell, {}},
        Case{"Utf8NameKeepsItsBytes", {"C:\\home\\ann\\Caf\xc3\xa9.png"}, "C:\\HOME\\ANN\\CAF\xc3\xa9.PNG", START_IMAGE, kShell, {}},
        Case{"SlideFlagWithFile", {"/s", "a.sld"}, "A.SLD", START_SLIDES, kShell, {}},
        Case{"LongSlideOptionAfterFile", {"show.sld", "/SLIDES"}, "SHOW.SLD", START_SLIDES, kShell, {}},
        Case{"SlidesWithoutFileDropped", {"/S"}, nullptr, 0, kShell, {}},
        Case{"LeftmostValueWins", {"/x:10", "/X:20"}, nullptr, START_POSITION, Rect(10, kShellY, kShellCx, kShellCy), {}},
        Case{"NegativeValue", {"/X:-5"}, nullptr, START_POSITION, Rect(-5, kShellY, kShellCx, kShellCy), {}},
        Case{"TextValueReadsZero", {"/X:abc"}, nullptr, START_POSITION, Rect(0, kShellY, kShellCx, kShellCy), {}},
        Case{"ValueFromTheFourthCharacter", {"/X=40", "/Y40"}, nullptr, START_POSITION, Rect(40, 0, kShellCx, kShellCy), {}},
        Case{"ValueByAtoiRules", {"/X: +7x"}, nullptr, START_POSITION, Rect(7, kShellY, kShellCx, kShellCy), {}},
        Case{"ShortOptionsHaveAnEmptyValue", {"/X:", "/Y"}, nullptr, START_POSITION, Rect(0, 0, kShellCx, kShellCy), {}},
        Case{"OverflowWraps", {"/X:99999999999"}, nullptr, START_POSITION, Rect(1215752191, kShellY, kShellCx, kShellCy), {}},
        Case{"SizeAndWindowStates", {"/W:300", "/H:200", "/I", "/Z"}, nullptr, START_POSITION | START_ICONIZE | START_ZOOM,
             Rect(kShellX, kShellY, 300, 200), {}},
        Case{"PaletteToggle", {"/P"}, nullptr, 0, kShell, With([](Settings &s) { s.usePalette = FALSE; })},
        Case{"PaletteToggledTwice", {"/P", "/P"}, nullptr, 0, kShell, {}},
        Case{"ToggleFlipsPerOccurrence", {"/p", "/P", "/PAL"}, nullptr, 0, kShell, With([](Settings &s) { s.usePalette = FALSE; })},
        Case{"QuietErrors", {"/E"}, nullptr, 0, kShell, With([](Settings &s) { s.quietErrors = TRUE; })},
        Case{"FrameDrawingAndProportionToggles", {"/F", "/K", "/R"}, nullptr, 0, kShell, With([](Settings &s) {
               // The first two start FALSE and the third TRUE, so a single occurrence flips each
               // to the opposite of its default.
               s.frameHidden = TRUE;
               s.stretchOnPaint = TRUE;
               s.keepProportions = FALSE;
             })},
        Case{"ReadOptionsWithoutSeparator", {"/Oxyz"}, nullptr, 0, kShell, With([](Settings &s) { s.readOptions = "YZ"; })},
        Case{"LeftmostReadOptionsWin", {"/O:ext_bpp", "/O:other"}, nullptr, 0, kShell, With([](Settings &s) { s.readOptions = "EXT_BPP"; })},
        Case{"EmptyReadOptions", {"/O"}, nullptr, 0, kShell, With([](Settings &s) { s.readOptions = ""; })},
        Case{"UnknownAndBareSlashIgnored", {"/Q", "/", "x.bmp"}, "X.BMP", START_IMAGE, kShell, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(CommandLineText, EveryArgumentIsUpperCasedInPlace) {
  // Arrays rather than string literals, because the parser writes into them.
  char file[] = "pics\\cat.png", option[] = "/x:5";
  char program[] = "vimora";
  char *argv[] = {program, file, option, nullptr};
  StartOptions start = kShell;
  PSZ startFile;
  ParseCommandLine(3, argv, &startFile, &start);
  EXPECT_STREQ(file, "PICS\\CAT.PNG");
  EXPECT_STREQ(option, "/X:5");
  EXPECT_STREQ(program, "vimora") << "the program path is never examined";
}

}  // namespace
}  // namespace vimora
