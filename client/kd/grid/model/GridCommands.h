// GridCommands.h: the grid's commands, a part of the grid: the scoped
// change group, the clipboard port, the clipboard text format, the copy
// region, the paste and delete plans, the command table, and GridCommands,
// which holds the commands' handlers, the rules that enable and check
// them, the clipboard and the ids of the generated menus.
//
// The commands see the grid through GridCommandTarget, what they ask of
// it; CKDGrid is one. The planners read the grid (lines, vields,
// selections) and the document and produce plain records; applying a plan changes the document only,
// always inside one change group, so that one command is one undo step.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDCOMMANDS_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDCOMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/kd/base/command_ids.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridDoc.h"

class CKDGLine;
class CKDGLineCluster;
class CKDGVield;
class GridCommands;
class GridEditSession;
class GridHost;
class GridSelection;
class TQuery;
class VSpec;
struct StyleMetrics;

// Brackets document changes as one undo step; the group closes on every
// way out of the scope, errors included.
class ChangeGroup {
 public:
  explicit ChangeGroup(GridDoc& doc)
      : m_doc(doc), m_mark(doc.BeginChangeGroup()) {}
  ~ChangeGroup() { m_doc.EndChangeGroup(m_mark); }
  ChangeGroup(const ChangeGroup&) = delete;
  ChangeGroup& operator=(const ChangeGroup&) = delete;

 private:
  GridDoc& m_doc;
  int m_mark;
};

// The system clipboard's plain text (UTF-8).
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  // False when the clipboard cannot take the text.
  virtual bool SetText(const std::string& text) = 0;
  // False when the clipboard holds no text.
  virtual bool GetText(std::string& text) = 0;
};

// Clipboard text into lines of fields: lines end at CR LF, CR or LF (one
// line end at the very end ends the last line and adds none); fields are
// cut at tabs; a field in double quotes (a quote doubled inside, as
// spreadsheets write them) keeps its tabs and line ends. An empty text
// gives no lines.
std::vector<std::vector<std::string>> SplitGridText(const std::string& text);
// A cell's text as a field of the tab-separated copy: in double quotes,
// with each quote doubled, when it holds a tab, a line end or a quote.
std::string QuoteGridField(const std::string& text);

// What cut, copy, delete and undelete work on.
struct GridCopyRegion {
  int top = 0;
  int left = 0;
  int bottom = -1;
  int right = -1;
  bool whole_rows = false;
  bool whole_columns = false;
  // The vields copied, left to right.
  std::vector<int> vields;
};

// The document changes of a delete.
struct DeletePlan {
  std::vector<std::pair<int, int>> cells;  // (row, field) emptied
  std::vector<int> strike;                 // live rows struck
  std::vector<int> remove;                 // struck rows removed
  bool empty() const {
    return cells.empty() && strike.empty() && remove.empty();
  }
};

// The document changes of a paste: the fields pasted (one per text field
// kept), and for each text line its target row (-1 appends a new row) and
// values.
struct PastePlan {
  std::vector<int> fields;
  struct Line {
    int row = -1;
    int line = -1;  // a filler line that becomes the row
    std::vector<std::string> values;
  };
  std::vector<Line> lines;
  // Text fields left out because no column could take them.
  int dropped_fields = 0;
};

// One command of the grid as data: an id range, what runs it and when it
// is enabled. The frames mirror the table into their actions.
struct GridCommandState {
  bool enabled = true;
  bool checked = false;
  // The string that says why the command is disabled (0 for none).
  int reason = 0;
};

struct GridCommand {
  int first;
  int last;
  void (GridCommands::*run)(int id);
  void (GridCommands::*update)(int id, GridCommandState& state) const;
};

const std::vector<GridCommand>& GridCommandTable();
// The entry that holds the id; NULL when the grid has no such command.
const GridCommand* FindGridCommand(int id);

// The grid's command ids are the desktop's (client/kd/base/command_ids.h).
namespace gcmd {
using namespace cmd;
// Reasons for a disabled command.
inline constexpr int kReasonNothingSelected = 14;
inline constexpr int kReasonNoColumn = 115;
}  // namespace gcmd

// Editor reports after a paste or ditto, as if the key had been typed.
inline constexpr int kEditorNextCell = 17;
inline constexpr int kEditorDitto = 18;
inline constexpr int kEditorNextLine = 19;

// Most columns one paste may add.
inline constexpr int kMaxPastedColumns = 64;

// What the commands ask of the grid they run on: its lines and vields,
// the selection's bounds, the editor, sorting and groups, the hidden
// vields, and the repaints and rebuilds that end a command. Lines, vields
// and rows are numbered as CKDGrid numbers them.
class GridCommandTarget {
 public:
  // Invalidation flags.
  enum : int { kInvalidLines = 1, kInvalidLayout = 2 };

