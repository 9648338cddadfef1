// Plain geometry and colours for the grid's logic, which uses no Qt.
//
// Rectangles follow the grid's own arithmetic: right and bottom are the
// first column and row outside (a 10-pixel-wide cell at x 0 has right 10),
// so adjoining cells share an edge value and widths are right - left.
// Colours are 0xRRGGBB.
//
// Header only: the shell and both grid libraries use it.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDGEOM_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDGEOM_H_

#include <cstdint>

struct GSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const GSize&) const = default;
};

struct GPoint {
  int x = 0;
  int y = 0;
  bool operator==(const GPoint&) const = default;
};

struct GMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const GMargins&) const = default;
};

struct GRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool intersects(const GRect& o) const {
    return left < o.right && o.left < right && top < o.bottom &&
           o.top < bottom;
  }
  // Left and top move in by the left and top margins, right and bottom by
  // the right and bottom ones.
  GRect deflated(const GMargins& m) const {
    return {left + m.left, top + m.top, right - m.right, bottom - m.bottom};
  }
  bool operator==(const GRect&) const = default;
};

// 0xRRGGBB.
using GColor = uint32_t;

// A colour written the Windows way (0x00BBGGRR, blue in the high byte) as
// 0xRRGGBB, the same reading the style file's colours get.
constexpr GColor ColorFromColorRef(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDGEOM_H_
