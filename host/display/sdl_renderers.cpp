#include "display/sdl_renderers.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace host {

std::vector<std::string> RendererPreference() {
  std::vector<std::string> names;
  if (const char *wanted = std::getenv("VIMORA_SDL_RENDERER")) {
    std::stringstream list(wanted);
    for (std::string name; std::getline(list, name, ',');) {
      if (!name.empty()) names.push_back(name);
    }
  }
  // Fastest first as measured under Xvfb (bench_present): software, where the backend copies
  // frames straight into the X server's shared-memory image (it turns off SDL's GL window
  // surface and makes no renderer), is ready in a few milliseconds where a GL renderer takes
  // about 100, and presents a 1920 x 1080 frame in about 1.5 ms against 6-10.
  for (const char *name : {"software", "opengles2", "opengl"}) names.push_back(name);
  return names;
}

int RendererIndex(const char *name) {
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
  }
  return -1;
}

}  // namespace host
