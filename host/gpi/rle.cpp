// Shortest per-row encodings by dynamic programming over the last run or literal of each prefix.
// Sliding-window minima (monotone deques) keep it linear in the width.
#include "rle.h"

#include <limits>

namespace host {
namespace gpi {
namespace {

constexpr int kMaxCount = 255;

// Minimum of keys over a window of positions that only moves forward.
class WindowMin {
 public:
  void Reset(int width) {
    pos_.resize(size_t(width) + 1);
    key_.resize(size_t(width) + 1);
    head_ = tail_ = 0;
  }
  void Push(int pos, int64_t key) {
    while (tail_ > head_ && key_[tail_ - 1] >= key) --tail_;
    pos_[tail_] = pos;
    key_[tail_] = key;
    ++tail_;
  }
  void DropBefore(int pos) {
    while (head_ < tail_ && pos_[head_] < pos) ++head_;
  }
  bool Empty() const { return head_ == tail_; }
  int FrontPos() const { return pos_[head_]; }
  int64_t FrontKey() const { return key_[head_]; }

 private:
  std::vector<int> pos_;
  std::vector<int64_t> key_;
  size_t head_ = 0, tail_ = 0;
};

struct Step {
  int start;
  bool literal;
};

// Working storage of the row encoders, reused from row to row.
struct Scratch {
  std::vector<int64_t> cost;
  std::vector<Step> step;
  WindowMin runs, lits[4];
};

// Shared driver: runStart(i) gives the earliest start of a run ending at i; literalBest the best
// literal ending at i, over the first `classes` literal windows of the scratch. Costs are bytes scaled by kByte, plus a tie-breaking penalty below it.
constexpr int64_t kByte = int64_t(1) << 20;

template <typename RunStart, typename LiteralBest>
void Solve(int width, int classes, Scratch &scratch, RunStart &&runStart, LiteralBest &&literalBest) {
  std::vector<int64_t> &cost = scratch.cost;
  std::vector<Step> &step = scratch.step;
  WindowMin &runs = scratch.runs;
  for (int k = 0; k < classes; ++k) scratch.lits[k].Reset(width);
  cost.assign(size_t(width) + 1, 0);
  step.assign(size_t(width) + 1, Step{0, false});
  runs.Reset(width);
  for (int i = 1; i <= width; ++i) {
    runs.Push(i - 1, cost[i - 1]);
    int lo = runStart(i);
    if (i - kMaxCount > lo) lo = i - kMaxCount;
    runs.DropBefore(lo);
    int64_t best = runs.FrontKey() + 2 * kByte;
    Step choice{runs.FrontPos(), false};
    int litStart = -1;
    int64_t lit = literalBest(i, &litStart);
    if (litStart >= 0 && lit < best) {
      best = lit;
      choice = Step{litStart, true};
    }
    cost[i] = best;
    step[i] = choice;
  }
}

// The cheapest literal ending at i: within each class of start positions the window's front is
// the best start, so only the fronts are costed (cost(start, length)).
template <typename Cost>
int64_t BestLiteral(WindowMin *classes, int count, int i, int *start, Cost &&cost) {
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int c = 0; c < count; ++c) {
    WindowMin &w = classes[c];
    w.DropBefore(i - kMaxCount);
    if (w.Empty()) continue;
    int64_t total = cost(w.FrontPos(), i - w.FrontPos());
    if (total < best) {
      best = total;
      *start = w.FrontPos();
    }
  }
  return best;
}

template <typename EmitRun, typename EmitLiteral>
void Emit(int width, const std::vector<Step> &step, EmitRun &&emitRun, EmitLiteral &&emitLiteral) {
  std::vector<Step> order;
  std::vector<int> ends;
  for (int i = width; i > 0; i = step[i].start) {
    order.push_back(step[i]);
    ends.push_back(i);
  }
  for (size_t k = order.size(); k-- > 0;) {
    if (order[k].literal) emitLiteral(order[k].start, ends[k]);
    else emitRun(order[k].start, ends[k]);
  }
}

void Rle8Row(const uint8_t *p, int width, std::vector<uint8_t> *out, Scratch &scratch) {
  if (width <= 0) return;
  const std::vector<int64_t> &cost = scratch.cost;
  WindowMin *lits = scratch.lits;
  int sameFrom = 0;
  Solve(
      width, 2, scratch,
      [&](int i) {
        if (i >= 2 && p[i - 1] != p[i - 2]) sameFrom = i - 1;
        return sameFrom;
      },
      [&](int i, int *start) {
        // A literal p[j..i) of n = i - j pixels (3..255) costs 2 + n + (n & 1).
        int j = i - 3;
        if (j >= 0) lits[j & 1].Push(j, cost[j] - j * kByte);
        return BestLiteral(lits, 2, i, start, [&](int from, int n) { return cost[from] + (2 + n + (n & 1)) * kByte; });
      });
  Emit(
      width, scratch.step,
      [&](int j, int i) {
        out->push_back(uint8_t(i - j));
        out->push_back(p[j]);
      },
      [&](int j, int i) {
        out->push_back(0);
        out->push_back(uint8_t(i - j));
        out->insert(out->end(), p + j, p + i);
        if ((i - j) & 1) out->push_back(0);
      });
}

void Rle4Row(const uint8_t *p, int width, std::vector<uint8_t> *out, const RleOptions &options, Scratch &scratch) {
  if (width <= 0) return;
  const std::vector<int64_t> &cost = scratch.cost;
  WindowMin *lits = scratch.lits;
  int alternatingFrom = 0;
  Solve(
      width, 4, scratch,
      [&](int i) {
        // An encoded run repeats two nibbles: p[k] == p[k + 2] throughout.
        if (i - 1 - 2 >= alternatingFrom && p[i - 1] != p[i - 3]) alternatingFrom = i - 2;
        return alternatingFrom;
      },
      [&](int i, int *start) {
        // A literal of n = i - j nibbles (3..255) takes ceil(n / 2) bytes padded to a word:
        // 2 + 2 * ceil(n / 4). Positions j = 4m + c share (i - j) mod 4 within their class c, so
        // cost[j] - 2m orders them. Among encodings of equal length an odd literal costs a
        // penalty, so odd ones (which some decoders misread) appear only where they save bytes.
        int j = i - 3;
        if (j >= 0) lits[j & 3].Push(j, cost[j] - 2 * (j >> 2) * kByte);
        return BestLiteral(lits, 4, i, start, [&](int from, int n) {
          if (options.evenRle4Literals && (n & 1)) return std::numeric_limits<int64_t>::max();
          return cost[from] + (2 + 2 * ((n + 3) / 4)) * kByte + (n & 1);
        });
      });
  Emit(
      width, scratch.step,
      [&](int j, int i) {
        int n = i - j;
        out->push_back(uint8_t(n));
        out->push_back(uint8_t(p[j] << 4 | (n > 1 ? p[j + 1] : p[j])));
      },
      [&](int j, int i) {
        int n = i - j;
        out->push_back(0);
        out->push_back(uint8_t(n));
        size_t bytes = 0;
        for (int k = j; k < i; k += 2, ++bytes)
          out->push_back(uint8_t(p[k] << 4 | (k + 1 < i ? p[k + 1] : 0)));
        if (bytes & 1) out->push_back(0);
      });
}

}  // namespace

void EncodeRle8Row(const uint8_t *pixels, int width, std::vector<uint8_t> *out) {
  Scratch scratch;
  Rle8Row(pixels, width, out, scratch);
}

void EncodeRle4Row(const uint8_t *pixels, int width, std::vector<uint8_t> *out, const RleOptions &options) {
  Scratch scratch;
  Rle4Row(pixels, width, out, options, scratch);
}

void EncodeRle(const uint8_t *bits, int width, int rows, size_t stride, int bitCount, std::vector<uint8_t> *out,
               const RleOptions &options) {
  Scratch scratch;
  std::vector<uint8_t> nibbles;
  if (bitCount == 4) nibbles.resize(size_t(width));
  for (int y = 0; y < rows; ++y) {
    const uint8_t *row = bits + size_t(y) * stride;
    if (bitCount == 8) {
      Rle8Row(row, width, out, scratch);
    } else {
      for (int x = 0; x < width; ++x) nibbles[size_t(x)] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      Rle4Row(nibbles.data(), width, out, options, scratch);
    }
    out->push_back(0);
    out->push_back(y + 1 < rows ? 0 : 1);
  }
}

}  // namespace gpi
}  // namespace host
