// Browsing and the view, on the headless display with the 24-megapixel JPEG:
//  - step latency through a folder of such photos in an 800 x 600 window: Right pressed once a
//    second, timed from the key to the title of the painted picture. The first step reads cold
//    (nothing is read ahead before the user steps); the others find their picture read ahead.
//    Median and 90th percentile against the aim of 40 ms, and the memory held while browsing
//    against one picture's bitmap (aim: at most 3 x);
//  - zoom and pan step times in a 1920 x 1080 window, each step a command sent to the client and
//    the paint it causes, timed together: median and slowest per kind against one frame (16 ms).
// bench_viewer_browse [CORPUS_DIR] [STEPS]   (default /tmp/corpus, made by bench/make-corpus.sh)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace {

using Clock = std::chrono::steady_clock;

int steps = 12;
const int kPictures = 6;

double StatusMiB(const char *field) {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, field, strlen(field)) == 0) kib = atof(line + strlen(field));
  if (f != nullptr) fclose(f);
  return kib / 1024.0;
}

std::string Title() {
  char text[256] = {};
  WinQueryWindowText(vimora::viewer.hwndFrame, sizeof text, text);
  return text;
}

void MeasureSteps() {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<double> warm;
  double cold = 0, rssMost = 0;
  const double rssOne = StatusMiB("VmRSS:");  // one picture shown, nothing read ahead yet
  for (int i = 0; i < steps; i++) {
    std::string before = Title();
    auto start = Clock::now();
    WinPostMsg(vimora::viewer.hwndClient, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0),
               MPFROM2SHORT(0, VK_RIGHT));
    while (Title() == before && Clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    double ms = std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
    if (i == 0)
      cold = ms;
    else
      warm.push_back(ms);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // one step a second
    rssMost = std::max(rssMost, StatusMiB("VmRSS:"));
  }
  double bitmap = vimora::viewer.imageWidth * 3.0 * vimora::viewer.imageHeight / (1024 * 1024);
  std::sort(warm.begin(), warm.end());
  if (!warm.empty()) {
    printf("first step (read cold)        %7.1f ms\n", cold);
    printf("steps to a picture read ahead %3zu: median %6.1f ms, 90th percentile %6.1f ms (aim <= 40 ms median)\n",
           warm.size(), warm[warm.size() / 2], warm[warm.size() * 9 / 10]);
    printf("memory while browsing: at most %.0f MiB resident, one picture's bitmap %.0f MiB: %.2f x (aim <= 3 x, "
           "the program's own baseline included)\n",
           rssMost, bitmap, rssMost / bitmap);
    printf("  of it, before the first step (the picture shown, nothing read ahead): %.0f MiB; the peak "
           "at any moment, steps included: %.0f MiB\n", rssOne, StatusMiB("VmHWM:"));
  }
}

// One step: the message, then the paint it asks for, both on the main thread.
double Step(ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND client = vimora::viewer.hwndClient;
  auto start = Clock::now();
  WinSendMsg(client, msg, mp1, mp2);
  WinUpdateWindow(client);
  return std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
}
double Command(USHORT id) { return Step(WM_COMMAND, MPFROMSHORT(id), MPVOID); }
double Arrow(USHORT vk) {
  return Step(WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
}

struct Figures {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  void Print(const char *what) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    printf("%-34s %3zu steps  median %6.2f ms  slowest %6.2f ms  (aim <= 16 ms)\n", what,
           ms.size(), ms[ms.size() / 2], ms.back());
  }
};

void MeasureView() {
  // A client of 1920 x 1080 (the frame is frameless: its border is 4 pels).
  HWND client = vimora::viewer.hwndClient;
  WinSetWindowPos(vimora::viewer.hwndFrame, NULLHANDLE, 0, 0, 1928, 1088, SWP_SIZE);
  WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_FIT), MPVOID);
  WinInvalidateRect(client, NULL, FALSE);
  WinUpdateWindow(client);  // the fit, with its kept copy
  RECTL r;
  WinQueryWindowRect(client, &r);
  printf("picture %ld x %ld in a client of %ld x %ld\n", (long)vimora::viewer.imageWidth,
         (long)vimora::viewer.imageHeight, (long)r.xRight, (long)r.yTop);
  Figures zoomIn, zoomOut, panBelow, panAbove, actual, fit;
  // From the fit (about 1/4) in to 32 x, panning at every scale, and out again.
  for (int i = 0; i < 20; i++) {
    zoomIn.Add(Command(IDM_ZOOMIN));
    Figures &pans = vimora::viewer.zoomStep < 0 ? panBelow : panAbove;
    for (USHORT vk : {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP}) pans.Add(Arrow(vk));
  }
  for (int i = 0; i < 20; i++) zoomOut.Add(Command(IDM_ZOOMOUT));
  for (int i = 0; i < 5; i++) {
    actual.Add(Command(IDM_ACTUALSIZE));
    fit.Add(Command(IDM_FIT));
  }
  zoomIn.Print("zoom in (fit to 32 x)");
  zoomOut.Print("zoom out (32 x to 1/32)");
  panBelow.Print("pan, zoomed below 100 %");
  panAbove.Print("pan, at or above 100 %");
  actual.Print("actual size from the fit");
  fit.Print("fit from actual size (kept copy)");
}

void Measure() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  for (int i = 0; i < 60000 && vimora::viewer.hbmImage == NULLHANDLE; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (vimora::viewer.hbmImage != NULLHANDLE) {
    MeasureSteps();
    MeasureView();
  } else {
    printf("the viewer did not load the picture\n");
  }
  WinPostMsg(vimora::viewer.hwndClient, WM_CLOSE, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = argc > 1 ? argv[1] : "/tmp/corpus";
  if (argc > 2) steps = std::max(2, atoi(argv[2]));
  setenv("VIMORA_DISPLAY", "headless", 1);
  setenv("VIMORA_DESKTOP_SIZE", "2560x1440", 0);
  std::string jpeg = corpus + "/big.jpg";
  if (access(jpeg.c_str(), R_OK) != 0) {
    fprintf(stderr, "no %s: make it with bench/make-corpus.sh %s\n", jpeg.c_str(), corpus.c_str());
    return 1;
  }
  // A folder of the same photo under several names (links: no extra disk).
  char dir[] = "/tmp/vimora-steps-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  for (int i = 1; i <= kPictures; i++) {
    std::string name = std::string(dir) + "/photo" + std::to_string(i) + ".jpg";
    if (link(jpeg.c_str(), name.c_str()) != 0 && symlink(jpeg.c_str(), name.c_str()) != 0) return 1;
  }
  std::string host = "C:" + std::string(dir) + "/photo1.jpg";
  for (char &c : host)
    if (c == '/') c = '\\';
  // Frameless: the client is the frame less its 4-pel border, 800 x 600.
  std::vector<std::string> args = {"vimora", host, "/X:0", "/Y:0", "/W:808", "/H:608", "/F"};
  std::vector<char *> argv2;
  for (std::string &a : args) argv2.push_back(&a[0]);
  argv2.push_back(nullptr);
  std::thread driver(Measure);
  vimora::main((int)args.size(), argv2.data(), nullptr);
  driver.join();
  for (int i = 1; i <= kPictures; i++) unlink((std::string(dir) + "/photo" + std::to_string(i) + ".jpg").c_str());
  rmdir(dir);
  return 0;
}
