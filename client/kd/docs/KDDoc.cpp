/*
 * Connects a row set to the windows that show it. Much of the code forwards grid calls to the set
 * given to SetModel, or to an empty one while there is none; changes in the set come back through
 * the listener to handle_anno and go on to the views. A request runs from StartRequestTask, which
 * raises the pending count, to OnRequestTaskComplete, which lowers it and shows the outcome; Hold
 * keeps the document alive meanwhile. At close the frame's layout goes into the view-state tree
 * first, and the tree into its file after that.
 */
#include "client/kd/docs/KDDoc.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "client/ccore/TQuery.h"
#include "client/ccore/TVal.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/net/KDRequestThread.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"

namespace {


// What a document without a model answers: nothing at all.
class NoSet : public TSet {
 protected:
  void rebuild_set() override {}
  std::unique_ptr<TRow> new_row(int) override { return nullptr; }
  int source_row_count() const override { return 0; }
};

NoSet& no_set() {
  // One empty set serves all documents without a model, so it must stay empty: a row added here
  // would show in each of them.
  static NoSet set;
  return set;
}

// The value type that a column type's maker takes.
int value_type_of(int type_code) {
  // Columns of these three types hold plain string values. FormatCell therefore has to compare a
  // value with tc_string; compared with the column's own type, such a cell would be sent past its
  // maker.
  switch (type_code) {
    case tc_url:
    case tc_email:
    case tc_person:
      return tc_string;
    default:
      return type_code;
  }
}

// The pop-up notice: a tool window on top with a thick frame, sliding out
// of the taskbar edge and closing after 2.5 seconds.
constexpr int kReportNoticeMode = 1;
constexpr int kReportNoticeMs = 2500;

}  // namespace

CKDDoc::CKDDoc(std::shared_ptr<CKDDocsApp> app) : m_app(std::move(app)) {
  // The state functions run after construction, when a command's state is asked for, so they reach
  // the derived document's levels. Level 0 still counts as something to undo; the -1 of this class
  // disables the command.
  AddCommand(ID_EDIT_UNDO, [this](intptr_t) { OnEditUndo(); },
             [this] { return CommandState{GetUndoLevel() >= 0, false, 0}; });
  AddCommand(ID_EDIT_REDO, [this](intptr_t) { OnEditRedo(); },
             [this] { return CommandState{GetRedoLevel() >= 0, false, 0}; });
  AddCommand(ID_DEBUG_PROBE, [this](intptr_t) { OnDebugProbe(); });
}

CKDDoc::~CKDDoc() {
  // The listener is unhooked first, so that no announcement reaches a document that is being
  // destroyed. The loop below walks m_tasks itself, so ForgetDocument must not come back to
  // TrackTask: erasing the current entry would invalidate the iterator.
  m_listener.listen_to(nullptr);
  m_listener.set_target(nullptr);
  for (CKDRequestTask* t : m_tasks) t->ForgetDocument();
}

TSet& CKDDoc::set() const { return m_set != nullptr ? *m_set : no_set(); }

void CKDDoc::SetModel(TSet* set) {
  m_set = set;
  if (set != nullptr) {
    // The target is set before listening begins, so that the first announcement already finds its
    // receiver.
    m_listener.set_target(this);
    // Told last: what the document does on hearing may close it and
    // destroy the set.
    m_listener.listen_to(&set->sender(), AnnoRank::kOwner);
  } else {
    m_listener.listen_to(nullptr);
  }
}

void CKDDoc::SetViewState(std::unique_ptr<ElementTree> tree, ElementTree* element) {
  // Moving the new tree in destroys the old one and with it the element that m_view_state pointed
  // to. The element passed in must therefore belong to the new tree.
  m_view_tree = std::move(tree);
  m_view_state = element;
}

// ------------------------------------------------------------ tasks

void CKDDoc::StartRequestTask(std::unique_ptr<CKDRequestTask> task) {
  // Counted before it is queued: a task that completed while still being queued would otherwise
  // take the count below zero and trip the check in OnRequestTaskComplete.
  ++m_pending;
  app().QueueRequestTask(std::move(task));
  if (CKDDocFrame* frame = GetFrame()) frame->OnRequestsChanged();
}

