// HEIF/HEIC and AVIF through libheif (one reader for both: the file says which codec it
// holds). Reads as 24 bits, alpha composited over the background; deeper samples become
// 8 bits. The file's transforms (rotation, mirroring, crop) are applied by libheif, so the
// header gives the upright size; "noorient" reads the coded picture as stored. Without
// "index=N" the primary image is read, with it the N-th top-level image of the file.
// Writes AVIF at 24 bits: "quality=" (0 to 100, default 75) or "lossless".
#include <dav1d/dav1d.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <memory>
#include <vector>

#include "color.h"
#include "cores.h"
#include "format.h"
#include "heif_boxes.h"
#include "heif_decoders.h"
#include "io.h"
#include "pixels.h"
#include "read_budget.h"

namespace codec {

namespace {
std::atomic<bool> libheifDecoders{false};
}  // namespace

void UseLibheifDecoders(bool yes) { libheifDecoders = yes; }
// Ahead of libheif's own (100 or below).
int OurDecoderPriority() { return libheifDecoders ? 0 : 200; }

heif_error ToHeifImage(const DecodedPlanes &p, heif_image **out) {
  const bool grey = p.chroma == heif_chroma_monochrome;
  heif_image *made = nullptr;
  heif_error err = heif_image_create(p.w, p.h, grey ? heif_colorspace_monochrome : heif_colorspace_YCbCr, p.chroma, &made);
  if (err.code != heif_error_Ok) return err;
  std::unique_ptr<heif_image, void (*)(heif_image *)> image(made, [](heif_image *i) { heif_image_release(i); });
  // Values outside the tables are left at their defaults, as libheif's own decoders do when
  // not strict.
  if (heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc()) {
    heif_nclx_color_profile_set_color_primaries(nclx, p.primaries);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, p.transfer);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, p.matrix);
    nclx->full_range_flag = p.fullRange;
    heif_image_set_nclx_color_profile(made, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (grey ? 1 : 3); ++c) {
    const int w = c ? p.chromaW : p.w, h = c ? p.chromaH : p.h, bytes = (p.bits[c] + 7) / 8;
    if (w < 1 || h < 1 || p.bits[c] < 1 || p.bits[c] > 16)
      return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, "no picture"};
    err = heif_image_add_plane(made, channels[c], w, h, p.bits[c]);
    if (err.code != heif_error_Ok) return err;
    int stride = 0;
    uint8_t *to = heif_image_get_plane(made, channels[c], &stride);
    for (int y = 0; y < h; ++y)
      std::memcpy(to + size_t(stride) * size_t(y), p.data[c] + p.stride[c] * y, size_t(w) * size_t(bytes));
  }
  *out = image.release();
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

