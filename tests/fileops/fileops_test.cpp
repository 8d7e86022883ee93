// File operations with the real codec and graphics: the type filter, the codec writer's
// results, the RLE export's files (read back by an independent checker and by ImageMagick), its
// file names, and saves that fail leaving an existing file as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "fileops_fixture.h"

using namespace vimora;
using namespace fileops_test;
using viewer_test::SolidImage;
using viewer_test::TestImage;
using viewer_test::TwoColorImage;

namespace {

// Asks the dialog procedure directly with a null window handle, so no file dialog has to be open.
// The name travels as a pointer in the first message parameter and the answer comes back in the
// low part of the result.
BOOL Listed(const std::string &name) {
  return LONGFROMMR(FileFilterDlgProc(NULLHANDLE, FDM_FILTER, MPFROMP(name.c_str()), MPVOID)) != 0;
}

TEST(FileFilter, ListsANameOnlyByTheKnownExtensionAfterItsLastDot) {
  struct Case {
    std::string name;
    BOOL listed;
  } cases[] = {
      {"README", FALSE},
      {"NAME.", FALSE},
      {"PICTURE.bmp", TRUE},
      {"ARCHIVE.TAR.BMP", TRUE},
      {"ARCHIVE.BMP.TAR", FALSE},
      {".BMP", TRUE},
      {"", FALSE},
      {"X." + std::string(40, 'B'), FALSE},
      {"photo.Jpg", TRUE},
      {"PICS.BMP\\README", FALSE},  // a dot in a directory's name does not count
      {"C:README", FALSE},
      {"NOTES.TXT", FALSE},
  };
  for (const Case &c : cases) EXPECT_EQ(c.listed, Listed(c.name)) << "\"" << c.name << "\"";
  // The questions above build the extension list on first use and clear this flag. Only then can
  // the list itself be examined, as the lines below do.
  EXPECT_FALSE(viewer.extensionListPending);
  ASSERT_GT(viewer.extensionCount, 0u);
  ASSERT_LE(viewer.extensionCount, (ULONG)MAX_EXTENSIONS);
  for (ULONG i = 0; i < viewer.extensionCount; i++) {
    ASSERT_NE(nullptr, viewer.extensions[i]);
    // The codec describes a type's extensions as one string separated by blanks. An entry still
    // holding a blank would be two extensions run together.
    EXPECT_EQ(nullptr, strchr(viewer.extensions[i], ' '));
  }
  EXPECT_STREQ("BMP", viewer.extensions[0]) << "in the order the codec reports them";
}

// DupToken returns a copy from the heap that the caller frees. An empty text gives an empty token,
// which is not the same as the null pointer of a refusal.
TEST(FileFilter, DupTokenCopiesUpToABlankAndRefusesWhatCannotBeAnExtension) {
  struct Case {
    std::string text;
    const char *token;  // null: refused
  } cases[] = {
      {"BMP VGA", "BMP"},
      {"BMP", "BMP"},
      {"", ""},
      {std::string(31, 'A') + " X", nullptr},
      {std::string(32, 'A'), nullptr},
      {std::string(40, 'A'), nullptr},
  };
  // The row is found by its index, so a row added above it must move this 3 as well. 31 characters
  // and the closing zero fill 32 bytes; the next row, with 32 characters, is refused.
  cases[3].token = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // 31 characters fit
  for (const Case &c : cases) {
    PSZ token = DupToken(c.text.c_str());
    if (c.token == nullptr) {
      EXPECT_EQ(nullptr, token) << c.text;
    } else {
      ASSERT_NE(nullptr, token) << c.text;
      EXPECT_STREQ(c.token, token);
    }
    // Runs for refused tokens too: free does nothing with a null pointer.
    free(token);
  }
}

// The information header's length follows the last field that is set, never below 40 bytes.
TEST(RleExport, TheInformationHeaderLengthFollowsTheLastFieldSet) {
  // Each setter fills one field or two, and the expected length is where the last counted field
  // ends. cclrUsed ends at 36, raised to 40. usUnits ends at 42 but takes the reserved word behind
  // it along, which gives 44, while usReserved alone counts for nothing. With usRecording and
  // ulIdentifier both set, the later one decides: 64.
  struct Case {
    void (*set)(BITMAPINFOHEADER2 *);
    ULONG length;
  } cases[] = {
      {[](BITMAPINFOHEADER2 *) {}, 40},  // 36 by the field rule: every reader wants 40
      {[](BITMAPINFOHEADER2 *h) { h->usReserved = 1; }, 40},
      {[](BITMAPINFOHEADER2 *h) { h->cclrImportant = 1; }, 40},
      {[](BITMAPINFOHEADER2 *h) { h->usUnits = 1; }, 44},
      {[](BITMAPINFOHEADER2 *h) { h->usRecording = 1; }, 46},
      {[](BITMAPINFOHEADER2 *h) { h->usRendering = 1; }, 48},
      {[](BITMAPINFOHEADER2 *h) { h->cSize1 = 1; }, 52},
      {[](BITMAPINFOHEADER2 *h) { h->cSize2 = 1; }, 56},
      {[](BITMAPINFOHEADER2 *h) { h->ulColorEncoding = 1; }, 60},
      {[](BITMAPINFOHEADER2 *h) { h->ulIdentifier = 1; }, 64},
      {[](BITMAPINFOHEADER2 *h) { h->usRecording = h->ulIdentifier = 1; }, 64},
  };
  for (const Case &c : cases) {
    // A header zeroed anew for every row, so that no field set by an earlier row can lengthen this
    // one.
    BITMAPINFOHEADER2 header;
    memset(&header, 0, sizeof header);
    header.cbFix = 64;
    header.cclrUsed = 7;  // fields up to cclrUsed never decide
    c.set(&header);
    EXPECT_EQ(c.length, BmpInfoHeaderLength(&header)) << "for " << c.length;
  }
}

class RleNameTest : public ShownImageTest {
 protected:
  // Puts the current directory together as a full path. Disks count from 1, so disk 3 gives 'A' +
  // 3 - 1 = 'C'. The directory comes without drive and leading backslash, which are added here;
  // the root is therefore "C:\".
  std::string Current() {
    ULONG disk = 0, mapped = 0, room = 512;
    BYTE current[512] = {};
    DosQueryCurrentDisk(&disk, &mapped);
    DosQueryCurrentDir(0, current, &room);
    return std::string(1, char('A' + disk - 1)) + ":\\" + (const char *)current;
  }
};

TEST_F(RleNameTest, TheNameKeepsTheBaseNameAndMakesItsDirectoryCurrent) {
  // The directory has to exist, since MakeRleFileName makes it the current one.
  ASSERT_EQ(0, mkdir(dir.File("PICS").c_str(), 0755));
  const std::string pics = Host("PICS");
  DosSetDefaultDisk(3);
  DosSetCurrentDir("\\");
  struct Case {
    std::string source, name, current;
  } cases[] = {
      {pics + "\\A.BMP", pics + "\\A.RLE", pics},
      {"c" + pics.substr(1) + "\\A.BMP", "c" + pics.substr(1) + "\\A.RLE", pics},
      {pics.substr(2) + "\\B.PNG", pics.substr(2) + "\\B.RLE", pics},  // no drive: current drive
      {"A.BMP", "A.RLE", ""},                                           // neither changes
      {"PICTURE", "PICTURE.RLE", ""},
      {"pic.gif,index=2", "pic.RLE", ""},          // options are not part of the name
      {"pic.jpg ,quality=9.5", "pic.RLE", ""},
      {"C:\\A.BMP", "C:\\A.RLE", "C:\\"},
  };
  for (const Case &c : cases) {
    // Every row starts from the root of C:, because the call under test changes the current
    // directory. Without this the rows that expect no change would see the directory left by the
    // row before.
    DosSetDefaultDisk(3);
    DosSetCurrentDir("\\");
    PSZ name = MakeRleFileName(c.source.c_str());
    ASSERT_NE(nullptr, name) << c.source;
    // The name must match to the letter, a small drive letter included, while the current
    // directory below is compared without regard to case.
    EXPECT_EQ(c.name, name) << c.source;
    // An empty expectation means that the call changed nothing, so the directory set at the top of
    // the loop must still be current.
    std::string want = c.current.empty() ? "C:\\" : c.current;
    EXPECT_EQ(0, strcasecmp(want.c_str(), Current().c_str()))
        << c.source << ": current " << Current() << ", not " << want;
    free(name);
  }
}

// No file part is left in an empty text, after a closing backslash or after a bare drive. The last
// name has 3 + 300 + 4 = 307 characters and is refused as a whole, not cut short.
TEST_F(RleNameTest, NothingIsMadeForANameThatNamesNoFile) {
  for (const std::string &source : {std::string(""), std::string("C:\\PICS\\"), std::string("C:"),
                                    "C:\\" + std::string(300, 'A') + ".BMP"})
    EXPECT_EQ(nullptr, MakeRleFileName(source.c_str())) << source;
}

// ---- SaveImageFile with the real codec --------------------------------------------------------

class SaveTest : public ShownImageTest {
 protected:
  // Takes the text by value because SaveImageFile wants a writable buffer; the caller's string
  // stays as it is whatever happens to the copy.
  ULONG Save(std::string text) {
    return SaveImageFile(&text[0], &viewer.hpsImage, &viewer.hbmImage, FALSE);
  }
  // Decodes the file again and compares size, depth, pels and palette with the image that was
  // shown. Only as many palette entries are compared as the wanted image has, so an image without
  // a palette is judged by its pels alone.
  bool ReadsBackAs(const std::string &path, const TestImage &want) {
    GbmImageHeader header;
    GbmPaletteEntry palette[256];
    BYTE *pixels = nullptr;
    if (ReadImageFile(path.c_str(), &header, palette, &pixels) != 0) return false;
    // The size and depth tests come first, as they guarantee that both pixel buffers are equally
    // long before memcmp runs. Padding is compared too: a row of 37 pels at 8 bits takes 40 bytes,
    // and its last 3 must match.
    bool same = header.w == want.width && header.h == want.height && header.bpp == want.bpp &&
                memcmp(pixels, want.pixels.data(), want.pixels.size()) == 0;
    for (size_t i = 0; same && i < want.palette.size(); i++)
      same = palette[i].r == want.palette[i].r && palette[i].g == want.palette[i].g &&
             palette[i].b == want.palette[i].b;
    free(pixels);
    return same;
  }
};

// Only types that keep 8-bit pels without loss are listed, since the comparison allows no
// difference at all.
TEST_F(SaveTest, TheShownImageIsWrittenInTheTypeItsNameSays) {
  TestImage image = NoisyImage(37, 21, 8, 1);
  ASSERT_TRUE(Show(image));
  for (const char *name : {"copy.bmp", "copy.png", "copy.tif", "copy.gif", "copy.pcx"}) {
    EXPECT_EQ(0u, Save(Host(name))) << name;
    EXPECT_TRUE(ReadsBackAs(dir.File(name), image)) << name;
  }
  // The blank before the comma goes; the option text is the codec's.
  EXPECT_EQ(0u, Save(Host("tom.bmp") + " ,opt"));
  EXPECT_TRUE(ReadsBackAs(dir.File("tom.bmp"), image));
  // An existing file is replaced, keeping its mode; a new one is not read-only.
  chmod(dir.File("tom.bmp").c_str(), 0640);
  EXPECT_EQ(0u, Save(Host("tom.bmp")));
  struct stat st {};
  stat(dir.File("tom.bmp").c_str(), &st);
  // With the usual umask of 022 a new file would get 0644, so finding 0640 shows that the mode was
  // carried over from the file replaced.
  EXPECT_EQ(mode_t(0640), st.st_mode & 0777);
  stat(dir.File("copy.png").c_str(), &st);
  EXPECT_NE(0u, st.st_mode & S_IWUSR);
  EXPECT_STRCASEEQ(Host("tom.bmp").c_str(), savedImageName) << "kept with the image";
}

TEST_F(SaveTest, OfTwoSavesToOneFileTheOneAskedForLastStaysWhicheverFinishesLast) {
  TestImage first = NoisyImage(20, 10, 8, 1), second = NoisyImage(20, 10, 8, 2);
  // The tickets fix the order in which the saves were asked for, apart from the order in which
  // they run. Below, the later ticket is used first and the earlier one after it.
  ULONG askedFirst = DosTakeReplacementTicket(), askedSecond = DosTakeReplacementTicket();
  ASSERT_TRUE(Show(second));
  std::string text = Host("same.png");
  EXPECT_EQ(0u, SaveImageFileInOrder(&text[0], askedSecond, &viewer.hpsImage, &viewer.hbmImage, FALSE));
  ASSERT_TRUE(Show(first));
  text = Host("same.png");
  // The overtaken save still reports success, yet the file keeps the second picture: a ticket
  // older than that of the file's last replacement must not replace it.
  EXPECT_EQ(0u, SaveImageFileInOrder(&text[0], askedFirst, &viewer.hpsImage, &viewer.hbmImage, FALSE));
  EXPECT_TRUE(ReadsBackAs(dir.File("same.png"), second));
  // A save asked for after both replaces it again.
  EXPECT_EQ(0u, Save(Host("same.png")));
  // The first image is still the one shown, so this last save brings its pels into the file.
  EXPECT_TRUE(ReadsBackAs(dir.File("same.png"), first));
}

// A camera picture: 24 x 16 pels stored, EXIF orientation 6 (shown turned, 16 x 24).
std::vector<uint8_t> CameraExif(uint8_t orientation) {
  // The orientation byte stands at index 30: 10 bytes in the first row, 12 in the second, 8 before
  // it in the third. WriteCameraJpeg patches that index, so bytes added before it must change the
  // number there as well.
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                            0x0F, 0x01, 2, 0, 10, 0, 0, 0, 38, 0, 0, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
  // Nine characters and the closing zero follow the 38 bytes above, 48 bytes in all.
  for (char c : std::string("VimoraCam")) b.push_back(uint8_t(c));
  b.push_back(0);
  return b;
}

bool WriteCameraJpeg(const std::string &path) {
  TestImage image = NoisyImage(24, 16, 24, 3);
  // Zeroed, so that the block of metadata holds nothing besides the EXIF bytes copied in below.
  GbmMetadata *metadata = (GbmMetadata *)calloc(1, sizeof(GbmMetadata));
  std::vector<uint8_t> exif = CameraExif(6);
  memcpy(metadata->exif, exif.data(), exif.size());
  metadata->exif_size = (uint32_t)exif.size();
  int ft = 0, fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  GbmImageHeader header{};
  header.w = image.width;
  header.h = image.height;
  header.bpp = 24;
  // The order of the chain matters: the type is guessed into ft before the writer is given ft, and
  // neither call runs when the file did not open.
  bool ok = fd >= 0 && gbm_guess_filetype(path.c_str(), &ft) == GBM_ERR_OK &&
            gbm_write_metadata(path.c_str(), fd, ft, &header, image.palette.data(), image.pixels.data(), "",
                               metadata) == GBM_ERR_OK;
  if (fd >= 0) close(fd);
  free(metadata);
  // The writer stores every block upright: turn the stored one back, in place.
  std::string bytes = ReadBytes(path);
  // The block to look for is the upright one, as that is what the writer has stored. It differs
  // from the camera's in a single byte, so patching it moves nothing else in the file.
  std::vector<uint8_t> upright = CameraExif(1);
  size_t at = bytes.find(std::string(upright.begin(), upright.end()));
  if (!ok || at == std::string::npos) return false;
  bytes[at + 30] = 6;
  FILE *out = fopen(path.c_str(), "wb");
  ok = out != nullptr && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr) fclose(out);
  return ok;
}