bool CKDDoc::CancelRequests() {
  if (m_pending == 0) return false;
  bool any = false;
  for (int i = 0; i < app().ThreadSlots(); ++i) {
    auto* thread = dynamic_cast<CKDRequestThread*>(app().ThreadAt(i));
    if (thread == nullptr) continue;
    for (int t = 0; t < thread->TaskCount(); ++t) {
      auto* task = dynamic_cast<CKDRequestTask*>(thread->TaskAt(t));
      if (task == nullptr || m_tasks.count(task) == 0) continue;
      // The cancel goes to the whole thread, so one matching task is enough and the search moves
      // on to the next slot.
      app().CancelThread(i);
      any = true;
      break;
    }
  }
  if (any) m_cancelling = true;
  return any;
}

void CKDDoc::OnRequestTaskComplete(CKDRequestTask& task) {
  --m_pending;
  if (m_pending < 0) {
    m_pending = 0;
    DEMAND_FAILED("task completed without starting...?\n");
  }
  // What the user cancelled needs no error box: the report says it failed.
  const bool cancelled = m_cancelling && task.errors.last_code() == kErrUserCancelled;
  // Cleared only after the flag was read above, so that the last of several cancelled tasks is
  // still recognised. With three requests pending, the flag lasts through the counts 2 and 1 and
  // falls at 0.
  if (m_pending == 0) m_cancelling = false;
  // A Cancel left showing after the last request would do nothing.
  if (CKDDocFrame* frame = GetFrame()) frame->OnRequestsChanged();
  std::string report = task.GetReportText();
  // An empty report ends the matter here: neither a box nor a notice follows, whatever the task's
  // errors hold.
  if (report.empty()) return;
  // This call also restores a minimised window, so a finished request can bring the window back
  // up.
  QWidget* window = GetVisibleFrame();
  // The status pane tells first, so that the box of a failure does not
  // stand over the transfer's "Request complete". Without a window of its
  // own (closed while the task ran) the report goes to the window that
  // showed it, in the same status pane as its own.
  CKDDocFrame* frame = GetFrame();
  if (frame == nullptr) frame = dynamic_cast<CKDDocFrame*>(window);
  if (frame != nullptr) {
    frame->ShowReport(report);
  } else if (auto* main = qobject_cast<QMainWindow*>(window)) {
    main->statusBar()->showMessage(QString::fromUtf8(report));
  }
  if (cancelled) {
    // Only the status pane tells of it, and the log.
    jsyslog(kLogNotice, "error %d: %s", kErrUserCancelled, report.c_str());
  } else if (!task.errors.empty()) {
    // The heading goes into HTML: other users' titles are escaped there.
    ShowErrorBox(window, EscapeXml(report).c_str(), &task.errors, {}, MB_ICONEXCLAMATION);
  } else {
    std::string html = LoadSysMessage("REPORT_POP");
    // A text that lacks the placeholder, an empty one included, would swallow the report, so a
    // bare paragraph takes its place.
    if (html.find("$rpt$") == std::string::npos) html = "<P>$rpt$</P>";
    ReplaceAll(html, "$rpt$", EscapeXml(report));
    ShowTrayMessage(html, kReportNoticeMode, kReportNoticeMs);
  }
}

void CKDDoc::EndCommand() {
  if (!any_errors()) return;
  if (CKDDocFrame* frame = GetFrame())
    frame->ShowPendingErrors();
  else
    ShowErrorBox(nullptr, nullptr, nullptr, {}, MB_ICONEXCLAMATION);
}

void CKDDoc::Hold(bool on) {
  if (on) {
    ++m_holds;
    set_auto_delete(false);
    return;
  }
  // A release without a hold is ignored, which keeps the count from going negative. With two
  // holds, the first release changes nothing but the count; the second turns auto-delete on again.
  if (m_holds <= 0) return;
  if (--m_holds == 0) {
    // Auto-delete has to be on before the view list is looked at, or a document without views
    // would stay. The call after it may destroy this document, so it must remain the last step.
    set_auto_delete(true);
    // A document whose last window closed while a task held it closes now.
    OnChangedViewList();
  }
}

void CKDDoc::TrackTask(CKDRequestTask* task, bool on) {
  if (on)
    m_tasks.insert(task);
  else
    m_tasks.erase(task);
}

// ------------------------------------------------------------ announcements

void CKDDoc::handle_anno(const Anno& anno) {
  UpdateAllViews(nullptr, kHintAnno, &anno);
}

// ------------------------------------------------------------ close

