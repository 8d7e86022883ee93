// Drives the SDL display directly: one window, a known picture, and every event printed as a
// line, so a script can check presentation and input from outside under Xvfb.
// Exit status 77: no display reachable (the caller skips).
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/backend.h"
#include "display/sdl_x11.h"
#include "host.h"

namespace {

const char *KindName(host::BackendEvent::Kind kind) {
  using K = host::BackendEvent;
  switch (kind) {
    case K::KeyDown: return "KeyDown";
    case K::KeyUp: return "KeyUp";
    case K::Text: return "Text";
    case K::ButtonDown: return "ButtonDown";
    case K::ButtonUp: return "ButtonUp";
    case K::MouseMove: return "MouseMove";
    case K::Wheel: return "Wheel";
    case K::CloseRequest: return "CloseRequest";
    case K::Moved: return "Moved";
    case K::Resized: return "Resized";
    case K::Exposed: return "Exposed";
    case K::FocusGained: return "FocusGained";
    case K::FocusLost: return "FocusLost";
    case K::Minimized: return "Minimized";
    case K::Maximized: return "Maximized";
    case K::Restored: return "Restored";
    case K::DropFile: return "DropFile";
  }
  return "?";
}

std::string KeyName(int vk) {
  static const struct {
    int vk;
    const char *name;
  } kNames[] = {{VK_LEFT, "LEFT"}, {VK_RIGHT, "RIGHT"}, {VK_SPACE, "SPACE"}, {VK_ESC, "ESC"},
                {VK_F1, "F1"},     {VK_F4, "F4"},       {VK_F10, "F10"},    {VK_ALT, "ALT"},
                {VK_NEWLINE, "NEWLINE"}};
  for (const auto &entry : kNames) {
    if (entry.vk == vk) return entry.name;
  }
  return vk == 0 ? "-" : std::to_string(vk);
}

std::string ModNames(uint32_t mods) {
  std::string names;
  if (mods & KC_SHIFT) names += 'S';
  if (mods & KC_CTRL) names += 'C';
  if (mods & KC_ALT) names += 'A';
  return names.empty() ? "-" : names;
}

// Bottom half red, top half blue in surface rows (bottom-up): a correct flip shows blue on top.
void Paint(host::Surface &surface, int width, int height) {
  std::lock_guard<std::mutex> lock(surface.mutex);
  surface.width = width;
  surface.height = height;
  surface.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      surface.pixels[static_cast<size_t>(y) * width + x] = y < height / 2 ? 0xCC2020 : 0x2040C0;
    }
  }
  surface.changes++;
}

}  // namespace

int main(int argc, char **argv) {
  // As the runtime start-up does before any thread: X11 titles need the UTF-8 locale.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const char *title = argc > 1 ? argv[1] : "Vimora display probe";
  // What the display thread learns before SDL starts, to compare with what SDL then reports.
  int earlyWidth = 0, earlyHeight = 0;
  bool earlyWm = false;
  host::X11QueryDesktop(&earlyWidth, &earlyHeight, &earlyWm);
  auto backend = host::CreateSdlBackend();
  if (!backend) {
    std::printf("no display\n");
    return 77;
  }
  const int width = 320, height = 240;
  SIZEL desktop = backend->DesktopSize();
  // Top-left corner of the window at (100, 100) in screen terms.
  RECTL rect{100, desktop.cy - 100 - height, 100 + width, desktop.cy - 100};
  host::BackendWindow window = backend->CreateWindow(rect, false, 0);
  if (window == 0) {
    std::printf("no window\n");
    return 1;
  }
  backend->SetTitle(window, title);
  host::Surface surface;
  Paint(surface, width, height);
  backend->Show(window, true);
  backend->Present(window, surface);
  std::printf("ready desktop=%dx%d wm=%d early=%dx%d earlywm=%d\n", int(desktop.cx),
              int(desktop.cy), backend->HasWindowManager() ? 1 : 0, earlyWidth, earlyHeight,
              earlyWm ? 1 : 0);
  std::fflush(stdout);

  bool done = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    backend->Pump(100, [&](const host::BackendEvent &e) {
      if (e.kind == host::BackendEvent::MouseMove) return;
      if (e.kind == host::BackendEvent::Moved || e.kind == host::BackendEvent::Resized) {
        std::printf("%s window=%u rect=%d,%d,%d,%d\n", KindName(e.kind), unsigned(e.window),
                    int(e.rect.xLeft), int(e.rect.yBottom), int(e.rect.xRight), int(e.rect.yTop));
      } else {
        std::printf("%s window=%u key=%s char=%u mods=%s button=%d clicks=%d x=%d y=%d text=%s\n",
                    KindName(e.kind), unsigned(e.window), KeyName(e.key).c_str(),
                    unsigned(e.character), ModNames(e.mods).c_str(), e.button, e.clicks, e.x, e.y,
                    e.text.c_str());
      }
      std::fflush(stdout);
      // As the window system does: an expose the window could not answer from the frame it
      // keeps (none kept across a resize) has the frame presented again.
      if (e.kind == host::BackendEvent::Exposed && e.window == window) backend->Present(window, surface);
      if (e.kind == host::BackendEvent::CloseRequest ||
          (e.kind == host::BackendEvent::Text && e.text == "q")) {
        done = true;
      }
      if (e.kind == host::BackendEvent::Text && e.text == "a") backend->Alarm();
      // The program's own move: no Moved event may echo it.
      if (e.kind == host::BackendEvent::Text && e.text == "m") {
        backend->SetRect(window, RECTL{600, desktop.cy - 700 - height, 600 + width, desktop.cy - 700});
        std::printf("set rect\n");
      }
    });
  }
  backend->DestroyWindow(window);
  std::printf("closed\n");
  return 0;
}
