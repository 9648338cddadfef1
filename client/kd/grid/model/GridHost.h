// GridHost.h: the services the grid's logic asks of its window and of the
// application: repaint, scroll bars, texts, questions, dialogs, styles and
// queued calls.
//
// The grid core (CKDGrid) has no window. The grid window implements this
// interface on Qt; tests implement it with a spy that records each call.
//
// Ownership: the grid holds a GridHost pointer and owns nothing of it; the
// host outlives the grid.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDHOST_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDHOST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/kd/grid/model/GridGeom.h"

class CKDGrid;
class CellEditor;
class Config;
class ElementTree;

// What the sort dialog is given and gives back.
struct SortDialogData {
  // The choices: "(none)" first, then the shown columns, then the others
  // with " (hidden)". fields[i] is the field of names[i] (-1 for none);
  // seq[i] marks the sequence column.
  std::vector<std::string> names;
  std::vector<int> fields;
  std::vector<bool> seq;
  // Up to three keys: indexes into names (0 for none) and directions.
  int keys[3] = {0, 0, 0};
  int dirs[3] = {1, 1, 1};
};

// The image a row drag carries: a piece of the dragged line around the
// cell where the drag started, framed on the sides where it reaches the
// line's ends (the top always; the bottom unless the height was cut).
struct RowDragImage {
  GRect rect;           // where it starts, client coordinates
  int content_left = 0; // content x of rect.left
  bool left_edge = false;
  bool right_edge = false;
  bool bottom_edge = true;
  GPoint grab;          // the grab point inside the image
};

// A drop's slide: the band of lines between the drop place and the
// dragged line's old place moves by distance (down when positive) in
// steps, while the drag image travels from image_from to image_to.
struct RowDropAnimation {
  GRect band;  // client coordinates
  int distance = 0;
  int steps = 1;
  int step_px = 1;
  int step_ms = 0;
  GPoint image_from;
  GPoint image_to;
};

// The grid's dialogs, supplied by the dialogs' side.
class GridDialogs {
 public:
  virtual ~GridDialogs() = default;
  // 1 when the user accepted; data then holds the chosen keys.
  virtual int RunSortDialog(SortDialogData& data) = 0;
  // A column's name: mode 0 renames (name holds the current title), mode
  // 1 asks a new column's name. 1 when accepted; name then holds it.
  virtual int RunRenameDialog(int mode, std::string& name,
                              const std::vector<std::string>& suggestions) = 0;
  // 1 when accepted; line then holds the number typed (1-based).
  virtual int RunGotoLineDialog(int64_t& line) = 0;
  // The quick add-column dialog inserting at position of grid; 1 when a
  // column was added.
  virtual int RunAddColumnDialog(CKDGrid& grid, int position) = 0;
  // The font dialog opened on face and size (tenths of a point); 1 when
  // accepted, face and size then hold the choice.
  virtual int RunFontDialog(std::string& /*face*/, int& /*tenths*/) {
    return 0;
  }
  // The column-name catalog learns a name for a viewer definition's name.
  virtual void RememberColumnName(const std::string& kind,
                                  const std::string& name) = 0;
};

class GridHost {
 public:
  GridHost() = default;
  virtual ~GridHost() = default;
  GridHost(const GridHost&) = delete;
  GridHost& operator=(const GridHost&) = delete;

  // The lines rectangle needs a repaint (the hover is cleared with it).
  virtual void InvalidateLines() = 0;
  // The header shows the sort marks afresh.
  virtual void UpdateSortMarks() = 0;
  // The string table's text of an id, "@" catalog keys resolved ("" when
  // none).
  virtual std::string LoadString(int id) = 0;
  // A warning box over the grid through the prompter: string id and the
  // text shown; answers the button pressed.
  virtual int ShowWarning(int id, const std::string& text) = 0;
  // Shows what the command left on the thread's error stack.
  virtual void ReportPendingErrors() = 0;
  // NULL when the program has no dialogs (tests that need none).
  virtual GridDialogs* Dialogs() = 0;
  // Runs fn later, once, from the event loop.
  virtual void post(std::function<void()> fn) = 0;

  // The display style: its element as the definition saves it (NULL when
  // nothing differs from the default); taking one back; loading a named
  // style (false when there is none such).
  virtual std::unique_ptr<ElementTree> ExportStyle() = 0;
  virtual bool ImportStyle(const ElementTree& style) = 0;
  virtual bool LoadStyle(const std::string& name) = 0;
  // The font dialog on the list font; on OK the list, new, struck and
  // sequence fonts take the chosen face and size (keeping their weight and
  // slant) and the style applies again. False when cancelled.
  virtual bool ChooseListFont() { return false; }
  // The group captions' fill starts at colour rgb (0xRRGGBB) and the style
  // applies again.
  virtual void SetClusterFillColor(uint32_t /*rgb*/) {}

  // The document saves itself (after column positions were mended).
  virtual void SaveDocument() = 0;