void CKDDoc::OnCloseDocument() {
  // A call that arrives while the close is under way returns at once, so the state is not saved
  // twice.
  if (closing()) return;
  // The frame writes its layout into the tree before PrepareViewState and the file writing run; in
  // another order the file would miss the current layout.
  if (CKDDocFrame* frame = GetFrame()) frame->OnViewState(kViewStateSave, GetViewStateRoot());
  if (m_view_state != nullptr) {
    PrepareViewState();
    if (m_save_view_state && GetSetting(settings::kSaveAllViews)) {
      std::string path = GetStatePath();
      // A file that cannot be written costs the layout, never the close.
      if (!path.empty()) WriteViewStateFile(path, *m_view_state);
    }
    // The tree itself stays with m_view_tree. With this pointer cleared, GetViewStateRoot answers
    // null from here on, and nothing more goes into a state that has already been written.
    m_view_state = nullptr;
  }
  CKDDocument::OnCloseDocument();
}

ElementTree* CKDDoc::GetViewStateRoot() {
  if (m_view_state == nullptr) return nullptr;
  int slot = m_view_state->childSlot("lastview");
  // Callers must accept null even when there is a view-state element.
  if (slot < 0) return nullptr;
  return m_view_state->getOrCreateChild(slot);
}

QWidget* CKDDoc::GetVisibleFrame() const {
  QWidget* w = nullptr;
  if (CKDDocFrame* frame = GetFrame()) w = frame->GetWindow();
  if (w == nullptr) w = app().GetDirFrame();
  if (w != nullptr && w->isMinimized()) w->showNormal();
  return w;
}

void CKDDoc::CommitViewEdits() {
  // Walks a copy, because a commit may change the document and with it the list of views.
  std::vector<CKDView*> views = this->views();
  for (CKDView* v : views) v->CommitEdits();
}

// ------------------------------------------------------------ commands

// A field still being typed in (a page's title, a cell) is a change of its
// own: it goes in first, so that undo takes it back instead of dropping it
// and undoing an older change.
void CKDDoc::OnEditUndo() {
  CommitViewEdits();
  Undo();
  // Runs after both steps, so that errors left by the commit reach the user along with those of
  // the undo.
  EndCommand();
}

void CKDDoc::OnEditRedo() {
  CommitViewEdits();
  Redo();
  EndCommand();
}

void CKDDoc::OnDebugProbe() {
  int result = set().debug_probe();
  char text[48];
  std::snprintf(text, sizeof text, "probe returned %d", result);
  CKDDocFrame* frame = GetFrame();
  ShowMessageBox(frame != nullptr ? frame->GetWindow() : nullptr, text, {}, MB_OK);
}

// ------------------------------------------------------------ forwarders

bool CKDDoc::RemoveRow(int row) { return set().delete_row(row); }

const std::vector<int>& CKDDoc::GetColumnRemap() const {
  // Static because a reference is returned; a local vector would be gone before the caller could
  // read it.
  static const std::vector<int> none;
  return none;
}

const std::vector<AnnoCell>* CKDDoc::GetChangedCells() const {
  return m_set != nullptr ? m_set->changed_cells() : nullptr;
}

int CKDDoc::GetRowState(int row) const { return set().get_row_state(row); }
bool CKDDoc::SetRowState(int row, int state) { return set().set_row_state(row, state); }
bool CKDDoc::MoveRow(int row, int position) { return set().move_row(row, position); }
int CKDDoc::GetRowCount() const { return set().row_count(); }
int CKDDoc::GetColumnCount() const { return set().col_count(); }
const TRow* CKDDoc::GetRow(int index) const { return &set().get_row(index); }
int CKDDoc::FirstLiveRow() const { return set().first_row(); }
bool CKDDoc::NextLiveRow(int& position) const { return set().next_row(position); }
int CKDDoc::AddRow() { return set().add_row(); }

int CKDDoc::AddRowWithValues(const std::vector<int>& columns,
                             const std::vector<std::string>& values) {
  return set().add_row_with_values(columns, values);
}

bool CKDDoc::SetRowValues(int row, const std::vector<int>& columns,
                          const std::vector<std::string>& values) {
  return set().set_row_values(row, columns, values);
}

const TVal* CKDDoc::GetCellValue(int row, int column) const {
  return set().get_cell(row, column);
}

intptr_t CKDDoc::GetCellPayload(int row, int column) const {
  return set().get_cell_payload(row, column);
}

