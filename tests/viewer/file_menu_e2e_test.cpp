// The File menu's Load, Save and RLE export, driven as a user drives them in the headless
// display: the dialogs, what they list, the files written (read back by Pillow and the strict RLE
// checker), the title, and the failures' message boxes in order.
#include <gtest/gtest.h>
#include <strings.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fileops/fileops.h"
#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

const int kWaitMs = 30000;

void Report(const RunResult &r) {
  EXPECT_FALSE(r.timedOut) << "the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
  if (!r.timedOut) {
    EXPECT_EQ(1, r.exitStatus);
  }
}

bool WaitUntil(const std::function<bool()> &done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The file dialog with this title, once it is open.
HWND WaitForFileDialog(const std::string &title) {
  HWND found = NULLHANDLE;
  WaitUntil([&] {
    for (HWND dialog : host::testing::OpenFileDialogs()) {
      host::testing::FileDialogInfo info;
      if (host::testing::QueryFileDialog(dialog, &info) && info.title == title) found = dialog;
    }
    return found != NULLHANDLE;
  });
  return found;
}

std::string Title() { return WindowText(vimora::viewer.hwndFrame); }

bool WaitForTitle(const std::string &title) {
  return WaitUntil([&] { return Title() == title; });
}

// A "file written" trace line that ends with name (any case).
bool WaitForWritten(const std::string &name) {
  return WaitUntil([&] {
    for (const std::string &line : TraceLines("written"))
      if (line.size() >= name.size() &&
          strcasecmp(line.c_str() + line.size() - name.size(), name.c_str()) == 0)
        return true;
    return false;
  });
}

// Waits for the next message box, checks its text and presses OK.
void ExpectBox(Checks &c, const std::string &text) {
  static size_t seen = 0;
  host::testing::MessageBoxInfo box;
  if (!c.Expect(host::testing::WaitForMessageBox(seen + 1, kWaitMs, &box),
                "no message box \"" + text + "\""))
    return;
  seen++;
  c.ExpectEq(text, box.text, "message box " + std::to_string(seen));
  host::testing::PressMessageBoxButton(box.hwnd, MBID_OK);
  // Keys typed next must find the frame, not the closing box.
  WaitUntil([&] { return !host::testing::MessageBoxes()[seen - 1].open; });
  WaitIdle();
}

// Pillow reads both files as the same RGB picture.
bool PillowSame(const std::string &a, const std::string &b) {
  std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                        "x, y = (Image.open(p).convert('RGB') for p in sys.argv[1:]); "
                        "sys.exit(x.size != y.size or x.tobytes() != y.tobytes())\" '" +
                        a + "' '" + b + "'";
  return std::system(command.c_str()) == 0;
}

int CheckRle(const std::string &file, const std::string &reference) {
  std::string command = "/usr/bin/python3 '" VIMORA_SOURCE_DIR "/tools/check-rle-bmp.py' '" +
                        file + "' '" + reference + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TestImage Noisy(int width, int height, uint32_t seed) {
  TestImage image = SolidImage(width, height, 8, 0);
  for (size_t i = 0; i < image.palette.size(); i++)
    image.palette[i] = {uint8_t(i * seed), uint8_t(i * 7 + seed), uint8_t(255 - i)};
  for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = uint8_t((i * 37 + seed) % 251);
  return image;
}

class FileMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteImage(dir.File("pic.bmp"), Noisy(37, 21, 3)));
    ASSERT_TRUE(WriteImage(dir.File("other.png"), SolidImage(40, 10, 24, 0x00FF00)));
    std::ofstream(dir.File("notes.txt")) << "no type of ours";
    std::ofstream(dir.File("README")) << "no extension";
    ASSERT_EQ(0, mkdir(dir.File("sub.bmp").c_str(), 0755));  // a directory, whatever its name
  }
  std::string Host(const std::string &name) const { return HostPath(dir.File(name)); }
  TempDir dir;
};

