// KDGrid.h: the grid's state and the operations on it that are neither
// event handling nor painting: its lines and vields (view fields), the two
// mappings line → row and vield → field, the selections kept across
// rebuilds, sorting, column fitting and the saved definition.
//
// The grid shows the TSet of its document (GridDoc) through its own
// TQuery. Every other part of the grid addresses the screen by (line,
// vield) and reaches the document through LineToRow and VieldToField.
// Operations that rebuild lines or change vields run inside an update
// context, which notes the selections and the focus by rows, fields and
// group labels and puts them back afterwards.
//
// Ownership: the grid owns its query, lines, vields (each owning its
// viewer) and caption viewers. It holds the document and the host, which
// outlive it.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_KDGRID_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_KDGRID_H_

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/timemaker.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridEditSession.h"
#include "client/kd/grid/model/GridFitter.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/GridMouse.h"
#include "client/kd/grid/model/GridPaintState.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/GridRowDrag.h"
#include "client/kd/grid/model/GridScrollState.h"
#include "client/kd/grid/model/GridSelection.h"
#include "client/kd/grid/model/GridUpdateQueue.h"
#include "client/kd/grid/model/GridVield.h"
#include "client/kd/grid/model/GridViewStates.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/Boolset.h"

class CKDTValViewer;
class MenuModel;
class EditorFactory;
class ElementTree;
class GridDoc;
class GridHost;
class Measurer;
class TSet;
struct GridVieldDef;
class VSpec;

