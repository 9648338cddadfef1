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

#ifndef QUARNEL_CLIENT_KD_GRID_KDGRID_H_
#define QUARNEL_CLIENT_KD_GRID_KDGRID_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/TQuery.h"
#include "client/kd/grid/GridFitter.h"
#include "client/kd/grid/GridLines.h"
#include "core/Boolset.h"

class CKDTValViewer;
class ElementTree;
class GridDoc;
class GridHost;
class Measurer;
class TSet;
struct GridVieldDef;
struct StyleMetrics;

// One view field: a column shown (or kept hidden) with its viewer.
class CKDGVield {
 public:
  // REQUIRES: viewer is not null.
  CKDGVield(int field, int type, int rule,
            std::unique_ptr<CKDTValViewer> viewer);
  virtual ~CKDGVield();
  CKDGVield(const CKDGVield&) = delete;
  CKDGVield& operator=(const CKDGVield&) = delete;

  // The modes the vield offers, in menu order.
  std::vector<int> GetClusterModes() const;
  // A mode the vield does not offer becomes the first it offers (0 for
  // the sequence column).
  void ValidateClusterMode();
  // A new type drops the viewer for the type's default.
  void SetType(int type);
  // NULL gives the default viewer of the vield's type.
  void SetViewer(std::unique_ptr<CKDTValViewer> viewer);
  CKDTValViewer& viewer() const { return *m_viewer; }
  // The saved form; NULL when the field has no key (logged by callers).
  std::unique_ptr<ElementTree> ExportTree(const GridDoc& doc) const;
  bool MatchesTree(const GridDoc& doc, const ElementTree& tree) const;
  // The record ExportTree writes; false when the field has no key.
  bool ToDef(const GridDoc& doc, GridVieldDef& def) const;

  int rule = 1;
  int field = -1;
  int width = 0;
  int cluster_mode = 0;
  bool lock = false;
  bool marked = false;
  int type = 0;

 private:
  std::unique_ptr<CKDTValViewer> m_viewer;
};

// What survives a rebuild of the lines.
struct CKDGUpdateContext {
  enum : uint32_t {
    kRows = 1,
    kColumns = 2,
    kCells = 4,
    kFocus = 8,
    kKeepRows = kRows | kCells | kFocus,        // 13
    kKeepColumns = kColumns | kCells | kFocus,  // 14
  };
  uint32_t flags = 0;
  int focus_row = -1;
  int focus_field = -1;
  std::string focus_label;
  bool focus_on_label = false;
  Boolset rows;
  Boolset fields;
  BoolsetGrid cells;  // (row, field)
  std::vector<std::string> labels;
};

class CKDGrid {
 public:
  // Invalidation flags.
  enum : int { kInvalidLines = 1, kInvalidLayout = 2 };

  // The measurer and the style metrics are the screen's; both outlive the
  // grid.
  CKDGrid(GridDoc& doc, GridHost& host, Measurer& measurer,
          const StyleMetrics& style);
  virtual ~CKDGrid();
  CKDGrid(const CKDGrid&) = delete;
  CKDGrid& operator=(const CKDGrid&) = delete;

  GridDoc& doc() const { return m_doc; }
  // The set the viewers measure for the fitter (the document's); NULL
  // measures headers only.
  void SetTable(const TSet* table) { m_table = table; }
  // Width of the header's sort mark, added to a sorted column's label.
  void SetSortMarkWidth(int width) { m_sort_mark_width = width; }
  TQuery& query() { return m_query; }

  // ---- what the grids of the documents override
  virtual bool AllowsCellSelection() const { return true; }

  // ---- mappings and lookups
  int LineCount() const { return m_lines.size(); }
  int LineToRow(int line) const { return m_lines.Get(line).Row(); }
  int RowToLine(int row) const { return m_lines.RowToLine(row); }
  int RowToVisibleLine(int row) const;
  const CKDGLine& GetLine(int line) const { return m_lines.Get(line); }
  const CKDGLineCluster* GetClusterLine(int line) const {
    return m_lines.Cluster(line);
  }
  bool IsExtraLine(int line) const {
    return GetLine(line).Kind() == GLINE_EXTRA;
  }
  bool IsRowOrExtraLine(int line) const {
    const int k = GetLine(line).Kind();
    return k == GLINE_ROW || k == GLINE_EXTRA;
  }
  bool IsLineVisible(int line) const {
    return m_first_line <= line && line <= m_last_line;
  }
  int ClusterLineCount() const { return m_lines.ClusterLineCount(); }
  // The first and last line on screen, as the layout placed them.
  void SetVisibleLines(int first, int last) {
    m_first_line = first;
    m_last_line = last;
  }

