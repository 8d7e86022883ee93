#include "gif_lzw.h"

#include <cstring>

namespace codec {

bool GifLzw::Start(LzwBlocks *blocks, int minCodeSize, int colours) {
  blocks_ = blocks;
  bytes_ = nullptr;
  at_ = len_ = 0;
  ended_ = false;
  bits_ = 0, have_ = 0;
  pendingAt_ = pendingEnd_ = 0;
  if (minCodeSize < 1 || minCodeSize > 11) return false;
  clear_ = 1 << minCodeSize;
  minWidth_ = minCodeSize + 1;
  colours_ = colours;
  for (int c = roots_; c < clear_; ++c) chunk_[c][0] = uint8_t(c), first_[c] = uint16_t(c), length_[c] = 1;
  // This image writes its strings from clear_ + 2 on.
  if (roots_ < clear_) roots_ = clear_;
  if (roots_ > clear_ + 2) roots_ = clear_ + 2;
  Reset();
  return true;
}

bool GifLzw::Code(int *code) {
  while (have_ < width_) {
    if (at_ == len_) {
      if (ended_) return false;
      int n = 0;
      bytes_ = blocks_->Next(&n);
      if (bytes_ == nullptr) return ended_ = true, false;
      at_ = 0, len_ = n;
      continue;
    }
    bits_ |= uint32_t(bytes_[at_++]) << have_;
    have_ += 8;
  }
  *code = int(bits_ & ((1u << width_) - 1));
  bits_ >>= width_;
  have_ -= width_;
  return true;
}

GifLzw::Result GifLzw::Row(uint8_t *out, int n, int *got) {
  int i = 0;
  while (pendingAt_ < pendingEnd_ && i < n) out[i++] = pending_[pendingAt_++];
  while (i < n) {
    int code = 0;
    if (!Code(&code)) return *got = i, Result::kEnd;
    if (code == clear_) {
      Reset();
      continue;
    }
    if (code == clear_ + 1) return *got = i, Result::kEnd;
    int len;
    int head;
    if (code < next_ && (code < clear_ || code > clear_ + 1)) {
      len = length_[code];
      head = first_[code];
    } else if (code == next_ && last_ >= 0) {
      len = length_[last_] + 1;
      head = first_[last_];
    } else {
      return *got = i, Result::kBad;
    }
    // Every pel of a string was once the first of a string drawn, so checking first pels
    // checks them all.
    if (head >= colours_) return *got = i, Result::kBad;
    if (last_ >= 0 && next_ < kCodes) {
      // The new string is last_'s and one pel: in last_'s last chunk while that has room.
      const int lastChunk = (length_[last_] - 1) % kChunk + 1;
      if (lastChunk < kChunk) {
        std::memcpy(chunk_[next_], chunk_[last_], kChunk);
        chunk_[next_][lastChunk] = uint8_t(head);
        prefix_[next_] = prefix_[last_];
      } else {
        chunk_[next_][0] = uint8_t(head);
        prefix_[next_] = uint16_t(last_);
      }
      first_[next_] = first_[last_];
      length_[next_] = uint16_t(length_[last_] + 1);
      ++next_;
    }
    // The string, from its last chunk back along its prefixes (a whole chunk is written each
    // time, into the slack past the string's end): into the row where it fits, else through
    // the pending store into the next row.
    uint8_t *to = i + len <= n ? out + i : pending_;
    int at = len - ((len - 1) % kChunk + 1);
    for (int c = code;; c = prefix_[c], at -= kChunk) {
      std::memcpy(to + at, chunk_[c], kChunk);
      if (at == 0) break;
    }
    if (to == pending_) {
      pendingAt_ = 0, pendingEnd_ = len;
      while (pendingAt_ < pendingEnd_ && i < n) out[i++] = pending_[pendingAt_++];
    } else {
      i += len;
    }
    last_ = code;
    if (next_ >= (1 << width_) && width_ < 12) ++width_;
  }
  *got = i;
  return Result::kOk;
}

void GifLzw::Finish() {
  int n = 0;
  while (!ended_)
    if (blocks_->Next(&n) == nullptr) ended_ = true;
}

}  // namespace codec
