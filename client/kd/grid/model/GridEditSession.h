// GridEditSession.h: the grid's in-place edit as state: the open editor
// and its cell, the cell and the column where editing last started, the
// caret position last panned for, and the row that Enter added below the
// last row until a value is typed into it. The grid runs the flows
// (opening, committing, moving on) and asks this what is open.
//
// Ownership: the editor is the editor factory's (the session holds it
// until Take hands it back for release); the factory outlives the grid.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDEDITSESSION_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDEDITSESSION_H_

#include <climits>

#include "client/kd/grid/model/GridGeom.h"

class CellEditor;
class EditorFactory;

// Where an editor action (a GridEditorAction) takes the editor.
struct GridEditMove {
  // kMove: to (line, vield); kStay: the editor stays on its cell; kDone:
  // the action did all there was.
  enum Outcome { kMove, kStay, kDone };
  Outcome outcome = kMove;
  int line = 0;
  int vield = 0;
  // The line scrolled to the top first.
  int first = 0;
  // The text selected in the new editor.
  int sel_start = 0;
  int sel_end = INT_MIN;  // none: the start
  // 1 the caret aims at the first text line at the action's x, -1 at the
  // last, 0 neither.
  int caret_mode = 0;
};

class GridEditSession {
 public:
  // The factory of the editors' widgets; NULL makes none.
  EditorFactory* factory() const { return m_factory; }
  void set_factory(EditorFactory* factory) { m_factory = factory; }

  // The open editor (NULL: none) and its cell (-1 when none is open).
  CellEditor* editor() const { return m_editor; }
  int line() const { return m_line; }
  int vield() const { return m_vield; }
  // The cell an editor is being made for (before it exists), then the
  // editor made for it.
  void SetCell(int line, int vield) {
    m_line = line;
    m_vield = vield;
  }
  void Open(CellEditor* editor) { m_editor = editor; }
  // The editor goes from the session (the caller releases it; the cell
  // stays until SetCell).
  CellEditor* Take() {
    CellEditor* e = m_editor;
    m_editor = nullptr;
    return e;
  }
  // The editor's window went by itself: forgotten with its cell when it is
  // still ours.
  void Forget(CellEditor* editor) {
    if (m_editor != editor) return;
    m_editor = nullptr;
    SetCell(-1, -1);
  }

  // Where editing last started (-1 none), and the vield last clicked for
  // editing.
  int edit_line() const { return m_edit_line; }
  int edit_vield() const { return m_edit_vield; }
  void SetEditCell(int line, int vield) {
    m_edit_line = line;
    m_edit_vield = vield;
  }
  void ClearEditCell() { SetEditCell(-1, -1); }
  void set_edit_vield(int vield) { m_edit_vield = vield; }
  int edit_column() const { return m_edit_column; }
  void set_edit_column(int vield) { m_edit_column = vield; }

  // The caret moved since the last call (each new editor starts at none).
  bool CaretMoved(GPoint caret) const { return caret != m_caret_seen; }
  void NoteCaret(GPoint caret) { m_caret_seen = caret; }

  // The row Enter added below the last row and the document's act count
  // just after; the row may be taken back until a value goes into it.
  void NoteNewRow(int row, int acts) {
    m_new_row = row;
    m_new_row_acts = acts;
  }
  int new_row() const { return m_new_row; }
  int new_row_acts() const { return m_new_row_acts; }
  void ForgetNewRow() { m_new_row = -1; }

 private:
  EditorFactory* m_factory = nullptr;
  CellEditor* m_editor = nullptr;
  int m_line = -1;
  int m_vield = -1;
  int m_edit_line = -1;
  int m_edit_vield = -1;
  int m_edit_column = -1;
  GPoint m_caret_seen;
  int m_new_row = -1;
  int m_new_row_acts = -1;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDEDITSESSION_H_
