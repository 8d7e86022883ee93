/* The image codec library: reads and writes image files through a caller's open descriptor.
   Pixels: 1, 4 or 8 bits per pixel with a palette, or 24 bits blue-green-red; rows bottom-up,
   each row padded to a multiple of 4 bytes: stride = ((bpp * w + 31) / 32) * 4.
   Reading reduces every image to that model: grey images read as 8 bits with a grey palette,
   2-bit images as 4 bits, 16-bit samples keep their high byte, and images with alpha read as
   24 bits composited over black (or over the colour of the option "background=RRGGBB").
   Option texts: words separated by blanks or commas, any case; unknown words are ignored.
   "errok" makes a reader deliver what it decoded of a truncated image, the rest zeroed.
   The library keeps nothing between calls but what the header's private area holds, and
   allocates nothing that outlives a call: a caller may stop after any call. */
#ifndef GBM_H
#define GBM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int GBM_ERR;
#define GBM_ERR_OK 0         /* success */
#define GBM_ERR_MEM 1        /* not enough memory */
#define GBM_ERR_NOT_SUPP 2   /* the format cannot do this (e.g. write at this bit count) */
#define GBM_ERR_BAD_OPTION 3 /* an option value is out of range (e.g. index=N past the last image),
                                or a bad argument: a null pointer or a negative descriptor */
#define GBM_ERR_NOT_FOUND 4  /* no file type for this name, or a bad type index */
#define GBM_ERR_BAD_MAGIC 5  /* the data is not of this format */
#define GBM_ERR_BAD_SIZE 6   /* dimensions zero, over 65535, or a buffer of 2^31 bytes or more */
#define GBM_ERR_READ 7       /* corrupt or truncated data, or a read failed */
#define GBM_ERR_WRITE 8      /* a write failed */

#define GBM_MAX_DIMENSION 65535

typedef struct {
  int w;   /* width in pixels */
  int h;   /* height in pixels */
  int bpp; /* 1, 4, 8 or 24 */
  char priv[2000]; /* the library's own: what gbm_read_header learnt for the later calls */
} GbmImageHeader;

typedef struct {
  uint8_t r;
  uint8_t g;
  uint8_t b;
} GbmPaletteEntry;

/* Flags of a file type: what it can write. */
#define GBM_FT_W1 0x10
#define GBM_FT_W4 0x20
#define GBM_FT_W8 0x40
#define GBM_FT_W24 0x80

typedef struct {
  const char *short_name;  /* e.g. "Bitmap" */
  const char *long_name;   /* e.g. "Windows or OS/2 bitmap" */
  const char *extensions;  /* extensions without dots, separated by single blanks: "BMP VGA BGA" */
  int flags;               /* GBM_FT_W* */
} GbmFileType;

/* What the library may ask of the program that runs it. Every member may be null, and with none
   registered the library does without: it reads with pread, copies with memcpy, traces nothing.
   fill: reads up to bytes of the file fd from offset into dst as pread would, where dst is memory
     the caller fills faster itself (its heap's memory files); -2, having read nothing, elsewhere.
   write: copies bytes from src to dst as memcpy would, on the same terms; -2 elsewhere.
   pieces: the memory files under [dst, dst + bytes) in order, each bytes of file fds[i] from
     offsets[i], so that a decoder process can write a picture there in place; the count of
     pieces, 0 when the range is not such memory or needs more than max.
   trace: one line of the caller's event trace, "kind details". */
typedef struct {
  ssize_t (*fill)(int fd, uint64_t offset, void *dst, size_t bytes);
  ssize_t (*write)(void *dst, const void *src, size_t bytes);
  size_t (*pieces)(void *dst, size_t bytes, int *fds, uint64_t *offsets, uint64_t *lengths, size_t max);
  void (*trace)(const char *kind, const char *details);
} GbmServices;

/* Registers the caller's services (copied; null for none). Made once at start, before
   gbm_init and any other call, and not again while other threads use the library. */
void gbm_set_services(const GbmServices *services);

GBM_ERR gbm_init(void);
GBM_ERR gbm_query_n_filetypes(int *count);
GBM_ERR gbm_query_filetype(int ft, GbmFileType *type);
/* From the extension of the name alone (any case); the file need not exist. */
GBM_ERR gbm_guess_filetype(const char *name, int *ft);
GBM_ERR gbm_read_header(const char *name, int fd, int ft, GbmImageHeader *header, const char *options);
/* 2^bpp entries for 1 to 8 bits per pixel; nothing for 24 bits (still a success). */
GBM_ERR gbm_read_palette(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette);
GBM_ERR gbm_read_data(int fd, int ft, GbmImageHeader *header, uint8_t *data);
GBM_ERR gbm_write(const char *name, int fd, int ft, const GbmImageHeader *header,
                  const GbmPaletteEntry *palette, const uint8_t *data, const char *options);
/* What a saved file keeps of its source besides the pixels. */
#define GBM_MAX_EXIF 65527 /* what a JPEG APP1 segment holds after its "Exif\0\0" */
typedef struct {
  uint8_t exif[GBM_MAX_EXIF]; /* the source's EXIF block: a TIFF structure, no "Exif\0\0" before it */
  uint32_t exif_size;         /* 0: none */
  int srgb;                   /* the pixels were converted to sRGB: say so in the file */
} GbmMetadata;

/* The metadata of an image file, read without decoding pixels: its EXIF block (JPEG, PNG, WebP,
   HEIF, AVIF) and whether reading it with these options converts its colours to sRGB (an
   embedded profile or colour description that is not sRGB, and no "nocolor"; those and TIFF). A file of another type, or one without
   either, gives an empty record; only a bad argument is an error. */
GBM_ERR gbm_read_metadata(int fd, int ft, const char *options, GbmMetadata *metadata);
/* gbm_write that also stores the metadata, where the type carries it: the EXIF block in JPEG,
   PNG, WebP, TIFF, AVIF and JPEG XL with its orientation set to 1 (the pixels are upright), and
   an sRGB tag (JPEG, PNG, WebP, TIFF; AVIF and JPEG XL files are always tagged sRGB). */
GBM_ERR gbm_write_metadata(const char *name, int fd, int ft, const GbmImageHeader *header,
                           const GbmPaletteEntry *palette, const uint8_t *data, const char *options,
                           const GbmMetadata *metadata);

/* A short English text for an error code. */
const char *gbm_err(GBM_ERR code);
/* Why the last gbm_read_header, gbm_read_palette, gbm_read_data or gbm_read_metadata call of
   this thread failed, where the library knows more than its code says ("bit count 3 is not one
   a bitmap has", "truncated: ..."); else gbm_err's text for the code it returned; "ok" after a
   success. Valid until the thread's next call. */
const char *gbm_err_reason(void);

#ifdef __cplusplus
}
#endif

#endif
