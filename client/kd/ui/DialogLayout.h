// The geometry of the application's dialogs as plain functions over
// rectangles, so that the rules are tested without a window: dialog units,
// a text pane fitted to its text, the centred button row and centring one
// control on another.

#ifndef QUARNEL_CLIENT_KD_UI_DIALOGLAYOUT_H_
#define QUARNEL_CLIENT_KD_UI_DIALOGLAYOUT_H_

#include <QRect>

#include <vector>

class QFontMetrics;

// Dialog units of a font: x in quarters of its average character width,
// y in eighths of its height.
struct DialogUnits {
  int avg_width = 6;
  int height = 13;

  static DialogUnits of(const QFontMetrics& metrics);
  QRect rect(int x, int y, int w, int h) const;
  int x(int units) const { return units * avg_width / 4; }
  int y(int units) const { return units * height / 8; }
};

// What fitting a pane to a drawn height changes.
struct PaneFit {
  QRect pane;       // the pane's new rectangle
  int grow = 0;     // how much the dialog grows in height
  int move_y = 0;   // controls whose top is at or below this move down...
  int move_by = 0;  // ...by this much (0: nothing moves)
};

// d = drawn height - pane height. d > 0: the pane takes the drawn height,
// the dialog grows by d and what lies at or below the pane's old bottom
// moves down by d. d <= -2: the pane's top moves down by -d / 2, its bottom
// stays. d = -1 or 0: nothing changes.
PaneFit FitPaneToText(const QRect& pane, int drawn_height);

// Rectangle a keeps x, width and height; its top becomes
// ((top of b + bottom of b) - height of a) / 2.
QRect CenterRectOn(const QRect& a, const QRect& b);

// n buttons of reference's width and height at its top, centred in the
// client width with 12 pixels between them.
std::vector<QRect> ButtonRow(int client_width, const QRect& reference, int n);

// The bottom edge as the dialogs count it: top + height.
inline int RectBottom(const QRect& r) { return r.top() + r.height(); }

#endif  // QUARNEL_CLIENT_KD_UI_DIALOGLAYOUT_H_