namespace {

struct HeifState {
  // Kept from ReadHeader so that ReadData, which opens the file anew, picks the same image.
  int32_t index;  // -1: the primary image
  // Both must match between the two reads: alpha selects 4 or 3 bytes per decoded pixel, asStored
  // selects which size the header reports and whether the decoder applies the transforms.
  uint8_t alpha, asStored;
  Rgb background;
};

struct ContextFree {
  void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image *i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
};
struct EncodingOptionsFree {
  void operator()(heif_encoding_options *o) const { heif_encoding_options_free(o); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

// libdav1d, for the AV1 decoder below; loaded with libheif, which uses it too.
#define DAV1D_FUNCTIONS(X, A) \
  X(A, dav1d_close) \
  X(A, dav1d_data_create) \
  X(A, dav1d_data_unref) \
  X(A, dav1d_default_settings) \
  X(A, dav1d_get_picture) \
  X(A, dav1d_open) \
  X(A, dav1d_picture_unref) \
  X(A, dav1d_send_data)

CODEC_LAZY_LIBRARY(Dav1d, DAV1D_FUNCTIONS, DAV1D_SONAME)

// The AV1 decoder libheif calls for AVIF, in place of the one it brings: that one keeps its
// input when a decode fails (LeakSanitizer finds it on damaged files), starts a thread for
// every core of the machine whatever the process may use, and lets dav1d hold several frames
// in flight for a still picture. This one frees what it holds on every path, decodes with
// the threads a read asks for and one frame in flight. The picture it hands over is the same.
namespace av1 {

// Set by a read before it decodes: dav1d's threads (tiles decoding in parallel take one
// each). Only a hint: reads on other threads may set it between.
std::atomic<int> threads{1};

struct Decoder {
  Dav1dContext *context = nullptr;
  Dav1dData data{};
};

heif_error Error(heif_error_code code = heif_error_Decoder_plugin_error) {
  return {code, heif_suberror_Unspecified, "AV1 decoding failed"};
}
const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

const char *Name() { return "dav1d (Vimora)"; }
void Nothing() {}
int Supports(heif_compression_format format) { return format == heif_compression_AV1 ? OurDecoderPriority() : 0; }

heif_error New(void **out) {
  auto *d = new (std::nothrow) Decoder;
  if (!d) return Error(heif_error_Memory_allocation_error);
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  settings.n_threads = std::max(1, threads.load());
  settings.max_frame_delay = 1;
  settings.all_layers = 0;
  settings.frame_size_limit = unsigned(GBM_MAX_DIMENSION) * GBM_MAX_DIMENSION;
  if (dav1d_open(&d->context, &settings) != 0) {
    delete d;
    return Error();
  }
  *out = d;
  return kOk;
}

void Free(void *raw) {
  auto *d = static_cast<Decoder *>(raw);
  if (!d) return;
  if (d->data.sz) dav1d_data_unref(&d->data);
  if (d->context) dav1d_close(&d->context);
  delete d;
}

heif_error Push(void *raw, const void *bytes, size_t size) {
  auto *d = static_cast<Decoder *>(raw);
  if (d->data.sz) dav1d_data_unref(&d->data);
  if (size == 0 || !bytes) return Error();
  uint8_t *to = dav1d_data_create(&d->data, size);
  if (!to) return Error(heif_error_Memory_allocation_error);
  std::memcpy(to, bytes, size);
  return kOk;
}

struct PictureFree {
  void operator()(Dav1dPicture *p) const { dav1d_picture_unref(p); }
};

heif_error Decode(void *raw, heif_image **out) {
  auto *d = static_cast<Decoder *>(raw);
  Dav1dPicture frame{};
  bool flushed = false;
  for (;;) {
    int rc = dav1d_send_data(d->context, &d->data);
    if (rc < 0 && rc != DAV1D_ERR(EAGAIN)) return Error();
    rc = dav1d_get_picture(d->context, &frame);
    if (rc == DAV1D_ERR(EAGAIN) && !flushed) {
      flushed = d->data.sz == 0;
      continue;
    }
    if (rc < 0) return Error();
    break;
  }
  std::unique_ptr<Dav1dPicture, PictureFree> held(&frame);
  heif_chroma chroma;
  int cw = frame.p.w, ch = frame.p.h;
  switch (frame.p.layout) {
    case DAV1D_PIXEL_LAYOUT_I420: chroma = heif_chroma_420, cw = (cw + 1) / 2, ch = (ch + 1) / 2; break;
    case DAV1D_PIXEL_LAYOUT_I422: chroma = heif_chroma_422, cw = (cw + 1) / 2; break;
    case DAV1D_PIXEL_LAYOUT_I444: chroma = heif_chroma_444; break;
    case DAV1D_PIXEL_LAYOUT_I400: chroma = heif_chroma_monochrome; break;
    default: return Error();
  }
  DecodedPlanes planes{frame.p.w, frame.p.h, cw, ch, {frame.p.bpc, frame.p.bpc, frame.p.bpc}, chroma, {}, {}, uint16_t(frame.seq_hdr->pri),
                       uint16_t(frame.seq_hdr->trc), uint16_t(frame.seq_hdr->mtrx), frame.seq_hdr->color_range != 0};
  for (int c = 0; c < 3; ++c) {
    planes.data[c] = static_cast<const uint8_t *>(frame.data[c]);
    planes.stride[c] = frame.stride[c ? 1 : 0];
  }
  return ToHeifImage(planes, out);
}

void Strict(void *, int) {}

const heif_decoder_plugin kPlugin = {3, Name, Nothing, Nothing, Supports, New, Free, Push, Decode, Strict, "dav1d-vimora"};

// Puts the decoder in front of libheif's own, once; without libdav1d libheif keeps its own.
void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (Dav1d::Get()) heif_register_decoder_plugin(&kPlugin);
  });
}

}  // namespace av1

