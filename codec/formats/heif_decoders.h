// What the HEIF reader and the coded-image decoders it registers with libheif share: libheif,
// loaded on first use, and the hand-over of a decoded picture's planes.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "library.h"

namespace codec {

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
  X(A, heif_context_get_primary_image_ID) \
  X(A, heif_context_read_from_reader) \
  X(A, heif_context_set_max_decoding_threads) \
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
  X(A, heif_register_decoder_plugin) \
  X(A, heif_image_create) \
  X(A, heif_image_get_bits_per_pixel_range) \
  X(A, heif_image_get_chroma_format) \
  X(A, heif_image_get_colorspace) \
  X(A, heif_image_get_height) \
  X(A, heif_image_get_plane) \
  X(A, heif_image_get_plane_readonly) \
  X(A, heif_image_get_width) \
  X(A, heif_image_has_channel) \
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
  X(A, heif_nclx_color_profile_free) \
  X(A, heif_nclx_color_profile_set_color_primaries) \
  X(A, heif_nclx_color_profile_set_matrix_coefficients) \
  X(A, heif_nclx_color_profile_set_transfer_characteristics)

CODEC_LAZY_LIBRARY(Heif, HEIF_FUNCTIONS, HEIF_SONAME)

// A decoder's picture as libheif takes it: YCbCr planes (or one grey plane) of 1 or 2 bytes a
// sample, with the colour description the coded stream carries.
struct DecodedPlanes {
  int w, h, chromaW, chromaH;
  int bits[3];  // a plane's samples (HEVC may code chroma deeper than luma)
  heif_chroma chroma;
  const uint8_t *data[3];
  ptrdiff_t stride[3];
  uint16_t primaries, transfer, matrix;
  bool fullRange;
};

// Copies the planes into a new libheif image (*out, the caller's), or says why not.
heif_error ToHeifImage(const DecodedPlanes &planes, heif_image **out);

// The HEVC decoder (libde265 with its worker threads) libheif calls for HEIC.
namespace hevc {
// Set by a read before it decodes: the worker threads each decoder starts. Only a hint:
// reads on other threads may set it between.
extern std::atomic<int> threads;
// Puts the decoder in front of libheif's own, once; without libde265 libheif keeps its own.
void Register();
}  // namespace hevc

// Tests: true hands HEVC and AV1 back to libheif's own decoders, to compare the pictures.
void UseLibheifDecoders(bool yes);
// The priority a decoder of ours claims its format with: none while libheif's are wanted.
int OurDecoderPriority();

}  // namespace codec
