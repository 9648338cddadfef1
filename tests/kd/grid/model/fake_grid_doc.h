// Test doubles of the grid's world: a document over any TSet with
// switchable capabilities, a call log and scripted refusals, and a spy
// host that records what the grid asks of its window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"
#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "core/ElementTree.h"
#include "core/IniConfig.h"

namespace grid_test {

// The installed viewer definitions, loaded once per test program.
inline bool LoadViewers() {
  // The static makes the load run on the first call only; later calls hand back the same result,
  // so a failed load is not retried within the program.
  static const bool loaded =
      vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR);
  return loaded;
}

// A document that forwards reads and edits to a TSet it does not own, so the set must outlive it.
// The edits that can be refused test for that before they touch the set, so a refused one leaves
// the data as it was and just returns its failure value.
class FakeGridDoc : public GridDoc {
 public:
  // A set that already has a listener keeps it, and then this document does not attach itself, so
  // `view` gets nothing through it from that set.
  explicit FakeGridDoc(TSet& set) : m_set(set), m_listener(this) {
    // The set's announcements reach the grid the test names (`view`).
    if (!set.sender().has_listener()) m_listener.listen_to(&set.sender());
    // The class code is a bit mask that gives the starting capabilities. This body runs after the
    // member initializers, so it replaces their false values; a test may switch them again
    // afterwards. A code of 66, for example, is 64 + 2: rows can be added and values edited, and
    // the other three stay off.
    const int code = set.class_code();
    can_add_rows = code & 2;
    can_add_columns = code & 4;
    can_delete_columns = code & 16;
    can_edit_values = code & 64;
    can_move_columns = code & 128;
  }

  // The view the announcements go to (none: dropped).
  CKDGrid* view = nullptr;
  // Delivery is a direct call into the grid, so the view has reacted by the time this returns. Set
  // `view` back to null before the grid goes away.
  void handle_anno(const Anno& anno) {
    if (view != nullptr) view->OnAnnouncement(anno);
  }
  // What GetChangeCount answers (a list's total act count).
  std::function<int()> change_count;

  // Capabilities, switchable by the test.
  bool can_add_rows = false;
  bool can_add_columns = false;
  bool can_delete_columns = false;
  bool can_edit_values = false;
  bool can_move_columns = false;
  bool has_column_positions = false;
  bool posted = false;
  // GetColumnRemap hands this out by reference, so a change made here shows at once to whoever
  // holds that reference.
  std::vector<int> remap;
  // Operations by name that answer failure.
  std::set<std::string> refuse;
  // Entries pile up in call order and are not cleared here. An operation logs itself before it
  // tests for refusal, so an entry proves that the grid asked, not that the set changed.
  std::vector<std::string> calls;