// The file as libheif reads it: through the descriptor, only the boxes and the coded data
// it asks for, so a picture in a file padded with free boxes costs what the picture does.
struct FileInput {
  int fd;
  int64_t size, position;
};

int64_t InputPosition(void *userdata) { return static_cast<FileInput *>(userdata)->position; }
int InputRead(void *data, size_t size, void *userdata) {
  auto *in = static_cast<FileInput *>(userdata);
  if (in->position < 0 || uint64_t(in->position) + size > uint64_t(in->size)) return 1;
  if (ReadAt(in->fd, uint64_t(in->position), data, size) != GBM_ERR_OK) return 1;
  in->position += int64_t(size);
  return 0;
}
int InputSeek(int64_t position, void *userdata) {
  auto *in = static_cast<FileInput *>(userdata);
  if (position < 0 || position > in->size) return 1;
  in->position = position;
  return 0;
}
heif_reader_grow_status InputWait(int64_t target, void *userdata) {
  return target <= static_cast<FileInput *>(userdata)->size ? heif_reader_grow_status_size_reached
                                                            : heif_reader_grow_status_size_beyond_eof;
}
const heif_reader kFileReader = {1, InputPosition, InputRead, InputSeek, InputWait};

// The file and the image a read is about, open in libheif (the input outlives the context).
struct Opened {
  FileInput input{};
  Context context;
  Handle handle;
  heif_item_id id = 0;
  // 8-bit colour (HEVC or AV1, grid or not): libheif's own conversion ends in planes of R, G
  // and B, taken as they are (see Planes).
  bool planar = false;
};

// Decoded pels a picture may take beyond its own: the tiles of a grid reach past its edges
// by less than a tile, and small pictures sit in tiles of a few megapixels.
uint64_t PelsAllowed(uint64_t pels) { return 4 * pels + (uint64_t(16) << 20); }

// Bytes a pel of the output costs libheif at its peak with one tile decoding at a time,
// measured: the planes it decodes into (a grid keeps a canvas of them), alpha, and the
// interleaved copy it converts into (at 16 bits first for deeper samples).
uint64_t BytesPerPel(const heifbox::Cost &cost) {
  if (cost.bits > 8) return cost.alpha ? 16 : 12;
  return cost.alpha ? 8 : 6;
}
// While tiles decode, what the canvas they go into holds a pel (alpha's beside), and what
// a tile decoding holds a pel of its own (the decoder's frames, libheif's copy), measured:
// about 10 bytes for one tile, more each when many decoders run their threads at once.
uint64_t CanvasBytes(const heifbox::Cost &cost, uint64_t pels) {
  const uint64_t colour = cost.bits > 8 ? 3 * pels : 3 * pels / 2;
  return cost.alpha ? colour + (cost.bits > 8 ? 2 : 1) * pels : colour;
}
uint64_t BytesPerTilePel(const heifbox::Cost &cost, bool parallel) {
  return (cost.bits > 8 ? 16 : 12) + (parallel ? 8 : 0);
}

