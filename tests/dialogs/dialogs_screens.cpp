// Screenshots of a menu bar with an open pull-down, a message box and the file dialog on the
// real display: run under Xvfb by dialogs_screens_test.sh with the output directory. Each shot
// is taken once the window's pels are on the screen, and a few of them are checked.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "host.h"
#include "internal/paths.h"
#include "internal/wm.h"
#include "test_resource_table.h"
#include "testing.h"
#include "testing_ctl.h"

namespace {

std::string outDir;
HAB hab;
int failures = 0;

// Hex RRGGBB of a screen pixel in a screenshot (x, y from the top left of the screen).
std::string PixelOf(const std::string &shot, LONG x, LONG y) {
  std::string cmd = "convert '" + shot + "' -format '%[hex:p{" + std::to_string(x) + "," + std::to_string(y) +
                    "}]' info: 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = "";
  if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
  pclose(p);
  return std::string(buf).substr(0, 6);
}

bool Shoot(const std::string &name) {
  std::string cmd = "import -window root '" + outDir + "/" + name + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Screen coordinates (top-left origin) of a point inside the window, from its lower left.
POINTL ScreenPoint(HWND hwnd, LONG dx, LONG dyFromTop) {
  RECTL r{};
  host::DesktopRect(hwnd, &r);
  LONG height = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  return {r.xLeft + dx, height - r.yTop + dyFromTop};
}

// Takes screenshots until the pixel shows the colour (the window reached the screen).
bool ShootWhen(const std::string &name, HWND hwnd, LONG dx, LONG dyFromTop, const std::string &color,
               const std::function<void()> &pump) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  POINTL pt = ScreenPoint(hwnd, dx, dyFromTop);
  std::string got;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pump) pump();
    if (Shoot(name) && (got = PixelOf(outDir + "/" + name, pt.x, pt.y)) == color) return true;
  }
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  std::fprintf(stderr, "%s: pixel (%ld, %ld) is %s, not %s (the window holds %06X there, visible %d)\n", name.c_str(),
               long(pt.x), long(pt.y), got.c_str(), color.c_str(),
               unsigned(host::testing::PixelAt(hwnd, int(dx), int(r.yTop - 1 - dyFromTop))), int(WinIsWindowVisible(hwnd)));
  ++failures;
  return false;
}

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

void Pump() {
  QMSG q;
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

void Key(HWND hwnd, USHORT vk) {
  WinPostMsg(hwnd, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
}

// Counts pels of a screenshot's region darker than mid grey.
int DarkPixels(const std::string &shot, LONG x, LONG y, LONG w, LONG h) {
  std::string cmd = "convert '" + shot + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                    std::to_string(x) + "+" + std::to_string(y) +
                    " +repage -colorspace Gray -threshold 50% -format '%[fx:round(w*h*(1-mean))]' info: 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int n = -1;
  if (fscanf(p, "%d", &n) != 1) n = -1;
  pclose(p);
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  outDir = argv[1];
  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "ScreensClient", WinDefWindowProc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_ACCELTABLE;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScreensClient", "Menus and dialogs", 0, NULLHANDLE,
                                  TID_MAIN, &client);
  if (!frame) return 3;
  WinSetWindowPos(frame, HWND_TOP, 60, 300, 640, 420, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  WinSetFocus(HWND_DESKTOP, client);
  Pump();

  // 1. The View pull-down: a check mark, a disabled item, key texts, mnemonics.
  Key(client, VK_F10);
  Key(client, VK_RIGHT);
  Key(client, VK_DOWN);
  Pump();
  std::vector<HWND> menus = host::testing::OpenMenus();
  Check(menus.size() == 1, "one pull-down open");
  if (!menus.empty()) {
    HWND pulldown = menus[0];
    RECTL size{};
    WinQueryWindowRect(pulldown, &size);
    // The face below the last item.
    if (ShootWhen("menu.png", pulldown, 3, size.yTop - 2, "E4E4E4", Pump)) {
      RECTL r{};
      host::DesktopRect(pulldown, &r);
      POINTL top = ScreenPoint(pulldown, 0, 0);
      int dark = DarkPixels(outDir + "/menu.png", top.x, top.y, r.xRight - r.xLeft, r.yTop - r.yBottom);
      Check(dark > 200, "the pull-down shows its texts");
    }
    Key(WinWindowFromID(frame, FID_MENU), VK_ESC);
    Key(WinWindowFromID(frame, FID_MENU), VK_ESC);
    Pump();
  }

  // 2. A message box from a worker thread.
  std::atomic<bool> boxDone{false};
  std::thread worker([&] {
    HAB whab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(whab, 0);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                  "Error loading file:  <C:\\PICTURES\\HOLIDAY\\A RATHER LONG NAME FOR A PICTURE.BMP> "
                  "(the text wraps at a sensible width)",
                  "Vimora Displayer Error!", 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
    WinDestroyMsgQueue(hmq);
    WinTerminate(whab);
    boxDone = true;
  });
  host::testing::MessageBoxInfo box;
  if (host::testing::WaitForMessageBox(1, 20000, &box)) {
    while (!WinIsWindowVisible(box.hwnd)) Pump();
    ShootWhen("msgbox.png", box.hwnd, 6, 60, "E4E4E4", Pump);
    host::testing::PressMessageBoxButton(box.hwnd, MBID_OK);
  } else {
    Check(false, "message box shown");
  }
  worker.join();
  Check(boxDone, "message box answered");

  // 3. The file dialog on the shared test images.
  FILEDLG fd;
  std::memset(&fd, 0, sizeof fd);
  fd.cbSize = 328;
  fd.fl = FDS_CENTER | FDS_OPEN_DIALOG;
  fd.pszTitle = const_cast<PSZ>("Source Bitmap Selection");
  std::string start = argc > 2 ? argv[2] : "*";
  if (!start.empty() && start[0] == '/') {
    // A POSIX directory and a pattern: the dialog wants the host form.
    size_t cut = start.rfind('/');
    start = host::ToHostPath(start.substr(0, cut)) + "\\" + start.substr(cut + 1);
  }
  std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", start.c_str());
  std::thread user([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host::testing::OpenFileDialogs().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (host::testing::OpenFileDialogs().empty()) return;
    HWND dlg = host::testing::OpenFileDialogs()[0];
    while (!WinIsWindowVisible(dlg) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The dialog's face beside its list titles, where the client behind it is white.
    if (ShootWhen("filedlg.png", dlg, 8, 120, "E4E4E4", nullptr)) {
      RECTL r{};
      host::DesktopRect(dlg, &r);
      POINTL top = ScreenPoint(dlg, 0, 0);
      Check(DarkPixels(outDir + "/filedlg.png", top.x, top.y, r.xRight - r.xLeft, r.yTop - r.yBottom) > 500,
            "the file dialog shows its lists");
    }
    host::testing::FileDialogCancel(dlg);
  });
  HWND shown = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);  // centred on the screen
  user.join();
  Check(shown != NULLHANDLE, "file dialog shown");
  WinDestroyWindow(frame);
  WinTerminate(hab);
  std::printf("%s\n", failures ? "screens failed" : "screens ok");
  return failures ? 1 : 0;
}
