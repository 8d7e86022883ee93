#include "display/placement.h"

namespace host {

bool WindowPlacement::Held() const {
  if (iconShown_) return true;
  if (!config_.windowManager) return false;
  if (mapped_ && !visible_) return true;
  return state_ != State::Normal || wmMaximized_;
}

void WindowPlacement::Apply(const RECTL &rect, PlacementOutput &out) {
  rect_ = rect;
  out.requests.push_back({PlacementRequest::MoveResize, rect});
}

void WindowPlacement::Report(BackendEvent::Kind kind, PlacementOutput &out, const RECTL *rect) const {
  BackendEvent event{};
  event.kind = kind;
  event.window = id_;
  if (rect != nullptr) event.rect = *rect;
  out.reports.push_back(event);
}

void WindowPlacement::SetRect(const RECTL &rect, PlacementOutput &out) {
  wanted_ = rect;
  if (!Held()) Apply(rect, out);
}

void WindowPlacement::Show(uint32_t now, PlacementOutput &out) {
  if (visible_) return;
  visible_ = true;
  const bool wm = config_.windowManager;
  // The state held while hidden goes to the screen with the show, in one piece.
  bool iconic = state_ == State::Minimized;
  if (!wm && iconic) {
    ShowIcon(out);
  } else if (!Held() || !mapped_) {
    if (state_ == State::Normal || !wm) Apply(wanted_, out);
  }
  if (wm && state_ == State::Maximized) out.requests.push_back({PlacementRequest::Maximize, {}});
  bool first = !mapped_;
  mapped_ = true;
  if (wm && iconic && first && config_.x11) {
    out.requests.push_back({PlacementRequest::MapIconic, HintedRect()});
    iconicMapped_ = true;
    iconicMappedAt_ = now;
    return;
  }
  out.requests.push_back({PlacementRequest::Map, HintedRect()});
  if (wm && iconic) out.requests.push_back({PlacementRequest::Minimize, {}});
}

// A window manager minimizes and maximizes; without one a minimized window shows as its icon
// and a maximized one is simply as large as the window system made it.
void WindowPlacement::Minimize(const RECTL &iconRect, PlacementOutput &out) {
  state_ = State::Minimized;
  iconRect_ = iconRect;
  if (!visible_) return;
  if (config_.windowManager)
    out.requests.push_back({PlacementRequest::Minimize, {}});
  else
    ShowIcon(out);
}

void WindowPlacement::Maximize(PlacementOutput &out) {
  if (iconShown_) LeaveIcon(out);
  state_ = State::Maximized;
  restoreAsked_ = false;
  if (!config_.windowManager || visible_) out.requests.push_back({PlacementRequest::Maximize, {}});
}

void WindowPlacement::Restore(uint32_t now, PlacementOutput &out) {
  bool wasMaximized = state_ == State::Maximized || wmMaximized_;
  state_ = State::Normal;
  if (iconShown_) {
    LeaveIcon(out);
    return;
  }
  if (!config_.windowManager) {
    out.requests.push_back({PlacementRequest::Restore, {}});
    return;
  }
  if (!visible_) return;
  // The window manager restores to what it saved; the window system's rectangle (which may
  // have moved meanwhile) follows once it has.
  if (wasMaximized) out.traces.push_back("restore asked");
  restoreAsked_ = wasMaximized;
  unmaximizeRequests_ = 0;
  restoreAskedAt_ = now;
  if (wasMaximized && config_.x11)
    out.requests.push_back({PlacementRequest::Unmaximize, {}});
  else
    out.requests.push_back({PlacementRequest::Restore, {}});
  if (!wasMaximized) Apply(wanted_, out);
}

void WindowPlacement::ShowIcon(PlacementOutput &out) {
  iconShown_ = true;
  Apply(iconRect_, out);
}

void WindowPlacement::LeaveIcon(PlacementOutput &out) {
  iconShown_ = false;
  Apply(wanted_, out);
}

// The window moved or was sized: the state a window manager gave it with that, else the
// rectangle when it is not the one the window system has.
void WindowPlacement::Configured(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (iconShown_) return;
  const bool wm = config_.windowManager;
  // A window manager's maximize and restore may resize before the state changes: report the
  // state first, so the rectangle saved for the restore is the one before.
  if (wm && config_.x11 && state_ != State::Minimized) {
    // One direction alone is a manager's maximize or restore half way (fluxbox).
    bool maximized = server.Maximized();
    // A restore asked for and under way (fluxbox takes one direction at a time): its half-way
    // rectangles are not the user's, and would become the one restored to.
    if (maximized && wmMaximized_ && restoreAsked_) return;
    if (maximized != wmMaximized_) {
      out.traces.push_back(maximized ? "manager maximized" : "manager restored");
      if (maximized) {
        wmMaximized_ = true;
        state_ = State::Maximized;
        ReportManagerState(BackendEvent::Maximized, server, now, out);
      } else {
        ReportRestored(server, now, out);
      }
      return;
    }
  }
  // Our own SetRect comes back as these; report only what the window manager changed.
  RECTL rect = server.Rect();
  bool sized = rect.xRight - rect.xLeft != rect_.xRight - rect_.xLeft ||
               rect.yTop - rect.yBottom != rect_.yTop - rect_.yBottom;
  bool moved = rect.xLeft != rect_.xLeft || rect.yTop != rect_.yTop;
  if (!sized && !moved) return;
  if (wm && state_ == State::Normal && !wmMaximized_) {
    if (lastStepAt_ == 0 || now - lastStepAt_ >= kStepRun) beforeSteps_ = rect_;
    lastStepAt_ = now;
  }
  rect_ = rect;
  Report(sized ? BackendEvent::Resized : BackendEvent::Moved, out, &rect);
}

// SDL reports a restore only of a window it saw minimized itself: not of one that started in
// its icon (mapped iconic by us), nor where the manager's state came in another order. The
// server's state says it, whoever asked the manager.
void WindowPlacement::StateChanged(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (!config_.windowManager) return;
  if (restoreAsked_ && wmMaximized_ && state_ != State::Minimized) {
    // A manager may end a restore asked for by the state alone, after the configures of its
    // steps (fluxbox's last direction): no configure follows to say so, and the restore would
    // stay pending, undoing the next maximize. (Other state changes of a maximized window, a
    // full screen's for one, are no restore.)
    if (!config_.x11 || server.Maximized()) return;
    out.traces.push_back("manager restored");
    ReportRestored(server, now, out);
    return;
  }
  if (state_ != State::Minimized || iconShown_ || iconicMapped_ || !visible_ || !server.ShownNormal()) return;
  out.traces.push_back("manager showed the window out of its icon");
  FollowRestore(server, now, out);
}

void WindowPlacement::ScreenMinimized(PlacementOutput &out) {
  if (iconShown_) return;
  iconicMapped_ = false;
  state_ = State::Minimized;
  Report(BackendEvent::Minimized, out);
}

void WindowPlacement::ScreenMaximized(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (wmMaximized_) return;  // reported already with its resize
  wmMaximized_ = true;
  state_ = State::Maximized;
  ReportManagerState(BackendEvent::Maximized, server, now, out);
}

void WindowPlacement::ScreenRestored(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (iconShown_) return;
  if (iconicMapped_) return;  // mapped normally: CheckIconicStart iconifies
  FollowRestore(server, now, out);
}

// The window manager took the window out of its icon or its maximize.
void WindowPlacement::FollowRestore(ServerView &server, uint32_t now, PlacementOutput &out) {
  bool wasMaximized = wmMaximized_;
  if (config_.windowManager && config_.x11 && server.Maximized()) {
    // Out of the icon, still maximized.
    if (state_ != State::Minimized) return;
    state_ = State::Maximized;
    ReportManagerState(BackendEvent::Maximized, server, now, out);
    return;
  }
  if (state_ == State::Normal && !wasMaximized) return;
  out.traces.push_back("manager restored the state");
  ReportRestored(server, now, out);
}

// Some window managers map a window that asks to start iconic as a normal one: once the
// manager has set its state, such a window is iconified as any other.
bool WindowPlacement::CheckIconicStart(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (!iconicMapped_) return false;
  int state = server.WmState();
  // A manager that has not taken the window after a while may never (one stopped answers
  // nothing): the window is then left to it, as any other.
  if (state == 3 || state_ != State::Minimized || now - iconicMappedAt_ > kManagerAnswer) {
    iconicMapped_ = false;
    return false;
  }
  if (state == 1 && !reiconified_) {
    reiconified_ = true;
    out.requests.push_back({PlacementRequest::Minimize, {}});
  }
  return true;
}

// A restore asked for that the manager has not carried out after a while is asked for again:
// removing a state the window no longer has changes nothing.
bool WindowPlacement::CheckRestore(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (!RestorePending()) return false;
  if (now - restoreAskedAt_ < kRestoreRetry || !server.Maximized()) return true;
  unmaximizeRequests_++;
  restoreAskedAt_ = now;
  out.traces.push_back("unmaximize asked again");
  out.requests.push_back({PlacementRequest::Unmaximize, {}});
  return true;
}

// A state the window manager gave the window, then the rectangle the server holds now: the
// window system sets its own rectangle for the state (the one saved for a restore, or the
// desktop), which the screen's must replace even where it was reported already. Changes just
// before a maximize were its first steps (fluxbox sizes one direction, then sets the state):
// the window system goes back to the rectangle before them, the one to restore to.
void WindowPlacement::ReportManagerState(BackendEvent::Kind kind, ServerView &server, uint32_t now,
                                         PlacementOutput &out) {
  if (kind == BackendEvent::Maximized && lastStepAt_ != 0 && now - lastStepAt_ < kStepRun)
    Report(BackendEvent::Resized, out, &beforeSteps_);
  lastStepAt_ = 0;
  Report(kind, out);
  rect_ = server.Rect();
  Report(BackendEvent::Resized, out, &rect_);
}

// The manager took the window out of its maximize. A restore the window system asked for is on
// its way to the rectangle it wants (the manager's own is passing); any other is the manager's,
// and its rectangle is the server's.
void WindowPlacement::ReportRestored(ServerView &server, uint32_t now, PlacementOutput &out) {
  if (!LeaveMaximized(out)) {
    ReportManagerState(BackendEvent::Restored, server, now, out);
    return;
  }
  Report(BackendEvent::Restored, out);
}

// Out of a window manager's maximize: a restore the window system asked for goes to the
// rectangle it wants, which may have changed while maximized.
bool WindowPlacement::LeaveMaximized(PlacementOutput &out) {
  wmMaximized_ = false;
  state_ = State::Normal;
  if (!restoreAsked_) return false;
  restoreAsked_ = false;
  Apply(wanted_, out);
  return true;
}

}  // namespace host
