// Drawing menus, dialogs and controls into a window through the host's drawing primitives.
#pragma once

#include <string>

#include "internal/controls.h"
#include "internal/draw.h"

namespace host {

namespace colors {
constexpr uint32_t kFace = 0xE4E4E4;       // menus, dialogs, buttons
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kDisabled = 0x8C8C8C;
constexpr uint32_t kHilite = 0x1E3C78;     // the chosen menu item
constexpr uint32_t kHiliteText = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kFrame = 0x404040;
constexpr uint32_t kField = 0xFFFFFF;      // entry fields and lists
}  // namespace colors

class Painter {
 public:
  // Draws into hwnd as it is now (inside WM_PAINT the clip is the update rectangle).
  explicit Painter(HWND hwnd);
  bool ok() const { return ok_; }
  LONG width() const { return width_; }
  LONG height() const { return height_; }

  void Fill(const RECTL &rect, uint32_t rgb) const;
  void Outline(const RECTL &rect, uint32_t rgb, int thickness = 1) const;
  // A raised (or sunken) 3-D edge inside rect.
  void Bevel(const RECTL &rect, bool raised) const;
  void Text(int x, int baseline, const std::string &text, uint32_t rgb) const;
  // A menu or control label: "~" underlines the next character; text after "\t" is not drawn.
  void Label(int x, int baseline, const std::string &raw, uint32_t rgb) const;
  void CheckMark(int x, int y, int size, uint32_t rgb) const;  // (x, y): lower left of its box
  // An icon with its lower left corner at (x, y), transparent pels left as they are.
  void Icon(int x, int y, const IconImage &icon) const;
  void WarningSign(int x, int y, int size) const;

 private:
  DrawTarget target_;
  bool ok_ = false;
  LONG width_ = 0, height_ = 0;
};

// Width of a label as Label draws it (mnemonic marks and key text left out).
int LabelWidth(const std::string &raw);

// Validates the window's update region around painting (WinBeginPaint/WinEndPaint).
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd);
  ~PaintScope();
  PaintScope(const PaintScope &) = delete;
  PaintScope &operator=(const PaintScope &) = delete;

 private:
  HPS hps_;
};

}  // namespace host
