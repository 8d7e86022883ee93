// Which SDL renderer presents frames.
#pragma once

#include <string>
#include <vector>

namespace host {

// Renderer names to try, best first: VIMORA_SDL_RENDERER (a name or a comma-separated list)
// first when set, then the measured order.
std::vector<std::string> RendererPreference();

// SDL's index of the named render driver, or -1 when this SDL lacks it.
int RendererIndex(const char *name);

}  // namespace host