  int VieldCount() const { return static_cast<int>(m_vields.size()); }
  int HiddenVieldCount() const { return static_cast<int>(m_hidden.size()); }
  // REQUIRES: 0 <= vield < VieldCount() ("IndArray subscript out of range").
  CKDGVield& GetVield(int vield) const;
  const CKDGVield& GetHiddenVield(int index) const;
  int VieldToField(int vield) const;
  int FieldToVield(int field) const;
  std::string GetVieldName(int vield) const;
  std::string GetUnnamedColumnTitle(int field) const;
  CKDTValViewer* GetFieldViewer(int field, bool same_type) const;
  std::string GetCellText(int row, int field) const;
  int FindClusterLine(const std::string& label) const {
    return m_lines.FindClusterLine(label);
  }
  bool IsClusterOpen(const std::string& label) const {
    return m_closed.count(label) == 0;
  }
  void SetClusterOpen(const std::string& label, bool open);
  void ClearClosedClusters() { m_closed.clear(); }
  const std::set<std::string>& ClosedClusters() const { return m_closed; }

  // ---- lines
  void RebuildLines(bool keep);
  void RefreshLines(int flags);
  void FullRebuild();
  // The new row; -1 when the document refuses it (the grid stays put).
  int InsertRow(int line, bool after);
  void AcceptNewRow(int row, int anchor_row, bool after);
  void DropRow(int row);
  int LineToRowOrNew(int line);
  void EnsureLine(int line);
  bool IsLineEditable(int line) const;
  int NextEditableLine(int from, int step, bool include_from) const;
  int NextEditableVield(int from, int step, bool include_from) const;
  int LastEditableVield() const {
    return NextEditableVield(VieldCount(), -1, false);
  }

  // ---- vields
  std::unique_ptr<CKDTValViewer> MakeFieldViewer(int field) const;
  std::unique_ptr<CKDTValViewer> MakeCaptionViewer(int field) const;
  std::unique_ptr<CKDGVield> MakeVield(int field) const;
  void BuildDefaultVields();
  bool ReviseView();
  void RemapFields();
  void ReviewFieldOrder();
  void AddMissingHiddenVields();
  void HandleColShift(int first_field, int delta);
  bool InsertVield(std::unique_ptr<CKDGVield> vield, int position);
  std::unique_ptr<CKDGVield> RemoveVield(int position);
  void MoveVield(int from, int to);
  void HideVield(int position);
  void RemoveHiddenVield(int field);
  bool IsFieldHidden(int field) const;
  void DeleteVieldField(int position);
  void SetVieldWidth(int position, int width);
  // 0 unchanged, 1 type changed (the vield took the new type), 2 gone.
  int CheckVieldType(CKDGVield& vield);
  int GetInsertColumnPosition() const;
  int MeasureVield(int position);
  // The larger of the vield's width, an even share of the total width,
  // MinWidth and LiveWidth.
  int GetVieldWidth(int position) const;
  // The vield, after its viewer forgot its measured widths.
  CKDGVield& TouchVield(int position);
  void TouchAllVields();

  // ---- fitting
  void FitVields(int method);
  void FitOrInvalidate(int method);
  // 0, the ColPen width or DblLineWidth.
  int GetRuleWidth(int rule) const;
  void SetClientWidth(int width) { m_client_width = width; }
  bool auto_fit() const { return m_auto_fit; }
  void set_auto_fit(bool on) { m_auto_fit = on; }
  // The width of the vield's header label.
  int HeaderLabelWidth(int vield) const;

  // ---- invalidation
  void Invalidate(int flags);
  int invalid_flags() const { return m_invalid; }
  void ClearInvalid() { m_invalid = 0; }
  bool column_menu_dirty() const { return m_column_menu_dirty; }

  // ---- selections
  Boolset& row_selection() { return m_row_sel; }
  Boolset& column_selection() { return m_col_sel; }
  BoolsetGrid& cell_selection() { return m_cell_sel; }
  int focus_line() const { return m_focus_line; }
  int focus_vield() const { return m_focus_vield; }
  void SetFocus(int line, int vield) {
    m_focus_line = line;
    m_focus_vield = vield;
  }
  int anchor_line() const { return m_anchor_line; }
  int anchor_vield() const { return m_anchor_vield; }
  void SetAnchor(int line, int vield) {
    m_anchor_line = line;
    m_anchor_vield = vield;
  }
  void ClearSelections();
  void BeginUpdateContext(CKDGUpdateContext& context, uint32_t flags) const;
  void EndUpdateContext(CKDGUpdateContext& context);