class CKDGrid : public GridCommandTarget,
                public GridSelectionExtent,
                public GridEditTarget,
                public GridPrintTarget,
                public GridRowDragTarget,
                public GridMouseTarget {
 public:
  // The measurer and the style metrics are the screen's; both outlive the
  // grid.
  CKDGrid(GridDoc& doc, GridHost& host, Measurer& measurer,
          const StyleMetrics& style);
  virtual ~CKDGrid();
  CKDGrid(const CKDGrid&) = delete;
  CKDGrid& operator=(const CKDGrid&) = delete;

  GridDoc& doc() const { return m_doc; }
  // The set the fitter measures (the document's); NULL measures headers
  // only. Another set lets go of what the fitter kept of the columns.
  void SetTable(const TSet* table) {
    if (table != m_table) m_fitter.ForgetColumns();
    m_table = table;
  }
  const TSet* table() const final { return m_table; }
  // Width of the header's sort mark, added to a sorted column's label.
  void SetSortMarkWidth(int width) { m_sort_mark_width = width; }
  TQuery& query() final { return m_query; }

  // ---- what the grids of the documents override
  bool AllowsCellSelection() const override { return true; }

  // ---- mappings and lookups
  int LineCount() const final { return m_lines.size(); }
  int LineToRow(int line) const final { return m_lines.Get(line).Row(); }
  int RowToLine(int row) const final { return m_lines.RowToLine(row); }
  int RowToVisibleLine(int row) const;
  const CKDGLine& GetLine(int line) const final { return m_lines.Get(line); }
  const CKDGLineCluster* GetClusterLine(int line) const final {
    return m_lines.Cluster(line);
  }
  bool IsExtraLine(int line) const {
    return GetLine(line).Kind() == GLINE_EXTRA;
  }
  bool IsRowOrExtraLine(int line) const;
  // The first line after the rows and groups, where a new row is typed
  // (filler lines follow it); LineCount() while no filler line exists.
  int FirstFillerLine() const final;
  // GridScrollState's first and last line.
  void SetVisibleLines(int first, int last) { m_scroll.SetLines(first, last); }

  int VieldCount() const final { return static_cast<int>(m_vields.size()); }
  int HiddenVieldCount() const final { return static_cast<int>(m_hidden.size()); }
  // REQUIRES: 0 <= vield < VieldCount() ("IndArray subscript out of range").
  CKDGVield& GetVield(int vield) const final;
  const CKDGVield& GetHiddenVield(int index) const;
  int VieldToField(int vield) const final;
  int FieldToVield(int field) const final;
  std::string GetVieldName(int vield) const;
  std::string GetUnnamedColumnTitle(int field) const;
  CKDTValViewer* GetFieldViewer(int field, bool same_type) const;
  std::string GetCellText(int row, int field) const;
  int FindClusterLine(const std::string& label) const;
  bool IsClusterOpen(const std::string& label) const;
  void SetClusterOpen(const std::string& label, bool open);
  const std::set<std::string>& ClosedClusters() const { return m_closed; }

  // ---- lines
  void RebuildLines(bool keep) final;
  void RefreshLines(int flags) final;
  // The lines as RefreshLines would leave them after only these cells
  // changed; false (nothing done) when the query has to run again.
  bool PatchLines(const std::vector<AnnoCell>& changed);
  void NoteUnplaced(int row);
  // The cell's column is one the query sorts, groups or filters by.
  bool IsQueryColumn(int col) const;
  // `changed`: the cells that changed, when they are known one by one (an
  // undo or redo step); the kept column measurements then take those
  // alone, and when they are few the query is patched for their rows
  // instead of run again. NULL: every row is checked and the query runs.
  void FullRebuild(const std::vector<AnnoCell>* changed = nullptr);
  // Past this many changed cells a full rebuild costs no more than a patch.
  static constexpr size_t kPatchCellCap = 256;
  // The new row; -1 when the document refuses it (the grid stays put).
  int InsertRow(int line, bool after) final;
  void AcceptNewRow(int row, int anchor_row, bool after);
  void DropRow(int row);
  int LineToRowOrNew(int line) final;
  void EnsureLine(int line) final;
  bool IsLineEditable(int line) const final;
  int NextEditableLine(int from, int step, bool include_from) const final;
  int NextEditableVield(int from, int step, bool include_from) const final;
  int LastEditableVield() const;

  // ---- vields
  std::unique_ptr<CKDTValViewer> MakeFieldViewer(int field) const;
  std::unique_ptr<CKDTValViewer> MakeCaptionViewer(int field) const;
  std::unique_ptr<CKDGVield> MakeVield(int field) const final;
  // The default columns, fitted unless fit is false (a caller that runs
  // the query next fits after it, so that a large list's sort is done
  // before the column measurements are kept).
  void BuildDefaultVields(bool fit = true);
  bool ReviseView();
  void RemapFields();
  void ReviewFieldOrder();
  void AddMissingHiddenVields();
  void HandleColShift(int first_field, int delta);
  bool InsertVield(std::unique_ptr<CKDGVield> vield, int position) final;
  std::unique_ptr<CKDGVield> RemoveVield(int position);
  void MoveVield(int from, int to);
  void HideVield(int position) final;
  void RemoveHiddenVield(int field);
  bool IsFieldHidden(int field) const;
  void DeleteVieldField(int position) final;
  void SetVieldWidth(int position, int width);
  // 0 unchanged, 1 type changed (the vield took the new type), 2 gone.
  int CheckVieldType(CKDGVield& vield);
  int GetInsertColumnPosition() const final;
  int MeasureVield(int position) final;
  // The larger of the vield's width, an even share of the total width,
  // MinWidth and LiveWidth.
  int GetVieldWidth(int position) const;
  // The vield, after its viewer forgot its measured widths.
  CKDGVield& TouchVield(int position);
  void TouchAllVields();

  // ---- fitting
  void FitVields(int method);
  // The "#" column grows to the largest line number, whatever set its
  // width (a kept width, rows added since the fit); a locked one stays.
  void WidenSeqVield();
  void FitOrInvalidate(int method) final;
  // 0, the ColPen width or DblLineWidth.
  int GetRuleWidth(int rule) const;
  void SetClientWidth(int width) { m_client_width = width; }
  bool auto_fit() const { return m_auto_fit; }
  void set_auto_fit(bool on) { m_auto_fit = on; }
  // The width of the vield's header label.
  int HeaderLabelWidth(int vield) const;
  // The vield's column as the fitter measures it (all 0 without a table).
  void MeasureColumn(int vield, ColumnMeasure& m);
  // The fitter, which keeps the columns' widths between fits.
  const CKDGFitter& fitter() const { return m_fitter; }
  // What the columns' measurements depend on: the cell fonts as measured
  // and the horizontal margins.
  std::string MeasuredFonts();

  // ---- invalidation
  void Invalidate(int flags) final;
  int invalid_flags() const { return m_invalid; }
  void ClearInvalid() { m_invalid = 0; }
  bool column_menu_dirty() const { return m_column_menu_dirty; }
  void MarkColumnMenuDirty() final { m_column_menu_dirty = true; }

  // ---- selections (GridSelection, with its verbs; what follows them in
  // KDGridSelect.cpp)
  GridSelection& selection() { return m_sel; }
  const GridSelection& selection() const { return m_sel; }
  void BeginUpdateContext(CKDGUpdateContext& context, uint32_t flags) const;
  void EndUpdateContext(CKDGUpdateContext& context);

  // ---- sorting
  void ResetSort() final;
  void ClearQuery();
  void SortByVield(int position, int direction) final;
  bool GetSortPosition(int position, int& place, int& direction) const;
  int GetSeqSortDirection() const final;
  bool IsSeqSortAscending() const { return GetSeqSortDirection() > 0; }
  int RunSortDialog(int direction) final;
  int RunAddColumnDialog(int position) final;

  // ---- options
  bool show_struck() const final { return m_show_struck; }
  void set_show_struck(bool on) final { m_show_struck = on; }
  bool cluster_lines() const final { return m_cluster; }
  void set_cluster_lines(bool on) final { m_cluster = on; }

  // ---- definition (KDGridDefinition.cpp)
  // The shown vields' saved forms, and back (views of one document share
  // equal saved vield states).
  std::vector<std::unique_ptr<ElementTree>> ExportVields() const;
  void ImportVields(const std::vector<const ElementTree*>& list);
  bool VieldsMatch(const std::vector<const ElementTree*>& list) const;
  void ExportTree(ElementTree* view);
  bool ImportTree(const ElementTree* view);
  std::unique_ptr<CKDGVield> VieldFromTree(const GridVieldDef& def);
  int OnGridDefinitionMessage(int wparam, ElementTree* view);

  // ---- in-place editing (GridEditSession: the verbs; the grid is its
  // GridEditTarget, in KDGridEdit.cpp)
  GridEditSession& edit() { return m_edit; }
  const GridEditSession& edit() const { return m_edit; }
  // The session's Open and End; virtual so that tests can stand in for
  // the edit.
  void OpenEditor(int line, int vield) override;
  void EndEdit() override;
  // The user changed the open editor's value; the documents' grids mark
  // their document modified.
  void OnEditorChange() override {}
  // The edit ended: its value went in (changed), or the editor was left
  // with nothing new (Escape, the same value again).
  void OnEditEnded(bool /*changed*/) override {}

  // ---- painting, focus, hover and the wheel (KDGridPaintState.cpp)
  // What painting remembers: the stripes of the updates that last set the
  // cells (cached until ResetRevisionCache, each paint), whether the grid
  // (or a window inside it) has the keyboard focus, the hovered cell, the
  // wheel.
  GridPaintState& paint_state() { return m_paint; }
  const GridPaintState& paint_state() const { return m_paint; }
  // A change invalidates the selections and the focus cell.
  void SetActive(bool active) final;
  // Forgets the hovered cell and hides the cell tip.
  void ClearHover() final;
  // The viewer of a caption line's group (CKDGLineCluster::caption_viewer);
  // NULL for an index out of range.
  CKDTValViewer* GetCaptionViewer(int index) const;
  bool show_redraw_area() const final { return m_paint.show_redraw(); }
  void set_show_redraw_area(bool on) final { m_paint.set_show_redraw(on); }
  // Repaints, each of what is on screen of it: a line; a cell (vield -1:
  // its line); the cells of lines line0..line1 by vields vield0..vield1
  // (to the window's bottom when line1 is below it); a vield's column and
  // its header item; the focus (line -1: its column, vield -1: its line,
  // both -1: nothing); the whole lines area. RedrawCell is InvalidateCell
  // (the window paints from its event loop only).
  void InvalidateLine(int line) final;
  void InvalidateCell(int line, int vield) final;
  void InvalidateCells(int line0, int vield0, int line1, int vield1) final;
  void InvalidateVield(int vield);
  void InvalidateFocus(int line, int vield);
  void InvalidateLinesArea();
  void RedrawCell(int line, int vield) { InvalidateCell(line, vield); }
  // Enter on the grid; the documents' grids open what is selected.
  virtual void OpenSelectedRows() {}

  // ---- the mouse (GridMouse, with its verbs; the grid is its target)
  GridMouse& mouse() { return m_mouse; }
  const GridMouse& mouse() const { return m_mouse; }
  // What the documents' grids tell about a cell; empty here.
  std::string GetCellTipText(int /*row*/, int /*field*/) const override {
    return {};
  }
  // A double click on a row or filler line (the documents open or edit);
  // here only a deleted row's cell says why it opens no editor.
  void OnLineDblClk(int line, int vield, int /*part*/, int /*modifiers*/,
                    GPoint /*point*/) override {
    TellStruckCell(line, vield);
  }
  // A cell of an editable column on a struck row takes no edit: the status
  // bar says how to change it, with a beep. False for any other cell.
  bool TellStruckCell(int line, int vield);
  // GridRowDrag::Start; virtual so that tests can stand in for the drag.
  bool BeginRowDrag(int line, int vield, GPoint point) override;

  // ---- layout, row heights and geometry (KDGridLayout.cpp)
  using ClusterDateFormats = GridClusterDateFormats;
  // HitTest parts: GridMouseTarget's kHit...
  // A given style replaces the grid's copy (NULL keeps it) and formats that
  // do not compile keep the old ones; then the layout is invalid.
  void ApplyStyle(const StyleMetrics* style,
                  const ClusterDateFormats* formats = nullptr);
  const StyleMetrics& style() const final { return m_style; }
  // 0 quarter, 1 month, 2 week.
  const CompiledFormat& cluster_date_format(int which) const;
  // The size of one image of the group button (the window's image list).
  void SetClusterButtonSize(GSize size);
  // The button within a caption line, relative to the line's top left.
  const GRect& cluster_button_box() const { return m_geo.button_box; }
  // The window's client size; the layout becomes invalid.
  void SetClientSize(int width, int height);
  int client_width() const final { return m_client_width; }
  int client_height() const final { return m_geo.client_height; }
  int horizontal_offset() const final { return m_geo.hoffset; }
  // The larger of the client width and the columns' total.
  int total_width() const final { return m_geo.total_width; }
  int first_visible_vield() const { return m_geo.first_vield; }
  int last_visible_vield() const { return m_geo.last_vield; }
  int first_line() const final { return m_scroll.first_line; }
  int last_line() const final { return m_scroll.last_line; }
  const CKDGDisplayLayout& layout() const final { return m_layout; }
  // The screen's page; NULL before the first layout.
  const CKDGPage* current_page() const final { return m_layout.Page(0); }
  // Recomputes columns and lines by the invalidation flags, then clears
  // them.
  void Layout() final;
  // Every row height forgotten; columns and lines invalid.
  void InvalidateLayout();
  // Cached height of a row (-1: an empty line), measured on first use.
  int GetRowHeight(int row) final;
  void ForgetRowHeight(int row);
  // Re-measures a row on screen; true when its height changed. A row off
  // screen only loses its cached height.
  bool UpdateRowHeight(int row, bool& on_screen);
  // The height of a row for columns (row -1: an empty line).
  int MeasureRowHeight(int row, Measurer& measurer, const LayoutStrip& columns,
                       const StyleMetrics& style) const final;
  // Height of a line by its kind, from the cache.
  int GetLineHeight(int line);
  // The same measured afresh, for paper.
  int MeasureLineHeight(int line, Measurer& measurer, const LayoutStrip& columns,
                        const StyleMetrics& style) const final;
  static int GetLinePenKey(int kind);
  int GetLinePenWidth(int line) const { return LineGap(line, m_style); }
  int LineGap(int line, const StyleMetrics& style) const final;
  // Content coordinates of the vield's column (0, 0 for none).
  void GetVieldExtent(int vield, int& left, int& right) const final;
  // Client coordinates; false when the line is not on screen.
  bool GetLineRect(int line, GRect& rect) const final;
  bool GetCellRect(int line, int vield, GRect& rect) const final;
  // The column from the top to the client height in content x; false when
  // it lies wholly outside the scrolled window.
  bool GetColumnRect(int vield, GRect& rect) const;
  // The cell under a client point and the part hit (kHit...).
  int HitTest(int x, int y, CKDGCell& cell) const final;
  void ComputeVisibleVields();
  // The in-place editor's height on a line (0: none); a line is as tall as
  // the larger of its own height and this until it is cleared.
  void SetEditorHeight(int line, int height) final;
  int editor_height() const { return m_geo.editor_height; }

  // ---- selection and scrolling (KDGridSelect.cpp)
  // Selection modifiers.
  enum : int { kModCtrl = 1, kModShift = 2 };
  bool HasSelectedStruckRow() const final;
  // False when nothing is selected. full: a row selection spans the
  // editable vields and a column selection every line (else up to the
  // largest int).
  bool GetSelectionBounds(bool full, int& top, int& left, int& bottom,
                          int& right) const final;
  Boolset GetSelectedLinesInVield(int vield) const;
  std::vector<std::string> GetSelectedClusterLabels() const;
  Boolset GetSelectedRows() const;
  Boolset GetSelectedFields() const;
  BoolsetGrid GetSelectedCells() const;  // (row, field)
  void SetSelectedRows(const Boolset& rows);
  void SetSelectedFields(const Boolset& fields);
  void SetSelectedCells(const BoolsetGrid& cells);
  void SelectClusterLines(const std::vector<std::string>& labels);
  // Number of selected vields, after each vield's mark took its state.
  int SyncVieldSelection();
  bool header_marks_stale() const { return m_header_stale; }
  void set_header_marks_stale(bool stale) { m_header_stale = stale; }

  void UpdateSelectionStatus() final;
  // After a sort: the focus line in view, or the top when there is none.
  void ShowFocusOrTop() final;
  void set_last_line_rule(bool on) { m_scroll.last_line_rule = on; }

  // True when the first line changed.
  bool ScrollToLine(int line) final;
  // True when the offset changed.
  bool SetHorizontalOffset(int x);
  void EnsureLineVisible(int line) final;
  void EnsureVieldVisible(int vield) final;
  void EnsureCellVisible(int line, int vield);
  // The first line from which the lines to the end fill the line area.
  int GetMaxTopLine();
  void UpdateVerticalScrollBar();
  void UpdateHorizontalScrollBar();
  // The height of the lines area.
  int lines_area_height() const;

  // ---- model updates, view states and groups (KDGridUpdate.cpp)
  // Update hints of the documents' views.
  enum : int { kHintRefresh = 0, kHintReplaced = 3, kHintInitial = 4 };
  // The document's hint to its views; other hints change nothing.
  void OnUpdate(int hint);
  // The grid hears the set's announcements itself, as one of its views
  // (NULL: no longer).
  void ListenToSet(TSet* set);
  // One announcement of the set, queued to be worked off once per command.
  void OnAnnouncement(const Anno& anno);
  // Works off the queued announcements and empties the queue.
  void ProcessAnnouncements() final;
  int QueuedAnnouncements() const { return m_updates.size(); }
  // Off: every record takes the step-by-step path (one rebuild per added,
  // dropped or struck row); tests compare the two.
  void set_batch_updates(bool on) { m_updates.set_batching(on); }
  // How often the lines were rebuilt.
  int rebuild_count() const { return m_rebuilds; }
  void NoteViewState(int step);
  bool RestoreViewState(int step);
  void RestoreForUndoStep(const Anno& record);
  int ViewStateCount() const { return m_view_states.size(); }
  bool HasViewState(int step) const { return m_view_states.Has(step); }
  // Vield-state sets still kept.
  int VieldStateCount() const;
  // how < 0 toggles, > 0 opens, 0 closes; image >= 0 shows the button in
  // that image for AnimDelay first. REQUIRES: a caption line.
  void OpenCluster(int line, int how, int image = -1) final;
  void SetAllClustersOpen(bool open) final;
  // The open in-place editor's cell; false when none is open (the edit
  // session's, virtual for tests).
  virtual bool GetEditorCell(CKDGCell& cell) const;
  // The text editor's caret goes to the end of its text (the same).
  virtual void EditorCaretToEnd();
  
  // ---- commands (GridCommands: the handlers, their rules, the clipboard)
  GridCommands& commands() { return m_commands; }
  const GridCommands& commands() const { return m_commands; }
  int RunAddColumnQuick(int position) final;
  // The debug menu's test: the group captions' fill starts at another
  // colour. The list's grid leaves it alone.
  void OnTest(int id) override;

  // What the commands ask of the open in-place editor (the edit
  // session's); without one they answer false and do nothing. Virtual so
  // that tests can stand in for an editor.
  bool HasEditor() const override;
  // action: a GridEditorAction.
  bool EditorCan(int action) const override;
  void EditorAction(int action) override;
  // Replaces the editor's selection (one undo step in the editor).
  void EditorReplaceSelection(const std::string& text) override;
  // Puts a value into the editor and marks it modified.
  void EditorSetText(const std::string& text) override;
  // The editor acts as if a key had been typed (kEditorNextCell, ...).
  void EditorReport(int action) override;

  // ---- row drags (GridRowDrag, with its verbs; the grid is its target)
  GridRowDrag& row_drag() { return m_drag; }
  const GridRowDrag& row_drag() const { return m_drag; }

  // Menus (KDGridMenus.cpp, in kdgrid): the column menu and its generated
  // submenus, the cell context menu. The column popup is rebuilt only when
  // the vields or the column selection changed; the answer is the
  // placeholder's position, negative when the popup has none.
  int UpdateColumnPopup(MenuModel& popup);
  MenuModel BuildVieldMenu();
  void BuildCellContextMenu(MenuModel& menu);
  void FillGroupByMenu(MenuModel& popup, int vield);
  void FillShowAsMenu(MenuModel& popup, int type);
  void FillShowHiddenMenu(MenuModel& popup);
  void BuildInsertColumnMenu(MenuModel& popup);
  // A value to show formats with: the editor's row's or the first in row
  // order, else a random sample of the type. Owned by the grid until the
  // next call; NULL when there is none.
  const TVal* GetSampleValue(int position);

  // Printing (GridPrintJob lays the pages out; the page renderer is in
  // kdgrid).
  GridPrintJob& print_job() { return m_print; }
  const GridPrintJob& print_job() const { return m_print; }
  // The header or footer HTML of a page with its variables; the documents'
  // grids add "$title$", escaped, and then call this.
  virtual std::string SubstitutePrintVariables(const std::string& html,
                                               int page) const;
  // What a print job is called (and its file by default); empty: none.
  virtual std::string GetPrintTitle() const { return {}; }

 protected:
  void AfterDocumentChange() final;

 private:
  void RebuildFieldIndex();
  // The grid's operations as its update queue applies a batch
  // (GridUpdateLayout, KDGridUpdate.cpp).
  class UpdateLayout;
  void InvalidateColumn(int vield) final;
  // ---- the selection's extent (GridSelectionExtent)
  int first_screen_line() const final { return m_scroll.first_line; }
  int last_screen_line() const final { return m_scroll.last_line; }
  void ColumnSelectionChanged() final;
  void RevealFocus(int line, int vield) final;
  void NoteFocusCell() final { m_host.NoteFocusCell(); }
  std::unique_ptr<CKDGVield> TakeVield(int position);
  // Shows the hidden vield at index again: the pseudo-columns by the grid
  // itself, the others through the document.
  void RestoreHiddenVield(size_t index) final;
  void PutVield(std::unique_ptr<CKDGVield> vield, int position);

  GridDoc& m_doc;
  GridHost& m_host;
  Measurer& m_measurer;
  StyleMetrics m_style;
  const TSet* m_table = nullptr;
  CKDGFitter m_fitter;
  int m_sort_mark_width = 0;
  TQuery m_query;
  CKDGLines m_lines;
  std::vector<std::unique_ptr<CKDTValViewer>> m_caption_viewers;
  std::vector<std::unique_ptr<CKDGVield>> m_vields;
  std::vector<std::unique_ptr<CKDGVield>> m_hidden;
  std::vector<int> m_field_vield;  // field + kFieldBias → first vield
  std::vector<int> m_remembered;   // field → position it had
  std::set<std::string> m_closed;
  bool m_show_struck = true;
  bool m_cluster = false;
  bool m_column_menu_dirty = true;
  int m_invalid = 3;
  int m_client_width = 0;
  bool m_auto_fit = true;

  // layout (KDGridLayout.cpp)
  CKDGDisplayLayout m_layout;
  GridScreenGeometry m_geo;
  std::array<CompiledFormat, 3> m_cluster_formats{};

  // selection and scrolling (KDGridSelect.cpp)
  bool m_header_stale = true;
  GridScrollState m_scroll;

  // model updates (KDGridUpdate.cpp)
  GridUpdateQueue m_updates;
  // The grid's place among the set's listeners.
  class SetEar final : public AnnoListener {
   public:
    explicit SetEar(CKDGrid& grid) : m_grid(grid) {}
    void handle(const Anno& anno) override { m_grid.OnAnnouncement(anno); }

   private:
    CKDGrid& m_grid;
  };
  SetEar m_set_ear{*this};
  // Tells the kept column measurements what a record changed.
  void NoteMeasureNews(const Anno& a);
  GridViewStates m_view_states;
  int m_rebuilds = 0;
  // Rows the query holds away from the place a run would give them (new
  // rows at the end, struck rows appended, key cells edited in place),
  // since the last run; a patch of the query places them as well.
  std::vector<int> m_unplaced;
  bool m_unplaced_overflow = false;
  // Posted calls check it: the grid may be gone when they run.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  GridSelection m_sel{this};

  // painting, focus, hover and the wheel (KDGridPaintState.cpp)
  GridPaintState m_paint{m_doc, kHitNothing};

  // menus (KDGridMenus.cpp)
  std::unique_ptr<TVal> m_sample;
  std::string m_sample_text;
  // row dragging (GridRowDrag.cpp)
  GridRowDrag m_drag{*this, m_doc, m_host};
  // printing (GridPrint.cpp)
  GridPrintJob m_print{*this, m_doc};

  // ---- the edit's target (GridEditTarget, KDGridEdit.cpp)
  // The text of the cell one line above, empty on line 0 or off a row.
  std::string CellTextAbove(int line, int vield) const final;
  void ShowCellWhole(int line, int vield) final;
  bool PanToPoint(GPoint point) final;
  bool GrowCellForEditor(int line, int vield, int width, int height) final;
  void BeginRangeDrag() final { m_mouse.set_mode(2); }
  // ---- the row drag's target (KDGridRowDrag.cpp)
  void LayoutIfInvalid() final;
  void ResetSortByCommand() final;
  GridEditSession m_edit{*this, m_doc, m_host, m_sel};
  // the mouse (GridMouse.cpp)
  GridMouse m_mouse{*this, m_doc, m_host, m_sel, m_edit, m_drag, m_paint};

  // The commands reach the grid's state as the grid's own code does.
  GridCommands m_commands{*this, m_doc, m_host, m_sel, m_edit};
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_KDGRID_H_
