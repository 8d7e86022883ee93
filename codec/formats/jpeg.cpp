// JPEG through libjpeg-turbo. Colour images decode as blue-green-red straight into their
// bottom-up rows; grey images read as 8 bits with a grey palette; CMYK and YCCK become RGB.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "format.h"
#include "io.h"
#include "orientation.h"
#include "pixels.h"
#include "read_budget.h"

namespace codec {
namespace {

struct JpegState {
  uint8_t errok, grey, cmyk;
};

constexpr size_t kInputBuffer = 64 * 1024;
// Every scan of a progressive file walks the whole image, so the count bounds the time. Real
// encoders write at most a few dozen (libjpeg's own scripts: 10 for colour, 18 for CMYK).
constexpr int kMaxScans = 32;
// With errok a scan whose data ends early still walks the whole image; a progressive file
// with more such scans than this is garbage, not a damaged picture worth the time.
constexpr int kMaxShortScans = 4;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool errok;
  int shortScans;    // scans of a progressive file that ran out of data
  int lastShortScan;
};

// The code for a decode that ended in error: memory when libjpeg's limit refused its
// whole-image buffers.
GBM_ERR Failure(const ErrorManager &err) {
  return err.pub.msg_code == JERR_NO_BACKING_STORE || err.pub.msg_code == JERR_OUT_OF_MEMORY ? GBM_ERR_MEM
                                                                                               : GBM_ERR_READ;
}

// Ends the decode with libjpeg's own text for what it met as the reason.
[[noreturn]] void Stop(j_common_ptr cinfo) {
  auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = {};
  err->pub.format_message(cinfo, text);
  Because(Failure(*err), std::string(err->pub.msg_code == JWRN_JPEG_EOF ? "truncated: " : "") + text);
  longjmp(err->jump, 1);
}

void OnError(j_common_ptr cinfo) { Stop(cinfo); }

// libjpeg reports damaged or missing data as warnings and goes on; without "errok" that is
// an error like any other broken file.
void OnMessage(j_common_ptr cinfo, int level) {
  auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  if (level >= 0) return;
  if (err->errok) {
    if (err->pub.msg_code != JWRN_HIT_MARKER || !cinfo->is_decompressor) return;
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!d->progressive_mode || d->input_scan_number == err->lastShortScan) return;
    err->lastShortScan = d->input_scan_number;
    if (++err->shortScans > kMaxShortScans) Stop(cinfo);
    return;
  }
  switch (err->pub.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      Stop(cinfo);
    default:
      break;
  }
}