TEST_F(SaveTest, ASavedPhotoKeepsItsExifUprightAlsoWhenSavedOverItself) {
  ASSERT_TRUE(WriteCameraJpeg(dir.File("camera.jpg")));
  std::string text = Host("camera.jpg");
  HAB hab = viewer.hab;
  ASSERT_EQ(0u, LoadImage(&text[0], &hab, &viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage, FALSE));
  ASSERT_EQ(16, viewer.imageWidth) << "shown upright";
  std::vector<uint8_t> upright = CameraExif(1);
  // The photo's own file comes last, so the other two are saved while the file the image was
  // loaded from is still untouched.
  for (const char *name : {"copy.png", "copy.webp", "camera.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0u, Save(Host(name)));
    GbmMetadata *m = (GbmMetadata *)calloc(1, sizeof(GbmMetadata));
    int ft = 0, fd = open(dir.File(name).c_str(), O_RDONLY);
    ASSERT_EQ(GBM_ERR_OK, gbm_guess_filetype(name, &ft));
    EXPECT_EQ(GBM_ERR_OK, gbm_read_metadata(fd, ft, "", m));
    close(fd);
    // The pels were turned when loaded and are saved that way. Were orientation 6 written with
    // them, the next reader would turn the picture a second time.
    EXPECT_EQ(upright, std::vector<uint8_t>(m->exif, m->exif + m->exif_size));
    EXPECT_FALSE(m->srgb);
    free(m);
  }
}

TEST_F(SaveTest, FailuresGiveTheirIdentifierAndTouchNoFile) {
  ASSERT_TRUE(Show(TwoColorImage(20, 10, 0xFF0000, 0x00FF00)));
  std::string old = "an earlier picture";
  std::ofstream(dir.File("locked.bmp")) << old;
  // The directory stays writable, so a new file could still be renamed over this read-only one.
  // The save has to respect the mode of the file itself.
  chmod(dir.File("locked.bmp").c_str(), 0444);
  struct Case {
    std::string text;
    ULONG id;
  } cases[] = {
      {Host("x.xyz"), MSG_UNKNOWN_FORMAT},
      {Host("noext"), MSG_UNKNOWN_FORMAT},
      {Host("x.jpg"), MSG_FORMAT_MISMATCH},  // JPEG writes 8 and 24 bits, not 1
      {Host("missing") + "\\x.bmp", MSG_WRITE_OPEN_FAILED},
      {Host("locked.bmp"), MSG_WRITE_OPEN_FAILED},
  };
  for (const Case &c : cases) EXPECT_EQ(c.id, Save(c.text)) << c.text;
  EXPECT_EQ(old, ReadBytes(dir.File("locked.bmp")));
  for (const char *name : {"x.xyz", "noext", "x.jpg"}) EXPECT_FALSE(Exists(dir.File(name))) << name;
  Clear();
  // Name and type are valid here, which leaves the missing image as the only cause of failure.
  EXPECT_EQ(MSG_NO_BITMAP_INFO, Save(Host("none.bmp"))) << "no image shown";
  EXPECT_FALSE(Exists(dir.File("none.bmp")));
}

// ---- The RLE export's files ---------------------------------------------------------------------

// The strict checker: OK, or OK with Pillow 9.4's known misreading of odd RLE4 literals.
int Check(const std::string &file, const std::string &reference, std::string *verdict) {
  // Errors are merged into the output, so that a checker that cannot start shows its message as
  // the verdict in place of an empty line.
  std::string command = "/usr/bin/python3 '" VIMORA_SOURCE_DIR "/tools/check-rle-bmp.py' '" + file + "' '" +
                        reference + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  char line[512] = {};
  if (pipe == nullptr) return -1;
  if (fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
  *verdict = line;
  int status = pclose(pipe);
  // Gives the checker's exit code, or -1 when it was ended by a signal. The export test takes 0 as
  // a match and 3 as the known misreading, the latter for 4-bit files only.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SameForImageMagick(const std::string &file, const std::string &reference) {
  // The "bmp:" prefix names the format, because ImageMagick would otherwise go by the .rle
  // extension, which stands for another format there. compare exits with 0 only when the images
  // match.
  std::string command = "compare -metric AE 'bmp:" + file + "' '" + reference + "' null: 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

class RleFileTest : public ShownImageTest {};

TEST_F(RleFileTest, ExportsAtEveryDepthAreReadBackAsTheShownPixels) {
  struct Case {
    int bpp, width, height;
    ULONG compression;
    bool noisy;
  } cases[] = {
      {1, 37, 20, BCA_UNCOMP, false}, {4, 64, 30, BCA_RLE4, false}, {8, 50, 40, BCA_RLE8, false},
      {24, 33, 17, BCA_UNCOMP, true},
      // Narrow noisy rows need more room than uncompressed ones.
      {8, 1, 16, BCA_RLE8, true},  {8, 2, 16, BCA_RLE8, true},  {8, 3, 16, BCA_RLE8, true},
      {8, 7, 16, BCA_RLE8, true},  {8, 11, 16, BCA_RLE8, true}, {8, 15, 16, BCA_RLE8, true},
      {4, 3, 16, BCA_RLE4, true},  {4, 8, 16, BCA_RLE4, true},  {4, 24, 16, BCA_RLE4, true},
      {4, 32, 16, BCA_RLE4, true},
      // Odd widths make odd-length literals.
      {4, 7, 16, BCA_RLE4, true},  {4, 13, 16, BCA_RLE4, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string label = std::to_string(c.bpp) + " bits, width " + std::to_string(c.width);
    // The counter seeds the noise and names the files, so each case has its own pels and a
    // repeated run gets the same ones.
    TestImage image = NoisyImage(c.width, c.height, c.bpp, uint32_t(++n));
    if (!c.noisy)  // bands of one index: long runs
      for (int y = 0; y < c.height; y++)
        for (size_t x = 0; x < image.pixels.size() / c.height; x++)
          image.pixels[y * (image.pixels.size() / c.height) + x] = uint8_t(y / 4 * 0x11);
    std::string reference = "ref" + std::to_string(n) + ".bmp";
    ASSERT_TRUE(Show(image, reference)) << label;
    PBYTE block = CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab);
    ASSERT_NE(nullptr, block) << label;
    const BITMAPINFOHEADER2 *captured = (const BITMAPINFOHEADER2 *)block;
    EXPECT_EQ(c.compression, captured->ulCompression) << label;
    // Two different pels at width 2 take two runs of 2 bytes and a 2-byte row end, 6 bytes against
    // 4 uncompressed. Over 16 rows that is 96 bytes against 64, so a buffer of the uncompressed
    // size would be too small.
    if (c.noisy && c.bpp == 8 && (c.width == 2 || c.width == 3)) {
      EXPECT_GT(captured->cbImage, image.pixels.size()) << label << ": more room than uncompressed";
    }
    std::string file = dir.File("x" + std::to_string(n) + ".rle");
    // 0x4D42 is "BM" as stored, low byte first. The writer gets the host form of the path, while
    // the checkers below read the same file by its Unix path.
    EXPECT_TRUE(WriteBmpFile(block, Host("x" + std::to_string(n) + ".rle").c_str(), 0x4D42, 0, 0));
    DosFreeMem(block);
    std::string bytes = ReadBytes(file);
    // 54 bytes are the file header of 14 and the information header of 40. The check must stop the
    // test here, since byte 14 is read next.
    ASSERT_GE(bytes.size(), 54u) << label;
    EXPECT_EQ(40, bytes[14]) << label << ": information header length";
    std::string verdict;
    int status = Check(file, dir.File(reference), &verdict);
    EXPECT_TRUE(status == 0 || (status == 3 && c.bpp == 4)) << label << ": " << verdict;
    if (getenv("FILEOPS_SHOW_VERDICTS")) printf("%s: %s", label.c_str(), verdict.c_str());
    EXPECT_TRUE(SameForImageMagick(file, dir.File(reference))) << label;
  }
}

TEST_F(RleFileTest, TwentyFourBitExportsHaveNoColourTable) {
  ASSERT_TRUE(Show(SolidImage(10, 10, 24, 0x123456)));
  PBYTE block = CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab);
  ASSERT_NE(nullptr, block);
  ASSERT_TRUE(WriteBmpFile(block, Host("t.rle").c_str(), 0, 0, 0));
  DosFreeMem(block);
  std::string bytes = ReadBytes(dir.File("t.rle"));
  ULONG offBits = 0, cbSize = 0;
  // Copied out instead of read through a pointer: offsets 10 and 2 are not aligned for a 4-byte
  // number.
  memcpy(&offBits, bytes.data() + 10, 4);
  memcpy(&cbSize, bytes.data() + 2, 4);
  EXPECT_EQ(54u, offBits);
  EXPECT_EQ(bytes.size(), cbSize);
  // A row of 10 pels is 30 bytes, padded to 32. Ten rows make 320, and with the headers the file
  // has 374 bytes.
  EXPECT_EQ(54u + 10 * 32, bytes.size());
  EXPECT_EQ("BM", bytes.substr(0, 2)) << "type 0 stands for BM";
}

TEST_F(RleFileTest, NothingIsCapturedWithoutAnImage) {
  Clear();
  EXPECT_EQ(nullptr, CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab));
}

// ---- A full disk: the old file survives ---------------------------------------------------------

class FullDiskTest : public ShownImageTest {
 protected:
  void SetUp() override {
    mounted = dir.File("small");
    mkdir(mounted.c_str(), 0755);
    // Mounting needs privileges the test run may lack. The path is then cleared, which tells
    // TearDown, run even after a skip, that there is nothing to unmount.
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k") != 0) {
      mounted.clear();
      GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
  }
  void TearDown() override {
    // Has to come before the temporary directory is removed, as a mount point cannot be deleted.
    // MNT_DETACH takes the mount away even if something still uses it.
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    ShownImageTest::TearDown();
  }
  std::string mounted;
};

TEST_F(FullDiskTest, AWriteThatRunsOutOfRoomLeavesTheExistingFileByteForByte) {
  // 50 KB in use leaves too little room for a 60 KB picture beside them.
  std::string old(25000, '\0');
  // A changing pattern, so that a file zeroed or partly overwritten cannot pass for the old one.
  for (size_t i = 0; i < old.size(); i++) old[i] = char(i * 7 + 3);
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the save begins.
  std::ofstream(mounted + "/keep.bmp", std::ios::binary) << old;
  std::ofstream(mounted + "/keep.rle", std::ios::binary) << old;
  // 200 pels of 3 bytes in 100 rows are 60000 bytes. With 4 KB pages the two old files occupy 56
  // KB of the 64, leaving 8.
  ASSERT_TRUE(Show(NoisyImage(200, 100, 24, 9)));
  std::string text = Host("small") + "\\keep.bmp";
  EXPECT_EQ(MSG_WRITE_FORMAT_FAILED, SaveImageFile(&text[0], &viewer.hpsImage, &viewer.hbmImage, FALSE));
  ASSERT_EQ(old.size(), ReadBytes(mounted + "/keep.bmp").size());
  // Compared inside EXPECT_TRUE, so that a failure does not print 25000 bytes twice.
  EXPECT_TRUE(old == ReadBytes(mounted + "/keep.bmp"));
  PBYTE block = CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab);
  ASSERT_NE(nullptr, block);
  EXPECT_FALSE(WriteBmpFile(block, (Host("small") + "\\keep.rle").c_str(), 0x4D42, 0, 0));
  DosFreeMem(block);
  EXPECT_TRUE(old == ReadBytes(mounted + "/keep.rle"));
  // Nothing half-written is left behind.
  std::string listing;
  // -A lists hidden names too, which a replacement's unfinished file may have.
  FILE *ls = popen(("ls -A '" + mounted + "'").c_str(), "r");
  char line[256];
  while (fgets(line, sizeof line, ls)) listing += line;
  pclose(ls);
  EXPECT_EQ("keep.bmp\nkeep.rle\n", listing);
}

}  // namespace
