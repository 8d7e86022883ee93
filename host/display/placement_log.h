// A record of what the placement core of every window was handed and what it answered, one
// line each, for finding out what a window manager does and for replaying it in tests.
// VIMORA_PLACEMENT_LOG=FOLDER writes FOLDER/placement-PID.log.
//
//   config wm 1 x11 1
//   7 12340 create 0 0 640 480    window, time (ms), call, its rectangle if any (left bottom right top)
//   7 12345 configured
//   ? maximized 0                 what the core read of the server, in order
//   ? rect 0 0 640 500
//   > move 0 0 640 480            requests to the screen
//   < resized 0 0 640 500         reports to the window system
//   # manager restored            trace lines
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/placement.h"

namespace host {

// The calls a log holds, named as in it.
enum class PlacementCall {
  Create, SetRect, Adopt, Show, Hide, Minimize, Maximize, Restore, Configured, StateChanged,
  ScreenMinimized, ScreenMaximized, ScreenRestored, CheckIconicStart, CheckRestore, Destroy,
};

const char *PlacementCallName(PlacementCall call);
bool PlacementCallTakesRect(PlacementCall call);
// "> move 0 0 640 480", "< resized 0 0 640 500", "# text".
std::string PlacementOutputLines(const PlacementOutput &out);

class PlacementLog {
 public:
  // From VIMORA_PLACEMENT_LOG, or null where it is unset or the file cannot be made.
  static std::unique_ptr<PlacementLog> FromEnvironment(const PlacementConfig &config);
  explicit PlacementLog(std::FILE *file) : file_(file) {}
  ~PlacementLog();
  PlacementLog(const PlacementLog &) = delete;
  PlacementLog &operator=(const PlacementLog &) = delete;

  void Call(BackendWindow id, uint32_t now, PlacementCall call, const RECTL *rect = nullptr);
  void Output(const PlacementOutput &out);
  // The server's view, each answer written down as it is read.
  std::unique_ptr<ServerView> Recording(ServerView &server);

 private:
  std::FILE *file_;
};

// One call of a log with what came with it.
struct PlacementStep {
  BackendWindow window = 0;
  uint32_t time = 0;
  PlacementCall call = PlacementCall::Create;
  RECTL rect{};
  std::vector<std::string> answers;  // "maximized 0", "rect 0 0 640 500", ...
  std::string output;                // as PlacementOutputLines gives it
};

struct PlacementRecording {
  PlacementConfig config;
  std::vector<PlacementStep> steps;
};

// False with a reason when the text is not a placement log.
bool ParsePlacementLog(const std::string &text, PlacementRecording *recording, std::string *error);

}  // namespace host
