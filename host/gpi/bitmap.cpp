// Bitmaps: creation from bits, selection, header and bits queries (uncompressed or RLE).
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "display_palette.h"
#include "internal/services.h"
#include "objects.h"
#include "rle.h"

namespace host {
namespace gpi {

// Gives advice only for the whole 2 MiB units inside the block, by rounding its start up and its
// end down. A 4 MiB block at 0x300000 ends at 0x700000, so just 0x400000 to 0x600000 is advised.
// Any block of 4 MiB or more holds at least one such unit however it is aligned; smaller ones are
// left alone.
void AdviseHugePages(void *block, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (block == nullptr || bytes < 2 * kHuge) return;
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  // Only advice: where huge pages are off or unsupported, the pages stay small.
  if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

// A large block is first offered to shared_; when Share declines, or the block is small, the bytes
// are copied into owned_. One of the two holds the pels afterwards, and data_ must point into that
// one.
void PixelStore::CopyFrom(const uint8_t *bits, size_t size) {
  if (size >= kLargeBlock && shared_.Share(bits, size)) {
    owned_ = {};
    data_ = shared_.data();
  } else {
    owned_.assign(bits, bits + size);
    shared_.Release();
    data_ = owned_.data();
  }
  size_ = size;
}

// A copy is written into owned_ even when the other store uses shared_, so changing one bitmap
// leaves its copy alone (GpiBitBlt needs that for a blit of a bitmap onto itself). The self test
// matters because assign may not read from the vector it is filling.
PixelStore &PixelStore::operator=(const PixelStore &other) {
  if (this != &other) {
    owned_.assign(other.data_, other.data_ + other.size_);
    shared_.Release();
    data_ = owned_.data();
    size_ = other.size_;
  }
  return *this;
}

void PixelStore::Zeroed(size_t size) {
  owned_.assign(size, 0);
  shared_.Release();
  // Taken after assign, which may have moved the vector's memory.
  data_ = owned_.data();
  size_ = size;
}

// The leftmost pel sits in the highest bits of a byte. With 1 bit, x = 10 is byte 1 shifted right
// by 5; with 4 bits, x = 5 is the low half of byte 2. x and y must lie inside the bitmap, and
// 24-bit pels, which have no index, give 0.
uint32_t Bitmap::Index(int x, int y) const {
  const uint8_t *row = Row(y);
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    default: return 0;
  }
}

// Below 8 bits the neighbours in the same byte are read and written back, so two threads must not
// write the same row at once. Index bits beyond the pel's size are dropped: 0x1F becomes 0xF in a
// 4-bit bitmap.
void Bitmap::SetIndex(int x, int y, uint32_t index) {
  uint8_t *row = Row(y);
  switch (bits) {
    case 1: {
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t((row[x >> 3] & ~mask) | ((index & 1) ? mask : 0));
      break;
    }
    case 4: {
      uint8_t &b = row[x >> 1];
      b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0xF)) : uint8_t((b & 0x0F) | (index & 0xF) << 4);
      break;
    }
    case 8: row[x] = uint8_t(index); break;
    default: break;
  }
}