  void Log(const std::string& call) { calls.push_back(call); }
  // The name must equal the string the operation passes, such as "MoveRow". RenameColumn does not
  // ask, so naming it in `refuse` has no effect.
  bool Refused(const char* op) { return refuse.count(op) != 0; }
  // Matches by prefix, so arguments may be left out, but longer names match too: "AddRow" also
  // finds "AddRowWithValues", and "RemoveRow 1" also finds "RemoveRow 12".
  bool Called(const std::string& prefix) const {
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  int GetRowState(int row) const override { return m_set.get_row_state(row); }
  bool SetRowState(int row, int state) override {
    Log("SetRowState " + std::to_string(row) + " " + std::to_string(state));
    return !Refused("SetRowState") && m_set.set_row_state(row, state);
  }
  bool MoveRow(int row, int position) override {
    Log("MoveRow " + std::to_string(row) + " " + std::to_string(position));
    return !Refused("MoveRow") && m_set.move_row(row, position);
  }
  int GetRowCount() const override { return m_set.row_count(); }
  int GetColumnCount() const override { return m_set.col_count(); }
  // The address of a reference, so callers cannot rely on null to detect a bad index; the index
  // goes to the set unchecked.
  const TRow* GetRow(int index) const override { return &m_set.get_row(index); }
  int FirstLiveRow() const override { return m_set.first_row(); }
  bool NextLiveRow(int& position) const override {
    return m_set.next_row(position);
  }
  // Returns -1 both for a scripted refusal and when can_add_rows is off; in either case the set is
  // not touched.
  int AddRow() override {
    Log("AddRow");
    if (Refused("AddRow") || !can_add_rows) return -1;
    return m_set.add_row();
  }
  // Unlike AddRow, this does not look at can_add_rows; only a scripted refusal stops it before the
  // set is asked.
  int AddRowWithValues(const std::vector<int>& c,
                       const std::vector<std::string>& v) override {
    Log("AddRowWithValues");
    return Refused("AddRowWithValues") ? -1 : m_set.add_row_with_values(c, v);
  }
  // Not logged, so a test has to look at the set's values to see that it ran. SetCellText works
  // the same way.
  bool SetRowValues(int row, const std::vector<int>& c,
                    const std::vector<std::string>& v) override {
    return !Refused("SetRowValues") && m_set.set_row_values(row, c, v);
  }
  bool RemoveRow(int row) override {
    Log("RemoveRow " + std::to_string(row));
    return !Refused("RemoveRow") && m_set.delete_row(row);
  }
  const TVal* GetCellValue(int row, int column) const override {
    return m_set.get_cell(row, column);
  }
  intptr_t GetCellPayload(int row, int column) const override {
    return m_set.get_cell_payload(row, column);
  }
  int64_t GetCellPayload64(int, int) const override { return 0; }
  // The set may answer with a null pointer, which must not reach the std::string constructor; it
  // becomes an empty string.
  std::string GetCellText(int row, int column) const override {
    const char* t = m_set.get_cell_text(row, column);
    return t ? t : "";
  }
  bool SetCellText(int row, int column, NullableText text) override {
    return !Refused("SetCellText") && m_set.set_cell_text(row, column, text);
  }
  int GetCellRevision(int row, int column) const override {
    return m_set.get_cell_update(row, column);
  }
  bool GetRevisionInfo(int number, TUpdateInfo& info) const override {
    return m_set.get_update_info(number, info);
  }
  // Gives the raw cell text; no viewer formatting is applied.
  std::string FormatCell(int row, int column) override {
    return GetCellText(row, column);
  }
  // The interface makes this const, yet the run has to be counted, hence the cast. It is valid
  // only while the document object itself is not declared const.
  void RunQuery(TQuery& query, int flags) const override {
    ++const_cast<FakeGridDoc*>(this)->queries;
    m_set.run_query(query, flags);
  }
  // Counts RunQuery calls only. PatchQuery leaves it alone, so a test can tell a patched query
  // from one that was run again.
  int queries = 0;
  bool PatchQuery(TQuery& query, const std::vector<int>& rows) const override {
    m_set.patch_query_rows(query, rows);
    return true;
  }

  int GetColumnState(int column) const override {
    return m_set.get_col_state(column);
  }
  bool SetColumnState(int column, int state) override {
    Log("SetColumnState " + std::to_string(column) + " " +
        std::to_string(state));
    return !Refused("SetColumnState") && m_set.set_col_state(column, state);
  }
  // Only states 0 and 1 count as alive; any other value, negative ones included, does not.
  bool IsColumnAlive(int column) const override {
    const int s = m_set.get_col_state(column);
    return s == 0 || s == 1;
  }
  // Does not look at can_add_columns, and the log entry carries no arguments.
  int AddColumn(int type, NullableText viewer, NullableText name,
                int position) override {
    Log("AddColumn");
    return Refused("AddColumn") ? -1 : m_set.add_col(type, viewer, name, position);
  }
  // Takes the set's initial_col_order, while GetAllColumns takes default_col_order. The word
  // "default" sits on opposite sides in the two interfaces, so take care not to swap them.
  void GetDefaultColumns(std::vector<int>& ids) const override {
    ids.clear();
    m_set.initial_col_order(ids);
  }
  void GetAllColumns(std::vector<int>& ids) const override {
    ids.clear();
    m_set.default_col_order(ids);
  }
  int ColumnFromKey(NullableText key) const override {
    return m_set.find_col(key);
  }
  std::string GetColumnKey(int column) const override {
    return m_set.get_col_key(column);
  }
  std::string GetColumnTitle(int column) const override {
    return m_set.get_col_title(column);
  }
  // An untitled column gets a caption counted from one: index 2 becomes "Column 3". A negative
  // index gets no such fallback.
  std::string GetColumnCaption(int column) const override {
    std::string t = m_set.get_col_title(column);
    if (t.empty() && column >= 0) t = "Column " + std::to_string(column + 1);
    return t;
  }
  bool RenameColumn(int column, NullableText name) override {
    return m_set.set_col_title(column, name);
  }
  int GetColumnType(int column) const override {
    return m_set.get_col_type(column);
  }
  std::string GetColumnViewerName(int column) const override {
    const char* v = m_set.get_col_viewer(column);
    return v ? v : "";
  }
  int GetColumnPos(int column) const override { return m_set.get_col_pos(column); }
  bool SetColumnPos(int column, int position) override {
    Log("SetColumnPos " + std::to_string(column) + " " +
        std::to_string(position));
    return !Refused("SetColumnPos") && m_set.set_col_pos(column, position);
  }
  // Bit 1 of the column's caps means editable and bit 2 renamable, each tested alone: caps of 2
  // allow renaming but not editing.
  bool IsColumnEditable(int column) const override {
    return m_set.get_col_caps(column) & 1;
  }
  bool IsColumnRenamable(int column) const override {
    return m_set.get_col_caps(column) & 2;
  }
  // Returns the proposal unchanged, without checking it against existing names.
  std::string MakeUniqueColumnName(const std::string& p) const override {
    return p;
  }
  void GetNameSuggestions(int, const std::string&,
                          std::vector<std::string>& list) const override {
    list.clear();
  }
  bool CanAddRows() const override { return can_add_rows; }
  bool CanAddColumns() const override { return can_add_columns; }
  bool CanDeleteColumns() const override { return can_delete_columns; }
  bool CanEditValues() const override { return can_edit_values; }
  bool CanMoveColumns() const override { return can_move_columns; }
  // Answers -1 until the test supplies change_count.
  int GetChangeCount() const override {
    return change_count ? change_count() : -1;
  }
  // Change groups and undo are inert here: every group is 0, Undo and Redo fail, and both levels
  // stay at -1.
  int BeginChangeGroup() override { return 0; }
  void EndChangeGroup(int) override {}
  bool Undo() override { return false; }
  int GetUndoLevel() const override { return -1; }
  bool Redo() override { return false; }
  int GetRedoLevel() const override { return -1; }
  const std::vector<int>& GetColumnRemap() const override { return remap; }
  bool HasColumnPositions() const override { return has_column_positions; }
  const std::vector<AnnoCell>* GetChangedCells() const override {
    return hide_changed_cells ? nullptr : m_set.changed_cells();
  }
  // As a document that cannot tell: every step rebuilds in full.
  bool hide_changed_cells = false;
  bool IsPosted() const override { return posted; }
  void EndCommand() override { Log("EndCommand"); }

 private:
  TSet& m_set;
  MyAnnoListener<FakeGridDoc> m_listener;
};

// Answers the grid from fields the test sets and records what it was asked. Many calls land in
// `calls` as text, but several are kept only in fields of their own, such as `warnings`, `rects`,
// `remembered` and `status`.
class SpyHost : public GridHost {
 public:
  std::vector<std::string> calls;
  int header_x = 0;  // where the captions were last placed
  void PlaceHeader(int x, int, int) override { header_x = x; }
  // LoadString answers from this table and gives an empty string for other ids. Placeholders such
  // as %d are returned as they stand.
  std::map<int, std::string> strings = {
      {4, "(none)"}, {5, " (hidden)"}, {119, "colpos"},
      {212, "Unnamed (Column %d)"}, {213, "hid %s"}};
  std::vector<std::pair<int, std::string>> warnings;
  // Posted work is stored, not run; the test runs it when it chooses. Move the list out before
  // looping, since a task that posts again would grow the vector being walked.
  std::vector<std::function<void()>> posted;
  std::function<int(SortDialogData&)> sort_dialog;
  // Scripted answers of the other dialogs: the answer and the text given.
  int rename_answer = 2;
  // Copied into the dialog's name only when rename_answer is 1; with any other answer the caller's
  // name stays as it was.
  std::string rename_text;
  int rename_mode = -1;
  std::vector<std::string> rename_suggestions;
  int goto_answer = 2;
  int64_t goto_line = 0;
  std::vector<std::pair<std::string, std::string>> remembered;
  bool has_default_style = true;