  virtual ~GridCommandTarget() = default;

  // ---- lines and vields
  virtual int LineCount() const = 0;
  virtual const CKDGLine& GetLine(int line) const = 0;
  // NULL when the line is not a group's caption.
  virtual const CKDGLineCluster* GetClusterLine(int line) const = 0;
  virtual int LineToRow(int line) const = 0;
  virtual int RowToLine(int row) const = 0;
  // The line's row, made when the line is the new line.
  virtual int LineToRowOrNew(int line) = 0;
  virtual void EnsureLine(int line) = 0;
  virtual int NextEditableLine(int from, int step, bool include_from) const = 0;
  virtual int NextEditableVield(int from, int step, bool include_from) const = 0;
  virtual int VieldCount() const = 0;
  virtual CKDGVield& GetVield(int vield) const = 0;
  virtual int VieldToField(int vield) const = 0;
  virtual int FieldToVield(int field) const = 0;
  // The text of the cell above, for Ctrl+' in the editor.
  virtual std::string CellTextAbove(int line, int vield) const = 0;
  virtual const StyleMetrics& style() const = 0;

  // ---- the vields shown and hidden
  virtual std::unique_ptr<CKDGVield> MakeVield(int field) const = 0;
  virtual bool InsertVield(std::unique_ptr<CKDGVield> vield, int position) = 0;
  virtual int GetInsertColumnPosition() const = 0;
  virtual void HideVield(int position) = 0;
  virtual int HiddenVieldCount() const = 0;
  // REQUIRES: index < HiddenVieldCount().
  virtual void RestoreHiddenVield(size_t index) = 0;
  virtual void DeleteVieldField(int position) = 0;
  virtual int MeasureVield(int position) = 0;
  virtual void FitOrInvalidate(int method) = 0;

  // ---- sorting, groups and struck rows
  virtual TQuery& query() = 0;
  virtual void SortByVield(int position, int direction) = 0;
  virtual void ResetSort() = 0;
  virtual int RunSortDialog(int direction) = 0;
  // The host's quick add-column dialog over this grid; its answer, 0 when
  // the host has no dialogs.
  virtual int RunAddColumnDialog(int position) = 0;
  // Rows are shown in groups by the primary sort column.
  virtual bool cluster_lines() const = 0;
  virtual void set_cluster_lines(bool on) = 0;
  virtual void SetAllClustersOpen(bool open) = 0;
  virtual bool show_struck() const = 0;
  virtual void set_show_struck(bool on) = 0;

  // ---- the selection (the verbs are the selection's own)
  virtual bool GetSelectionBounds(bool full, int& top, int& left, int& bottom,
                                  int& right) const = 0;
  virtual bool HasSelectedStruckRow() const = 0;
  virtual void UpdateSelectionStatus() = 0;
  virtual void ShowFocusOrTop() = 0;

  // ---- the in-place editor
  virtual bool HasEditor() const = 0;
  virtual void OpenEditor(int line, int vield) = 0;
  virtual void EndEdit() = 0;
  virtual bool EditorCan(int action) const = 0;
  virtual void EditorAction(int action) = 0;
  virtual void EditorReport(int action) = 0;
  virtual void EditorSetText(const std::string& text) = 0;
  virtual void EditorReplaceSelection(const std::string& text) = 0;

  // ---- after a command
  virtual void Invalidate(int flags) = 0;
  virtual void RefreshLines(int flags) = 0;
  virtual void RebuildLines(bool keep) = 0;
  // The document changed under the grid: its lines, selection and menus
  // follow.
  virtual void AfterDocumentChange() = 0;
  // The column menus are built again before they are next shown.
  virtual void MarkColumnMenuDirty() = 0;
  virtual bool show_redraw_area() const = 0;
  virtual void set_show_redraw_area(bool on) = 0;
  virtual void OnTest(int id) = 0;
};

// The commands of one grid. They read the grid and its parts and change
// the document through the grid; the grid owns this and forwards the
// operation names its callers use.
class GridCommands {
 public:
  // All outlive the commands (they are the grid's and its parts).
  GridCommands(GridCommandTarget& grid, GridDoc& doc, GridHost& host,
               GridSelection& selection, GridEditSession& edit);
  GridCommands(const GridCommands&) = delete;
  GridCommands& operator=(const GridCommands&) = delete;

  // The clipboard the copy and paste commands use (not owned; NULL has
  // none).
  void SetClipboard(ClipboardPort* port) { m_clipboard = port; }
  // Runs a command of the table; false when the id is not one.
  bool RunCommand(int id);
  // The command's state; false when the id is not one of the grid's.
  bool UpdateCommand(int id, GridCommandState& state) const;