void OnProgress(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

// What the reader keeps of the application markers: the first Exif block (for the
// orientation) and the chunks of an ICC profile. libjpeg's own saving would keep every marker
// of a kind whole, 64 KB each however many a file holds; the others are skipped unread.
struct Markers {
  bool wantExif = false, wantIcc = false;
  std::vector<uint8_t> exif;  // from "Exif\0\0" on
  std::vector<std::vector<uint8_t>> icc;  // by sequence number, 1 to iccCount
  int iccCount = 0;
  bool iccBroken = false;  // chunks that disagree: no profile, as libjpeg's own reader has it

  // The profile's chunks joined, or nothing.
  std::vector<uint8_t> Profile() const {
    std::vector<uint8_t> out;
    if (iccBroken || iccCount == 0) return out;
    for (int i = 1; i <= iccCount; ++i)
      if (icc[size_t(i)].empty()) return {};
    for (int i = 1; i <= iccCount; ++i) out.insert(out.end(), icc[size_t(i)].begin(), icc[size_t(i)].end());
    return out;
  }
  // Markers that come later (between the scans, at the end) are skipped like the rest.
  void Done() {
    wantExif = wantIcc = false;
    exif = {};
    icc = {};
  }
};

constexpr size_t kIccHeader = 14;  // "ICC_PROFILE\0", sequence number, count

// Source manager reading the caller's descriptor from offset 0.
struct Source {
  jpeg_source_mgr pub;
  int fd;
  uint64_t offset;
  bool errok;
  int endRow;  // the output row being decoded when the data ran out, or -1
  Markers *markers;
  uint8_t buffer[kInputBuffer];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto *src = reinterpret_cast<Source *>(cinfo->src);
  ssize_t got = ReadUpTo(src->fd, src->offset, src->buffer, kInputBuffer);
  if (got <= 0) {
    // Without errok a short file is an error; with it the decoder sees end markers (as often
    // as it asks) and finishes the image with what it has.
    if (!src->errok) ERREXIT(cinfo, JERR_INPUT_EOF);
    if (src->endRow < 0) src->endRow = int(cinfo->output_scanline);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  } else {
    src->offset += uint64_t(got);
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(got);
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long n) {
  auto *src = reinterpret_cast<Source *>(cinfo->src);
  if (n <= 0) return;
  if (size_t(n) <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= size_t(n);
    return;
  }
  src->offset += uint64_t(n) - src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

// n bytes of marker data through the source into dst.
void ReadInput(j_decompress_ptr cinfo, uint8_t *dst, size_t n) {
  jpeg_source_mgr *src = cinfo->src;
  while (n > 0) {
    if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);
    size_t k = std::min(n, src->bytes_in_buffer);
    std::memcpy(dst, src->next_input_byte, k);
    src->next_input_byte += k;
    src->bytes_in_buffer -= k;
    dst += k;
    n -= k;
  }
}

// APP1 and APP2: looks at the identifier, keeps what Markers wants and skips the rest.
boolean OnApplicationMarker(j_decompress_ptr cinfo) {
  auto *src = reinterpret_cast<Source *>(cinfo->src);
  Markers &m = *src->markers;
  uint8_t field[2];
  ReadInput(cinfo, field, 2);
  const size_t length = size_t(field[0]) << 8 | field[1];
  if (length < 2) ERREXIT(cinfo, JERR_BAD_LENGTH);
  const size_t n = length - 2;
  uint8_t id[kIccHeader];
  const size_t head = std::min(n, kIccHeader);
  ReadInput(cinfo, id, head);
  std::vector<uint8_t> *into = nullptr;
  size_t keepFrom = 0;
  if (cinfo->unread_marker == JPEG_APP0 + 1) {
    if (m.wantExif && m.exif.empty() && head >= 6 && std::memcmp(id, "Exif\0\0", 6) == 0) into = &m.exif;
  } else if (m.wantIcc && head == kIccHeader && std::memcmp(id, "ICC_PROFILE", 12) == 0) {
    const int seq = id[12], count = id[13];
    if (seq < 1 || seq > count || (m.iccCount != 0 && count != m.iccCount) || !m.icc[size_t(seq)].empty()) {
      m.iccBroken = true;
    } else if (n > kIccHeader) {
      m.iccCount = count;
      into = &m.icc[size_t(seq)];
      keepFrom = kIccHeader;
    }
  }
  if (!into) {
    if (n > head) (*cinfo->src->skip_input_data)(cinfo, long(n - head));
    return TRUE;
  }
  into->assign(id + keepFrom, id + head);
  into->resize(n - keepFrom);
  ReadInput(cinfo, into->data() + (head - keepFrom), n - head);
  return TRUE;
}

// One decompressor for one call, set up on the caller's descriptor.
class Decoder {
 public:
  Decoder(int fd, bool errok) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.errok = errok;
    src.fd = fd;
    src.offset = 0;
    src.errok = errok;
    src.endRow = -1;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInput;
    src.pub.skip_input_data = SkipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.markers = &markers;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
    progress.progress_monitor = OnProgress;
  }
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  // Call after Create(): the markers of the kinds wanted go to `markers`, the rest are skipped.
  void KeepMarkers(bool exif, bool icc) {
    markers.wantExif = exif;
    markers.wantIcc = icc;
    if (icc) markers.icc.resize(256);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, OnApplicationMarker);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, OnApplicationMarker);
  }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // Call right after setjmp(err.jump) succeeded.
  void Create() {
    jpeg_create_decompress(&cinfo);
    created = true;
    cinfo.src = &src.pub;
    cinfo.progress = &progress;
  }

  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  Source src{};
  jpeg_progress_mgr progress{};
  Markers markers;
  bool created = false;
};

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<JpegState>(header);
  st->errok = options.Has("errok");
  uint8_t magic[3];
  if (ReadAt(fd, 0, magic, 3) != GBM_ERR_OK || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF)
    return GBM_ERR_BAD_MAGIC;
  auto d = std::make_unique<Decoder>(fd, false);
  d->err.errok = st->errok;
  if (setjmp(d->err.jump)) return Failure(d->err);
  d->Create();
  d->KeepMarkers(true, false);
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return GBM_ERR_READ;
  if (!d->markers.exif.empty()) SetOrientation(header, ExifOrientation(d->markers.exif.data(), d->markers.exif.size()));
  d->markers.Done();
  header->w = int(d->cinfo.image_width);
  header->h = int(d->cinfo.image_height);
  J_COLOR_SPACE cs = d->cinfo.jpeg_color_space;
  st->grey = cs == JCS_GRAYSCALE;
  st->cmyk = cs == JCS_CMYK || cs == JCS_YCCK;
  header->bpp = st->grey ? 8 : 24;
  return GBM_ERR_OK;
}

}  // namespace

