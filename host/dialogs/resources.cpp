#include "dialogs/resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host_ctl.h"

namespace host {

namespace {

// What the program registered; read by any thread that loads a menu, a dialog or a message.
std::atomic<const RESOURCETABLE *> programTable{nullptr};

}  // namespace

ResourceData FindResource(HMODULE module, ULONG type, ULONG id) {
  if (module != NULLHANDLE) return {};
  const RESOURCETABLE *table = programTable.load(std::memory_order_acquire);
  if (!table || !table->resources) return {};
  for (ULONG i = 0; i < table->count; ++i) {
    const RESOURCE &r = table->resources[i];
    if (r.type == type && r.id == id && r.data) return {r.data, r.cb};
  }
  return {};
}

std::vector<MenuItemNode> MenuTreeFromTemplate(const MENUTEMPLATEITEM *items, size_t count) {
  std::vector<MenuItemNode> root;
  // path[n] is the item list that level-n items go into.
  std::vector<std::vector<MenuItemNode> *> path{&root};
  for (size_t i = 0; i < count; ++i) {
    const MENUTEMPLATEITEM &t = items[i];
    size_t level = t.level;
    // Levels 0 (submenu), 1, 1, 0 give one submenu with two items and a plain item after it. A
    // further level 1 item would be skipped, as the last item opened no list.
    if (level >= path.size()) continue;  // no submenu open at that level: malformed, skipped
    // Closes deeper lists before list grows: push_back may move its nodes, which would leave
    // pointers into them dangling. Pointers to the outer lists stay valid, as those do not grow
    // here.
    path.resize(level + 1);
    std::vector<MenuItemNode> &list = *path[level];
    MenuItemNode node;
    node.id = t.id;
    node.style = t.style;
    node.attribute = t.attribute;
    if (t.text) node.text = t.text;
    list.push_back(std::move(node));
    // Takes the address from the node inside the list, since the local node has been moved from
    // and is about to go away.
    if (t.style & MIS_SUBMENU) path.push_back(&list.back().items);
  }
  return root;
}

bool LoadMenuTree(HMODULE module, ULONG id, std::vector<MenuItemNode> *items) {
  ResourceData r = FindResource(module, RT_MENU, id);
  // On failure *items is left as it was. On success a trailing partial item is dropped by the
  // division.
  if (!r.data || r.cb < sizeof(MENUTEMPLATEITEM)) return false;
  *items = MenuTreeFromTemplate(static_cast<const MENUTEMPLATEITEM *>(r.data),
                                r.cb / sizeof(MENUTEMPLATEITEM));
  return true;
}

bool LoadAccelerators(HMODULE module, ULONG id, std::vector<ACCEL> *table) {
  ResourceData r = FindResource(module, RT_ACCELTABLE, id);
  if (!r.data || r.cb < sizeof(ACCEL)) return false;
  const ACCEL *a = static_cast<const ACCEL *>(r.data);
  table->assign(a, a + r.cb / sizeof(ACCEL));
  return true;
}

const DLGTEMPLATE *LoadDialogTemplate(HMODULE module, ULONG id) {
  ResourceData r = FindResource(module, RT_DIALOG, id);
  if (!r.data || r.cb < sizeof(DLGTEMPLATE)) return nullptr;
  const DLGTEMPLATE *t = static_cast<const DLGTEMPLATE *>(r.data);
  // A dialog without controls needs no item table, but a count without one is rejected. The
  // pointer returned refers to the resource itself and is not the caller's to free.
  if (t->count && !t->items) return nullptr;
  return t;
}

std::string LoadBundleString(HMODULE module, ULONG type, ULONG id) {
  // Bundles are numbered from 1 and their slots from 0: id 35 is slot 3 of bundle 3.
  ResourceData r = FindResource(module, type, id / 16 + 1);
  // Requires all 16 pointers, so that id % 16 stays inside the block.
  if (!r.data || r.cb < 16 * sizeof(PCSZ)) return {};
  PCSZ text = static_cast<const PCSZ *>(r.data)[id % 16];
  return text ? std::string(text) : std::string();
}

namespace {
// Little-endian reads byte by byte, which work at unaligned offsets and in any host byte order.
uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

bool DecodeIcon(const void *data, size_t size, IconImage *image, int *xHotspot, int *yHotspot) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // The smallest header: a 14-byte file header, a 12-byte bitmap header and two 3-byte colours.
  if (!p || size < 14 + 12 + 6) return false;
  uint16_t type = U16(p);
  if (type != BFT_ICON && type != BFT_POINTER) return false;
  uint32_t offBits = U32(p + 10);
  const uint8_t *info = p + 14;
  if (U32(info) != 12) return false;
  int width = U16(info + 4), height2 = U16(info + 6);
  if (U16(info + 8) != 1 || U16(info + 10) != 1) return false;
  // The height field counts the AND and XOR masks together, so it must be even: 64 means an icon
  // of 32 rows. The upper limits keep the sizes computed below small.
  if (width == 0 || height2 == 0 || height2 % 2 || width > 1024 || height2 > 2048) return false;
  int height = height2 / 2;
  // Mask rows are padded to 4 bytes: a width of 32 takes 4 bytes, 33 takes 8.
  size_t stride = (size_t(width) + 31) / 32 * 4;
  size_t maskBytes = stride * size_t(height);
  // offBits is compared with size first, so the unsigned subtraction cannot wrap.
  if (offBits < 14 + 12 + 6 || offBits > size || size - offBits < 2 * maskBytes) return false;
  // Colours are stored as blue, green, red; the XOR bit picks one of the two.
  const uint8_t *colors = info + 12;
  uint32_t rgb[2];
  for (int i = 0; i < 2; ++i)
    rgb[i] = uint32_t(colors[3 * i + 2]) << 16 | uint32_t(colors[3 * i + 1]) << 8 | colors[3 * i];
  const uint8_t *andMask = p + offBits;
  const uint8_t *xorMask = andMask + maskBytes;
  image->width = width;
  image->height = height;
  image->argb.assign(size_t(width) * size_t(height), 0);
  for (int row = 0; row < height; ++row) {
    int top = height - 1 - row;  // masks are bottom-up, the image top-down
    for (int x = 0; x < width; ++x) {
      size_t byte = size_t(row) * stride + size_t(x) / 8;
      // The leftmost pel is the highest bit: x = 10 is bit 5 of the row's second byte.
      int bit = 7 - x % 8;
      bool a = (andMask[byte] >> bit) & 1, b = (xorMask[byte] >> bit) & 1;
      uint32_t &out = image->argb[size_t(top) * size_t(width) + size_t(x)];
      if (!a) out = 0xFF000000u | rgb[b];
      else if (b) out = 0xFF000000u;  // inverting pel: black where inversion cannot be shown
      else out = 0;                   // transparent
    }
  }
  // Hotspots are signed and passed on as stored, not converted to the image's top-down rows.
  if (xHotspot) *xHotspot = int16_t(U16(p + 6));
  if (yHotspot) *yHotspot = int16_t(U16(p + 8));
  return true;
}

bool LoadIconImage(HMODULE module, ULONG id, IconImage *image) {
  ResourceData r = FindResource(module, RT_POINTER, id);
  return r.data && DecodeIcon(r.data, r.cb, image);
}

}  // namespace host

namespace {
LONG CopyBundleString(HMODULE hmod, ULONG type, ULONG id, LONG cchMax, PSZ buffer) {
  if (!buffer || cchMax <= 0) return 0;
  std::string text = host::LoadBundleString(hmod, type, id);
  // Keeps one byte for the terminator: with cchMax 5, "Warning" becomes "Warn" and 4 is returned.
  // A missing string gives an empty buffer and 0.
  size_t n = std::min(text.size(), size_t(cchMax - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return LONG(n);
}
}  // namespace

extern "C" LONG WinLoadMessage(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ buffer) {
  return CopyBundleString(hmod, RT_MESSAGE, id, cchMax, buffer);
}

extern "C" LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ buffer) {
  return CopyBundleString(hmod, RT_STRING, id, cchMax, buffer);
}

extern "C" VOID HostRegisterResources(const RESOURCETABLE *table) {
  host::programTable.store(table, std::memory_order_release);
}
