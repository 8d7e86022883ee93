/*
 * Turns the placement core's calls, the server answers it read and its output into lines of text,
 * and parses such text back into steps. A call line opens a step; the answer, request, report and
 * trace lines after it carry no window id and belong to it by position alone. So a caller writes
 * the call, lets the core run against the recording view, then writes the output, before it starts
 * on another window. Writer and parser share the name table and the rule for which calls have a
 * rectangle, so a change to the format has to suit both.
 */
#include "display/placement_log.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace host {
namespace {

// Indexed by the value of PlacementCall, so the order must match the enum's: "adopt" stands at
// index 2 because Adopt is 2. The parser turns an index back into the enum value.
constexpr const char *kCallNames[] = {
    "create", "setrect", "adopt", "show", "hide", "minimize", "maximize", "restore", "configured",
    "statechanged", "screenminimized", "screenmaximized", "screenrestored", "checkiconicstart",
    "checkrestore", "destroy",
};

// Left, bottom, right, top: the order ReadRect takes them in again.
std::string RectText(const RECTL &r) {
  return std::to_string(r.xLeft) + " " + std::to_string(r.yBottom) + " " + std::to_string(r.xRight) + " " +
         std::to_string(r.yTop);
}

const char *RequestName(PlacementRequest::Kind kind) {
  switch (kind) {
    case PlacementRequest::MoveResize: return "move";
    case PlacementRequest::Map: return "map";
    case PlacementRequest::MapIconic: return "mapiconic";
    case PlacementRequest::Minimize: return "minimize";
    case PlacementRequest::Maximize: return "maximize";
    case PlacementRequest::Restore: return "restore";
    case PlacementRequest::Unmaximize: return "unmaximize";
  }
  return "?";
}

// The other kinds leave their rectangle at its zero default, so printing it would record a place
// nobody asked for.
bool RequestHasRect(PlacementRequest::Kind kind) {
  return kind == PlacementRequest::MoveResize || kind == PlacementRequest::Map ||
         kind == PlacementRequest::MapIconic;
}

const char *ReportName(BackendEvent::Kind kind) {
  switch (kind) {
    case BackendEvent::Moved: return "moved";
    case BackendEvent::Resized: return "resized";
    case BackendEvent::Minimized: return "minimized";
    case BackendEvent::Maximized: return "maximized";
    case BackendEvent::Restored: return "restored";
    default: return "other";
  }
}

// Asks the real view once per question and writes the answer before returning it, which keeps the
// answers in the order the core read them. It owns neither the view nor the file; both must
// outlive it.
class RecordingView final : public ServerView {
 public:
  RecordingView(ServerView &server, std::FILE *file) : server_(server), file_(file) {}
  bool Maximized() override {
    bool value = server_.Maximized();
    std::fprintf(file_, "? maximized %d\n", value ? 1 : 0);
    return value;
  }
  RECTL Rect() override {
    RECTL value = server_.Rect();
    std::fprintf(file_, "? rect %s\n", RectText(value).c_str());
    return value;
  }
  int WmState() override {
    int value = server_.WmState();
    std::fprintf(file_, "? wmstate %d\n", value);
    return value;
  }
  bool ShownNormal() override {
    bool value = server_.ShownNormal();
    std::fprintf(file_, "? shown %d\n", value ? 1 : 0);
    return value;
  }

 private:
  ServerView &server_;
  std::FILE *file_;
};

// Leaves *rect untouched unless all four numbers were read.
bool ReadRect(std::istringstream &in, RECTL *rect) {
  LONG l, b, r, t;
  if (!(in >> l >> b >> r >> t)) return false;
  *rect = RECTL{l, b, r, t};
  return true;
}

}  // namespace

const char *PlacementCallName(PlacementCall call) { return kCallNames[static_cast<int>(call)]; }

// The parser rejects a log where one of these calls lacks its rectangle, so whoever logs them must
// pass one to Call.
bool PlacementCallTakesRect(PlacementCall call) {
  return call == PlacementCall::Create || call == PlacementCall::SetRect || call == PlacementCall::Adopt ||
         call == PlacementCall::Minimize;
}

