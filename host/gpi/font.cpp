// FreeType + fontconfig behind the host's one UI font: a sans face, the fonts fontconfig falls
// back to for characters it lacks, and a built-in bitmap font where there is no font at all.
#include "font.h"

#include "builtin_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace host {
namespace gpi {
namespace {

// Turns text bytes into code points and code points into cached coverage bitmaps with their
// metrics. Everything hangs on one lazily built Font, reached through TheFont(): its constructor
// opens the UI face, or settles on the built-in bitmaps, and then measures a few letters for the
// metrics. After that a request goes through Get, which renders a missing glyph under the mutex
// and keeps it, so both fontconfig and FreeType are consulted once per character. PrepareUiFont
// can start that construction on a thread early; without it the first caller pays for it.
constexpr int kPixelSize = 12;

// Upper half of code page 437.
constexpr uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Strict decoding that gives up at the first malformed byte. Code points already pushed stay in
// out after a failure, so the caller has to clear it before trying another encoding.
bool DecodeUtf8(const unsigned char *s, size_t n, std::vector<uint32_t> *out) {
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    int extra;
    uint32_t min;
    if (c < 0x80) { out->push_back(c); ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; min = 0x10000; }
    else return false;
    // A sequence cut off by the end of the text is an error: E2 82 alone has i = 0, extra = 2, n =
    // 2, and 0 + 2 >= 2 stops before the loop reads past the end.
    if (i + size_t(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char b = s[i + k];
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below the minimum 0x80 for two bytes),
    // surrogates and values past the Unicode range.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += extra + 1;
  }
  return true;
}

// A face FreeType opened, closed with the font.
using FacePtr = std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)>;

class Font {
 public:
  // The order matters: the face and metrics must be settled before the Get calls at the end, since
  // Render picks the built-in glyphs whenever face_ is null.
  Font() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    config_ = FcInitLoadConfigAndFonts();
    if (library_) face_ = OpenMatch(0);
    if (face_) {
      // FreeType gives these in 1/64 pel, and adding 63 before the shift rounds up: an ascender of
      // 715 becomes 778 >> 6 = 12. The descender is negative below the baseline, hence the sign
      // change. Rounding each up can exceed the rounded height, so the line height is at least
      // their sum.
      const FT_Size_Metrics &m = face_->size->metrics;
      info_.ascent = int((m.ascender + 63) >> 6);
      info_.descent = int((-m.descender + 63) >> 6);
      info_.lineHeight = std::max(int((m.height + 63) >> 6), info_.ascent + info_.descent);
      maxAdvance_ = int((m.max_advance + 63) >> 6);
      if (face_->family_name) family_ = face_->family_name;
      if (face_->style_name) face_name_ = family_ + " " + face_->style_name;
    } else {
      // Every text would be invisible or blocks: say why once, and draw with the built-in font.
      std::fprintf(stderr, "vimora: no usable font (fontconfig offers none); texts are drawn in a built-in font\n");
      info_.ascent = kBuiltinAscent;
      info_.descent = kBuiltinRows - kBuiltinAscent;
      info_.lineHeight = kBuiltinRows + 1;
      maxAdvance_ = kBuiltinWidth;
      family_ = "fallback";
      face_name_ = "fallback";
    }
    // Average width over the lower-case letters and the blank, as dialog units want it.
    int total = 0, count = 0;
    for (uint32_t c = 'a'; c <= 'z'; ++c) { total += Get(c).advance; ++count; }
    total += Get(' ').advance; ++count;
    // Rounds to nearest over 27 glyphs: a total of 170 gives (170 + 13) / 27 = 6.
    info_.averageWidth = (total + count / 2) / count;
    xHeight_ = Get('x').top;
  }
  // The faces must be closed before the library: FT_Done_FreeType destroys faces still open, and
  // the FacePtr deleters would then run on freed ones.
  ~Font() {
    glyphs_.clear();
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }

  // The lock is held through rendering as well, because Render loads into a face's single glyph
  // slot and may add to faces_. The reference outlives the lock: each Glyph has its own heap
  // block, which a rehash does not move, and it is not changed once stored.
  const Glyph &Get(uint32_t cp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = glyphs_.find(cp);
    if (it != glyphs_.end()) return *it->second;
    auto glyph = std::make_unique<Glyph>(Render(cp));
    const Glyph &ref = *glyph;
    glyphs_.emplace(cp, std::move(glyph));
    return ref;
  }

  // The constructor fills these fields; the accessors at the end read them without taking mutex_.
  FontInfo info_;
  std::string family_ = "Sans";
  std::string face_name_ = "Sans";
  int maxAdvance_ = 0;
  int xHeight_ = 0;

 private:
  // The font file of the sans-serif face fontconfig matches (for cp, of one that has it: its
  // fallback fonts); false when there is none.
  bool Match(uint32_t cp, std::string *path, int *index) {
    if (!config_) return false;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
    if (!pattern) return false;
    if (cp) {
      if (FcCharSet *set = FcCharSetCreate()) {
        FcCharSetAddChar(set, cp);
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        // The pattern holds its own reference to the set, so ours is released here.
        FcCharSetDestroy(set);
      }
    }
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res;
    FcPattern *match = FcFontMatch(config_, pattern, &res);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8 *file = nullptr;
    FcCharSet *has = nullptr;
    *index = 0;
    // fontconfig answers with its nearest font even when that lacks cp, so the match's own
    // character set is checked. The file name belongs to match and has to be copied before match
    // is destroyed.
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
                 (!cp || (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                          FcCharSetHasChar(has, cp)));
    if (found) *path = reinterpret_cast<const char *>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, index);
    FcPatternDestroy(match);
    return found;
  }

  // A face of a font file at the UI size, opened once; null when FreeType cannot use it.
  FT_Face Open(const std::string &path, int index) {
    // The index is part of the key because one collection file can hold several faces.
    auto key = std::make_pair(path, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.get();
    FT_Face face = nullptr;
    if (FT_New_Face(library_, path.c_str(), index, &face) != 0) face = nullptr;
    FacePtr opened(face, FT_Done_Face);
    // Bitmap-only fonts may lack the UI size; their first fixed size is taken instead.
    if (face && FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0 && FT_Select_Size(face, 0) != 0) opened.reset();
    // A failure is stored too, as a null entry, so an unusable file is not tried again for the
    // next character.
    return faces_.emplace(key, std::move(opened)).first->second.get();
  }

  FT_Face OpenMatch(uint32_t cp) {
    std::string path;
    int index = 0;
    return library_ && Match(cp, &path, &index) ? Open(path, index) : nullptr;
  }

  // The face that draws cp: the UI face where it has the character, else the fallback font
  // fontconfig names for it (null where none has it).
  FT_Face FaceFor(uint32_t cp) {
    // Control characters stay with the UI face, which spares a fontconfig search for each; Render
    // then gives them the replacement glyph if the face lacks them.
    if (FT_Get_Char_Index(face_, cp) != 0 || cp < 0x20) return face_;
    FT_Face fallback = OpenMatch(cp);
    return fallback && FT_Get_Char_Index(fallback, cp) != 0 ? fallback : nullptr;
  }

  static Glyph BuiltinGlyph(uint32_t cp) {
    Glyph g;
    g.advance = kBuiltinWidth;
    const uint8_t *rows = BuiltinGlyphRows(cp);
    // A blank needs only its advance; with no rows there is nothing to plot.
    if (cp == ' ') return g;
    g.left = 0;
    g.top = kBuiltinAscent;
    g.width = kBuiltinWidth;
    g.rows = kBuiltinRows;
    g.coverage.assign(size_t(g.width) * g.rows, 0);
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.width; ++c) {
        // Characters it lacks are an outlined box.
        bool on = rows ? ((rows[r] >> (kBuiltinWidth - 1 - c)) & 1) != 0
                       : r >= 2 && r <= 10 && c <= 4 && (r == 2 || r == 10 || c == 0 || c == 4);
        g.coverage[size_t(r) * g.width + c] = on ? 255 : 0;
      }
    return g;
  }

  Glyph Render(uint32_t cp) {
    if (!face_) return BuiltinGlyph(cp);
    Glyph g;
    FT_Face face = FaceFor(cp);
    FT_UInt index = face ? FT_Get_Char_Index(face, cp) : 0;
    // Reached when neither the UI face nor a fallback has cp. If the UI face lacks U+FFFD too,
    // index stays 0, which is the font's own missing-character glyph.
    if (index == 0 && cp != 0) {
      face = face_;
      index = FT_Get_Char_Index(face, 0xFFFD);
    }
    // On failure the empty glyph, with zero advance, is what Get caches.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
    FT_GlyphSlot slot = face->glyph;
    // Rounded to the nearest pel: 435 / 64 gives 467 >> 6 = 7.
    g.advance = int((slot->advance.x + 32) >> 6);
    // The bitmap belongs to the face's slot and the next load overwrites it, so the pels are
    // copied out.
    const FT_Bitmap &bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.coverage.resize(size_t(g.width) * g.rows);
    for (int r = 0; r < g.rows; ++r) {
      // Source rows lie pitch bytes apart, which can differ from the width; coverage is packed
      // without padding.
      const unsigned char *src = bm.buffer + ptrdiff_t(r) * bm.pitch;
      for (int c = 0; c < g.width; ++c) {
        uint8_t v;
        // One bit per pel, leftmost in the top bit: column 10 is byte 1, mask 0x80 >> 2 = 0x20.
        // Set bits become full coverage.
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) v = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        else v = src[c];
        g.coverage[size_t(r) * g.width + c] = v;
      }
    }
    return g;
  }

  FT_Library library_ = nullptr;
  FcConfig *config_ = nullptr;
  FT_Face face_ = nullptr;  // the UI face, one of faces_
  std::map<std::pair<std::string, int>, FacePtr> faces_;
  // Guards glyphs_, and through Render also faces_ and the FreeType objects.
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::unique_ptr<Glyph>> glyphs_;
};

