// The graphics interface's objects and the one lock that guards them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host_gpi.h"
#include "internal/handles.h"
#include "internal/heap.h"
#include "internal/services.h"
#include "internal/surface.h"

namespace host {
namespace gpi {

// Asks for transparent huge pages for large blocks before anything touches them, so that filling
// a photo-sized bitmap costs a few dozen page faults rather than thousands.
void AdviseHugePages(void *block, size_t bytes);

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U> &) {}
  T *allocate(size_t n) {
    T *block = std::allocator<T>().allocate(n);
    AdviseHugePages(block, n * sizeof(T));
    return block;
  }
  void deallocate(T *block, size_t n) { std::allocator<T>().deallocate(block, n); }
  template <class U>
  bool operator==(const PixelAllocator<U> &) const { return true; }
  template <class U>
  bool operator!=(const PixelAllocator<U> &) const { return false; }
};

// A bitmap's bits: its own block, or the pages of a large runtime block mapped copy-on-write
// (a picture created from a decoded buffer then holds no second copy of it).
class PixelStore {
 public:
  PixelStore() = default;
  PixelStore(const PixelStore &other) { *this = other; }
  PixelStore &operator=(const PixelStore &other);  // always a copy of its own
  // Copies size bytes from bits (taking over their pages where the heap allows); throws
  // std::bad_alloc.
  void CopyFrom(const uint8_t *bits, size_t size);
  void Zeroed(size_t size);  // throws std::bad_alloc
  uint8_t *data() { return data_; }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::vector<uint8_t, PixelAllocator<uint8_t>> owned_;
  SharedPages shared_;
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

constexpr int kDefaultTableSize = 16;
extern const uint32_t kDefaultColorTable[kDefaultTableSize];

struct Bitmap {
  int width = 0;
  int height = 0;
  int bits = 0;            // 1, 4, 8 or 24
  size_t stride = 0;
  PixelStore data;
  std::vector<uint32_t> colors;  // 0x00RRGGBB, 2^bits entries for indexed bitmaps
  bool colorsAdoptable = false;  // created without a table: takes the first indexed source's
  HPS selectedIn = NULLHANDLE;
  // A 24-bit bitmap copied unscaled into a window again and again (a kept copy repainted) keeps
  // its bits in the window's pixel format too, so that each repaint is one copy. Any access
  // that may write the bits drops it.
  mutable std::vector<uint32_t> windowPels;
  mutable int unscaledCopies = 0;  // unscaled copies into a window since the bits last changed

  uint8_t *Row(int y) {
    if (unscaledCopies != 0) BitsChanged();
    return data.data() + size_t(y) * stride;
  }
  void BitsChanged() {
    unscaledCopies = 0;
    std::vector<uint32_t>().swap(windowPels);
  }
  const uint8_t *Row(int y) const { return data.data() + size_t(y) * stride; }
  uint32_t PixelRgb(int x, int y) const;
  uint32_t Index(int x, int y) const;
  void SetIndex(int x, int y, uint32_t index);
  void SetRgb(int x, int y, uint32_t rgb);
};

struct Palette {
  std::vector<uint32_t> colors;
  int selections = 0;
};

struct DeviceContext {
  bool memory = false;
  HWND hwnd = NULLHANDLE;  // window device context
  HPS ps = NULLHANDLE;     // associated presentation space
};

struct PresentationSpace {
  HDC hdc = NULLHANDLE;
  std::shared_ptr<DeviceContext> dc;
  HBITMAP hbm = NULLHANDLE;
  std::shared_ptr<Bitmap> bitmap;
  HPAL hpal = NULLHANDLE;
  std::shared_ptr<Palette> palette;
  bool rgbMode = false;
  bool customTable = false;
  std::vector<uint32_t> table{kDefaultColorTable, kDefaultColorTable + kDefaultTableSize};
  LONG color = CLR_DEFAULT;
  LONG backColor = CLR_DEFAULT;
  LONG backMix = BM_LEAVEALONE;
  POINTL position{0, 0};
  SIZEL page{0, 0};
  HWND paintWindow = NULLHANDLE;  // a presentation space made for one window (no device context)

  uint32_t Rgb(LONG value, bool background) const;
  // True when the colours of this space are the untouched default table.
  bool DefaultColors() const { return !rgbMode && !customTable && !palette; }
};

struct State {
  std::mutex mutex;  // guards every object's fields and bitmap pixels
  HandleTable<DeviceContext> dcs{HandleType::DeviceContext};
  HandleTable<PresentationSpace> spaces{HandleType::PresentationSpace};
  HandleTable<Bitmap> bitmaps{HandleType::Bitmap};
  HandleTable<Palette> palettes{HandleType::Palette};
  std::unordered_map<HWND, HDC> windowDcs;
};

State &Gpi();

// Sets the thread's error and gives the failure value, for one-line error returns.
template <typename T>
T FailWith(uint32_t error, T value) {
  SetLastError(error);
  return value;
}

// Where a presentation space draws: a memory bitmap or a window (target queried at call time).
struct Destination {
  std::shared_ptr<Bitmap> bitmap;
  DrawTarget window;  // surface set for a window
};
// Resolves the space's destination; call without the lock held (it may ask the window system).
bool QueryDestination(const PresentationSpace &ps, Destination *dest);
HWND WindowOf(const PresentationSpace &ps);

// A 24-bit bitmap's pels in the window's format (0x00RRGGBB, rows of `width` pels, bottom-up),
// made at the second unscaled copy into a window of unchanged bits, for repaints that copy rows
// as they are. Null when the bitmap is not worth a copy (yet): the caller converts the pels
// itself. Call with the graphics lock held.
const uint32_t *WindowPels(const Bitmap &src);

// The default colours of a bitmap of this many bits created without a colour table.
std::vector<uint32_t> DefaultBitmapColors(int bits);

}  // namespace gpi
}  // namespace host
