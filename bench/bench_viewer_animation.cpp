// An animated GIF playing (headless display): a 500 x 500, 50-frame file at 20 ms a frame in an
// 800 x 600 window, five seconds fitted to the window and five at actual size. Prints the
// viewer's CPU (all its threads but the one that watches) as a share of one core, aim at most
// 5 %, and the frame times seen at a pel that changes every frame against the file's 20 ms,
// aim within 2 ms.
// bench_viewer_animation [webp|png]   (needs ImageMagick's convert to make the file; the same
// animation as WebP by libwebp's gif2webp, as PNG by Pillow)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "shell/shell.h"
#include "testing.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(int who) {
  struct rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processor time of this process's children (the decoder process that plays the frames),
// from /proc: they are not waited for, so getrusage does not count them.
double ChildrenCpuSeconds() {
  double total = 0;
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (struct dirent *t = readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
    long pid = 0;
    while (children >> pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      std::string field;
      unsigned long long user = 0, system = 0;
      for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
      }
      total += double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
  }
  closedir(tasks);
  return total;
}

// Five seconds of playing: frame times at a pel in the middle, and the viewer's CPU.
void Watch(const char *view) {
  HWND client = vimora::viewer.hwndClient;
  RECTL r;
  WinQueryWindowRect(client, &r);
  const int x = r.xRight / 2, y = r.yTop / 2;
  double processBefore = CpuSeconds(RUSAGE_SELF), watcherBefore = CpuSeconds(RUSAGE_THREAD);
  double decoderBefore = ChildrenCpuSeconds();
  auto start = Clock::now(), last = start;
  uint32_t seen = host::testing::PixelAt(client, x, y);
  std::vector<double> frames;
  while (Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    uint32_t now = host::testing::PixelAt(client, x, y);
    if (now == seen) continue;
    auto t = Clock::now();
    frames.push_back(std::chrono::duration<double>(t - last).count() * 1e3);
    last = t;
    seen = now;
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = (CpuSeconds(RUSAGE_SELF) - processBefore) - (CpuSeconds(RUSAGE_THREAD) - watcherBefore);
  double decoder = ChildrenCpuSeconds() - decoderBefore;
  if (frames.size() > 2) {
    frames.erase(frames.begin());  // from the start of watching, not a frame
    std::vector<double> error;
    for (double f : frames) error.push_back(std::fabs(f - 20.0));
    std::sort(frames.begin(), frames.end());
    std::sort(error.begin(), error.end());
    printf("%s: %zu frames in %.1f s; frame time median %.1f ms (file 20 ms), error median %.1f ms, "
           "90th percentile %.1f ms (aim <= 2 ms)\n",
           view, frames.size() + 1, wall, frames[frames.size() / 2], error[error.size() / 2],
           error[error.size() * 9 / 10]);
  } else {
    printf("%s: no frames seen\n", view);
  }
  printf("%s: viewer CPU %.1f %% of one core (aim <= 5 %%), its decoder process %.1f %% more\n", view, 100 * cpu / wall,
         100 * decoder / wall);
}

void Measure() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  for (int i = 0; i < 60000 && vimora::viewer.hbmImage == NULLHANDLE; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // playing by now
  Watch("fit (scaled to the window, filtered)");
  WinSendMsg(vimora::viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_ACTUALSIZE), MPVOID);
  Watch("actual size");
  WinPostMsg(vimora::viewer.hwndClient, WM_CLOSE, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

int main(int argc, char **argv0) {
  const std::string format = argc > 1 ? argv0[1] : "gif";
  setenv("VIMORA_DISPLAY", "headless", 1);
  char dir[] = "/tmp/vimora-anim-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string gif = std::string(dir) + "/spin.gif";
  // 50 frames of 500 x 500, each a different grey ramp, 2 hundredths of a second each.
  std::string make = "convert -delay 2 -loop 0";
  for (int i = 0; i < 50; i++)
    make += " \\( -size 500x500 gradient:'rgb(" + std::to_string(i * 5) + ",0,0)-rgb(0," +
            std::to_string(250 - i * 5) + ",255)' \\)";
  make += " -colors 256 " + gif;
  if (system(make.c_str()) != 0) {
    fprintf(stderr, "could not make %s with ImageMagick\n", gif.c_str());
    return 1;
  }
  std::string file = gif;
  if (format == "webp" || format == "png") {
    file = std::string(dir) + "/spin." + format;
    std::string again = format == "webp" ? "gif2webp -quiet " + gif + " -o " + file
                                         : "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                           "im.save(sys.argv[2], save_all=True)\" " + gif + " " + file;
    if (system(again.c_str()) != 0) {
      fprintf(stderr, "could not make %s\n", file.c_str());
      return 1;
    }
  }
  std::string host = "C:" + file;
  for (char &c : host)
    if (c == '/') c = '\\';
  std::vector<std::string> args = {"vimora", host, "/X:0", "/Y:0", "/W:800", "/H:600"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::thread driver(Measure);
  vimora::main((int)args.size(), argv.data(), nullptr);
  driver.join();
  unlink(gif.c_str());
  if (file != gif) unlink(file.c_str());
  rmdir(dir);
  return 0;
}