GBM_ERR ReadJpegMetadata(int fd, bool colourWanted, GbmMetadata *metadata) {
  uint8_t magic[3];
  if (ReadAt(fd, 0, magic, 3) != GBM_ERR_OK || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF)
    return GBM_ERR_OK;
  auto d = std::make_unique<Decoder>(fd, false);
  if (setjmp(d->err.jump)) return GBM_ERR_OK;
  d->Create();
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return GBM_ERR_OK;
  for (jpeg_saved_marker_ptr m = d->cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && m->data_length - 6 <= GBM_MAX_EXIF &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0 && metadata->exif_size == 0) {
      metadata->exif_size = m->data_length - 6;
      std::memcpy(metadata->exif, m->data + 6, metadata->exif_size);
    }
  JOCTET *profile = nullptr;
  unsigned int profileSize = 0;
  // As the reader: only colour pictures are converted.
  if (colourWanted && d->cinfo.jpeg_color_space != JCS_GRAYSCALE && jpeg_read_icc_profile(&d->cinfo, &profile, &profileSize)) {
    metadata->srgb = ColourTransform(profile, profileSize).Active();
    free(profile);
  }
  return GBM_ERR_OK;
}

namespace {

GBM_ERR ReadPalette(int, GbmImageHeader *, GbmPaletteEntry *palette) {
  GreyPalette(palette, 8);
  return GBM_ERR_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<JpegState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  auto d = std::make_unique<Decoder>(fd, st->errok != 0);
  std::vector<JSAMPROW> rows(static_cast<size_t>(h));
  std::vector<uint8_t> cmykRow, icc;
  std::unique_ptr<BandConverter> colour;  // before setjmp: an error still ends its workers
  std::unique_ptr<RowSlices> slices;      // and frees its slice
  if (setjmp(d->err.jump)) return Failure(d->err);
  d->Create();
  // Progressive files hold the whole image's coefficients; libjpeg refuses beyond this.
  d->cinfo.mem->max_memory_to_use = long(ReadBudget(w, h, header->bpp));
  jpeg_decompress_struct &c = d->cinfo;
  d->KeepMarkers(false, header->bpp == 24 && ColourWanted(header));
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return GBM_ERR_READ;
  icc = d->markers.Profile();
  d->markers.Done();
  if (int(c.image_width) != w || int(c.image_height) != h) return GBM_ERR_READ;
  bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  const bool multiScan = jpeg_has_multiple_scans(&c);
  c.out_color_space = st->grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&c);
  if (int(c.output_width) != w || int(c.output_height) != h) return GBM_ERR_READ;
  size_t used = size_t(w) * size_t(c.output_components);
  // Once a single-scan file's data has ended, every later row is filler: stop decoding.
  auto more = [&c, &d, multiScan] { return c.output_scanline < c.output_height && (multiScan || d->src.endRow < 0); };
  if (!cmyk && icc.empty()) {
    // Rows reach the buffer a slice at a time (see RowSlices), with their padding.
    slices = std::make_unique<RowSlices>(data, stride, size_t(h));
    while (more()) {
      const size_t y = c.output_scanline, end = slices->SliceEnd(y);
      for (size_t r = y; r < end; ++r) rows[r] = slices->Row(r);
      JDIMENSION got = jpeg_read_scanlines(&c, rows.data() + y, JDIMENSION(end - y));
      if (got == 0) return GBM_ERR_READ;
      for (size_t r = y; r < y + got; ++r) {
        if (used < stride) std::memset(rows[r] + used, 0, stride - used);
        slices->Stored(r);
      }
    }
    // A file that broke off: the rows of its last slice reach the buffer too.
    if (c.output_scanline > 0) slices->Flush(c.output_scanline - 1);
    used = stride;
  } else if (!cmyk) {
    for (int y = 0; y < h; ++y) rows[size_t(y)] = RowAt(data, stride, h, y, true);
    colour = std::make_unique<BandConverter>(ColourTransform(icc.data(), icc.size()), data, stride, w, h);
    while (more()) {
      JDIMENSION got = jpeg_read_scanlines(&c, rows.data() + c.output_scanline, c.output_height - c.output_scanline);
      if (got == 0) return GBM_ERR_READ;
      colour->Decoded(int(c.output_scanline));
    }
    colour->Finish();
  } else {
    // Adobe writes CMYK inverted; convert each row to blue-green-red as it arrives.
    bool inverted = c.saw_Adobe_marker;
    cmykRow.resize(size_t(w) * 4);
    JSAMPROW in = cmykRow.data();
    while (more()) {
      int y = int(c.output_scanline);
      if (jpeg_read_scanlines(&c, &in, 1) != 1) return GBM_ERR_READ;
      uint8_t *row = RowAt(data, stride, h, y, true);
      for (int x = 0; x < w; ++x) {
        const uint8_t *p = &cmykRow[size_t(x) * 4];
        if (inverted) CmykToBgr(255u - p[0], 255u - p[1], 255u - p[2], 255u - p[3], row + x * 3);
        else CmykToBgr(p[0], p[1], p[2], p[3], row + x * 3);
      }
    }
    used = size_t(w) * 3;
  }
  if (used < stride)
    for (int y = 0; y < h; ++y) std::memset(RowAt(data, stride, h, y, true) + used, 0, stride - used);
  if (c.output_scanline < c.output_height) jpeg_abort_decompress(&c);
  else jpeg_finish_decompress(&c);
  // A single-scan file that broke off: the rows from where the data ended are filler, made
  // zero as for every format. (A progressive file is a whole picture of lower quality.)
  if (d->src.endRow >= 0 && !multiScan)
    for (int y = d->src.endRow; y < h; ++y) std::memset(RowAt(data, stride, h, y, true), 0, stride);
  return GBM_ERR_OK;
}