TEST_F(FileMenuTest, LoadListsOnlyKnownTypesAndShowsAndTitlesTheChosenFile) {
  Report(RunViewer({}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    PressAlt('l');
    HWND dialog = WaitForFileDialog("Source Bitmap Selection");
    if (!c.Expect(dialog != NULLHANDLE, "no Load dialog")) return CloseViewer();
    host::testing::FileDialogSubmit(dialog, HostPath(dir.path()));
    WaitIdle();
    host::testing::FileDialogInfo info;
    host::testing::QueryFileDialog(dialog, &info);
    c.Expect(info.files == std::vector<std::string>({"other.png", "pic.bmp"}),
             "listed files: " + std::to_string(info.files.size()));
    host::testing::FileDialogSubmit(dialog, "other.png");
    c.Expect(WaitForTitle("OTHER.PNG - 40x10x 24 bit color"), "title " + Title());
    WaitIdle();
    RECTL client;
    WinQueryWindowRect(vimora::viewer.hwndClient, &client);
    c.ExpectEq(0x00FF00u, ClientPixel(client.xRight / 2, client.yTop / 2), "the picture is shown");
    char name[vimora::FILE_NAME_SIZE];
    vimora::CopyFileName(name, sizeof name);
    c.Expect(strcasecmp(Host("other.png").c_str(), name) == 0, std::string("fileName ") + name);
    c.Expect(MessageBoxTexts().empty(), "no message box");
    CloseViewer();
  }));
}

TEST_F(FileMenuTest, SaveWritesTheShownImageAndTheExportGoesBesideTheCurrentFile) {
  Report(RunViewer({Host("pic.bmp")}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    // Started from the command line, fileName is empty: the export takes the shown image's name.
    Command(IDM_SAVERLE);
    c.Expect(WaitForWritten("PIC.RLE"), "no PIC.RLE written");
    c.ExpectEq(0, CheckRle(dir.File("PIC.RLE"), dir.File("pic.bmp")), "strict check of PIC.RLE");

    PressAlt('s');
    HWND dialog = WaitForFileDialog("Save Bitmap Selection");
    if (!c.Expect(dialog != NULLHANDLE, "no Save dialog")) return CloseViewer();
    host::testing::FileDialogSubmit(dialog, Host("out.png"));
    c.Expect(WaitForWritten("out.png"), "no out.png written");
    c.Expect(PillowSame(dir.File("out.png"), dir.File("pic.bmp")), "Pillow reads out.png as shown");
    c.ExpectEq(std::string("PIC.BMP - 37x21x256 colors"), Title(), "title after the save");

    // After a save the export is named after the saved file.
    Command(IDM_SAVERLE);
    c.Expect(WaitForWritten("out.RLE"), "no out.RLE written");
    c.ExpectEq(0, CheckRle(dir.File("out.RLE"), dir.File("pic.bmp")), "strict check of out.RLE");
    c.Expect(MessageBoxTexts().empty(), "no message box");
    CloseViewer();
  }));
}

TEST_F(FileMenuTest, FailuresShowTheirTextsInOrderAndKeepWhatIsShown) {
  Report(RunViewer({Host("pic.bmp")}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    auto submit = [](char key, const std::string &title, const std::string &text) {
      PressAlt(key);
      HWND dialog = WaitForFileDialog(title);
      if (dialog != NULLHANDLE) host::testing::FileDialogSubmit(dialog, text);
    };
    submit('l', "Source Bitmap Selection", Host("missing.bmp"));
    ExpectBox(c, "Error opening file!");
    ExpectBox(c, "Error loading file:  <" + Host("missing.bmp") + ">");
    c.ExpectEq(std::string("PIC.BMP - 37x21x256 colors"), Title(), "title after a failed load");

    // fileName names the failed file: the export is still named after the picture shown.
    Command(IDM_SAVERLE);
    c.Expect(WaitForWritten("PIC.RLE"), "the export was not named after the shown image");
    c.Expect(!Exists(dir.File("missing.RLE")), "an export named after the failed load");

    submit('s', "Save Bitmap Selection", Host("x.xyz"));
    ExpectBox(c, "Unknown bitmap format requested!");
    std::string longName = Host(std::string(160 - Host("").size(), 'n') + ".bmp");
    submit('s', "Save Bitmap Selection", longName);
    ExpectBox(c, "File name too long (more than 159 characters):  <" + longName + ">");

    Command(IDM_CLEAR);
    Command(IDM_SAVERLE);
    ExpectBox(c, "Error creating RLE format bitmap.");
    submit('s', "Save Bitmap Selection", Host("none.bmp"));
    ExpectBox(c, "Error obtaining bitmap information!");
    c.Expect(!Exists(dir.File("x.xyz")) && !Exists(dir.File("none.bmp")), "a failed save left a file");
    CloseViewer();
  }));
}

