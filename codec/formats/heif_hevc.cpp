// The HEVC decoder libheif calls for HEIC, in place of the one it brings: that one runs
// libde265 on a single worker thread, so a 24-megapixel photo decodes on one core. This one
// starts the worker threads a read allows, with which libde265 decodes wavefront rows, tiles
// and the in-loop filters side by side; the picture it hands over is the same.
#include <libde265/de265.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "heif_decoders.h"

namespace codec {
namespace {

// libde265, loaded with libheif, which links it too.
#define DE265_FUNCTIONS(X, A) \
  X(A, de265_decode) \
  X(A, de265_flush_data) \
  X(A, de265_free_decoder) \
  X(A, de265_get_bits_per_pixel) \
  X(A, de265_get_chroma_format) \
  X(A, de265_get_image_colour_primaries) \
  X(A, de265_get_image_full_range_flag) \
  X(A, de265_get_image_height) \
  X(A, de265_get_image_matrix_coefficients) \
  X(A, de265_get_image_plane) \
  X(A, de265_get_image_transfer_characteristics) \
  X(A, de265_get_image_width) \
  X(A, de265_get_next_picture) \
  X(A, de265_new_decoder) \
  X(A, de265_push_NAL) \
  X(A, de265_release_next_picture) \
  X(A, de265_start_worker_threads)

CODEC_LAZY_LIBRARY(De265, DE265_FUNCTIONS, DE265_SONAME)

heif_error Error(heif_error_code code = heif_error_Decoder_plugin_error,
                 heif_suberror_code sub = heif_suberror_Unspecified) {
  return {code, sub, "HEVC decoding failed"};
}
const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

struct DecoderFree {
  void operator()(de265_decoder_context *c) const { de265_free_decoder(c); }
};
struct Decoder {
  std::unique_ptr<de265_decoder_context, DecoderFree> context;
};
struct ImageFree {
  void operator()(heif_image *i) const { heif_image_release(i); }
};

const char *Name() { return "libde265 (Vimora)"; }
void Nothing() {}
int Supports(heif_compression_format format) {
  return format == heif_compression_HEVC ? OurDecoderPriority() : 0;
}

heif_error New(void **out) {
  auto *d = new (std::nothrow) Decoder;
  if (!d) return Error(heif_error_Memory_allocation_error);
  d->context.reset(de265_new_decoder());
  if (!d->context) {
    delete d;
    return Error(heif_error_Memory_allocation_error);
  }
  // Without workers libde265 decodes on the calling thread; one worker would only hand the
  // work over to it.
  const int n = hevc::threads.load();
  if (n > 1) de265_start_worker_threads(d->context.get(), std::min(n, 32));
  *out = d;
  return kOk;
}

void Free(void *raw) { delete static_cast<Decoder *>(raw); }

// libheif hands over the parameter sets and then the picture's NAL units, each behind its
// length in four bytes.
heif_error Push(void *raw, const void *bytes, size_t size) {
  auto *d = static_cast<Decoder *>(raw);
  const auto *at = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < size;) {
    if (size - i < 4) return Error(heif_error_Decoder_plugin_error, heif_suberror_End_of_data);
    const size_t n = size_t(at[i]) << 24 | size_t(at[i + 1]) << 16 | size_t(at[i + 2]) << 8 | at[i + 3];
    i += 4;
    if (n > size - i || n > size_t(INT32_MAX)) return Error(heif_error_Decoder_plugin_error, heif_suberror_End_of_data);
    if (de265_push_NAL(d->context.get(), at + i, int(n), 0, nullptr) != DE265_OK)
      return Error(heif_error_Memory_allocation_error);
    i += n;
  }
  return kOk;
}

heif_error Convert(const de265_image *picture, heif_image **out) {
  heif_chroma chroma;
  switch (de265_get_chroma_format(picture)) {
    case de265_chroma_mono: chroma = heif_chroma_monochrome; break;
    case de265_chroma_420: chroma = heif_chroma_420; break;
    case de265_chroma_422: chroma = heif_chroma_422; break;
    case de265_chroma_444: chroma = heif_chroma_444; break;
    default: return Error();
  }
  DecodedPlanes planes{de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                       de265_get_image_width(picture, 1), de265_get_image_height(picture, 1), {}, chroma, {}, {},
                       uint16_t(de265_get_image_colour_primaries(picture)),
                       uint16_t(de265_get_image_transfer_characteristics(picture)),
                       uint16_t(de265_get_image_matrix_coefficients(picture)),
                       de265_get_image_full_range_flag(picture) != 0};
  for (int c = 0; c < (chroma == heif_chroma_monochrome ? 1 : 3); ++c) {
    int stride = 0;
    planes.data[c] = de265_get_image_plane(picture, c, &stride);
    planes.stride[c] = stride;
    planes.bits[c] = de265_get_bits_per_pixel(picture, c);
    if (!planes.data[c]) return Error();
  }
  return ToHeifImage(planes, out);
}

// Decodes what was pushed; of several pictures (a damaged stream) the last is kept, and a
// decoding error ends the stream where it stands, as with libheif's own decoder. A stream
// that gives no picture at all is refused.
heif_error Decode(void *raw, heif_image **out) {
  auto *d = static_cast<Decoder *>(raw);
  de265_decoder_context *context = d->context.get();
  de265_flush_data(context);
  std::unique_ptr<heif_image, ImageFree> kept;
  for (int more = 1; more;) {
    more = 0;
    if (de265_decode(context, &more) != DE265_OK) break;
    if (const de265_image *picture = de265_get_next_picture(context)) {
      heif_image *made = nullptr;
      heif_error err = Convert(picture, &made);
      de265_release_next_picture(context);
      if (err.code != heif_error_Ok) return err;
      kept.reset(made);
    }
  }
  if (!kept) return Error();
  *out = kept.release();
  return kOk;
}

void Strict(void *, int) {}

const heif_decoder_plugin kPlugin = {3, Name, Nothing, Nothing, Supports, New, Free, Push, Decode, Strict, "libde265-vimora"};

}  // namespace

namespace hevc {

std::atomic<int> threads{1};

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (De265::Get()) heif_register_decoder_plugin(&kPlugin);
  });
}

}  // namespace hevc
}  // namespace codec