// Destination manager appending to the caller's descriptor through a Writer.
struct Destination {
  jpeg_destination_mgr pub;
  Writer *out;
  uint8_t buffer[kInputBuffer];
};

void InitDestination(j_compress_ptr cinfo) {
  auto *dst = reinterpret_cast<Destination *>(cinfo->dest);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kInputBuffer;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  auto *dst = reinterpret_cast<Destination *>(cinfo->dest);
  dst->out->Put(dst->buffer, kInputBuffer);
  if (dst->out->Failed()) ERREXIT(cinfo, JERR_FILE_WRITE);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kInputBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto *dst = reinterpret_cast<Destination *>(cinfo->dest);
  dst->out->Put(dst->buffer, kInputBuffer - dst->pub.free_in_buffer);
}

struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  Destination dst{};
  bool created = false;
  ~Encoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
              const uint8_t *data, const Options &options) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  long quality = options.Number("quality", 75);
  if (quality < 1 || quality > 100) return GBM_ERR_BAD_OPTION;
  const size_t stride = Stride(w, bpp);
  // An 8-bit image whose palette is grey is written as a grey JPEG; any other palette goes
  // through its colours.
  bool grey = false;
  if (bpp == 8) {
    grey = true;
    for (int i = 0; i < 256 && grey; ++i) grey = palette[i].r == palette[i].g && palette[i].g == palette[i].b;
  }
  Writer out(fd);
  auto e = std::make_unique<Encoder>();
  std::vector<uint8_t> row(bpp == 8 ? size_t(w) * (grey ? 1 : 3) : 0);
  std::vector<uint8_t> exif = UprightExif(options);
  if (!exif.empty()) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
  std::vector<uint8_t> profile = TagsSrgb(options) && !grey ? SrgbProfile() : std::vector<uint8_t>();
  if (setjmp(e->err.jump)) return out.Failed() ? GBM_ERR_WRITE : GBM_ERR_MEM;
  e->cinfo.err = jpeg_std_error(&e->err.pub);
  e->err.pub.error_exit = OnError;
  e->err.pub.emit_message = OnMessage;
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_compress_struct &c = e->cinfo;
  e->dst.out = &out;
  e->dst.pub.init_destination = InitDestination;
  e->dst.pub.empty_output_buffer = EmptyOutput;
  e->dst.pub.term_destination = TermDestination;
  c.dest = &e->dst.pub;
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : bpp == 24 ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, int(quality), TRUE);
  // An EXIF file starts with its APP1 segment, which takes the place of JFIF's.
  if (!exif.empty()) c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  if (!exif.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  if (!profile.empty()) jpeg_write_icc_profile(&c, profile.data(), unsigned(profile.size()));
  while (c.next_scanline < c.image_height) {
    const uint8_t *src = data + stride * size_t(h - 1 - int(c.next_scanline));
    JSAMPROW line;
    if (bpp == 24) {
      line = const_cast<JSAMPROW>(src);  // libjpeg only reads the row
    } else {
      for (int x = 0; x < w; ++x) {
        const GbmPaletteEntry &p = palette[src[x]];
        if (grey) row[size_t(x)] = p.r;
        else row[size_t(x) * 3] = p.r, row[size_t(x) * 3 + 1] = p.g, row[size_t(x) * 3 + 2] = p.b;
      }
      line = row.data();
    }
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  return out.Finish();
}

}  // namespace

const Format kJpegFormat = {"JPEG", "JPEG File Interchange Format", "JPG JPEG JPE JFIF", GBM_FT_W8 | GBM_FT_W24,
                            ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
