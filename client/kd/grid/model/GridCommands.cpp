// The grid's commands: the clipboard, delete and undelete, the column
// commands and the view commands, with the table that maps ids to them.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/TQuery.h"
#include "client/ccore/VSpec.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridEditSession.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/GridSelection.h"
#include "client/kd/grid/model/GridVield.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

constexpr int kSoundColumnInserted = 357;

// A refusal the document did not explain still reaches the user.
void add_error_unless_pending(int code) {
  if (no_errors()) add_error(code);
}

// Takes off one line end at most: "a\r\n" gives "a", while "a\n\n" gives "a\n" and so keeps its
// empty last line for SplitGridText.
std::string strip_one_line_end(const std::string& text) {
  // The pair is tested before the single characters. Otherwise "a\r\n" would lose only its "\n",
  // and the "\r" left over would be split as one more line end.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    return text.substr(0, text.size() - 2);
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    return text.substr(0, text.size() - 1);
  return text;
}

}  // namespace

// Cuts clipboard text into lines of fields, character by character, with a side path for quoted
// fields. The final line end closes the last line and starts no new one: "a\tb\n" is one line of
// two fields. Empty text gives no lines, but "\n" alone gives one line with one empty field, so
// every line returned has at least one field.
std::vector<std::vector<std::string>> SplitGridText(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  const std::string body = strip_one_line_end(text);
  if (text.empty()) return lines;
  std::vector<std::string> fields(1);
  auto is_end = [&](size_t at) {
    return at >= body.size() || body[at] == '\t' || body[at] == '\n' ||
           body[at] == '\r';
  };
  size_t i = 0;
  bool field_start = true;
  while (i < body.size()) {
    const char c = body[i];
    // Only a quote that opens a field can start a quoted one; in a"b the quote is an ordinary
    // character.
    if (field_start && c == '"') {
      // A quoted field, as spreadsheets write one: it ends at a quote that
      // a tab, a line end or the end follows. Anything else is plain text.
      std::string value;
      size_t j = i + 1;
      bool closed = false;
      while (j < body.size()) {
        if (body[j] == '"') {
          // A doubled quote stands for one quote inside the field: "a""b" in quotes reads as a"b.
          if (j + 1 < body.size() && body[j + 1] == '"') {
            value += '"';
            j += 2;
            continue;
          }
          // The quote must be followed by a tab, a line end or the end of the text. In "a"b it is
          // not, so closed stays false and the value gathered so far is dropped.
          closed = is_end(j + 1);
          break;
        }
        // Line ends inside a quoted field become a single "\n", whether they came as "\r\n" or as
        // a lone "\r".
        if (body[j] == '\r') {
          value += '\n';
          if (j + 1 < body.size() && body[j + 1] == '\n') ++j;
        } else {
          value += body[j];
        }
        ++j;
      }
      // After a closed field, i stands on the tab or line end behind it, which the next pass
      // handles as usual. After a failed one, i has not moved: the code below takes the opening
      // quote as plain text, and clearing field_start keeps the same quote from being tried again.
      if (closed) {
        fields.back() = std::move(value);
        i = j + 1;
        field_start = false;
        continue;
      }
    }
    field_start = false;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.push_back(std::move(fields));
      // The vector was moved from, so it is set up anew; the single empty string keeps
      // fields.back() valid for the next character.
      fields.assign(1, std::string());
      field_start = true;
    } else if (c == '\t') {
      fields.emplace_back();
      field_start = true;
    } else {
      fields.back() += c;
    }
    ++i;
  }
  // The last line has no line end behind it, since strip_one_line_end took that off, so it is
  // added here and not in the loop.
  lines.push_back(std::move(fields));
  return lines;
}