  // Pane 0 of the frame's status bar.
  virtual void SetStatusText(const std::string& text) = 0;
  // The noun for count (the shell's plural rules; this one adds "s").
  virtual std::string MakePlural(const std::string& noun, int count) {
    return count == 1 ? noun : noun + "s";
  }
  // A sound effect by its resource id.
  virtual void PlaySoundEffect(int id) = 0;
  // The desktop's warning beep.
  virtual void Beep() {}
  // The application's settings.
  virtual Config& Settings() = 0;
  // A monotonic clock in milliseconds, and a random number; tests give
  // fixed ones.
  virtual int64_t NowMs() = 0;
  virtual uint32_t Random() = 0;

  // ---- geometry, scrolling and pointer (client coordinates)
  // Part of the window needs a repaint.
  virtual void InvalidateRect(const GRect& /*rect*/) { InvalidateLines(); }
  // The whole window, header included.
  virtual void InvalidateAll() { InvalidateLines(); }
  // The in-place editor's window repaints.
  virtual void InvalidateEditor() {}
  // The lines area moves by dx, dy pixels (the uncovered band is
  // invalidated by the grid); the drag image is hidden meanwhile.
  virtual void ScrollLines(int /*dx*/, int /*dy*/) {}
  // A scroll bar's range, page step and position, counted the grid's
  // way: max is the last unit, page the units in view (the window maps it
  // to its own scroll bar's range max - page + 1).
  virtual void SetScrollBar(bool /*vertical*/, int /*min*/, int /*max*/,
                            int /*page*/, int /*pos*/) {}
  // The column header: left edge x, width, height.
  virtual void PlaceHeader(int /*x*/, int /*width*/, int /*height*/) {}
  // One header item repaints.
  virtual void InvalidateHeaderItem(int /*item*/) {}
  // The header's items follow the vields' widths and titles.
  virtual void UpdateHeaderItems() {}
  // The mouse cursor's shape (GridCursor).
  virtual void SetCursor(int /*shape*/) {}
  // A tip over rect; an empty text hides it. The text "*" stands for the
  // hovered cell's tip (GridMouse::GetHoverTipText), asked when it shows.
  virtual void ShowTip(const std::string& /*text*/, const GRect& /*rect*/) {}
  // The window reports the mouse resting (GridMouse::OnMouseHover) once after this,
  // and its leaving (OnMouseLeave); off stops both.
  virtual void TrackHover(bool /*on*/) {}
  // A group caption's button drawn in image until it is drawn again with
  // -1 (as its state says).
  virtual void DrawClusterButton(int /*line*/, int /*image*/) {}
  // The drag scroller scrolls while the mouse nears area's edges; it is
  // told where the mouse is until it stops.
  virtual void StartDragScroll(const GRect& /*area*/) {}
  virtual void TrackDragScroll(int /*x*/, int /*y*/) {}
  virtual void StopDragScroll() {}
  // A group caption's button drawn in an image (-1: as its state says)
  // for ms milliseconds, then fn runs; the window may run fn at once.
  virtual void ShowClusterButton(int /*line*/, int /*image*/, int /*ms*/,
                                 std::function<void()> fn) {
    fn();
  }

  // ---- editing and the mouse
  // A Yes/No question by its warning id (6 Yes, 7 No); by default the
  // warning box.
  virtual int ShowQuestion(int id, const std::string& text) {
    return ShowWarning(id, text);
  }
  // The selection modifiers now (bit 0 Ctrl, bit 1 Shift, less what a
  // navigation key consumed).
  virtual int SelectModifiers() { return 0; }
  // The focus leaves the grid backwards, to the frame's other pane.
  virtual void FocusOtherPane() {}
  // The focus cell moved (readers hear of it once the move is over).
  virtual void NoteFocusCell() {}
  // The editor about to take the focus on (line, vield) is named for it.
  virtual void NameEditor(CellEditor& /*editor*/, int /*line*/, int /*vield*/) {}

  // ---- row dragging
  // The drag image of line shows at image.rect; false when it could not be
  // made (no drag then).
  virtual bool ShowRowDragImage(int /*line*/, const RowDragImage& /*image*/) {
    return true;
  }
  // Its top left moves to (x, y), client coordinates.
  virtual void MoveRowDragImage(int /*x*/, int /*y*/) {}
  // Gone (after a running drop animation, when there is one).
  virtual void HideRowDragImage() {}
  // Plays the slide; the row moves in the document meanwhile, so the
  // window shows the band as it was before until the slide ends.
  virtual void AnimateRowDrop(const RowDropAnimation& /*animation*/) {}
};

// Cursor shapes for GridHost::SetCursor.
enum GridCursor : int {
  kCursorArrow = 0,
  kCursorSizeColumn = 1,
  kCursorHand = 2,
  kCursorDrag = 3,
  kCursorNoDrop = 4,
  kCursorIBeam = 5,
  // The program's own: the selection margin, the sequence column, and a
  // click over a cell selection with Ctrl, Shift or both.
  kCursorMargin = 287,
  kCursorSeq = 289,
  kCursorAddCell = 290,
  kCursorExtendCells = 291,
  kCursorAddRange = 292,
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDHOST_H_
