// The viewer, headless with /E, on every hostile file: each read ends (the frame shows with the
// image's title or the failure's alarms), the process's peak resident memory stays within the
// read rule, and the sanitizer build reports nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hostile_files.h"
#include "read_budget.h"
#include "shell/shell.h"
#include "test_images.h"
#include "viewer_run.h"

using namespace viewer_test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory and quarantine make resident sizes meaningless
#else
constexpr bool kSanitized = false;
#endif

// The process's peak resident set (VmHWM), bytes.
uint64_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return uint64_t(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
  return 0;
}

// Forgets the peak so far: in the child that runs a start, what the test built before it
// (the hostile files) must not count.
void ResetPeakResident() {
  if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Starts the viewer on text; the driver checks the outcome and leaves the peak resident set in
// the file the parent names.
RunResult RunOn(const std::string &text, int expected, const std::string &peakFile) {
  ResetPeakResident();
  return RunViewer({text, "/E"}, {{"VIMORA_TEST_PEAK_FILE", peakFile}}, [expected](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown: the read did not end")) return CloseViewer();
    std::string title = WindowText(vimora::viewer.hwndFrame);
    bool shown = title != "Vimora File Displayer";
    if (expected == GBM_ERR_OK) c.Expect(shown, "the image is shown: " + title);
    if (expected != GBM_ERR_OK && expected != hostile::kAnyResult) {
      c.Expect(!shown, "the failure leaves no image: " + title);
      c.Expect(AlarmCount() >= 1, "the failure sounds the alarm");
    }
    if (FILE *f = std::fopen(getenv("VIMORA_TEST_PEAK_FILE"), "w")) {
      std::fprintf(f, "%llu\n", static_cast<unsigned long long>(PeakResident()));
      std::fclose(f);
    }
    CloseViewer();
  });
}

uint64_t ReadPeak(const std::string &path) {
  std::ifstream f(path);
  unsigned long long v = 0;
  f >> v;
  return v;
}

// Pixel bytes of the image the file's header describes; 0 when the header is refused.
uint64_t BufferOf(const std::string &path, const std::string &options) {
  int ft = -1;
  if (gbm_guess_filetype(path.c_str(), &ft) != GBM_ERR_OK) return 0;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  GbmImageHeader header;
  GBM_ERR rc = gbm_read_header(path.c_str(), fileno(f), ft, &header, options.c_str());
  std::fclose(f);
  return rc == GBM_ERR_OK ? codec::PixelBytes(header.w, header.h, header.bpp) : 0;
}

void Report(const RunResult &r, const std::string &what) {
  EXPECT_FALSE(r.timedOut) << what << ": the viewer did not end in time";
  for (const std::string &f : r.failures) ADD_FAILURE() << what << ": " << f;
  if (!r.timedOut) {
    EXPECT_EQ(1, r.exitStatus) << what;
  }
}

struct Start {
  std::string name, options;
  RunResult result;
  uint64_t peak, buffer;
};

}  // namespace

TEST(ViewerHostile, EveryHostileFileEndsItsReadWithinTheMemoryRule) {
  // Every start comes first and every check after: a start runs this test again in a child
  // up to that start, and a check that stopped it early would leave the start undone.
  TempDir dir;
  const std::string peakFile = dir.File("peak");
  std::vector<Start> runs;
  // What the viewer itself takes with a tiny image: the baseline of every run.
  WriteImage(dir.File("tiny.bmp"), SolidImage(4, 4, 24, 0x808080));
  RunResult base = RunOn(HostPath(dir.File("tiny.bmp")), GBM_ERR_OK, peakFile);
  runs.push_back({"tiny.bmp", "", base, ReadPeak(peakFile), 0});
  for (const hostile::File &f : hostile::All()) {
    const std::string path = dir.File(f.name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.bytes.data()),
                                                std::streamsize(f.bytes.size()));
    // The file text carries the case's options (an empty text after the comma means none).
    RunResult r = RunOn(HostPath(path) + "," + f.options, f.expected, peakFile);
    runs.push_back({f.name, f.options, r, ReadPeak(peakFile), BufferOf(path, f.options)});
    std::remove(path.c_str());
  }

  const uint64_t baseline = runs[0].peak;
  EXPECT_GT(baseline, 0u);
  std::printf("%-40s %-8s %10s %12s %12s\n", "file", "options", "buffer MiB", "resident MiB", "allowed MiB");
  for (const Start &run : runs) {
    Report(run.result, run.name);
    // Reading: the buffer and the codec's own (under 2 x buffer + 64 MiB); then the buffer
    // and the bitmap. A little more for the window's kept copy.
    const uint64_t allowed = run.buffer + codec::ReadBudget(1, 1, 1) + 2 * run.buffer + (uint64_t(16) << 20);
    const uint64_t used = run.peak - std::min(baseline, run.peak);
    std::printf("%-40s %-8s %10.1f %12.1f %12.1f\n", run.name.c_str(), run.options.c_str(),
                double(run.buffer) / (1 << 20), double(used) / (1 << 20), double(allowed) / (1 << 20));
    if (!kSanitized) {
      EXPECT_LT(used, allowed) << run.name;
    }
  }
}