TEST_F(FileMenuTest, SavingOverAnExistingFileAsksFirstAndNoGoesBackToTheDialog) {
  const std::string before = ReadBytes(dir.File("other.png"));
  Report(RunViewer({Host("pic.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    PressAlt('s');
    HWND dialog = WaitForFileDialog("Save Bitmap Selection");
    if (!c.Expect(dialog != NULLHANDLE, "no Save dialog")) return CloseViewer();
    host::testing::FileDialogSubmit(dialog, Host("other.png"));
    host::testing::MessageBoxInfo box;
    if (!c.Expect(host::testing::WaitForMessageBox(1, kWaitMs, &box), "no question")) return CloseViewer();
    c.ExpectEq(std::string("other.png already exists. Replace it?"), box.text, "the question");
    c.Expect((box.style & 0x000F) == MB_YESNO, "Yes and No");
    host::testing::PressMessageBoxButton(box.hwnd, MBID_NO);
    // No: the dialog again, in the chosen file's folder; nothing written.
    WaitUntil([&] { return !host::testing::MessageBoxes()[0].open; });
    dialog = WaitForFileDialog("Save Bitmap Selection");
    if (!c.Expect(dialog != NULLHANDLE, "No did not return to the dialog")) return CloseViewer();
    host::testing::FileDialogInfo info;
    host::testing::QueryFileDialog(dialog, &info);
    c.ExpectEq(HostPath(dir.path()), info.directory, "the dialog's folder");
    c.Expect(ReadBytes(dir.File("other.png")) == before, "No replaced the file");
    // Yes: replaced.
    host::testing::FileDialogSubmit(dialog, "other.png");
    if (!c.Expect(host::testing::WaitForMessageBox(2, kWaitMs, &box), "no second question")) return CloseViewer();
    host::testing::PressMessageBoxButton(box.hwnd, MBID_YES);
    c.Expect(WaitForWritten("other.png"), "Yes wrote nothing");
    c.Expect(PillowSame(dir.File("other.png"), dir.File("pic.bmp")), "other.png holds the shown picture");
    // A name differing only in case is a new file: no question, and the other file stays.
    std::ofstream(dir.File("keep.png")) << "another picture";
    PressAlt('s');
    dialog = WaitForFileDialog("Save Bitmap Selection");
    if (dialog != NULLHANDLE) host::testing::FileDialogSubmit(dialog, Host("Keep.png"));
    c.Expect(WaitUntil([&] { return Exists(dir.File("Keep.png")); }), "no Keep.png written");
    WaitIdle();
    c.ExpectEq(std::string("another picture"), ReadBytes(dir.File("keep.png")), "keep.png");
    c.ExpectEq(size_t(2), MessageBoxTexts().size(), "message boxes");
    CloseViewer();
  }));
}

// A picture whose PNG takes a good part of a second to write, and whether a save's new file is
// beside the target yet: the save is then surely still writing.
TestImage Slow() {
  TestImage image = Noisy(4000, 3000, 11);
  std::mt19937 rng(11);
  for (uint8_t &pel : image.pixels) pel = uint8_t(rng());
  return image;
}
bool Writing(const std::string &directory, const std::string &target) {
  DIR *d = opendir(directory.c_str());
  bool found = false;
  while (dirent *e = d ? readdir(d) : nullptr)
    found = found || std::string(e->d_name).rfind("." + target + ".", 0) == 0;
  if (d) closedir(d);
  return found;
}

TEST_F(FileMenuTest, ClosingDuringASaveWaitsForItToFinish) {
  ASSERT_TRUE(WriteImage(dir.File("big.bmp"), Slow()));
  Report(RunViewer({Host("big.bmp")}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    PressAlt('s');
    HWND dialog = WaitForFileDialog("Save Bitmap Selection");
    if (dialog != NULLHANDLE) host::testing::FileDialogSubmit(dialog, Host("late.png"));
    if (!c.Expect(WaitUntil([&] { return Writing(dir.path(), "late.png"); }), "the save did not start"))
      return CloseViewer();
    size_t marks = TraceLines("menuattr").size();
    // Sent, so that the close has been handled before the command below is posted.
    WinSendMsg(vimora::viewer.hwndClient, WM_CLOSE, MPVOID, MPVOID);
    // A command after the close is still carried out: the viewer waits for the save.
    Command(IDM_PROPORTIONS);
    c.Expect(WaitUntil([&] { return TraceLines("menuattr").size() > marks; }),
             "the viewer ended with its save unfinished");
    c.Expect(WaitUntil([&] { return Exists(dir.File("late.png")); }), "no late.png written");
    c.Expect(PillowSame(dir.File("late.png"), dir.File("big.bmp")), "late.png holds the shown picture");
    // The save's end closes the viewer.
  }));
}

