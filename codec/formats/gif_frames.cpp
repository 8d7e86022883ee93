// Frame-by-frame playing of animated GIF files (gbm_frames.h), its records streamed through
// giflib and its LZW data decoded by gif_lzw.h, as gif.cpp's still reads decode it: the file is
// read once per play, each frame composed onto the canvas as browsers do.
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame_players.h"
#include "gif_lzw.h"
#include "sandbox/sandbox.h"

namespace {

constexpr int64_t kMostPels = codec::kMostFramePels;

// The file through a buffer of its own: giflib asks for a block's length byte, then its bytes,
// and a read of the file for each would cost more than decoding them.
struct Reader {
  int fd = -1;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(64) << 10);
  size_t at = 0, end = 0;
};

int ReadFd(GifFileType *gif, GifByteType *buf, int n) {
  Reader &in = *static_cast<Reader *>(gif->UserData);
  int got = 0;
  while (got < n) {
    if (in.at == in.end) {
      ssize_t r = ::read(in.fd, in.buffer.data(), in.buffer.size());
      if (r <= 0) break;
      in.at = 0, in.end = size_t(r);
    }
    size_t take = std::min(in.end - in.at, size_t(n - got));
    std::memcpy(buf + got, &in.buffer[in.at], take);
    in.at += take, got += int(take);
  }
  return got;
}

// An image's LZW data blocks as giflib hands them over (its own DGifGetLine takes several times
// as long to decode them as gif_lzw.h does).
class GiflibBlocks : public codec::LzwBlocks {
 public:
  // After DGifGetImageDesc: the code size; false on a read fault.
  bool Start(GifFileType *gif, int *codeSize) {
    gif_ = gif, asked_ = false, failed_ = false;
    return DGifGetCode(gif, codeSize, &block_) != GIF_ERROR;
  }
  const uint8_t *Next(int *n) override {
    if (asked_ && block_ != nullptr && DGifGetCodeNext(gif_, &block_) == GIF_ERROR) failed_ = true, block_ = nullptr;
    asked_ = true;
    if (block_ == nullptr) return nullptr;
    *n = block_[0];
    return block_ + 1;
  }
  bool failed() const { return failed_; }

 private:
  GifFileType *gif_ = nullptr;
  GifByteType *block_ = nullptr;  // Pascal notation: block_[0] is its length
  bool asked_ = false, failed_ = false;
};

class GifPlayer : public codec::FramePlayer {
 public:
  explicit GifPlayer(int file) : fd(file) {}
  ~GifPlayer() override { Close(); }
  bool Begin();
  int Next(const uint8_t **rgba, int *delayMs) override {
    *rgba = canvas.data();
    return gif ? NextFrame(delayMs) : -1;
  }
  bool Restart() override {
    Clear();
    return Open();
  }

 private:
  int fd = -1;
  GifFileType *gif = nullptr;
  // w_, h_; loops_: a file without a loop count plays for ever, as the suite has it
  int &w = w_, &h = h_, &loops = loops_;
  std::vector<uint8_t> canvas, saved, line;
  codec::GifLzw lzw;
  GiflibBlocks blocks;
  Reader reader;
  // The frame shown last: what its disposal asks before the next is drawn.
  int disposal = DISPOSAL_UNSPECIFIED;
  int rx = 0, ry = 0, rw = 0, rh = 0;
  // Pels drawn, cleared and restored in one play, against what a file of this size may ask: a
  // few whole screens and what its data can draw (a few bytes cannot make it clear and restore
  // a large screen over and over).
  uint64_t work = 0, budget = 0;

  bool Open() {
    Close();
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    reader.fd = fd, reader.at = reader.end = 0;
    int err = 0;
    gif = DGifOpen(&reader, ReadFd, &err);
    return gif != nullptr;
  }
  void Close() {
    if (gif) DGifCloseFile(gif, nullptr);
    gif = nullptr;
  }
  void Clear() {
    work = 0;
    std::fill(canvas.begin(), canvas.end(), 0);
    disposal = DISPOSAL_UNSPECIFIED;
    rw = rh = 0;
  }

  void Dispose() {
    if (disposal == DISPOSE_BACKGROUND) {
      for (int y = ry; y < ry + rh; ++y) std::memset(&canvas[(size_t(y) * size_t(w) + size_t(rx)) * 4], 0, size_t(rw) * 4);
    } else if (disposal == DISPOSE_PREVIOUS && saved.size() == canvas.size()) {
      canvas = saved;
    }
  }

  // Images group into frames as an animation shows them (as gif.cpp's index=N reads them): an
  // image whose control block gives a delay closes its frame; in a file without any delay whose
  // images (more than two) each cover the whole screen, every image is a frame.
  bool everyImage = false;

  // Composes the next frame; 1, 0 at the trailer (nothing left of a frame), -1.
  int NextFrame(int *delayMs) {
    bool drawn = false;
    for (;;) {
      int delay = 0;
      int r = NextImage(&delay);
      if (r != 1) return drawn && r == 0 ? 1 : r;
      drawn = true;
      if (delay > 0 || everyImage) {
        *delayMs = delay;
        return 1;
      }
    }
  }