int64_t CKDDoc::GetCellPayload64(int row, int column) const {
  const TVal* v = set().get_cell(row, column);
  // The 0 for a missing value or another type looks the same as a stored 0. A caller that must
  // tell them apart needs GetCellValue.
  if (v == nullptr) return 0;
  switch (v->get_type()) {
    case tc_timepoint:
      return static_cast<const TValTimepoint*>(v)->value();
    case tc_num:
      // Hands over the bit pattern, not a rounded number, so no digits are lost; the reader has to
      // cast the bits back the same way.
      return std::bit_cast<int64_t>(static_cast<const TValNum*>(v)->value());
    case tc_int:
      return static_cast<const TValInt*>(v)->value();
    default:
      return 0;
  }
}

std::string CKDDoc::GetCellText(int row, int column) const {
  // A null text must not reach std::string, whose constructor does not allow it.
  const char* text = set().get_cell_text(row, column);
  return text != nullptr ? text : "";
}

bool CKDDoc::SetCellText(int row, int column, NullableText text) {
  return set().set_cell_text(row, column, text);
}

int CKDDoc::GetCellRevision(int row, int column) const {
  const int news = set().get_cell_news(row, column, nullptr);
  // With news 7 over an own update of 5 the answer is 7; with news -1 or 0 it is 5.
  return news > 0 ? news : set().get_cell_update(row, column);
}

int CKDDoc::GetCellNews(int row, int column, std::string* text) const {
  return set().get_cell_news(row, column, text);
}

bool CKDDoc::GetRevisionInfo(int number, TUpdateInfo& info) const {
  return set().get_update_info(number, info);
}

void CKDDoc::RunQuery(TQuery& query, int flags) const { set().run_query(query, flags); }

bool CKDDoc::PatchQuery(TQuery& query, const std::vector<int>& rows) const {
  set().patch_query_rows(query, rows);
  return true;
}

int CKDDoc::GetColumnState(int column) const { return set().get_col_state(column); }

bool CKDDoc::SetColumnState(int column, int state) {
  return set().set_col_state(column, state);
}

bool CKDDoc::IsColumnAlive(int column) const {
  int state = set().get_col_state(column);
  return state == 0 || state == 1;
}

int CKDDoc::AddColumn(int type_code, NullableText viewer_name, NullableText name,
                      int position) {
  return set().add_col(type_code, viewer_name, name, position);
}

void CKDDoc::GetDefaultColumns(std::vector<int>& ids) const { set().initial_col_order(ids); }
void CKDDoc::GetAllColumns(std::vector<int>& ids) const { set().default_col_order(ids); }
int CKDDoc::ColumnFromKey(NullableText key) const { return set().find_col(key); }
std::string CKDDoc::GetColumnKey(int column) const { return set().get_col_key(column); }
std::string CKDDoc::GetColumnTitle(int column) const { return set().get_col_title(column); }

std::string CKDDoc::GetColumnCaption(int column) const {
  std::string title = GetColumnTitle(column);
  // A negative column keeps its empty title, since no number could be made for it. An untitled
  // column 2 becomes "Column 3" in the built-in format, because columns count from 0 and captions
  // from 1.
  if (!title.empty() || column < 0) return title;
  const char* format = LoadString(IDS_COLUMN_N);
  char text[64];
  std::snprintf(text, sizeof text, format != nullptr ? format : "Column %d", column + 1);
  return text;
}

bool CKDDoc::RenameColumn(int column, NullableText name) {
  return set().set_col_title(column, name);
}

int CKDDoc::GetColumnType(int column) const { return set().get_col_type(column); }

std::string CKDDoc::GetColumnViewerName(int column) const {
  const char* viewer = set().get_col_viewer(column);
  return viewer != nullptr ? viewer : "";
}

int CKDDoc::GetColumnPos(int column) const { return set().get_col_pos(column); }

bool CKDDoc::SetColumnPos(int column, int position) {
  return set().set_col_pos(column, position);
}

bool CKDDoc::IsColumnEditable(int column) const {
  return (set().get_col_caps(column) & kCapEdit) != 0;
}

bool CKDDoc::IsColumnRenamable(int column) const {
  return (set().get_col_caps(column) & kCapRename) != 0;
}

// These five answers each test one bit of the set's class code. A code of 6, for example, has bits
// 1 and 2 set: rows and columns can be added, but columns cannot be deleted or moved, nor values
// edited.
bool CKDDoc::CanAddRows() const { return (set().class_code() & (1 << 1)) != 0; }
bool CKDDoc::CanAddColumns() const { return (set().class_code() & (1 << 2)) != 0; }
bool CKDDoc::CanDeleteColumns() const { return (set().class_code() & (1 << 4)) != 0; }
bool CKDDoc::CanEditValues() const { return (set().class_code() & (1 << 6)) != 0; }
bool CKDDoc::CanMoveColumns() const { return (set().class_code() & (1 << 7)) != 0; }

