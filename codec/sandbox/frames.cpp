// gbm_frames_*: the animation player in a decoder process when the sandbox serves, else here.
#include "gbm_frames.h"
#include "sandbox/sandbox.h"

// Forwards each animation call to one of two players, chosen when the file is opened and kept
// until it is closed. A successful open sets exactly one of the two pointers. The later calls test
// remote to pick the side, so they need a non-null handle from gbm_frames_open.
struct GbmFrames {
  codec::LocalFrames *local = nullptr;
  codec::sandbox::RemoteFrames *remote = nullptr;
};

extern "C" {

GbmFrames *gbm_frames_open(int fd) {
  auto *f = new GbmFrames;
  if (codec::sandbox::Serves()) f->remote = codec::sandbox::OpenFrames(fd);
  else f->local = codec::LocalFramesOpen(fd);
  // The branch not taken left its pointer null, so two nulls mean the chosen player failed to
  // open; the other is not tried.
  if (f->local == nullptr && f->remote == nullptr) {
    delete f;
    return nullptr;
  }
  return f;
}

void gbm_frames_close(GbmFrames *frames) {
  if (frames == nullptr) return;
  if (frames->remote) codec::sandbox::CloseFrames(frames->remote);
  if (frames->local) codec::LocalFramesClose(frames->local);
  delete frames;
}

int gbm_frames_width(const GbmFrames *f) { return f->remote ? codec::sandbox::FramesWidth(f->remote) : codec::LocalFramesWidth(f->local); }
int gbm_frames_height(const GbmFrames *f) { return f->remote ? codec::sandbox::FramesHeight(f->remote) : codec::LocalFramesHeight(f->local); }
int gbm_frames_loops(const GbmFrames *f) { return f->remote ? codec::sandbox::FramesLoops(f->remote) : codec::LocalFramesLoops(f->local); }

int gbm_frames_next(GbmFrames *f, const uint8_t **rgba, int *delayMs) {
  return f->remote ? codec::sandbox::NextFrame(f->remote, rgba, delayMs) : codec::LocalFramesNext(f->local, rgba, delayMs);
}

}  // extern "C"