  struct Dialogs : GridDialogs {
    SpyHost* host = nullptr;
    // The scripted function gets the live data and may change it before answering; with none set
    // the answer is 0.
    int RunSortDialog(SortDialogData& data) override {
      host->calls.push_back("RunSortDialog");
      return host->sort_dialog ? host->sort_dialog(data) : 0;
    }
    // The log entry holds the name as proposed, because it is written before the scripted text
    // replaces it.
    int RunRenameDialog(int mode, std::string& name,
                        const std::vector<std::string>& suggestions) override {
      host->calls.push_back("RunRenameDialog " + name);
      host->rename_mode = mode;
      host->rename_suggestions = suggestions;
      if (host->rename_answer == 1) name = host->rename_text;
      return host->rename_answer;
    }
    int RunGotoLineDialog(int64_t& line) override {
      host->calls.push_back("RunGotoLineDialog");
      if (host->goto_answer == 1) line = host->goto_line;
      return host->goto_answer;
    }
    // Only records the position and answers 2; no column is added.
    int RunAddColumnDialog(CKDGrid&, int position) override {
      host->calls.push_back("RunAddColumnDialog " + std::to_string(position));
      return 2;
    }
    void RememberColumnName(const std::string& kind,
                            const std::string& name) override {
      host->remembered.emplace_back(kind, name);
    }
  } dialogs;

