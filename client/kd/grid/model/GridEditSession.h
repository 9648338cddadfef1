// GridEditSession.h: the grid's in-place edit: opening an editor over a
// cell, committing its text through the document (to every selected line
// the edit covers, after asking), and moving on to the next cell as the
// editor's keys ask; with its state: the open editor and its cell, the
// cell and the column where editing last started, the caret position last
// panned for, and the row that Enter added below the last row until a
// value is typed into it.
//
// What an edit needs of the grid (its lines and vields, the screen, new
// rows and columns, the news of the edit) it asks of a GridEditTarget.
//
// Ownership: the editor is the editor factory's (the session releases it);
// the factory, the target, the document, the host and the selection
// outlive the session (the grid holds all of them and the session).
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDEDITSESSION_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDEDITSESSION_H_

#include <climits>
#include <string>
#include <vector>

#include "client/kd/grid/model/GridGeom.h"
#include "client/kd/grid/model/GridVield.h"

class CellEditor;
class CKDGLine;
class EditorFactory;
class GridDoc;
class GridHost;
class GridSelection;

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

// What an edit asks of the grid it edits. Lines, vields and rows are
// numbered as CKDGrid numbers them.
class GridEditTarget {
 public:
  virtual ~GridEditTarget() = default;

  // ---- lines and vields
  virtual int LineCount() const = 0;
  virtual const CKDGLine& GetLine(int line) const = 0;
  virtual int LineToRow(int line) const = 0;
  virtual int RowToLine(int row) const = 0;
  virtual void EnsureLine(int line) = 0;
  virtual bool IsLineEditable(int line) const = 0;
  virtual int NextEditableLine(int from, int step, bool include_from) const = 0;
  virtual int NextEditableVield(int from, int step, bool include_from) const = 0;
  virtual int VieldCount() const = 0;
  virtual CKDGVield& GetVield(int vield) const = 0;
  virtual int VieldToField(int vield) const = 0;
  virtual std::string CellTextAbove(int line, int vield) const = 0;

  // ---- the screen
  // The line is at least height tall while the editor is on it (0: none).
  virtual void SetEditorHeight(int line, int height) = 0;
  // Cached height of a row (-1: an empty line).
  virtual int GetRowHeight(int row) = 0;
  virtual void Layout() = 0;
  // Client coordinates; false when the cell is not on screen.
  virtual bool GetCellRect(int line, int vield, GRect& rect) const = 0;
  // Scrolls the cell into view whole, even on the cut-off last line.
  virtual void ShowCellWhole(int line, int vield) = 0;
  virtual bool ScrollToLine(int line) = 0;
  virtual int first_line() const = 0;
  virtual int last_line() const = 0;
  // Scrolls sideways so that a client point shows; false when it showed or
  // nothing moved.
  virtual bool PanToPoint(GPoint point) = 0;
  // The cell grows to hold an editor of that size (a wider column, a
  // taller line) and shows; false when it was large enough.
  virtual bool GrowCellForEditor(int line, int vield, int width,
                                 int height) = 0;
  // A cell range drag takes over from the editor: the mouse's moves
  // select.
  virtual void BeginRangeDrag() = 0;

  // ---- rows, columns and the news of the edit
  // The new row; -1 when the document refuses it.
  virtual int InsertRow(int line, bool after) = 0;
  // The quick add-column dialog's answer (1: a column was added).
  virtual int RunAddColumnQuick(int position) = 0;
  // The document's announcements reach the lines.
  virtual void ProcessAnnouncements() = 0;
  virtual void SetActive(bool active) = 0;
  // The user changed the open editor's value.
  virtual void OnEditorChange() = 0;
  // The edit ended: its value went in (changed), or the editor was left
  // with nothing new.
  virtual void OnEditEnded(bool changed) = 0;
};

class GridEditSession {
 public:
  // All outlive the session.
  GridEditSession(GridEditTarget& grid, GridDoc& doc, GridHost& host,
                  GridSelection& selection)
      : m_grid(grid), m_doc(doc), m_host(host), m_sel(selection) {}
  GridEditSession(const GridEditSession&) = delete;
  GridEditSession& operator=(const GridEditSession&) = delete;

  // The factory of the editors' widgets; NULL makes none.
  EditorFactory* factory() const { return m_factory; }
  void set_factory(EditorFactory* factory) { m_factory = factory; }

  // ---- the verbs
  // Ends any edit, then opens an editor on the cell; a cell that cannot be
  // edited or a viewer that makes no editor leaves the grid without one
  // (logged).
  void Open(int line, int vield);
  // The row of the editor line, -1 when nothing was committed. A commit
  // over several selected lines asks first whether to change them all.
  int Commit();
  // Without committing. A row that Enter added for the editor and that
  // was left without a value is taken back (its act undone).
  void Close();
  // Commits when modified, then closes.
  void End();
  // The editor goes without a commit and without asking anything (the
  // grid is going).
  void Discard();
  // The editor's action (an EditorAction) at the editor's point x, y:
  // commits, then ends the edit, keeps the editor or moves it on.
  void Move(int code, int x, int y);
  // The editor asked for the value of the cell above.
  void Quote();
  // The editor asked for a size: its cell grows.
  void Resize(int width, int height);
  // Moves the editor onto its cell; an editor whose cell is off screen is
  // ended (committed).
  void Position();
  // Scrolls sideways so that the focused editor's caret shows.
  bool PanForCaret();
  // The edit column while its field stays editable, else the next
  // editable vield after it (the first when unset); remembered.
  int EditColumn();
  // The lines a commit writes: the editor line, and the selected lines in
  // the vield that can be edited (a selected column adds its row lines).
  std::vector<int> TargetLines(int vield) const;

  // ---- what the commands ask of the open editor; without one they
  // answer false and do nothing. action: a GridEditorAction.
  bool Can(int action) const;
  void Do(int action);
  // Replaces the editor's selection (one undo step in the editor).
  void ReplaceSelection(const std::string& text);
  // Puts a value into the editor and marks it modified.
  void SetText(const std::string& text);
  // The editor acts as if a key had been typed (kEditorNextCell, ...).
  void Report(int action);
  // The text editor's caret goes to the end of its text.
  void CaretToEnd();
  // The open editor's cell; false when none is open.
  bool GetCell(CKDGCell& cell) const;

  // ---- state
  // The open editor (NULL: none) and its cell (-1 when none is open).
  CellEditor* editor() const { return m_editor; }
  int line() const { return m_line; }
  int vield() const { return m_vield; }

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

  // The row Enter added below the last row and the document's act count
  // just after; the row may be taken back until a value goes into it.
  int new_row() const { return m_new_row; }
  int new_row_acts() const { return m_new_row_acts; }

 private:
  void SetCell(int line, int vield) {
    m_line = line;
    m_vield = vield;
  }
  // The editor's window went by itself: forgotten with its cell when it is
  // still ours.
  void Forget(CellEditor* editor);
  void NoteNewRow(int row, int acts) {
    m_new_row = row;
    m_new_row_acts = acts;
  }
  // The steps of the verbs (GridEditSession.cpp).
  bool DropAbandonedRow(int next_row);
  bool CloseFor(int next_row);
  void OnCaretTimer();
  int CommitForAction(int line);
  bool EndAction(int code, int line, int vield);
  bool PlanMove(int code, int line, int vield, GridEditMove& move);
  bool PlanInsert(int code, int line, int vield, GridEditMove& move);
  void MoveTo(GridEditMove move, int line, int x);

  GridEditTarget& m_grid;
  GridDoc& m_doc;
  GridHost& m_host;
  GridSelection& m_sel;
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
