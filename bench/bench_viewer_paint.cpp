// The viewer's paint and memory figures, printed as ratios:
//  - a kept-copy repaint (an uncovered window at an unchanged size) against copying the client
//    area's bytes once (aim: at most 1.2 x);
//  - peak memory after loading the 24-megapixel JPEG against its decoded size, beside the
//    baseline of the viewer started without a file (aim: at most 1.25 x plus that baseline).
// bench_viewer_paint [CORPUS_DIR]   (default /tmp/corpus, made by ../shared/bench/make-corpus.sh)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

double PeakMiB() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, "VmHWM:", 6) == 0) kib = atof(line + 6);
  if (f != nullptr) fclose(f);
  return kib / 1024.0;
}

// Waits until start-up has shown the frame (and loaded the image, when one was named).
bool WaitForStart(bool withImage) {
  for (int i = 0; i < 30000; i++) {
    if (vimora::viewer.hwndFrame != NULLHANDLE && WinIsWindowVisible(vimora::viewer.hwndFrame) &&
        (!withImage || vimora::viewer.hbmImage != NULLHANDLE))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Runs the viewer in this process with args; driver runs on a thread of its own meanwhile.
int RunViewer(std::vector<std::string> args, void (*driver)(int fd), int fd) {
  std::vector<char *> argv;
  args.insert(args.begin(), "vimora");
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::thread thread(driver, fd);
  int rc = vimora::main((int)args.size(), argv.data(), nullptr);
  thread.join();
  return rc;
}

void Close() {
  WinPostMsg(vimora::viewer.hwndClient, WM_CLOSE, MPVOID, MPVOID);
}

void MeasureRepaint(int fd) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  double result[3] = {0, 0, 0};
  if (WaitForStart(true)) {
    HWND client = vimora::viewer.hwndClient;
    RECTL r;
    WinQueryWindowRect(client, &r);
    WinInvalidateRect(client, NULL, FALSE);
    WinUpdateWindow(client);  // builds the kept copy
    const int rounds = 200;
    auto start = Clock::now();
    for (int i = 0; i < rounds; i++) {
      WinInvalidateRect(client, NULL, FALSE);
      WinUpdateWindow(client);
    }
    double paint = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
    size_t bytes = (size_t)(r.xRight - r.xLeft) * (size_t)(r.yTop - r.yBottom) * 4;
    std::vector<uint32_t> from(bytes / 4, 0x123456), to(bytes / 4);
    start = Clock::now();
    for (int i = 0; i < rounds; i++) {
      memcpy(to.data(), from.data(), bytes);
      from[i % from.size()] = to[(i * 7) % to.size()];  // keeps the copies from being elided
    }
    double copy = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
    result[0] = paint;
    result[1] = copy;
    result[2] = (double)bytes;
  }
  if (write(fd, result, sizeof result) != (ssize_t)sizeof result) perror("write");
  Close();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

bool expectImage = false;  // set in the child before the viewer starts

void MeasurePeak(int fd) {
  double result[3] = {0, 0, 0};
  if (WaitForStart(expectImage)) {
    result[0] = PeakMiB();
    result[1] = vimora::viewer.imageWidth;
    result[2] = vimora::viewer.imageHeight;
  }
  if (write(fd, result, sizeof result) != (ssize_t)sizeof result) perror("write");
  Close();
}

// One start of the viewer in a child process (its state record is static); returns what the
// driver wrote.
bool InChild(std::vector<std::string> args, void (*driver)(int), double out[3]) {
  int pipes[2];
  if (pipe(pipes) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    expectImage = !args.empty();
    RunViewer(args, driver, pipes[1]);
    _exit(0);
  }
  close(pipes[1]);
  ssize_t got = read(pipes[0], out, 3 * sizeof(double));
  close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == (ssize_t)(3 * sizeof(double));
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = argc > 1 ? argv[1] : "/tmp/corpus";
  setenv("VIMORA_DISPLAY", "headless", 1);
  std::string jpeg = corpus + "/big.jpg";
  std::string hostJpeg = "C:" + jpeg;  // the viewer takes names in host form
  for (char &c : hostJpeg)
    if (c == '/') c = '\\';
  if (access(jpeg.c_str(), R_OK) != 0) {
    fprintf(stderr, "no %s: make it with ../shared/bench/make-corpus.sh %s\n", jpeg.c_str(),
            corpus.c_str());
    return 1;
  }

  double paint[3];
  if (InChild({hostJpeg, "/X:0", "/Y:0", "/W:1920", "/H:1080"}, MeasureRepaint, paint) &&
      paint[1] > 0) {
    printf("kept-copy repaint %.3f ms, copy of the client's %.1f MB %.3f ms: ratio %.2f (aim <= 1.2)\n",
           paint[0] * 1e3, paint[2] / 1e6, paint[1] * 1e3, paint[0] / paint[1]);
  } else {
    printf("kept-copy repaint: the viewer did not start\n");
  }

  double empty[3], loaded[3];
  if (InChild({}, MeasurePeak, empty) && InChild({hostJpeg}, MeasurePeak, loaded) &&
      loaded[1] > 0) {
    double decoded = loaded[1] * loaded[2] * 3 / (1024.0 * 1024.0);
    printf("peak memory: baseline %.1f MiB (no file), with %s %.1f MiB; decoded %.1f MiB; "
           "(peak - baseline) / decoded = %.2f (aim <= 1.25)\n",
           empty[0], jpeg.c_str(), loaded[0], decoded, (loaded[0] - empty[0]) / decoded);
  } else {
    printf("peak memory: the viewer did not start\n");
  }
  return 0;
}