  // ---- sorting
  void ResetSort();
  void ClearQuery();
  void SortByVield(int position, int direction);
  bool GetSortPosition(int position, int& place, int& direction) const;
  int GetSeqSortDirection() const;
  bool IsSeqSortAscending() const { return GetSeqSortDirection() > 0; }
  int RunSortDialog(int direction);

  // ---- options
  bool show_struck() const { return m_show_struck; }
  void set_show_struck(bool on) { m_show_struck = on; }
  bool cluster_lines() const { return m_cluster; }
  void set_cluster_lines(bool on) { m_cluster = on; }

  // ---- definition
  // The shown vields' saved forms, and back (views of one document share
  // equal saved vield states).
  std::vector<std::unique_ptr<ElementTree>> ExportVields() const;
  void ImportVields(const std::vector<const ElementTree*>& list);
  bool VieldsMatch(const std::vector<const ElementTree*>& list) const;
  void ExportTree(ElementTree* view);
  bool ImportTree(const ElementTree* view);
  std::unique_ptr<CKDGVield> VieldFromTree(const GridVieldDef& def);
  int OnGridDefinitionMessage(int wparam, ElementTree* view);

  // ---- in-place editing: acts once an editor exists.
  virtual void EndEdit() {}
  virtual void OpenEditor(int /*line*/, int /*vield*/) {}
  // Where editing last started.
  void SetEditCell(int line, int vield) {
    m_edit_line = line;
    m_edit_vield = vield;
  }

  // ---- painting, focus, hover and the wheel (KDGridPaint.cpp)
  // The style colour key of the stripe that marks the update that last set
  // a cell (sk::NewBgColor, sk::UnpostedBgColor); false for none. Each
  // update's info is fetched once until ResetRevisionCache (each paint).
  bool GetRevisionColor(int row, int field, int& color_key);
  void ResetRevisionCache() { m_revision = -1; }
  // The grid (or a window inside it) has the keyboard focus: selections
  // are drawn in their focused colours.
  bool IsActive() const { return m_active; }
  // A change invalidates the selections and the focus cell.
  void SetActive(bool active);
  int hover_line() const { return m_hover_line; }
  int hover_vield() const { return m_hover_vield; }
  bool hover_highlight() const { return m_hover_highlight; }
  void SetHover(int line, int vield, bool highlight) {
    m_hover_line = line;
    m_hover_vield = vield;
    m_hover_highlight = highlight;
  }
  // Forgets the hovered cell; the window hides the cell tip.
  void ClearHover();
  // The viewer of a caption line's group (CKDGLineCluster::caption_viewer);
  // NULL for an index out of range.
  CKDTValViewer* GetCaptionViewer(int index) const;
  // The in-place editor covers the cell, so painting skips it.
  virtual bool IsEditorCell(int /*line*/, int /*vield*/) const { return false; }
  // Adds a wheel movement; once the sum reaches 120 either way, answers the
  // lines to move the first visible line by (3 per 120, negative up) and
  // drops the rest.
  int TakeWheelLines(int delta);
  bool show_redraw_area() const { return m_show_redraw; }
  void set_show_redraw_area(bool on) { m_show_redraw = on; }
  int NextPaintNumber() { return ++m_paint_count; }

 private:
  void RebuildFieldIndex();
  void BeginChange(CKDGUpdateContext& context, bool& begun);
  std::unique_ptr<CKDGVield> TakeVield(int position);
  void MeasureColumn(int vield, ColumnMeasure& m);
  void PutVield(std::unique_ptr<CKDGVield> vield, int position);

  GridDoc& m_doc;
  GridHost& m_host;
  Measurer& m_measurer;
  const StyleMetrics& m_style;
  const TSet* m_table = nullptr;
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
  int m_first_line = 0;
  int m_last_line = -1;
  int m_client_width = 0;
  bool m_auto_fit = true;

  Boolset m_row_sel;
  Boolset m_col_sel;
  BoolsetGrid m_cell_sel;
  int m_anchor_line = -1;
  int m_anchor_vield = -1;
  int m_focus_line = -1;
  int m_focus_vield = -1;
  int m_edit_line = -1;
  int m_edit_vield = -1;

  // painting, focus, hover and the wheel
  int m_revision = -1;
  int m_revision_key = 0;  // 0: no stripe
  bool m_active = false;
  int m_hover_line = -1;
  int m_hover_vield = -1;
  bool m_hover_highlight = false;
  int m_wheel = 0;
  bool m_show_redraw = false;
  int m_paint_count = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_KDGRID_H_
