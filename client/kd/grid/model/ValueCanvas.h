// What a value viewer draws with, without Qt: text boxes in the current
// text colour and font, fills, the images of named pictures, and whether
// the drawing goes to paper.
//
// The caller sets the text colour and font (a style font key) before it
// asks a viewer to draw; a viewer that changes them puts them back. The
// screen and the printer implement it over a QPainter (QtValueCanvas,
// kdgrid); tests record the calls.
//
// Coordinates are those of the device (print units on paper), except
// between begin_pictures and end_pictures, where pictures are drawn at
// screen resolution (see there).
//
// Threads: a canvas belongs to the thread that made it.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_VALUECANVAS_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_VALUECANVAS_H_

#include <string_view>

#include "client/kd/grid/model/GridGeom.h"

class Measurer;

class ValueCanvas {
 public:
  ValueCanvas() = default;
  virtual ~ValueCanvas() = default;
  ValueCanvas(const ValueCanvas&) = delete;
  ValueCanvas& operator=(const ValueCanvas&) = delete;

  // Measures on the same device, in the same units.
  virtual Measurer& measurer() = 0;
  virtual bool is_paper() const = 0;

  virtual GColor text_color() const = 0;
  virtual void set_text_color(GColor color) = 0;
  // The colour of a style key of the style being drawn with.
  virtual GColor style_color(int key) = 0;
  // The current font, as its style font key.
  virtual int font() const = 0;
  virtual void set_font(int key) = 0;
  virtual GColor background() const = 0;

  // Text laid out in box as Measurer::text_box lays it out (the TextFormat
  // flags, kTfAlignMask placing each line), clipped to the box.
  virtual void draw_text(const GRect& box, std::string_view text,
                         unsigned flags) = 0;
  virtual void fill(const GRect& rect, GColor color) = 0;
  // Image index of the named picture cut into count equal images, its top
  // left corner at (x, y), at its own size; magenta parts are transparent.
  virtual void draw_image(std::string_view name, int count, int index, int x,
                          int y) = 0;

  // Pictures on paper: a screen-resolution picture area for rect, which
  // end_pictures stretches onto rect. Answers the rectangle to draw the
  // pictures in: rect itself on screen; on paper (0, 0) to rect's size / 15.
  // REQUIRES: every begin_pictures is followed by one end_pictures.
  virtual GRect begin_pictures(const GRect& rect) = 0;
  virtual void end_pictures() = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_VALUECANVAS_H_