uint32_t Bitmap::PixelRgb(int x, int y) const {
  if (bits == 24) {
    const uint8_t *p = Row(y) + size_t(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  uint32_t i = Index(x, y);
  // An index past the end of the table reads as black.
  return i < colors.size() ? colors[i] : 0;
}

void Bitmap::SetRgb(int x, int y, uint32_t rgb) {
  if (bits == 24) {
    uint8_t *p = Row(y) + size_t(x) * 3;
    p[0] = uint8_t(rgb);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb >> 16);
    return;
  }
  // The search runs for each pel and needs the colour table to be in place already.
  SetIndex(x, y, uint32_t(NearestIndex(colors.data(), int(colors.size()), rgb)));
}

namespace {

constexpr ULONG kMaxDimension = 1u << 16;
// Needed besides the limit on each side: 65536 by 65536 pels of 24 bits would take 12 GiB.
constexpr size_t kMaxBytes = size_t(1) << 31;

// Bytes per row, rounded up to a multiple of four: 5 pels of 24 bits are 120 bits, which gives 16
// bytes. The product is formed in size_t, not in ULONG.
size_t Stride(int bits, ULONG width) { return ((size_t(bits) * width + 31) / 32) * 4; }

// The fields a caller's header gives: a 12-byte BITMAPINFOHEADER or the first cbFix bytes of a
// BITMAPINFOHEADER2.
struct HeaderFields {
  // The header's own size, and so also the offset of the colour table that follows it.
  ULONG cbFix = 0;
  ULONG cx = 0, cy = 0;
  int planes = 0, bits = 0;
  ULONG compression = 0;
  ULONG cbImage = 0;
  // 0 stands for a full table, as many entries as the bit count allows.
  ULONG colorsUsed = 0;
  // The header reaches as far as cbImage, so a size can be written back there without touching
  // what follows a shorter header.
  bool hasCbImage = false;
};

// Only reads: whether planes, bit count and size make sense is left to the callers. The copies by
// memcpy put no demand on the alignment of the caller's structure.
bool ReadHeader(const void *p, HeaderFields *h) {
  if (!p) return false;
  ULONG cbFix;
  std::memcpy(&cbFix, p, sizeof cbFix);
  h->cbFix = cbFix;
  if (cbFix == sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER b;
    std::memcpy(&b, p, sizeof b);
    h->cx = b.cx;
    h->cy = b.cy;
    h->planes = b.cPlanes;
    h->bits = b.cBitCount;
    return true;
  }
  // 16 bytes reach just to the end of cBitCount, the last field no caller can do without.
  if (cbFix < 16) return false;
  BITMAPINFOHEADER2 b{};
  std::memcpy(&b, p, std::min<size_t>(cbFix, sizeof b));
  h->cx = b.cx;
  h->cy = b.cy;
  h->planes = b.cPlanes;
  h->bits = b.cBitCount;
  // A field counts only when the header holds it whole: ulCompression ends at byte 20, cbImage at
  // 24 and cclrUsed at 36. One cut in the middle is treated as absent and reads as 0.
  h->compression = cbFix >= 20 ? b.ulCompression : 0;
  h->hasCbImage = cbFix >= 24;
  h->cbImage = h->hasCbImage ? b.cbImage : 0;
  h->colorsUsed = cbFix >= 36 ? b.cclrUsed : 0;
  return true;
}

bool ValidBits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Reads a caller's colour table (RGB after a 12-byte header, RGB2 otherwise).
std::vector<uint32_t> ReadColorTable(const void *info, const HeaderFields &h, int bits) {
  size_t size = size_t(1) << bits;
  // A 4-bit table that declares 10 colours is read for 10 entries; the other 6 stay black, so
  // every possible index still has a colour.
  size_t given = h.colorsUsed ? std::min<size_t>(h.colorsUsed, size) : size;
  std::vector<uint32_t> colors(size, 0);
  const uint8_t *p = static_cast<const uint8_t *>(info) + h.cbFix;
  size_t entry = h.cbFix == sizeof(BITMAPINFOHEADER) ? 3 : 4;
  for (size_t i = 0; i < given; ++i, p += entry) colors[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  return colors;
}

// Fills the caller's table: cclrUsed entries when it names fewer than the bitmap has (the room
// it declares), else all of them.
void WriteColorTable(void *info, const HeaderFields &h, const std::vector<uint32_t> &colors) {
  uint8_t *p = static_cast<uint8_t *>(info) + h.cbFix;
  size_t entry = h.cbFix == sizeof(BITMAPINFOHEADER) ? 3 : 4;
  size_t count = h.colorsUsed ? std::min<size_t>(h.colorsUsed, colors.size()) : colors.size();
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = colors[i];
    p[0] = uint8_t(c);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c >> 16);
    if (entry == 4) p[3] = 0;
    p += entry;
  }
}

// Copies rows given in a caller's format (the bitmap's own bit count, or 24) into the bitmap.
void StoreRows(Bitmap &bm, int first, int count, const uint8_t *src, int srcBits) {
  // Rows in the caller's buffer are padded to four bytes in their own format, which for 24-bit
  // data is a different stride from the bitmap's.
  size_t srcStride = Stride(srcBits, ULONG(bm.width));
  for (int r = 0; r < count; ++r) {
    const uint8_t *s = src + size_t(r) * srcStride;
    int y = first + r;
    if (srcBits == bm.bits) {
      std::memcpy(bm.Row(y), s, bm.stride);
    } else {
      for (int x = 0; x < bm.width; ++x)
        bm.SetRgb(x, y, uint32_t(s[3 * x + 2]) << 16 | uint32_t(s[3 * x + 1]) << 8 | s[3 * x]);
    }
  }
}

// The bitmap a header query names; null (error set) without the bitmap or the answer's place.
std::shared_ptr<Bitmap> BitmapToQuery(State &g, HBITMAP hbm, const void *answer) {
  auto bm = g.bitmaps.Get(hbm);
  if (!bm) return FailWith(PMERR_INVALID_HBITMAP, std::shared_ptr<Bitmap>());
  if (!answer) return FailWith(PMERR_INVALID_PARAMETER, std::shared_ptr<Bitmap>());
  return bm;
}

// The rows a scan-line call covers, from *first for *rows, clipped to the bitmap; false (error
// set) when it covers rows but gives no buffer.
bool ClipScans(const Bitmap &bm, LONG lScanStart, LONG lScans, const void *buffer, LONG *first, LONG *rows) {
  *first = std::min<LONG>(lScanStart, bm.height);
  *rows = std::min<LONG>(lScans, bm.height - *first);
  // With neither argument negative, 20 scans from row 90 of a bitmap 100 high become 10 rows, and
  // a start at 150 becomes none. A call that covers no rows may pass a null buffer.
  if (*rows > 0 && !buffer) return FailWith(PMERR_INVALID_PARAMETER, false);
  return true;
}

// Both callers hold the graphics lock, under which GpiSetBitmap changes the selection, so the
// bitmap stays selected while they work on it.
std::shared_ptr<PresentationSpace> SpaceWithBitmap(State &g, HPS hps) {
  auto ps = g.spaces.Get(hps);
  if (!ps) return FailWith(PMERR_INVALID_HPS, std::shared_ptr<PresentationSpace>());
  if (!ps->bitmap) return FailWith(PMERR_NO_BITMAP_SELECTED, std::shared_ptr<PresentationSpace>());
  return ps;
}

}  // namespace
}  // namespace gpi
}  // namespace host