// The counterpart of the quoted path in SplitGridText. Text without a tab, line end or quote goes
// out as it is; a"b goes out in quotes with its own quote doubled. Read back, the text is the same
// except that "\r\n" and "\r" inside it have become "\n".
std::string QuoteGridField(const std::string& text) {
  if (text.find_first_of("\t\r\n\"") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------- the table

const std::vector<GridCommand>& GridCommandTable() {
  using C = GridCommands;
  // Each entry names the first and last id it serves, the handler and the rule that sets the
  // command's state. A single command repeats its id. A range shares one handler, which is passed
  // the id and works out the choice from it, as OnVieldGroupBy does by its distance from
  // kGroupByFirst. FindGridCommand takes the first entry that fits, so an id must not fall into
  // two entries.
  static const std::vector<GridCommand> table = {
      {gcmd::kEditCut, gcmd::kEditCut, &C::OnEditCut, &C::UpdateEditClipboard},
      {gcmd::kEditCopy, gcmd::kEditCopy, &C::OnEditCopy,
       &C::UpdateEditClipboard},
      {gcmd::kEditPaste, gcmd::kEditPaste, &C::OnEditPaste,
       &C::UpdateEditClipboard},
      {gcmd::kEditDelete, gcmd::kEditDelete, &C::OnEditDelete,
       &C::UpdateNeedsSelection},
      {gcmd::kEditUndelete, gcmd::kEditUndelete, &C::OnEditUndelete,
       &C::UpdateUndelete},
      {gcmd::kEditDitto, gcmd::kEditDitto, &C::OnEditDitto, &C::UpdateAlways},
      {gcmd::kEditUndo, gcmd::kEditUndo, &C::OnEditUndo, &C::UpdateUndo},
      {gcmd::kEditSelectAll, gcmd::kEditSelectAll, &C::OnEditSelectAll,
       &C::UpdateAlways},
      {gcmd::kEditClearSelection, gcmd::kEditClearSelection,
       &C::OnEditClearSelection, &C::UpdateNeedsSelection},
      {gcmd::kEditGoto, gcmd::kEditGoto, &C::OnEditGoto, &C::UpdateAlways},
      {gcmd::kViewSort, gcmd::kViewSort, &C::OnViewSort, &C::UpdateAlways},
      {gcmd::kViewRefresh, gcmd::kViewRefresh, &C::OnViewRefresh,
       &C::UpdateAlways},
      {gcmd::kViewFont, gcmd::kViewFont, &C::OnViewFont, &C::UpdateAlways},
      {gcmd::kViewGroupingLines, gcmd::kViewGroupingLines,
       &C::OnViewGroupingLines, &C::UpdateGroupingLines},
      {gcmd::kViewDeletedItems, gcmd::kViewDeletedItems, &C::OnViewDeletedItems,
       &C::UpdateDeletedItems},
      {gcmd::kViewHideColumn, gcmd::kViewHideColumn, &C::OnViewHideColumn,
       &C::UpdateHideColumn},
      {gcmd::kViewRestoreColumn, gcmd::kViewRestoreColumn,
       &C::OnViewRestoreColumn, &C::UpdateRestoreColumn},
      {gcmd::kViewOpenAllGroups, gcmd::kViewOpenAllGroups,
       &C::OnViewOpenAllGroups, &C::UpdateAllGroups},
      {gcmd::kViewCloseAllGroups, gcmd::kViewCloseAllGroups,
       &C::OnViewCloseAllGroups, &C::UpdateAllGroups},
      {gcmd::kResetSort, gcmd::kResetSort, &C::OnResetSort, &C::UpdateAlways},
      {gcmd::kDebugShowRedrawArea, gcmd::kDebugShowRedrawArea,
       &C::OnDebugShowRedrawArea, &C::UpdateShowRedrawArea},
      {gcmd::kDebugTest, gcmd::kDebugTest, &C::OnTest, &C::UpdateAlways},
      {gcmd::kSortAscending, gcmd::kSortAscending, &C::OnVieldSortAscending,
       &C::UpdateNeedsColumn},
      {gcmd::kSortDescending, gcmd::kSortDescending, &C::OnVieldSortDescending,
       &C::UpdateNeedsColumn},
      {gcmd::kGroupByFirst, gcmd::kGroupByLast, &C::OnVieldGroupBy,
       &C::UpdateAlways},
      {gcmd::kOriginallyEntered, gcmd::kOriginallyEntered,
       &C::OnVieldOriginallyEntered, &C::UpdateAlways},
      {gcmd::kShowAsFirst, gcmd::kShowAsLast, &C::OnVieldShowAs,
       &C::UpdateAlways},
      {gcmd::kRename, gcmd::kRename, &C::OnVieldRename, &C::UpdateNeedsColumn},
      {gcmd::kAlignCenter, gcmd::kAlignRight, &C::OnVieldAlign,
       &C::UpdateAlways},
      {gcmd::kFit, gcmd::kFit, &C::OnVieldFit, &C::UpdateNeedsColumn},
      {gcmd::kShrink, gcmd::kShrink, &C::OnVieldShrink, &C::UpdateNeedsColumn},
      {gcmd::kLock, gcmd::kLock, &C::OnVieldLock, &C::UpdateNeedsColumn},
      {gcmd::kHide, gcmd::kHide, &C::OnVieldHide, &C::UpdateNeedsColumn},
      {gcmd::kShowHiddenFirst, gcmd::kShowHiddenLast,
       &C::OnVieldShowhiddencolumn, &C::UpdateAlways},
      {gcmd::kDeleteColumn, gcmd::kDeleteColumn, &C::OnVieldDelete,
       &C::UpdateNeedsColumn},
      {gcmd::kInsertColumnFirst, gcmd::kInsertColumnLast,
       &C::OnVieldInsertColumn, &C::UpdateAlways},
  };
  return table;
}

const GridCommand* FindGridCommand(int id) {
  for (const GridCommand& c : GridCommandTable())
    if (c.first <= id && id <= c.last) return &c;
  return nullptr;
}

GridCommands::GridCommands(GridCommandTarget& grid, GridDoc& doc, GridHost& host,
                           GridSelection& selection, GridEditSession& edit)
    : m_grid(grid), m_doc(doc), m_host(host), m_sel(selection), m_edit(edit) {}

// False means only that no entry serves the id; a handler that refuses or fails still gives true
// and tells the user through the host. The state rule is not asked here, so a handler has to check
// for itself that there is a selection or an editor to work on.
bool GridCommands::RunCommand(int id) {
  const GridCommand* c = FindGridCommand(id);
  if (c == nullptr) return false;
  (this->*(c->run))(id);
  return true;
}

bool GridCommands::UpdateCommand(int id, GridCommandState& state) const {
  const GridCommand* c = FindGridCommand(id);
  if (c == nullptr) return false;
  // Each rule starts from a fresh state and sets only what it decides, so nothing is carried over
  // from the command asked about before. For an unknown id the caller's state is left as it was.
  state = GridCommandState();
  (this->*(c->update))(id, state);
  return true;
}

// ---------------------------------------------------------------- rules

void GridCommands::UpdateAlways(int, GridCommandState&) const {}

// One rule for cut, copy and paste. An open editor is enough for paste, while for cut and copy the
// editor is asked whether it can. Without that, any selection will do. CanEditValues stands over
// all three.
void GridCommands::UpdateEditClipboard(int id, GridCommandState& s) const {
  bool editor = false;
  if (m_grid.HasEditor()) {
    editor = id == gcmd::kEditPaste ||
             m_grid.EditorCan(id == gcmd::kEditCut ? kEditorCut : kEditorCopy);
  }
  int t, l, b, r;
  const bool selection = m_grid.GetSelectionBounds(false, t, l, b, r);
  s.enabled = m_doc.CanEditValues() && (editor || selection);
  if (!s.enabled && !selection) s.reason = gcmd::kReasonNothingSelected;
}

void GridCommands::UpdateNeedsSelection(int, GridCommandState& s) const {
  int t, l, b, r;
  s.enabled = m_grid.GetSelectionBounds(false, t, l, b, r);
  if (!s.enabled) s.reason = gcmd::kReasonNothingSelected;
}

void GridCommands::UpdateUndelete(int, GridCommandState& s) const {
  s.enabled = m_grid.HasSelectedStruckRow();
}

// Follows the order of OnEditUndo: the editor's own undo first, then the document's. A level of 0
// already counts as something to undo.
void GridCommands::UpdateUndo(int, GridCommandState& s) const {
  s.enabled = (m_grid.HasEditor() && m_grid.EditorCan(kEditorUndo)) ||
              m_doc.GetUndoLevel() >= 0;
}

void GridCommands::UpdateGroupingLines(int, GridCommandState& s) const {
  s.checked = m_grid.query().mode() != 0;
}

void GridCommands::UpdateDeletedItems(int, GridCommandState& s) const {
  s.checked = m_grid.show_struck();
}

// With an editor open the default state is kept and no column needs to be selected, because
// OnViewHideColumn then hides the column being edited.
void GridCommands::UpdateHideColumn(int id, GridCommandState& s) const {
  if (m_grid.HasEditor()) return;
  UpdateNeedsColumn(id, s);
}

void GridCommands::UpdateRestoreColumn(int, GridCommandState& s) const {
  s.enabled = m_grid.HiddenVieldCount() > 0;
}

// Enabled as soon as one group line would change: opening all needs a closed group that can be
// opened, closing all needs an open one. The search stops at the first such line, but walks all
// lines when there is none.
void GridCommands::UpdateAllGroups(int id, GridCommandState& s) const {
  const bool want_open = id == gcmd::kViewOpenAllGroups;
  s.enabled = false;
  if (m_grid.query().mode() == 0) return;
  for (int line = 0; line < m_grid.LineCount() && !s.enabled; ++line) {
    const CKDGLineCluster* c = m_grid.GetClusterLine(line);
    if (c != nullptr && c->openable && c->open != want_open) s.enabled = true;
  }
}

void GridCommands::UpdateNeedsColumn(int, GridCommandState& s) const {
  s.enabled = m_sel.columns().any();
  if (!s.enabled) s.reason = gcmd::kReasonNoColumn;
}

// ---------------------------------------------------------------- region

bool GridCommands::BuildCopyRegion(GridCopyRegion& region) const {
  // Finds the bounds of the selection and, within them, the columns that take part. False means
  // that nothing is selected; the delete and undelete commands use the call for that answer alone.
  region = GridCopyRegion();
  if (!m_grid.GetSelectionBounds(true, region.top, region.left,
                                     region.bottom, region.right))
    return false;
  region.whole_rows = m_sel.rows().any();
  region.whole_columns = m_sel.columns().any();
  const int last = std::min(region.right, m_grid.VieldCount() - 1);
  for (int v = std::max(region.left, 0); v <= last; ++v) {
    // With whole rows selected every column in the bounds takes part. Otherwise a column needs to
    // be selected itself or to hold a selected cell: cells in columns 1 and 4 give the list 1, 4,
    // and the two columns between them leave no gap in the copied text.
    if (region.whole_rows || m_sel.columns().test(v) ||
        m_sel.cells().column_any(v))
      region.vields.push_back(v);
  }
  return true;
}

// Writes one text line for each line that holds a row and has something selected, with the fields
// set apart by tabs. A selected column takes in every row line within the bounds. The text of a
// cell is what the column's viewer makes of it, so the copy reads as the list does.
std::string GridCommands::CopyRegion(const GridCopyRegion& region) const {
  std::string out;
  const int bottom = std::min(region.bottom, m_grid.LineCount() - 1);
  std::string text;
  for (int line = std::max(region.top, 0); line <= bottom; ++line) {
    const int row = m_grid.LineToRow(line);
    if (row < 0) continue;
    const bool line_selected = m_sel.rows().test(line);
    if (!region.whole_columns && !line_selected && !m_sel.cells().row_any(line))
      continue;
    int last_written = -1;
    for (size_t i = 0; i < region.vields.size(); ++i) {
      const int v = region.vields[i];
      if (!line_selected && !m_sel.columns().test(v) &&
          !m_sel.cells().test(line, v))
        continue;
      // Counts the tabs from places in region.vields, so that unselected cells still keep the
      // columns in line. With columns 1, 4, 6 and only 1 and 6 selected on this line, the second
      // field comes at i = 2 after 0 and gets two tabs. If the first selected cell is at i = 1,
      // one tab goes before it. No tabs follow the last field.
      const int gap = last_written < 0 ? static_cast<int>(i)
                                       : static_cast<int>(i) - last_written;
      out.append(static_cast<size_t>(gap), '\t');
      last_written = static_cast<int>(i);
      const CKDGVield& vield = m_grid.GetVield(v);
      const std::string raw = m_doc.GetCellText(row, vield.field);
      text.clear();
      vield.viewer().MakeText(m_doc.GetCellValue(row, vield.field),
                              raw.empty() ? nullptr : raw.c_str(), text);
      out += QuoteGridField(text);
    }
    // The last line ends this way too; SplitGridText takes off that one line end, so a paste gets
    // no extra empty line.
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------- delete

DeletePlan GridCommands::PlanDelete() const {
  // Turns the selection into rows and fields of the document before anything is changed, so that
  // carrying out the plan does not depend on lines that move meanwhile. Lines without a row and
  // positions outside the columns are passed over. Selected columns are not in the plan;
  // DeleteSelection takes them straight from the selection.
  DeletePlan plan;
  int line = 0;
  int v = 0;
  for (bool ok = m_sel.cells().first(line, v); ok;
       ok = m_sel.cells().next(line, v)) {
    const int row = m_grid.LineToRow(line);
    if (row < 0 || v < 0 || v >= m_grid.VieldCount()) continue;
    const int field = m_grid.VieldToField(v);
    if (field >= 0) plan.cells.emplace_back(row, field);
  }
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
    const int row = m_grid.LineToRow(line);
    if (row < 0) continue;
    // Deleting goes in two steps: a live row is only struck, and UndeleteSelection can bring it
    // back; a row already struck is removed. A row in any other state is left alone.
    const int state = m_doc.GetRowState(row);
    if (state == STATE_LIVE) {
      plan.strike.push_back(row);
    } else if (state == STATE_STRUCK) {
      plan.remove.push_back(row);
    }
  }
  return plan;
}

void GridCommands::DeleteSelectionAsOneChange() {
  {
    // The inner scope ends the group before AfterDocumentChange is called, so the grid catches up
    // once, with all the changes made, and not within them.
    ChangeGroup group(m_doc);
    DeleteSelection();
    m_sel.ClearSelections();
  }
  m_grid.AfterDocumentChange();
}

void GridCommands::DeleteSelection() {
  // The plan is complete before the first change. Cells are cleared first, while every row in the
  // plan is still there, since a cell may lie in a row that is removed further down.
  const DeletePlan plan = PlanDelete();
  for (const auto& [row, field] : plan.cells)
    m_doc.SetCellText(row, field, nullptr);
  for (int row : plan.strike) m_doc.SetRowState(row, STATE_STRUCK);
  for (int row : plan.remove) m_doc.RemoveRow(row);
  int v = 0;
  // Asks for the first selected column anew each time instead of stepping on from a column that
  // has just gone. The mark has to be cleared even when the position is out of range, or first()
  // would return it again and the loop would not end.
  while (m_sel.columns().first(v)) {
    m_sel.columns().set(v, false);
    if (v >= 0 && v < m_grid.VieldCount()) m_grid.DeleteVieldField(v);
  }
  m_grid.MarkColumnMenuDirty();
}

void GridCommands::UndeleteSelection() {
  int line = 0;
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
    const int row = m_grid.LineToRow(line);
    if (row >= 0 && m_doc.GetRowState(row) == STATE_STRUCK)
      m_doc.SetRowState(row, STATE_LIVE);
  }
}

// ---------------------------------------------------------------- edit

void GridCommands::OnEditCopy(int) {
  // An open editor takes the command for its own text and the selection in the list is not looked
  // at; cut and delete do the same. Having no clipboard at all counts as a failed copy and is
  // reported as one.
  if (m_grid.HasEditor()) {
    m_grid.EditorAction(kEditorCopy);
    return;
  }
  GridCopyRegion region;
  if (BuildCopyRegion(region)) {
    if (m_clipboard == nullptr || !m_clipboard->SetText(CopyRegion(region)))
      add_error(kErrClipboard);
  }
  m_host.ReportPendingErrors();
}

void GridCommands::OnEditCut(int) {
  if (m_grid.HasEditor()) {
    m_grid.EditorAction(kEditorCut);
    return;
  }
  GridCopyRegion region;
  if (BuildCopyRegion(region)) {
    // A cut whose copy failed deletes nothing: the text would be lost.
    if (m_clipboard == nullptr || !m_clipboard->SetText(CopyRegion(region))) {
      add_error(kErrClipboard);
    } else {
      DeleteSelectionAsOneChange();
    }
  }
  m_host.ReportPendingErrors();
}

void GridCommands::OnEditDelete(int) {
  if (m_grid.HasEditor()) {
    m_grid.EditorAction(kEditorClear);
    return;
  }
  // The region is built only to learn whether anything is selected; what is deleted comes from the
  // selection itself.
  GridCopyRegion region;
  if (BuildCopyRegion(region)) DeleteSelectionAsOneChange();
  m_host.ReportPendingErrors();
}

void GridCommands::OnEditUndelete(int) {
  GridCopyRegion region;
  if (BuildCopyRegion(region)) {
    {
      ChangeGroup group(m_doc);
      UndeleteSelection();
      m_sel.ClearSelections();
    }
    m_grid.AfterDocumentChange();
  }
  m_host.ReportPendingErrors();
}

// Finds up to count editable columns from base rightwards and returns their fields, adding text
// columns past the end where the document allows it. With 5 columns, base 2, count 4 and column 3
// not editable, the positions are 2, 4, 5 and 6, and the last two are added. The result may be
// shorter than count, down to empty.
std::vector<int> GridCommands::BuildEditableVields(int base, int count) {
  std::vector<int> positions;
  int added = 0;
  for (int pos = std::max(base, 0);
       static_cast<int>(positions.size()) < count; ++pos) {
    if (pos >= m_grid.VieldCount()) {
      // The limit on added columns keeps a very wide text from filling the document with new ones;
      // the fields left over are counted as dropped by PlanPaste.
      if (!m_doc.CanAddColumns() || added >= kMaxPastedColumns) break;
      ++added;
      positions.push_back(pos);
    } else if (m_doc.IsColumnEditable(m_grid.VieldToField(pos))) {
      positions.push_back(pos);
    }
  }
  // When the document refuses a column, the positions that did not come into being are taken off
  // again. Columns that were there before, or were added before the refusal, stay in use.
  if (!positions.empty() && EnsureVieldsUpTo(positions.back()) < 0) {
    while (!positions.empty() && positions.back() >= m_grid.VieldCount())
      positions.pop_back();
  }
  std::vector<int> fields;
  // Checked once more because the positions past the old end were taken before their columns
  // existed, so whether those can be edited is known only now.
  for (int pos : positions) {
    const int field = m_grid.VieldToField(pos);
    if (m_doc.IsColumnEditable(field)) fields.push_back(field);
  }
  return fields;
}

// Appends unnamed text columns until position exists and returns its field, or -1 as soon as one
// is refused; those already appended stay. If the registry has no kind for strings, text is null
// and InsertColumn falls back to a plain string column.
int GridCommands::EnsureVieldsUpTo(int position) {
  const int text_kind = vspec_registry().find_by_type(tc_string);
  const VSpec* text =
      text_kind >= 0 ? vspec_registry().get(text_kind) : nullptr;
  while (position >= m_grid.VieldCount()) {
    if (InsertColumn(text, m_grid.VieldCount(), "") < 0) return -1;
  }
  return m_grid.VieldToField(position);
}

// Adds the column to the document first, then makes sure the grid shows it. A null definition
// means a string column with no kind of its own. Returns the new field, or -1 with an error
// pending.
int GridCommands::InsertColumn(const VSpec* definition, int position,
                          const std::string& name) {
  const char* kind = definition ? definition->get_name() : nullptr;
  int field = -1;
  {
    ChangeGroup group(m_doc);
    field = m_doc.AddColumn(definition ? definition->type() : tc_string,
                            kind && *kind ? NullableText(kind) : nullptr, name,
                            position);
  }
  if (field < 0) {
    add_error_unless_pending(kErrColumnRefused);
    return -1;
  }
  std::unique_ptr<CKDGVield> vield;
  if (kind && *kind) {
    std::unique_ptr<CKDTValViewer> viewer = CreateViewer(definition);
    if (viewer)
      vield = std::make_unique<CKDGVield>(field, definition->type(), 1,
                                          std::move(viewer));
  }
  // Reached without a vield when the definition has no name or no viewer could be made for it; the
  // grid then makes its usual one for the field.
  if (!vield) vield = m_grid.MakeVield(field);
  // The grid may already show the field as a result of AddColumn; inserting it again would show
  // the column twice.
  if (m_grid.FieldToVield(field) < 0)
    m_grid.InsertVield(std::move(vield), position);
  // The selection holds positions, and an insertion changes which column a position means, so it
  // is dropped rather than left pointing at a neighbour.
  m_sel.ClearSelections();
  // Keeps the edit column within the grid: with 5 columns, position 9 becomes 4 and -1 becomes 0.
  // The inner max is there because std::clamp needs an upper bound that is not below the lower
  // one, also when there are no columns.
  m_edit.set_edit_vield(
      std::clamp(position, 0, std::max(m_grid.VieldCount() - 1, 0)));
  m_grid.MarkColumnMenuDirty();
  return field;
}

// Decides which row and columns each line of text goes to. It is more than a plan, since
// BuildEditableVields may add columns to the document; call it inside the change group, as
// OnEditPaste does.
PastePlan GridCommands::PlanPaste(
    int base_line, int base_vield,
    const std::vector<std::vector<std::string>>& lines) {
  PastePlan plan;
  size_t count = 0;
  // The longest line decides how many columns are wanted. If it has 4 fields and 3 columns are
  // found, dropped_fields is 1. The subtraction cannot go below zero, as no more fields than count
  // are ever returned.
  for (const auto& l : lines) count = std::max(count, l.size());
  plan.fields = BuildEditableVields(base_vield, static_cast<int>(count));
  plan.dropped_fields = static_cast<int>(count - plan.fields.size());
  if (plan.fields.empty()) return plan;
  int line = m_grid.NextEditableLine(base_line, 1, true);
  for (const auto& text : lines) {
    PastePlan::Line target;
    // A line shorter than the others keeps only its own values, so the remaining columns of its
    // row are left untouched rather than emptied.
    target.values.assign(
        text.begin(),
        text.begin() + static_cast<long>(std::min(text.size(),
                                                  plan.fields.size())));
    if (line >= 0) {
      target.row = m_grid.LineToRow(line);
      if (target.row < 0) target.line = line;
      const int next = m_grid.NextEditableLine(line, 1, false);
      // Goes on only from a line with a row to another line with a row. At the first line that
      // breaks this, line becomes -1 and the rest of the text gets no target, which OnEditPaste
      // takes as rows to add. Three lines pasted on the second last row overwrite two rows and add
      // one.
      line = target.row >= 0 && next >= 0 && m_grid.GetLine(next).IsRow()
                 ? next
                 : -1;
    }
    plan.lines.push_back(std::move(target));
  }
  return plan;
}

void GridCommands::PasteIntoEditor(const std::string& text) {
  // The editors hold LF line ends, as the list does.
  std::string t = text;
  int report = 0;
  // A tab or line end at the end of the text acts like the key: "x\t" puts in "x" and asks for the
  // next cell, "x\n" for the next line. Just one such end is taken, with "\r\n" counting as one.
  if (!t.empty() && t.back() == '\t') {
    report = kEditorNextCell;
    t.pop_back();
  } else if (!t.empty() && (t.back() == '\n' || t.back() == '\r')) {
    report = kEditorNextLine;
    t.pop_back();
    if (!t.empty() && t.back() == '\r') t.pop_back();
  }
  m_grid.EditorReplaceSelection(t);
  if (report != 0) m_grid.EditorReport(report);
}

void GridCommands::OnEditPaste(int) {
  std::string text;
  if (m_clipboard == nullptr || !m_clipboard->GetText(text) || text.empty())
    return;
  int base_line = -1;
  int base_vield = -1;
  // The paste starts at the cell being edited, else at the top left of the selection. An empty or
  // unreadable clipboard has already ended the command without an error.
  if (m_grid.HasEditor()) {
    base_line = m_edit.edit_line();
    base_vield = m_edit.edit_vield();
  } else {
    int bottom, right;
    if (!m_grid.GetSelectionBounds(false, base_line, base_vield, bottom,
                                       right))
      return;
  }
  if (base_line < 0 || base_vield < 0) return;
  if (m_grid.HasEditor()) {
    std::string body = text;
    std::string end;
    // The end is set aside before splitting, because "x\t" would otherwise count as two fields,
    // "x" and an empty one, and miss the path into the editor. It is put back for PasteIntoEditor,
    // which reads the move from it.
    if (!body.empty() && body.back() == '\t') {
      body.pop_back();
      end = "\t";
    } else {
      body = strip_one_line_end(body);
      if (body.size() != text.size()) end = "\n";
    }
    // One field, perhaps quoted, goes into the editor's text.
    const std::vector<std::vector<std::string>> one = SplitGridText(body);
    if (one.size() == 1 && one[0].size() == 1) {
      PasteIntoEditor(one[0][0] + end);
      return;
    }
  }
  const std::vector<std::vector<std::string>> lines = SplitGridText(text);
  if (lines.empty()) return;
  int last_row = -1;
  int first_vield = -1;
  {
    ChangeGroup group(m_doc);
    const PastePlan plan = PlanPaste(base_line, base_vield, lines);
    // Ended inside the group, so that whatever the editor still writes belongs to the same change
    // as the paste.
    m_grid.EndEdit();
    if (!plan.fields.empty()) first_vield = m_grid.FieldToVield(plan.fields[0]);
    bool append = false;
    for (const PastePlan::Line& target : plan.lines) {
      if (plan.fields.empty()) break;
      // SetRowValues and AddRowWithValues get lists of equal length; PlanPaste has already cut the
      // values to the number of fields.
      const std::vector<int> fields(
          plan.fields.begin(),
          plan.fields.begin() + static_cast<long>(target.values.size()));
      // Three cases: a row known from the plan is overwritten; a line without a row is asked for
      // one; failing both, a row is added. After the first added row append stays true, so the
      // lines that follow are added too and keep their order.
      int row = append ? -1 : target.row;
      if (!append && row < 0 && target.line >= 0)
        row = m_grid.LineToRowOrNew(target.line);
      if (row >= 0) {
        m_doc.SetRowValues(row, fields, target.values);
      } else {
        append = true;
        row = m_doc.AddRowWithValues(fields, target.values);
        // Stops at the first refused row. The lines before it stay pasted, and last_row still
        // names the last of them.
        if (row < 0) {
          add_error_unless_pending(kErrRowRefused);
          break;
        }
      }
      last_row = row;
    }
    if (plan.dropped_fields > 0 && !plan.fields.empty()) {
      std::string warning = m_host.LoadString(IDS_GRID_PASTE_DROPPED);
      m_host.ShowWarning(IDS_GRID_PASTE_DROPPED, warning);
    }
  }
  thread_log() << "kd: " << " handling annos after paste" << "\n";
  m_grid.AfterDocumentChange();
  // The editor opens on the line after the last pasted row, in the first pasted column, ready for
  // further input. The line is looked up only now, as AfterDocumentChange may have moved the row.
  if (last_row >= 0 && first_vield >= 0) {
    const int next =
        m_grid.NextEditableLine(m_grid.RowToLine(last_row), 1, false);
    if (next >= 0) {
      m_grid.EnsureLine(next);
      m_grid.OpenEditor(next, first_vield);
    }
  }
  m_host.ReportPendingErrors();
}

void GridCommands::OnEditDitto(int) {
  if (!m_grid.HasEditor()) return;
  m_grid.EditorSetText(
      m_grid.CellTextAbove(m_edit.edit_line(), m_edit.edit_vield()));
  m_grid.EditorReport(kEditorDitto);
}

void GridCommands::OnEditUndo(int) {
  thread_log() << "kd: " << "GridCommands::OnEditUndo" << "\n";
  // An editor with nothing of its own to undo does not block the command; the document's last
  // change is undone instead, even while the editor is open.
  if (m_grid.HasEditor() && m_grid.EditorCan(kEditorUndo)) {
    m_grid.EditorAction(kEditorUndo);
    return;
  }
  if (m_doc.Undo()) m_grid.AfterDocumentChange();
  m_host.ReportPendingErrors();
}

void GridCommands::OnEditSelectAll(int) {
  if (m_grid.HasEditor()) {
    m_grid.EditorAction(kEditorSelectAll);
    return;
  }
  m_sel.ClearSelections();
  // Only lines that hold a row are selected; group lines and others without one are left out.
  for (int line = 0; line < m_grid.LineCount(); ++line)
    if (m_grid.GetLine(line).IsRow()) m_sel.rows().set(line);
  m_grid.Invalidate(GridCommandTarget::kInvalidLines);
  m_grid.UpdateSelectionStatus();
}

void GridCommands::OnEditClearSelection(int) {
  m_sel.ClearSelections(true);
  m_grid.Invalidate(GridCommandTarget::kInvalidLines);
  m_host.ReportPendingErrors();
}

int GridCommands::GotoLineTarget(int64_t number) const {
  // The filler line after the last is as far as one may go: a huge number
  // must not make millions of filler lines.
  const int64_t last =
      m_doc.CanAddRows() ? m_grid.LineCount() : m_grid.LineCount() - 1;
  return static_cast<int>(std::clamp<int64_t>(number - 1, 0,
                                              std::max<int64_t>(last, 0)));
}

// Stays in the current edit column if it can be edited, else takes the next editable one to the
// right, else the first from the left. Negative when no column can be edited, which makes
// OnEditGoto do nothing.
int GridCommands::GotoVield() const {
  if (m_edit.edit_vield() >= 0 && m_edit.edit_vield() < m_grid.VieldCount() &&
      m_doc.IsColumnEditable(m_grid.VieldToField(m_edit.edit_vield())))
    return m_edit.edit_vield();
  int v = m_grid.NextEditableVield(m_edit.edit_vield(), 1, false);
  if (v < 0) v = m_grid.NextEditableVield(0, 1, true);
  return v;
}

void GridCommands::OnEditGoto(int) {
  GridDialogs* dialogs = m_host.Dialogs();
  if (dialogs == nullptr) return;
  int64_t number = 0;
  if (dialogs->RunGotoLineDialog(number) != 1) return;
  const int line = GotoLineTarget(number);
  const int vield = GotoVield();
  if (vield < 0) return;
  // The selection moves to the cell gone to, as with the editor's own
  // moves: a cell left selected elsewhere would take the typed text too.
  m_grid.EndEdit();
  // The target may be the line just past the last, so it has to exist before it is selected and
  // edited.
  m_grid.EnsureLine(line);
  m_sel.SelectCellsTo(line, vield, 0);
  m_grid.OpenEditor(line, vield);
}

// ---------------------------------------------------------------- view

void GridCommands::OnViewSort(int) {
  m_grid.EndEdit();
  // A finished sort puts other rows on the selected lines, so the selection goes. A dialog that
  // was cancelled leaves it as it was.
  if (m_grid.RunSortDialog(1) == 1) m_sel.ClearSelections();
  m_host.ReportPendingErrors();
}

void GridCommands::OnViewRefresh(int) {
  m_grid.EndEdit();
  m_sel.ClearSelections();
  m_grid.RefreshLines(0);
}

void GridCommands::OnResetSort(int) {
  m_grid.ResetSort();
  m_grid.set_cluster_lines(false);
  m_grid.RefreshLines(0);
  m_host.UpdateSortMarks();
  m_grid.ShowFocusOrTop();
}

void GridCommands::OnViewGroupingLines(int) {
  if (m_grid.cluster_lines()) {
    m_grid.set_cluster_lines(false);
  } else {
    m_grid.set_cluster_lines(true);
    const int v = m_grid.FieldToVield(m_grid.query().sort().primary_column());
    // Grouping needs a mode on the first sort column. If none is set, the first mode other than 0
    // that the column offers is taken: from 0, 3, 5 it is 3. A column that offers none only brings
    // the warning, and a sort column not shown in the grid is passed over.
    if (v >= 0 && m_grid.GetVield(v).cluster_mode == 0) {
      const std::vector<int> modes = m_grid.GetVield(v).GetClusterModes();
      int mode = 0;
      for (int m : modes)
        if (m != 0) {
          mode = m;
          break;
        }
      if (mode != 0) {
        m_grid.GetVield(v).cluster_mode = mode;
      } else {
        m_host.ShowWarning(IDS_GRID_NOCLUSTER_WARNING,
                           m_host.LoadString(IDS_GRID_NOCLUSTER_WARNING));
      }
    }
  }
  m_grid.EndEdit();
  m_grid.RefreshLines(0);
}

void GridCommands::OnViewDeletedItems(int) {
  m_grid.set_show_struck(!m_grid.show_struck());
  m_grid.RebuildLines(true);
}

void GridCommands::OnViewFont(int) {
  m_host.ChooseListFont();
  m_host.ReportPendingErrors();
}

void GridCommands::OnDebugShowRedrawArea(int) {
  m_grid.set_show_redraw_area(!m_grid.show_redraw_area());
  m_host.InvalidateAll();
}

void GridCommands::UpdateShowRedrawArea(int, GridCommandState& s) const {
  s.checked = m_grid.show_redraw_area();
}

void GridCommands::OnTest(int id) { m_grid.OnTest(id); }

void GridCommands::OnViewOpenAllGroups(int) { m_grid.SetAllClustersOpen(true); }
void GridCommands::OnViewCloseAllGroups(int) {
  m_grid.SetAllClustersOpen(false);
}

void GridCommands::OnViewHideColumn(int id) {
  if (m_sel.columns().any()) {
    OnVieldHide(id);
  } else if (m_grid.HasEditor() && m_edit.edit_vield() >= 0 &&
             m_edit.edit_vield() < m_grid.VieldCount()) {
    m_grid.HideVield(m_edit.edit_vield());
    m_host.ReportPendingErrors();
  }
}

void GridCommands::OnViewRestoreColumn(int) {
  if (m_grid.HiddenVieldCount() == 0) return;
  m_grid.EndEdit();
  // Brings back one column for each call, the last in the list of hidden ones.
  m_grid.RestoreHiddenVield(static_cast<size_t>(m_grid.HiddenVieldCount() - 1));
}

// ---------------------------------------------------------------- columns

void GridCommands::SortSelectedVield(int direction) {
  // One selected column is sorted at once; several open the dialog, which gets the direction, and
  // none does nothing.
  if (m_sel.columns().count() == 1) {
    int v = 0;
    m_sel.columns().first(v);
    if (v >= 0 && v < m_grid.VieldCount()) m_grid.SortByVield(v, direction);
    m_sel.ClearSelections();
  } else if (m_sel.columns().any()) {
    if (m_grid.RunSortDialog(direction) == 1) m_sel.ClearSelections();
  }
  m_host.ReportPendingErrors();
}

int GridCommands::RunAddColumnQuick(int position) {
  if (m_host.Dialogs() == nullptr) return 0;
  m_grid.EndEdit();
  const int answer = m_grid.RunAddColumnDialog(position);
  m_host.ReportPendingErrors();
  return answer;
}

void GridCommands::OnVieldSortAscending(int) { SortSelectedVield(1); }
void GridCommands::OnVieldSortDescending(int) { SortSelectedVield(-1); }

void GridCommands::OnVieldGroupBy(int id) {
  int v = 0;
  if (!m_sel.columns().first(v) || v < 0 || v >= m_grid.VieldCount()) return;
  CKDGVield& vield = m_grid.GetVield(v);
  const std::vector<int> modes = vield.GetClusterModes();
  // The place of the id in its range picks the mode from the column's list: with modes 1, 4 the
  // second id gives 4. An id past the end of the list gives 0, so the column has no mode of its
  // own.
  const size_t at = static_cast<size_t>(id - gcmd::kGroupByFirst);
  vield.cluster_mode = at < modes.size() ? modes[at] : 0;
  m_grid.set_cluster_lines(true);
  // A column that already leads the sort is only regrouped. Sorting it again would pass 1 and turn
  // a descending sort into an ascending one.
  const bool sorted = m_grid.query().sort().primary_column() == vield.field;
  if (!sorted) {
    m_grid.SortByVield(v, 1);
  } else {
    m_grid.RefreshLines(0);
  }
  m_sel.ClearSelections();
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldOriginallyEntered(int) {
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
    if (v < 0 || v >= m_grid.VieldCount()) continue;
    CKDGVield& vield = m_grid.GetVield(v);
    vield.SetViewer(std::make_unique<CKDTValTextRawViewer>(vield.type));
  }
  m_grid.RefreshLines(0);
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldShowAs(int id) {
  int index = -1;
  for (const auto& [menu_id, spec] : m_menu_spec)
    if (menu_id == id) index = spec;
  // An id not in the menu's map leaves index at -1, and an index the registry does not hold is
  // refused as well; either way nothing changes.
  if (index < 0 || index >= vspec_registry().size()) return;
  const VSpec* spec = vspec_registry().get(index);
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
    if (v < 0 || v >= m_grid.VieldCount()) continue;
    // Made inside the loop because each column owns its viewer and SetViewer takes it over.
    std::unique_ptr<CKDTValViewer> viewer = CreateViewer(spec);
    if (!viewer) continue;
    CKDGVield& vield = m_grid.GetVield(v);
    // A definition with alignment 0 sets none, so the column keeps the one it had. It has to be
    // read here, before SetViewer replaces the old viewer.
    if (spec->align() == 0) viewer->SetAlignment(vield.viewer().GetAlignment());
    vield.SetViewer(std::move(viewer));
    vield.width = 0;
  }
  m_grid.RefreshLines(0);
  m_grid.FitOrInvalidate(1);
  m_host.ReportPendingErrors();
}

void GridCommands::AlignSelectedVields(int code) {
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v))
    if (v >= 0 && v < m_grid.VieldCount())
      m_grid.GetVield(v).viewer().SetAlignment(code);
  m_host.UpdateSortMarks();
  m_grid.Invalidate(GridCommandTarget::kInvalidLines);
}

