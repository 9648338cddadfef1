// Colours from the desktop's palette: the style files' colours were drawn
// for a light desktop, so under a dark palette the grid's backgrounds,
// fills and texts follow the palette instead, and under either palette a
// text keeps 4.5:1 and a mark (the update stripes) 3:1 against the
// background it is drawn on.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_PALETTECOLOURS_H_
#define QUARNEL_CLIENT_KD_UI_PALETTECOLOURS_H_

#include <QColor>
#include <QPalette>
#include <QPixmap>

class CStyleBox;

// The contrast text needs against its background, and a mark.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

// The contrast ratio of two colours (1 to 21), by their relative
// luminance.
double ContrastRatio(const QColor& a, const QColor& b);
// True for a palette whose windows are dark (light text on dark).
bool IsDarkPalette(const QPalette& palette);
// colour itself when it has ratio against background; else colour moved
// towards black or white (the side with more room) until it has.
QColor WithContrast(const QColor& colour, const QColor& background, double ratio);
// The grid's colours in style for palette: the style's own under a light
// palette, the palette's under a dark one; then every text and mark
// brought to its contrast. Applying it again changes nothing.
void AdaptGridStyle(CStyleBox& style, const QPalette& palette);
// A page's, pane's or tab bar's background: light_default (the style's)
// under a light palette, the palette's window colour under a dark one.
QColor PaneBackground(const QPalette& palette, const QColor& light_default);

// The line of a boundary (a pop-up window's border) between a pane of the
// palette's base and the windows around it: line (the palette's dark when
// not given), brought to 3:1 against both; the palette's text colour when
// no move of line reaches both.
QColor BoundaryColour(const QPalette& palette);
QColor BoundaryColour(const QPalette& palette, const QColor& line);

// A tool-bar picture as it shows on background. Greyed, its colours become
// greys faded towards the background. The pictures were drawn for a light
// bar, so when less than a quarter of its ink stands out at 3:1 (a dark
// glyph on a dark bar), every pixel short of the ratio is brought to it:
// 3:1 greyed, 4.5:1 otherwise, so that the greyed one still looks paler.
QPixmap IconOnBackground(const QPixmap& icon, const QColor& background, bool greyed);

#endif  // QUARNEL_CLIENT_KD_UI_PALETTECOLOURS_H_