// Of two loads the one that takes the image last stays, and the title always names it.
TEST_F(FileMenuTest, TwoLoadsAtOnceLeaveTheTitleNamingTheImageShown) {
  Report(RunViewer({}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    for (int round = 0; round < 5; round++) {
      size_t titles = TraceLines("windowtext").size();
      vimora::StartLoadWorker(Host("pic.bmp").c_str());
      vimora::StartLoadWorker(Host("other.png").c_str());
      c.Expect(WaitUntil([&] { return TraceLines("windowtext").size() >= titles + 2; }),
               "both loads titled the frame");
      WaitIdle();
      DosRequestMutexSem(vimora::viewer.hmtxImage, SEM_INDEFINITE_WAIT);
      bool wide = vimora::viewer.imageWidth == 40;
      DosReleaseMutexSem(vimora::viewer.hmtxImage);
      c.ExpectEq(std::string(wide ? "OTHER.PNG - 40x10x 24 bit color" : "PIC.BMP - 37x21x256 colors"),
                 Title(), "title of round " + std::to_string(round));
    }
    CloseViewer();
  }));
}

// A running slide show rewrites fileName entry after entry; a save typed meanwhile goes to the
// name chosen in its dialog, whole, and the export is named after a slide or the saved file.
TEST_F(FileMenuTest, ASaveDuringARunningShowGoesToTheNameChosen) {
  ASSERT_TRUE(WriteImage(dir.File("a.bmp"), Noisy(30, 20, 5)));
  ASSERT_TRUE(WriteImage(dir.File("b.bmp"), Noisy(30, 20, 9)));
  // The first slide waits for the user on the first pass, so start-up is seen idle; then every
  // slide goes on as soon as it is drawn, with stop-less option lines between.
  std::ofstream(dir.File("show.sld")) << Host("a.bmp") << "\n/0\n" << Host("b.bmp") << "\n/0\n";
  Report(RunViewer({Host("show.sld"), "/S"}, {}, [this](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(WaitForTitle("A.BMP - 30x20x256 colors"), "first slide")) return CloseViewer();
    size_t titles = TraceLines("windowtext").size();
    Command(IDM_FORWARD);
    c.Expect(WaitUntil([&] { return TraceLines("windowtext").size() > titles + 4; }), "the show runs");
    PressAlt('s');
    HWND dialog = WaitForFileDialog("Save Bitmap Selection");
    if (dialog != NULLHANDLE) host::testing::FileDialogSubmit(dialog, Host("during.png"));
    c.Expect(WaitForWritten("during.png"), "no during.png written");
    c.Expect(PillowSame(dir.File("during.png"), dir.File("a.bmp")) ||
                 PillowSame(dir.File("during.png"), dir.File("b.bmp")),
             "during.png holds one of the slides whole");
    Command(IDM_SAVERLE);
    c.Expect(WaitUntil([&] { return !TraceLines(".RLE").empty(); }), "no export");
    std::vector<std::string> rle = TraceLines(".RLE");
    bool named = false;
    for (const char *name : {"a.RLE", "b.RLE", "during.RLE"})
      named = named || (Exists(dir.File(name)) && strcasestr(rle[0].c_str(), name) != nullptr);
    c.Expect(named, "export named " + (rle.empty() ? std::string("nothing") : rle[0]));
    c.Expect(MessageBoxTexts().empty(), "no message box");
    Command(IDM_TERMINATE);
    c.Expect(WaitUntil([] { return vimora::viewer.slideStop.load() != FALSE; }), "the show ends");
    CloseViewer();
  }));
}

}  // namespace