void GridCommands::OnVieldAlign(int id) {
  AlignSelectedVields(id == gcmd::kAlignLeft     ? kAlignLeft
                      : id == gcmd::kAlignCenter ? kAlignCenter
                                                 : kAlignRight);
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldFit(int) {
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v))
    if (v >= 0 && v < m_grid.VieldCount())
      m_grid.GetVield(v).width = m_grid.MeasureVield(v);
  // New widths move the columns beside them, so the layout is marked along with the lines; a
  // change of alignment needs only the lines.
  m_grid.Invalidate(GridCommandTarget::kInvalidLines | GridCommandTarget::kInvalidLayout);
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldShrink(int) {
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
    if (v < 0 || v >= m_grid.VieldCount()) continue;
    m_grid.GetVield(v).lock = true;
    m_grid.GetVield(v).width = m_grid.style().min_width;
  }
  m_grid.Invalidate(GridCommandTarget::kInvalidLines | GridCommandTarget::kInvalidLayout);
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldLock(int) {
  int v = 0;
  // Each column is switched by itself: in a mixed selection the locked ones are unlocked and the
  // others locked.
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v))
    if (v >= 0 && v < m_grid.VieldCount())
      m_grid.GetVield(v).lock = !m_grid.GetVield(v).lock;
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldHide(int) {
  int v = 0;
  while (m_sel.columns().first(v)) {
    m_sel.columns().set(v, false);
    if (v >= 0 && v < m_grid.VieldCount()) m_grid.HideVield(v);
  }
  // The columns left the selection one by one: the status says so now.
  m_sel.ClearSelections(true);
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldDelete(int) {
  {
    // Takes only the selected columns, unlike DeleteSelection, which would also clear selected
    // cells and strike or remove selected rows.
    ChangeGroup group(m_doc);
    int v = 0;
    while (m_sel.columns().first(v)) {
      m_sel.columns().set(v, false);
      if (v >= 0 && v < m_grid.VieldCount()) m_grid.DeleteVieldField(v);
    }
    m_sel.ClearSelections(true);
  }
  m_grid.AfterDocumentChange();
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldShowhiddencolumn(int id) {
  // The distance from the first id is the place in the list of hidden columns. As it is unsigned,
  // an id below the range would turn into a very large number and fail the check below like one
  // past the end.
  const size_t at = static_cast<size_t>(id - gcmd::kShowHiddenFirst);
  DEMAND_MSG(at < static_cast<size_t>(m_grid.HiddenVieldCount()), "pVield != NULL");
  m_grid.RestoreHiddenVield(at);
}

void GridCommands::OnVieldRename(int) {
  int v = 0;
  if (!m_sel.columns().first(v) || v < 0 || v >= m_grid.VieldCount()) return;
  const CKDGVield& vield = m_grid.GetVield(v);
  // A copy, like kind below: what runs after the dialog uses these two and does not rely on the
  // vield still being there.
  const int field = vield.field;
  GridDialogs* dialogs = m_host.Dialogs();
  if (!m_doc.IsColumnRenamable(field)) {
    add_error(kErrNotRenamable);
  } else if (dialogs != nullptr) {
    std::vector<std::string> suggestions;
    const std::string kind = vield.viewer().name();
    m_doc.GetNameSuggestions(vield.type, kind, suggestions);
    std::string name = m_doc.GetColumnTitle(field);
    if (dialogs->RunRenameDialog(0, name, suggestions) == 1) {
      {
        ChangeGroup group(m_doc);
        m_doc.RenameColumn(field, name);
        dialogs->RememberColumnName(kind, name);
      }
      m_sel.ClearSelections();
      m_host.UpdateSortMarks();
      m_grid.Invalidate(GridCommandTarget::kInvalidLines | GridCommandTarget::kInvalidLayout);
    }
  }
  m_host.ReportPendingErrors();
}

void GridCommands::OnVieldInsertColumn(int id) {
  int index = -1;
  for (const auto& [menu_id, spec] : m_menu_spec)
    if (menu_id == id) index = spec;
  if (index < 0 || index >= vspec_registry().size()) return;
  const VSpec* spec = vspec_registry().get(index);
  std::string name;
  // Kept apart from name because a name listed for the menu entry may itself be empty. A listed
  // name goes in without asking; otherwise the dialog opens with the kind's name, and any answer
  // but 1 inserts nothing.
  bool named = false;
  for (const auto& [menu_id, text] : m_menu_name)
    if (menu_id == id) {
      name = text;
      named = true;
    }
  m_grid.EndEdit();
  if (!named) {
    GridDialogs* dialogs = m_host.Dialogs();
    if (dialogs == nullptr) return;
    std::vector<std::string> suggestions;
    m_doc.GetNameSuggestions(spec->type(), spec->get_name() ? spec->get_name() : "",
                             suggestions);
    name = spec->get_name() ? spec->get_name() : "";
    if (dialogs->RunRenameDialog(1, name, suggestions) != 1) return;
  }
  // Read before InsertColumn, which clears the selection and moves the edit column. The editor
  // then opens on the same line in the new column, provided that line still exists and the grid
  // shows the field.
  const int caret_line = m_edit.edit_line();
  const int field = InsertColumn(spec, m_grid.GetInsertColumnPosition(), name);
  if (field >= 0) {
    m_host.PlaySoundEffect(kSoundColumnInserted);
    if (caret_line >= 0 && caret_line < m_grid.LineCount() &&
        m_grid.FieldToVield(field) >= 0)
      m_grid.OpenEditor(caret_line, m_grid.FieldToVield(field));
  }
  m_host.ReportPendingErrors();
}
