// Zoom and pan step times: the 24-megapixel JPEG in a 1920 x 1080 window (headless display),
// each step a command sent to the client and the paint it causes, timed together. Prints the
// median and the slowest step per kind, against the aim of one frame (16 ms).
// bench_viewer_view [CORPUS_DIR]   (default /tmp/corpus, made by bench/make-corpus.sh)
#include <stdio.h>
#include <stdlib.h>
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

bool WaitForImage() {
  for (int i = 0; i < 60000; i++) {
    if (vimora::viewer.hwndFrame != NULLHANDLE && WinIsWindowVisible(vimora::viewer.hwndFrame) &&
        vimora::viewer.hbmImage != NULLHANDLE)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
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

void Measure() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (WaitForImage()) {
    HWND client = vimora::viewer.hwndClient;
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
  setenv("VIMORA_DISPLAY", "headless", 1);
  setenv("VIMORA_DESKTOP_SIZE", "2560x1440", 0);
  std::string jpeg = corpus + "/big.jpg";
  if (access(jpeg.c_str(), R_OK) != 0) {
    fprintf(stderr, "no %s: make it with bench/make-corpus.sh %s\n", jpeg.c_str(), corpus.c_str());
    return 1;
  }
  std::string host = "C:" + jpeg;
  for (char &c : host)
    if (c == '/') c = '\\';
  std::vector<std::string> args = {"vimora", host, "/X:0", "/Y:0", "/W:1928", "/H:1088", "/F"};
  std::vector<char *> argv2;
  for (std::string &a : args) argv2.push_back(&a[0]);
  argv2.push_back(nullptr);
  std::thread driver(Measure);
  vimora::main((int)args.size(), argv2.data(), nullptr);
  driver.join();
  return 0;
}
