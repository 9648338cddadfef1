// The drawing decisions that need no painter: text format flags, placing a
// picture in a box and a viewer alignment as a text format.
//
// Header only, so that the shell, which links neither grid library, may use
// it as well as both grid libraries.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_DRAWALIGN_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_DRAWALIGN_H_

#include "client/kd/grid/model/GridGeom.h"

// Text format flags of text boxes (Measurer::text_box, ValueCanvas::
// draw_text), with the bit values the grid's saved choices were made with.
enum TextFormat : unsigned {
  kTfLeft = 0,
  kTfCenter = 0x1,
  kTfRight = 0x2,
  kTfAlignMask = 0x3,
  // Wrap at word boundaries; a word longer than the line breaks anywhere.
  kTfWordBreak = 0x10,
  kTfSingleLine = 0x20,
  // Tab stops every 8 average characters.
  kTfExpandTabs = 0x40,
  // "&" is shown as it is (always so here; kept for the callers' flags).
  kTfNoPrefix = 0x800,
  // Lines are cut as an edit control cuts them (the same as kTfWordBreak).
  kTfEditControl = 0x2000,
};

// Viewer alignments.
enum Alignment : int {
  kAlignLeft = 1,
  kAlignCenter = 2,
  kAlignRight = 4,
};

// AlignRect flags.
enum AlignFlags : unsigned {
  kArCenterH = 0x1,
  kArRight = 0x2,
  kArCenterV = 0x4,
  kArBottom = 0x8,
  // A size larger than the box is cut to it and placed at its start.
  kArClip = 0x100,
};

// A width x height rectangle placed in box by flags.
inline GRect AlignRect(const GRect& box, int width, int height,
                       unsigned flags) {
  int x = box.left;
  int y = box.top;
  const bool clip = (flags & kArClip) != 0;
  if (clip && width > box.width()) {
    width = box.width();
  } else if (flags & kArCenterH) {
    x = box.left + (box.width() - width) / 2;
  } else if (flags & kArRight) {
    x = box.right - width;
  }
  if (clip && height > box.height()) {
    height = box.height();
  } else if (flags & kArCenterV) {
    y = box.top + (box.height() - height) / 2;
  } else if (flags & kArBottom) {
    y = box.bottom - height;
  }
  return {x, y, x + width, y + height};
}

// 2 -> kTfCenter, 4 -> kTfRight, anything else kTfLeft.
constexpr unsigned AlignmentToTextFormat(int alignment) {
  return alignment == kAlignCenter  ? kTfCenter
         : alignment == kAlignRight ? kTfRight
                                    : kTfLeft;
}

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_DRAWALIGN_H_