  // What the whole file holds: its frame count, and whether every image is a frame.
  int CountFrames() {
    int images = 0, delays = 0, trailing = 0;
    bool fullScreen = true;
    for (;;) {
      int delay = 0;
      int r = NextImage(&delay);
      if (r != 1) break;
      ++images;
      const GifImageDesc &d = gif->Image;
      fullScreen = fullScreen && d.Left <= 0 && d.Top <= 0 && d.Left + d.Width >= w && d.Top + d.Height >= h;
      if (delay > 0) ++delays, trailing = 0;
      else ++trailing;
    }
    everyImage = delays == 0 && images > 2 && fullScreen;
    return everyImage ? images : delays + (trailing > 0 ? 1 : 0);
  }

  // Reads the extensions up to the next image and composes it; 1, 0 at the trailer, -1.
  int NextImage(int *delayMs) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool netscape = false;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif, &type) == GIF_ERROR) return -1;
      if (type == TERMINATE_RECORD_TYPE) return 0;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return -1;
        bool first = true;
        while (ext != nullptr) {
          if (code == GRAPHICS_EXT_FUNC_CODE && first && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
          if (code == APPLICATION_EXT_FUNC_CODE && first && ext[0] == 11 &&
              (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0))
            netscape = true;
          else if (netscape && !first && ext[0] >= 3 && ext[1] == 1) {
            loops = ext[2] | ext[3] << 8;  // the repeats after the first play; 0: for ever
            if (loops != 0) loops += 1;
            netscape = false;
          }
          first = false;
          if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return -1;
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif) == GIF_ERROR) return -1;
      // giflib keeps a record of every image it has met (with a copy of its colour table): a
      // player needs none of them, and a file of millions of tiny images would hold them all.
      GifFreeSavedImages(gif);
      gif->SavedImages = nullptr;
      gif->ImageCount = 0;
      const GifImageDesc &d = gif->Image;
      if (d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Height > 65535) return -1;
      const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      work += uint64_t(d.Width) * uint64_t(d.Height) + uint64_t(rw) * uint64_t(rh) +
              (gcb.DisposalMode == DISPOSE_PREVIOUS || disposal == DISPOSE_PREVIOUS ? uint64_t(w) * uint64_t(h) : 0);
      if (work > budget) return -1;
      Dispose();
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
      line.resize(size_t(d.Width) + codec::GifLzw::kSlack);
      // Each index as its canvas pel; a transparent index, or one without a colour, leaves the
      // pel as it was.
      uint8_t colors[256][4];
      bool drawn[256];
      for (int index = 0; index < 256; ++index) {
        drawn[index] = map != nullptr && index < map->ColorCount && index != gcb.TransparentColor;
        if (!drawn[index]) continue;
        colors[index][0] = map->Colors[index].Red, colors[index][1] = map->Colors[index].Green;
        colors[index][2] = map->Colors[index].Blue, colors[index][3] = 255;
      }
      const bool everyIndexDrawn = std::all_of(drawn, drawn + 256, [](bool b) { return b; });
      const int x0 = std::max(0, -d.Left), x1 = std::min(d.Width, w - d.Left);  // on the canvas
      // A code size above 8 giflib refuses; past the colour table an index draws nothing.
      int codeSize = 0;
      if (!blocks.Start(gif, &codeSize) || codeSize > 8 || !lzw.Start(&blocks, codeSize, 256)) return -1;
      // Interlaced rows come in four passes.
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      int passes = d.Interlace ? 4 : 1;
      for (int p = 0; p < passes; ++p) {
        for (int row = d.Interlace ? kStart[p] : 0; row < d.Height; row += d.Interlace ? kStep[p] : 1) {
          int got = 0;
          if (lzw.Row(line.data(), d.Width, &got) != codec::GifLzw::Result::kOk) return -1;
          int y = d.Top + row;
          if (y < 0 || y >= h || x0 >= x1) continue;
          uint8_t *px = &canvas[(size_t(y) * size_t(w) + size_t(d.Left + x0)) * 4];
          if (everyIndexDrawn) {
            for (int x = x0; x < x1; ++x, px += 4) std::memcpy(px, colors[line[size_t(x)]], 4);
          } else {
            for (int x = x0; x < x1; ++x, px += 4) {
              const uint8_t index = line[size_t(x)];
              if (drawn[index]) std::memcpy(px, colors[index], 4);
            }
          }
        }
      }
      lzw.Finish();
      if (blocks.failed()) return -1;
      disposal = gcb.DisposalMode;
      rx = std::clamp(d.Left, 0, w), ry = std::clamp(d.Top, 0, h);
      rw = std::clamp(d.Left + d.Width, 0, w) - rx, rh = std::clamp(d.Top + d.Height, 0, h) - ry;
      *delayMs = gcb.DelayTime * 10;
      return 1;
    }
  }
};

bool GifPlayer::Begin() {
  if (!Open() || gif->SWidth <= 0 || gif->SHeight <= 0 || int64_t(gif->SWidth) * gif->SHeight > kMostPels) return false;
  w = gif->SWidth, h = gif->SHeight;
  struct stat st;
  uint64_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  budget = 64 * uint64_t(w) * uint64_t(h) + 8192 * size;
  canvas.assign(size_t(w) * size_t(h) * 4, 0);
  // Two frames, or it is a still.
  return CountFrames() >= 2 && work <= budget && Restart();
}

}  // namespace

namespace codec {

std::unique_ptr<FramePlayer> OpenGifFrames(int fd) {
  auto player = std::make_unique<GifPlayer>(fd);
  if (!player->Begin()) return nullptr;
  return player;
}

}  // namespace codec
