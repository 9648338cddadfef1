// GridRowDrag.h: a row drag: the line and vield it started from, its
// image and grab point as they follow the mouse, the drop line (the line
// the dragged row goes before, -1 none) and whether the drop line has been
// away from the dragged line; the place in the list's sequence that a drop
// moves the row to; and the drag's verbs: starting it with its image,
// following the mouse to a drop line (taken only while the list is sorted
// by its sequence ascending), the drop marker, the drop's slide and the
// move through the document. What the verbs need of the grid (lines,
// geometry, redraws, the sort) they ask of a GridRowDragTarget.
//
// Ownership: the grid holds one; the target, the document and the host
// outlive it. A drag made without them holds state only (no verbs).
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_

#include "client/kd/grid/model/GridGeom.h"
#include "client/kd/grid/model/GridHost.h"

class GridDoc;
class GridHost;
class CKDGLine;
struct CKDGPage;
struct StyleMetrics;

// What a row drag asks of the grid. Lines and vields are numbered as
// CKDGrid numbers them; rectangles are in client coordinates.
class GridRowDragTarget {
 public:
  virtual ~GridRowDragTarget() = default;
  virtual int LineCount() const = 0;
  virtual const CKDGLine& GetLine(int line) const = 0;
  virtual int LineToRow(int line) const = 0;
  // The line's row, made when the line is the new line.
  virtual int LineToRowOrNew(int line) = 0;
  virtual void EnsureLine(int line) = 0;
  virtual int VieldCount() const = 0;
  // False when the line is not on screen.
  virtual bool GetLineRect(int line, GRect& rect) const = 0;
  // Content coordinates of the vield's column (0, 0 for none).
  virtual void GetVieldExtent(int vield, int& left, int& right) const = 0;
  virtual void InvalidateCells(int top, int left, int bottom, int right) = 0;
  // The screen laid out when it is invalid; then its page (NULL before the
  // first layout).
  virtual void LayoutIfInvalid() = 0;
  virtual const CKDGPage* current_page() const = 0;
  virtual int horizontal_offset() const = 0;
  // The larger of the client width and the columns' total.
  virtual int total_width() const = 0;
  virtual int client_width() const = 0;
  virtual int client_height() const = 0;
  virtual const StyleMetrics& style() const = 0;
  // > 0 while the list is sorted by its sequence ascending.
  virtual int GetSeqSortDirection() const = 0;
  // The document changed under the grid.
  virtual void AfterDocumentChange() = 0;
  // The sort is reset as the command does it.
  virtual void ResetSortByCommand() = 0;
};

class GridRowDrag {
 public:
  GridRowDrag() = default;
  // All outlive the drag.
  GridRowDrag(GridRowDragTarget& grid, GridDoc& doc, GridHost& host)
      : m_grid(&grid), m_doc(&doc), m_host(&host) {}
  GridRowDrag(const GridRowDrag&) = delete;
  GridRowDrag& operator=(const GridRowDrag&) = delete;

  // ---- the verbs (REQUIRES: made with a target)
  // A row drag from the line grabbed at point; false when none began. The
  // drag follows Move until End or EndImage.
  bool Start(int line, int vield, GPoint point);
  void Move(GPoint point);
  // The piece of line that the drag image of vield's cell holds, grabbed
  // at point; false when the line is not on screen.
  bool MakeImage(int line, int vield, GPoint point, RowDragImage& image) const;
  // The line under the dragged image from its top y1 to its bottom y2
  // (client coordinates): after the upper line when they differ, else the
  // line under y2; -1 for none.
  int DropLineFromY(int y1, int y2);
  // The drop line, with the drag column's cells around the old and the new
  // one redrawn.
  void ShowDropLine(int line);
  // Where the drop marker goes (content x of the drag's cell, client y);
  // false without a drop line. Next to the dragged line itself the marker
  // sits on it once the drag has been away.
  bool GetDropMarker(GPoint& at) const;
  // Moves the dragged row before the drop line through the document, or
  // explains why not (sound 268; warning 256 while another sort holds,
  // whose answer 10 resets the sort).
  void End();
  // The slide of a drop onto line (nothing when it is off screen).
  bool PlanDrop(int line, RowDropAnimation& animation);
  void AnimateDrop(int line);
  // The drop line cleared and the image gone.
  void EndImage();

  // ---- state
  // The start line (-1: no drag) and vield.
  int line() const { return m_line; }
  int vield() const { return m_vield; }
  void SetStart(int line, int vield) {
    m_line = line;
    m_vield = vield;
  }
  // A new drag's image; the drop line has not been away yet.
  void Begin(const RowDragImage& image) {
    m_image = image;
    m_moved_away = false;
  }
  const RowDragImage& image() const { return m_image; }
  // The image moved so that its grab point is at point; answers its new
  // top left.
  GPoint Follow(GPoint point);

  int drop_line() const { return m_drop_line; }
  // Notes that the drop line went away from the dragged line (the line
  // itself and the one below leave the row where it is).
  void SetDropLine(int line);
  // The drop would leave the row where it is, after the drop line had been
  // elsewhere: the marker then says "stays here".
  bool BackWhereItCameFrom() const {
    return m_moved_away && (m_drop_line == m_line || m_drop_line == m_line + 1);
  }

  // The new sequence place of the row at sequence seq dropped before the
  // row at sequence before (0: no row there); -1 when the row stays.
  static int DropPosition(int seq, int before);

 private:
  GridRowDragTarget* m_grid = nullptr;
  GridDoc* m_doc = nullptr;
  GridHost* m_host = nullptr;
  int m_line = -1;
  int m_vield = -1;
  int m_drop_line = -1;
  RowDragImage m_image;
  bool m_moved_away = false;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_
