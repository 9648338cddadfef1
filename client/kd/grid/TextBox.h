// Text boxes: one layout routine over QTextLayout that both measures and
// draws, so that the height a cell is measured at is the height it is drawn
// at.
//
// The layout follows the grid's text format flags (DrawAlign.h): each line
// end ("\n", "\r\n", "\r") starts a line, so a text that ends in one has an
// empty last line; with kTfWordBreak lines wrap at word boundaries and a
// longer word breaks anywhere; with kTfExpandTabs tab stops are 8 average
// characters apart; "&" is shown as it is. Lines are spaced by the font's
// line spacing (height plus leading).
//
// Units: pixels of device (the screen for NULL), times scale, which on
// paper turns device pixels into the painter's print units.
//
// Threads: the user-interface thread (fonts and painters); TextLineWidth
// also a helper thread over a font and a device of its own.
#ifndef QUARNEL_CLIENT_KD_GRID_TEXTBOX_H_
#define QUARNEL_CLIENT_KD_GRID_TEXTBOX_H_

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>

class QPainter;
class QPaintDevice;

// The widest line and the height of text laid out width wide.
QSize TextBoxSize(const QFont& font, QPaintDevice* device, const QString& text,
                  int width, unsigned flags, double scale = 1.0);

// The width text takes on one line, nothing wrapped or expanded: its
// advance and what the ink of its last glyph reaches past it (the tail of
// a final Arabic letter, an "f"), which the layout needs room for or it
// wraps. At least the advance.
qreal TextLineWidth(const QFont& font, QPaintDevice* device, const QString& text);
// Lays layout's text out on the one line TextLineWidth measures (nothing
// wrapped, trailing spaces kept) and answers it.
QTextLine LayOutOneLine(QTextLayout& layout);

// Draws text laid out in box by flags (kTfAlignMask places each line) in
// the painter's pen, clipped to box.
void TextBoxDraw(QPainter& painter, const QFont& font, const QRect& box,
                 const QString& text, unsigned flags, double scale = 1.0);

#endif  // QUARNEL_CLIENT_KD_GRID_TEXTBOX_H_