// Built on first use; a thread that calls while another is still constructing the font waits for
// it to finish.
Font &TheFont() {
  static Font font;
  return font;
}

}  // namespace

std::vector<uint32_t> DecodeText(const char *text, size_t length) {
  std::vector<uint32_t> out;
  if (!text) return out;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  // The choice is made for the whole text, so one bad byte sends all of it through the code page.
  // A lone 0x81 is no valid lead byte and becomes kCp437[1], U+00FC.
  if (DecodeUtf8(s, length, &out)) return out;
  out.clear();
  for (size_t i = 0; i < length; ++i) out.push_back(s[i] < 0x80 ? s[i] : kCp437[s[i] - 0x80]);
  return out;
}

const Glyph &GlyphFor(uint32_t codepoint) { return TheFont().Get(codepoint); }

// Adds whole-pel advances without kerning, matching how RenderText moves its pen.
int TextAdvance(const std::vector<uint32_t> &codepoints) {
  int width = 0;
  for (uint32_t cp : codepoints) width += GlyphFor(cp).advance;
  return width;
}

const std::string &FontFamily() { return TheFont().family_; }
const std::string &FontFace() { return TheFont().face_name_; }
int FontEmHeight() { return kPixelSize; }
int FontXHeight() { return TheFont().xHeight_; }
int FontMaxAdvance() { return TheFont().maxAdvance_; }

}  // namespace gpi

const FontInfo &UiFont() { return gpi::TheFont().info_; }

void PrepareUiFont() {
  // Reading the font configuration takes several milliseconds; the display starts meanwhile.
  struct Loader {
    std::thread thread;
    Loader() {
      try {
        // If no thread can be started the error is swallowed, and the first caller of TheFont()
        // builds the font itself.
        thread = std::thread([] { gpi::TheFont(); });
      } catch (const std::system_error &) {
      }
    }
    ~Loader() {
      // Destroying a std::thread that is still joinable would terminate the process, so exit waits
      // for the loading to end.
      if (thread.joinable()) thread.join();
    }
  };
  static Loader loader;
}

int TextWidth(const std::string &text) {
  return gpi::TextAdvance(gpi::DecodeText(text.data(), text.size()));
}

}  // namespace host