using namespace host;
using namespace host::gpi;

extern "C" {

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable) {
  State &g = Gpi();
  if (!g.spaces.Get(hps)) return FailWith(PMERR_INVALID_HPS, HBITMAP(NULLHANDLE));
  HeaderFields h;
  if (!ReadHeader(pbmpNew, &h)) return FailWith(PMERR_INVALID_PARAMETER, HBITMAP(NULLHANDLE));
  if (h.planes != 1 || !ValidBits(h.bits) || h.cx == 0 || h.cy == 0 || h.cx > kMaxDimension ||
      h.cy > kMaxDimension || h.compression != BCA_UNCOMP)
    return FailWith(PMERR_INVALID_BITMAP_FORMAT, HBITMAP(NULLHANDLE));
  int bits = h.bits;
  size_t stride = Stride(bits, h.cx);
  if (stride * h.cy > kMaxBytes) return FailWith(PMERR_INSUFFICIENT_MEMORY, HBITMAP(NULLHANDLE));

  HeaderFields info;
  if (pbmiInfoTable && !ReadHeader(pbmiInfoTable, &info)) return FailWith(PMERR_INVALID_PARAMETER, HBITMAP(NULLHANDLE));
  // CBM_INIT without data is no error: the bitmap is then created cleared.
  bool init = (flOptions & CBM_INIT) && pbInitData;
  int initBits = pbmiInfoTable ? info.bits : bits;
  if (init && ((initBits != bits && initBits != 24) || info.compression != BCA_UNCOMP))
    return FailWith(PMERR_INVALID_BITMAP_FORMAT, HBITMAP(NULLHANDLE));

  auto bm = std::make_shared<Bitmap>();
  bm->width = int(h.cx);
  bm->height = int(h.cy);
  bm->bits = bits;
  bm->stride = stride;
  // Bits in the bitmap's own format cover every byte, padding included: copy them in at once
  // rather than clearing a large image first.
  bool copyInit = init && initBits == bits;
  try {
    if (copyInit)
      bm->data.CopyFrom(pbInitData, stride * h.cy);
    else
      bm->data.Zeroed(stride * h.cy);
  } catch (const std::bad_alloc &) {
    return FailWith(PMERR_INSUFFICIENT_MEMORY, HBITMAP(NULLHANDLE));
  }
  if (bits <= 8) {
    // The table is taken only if it describes the bitmap's own format. Initial bits of 24 bits for
    // an indexed bitmap bring no table, so their colours are matched to the default ones.
    if (pbmiInfoTable && info.bits == bits) {
      bm->colors = ReadColorTable(pbmiInfoTable, info, bits);
    } else {
      bm->colors = DefaultBitmapColors(bits);
      // Until pels are stored, a blit from a bitmap of the same bit count may replace these
      // default colours with its own (PrepareColors).
      bm->colorsAdoptable = true;
    }
  }
  if (init) {
    // Has to follow the choice of colours, since converting 24-bit rows looks up each pel in them.
    if (!copyInit) StoreRows(*bm, 0, bm->height, pbInitData, initBits);
    bm->colorsAdoptable = false;  // its indices already mean the colours they were given with
  }
  // The handle is made last, so nobody can reach a bitmap that is still being filled.
  HBITMAP hbm = g.bitmaps.Add(bm);
  if (!hbm) return FailWith(PMERR_INSUFFICIENT_MEMORY, HBITMAP(NULLHANDLE));
  return hbm;
}