// Refuses, before anything is decoded, an item whose tiles decode to far more than the size
// its header gives (GBM_ERR_READ), or whose decode would not fit the read budget
// (GBM_ERR_MEM). Sets the tiles decoded at once: no more than the cores allowed, nor than
// the budget holds beside the rest.
GBM_ERR CheckCost(Opened &o) {
  std::vector<uint8_t> bytes;
  heifbox::Meta meta;
  heifbox::Cost cost;
  if (heifbox::ReadMeta(o.input.fd, uint64_t(o.input.size), &bytes) != GBM_ERR_OK ||
      !meta.Parse(bytes, o.input.fd, uint64_t(o.input.size)) ||
      !meta.CostOf(o.id, &cost))
    return GBM_ERR_READ;
  const heif_image_handle *h = o.handle.get();
  const int w = heif_image_handle_get_width(h), ht = heif_image_handle_get_height(h);
  const int sw = heif_image_handle_get_ispe_width(h), sh = heif_image_handle_get_ispe_height(h);
  if (w < 1 || ht < 1 || sw < 1 || sh < 1 || w > GBM_MAX_DIMENSION || ht > GBM_MAX_DIMENSION) return GBM_ERR_BAD_SIZE;
  const uint64_t stored = uint64_t(sw) * uint64_t(sh);
  // libheif makes a grid's canvas (and its alpha's) as large as the grid's data says.
  if (cost.pels > PelsAllowed(stored) || cost.canvasPels > PelsAllowed(stored)) return GBM_ERR_READ;
  // The canvas and the conversion are of the picture's size, or of what the coded image or the
  // grid's data make it when that is larger than the header says (libheif converts the whole
  // decoded picture before it crops); the tiles' overhang costs only while they decode.
  const uint64_t pels = std::max(stored, cost.derived ? cost.canvasPels : cost.tilePels);
  // The conversion's peak, or for a grid the canvas with one tile decoding, whichever is
  // higher; the former leaves room for several tiles in flight before it.
  const uint64_t budget = ReadBudget(w, ht, 24);
  if (pels * BytesPerPel(cost) > budget) return GBM_ERR_MEM;
  o.planar = cost.bits == 8 && !cost.grey;
  int threads = 1;
  if (cost.derived) {
    const uint64_t canvas = CanvasBytes(cost, pels);
    if (canvas + cost.tilePels * BytesPerTilePel(cost, false) > budget) return GBM_ERR_MEM;
    const uint64_t fit = (budget - canvas) / std::max<uint64_t>(1, cost.tilePels * BytesPerTilePel(cost, true));
    // No more at once than there are tiles (the parts' pels over the largest part's).
    const uint64_t tiles = (cost.pels + cost.tilePels - 1) / std::max<uint64_t>(1, cost.tilePels);
    threads = int(std::max<uint64_t>(1, std::min<uint64_t>({uint64_t(AllowedCores()), fit, tiles})));
  }
  // One thread or none decodes the tiles one after the other; none keeps them on this one.
  heif_context_set_max_decoding_threads(o.context.get(), threads > 1 ? threads : 0);
  // The cores are shared out between the tiles decoding side by side, so that tiles times
  // each decoder's threads stay within them; a picture decoded alone takes them all.
  const int each = std::max(1, AllowedCores() / threads);
  av1::threads = each;
  hevc::threads = each;
  return GBM_ERR_OK;
}

GBM_ERR Open(int fd, int32_t index, Opened *o) {
  uint8_t head[12];
  if (ReadAt(fd, 0, head, sizeof(head)) != GBM_ERR_OK || std::memcmp(head + 4, "ftyp", 4) != 0)
    return GBM_ERR_BAD_MAGIC;
  if (!Heif::Get()) return GBM_ERR_NOT_SUPP;
  heif_filetype_result kind = heif_check_filetype(head, sizeof(head));
  if (kind == heif_filetype_no) return GBM_ERR_BAD_MAGIC;
  if (kind == heif_filetype_yes_unsupported) return GBM_ERR_NOT_SUPP;
  int64_t size = FileSize(fd);
  if (size < 12) return GBM_ERR_READ;
  o->input = {fd, size, 0};
  av1::Register();
  hevc::Register();
  o->context.reset(heif_context_alloc());
  if (!o->context) return GBM_ERR_MEM;
  heif_context_set_maximum_image_size_limit(o->context.get(), GBM_MAX_DIMENSION);
  if (heif_context_read_from_reader(o->context.get(), &kFileReader, &o->input, nullptr).code != heif_error_Ok)
    return GBM_ERR_READ;
  heif_image_handle *h = nullptr;
  if (index < 0) {
    if (heif_context_get_primary_image_ID(o->context.get(), &o->id).code != heif_error_Ok) return GBM_ERR_READ;
  } else {
    int n = heif_context_get_number_of_top_level_images(o->context.get());
    if (index >= n) return GBM_ERR_BAD_OPTION;
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    if (heif_context_get_list_of_top_level_image_IDs(o->context.get(), ids.data(), n) != n) return GBM_ERR_READ;
    o->id = ids[size_t(index)];
  }
  if (heif_context_get_image_handle(o->context.get(), o->id, &h).code != heif_error_Ok) return GBM_ERR_READ;
  o->handle.reset(h);
  return CheckCost(*o);
}

