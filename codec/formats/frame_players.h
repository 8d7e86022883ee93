// The animation players behind gbm_frames.h, one a format, and what they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace codec {

class FramePlayer {
 public:
  virtual ~FramePlayer() = default;
  int Width() const { return w_; }
  int Height() const { return h_; }
  int Loops() const { return loops_; }
  // Composes the next frame of the play: 1 (*rgba, *delayMs set), 0 at the end of the play, -1
  // on a fault. *rgba stays valid until the next call.
  virtual int Next(const uint8_t **rgba, int *delayMs) = 0;
  // Back to the first frame for the next play; false when the file cannot be read again.
  virtual bool Restart() = 0;

 protected:
  int w_ = 0, h_ = 0, loops_ = 0;
};

// Each returns null when the file on fd is not an animation of its format with two frames or
// more, or is too large.
std::unique_ptr<FramePlayer> OpenGifFrames(int fd);
std::unique_ptr<FramePlayer> OpenWebpFrames(int fd);
std::unique_ptr<FramePlayer> OpenPngFrames(int fd);

// A canvas of straight (not premultiplied) R G B A as the player hands it out: a partly
// transparent pel composited over white, the window's colour, and made opaque; a wholly
// transparent pel stays transparent (for the viewer to show its own colour there).
void FlattenCanvas(const uint8_t *straight, size_t pels, std::vector<uint8_t> *out);
// The same for the rectangle x, y, rw x rh of a canvas w pels wide, into out of its size.
void FlattenRegion(const uint8_t *straight, int w, int x, int y, int rw, int rh, uint8_t *out);

class ColourTransform;
// The rectangle of a flattened canvas to sRGB by the file's profile, as the still read
// converts it (alpha kept); *scratch is the transform's working rows.
void ConvertRegion(const ColourTransform &transform, uint8_t *rgba, int w, int x, int y, int rw, int rh,
                   std::vector<uint8_t> *scratch);

}  // namespace codec
