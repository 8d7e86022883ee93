// An animated GIF playing (headless display): a 500 x 500, 50-frame file at 20 ms a frame in an
// 800 x 600 window, five seconds fitted to the window and five at actual size, every frame a
// new picture; then, fitted, one whose frames change only a 60 x 60 square in its middle. Prints the
// viewer's CPU (all its threads but the one that watches) as a share of one core, aim at most
// 5 %, its decoder processes' CPU (the frame player runs in one) counted in, and the frame
// times seen at a pel that changes every frame against the file's 20 ms, aim within 2 ms.
// bench_viewer_animation [webp|png]   (needs ImageMagick's convert to make the files; the same
// animations as WebP by libwebp's gif2webp, as PNG by Pillow)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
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

// Processor seconds of each live child process (the decoders), by pid: RUSAGE_CHILDREN counts
// only children that have ended.
std::map<int, double> ChildCpuSeconds() {
  std::map<int, double> seconds;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return seconds;
  const double tick = (double)sysconf(_SC_CLK_TCK);
  while (struct dirent *e = readdir(proc)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long ppid = 0, skip = 0;
    unsigned long long utime = 0, stime = 0;
    fields >> state >> ppid;
    for (int i = 0; i < 9; i++) fields >> skip;
    fields >> utime >> stime;
    if (ppid == getpid()) seconds[pid] = (double)(utime + stime) / tick;
  }
  closedir(proc);
  return seconds;
}

// The CPU the children used between two readings (a child that started between them counts whole).
double ChildCpuBetween(const std::map<int, double> &before, const std::map<int, double> &after) {
  double sum = 0;
  for (const auto &a : after) {
    auto b = before.find(a.first);
    sum += a.second - (b == before.end() ? 0.0 : b->second);
  }
  return sum;
}

// Five seconds of playing: frame times at a pel in the middle, and the viewer's CPU.
void Watch(const char *view) {
  HWND client = vimora::viewer.hwndClient;
  RECTL r;
  WinQueryWindowRect(client, &r);
  const int x = r.xRight / 2, y = r.yTop / 2;
  double processBefore = CpuSeconds(RUSAGE_SELF), watcherBefore = CpuSeconds(RUSAGE_THREAD);
  std::map<int, double> childrenBefore = ChildCpuSeconds();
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
  double viewerCpu = (CpuSeconds(RUSAGE_SELF) - processBefore) - (CpuSeconds(RUSAGE_THREAD) - watcherBefore);
  double decoderCpu = ChildCpuBetween(childrenBefore, ChildCpuSeconds());
  double cpu = viewerCpu + decoderCpu;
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
  printf("%s: viewer CPU %.1f %% of one core (aim <= 5 %%): %.1f %% its own, %.1f %% its decoders\n",
         view, 100 * cpu / wall, 100 * viewerCpu / wall, 100 * decoderCpu / wall);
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
  // The next file of the list (it starts in the fit).
  HBITMAP shown = vimora::viewer.hbmImage;
  WinPostMsg(vimora::viewer.hwndClient, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_RIGHT));
  for (int i = 0; i < 60000 && vimora::viewer.hbmImage == shown; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Watch("fit, a 60 x 60 square changing");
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
  std::string gif = std::string(dir) + "/spin.gif", square = std::string(dir) + "/square.gif";
  // 50 frames of 500 x 500, each a different grey ramp, 2 hundredths of a second each.
  std::string make = "convert -delay 2 -loop 0";
  for (int i = 0; i < 50; i++)
    make += " \\( -size 500x500 gradient:'rgb(" + std::to_string(i * 5) + ",0,0)-rgb(0," +
            std::to_string(250 - i * 5) + ",255)' \\)";
  make += " -colors 256 " + gif;
  // The first ramp, then a square in its middle in a new colour each frame: frames of 60 x 60.
  std::string makeSquare = "convert -delay 2 -loop 0";
  for (int i = 0; i < 50; i++)
    makeSquare += " \\( -size 500x500 gradient:'rgb(0,0,0)-rgb(0,250,255)' -fill 'rgb(" +
                  std::to_string(250 - i * 5) + ",128," + std::to_string(i * 5) +
                  ")' -draw 'rectangle 220,220 279,279' \\)";
  makeSquare += " -colors 256 -layers OptimizeFrame " + square;
  if (system(make.c_str()) != 0 || system(makeSquare.c_str()) != 0) {
    fprintf(stderr, "could not make %s and %s with ImageMagick\n", gif.c_str(), square.c_str());
    return 1;
  }
  // The same two animations as WebP or PNG when asked.
  std::vector<std::string> files = {gif, square};
  if (format == "webp" || format == "png") {
    for (std::string &file : files) {
      std::string again = file.substr(0, file.size() - 3) + format;
      std::string convert = format == "webp" ? "gif2webp -quiet " + file + " -o " + again
                                             : "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                               "im.save(sys.argv[2], save_all=True)\" " + file + " " + again;
      if (system(convert.c_str()) != 0) {
        fprintf(stderr, "could not make %s\n", again.c_str());
        return 1;
      }
      file = again;
    }
  }
  auto hostName = [](std::string name) {
    name = "C:" + name;
    for (char &c : name)
      if (c == '/') c = '\\';
    return name;
  };
  std::vector<std::string> args = {"vimora", hostName(files[0]), hostName(files[1]), "/X:0", "/Y:0", "/W:800", "/H:600"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::thread driver(Measure);
  vimora::main((int)args.size(), argv.data(), nullptr);
  driver.join();
  unlink(gif.c_str());
  unlink(square.c_str());
  for (const std::string &file : files)
    if (file != gif && file != square) unlink(file.c_str());
  rmdir(dir);
  return 0;
}
