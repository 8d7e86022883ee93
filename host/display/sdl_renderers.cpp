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
  // Fastest first as measured under Xvfb's software GL (bench_present).
  for (const char *name : {"opengles2", "opengl", "software"}) names.push_back(name);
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
