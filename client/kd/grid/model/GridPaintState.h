// GridPaintState.h: what the grid remembers for painting and the hover
// from one event to the next: the stripe of the update last looked up,
// whether the grid has the keyboard focus, the hovered cell and part, the
// wheel's movement not yet turned into lines, the debug redraw marks and
// the paints counted. The grid asks it and does the redrawing.
//
// Ownership: the grid holds one; the document outlives it.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPAINTSTATE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPAINTSTATE_H_

class GridDoc;

// The cell under the mouse (-1 for none), the part of its line hit (a
// HitTest part of the grid), and whether it is drawn hot (the mouse
// rested on it).
struct GridHover {
  int line = -1;
  int vield = -1;
  int part = 0;
  bool highlight = false;
};

class GridPaintState {
 public:
  // no_part: the HitTest part that stands for none, the hover's part
  // before any hover and after ClearHover.
  GridPaintState(const GridDoc& doc, int no_part)
      : m_doc(doc), m_no_part(no_part) {
    ClearHover();
  }
  GridPaintState(const GridPaintState&) = delete;
  GridPaintState& operator=(const GridPaintState&) = delete;

  // The style colour key of the stripe that marks a cell's update
  // (sk::NewBgColor, sk::UnpostedBgColor); 0 for none and for revisions
  // <= 0. Each update's info is asked of the document once until
  // ResetRevisionCache.
  int RevisionColorKey(int revision);
  // The same for the update that last set the document's cell; false
  // for none.
  bool GetRevisionColor(int row, int field, int& color_key);
  void ResetRevisionCache() { m_revision = -1; }

  bool active() const { return m_active; }
  // False when the grid was so already.
  bool SetActive(bool active);

  const GridHover& hover() const { return m_hover; }
  GridHover& hover() { return m_hover; }
  // The hovered cell; the part stays.
  void SetHover(int line, int vield, bool highlight) {
    m_hover.line = line;
    m_hover.vield = vield;
    m_hover.highlight = highlight;
  }
  void ClearHover() { m_hover = GridHover{-1, -1, m_no_part, false}; }

  // Adds a wheel movement; once the sum reaches 120 either way, answers
  // the lines to move the first visible line by (3 per 120, negative up)
  // and drops the rest.
  int TakeWheelLines(int delta);

  bool show_redraw() const { return m_show_redraw; }
  void set_show_redraw(bool on) { m_show_redraw = on; }
  int NextPaintNumber() { return ++m_paint_count; }

 private:
  const GridDoc& m_doc;
  int m_no_part;
  int m_revision = -1;
  int m_revision_key = 0;  // 0: no stripe
  bool m_active = false;
  GridHover m_hover;
  int m_wheel = 0;
  bool m_show_redraw = false;
  int m_paint_count = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPAINTSTATE_H_