// Opens the file only to learn size and alpha; the Opened object is dropped on return and no
// pointer into libheif is stored in the header's private area.
GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<HeifState>(header);
  st->background = Background(options);
  st->asStored = options.Has("noorient");
  long index = -1;
  // Options::Index gives 0 when the word is absent, which would select the first top-level image
  // instead of the primary one. Testing for the word first keeps -1 in that case.
  if (options.Has("index") && !options.Index(65535, &index)) return GBM_ERR_BAD_OPTION;
  st->index = int32_t(index);
  Opened o;
  GBM_ERR rc = Open(fd, st->index, &o);
  if (rc != GBM_ERR_OK) return rc;
  const heif_image_handle *h = o.handle.get();
  // The ispe size is the one before the file's transforms. A picture stored as 4000 x 3000 with a
  // quarter turn reports 3000 x 4000 normally and 4000 x 3000 with "noorient". SetOrientation is
  // not called, since libheif does the turning itself.
  header->w = st->asStored ? heif_image_handle_get_ispe_width(h) : heif_image_handle_get_width(h);
  header->h = st->asStored ? heif_image_handle_get_ispe_height(h) : heif_image_handle_get_height(h);
  header->bpp = 24;
  st->alpha = heif_image_handle_has_alpha_channel(h) != 0;
  return GBM_ERR_OK;
}

// Pictures are always reported at 24 bits, so there are no entries to fill in.
GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *) { return GBM_ERR_OK; }

// The colour space the pixels are in, when it is not sRGB: an ICC profile, or primaries.
ColourTransform Transform(const heif_image_handle *h) {
  // An ICC profile, unrestricted or restricted, takes precedence. If it is empty or cannot be
  // fetched, the nclx description is tried next.
  heif_color_profile_type type = heif_image_handle_get_color_profile_type(h);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(h));
    if (!icc.empty() && heif_image_handle_get_raw_color_profile(h, icc.data()).code == heif_error_Ok)
      return ColourTransform(icc.data(), icc.size());
  }
  heif_color_profile_nclx *nclx = nullptr;
  // libheif may hand over a profile with an error too; it is ours to free either way.
  bool nclxOk = heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok;
  if (nclx && !nclxOk) heif_nclx_color_profile_free(nclx);
  if (nclxOk && nclx) {
    // Unspecified or BT.709 primaries are those of sRGB.
    bool srgb = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                nclx->color_primaries == heif_color_primaries_unspecified;
    // Copied out because nclx is freed before the values are used. The order is x, y for red,
    // green, blue and then white.
    const float p[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                        nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                        nclx->color_primary_white_x, nclx->color_primary_white_y};
    heif_nclx_color_profile_free(nclx);
    if (!srgb) return ColourTransform::FromPrimaries(p);
  }
  // Reached when there is no usable profile or the primaries are those of sRGB. The nclx transfer
  // characteristics play no part in the choice.
  return ColourTransform(nullptr, 0);
}

}  // namespace

GBM_ERR ReadHeifMetadata(int fd, bool colourWanted, GbmMetadata *metadata) {
  Opened o;
  if (Open(fd, -1, &o) != GBM_ERR_OK) return GBM_ERR_OK;
  heif_image_handle *h = o.handle.get();
  heif_item_id id = 0;
  if (heif_image_handle_get_number_of_metadata_blocks(h, "Exif") > 0 &&
      heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) == 1) {
    // The block starts with the offset of its TIFF header, counted from the end of that field.
    size_t size = heif_image_handle_get_metadata_size(h, id);
    std::vector<uint8_t> block(size);
    if (size >= 4 && heif_image_handle_get_metadata(h, id, block.data()).code == heif_error_Ok) {
      uint64_t skip = 4 + (uint64_t(block[0]) << 24 | uint64_t(block[1]) << 16 | uint64_t(block[2]) << 8 | block[3]);
      if (skip < size && size - skip <= GBM_MAX_EXIF) {
        metadata->exif_size = uint32_t(size - skip);
        std::memcpy(metadata->exif, block.data() + skip, metadata->exif_size);
      }
    }
  }
  if (colourWanted) metadata->srgb = Transform(h).Active();
  return GBM_ERR_OK;
}

namespace {

// The picture libheif decoded, as rows of 8-bit samples: planes of R, G, B (and alpha), or
// one interleaved plane of RGB or RGBA.
struct Planes {
  const uint8_t *data[4] = {};
  size_t stride[4] = {};
  bool interleaved = false;