  // The dialogs write back through this address, so the host must stay where it was built; the
  // dialogs of a copy would still write to the original.
  SpyHost() { dialogs.host = this; }

  void InvalidateLines() override { calls.push_back("InvalidateLines"); }
  void UpdateSortMarks() override { calls.push_back("UpdateSortMarks"); }
  std::string LoadString(int id) override {
    auto it = strings.find(id);
    return it == strings.end() ? "" : it->second;
  }
  int ShowWarning(int id, const std::string& text) override {
    warnings.emplace_back(id, text);
    return warning_answer;
  }
  int warning_answer = 1;
  void ReportPendingErrors() override { calls.push_back("ReportPendingErrors"); }
  GridDialogs* Dialogs() override { return &dialogs; }
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  std::unique_ptr<ElementTree> ExportStyle() override { return nullptr; }
  bool ImportStyle(const ElementTree&) override {
    calls.push_back("ImportStyle");
    return true;
  }
  bool LoadStyle(const std::string& name) override {
    calls.push_back("LoadStyle " + name);
    return has_default_style;
  }
  void SaveDocument() override { calls.push_back("SaveDocument"); }
  void SetStatusText(const std::string& text) override { status = text; }
  void PlaySoundEffect(int id) override {
    calls.push_back("PlaySoundEffect " + std::to_string(id));
  }
  Config& Settings() override { return settings; }
  // The clock moves only when the test changes now_ms, which keeps timed behaviour repeatable.
  // Random likewise repeats random_value.
  int64_t NowMs() override { return now_ms; }
  uint32_t Random() override { return random_value; }
  // Geometry and scrolling.
  void InvalidateRect(const GRect& r) override { rects.push_back(r); }
  void InvalidateAll() override { calls.push_back("InvalidateAll"); }
  void ScrollLines(int dx, int dy) override {
    calls.push_back("ScrollLines " + std::to_string(dx) + " " +
                    std::to_string(dy));
  }
  // Keeps just the latest values for each bar. The braces fill ScrollBar by position, so its
  // fields must stay in the order min, max, page, pos.
  void SetScrollBar(bool vertical, int min, int max, int page,
                    int pos) override {
    (vertical ? vbar : hbar) = {min, max, page, pos};
  }
  struct ScrollBar {
    int min = 0, max = 0, page = 0, pos = 0;
    bool operator==(const ScrollBar&) const = default;
  };
  ScrollBar vbar;
  ScrollBar hbar;
  std::vector<GRect> rects;
  // Counts by prefix, so "ScrollLines" takes in every distance while "ScrollLines 0 1" also counts
  // "ScrollLines 0 12".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  std::string status;
  IniConfig settings;
  int64_t now_ms = 0;
  uint32_t random_value = 4;
  bool Called(const std::string& prefix) const {
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  void SetCursor(int shape) override {
    calls.push_back("SetCursor " + std::to_string(shape));
  }
  // Row dragging: the image as shown, and the last slide asked for.
  bool ShowRowDragImage(int line, const RowDragImage& image) override {
    calls.push_back("ShowRowDragImage " + std::to_string(line));
    drag_image = image;
    return true;
  }
  void MoveRowDragImage(int x, int y) override {
    calls.push_back("MoveRowDragImage " + std::to_string(x) + " " +
                    std::to_string(y));
  }
  // Leaves drag_image in place, so a test can still inspect the last image after it is hidden.
  void HideRowDragImage() override { calls.push_back("HideRowDragImage"); }
  void AnimateRowDrop(const RowDropAnimation& a) override {
    calls.push_back("AnimateRowDrop");
    drop_animation = a;
  }
  RowDragImage drag_image;
  RowDropAnimation drop_animation;
};

}  // namespace grid_test
