// GridScrollState.h: where the grid is scrolled to between layouts: the
// first and the last line on screen, whether a cut-off last line counts as
// shown, and the vield the editor pans itself; and how many lines of given
// heights fill the lines area from the bottom up. The grid measures the
// lines and moves the window.
//
// Ownership: a plain value; the grid holds one.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSCROLLSTATE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSCROLLSTATE_H_

struct GridScrollState {
  // The first and last line on screen, as the layout placed them.
  int first_line = 0;
  int last_line = -1;
  // Off during one click: the cut-off last line then counts as visible.
  bool last_line_rule = true;
  // The editor's vield while the editor pans itself to its caret (it
  // panned, or grew wider than the window): the grid does not scroll to
  // it. -1 when none; it counts only while that editor is open.
  int panning_vield = -1;

  bool Shows(int line) const {
    return first_line <= line && line <= last_line;
  }
  void SetLines(int first, int last) {
    first_line = first;
    last_line = last;
  }

  // The first line of a screen whose lines end before end: upward from
  // end - 1 while used plus their heights (height(line), its rule
  // included) stay within room; end when not even end - 1 fits.
  template <typename Height>
  static int FirstLineFilling(int end, int used, int room, Height&& height) {
    int top = end;
    while (top > 0) {
      const int h = height(top - 1);
      if (used + h > room) break;
      used += h;
      --top;
    }
    return top;
  }
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSCROLLSTATE_H_
