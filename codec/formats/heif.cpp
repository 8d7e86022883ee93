// HEIF/HEIC and AVIF through libheif (one reader for both: the file says which codec it
// holds). Reads as 24 bits, alpha composited over the background; deeper samples become
// 8 bits. The file's transforms (rotation, mirroring, crop) are applied by libheif, so the
// header gives the upright size; "noorient" reads the coded picture as stored. Without
// "index=N" the primary image is read, with it the N-th top-level image of the file.
// Writes AVIF at 24 bits: "quality=" (0 to 100, default 75) or "lossless".
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "format.h"
#include "io.h"
#include "library.h"
#include "pixels.h"

namespace codec {
namespace {

// libheif, loaded when a HEIF or AVIF file is first read or written.
#define HEIF_FUNCTIONS(X, A) \
  X(A, heif_check_filetype) \
  X(A, heif_context_add_exif_metadata) \
  X(A, heif_context_alloc) \
  X(A, heif_context_encode_image) \
  X(A, heif_context_free) \
  X(A, heif_context_get_encoder_for_format) \
  X(A, heif_context_get_image_handle) \
  X(A, heif_context_get_list_of_top_level_image_IDs) \
  X(A, heif_context_get_number_of_top_level_images) \
  X(A, heif_context_get_primary_image_handle) \
  X(A, heif_context_read_from_memory_without_copy) \
  X(A, heif_context_set_maximum_image_size_limit) \
  X(A, heif_context_write) \
  X(A, heif_decode_image) \
  X(A, heif_decoding_options_alloc) \
  X(A, heif_decoding_options_free) \
  X(A, heif_encoder_release) \
  X(A, heif_encoder_set_lossless) \
  X(A, heif_encoder_set_lossy_quality) \
  X(A, heif_encoder_set_parameter_string) \
  X(A, heif_encoding_options_alloc) \
  X(A, heif_encoding_options_free) \
  X(A, heif_image_add_plane) \
  X(A, heif_image_create) \
  X(A, heif_image_get_bits_per_pixel_range) \
  X(A, heif_image_get_height) \
  X(A, heif_image_get_plane) \
  X(A, heif_image_get_plane_readonly) \
  X(A, heif_image_get_width) \
  X(A, heif_image_handle_get_color_profile_type) \
  X(A, heif_image_handle_get_height) \
  X(A, heif_image_handle_get_ispe_height) \
  X(A, heif_image_handle_get_ispe_width) \
  X(A, heif_image_handle_get_list_of_metadata_block_IDs) \
  X(A, heif_image_handle_get_metadata) \
  X(A, heif_image_handle_get_metadata_size) \
  X(A, heif_image_handle_get_nclx_color_profile) \
  X(A, heif_image_handle_get_number_of_metadata_blocks) \
  X(A, heif_image_handle_get_raw_color_profile) \
  X(A, heif_image_handle_get_raw_color_profile_size) \
  X(A, heif_image_handle_get_width) \
  X(A, heif_image_handle_has_alpha_channel) \
  X(A, heif_image_handle_release) \
  X(A, heif_image_release) \
  X(A, heif_image_set_nclx_color_profile) \
  X(A, heif_nclx_color_profile_alloc) \
  X(A, heif_nclx_color_profile_free)

CODEC_LAZY_LIBRARY(Heif, HEIF_FUNCTIONS, HEIF_SONAME)

struct HeifState {
  int32_t index;  // -1: the primary image
  uint8_t alpha, asStored;
  Rgb background;
};

// Largest file read whole; far above any picture of 65535 x 65535 pixels' worth of HEVC/AV1.
constexpr uint64_t kMaxFile = uint64_t(1) << 30;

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

// The file and the image a read is about, open in libheif.
struct Opened {
  std::vector<uint8_t> bytes;
  Context context;
  Handle handle;
};

GBM_ERR Open(int fd, int32_t index, Opened *o) {
  uint8_t head[12];
  if (ReadAt(fd, 0, head, sizeof(head)) != GBM_ERR_OK || std::memcmp(head + 4, "ftyp", 4) != 0)
    return GBM_ERR_BAD_MAGIC;
  if (!Heif::Get()) return GBM_ERR_NOT_SUPP;
  heif_filetype_result kind = heif_check_filetype(head, sizeof(head));
  if (kind == heif_filetype_no) return GBM_ERR_BAD_MAGIC;
  if (kind == heif_filetype_yes_unsupported) return GBM_ERR_NOT_SUPP;
  int64_t size = FileSize(fd);
  if (size < 12 || uint64_t(size) > kMaxFile) return GBM_ERR_READ;
  o->bytes.resize(size_t(size));
  if (ReadAt(fd, 0, o->bytes.data(), o->bytes.size()) != GBM_ERR_OK) return GBM_ERR_READ;
  o->context.reset(heif_context_alloc());
  if (!o->context) return GBM_ERR_MEM;
  heif_context_set_maximum_image_size_limit(o->context.get(), GBM_MAX_DIMENSION);
  if (heif_context_read_from_memory_without_copy(o->context.get(), o->bytes.data(), o->bytes.size(), nullptr).code !=
      heif_error_Ok)
    return GBM_ERR_READ;
  heif_image_handle *h = nullptr;
  if (index < 0) {
    if (heif_context_get_primary_image_handle(o->context.get(), &h).code != heif_error_Ok) return GBM_ERR_READ;
  } else {
    int n = heif_context_get_number_of_top_level_images(o->context.get());
    if (index >= n) return GBM_ERR_BAD_OPTION;
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    if (heif_context_get_list_of_top_level_image_IDs(o->context.get(), ids.data(), n) != n) return GBM_ERR_READ;
    if (heif_context_get_image_handle(o->context.get(), ids[size_t(index)], &h).code != heif_error_Ok)
      return GBM_ERR_READ;
  }
  o->handle.reset(h);
  return GBM_ERR_OK;
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<HeifState>(header);
  st->background = Background(options);
  st->asStored = options.Has("noorient");
  long index = -1;
  if (options.Has("index") && !options.Index(65535, &index)) return GBM_ERR_BAD_OPTION;
  st->index = int32_t(index);
  Opened o;
  GBM_ERR rc = Open(fd, st->index, &o);
  if (rc != GBM_ERR_OK) return rc;
  const heif_image_handle *h = o.handle.get();
  header->w = st->asStored ? heif_image_handle_get_ispe_width(h) : heif_image_handle_get_width(h);
  header->h = st->asStored ? heif_image_handle_get_ispe_height(h) : heif_image_handle_get_height(h);
  header->bpp = 24;
  st->alpha = heif_image_handle_has_alpha_channel(h) != 0;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *) { return GBM_ERR_OK; }

// The colour space the pixels are in, when it is not sRGB: an ICC profile, or primaries.
ColourTransform Transform(const heif_image_handle *h) {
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
    const float p[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                        nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                        nclx->color_primary_white_x, nclx->color_primary_white_y};
    heif_nclx_color_profile_free(nclx);
    if (!srgb) return ColourTransform::FromPrimaries(p);
  }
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
  heif_image *raw = nullptr;
  heif_error err = heif_decode_image(o.handle.get(), &raw, heif_colorspace_RGB,
                                     st->alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, opts.get());
  Image image(raw);
  if (err.code == heif_error_Memory_allocation_error) return GBM_ERR_MEM;
  if (err.code != heif_error_Ok || !image) return GBM_ERR_READ;
  if (heif_image_get_width(raw, heif_channel_interleaved) != w ||
      heif_image_get_height(raw, heif_channel_interleaved) != h ||
      heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
    return GBM_ERR_READ;
  int rowBytes = 0;
  const uint8_t *plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &rowBytes);
  if (!plane || rowBytes < w * (st->alpha ? 4 : 3)) return GBM_ERR_READ;
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = plane + size_t(rowBytes) * size_t(y);
    uint8_t *dst = RowAt(data, stride, h, y, true);
    if (st->alpha) {
      BlendRowRgba(src, dst, w, st->background);
    } else {
      for (int x = 0; x < w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
    }
    std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
  }
  if (ColourWanted(header)) Transform(o.handle.get()).Rows(data, stride, w, h);
  return GBM_ERR_OK;
}

struct EncoderFree {
  void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};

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

const Format kHeifFormat = {"HEIF", "High Efficiency Image File (HEIC)", "HEIC HEIF HIF", 0,
                            ReadHeader, ReadPalette, ReadData, nullptr};
const Format kAvifFormat = {"AVIF", "AV1 Image File", "AVIF", GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
