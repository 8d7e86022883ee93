// Where a top-level window is and in which state, between the window system and a window
// manager that answers late, in steps, or not at all. The core is pure: the display hands it
// the window system's calls and the screen's events with the time they came, and it reads the
// server's state through ServerView only when a decision needs it. What it wants done comes
// back as requests for the display to send and reports for the window system, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/backend.h"

namespace host {

// The server's view of one window, read when asked (each answer may cost a round trip).
class ServerView {
 public:
  virtual ~ServerView() = default;
  // The window manager's state holds a maximized direction (one alone is a half-way step).
  virtual bool Maximized() = 0;
  // The rectangle the server holds for the window, in desktop coordinates.
  virtual RECTL Rect() = 0;
  // WM_STATE: 0 none, 1 normal, 3 iconic.
  virtual int WmState() = 0;
  // Mapped by the manager and not in its icon.
  virtual bool ShownNormal() = 0;
};

struct PlacementRequest {
  enum Kind {
    MoveResize,  // rect: ask the screen for it
    Map,         // show the window
    MapIconic,   // map it asking to start in its icon
    Minimize,
    Maximize,
    Restore,     // the screen's own restore
    Unmaximize,  // ask the window manager to leave its maximize
  };
  Kind kind;
  RECTL rect{};
};

struct PlacementOutput {
  std::vector<PlacementRequest> requests;
  std::vector<BackendEvent> reports;
  std::vector<std::string> traces;  // lines for the display's trace
};

struct PlacementConfig {
  bool windowManager = false;
  bool x11 = false;  // the server's own configure and state events reach the core
};

class WindowPlacement {
 public:
  // Changes of a window's rectangle closer together than this are one run of a window manager's.
  static constexpr uint32_t kStepRun = 250;
  // How long an iconic start waits for a window manager to take the window.
  static constexpr uint32_t kManagerAnswer = 2000;
  // A restore the manager has not carried out after this is asked for again, a few times.
  static constexpr uint32_t kRestoreRetry = 300;
  static constexpr int kRestoreRequests = 3;

  WindowPlacement(BackendWindow id, const RECTL &rect, PlacementConfig config)
      : id_(id), config_(config), rect_(rect), wanted_(rect) {}

  // The window system's calls.
  void SetRect(const RECTL &rect, PlacementOutput &out);
  void Adopt(const RECTL &rect) { wanted_ = rect; }
  void Show(uint32_t now, PlacementOutput &out);
  void Hide() { visible_ = false; }
  void Minimize(const RECTL &iconRect, PlacementOutput &out);
  void Maximize(PlacementOutput &out);
  void Restore(uint32_t now, PlacementOutput &out);

  // The screen's events.
  void Configured(ServerView &server, uint32_t now, PlacementOutput &out);
  void StateChanged(ServerView &server, uint32_t now, PlacementOutput &out);
  void ScreenMinimized(PlacementOutput &out);
  void ScreenMaximized(ServerView &server, uint32_t now, PlacementOutput &out);
  void ScreenRestored(ServerView &server, uint32_t now, PlacementOutput &out);

  // Checks the display makes while they are pending; each returns whether its own still is.
  bool CheckIconicStart(ServerView &server, uint32_t now, PlacementOutput &out);
  bool CheckRestore(ServerView &server, uint32_t now, PlacementOutput &out);
  bool IconicStartPending() const { return iconicMapped_; }
  bool RestorePending() const { return restoreAsked_ && unmaximizeRequests_ < kRestoreRequests; }

  // A move or resize of ours would race a window manager that reparents the window or holds
  // it maximized or iconic, or undo its state: the rectangle is kept for later.
  bool Held() const;
  bool Visible() const { return visible_; }
  bool Minimized() const { return state_ == State::Minimized; }
  bool IconShown() const { return iconShown_; }
  // Where the size hints say the window is: a manager maps a window there.
  const RECTL &HintedRect() const { return iconShown_ ? iconRect_ : wanted_; }

 private:
  enum class State { Normal, Minimized, Maximized };

  void Apply(const RECTL &rect, PlacementOutput &out);
  void ShowIcon(PlacementOutput &out);
  void LeaveIcon(PlacementOutput &out);
  void Report(BackendEvent::Kind kind, PlacementOutput &out, const RECTL *rect = nullptr) const;
  void FollowRestore(ServerView &server, uint32_t now, PlacementOutput &out);
  void ReportManagerState(BackendEvent::Kind kind, ServerView &server, uint32_t now, PlacementOutput &out);
  void ReportRestored(ServerView &server, uint32_t now, PlacementOutput &out);
  bool LeaveMaximized(PlacementOutput &out);

  BackendWindow id_;
  PlacementConfig config_;
  RECTL rect_;    // last rectangle given to or reported by the screen, desktop coordinates
  // What the window system wants; the screen gets it when the window can take it (shown, and
  // not held by a window manager's maximize or an icon).
  RECTL wanted_;
  State state_ = State::Normal;
  RECTL iconRect_{};  // a minimized window's icon where no window manager runs
  bool iconShown_ = false;
  bool visible_ = false;
  bool mapped_ = false;         // shown at least once (a window manager may have reparented it)
  bool wmMaximized_ = false;    // as the window manager last reported it
  bool restoreAsked_ = false;   // the window system asked to restore a maximized window
  int unmaximizeRequests_ = 0;
  uint32_t restoreAskedAt_ = 0;
  bool iconicMapped_ = false;   // mapped asking to start iconic; not yet seen iconic
  uint32_t iconicMappedAt_ = 0;
  bool reiconified_ = false;
  // The rectangle before the window manager's latest run of changes in the normal state, and
  // when the last of them came: a maximize may take a step before its state says so.
  RECTL beforeSteps_{};
  uint32_t lastStepAt_ = 0;
};

}  // namespace host
