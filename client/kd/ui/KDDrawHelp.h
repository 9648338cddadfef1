// Drawing utilities that the grid, its column header and the shell share:
// gradient fills, vertical rules, pictures drawn at screen resolution onto
// paper, pictures cut into equal images, and rectangle alignment.
//
// Rectangles here are QRects read the grid's way: a rule "at the right
// edge" lies in the first column right of the rectangle (x = left + width).
//
// Part of the shell's library (kd), so that the shell may use it without
// the grid. Threads: the user-interface thread (painters and pixmaps).
#ifndef QUARNEL_CLIENT_KD_UI_KDDRAWHELP_H_
#define QUARNEL_CLIENT_KD_UI_KDDRAWHELP_H_

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>

#include <memory>

#include "client/kd/grid/model/DrawAlign.h"

class QPainter;
struct StyleFill;

// Fills rect with a fill's gradient, top to bottom when vertical, else
// left to right: segment k runs from segment colour k to colour k + 1 over
// its part in percent of the extent, the segment before the first part of
// 0 to the end; with no parts the base colour fills it.
// REQUIRES: at most five segments ("nSegs < MAX_GRSEGS").
void DrawGradientRect(QPainter& painter, const QRect& rect,
                      const StyleFill& fill, bool vertical);

// A rule pen_width wide in the columns right of rect, from its top to its
// bottom, in the painter's pen; pen_width 0 takes the pen's width.
void DrawVerticalRule(QPainter& painter, const QRect& rect, int pen_width = 0);
// Two rules across a strip width wide right of rect, at its two edges; on
// screen the strip is first filled with the painter's background.
void DrawDoubleRule(QPainter& painter, const QRect& rect, int width,
                    int pen_width = 0, bool paper = false);

// Pictures on paper, drawn at screen resolution and then stretched onto
// the page. On screen nothing is held and drawing goes straight on.
class PrintBitmap {
 public:
  PrintBitmap() = default;
  ~PrintBitmap();
  PrintBitmap(const PrintBitmap&) = delete;
  PrintBitmap& operator=(const PrintBitmap&) = delete;

  bool active() const { return m_painter != nullptr; }

 private:
  friend QPainter& BeginPrintBitmap(PrintBitmap&, QPainter&, const QRect&,
                                    bool);
  friend void EndPrintBitmap(PrintBitmap&);
  QPainter* m_target = nullptr;
  QRect m_rect;
  QImage m_image;
  std::unique_ptr<QPainter> m_painter;
};

// The painter to draw the pictures of rect with: the painter itself on
// screen; on paper one over a picture of rect's size / 15, filled with the
// painter's background, whose (0, 0) is rect's top left corner.
// REQUIRES: holder not active.
QPainter& BeginPrintBitmap(PrintBitmap& holder, QPainter& painter,
                           const QRect& rect, bool paper);
// Stretches the picture onto the rectangle and frees it; nothing on screen.
void EndPrintBitmap(PrintBitmap& holder);

// A picture cut into count images of equal width, magenta transparent.
class ImageStrip {
 public:
  ImageStrip() = default;
  // The program's picture of that id (":/quarnel/images/ID.png"); false,
  // leaving the strip empty, when there is none or count is below 1.
  bool load(int bitmap_id, int count);
  bool load(const QImage& picture, int count);

  bool empty() const { return m_count == 0; }
  int count() const { return m_count; }
  // One image's size.
  QSize image_size() const { return m_size; }
  // The whole picture's size.
  QSize picture_size() const { return m_pixmap.size(); }
  // Draws image index (nothing outside 0 .. count - 1) at (x, y).
  void draw(QPainter& painter, int index, int x, int y) const;
  QPixmap image(int index) const;

 private:
  QPixmap m_pixmap;
  int m_count = 0;
  QSize m_size;
};

// Loads a picture into strip cut into count images, size the size of one;
// false when the picture does not load.
bool CreateImageListFromBitmap(ImageStrip& strip, QSize& size, int bitmap_id,
                               int count);

inline QRect ToQRect(const GRect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline GRect ToGRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
// AlignRect (DrawAlign.h) on QRects.
inline QRect AlignRect(const QRect& box, int width, int height,
                       unsigned flags) {
  return ToQRect(AlignRect(ToGRect(box), width, height, flags));
}

#endif  // QUARNEL_CLIENT_KD_UI_KDDRAWHELP_H_
