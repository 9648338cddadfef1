// CellEditor: an in-place editor as the grid's logic sees it. The text
// editor and the picture editors are widgets (kdgrid) implementing it;
// tests drive the grid with a fake one.
//
// An editor keeps its value as text (a picture editor as a decimal
// number), a modified mark that the grid reads and clears when it
// commits, and a hold flag that keeps its focus loss unreported while the
// grid asks a question. It tells the grid what the user wants through its
// events: actions (the codes below), the size it wants when its text
// grows, the ditto quote (the user asked for the value of the cell above),
// and a tick every 125 ms while it lives, on which the grid follows the
// caret.
//
// Ownership: the grid decides when an editor goes (Release); a widget
// editor may also go with its parent window, and then tells the grid
// through its gone event, so the grid never holds a dead editor.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_CELLEDITOR_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_CELLEDITOR_H_

#include <functional>
#include <string>

#include "client/kd/grid/model/GridGeom.h"

// What an editor reports (its first argument).
enum EditorAction : int {
  kEditNothing = 0,
  kEditCancel = 1,         // Esc: close without committing
  kEditFocusToGrid = 2,    // commit and close
  kEditCommitStay = 3,     // commit, the editor stays on its cell
  kEditLeft = 4,           // previous editable vield on the line
  kEditRight = 5,
  kEditUp = 6,             // line above, keeping the caret's x
  kEditDown = 7,
  kEditPageUp = 8,
  kEditPageDown = 9,
  kEditFirstLine = 10,
  kEditAfterLast = 11,     // the filler position after the last line
  kEditFirstVield = 12,
  kEditLastVield = 13,
  kEditTopLeft = 14,
  kEditBottomRight = 15,
  kEditBackTab = 16,       // previous vield, wrapping; leaves the grid at 0
  kEditTab = 17,           // next vield, wrapping
  kEditTabAfterDitto = 18,
  kEditEnter = 19,         // next line in the edit column
  kEditInsertBefore = 20,  // Ctrl+Shift+Enter
  kEditInsertAfter = 21,   // Ctrl+Enter
  kEditAddColumn = 22,     // Ctrl+Tab
  kEditDragOut = 23,       // a cell range selection takes over
  kEditFocusElsewhere = 24,
};

// What the grid's edit commands ask of an open editor.
enum GridEditorAction : int {
  kEditorCut = 1,
  kEditorCopy,
  kEditorClear,  // the selection goes, nothing reaches the clipboard
  kEditorUndo,
  kEditorSelectAll,
};

struct CellEditorEvents {
  std::function<void(int code, int x, int y)> action;
  std::function<void(int width, int height)> resize;
  std::function<void()> quote;
  std::function<void()> tick;
  std::function<void()> gone;
  // The user changed the value (typing, a picture clicked).
  std::function<void()> change;
};

class CellEditor {
 public:
  // For SetSelection: the end of the text.
  static constexpr int kTextEnd = -1;

  CellEditor() = default;
  // Tells the grid (gone) when it still listens.
  virtual ~CellEditor();
  CellEditor(const CellEditor&) = delete;
  CellEditor& operator=(const CellEditor&) = delete;

  // The events go to the grid; empty events detach it.
  void SetEvents(CellEditorEvents events) { m_events = std::move(events); }
  // The grid is done with the editor: no further events, then the editor
  // goes (a widget once its event handler has returned).
  void Release();

  virtual std::string GetText() const = 0;
  // Replaces the text; the modified mark is not touched.
  virtual void SetText(const std::string& text) = 0;
  virtual bool IsModified() const = 0;
  virtual void SetModified(bool on) = 0;
  // While held the editor does not report losing the focus.
  virtual void SetHold(bool on) = 0;
  // Shows the editor and gives it the focus.
  virtual void ShowAndFocus() = 0;
  virtual bool HasFocus() const = 0;
  // Moves the editor onto rect (grid window coordinates).
  virtual void SetRect(const GRect& rect) = 0;
  virtual GRect Rect() const = 0;
  // Selects start ... end (kTextEnd for the end of the text) and scrolls
  // the caret into view. Picture editors ignore it.
  virtual void SetSelection(int /*start*/, int /*end*/) {}
  // The caret in grid window coordinates; (0, 0) when there is none yet.
  virtual GPoint CaretPos() const { return {}; }
  // The character under (x, y) of the editor's own coordinates, -1 for
  // none; only text editors answer.
  virtual int CharFromPos(int /*x*/, int /*y*/) const { return -1; }
  virtual bool IsTextEditor() const { return false; }
  // Puts the caret where the user clicked, (x, y) in the editor's own
  // coordinates.
  virtual void PlaceCaretAt(int /*x*/, int /*y*/) {}
  // The click that opened the editor, at (x, y) of its own coordinates:
  // picture editors take the value it sets at once and commit it; a click
  // that sets no value changes nothing.
  virtual void ClickAt(int /*x*/, int /*y*/) {}

  // The grid's edit commands (GridEditorAction). Picture editors hold no
  // text to cut, copy or undo: they can do none of them.
  virtual bool CanDo(int /*action*/) const { return false; }
  virtual void Do(int /*action*/) {}
  // The text replaces the selection as one step the editor can undo, and
  // marks the editor modified. Picture editors ignore it.
  virtual void ReplaceSelection(const std::string& /*text*/) {}

  // What the editors report, sent to the grid.
  void NotifyAction(int code, int x = 0, int y = 0);
  void NotifyResize(int width, int height);
  void NotifyQuote();
  void NotifyTick();
  void NotifyChange();

 protected:
  // Release's last step: the editor goes. The default deletes it at once.
  virtual void Dispose();

 private:
  CellEditorEvents m_events;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_CELLEDITOR_H_