  const uint8_t *Row(int plane, int y) const { return data[plane] + stride[plane] * size_t(y); }

  // libheif converts a decoded colour image to RGB planes before anything else; asked for
  // nothing more, it hands those over and makes no interleaved copy of the whole picture.
  bool Take(const heif_image *image, int w, int h, bool alpha) {
    if (heif_image_get_colorspace(image) != heif_colorspace_RGB || heif_image_get_chroma_format(image) != heif_chroma_444)
      return false;
    const heif_channel channels[4] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    for (int c = 0; c < (alpha ? 4 : 3); ++c)
      if (!Plane(image, channels[c], w, h, 1, c)) return false;
    return true;
  }
  bool TakeInterleaved(const heif_image *image, int w, int h, bool alpha) {
    interleaved = true;
    return Plane(image, heif_channel_interleaved, w, h, alpha ? 4 : 3, 0);
  }

 private:
  bool Plane(const heif_image *image, heif_channel channel, int w, int h, int samples, int c) {
    if (!heif_image_has_channel(image, channel) || heif_image_get_width(image, channel) != w ||
        heif_image_get_height(image, channel) != h || heif_image_get_bits_per_pixel_range(image, channel) != 8)
      return false;
    int rowBytes = 0;
    data[c] = heif_image_get_plane_readonly(image, channel, &rowBytes);
    stride[c] = size_t(std::max(rowBytes, 0));
    return data[c] && rowBytes >= w * samples;
  }
};

GBM_ERR Decode(const Opened &o, const heif_decoding_options *opts, heif_colorspace space, heif_chroma chroma,
               Image *out) {
  heif_image *raw = nullptr;
  heif_error err = heif_decode_image(o.handle.get(), &raw, space, chroma, opts);
  out->reset(raw);
  if (err.code == heif_error_Memory_allocation_error) return GBM_ERR_MEM;
  if (err.code != heif_error_Ok || !raw) return GBM_ERR_READ;
  return GBM_ERR_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<HeifState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  Opened o;
  GBM_ERR rc = Open(fd, st->index, &o);
  if (rc != GBM_ERR_OK) return rc == GBM_ERR_BAD_OPTION ? GBM_ERR_READ : rc;
  std::unique_ptr<heif_decoding_options, OptionsFree> opts(heif_decoding_options_alloc());
  if (!opts) return GBM_ERR_MEM;
  opts->ignore_transformations = st->asStored;
  opts->convert_hdr_to_8bit = 1;
  Image image;
  Planes planes;
  if (o.planar) {
    GBM_ERR decoded = Decode(o, opts.get(), heif_colorspace_undefined, heif_chroma_undefined, &image);
    if (decoded != GBM_ERR_OK) return decoded;
    // A file whose configuration boxes belie its coded data is decoded again below.
    if (!planes.Take(image.get(), w, h, st->alpha)) image.reset();
  }
  if (!image) {
    GBM_ERR decoded = Decode(o, opts.get(), heif_colorspace_RGB,
                             st->alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    if (decoded != GBM_ERR_OK) return decoded;
    if (!planes.TakeInterleaved(image.get(), w, h, st->alpha)) return GBM_ERR_READ;
  }
  OnCores(h, uint64_t(w) * uint64_t(h), [&](int from, int to) {
    std::vector<uint8_t> rgba(planes.interleaved || !st->alpha ? 0 : size_t(w) * 4);
    for (int y = from; y < to; ++y) {
      uint8_t *dst = RowAt(data, stride, h, y, true);
      const uint8_t *src = planes.Row(0, y);
      if (planes.interleaved && st->alpha) {
        BlendRowRgba(src, dst, w, st->background);
      } else if (planes.interleaved) {
        for (int x = 0; x < w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
      } else {
        const uint8_t *r = src, *g = planes.Row(1, y), *b = planes.Row(2, y);
        if (st->alpha) {
          const uint8_t *a = planes.Row(3, y);
          for (int x = 0; x < w; ++x) rgba[4 * x] = r[x], rgba[4 * x + 1] = g[x], rgba[4 * x + 2] = b[x], rgba[4 * x + 3] = a[x];
          BlendRowRgba(rgba.data(), dst, w, st->background);
        } else {
          for (int x = 0; x < w; ++x) dst[3 * x] = b[x], dst[3 * x + 1] = g[x], dst[3 * x + 2] = r[x];
        }
      }
      std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
    }
  });
  image.reset();
  if (ColourWanted(header)) Transform(o.handle.get()).Rows(data, stride, w, h);
  return GBM_ERR_OK;
}

struct EncoderFree {
  void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};

// Called by heif_context_write with the finished file data; userdata is the Writer from Write.
// Returning an error makes heif_context_write fail, which Write reports as GBM_ERR_WRITE.
heif_error WriteOut(heif_context *, const void *data, size_t size, void *userdata) {
  auto *out = static_cast<Writer *>(userdata);
  out->Put(data, size);
  if (out->Failed()) return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *, const uint8_t *data,
              const Options &options) {
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, 24);
  long quality = options.Number("quality", 75);
  if (quality < 0 || quality > 100) return GBM_ERR_BAD_OPTION;
  const bool lossless = options.Has("lossless");
  if (!Heif::Get()) return GBM_ERR_NOT_SUPP;
  Context ctx(heif_context_alloc());
  if (!ctx) return GBM_ERR_MEM;
  heif_encoder *enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_AV1, &enc).code != heif_error_Ok)
    return GBM_ERR_NOT_SUPP;
  std::unique_ptr<heif_encoder, EncoderFree> encoder(enc);
  heif_image *raw = nullptr;
  if (heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code != heif_error_Ok)
    return GBM_ERR_MEM;
  Image image(raw);
  if (heif_image_add_plane(raw, heif_channel_interleaved, w, h, 8).code != heif_error_Ok) return GBM_ERR_MEM;
  int rowBytes = 0;
  uint8_t *plane = heif_image_get_plane(raw, heif_channel_interleaved, &rowBytes);
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = data + stride * size_t(h - 1 - y);
    uint8_t *dst = plane + size_t(rowBytes) * size_t(y);
    for (int x = 0; x < w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
  }
  std::unique_ptr<heif_encoding_options, EncodingOptionsFree> eo(heif_encoding_options_alloc());
  if (!eo) return GBM_ERR_MEM;
  heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
  if (!nclx) return GBM_ERR_MEM;
  std::unique_ptr<heif_color_profile_nclx, NclxFree> nclxOwner(nclx);
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->full_range_flag = 1;
  if (lossless) {
    // Lossless only when the pixels stay RGB: no conversion to YCbCr, no chroma subsampling.
    heif_encoder_set_lossless(enc, 1);
    heif_encoder_set_parameter_string(enc, "chroma", "444");
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
  } else {
    heif_encoder_set_lossy_quality(enc, int(quality));
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  }
  // The same description in the file's colr box as in the coded stream, or readers that go by
  // the box take RGB for YCbCr.
  eo->output_nclx_profile = nclx;
  if (heif_image_set_nclx_color_profile(raw, nclx).code != heif_error_Ok) return GBM_ERR_MEM;
  heif_image_handle *encoded = nullptr;
  heif_error err = heif_context_encode_image(ctx.get(), raw, enc, eo.get(), &encoded);
  if (err.code == heif_error_Memory_allocation_error) return GBM_ERR_MEM;
  if (err.code != heif_error_Ok) return GBM_ERR_NOT_SUPP;
  const std::vector<uint8_t> exif = UprightExif(options);
  if (!exif.empty()) err = heif_context_add_exif_metadata(ctx.get(), encoded, exif.data(), int(exif.size()));
  heif_image_handle_release(encoded);
  if (err.code != heif_error_Ok) return GBM_ERR_MEM;
  Writer out(fd);
  heif_writer writer{1, WriteOut};
  if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok) return GBM_ERR_WRITE;
  return out.Finish();
}

}  // namespace

// No write flags and no write function: this entry only reads.
const Format kHeifFormat = {"HEIF", "High Efficiency Image File (HEIC)", "HEIC HEIF HIF", 0,
                            ReadHeader, ReadPalette, ReadData, nullptr};
// Shares the three read functions with the HEIF entry, as Open accepts either kind; only AVIF can
// be written.
const Format kAvifFormat = {"AVIF", "AV1 Image File", "AVIF", GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