  bool BuildCopyRegion(GridCopyRegion& region) const;
  // The clipboard text of the region: tab between fields, LF after lines.
  std::string CopyRegion(const GridCopyRegion& region) const;
  DeletePlan PlanDelete() const;
  // Applies the plan inside the caller's change group, then deletes the
  // selected vields' fields.
  void DeleteSelection();
  // The selection deleted as one undo step, the selections cleared after.
  void DeleteSelectionAsOneChange();
  void UndeleteSelection();
  // REQUIRES: lines is SplitGridText's result, not empty.
  PastePlan PlanPaste(int base_line, int base_vield,
                      const std::vector<std::vector<std::string>>& lines);
  void PasteIntoEditor(const std::string& text);
  // count positions from base on whose fields are editable; positions
  // past the last vield become new text columns while the document can
  // add columns (at most kMaxPastedColumns). Fewer fields when it cannot.
  std::vector<int> BuildEditableVields(int base, int count);
  // The field at position, after new text columns were added up to it;
  // -1 when they could not be.
  int EnsureVieldsUpTo(int position);
  // The new column's field; -1 (errors on the stack) when none was added.
  int InsertColumn(const VSpec* definition, int position,
                   const std::string& name);
  void SortSelectedVield(int direction);
  // The quick add-column dialog at position (Ctrl+Tab); its answer, 0
  // without dialogs.
  int RunAddColumnQuick(int position);
  void AlignSelectedVields(int code);
  // The line go-to-line moves to for a typed number (1-based).
  int GotoLineTarget(int64_t number) const;
  // The editor's column for go-to-line.
  int GotoVield() const;
  // Generated menu ids: the viewer definition (registry index) and the
  // suggested name each stands for (filled by the menus).
  std::vector<std::pair<int, int>>& menu_spec_map() { return m_menu_spec; }
  std::vector<std::pair<int, std::string>>& menu_name_map() {
    return m_menu_name;
  }

  void OnEditCut(int id);
  void OnEditCopy(int id);
  void OnEditPaste(int id);
  void OnEditDelete(int id);
  void OnEditUndelete(int id);
  void OnEditDitto(int id);
  void OnEditUndo(int id);
  void OnEditSelectAll(int id);
  void OnEditClearSelection(int id);
  void OnEditGoto(int id);
  void OnViewSort(int id);
  void OnViewRefresh(int id);
  void OnViewFont(int id);
  void OnDebugShowRedrawArea(int id);
  // The grid's OnTest, which the documents' grids override.
  void OnTest(int id);
  void OnViewGroupingLines(int id);
  void OnViewDeletedItems(int id);
  void OnViewHideColumn(int id);
  void OnViewRestoreColumn(int id);
  void OnViewOpenAllGroups(int id);
  void OnViewCloseAllGroups(int id);
  void OnResetSort(int id);
  void OnVieldSortAscending(int id);
  void OnVieldSortDescending(int id);
  void OnVieldGroupBy(int id);
  void OnVieldOriginallyEntered(int id);
  void OnVieldShowAs(int id);
  void OnVieldRename(int id);
  void OnVieldAlign(int id);
  void OnVieldFit(int id);
  void OnVieldShrink(int id);
  void OnVieldLock(int id);
  void OnVieldHide(int id);
  void OnVieldDelete(int id);
  void OnVieldShowhiddencolumn(int id);
  void OnVieldInsertColumn(int id);

  void UpdateAlways(int id, GridCommandState& s) const;
  void UpdateEditClipboard(int id, GridCommandState& s) const;
  void UpdateNeedsSelection(int id, GridCommandState& s) const;
  void UpdateUndelete(int id, GridCommandState& s) const;
  void UpdateUndo(int id, GridCommandState& s) const;
  void UpdateGroupingLines(int id, GridCommandState& s) const;
  void UpdateDeletedItems(int id, GridCommandState& s) const;
  void UpdateShowRedrawArea(int id, GridCommandState& s) const;
  void UpdateHideColumn(int id, GridCommandState& s) const;
  void UpdateRestoreColumn(int id, GridCommandState& s) const;
  void UpdateAllGroups(int id, GridCommandState& s) const;
  void UpdateNeedsColumn(int id, GridCommandState& s) const;

 private:
  GridCommandTarget& m_grid;
  GridDoc& m_doc;
  GridHost& m_host;
  GridSelection& m_sel;
  GridEditSession& m_edit;
  ClipboardPort* m_clipboard = nullptr;
  std::vector<std::pair<int, int>> m_menu_spec;           // id → definition
  std::vector<std::pair<int, std::string>> m_menu_name;  // id → name
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDCOMMANDS_H_