// ------------------------------------------------------------ texts

std::string CKDDoc::FormatCell(int row, int column) {
  const TVal* value = set().get_cell(row, column);
  if (value == nullptr) return {};
  int type = GetColumnType(column);
  // A type without a maker, or a value of another type than its column's,
  // shows as the value's own text.
  if (type < 0 || type >= kTypeCodeCount || value->get_type() != value_type_of(type))
    return value->get_text();
  // Makers are created on first use and kept as long as the document. The vector is indexed by
  // type code and grows as needed: a first request for type 5 makes six entries, of which five
  // stay empty.
  if (static_cast<int>(m_makers.size()) <= type) m_makers.resize(type + 1);
  if (!m_makers[type]) m_makers[type] = maker_from_typecode(type);
  return m_makers[type]->make_str(*value);
}

void CKDDoc::ReplaceColumnPlaceholder(std::string& text, const char* placeholder, int row,
                                      int column, bool escape) {
  // An empty placeholder would be found at the start of any text, so it is ruled out by itself.
  // The search comes before the formatting, so a text without the placeholder costs no cell
  // lookup.
  if (placeholder == nullptr || *placeholder == '\0' ||
      text.find(placeholder) == std::string::npos)
    return;
  std::string cell = FormatCell(row, column);
  ReplaceAll(text, placeholder, escape ? EscapeXml(cell) : cell);
}

// Looks for the highest number in use behind the same base name and answers with the next one. For
// "Price" with columns "Price" and "Price 3", the titles count as 1 and 3, and the result is
// "Price 4". A number in the proposal itself takes part as the starting value.
std::string CKDDoc::MakeUniqueColumnName(const std::string& proposal) const {
  std::string base;
  int highest = -1;
  SplitTrailingNumber(proposal, base, highest);
  if (highest < 0) highest = 0;
  for (int c = 0; c < GetColumnCount(); ++c) {
    std::string title = GetColumnTitle(c);
    if (title.empty() || title.compare(0, base.size(), base) != 0) continue;
    // A title equal to the base counts as number 1, so the first repeat of a name gets 2.
    int count = 1;
    if (title.size() > base.size()) {
      // Titles that merely begin with the base do not count: "Prices" leaves "s" behind "Price",
      // which is no number.
      if (std::sscanf(title.c_str() + base.size(), " %d", &count) != 1) continue;
    }
    highest = std::max(highest, count);
  }
  // No number in the proposal and no title that counts: the name is free and goes back unchanged.
  if (highest <= 0) return proposal;
  char number[16];
  std::snprintf(number, sizeof number, " %d", highest + 1);
  return base + number;
}

void CKDDoc::GetNameSuggestions(int type_code, const std::string& current,
                                std::vector<std::string>& list) const {
  GetNameSuggestions(type_code, current, list, theColNamesCatalog(), theNamesCatalog());
}

void CKDDoc::GetNameSuggestions(int type_code, const std::string& current,
                                std::vector<std::string>& list,
                                const CTextCatalog& colnames,
                                const CTextCatalog& names) const {
  // Keeps codes outside the table from reaching the type name lookup below.
  if (type_code == tc_void || type_code < 0 || type_code >= kTypeCodeCount) return;
  std::vector<std::string> found;
  int added = 0;
  if (!current.empty()) {
    added += SplitLines(colnames.Lookup(current), found);
    added += SplitLines(names.Lookup(current), found);
  }
  const char* type_name = typename_from_typecode(type_code);
  // The general names for the type step in only when the current title brought no lines from
  // either catalog. The column names for the type are added in both cases.
  if (added == 0) SplitLines(names.Lookup(type_name), found);
  SplitLines(colnames.Lookup(type_name), found);
  // Sorting has to come first, because std::unique drops only equal neighbours.
  std::sort(found.begin(), found.end());
  // Suggestions repeat across the catalogs; each is offered once.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (std::string& name : found) {
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (name.empty()) continue;
    // The results are appended; what the caller's list already holds stays. A suggestion that is
    // already a column's title is offered with its next number.
    list.push_back(MakeUniqueColumnName(name));
  }
}