// The space's bitmap and the bitmap's selectedIn are two halves of one link and change together
// under the lock. Every check comes before the first change, so a failed call leaves the old
// selection in place. A null hbm only deselects.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = g.spaces.Get(hps);
  if (!ps) return FailWith(PMERR_INVALID_HPS, HBM_ERROR);
  if (!ps->dc || !ps->dc->memory) return FailWith(PMERR_NOT_MEMORY_DC, HBM_ERROR);
  std::shared_ptr<Bitmap> bm;
  if (hbm) {
    bm = g.bitmaps.Get(hbm);
    if (!bm) return FailWith(PMERR_INVALID_HBITMAP, HBM_ERROR);
    if (bm->selectedIn && bm->selectedIn != hps) return FailWith(PMERR_BITMAP_IS_SELECTED, HBM_ERROR);
  }
  HBITMAP previous = ps->hbm;
  // Must come before selectedIn is set below: when the same bitmap is selected again, the other
  // order would leave it marked as free.
  if (ps->bitmap) ps->bitmap->selectedIn = NULLHANDLE;
  ps->bitmap = bm;
  ps->hbm = hbm;
  if (bm) bm->selectedIn = hps;
  return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto bm = g.bitmaps.Get(hbm);
  if (!bm) return FailWith(PMERR_INVALID_HBITMAP, FALSE);
  // A mark left by a space that no longer exists does not prevent the deletion.
  if (bm->selectedIn && g.spaces.Get(bm->selectedIn)) return FailWith(PMERR_BITMAP_IS_SELECTED, FALSE);
  // Drops only the table's reference: a blit that already holds the bitmap can finish with it.
  g.bitmaps.Remove(hbm);
  return TRUE;
}

BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData) {
  State &g = Gpi();
  auto bm = BitmapToQuery(g, hbm, pbmpData);
  if (!bm) return FALSE;
  pbmpData->cbFix = sizeof(BITMAPINFOHEADER);
  pbmpData->cx = USHORT(bm->width);
  pbmpData->cy = USHORT(bm->height);
  pbmpData->cPlanes = 1;
  pbmpData->cBitCount = USHORT(bm->bits);
  return TRUE;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
  State &g = Gpi();
  auto bm = BitmapToQuery(g, hbm, pbmpData);
  if (!bm) return FALSE;
  // The caller states here how much room it has, and just that many bytes are written back: with
  // 16, the answer ends after cBitCount.
  ULONG cbFix = pbmpData->cbFix;
  if (cbFix == sizeof(BITMAPINFOHEADER)) return GpiQueryBitmapParameters(hbm, reinterpret_cast<PBITMAPINFOHEADER>(pbmpData));
  if (cbFix < 16 || cbFix > sizeof(BITMAPINFOHEADER2)) return FailWith(PMERR_INVALID_PARAMETER, FALSE);
  BITMAPINFOHEADER2 h{};
  h.cbFix = cbFix;
  h.cx = ULONG(bm->width);
  h.cy = ULONG(bm->height);
  h.cPlanes = 1;
  h.cBitCount = USHORT(bm->bits);
  h.ulCompression = BCA_UNCOMP;
  h.cbImage = ULONG(bm->stride * size_t(bm->height));
  std::memcpy(pbmpData, &h, cbFix);
  return TRUE;
}

LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = SpaceWithBitmap(g, hps);
  if (!ps) return GPI_ALTERROR;
  const Bitmap &bm = *ps->bitmap;
  HeaderFields h;
  if (!ReadHeader(pbmiInfoTable, &h) || h.cbFix > sizeof(BITMAPINFOHEADER2) || lScanStart < 0 || lScans < 0)
    return FailWith(PMERR_INVALID_PARAMETER, GPI_ALTERROR);
  // From here on the format is judged by planes times bits, with 24 as the one alternative to the
  // bitmap's own.
  int bits = h.planes * h.bits;
  bool rle = h.compression == BCA_RLE8 || h.compression == BCA_RLE4;
  if ((bits != bm.bits && bits != 24) || (h.compression != BCA_UNCOMP && !rle) ||
      (h.compression == BCA_RLE8 && bits != 8) || (h.compression == BCA_RLE4 && bits != 4) ||
      (rle && (!h.hasCbImage || bits != bm.bits)))
    return FailWith(PMERR_INVALID_BITMAP_FORMAT, GPI_ALTERROR);
  // Done before the buffer is looked at, so a call for 0 scans with a null buffer still fetches
  // the colours.
  if (bits <= 8) WriteColorTable(pbmiInfoTable, h, bm.colors);
  LONG first, rows;
  if (!ClipScans(bm, lScanStart, lScans, pbBuffer, &first, &rows)) return GPI_ALTERROR;
  auto *info = reinterpret_cast<uint8_t *>(pbmiInfoTable);
  auto setCbImage = [&](size_t bytes) {
    if (!h.hasCbImage) return;
    ULONG v = ULONG(std::min<size_t>(bytes, 0xFFFFFFFFu));
    std::memcpy(info + offsetof(BITMAPINFOHEADER2, cbImage), &v, sizeof v);
  };
  if (rle) {
    std::vector<uint8_t> encoded;
    EncodeRle(bm.Row(int(first)), bm.width, int(rows), bm.stride, bits, &encoded);
    // Stored before the room is checked, so that a caller whose buffer was too small finds the
    // size it needs. The check uses h.cbImage, the caller's value read earlier.
    setCbImage(encoded.size());
    if (encoded.size() > h.cbImage) return FailWith(PMERR_INSUFFICIENT_MEMORY, GPI_ALTERROR);
    if (!encoded.empty()) std::memcpy(pbBuffer, encoded.data(), encoded.size());
    return rows;
  }
  size_t stride = Stride(bits, ULONG(bm.width));
  // A whole photo read back (to be saved) fills the caller's fresh buffer faster in huge pages.
  AdviseHugePages(pbBuffer, stride * size_t(std::max<LONG>(rows, 0)));
  auto copyRows = [&](LONG from, LONG to) {
    for (LONG r = from; r < to; ++r) {
      uint8_t *out = pbBuffer + size_t(r) * stride;
      int y = int(first + r);
      if (bits == bm.bits) {
        std::memcpy(out, bm.Row(y), stride);
      } else {
        // Clears the padding at the row's end too, which the loop over the pels does not reach.
        std::memset(out, 0, stride);
        for (int x = 0; x < bm.width; ++x) {
          uint32_t c = bm.PixelRgb(x, y);
          out[3 * x] = uint8_t(c);
          out[3 * x + 1] = uint8_t(c >> 8);
          out[3 * x + 2] = uint8_t(c >> 16);
        }
      }
    }
  };
  // A photo read back whole (to be saved) is copied by bands on a few threads: one thread
  // neither fills fresh pages nor moves memory at the machine's full rate.
  unsigned threads = std::min(8u, UsableCores());
  // Below 16 MiB, or with fewer rows than threads, this thread copies everything itself.
  if (stride * size_t(std::max<LONG>(rows, 0)) < (size_t(16) << 20) || rows < LONG(threads)) threads = 1;
  std::vector<std::thread> helpers;
  // Counts this thread, which takes band 0. Neighbouring bands compute their common border the
  // same way, so none overlap or leave a gap: 1003 rows on 4 threads split at 250, 501 and 752.
  unsigned started = 1;
  try {
    for (; started < threads; ++started)
      helpers.emplace_back(copyRows, LONG(rows * started / threads), LONG(rows * (started + 1) / threads));
  } catch (const std::system_error &) {
    // No thread to be had: this one copies the bands left over.
  }
  copyRows(0, LONG(rows / threads));
  // If just one helper of those three could be started, started is 2 and this thread goes on from
  // row 501 to the end.
  if (started < threads) copyRows(LONG(rows * started / threads), rows);
  // The helpers use this call's local variables by reference and read the bitmap under its lock,
  // so they must end before it returns.
  for (std::thread &t : helpers) t.join();
  setCbImage(stride * size_t(std::max<LONG>(rows, 0)));
  return rows;
}

LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = SpaceWithBitmap(g, hps);
  if (!ps) return GPI_ALTERROR;
  Bitmap &bm = *ps->bitmap;
  HeaderFields h;
  if (!ReadHeader(pbmiInfoTable, &h) || lScanStart < 0 || lScans < 0) return FailWith(PMERR_INVALID_PARAMETER, GPI_ALTERROR);
  int bits = h.planes * h.bits;
  if ((bits != bm.bits && bits != 24) || h.compression != BCA_UNCOMP)
    return FailWith(PMERR_INVALID_BITMAP_FORMAT, GPI_ALTERROR);
  LONG first, rows;
  if (!ClipScans(bm, lScanStart, lScans, pbBuffer, &first, &rows)) return GPI_ALTERROR;
  // The new table replaces the old one for the whole bitmap, so rows outside this call change
  // their colours as well. Rows given in 24 bits are matched to the existing colours instead.
  if (bits <= 8 && bits == bm.bits) {
    bm.colors = ReadColorTable(pbmiInfoTable, h, bits);
  }
  bm.colorsAdoptable = false;
  StoreRows(bm, int(first), int(rows), pbBuffer, bits);
  // The count after clipping, which can be less than lScans.
  return rows;
}

}  // extern "C"