// Grouped by type, not by time: all requests, then all reports, then the traces. An empty output
// gives an empty string.
std::string PlacementOutputLines(const PlacementOutput &out) {
  std::string text;
  for (const PlacementRequest &r : out.requests) {
    text += std::string("> ") + RequestName(r.kind);
    if (RequestHasRect(r.kind)) text += " " + RectText(r.rect);
    text += "\n";
  }
  for (const BackendEvent &e : out.reports) {
    text += std::string("< ") + ReportName(e.kind);
    if (e.kind == BackendEvent::Moved || e.kind == BackendEvent::Resized) text += " " + RectText(e.rect);
    text += "\n";
  }
  for (const std::string &t : out.traces) text += "# " + t + "\n";
  return text;
}

std::unique_ptr<PlacementLog> PlacementLog::FromEnvironment(const PlacementConfig &config) {
  const char *folder = std::getenv("VIMORA_PLACEMENT_LOG");
  if (folder == nullptr || *folder == '\0') return nullptr;
  std::string path = std::string(folder) + "/placement-" + std::to_string(getpid()) + ".log";
  // "w" empties a file left by an earlier process with the same id; "e" closes the descriptor on
  // exec, so child programs do not inherit it.
  std::FILE *file = std::fopen(path.c_str(), "we");
  if (file == nullptr) return nullptr;
  // Line buffered, so finished lines are already in the file if the process dies. This has to come
  // before the first write to the stream.
  std::setvbuf(file, nullptr, _IOLBF, 0);
  std::fprintf(file, "config wm %d x11 %d\n", config.windowManager ? 1 : 0, config.x11 ? 1 : 0);
  // The log takes over the file and closes it in its destructor.
  return std::make_unique<PlacementLog>(file);
}

PlacementLog::~PlacementLog() { std::fclose(file_); }

void PlacementLog::Call(BackendWindow id, uint32_t now, PlacementCall call, const RECTL *rect) {
  std::string line = std::to_string(id) + " " + std::to_string(now) + " " + PlacementCallName(call);
  if (rect != nullptr) line += " " + RectText(*rect);
  std::fprintf(file_, "%s\n", line.c_str());
}

void PlacementLog::Output(const PlacementOutput &out) {
  std::fputs(PlacementOutputLines(out).c_str(), file_);
}

std::unique_ptr<ServerView> PlacementLog::Recording(ServerView &server) {
  return std::make_unique<RecordingView>(server, file_);
}

// Steps are appended to the recording, and those read before a bad line stay in it when this
// returns false. The error names the line, counted from 1 with blank lines included.
bool ParsePlacementLog(const std::string &text, PlacementRecording *recording, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool configured = false;
  auto fail = [&](const std::string &why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty()) continue;
    std::istringstream in(line);
    if (line.compare(0, 7, "config ") == 0) {
      // The first read into wm takes the word "config" and the second overwrites it with the "wm"
      // label.
      std::string wm, x11;
      int hasWm, isX11;
      in >> wm >> wm >> hasWm >> x11 >> isX11;
      if (!in || wm != "wm" || x11 != "x11") return fail("bad config");
      recording->config = PlacementConfig{hasWm != 0, isX11 != 0};
      configured = true;
      continue;
    }
    char lead = line[0];
    if (lead == '?' || lead == '>' || lead == '<' || lead == '#') {
      if (recording->steps.empty()) return fail("output before any call");
      // Output lines keep their mark and newline, so the step's text has the form
      // PlacementOutputLines produces and can be compared with it directly.
      PlacementStep &step = recording->steps.back();
      if (lead == '?') step.answers.push_back(line.substr(2));
      else step.output += line + "\n";
      continue;
    }
    if (!configured) return fail("call before the config line");
    PlacementStep step;
    std::string name;
    if (!(in >> step.window)) return fail("no window");
    if (!(in >> step.time)) return fail("no time");
    if (!(in >> name)) return fail("no call");
    bool known = false;
    for (size_t i = 0; i < sizeof kCallNames / sizeof kCallNames[0]; ++i) {
      if (name == kCallNames[i]) step.call = static_cast<PlacementCall>(i), known = true;
    }
    if (!known) return fail("unknown call " + name);
    if (PlacementCallTakesRect(step.call) && !ReadRect(in, &step.rect)) return fail("no rectangle");
    recording->steps.push_back(step);
  }
  // Reached without a config line only when the text is empty or all blank lines, since anything
  // else has failed above.
  if (!configured) return fail("no config line");
  return true;
}

}  // namespace host
