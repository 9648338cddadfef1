/*
 * Presents the directory of lists as a document: a DTSet over the ListDir from syslistdir serves
 * as its model and carries undo, while request tasks do the server work. A check command starts a
 * summary request; if that was asked to follow up and succeeds, OnRequestTaskComplete starts an
 * update request for each list of the account that is behind. Update errors and notices of lost
 * lists collect in members, and the views hear of them through kHintUpdateErrors. Lookups test
 * m_dir and m_set for null, since DeleteContents drops the set while the document lives on.
 */
#include "client/kd/docs/KDDirDoc.h"

#include <QWidget>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/DocTasks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "core/tls.h"

namespace {

// Id 0 and a missing text both give an empty string; building a std::string from a null pointer
// would be undefined.
std::string string_of(int id) {
  const char* text = id != 0 ? LoadString(id) : nullptr;
  return text != nullptr ? text : "";
}

// Log lines and error texts use this, so that an invalid pair still prints something.
std::string pair_text(const DestID& pair) {
  return pair.is_ok() ? pair.str() : std::string("?");
}

}  // namespace

CKDDirDoc::CKDDirDoc(std::shared_ptr<CKDDocsApp> app) : CKDDoc(std::move(app)) {
  AddCommand(ID_CHECK_FOR_UPDATES, [this](intptr_t) { OnCheckForUpdates(); },
             [this] { return UpdateCheckForUpdates(); });
  AddCommand(ID_GET_HEADERS_ONLY, [this](intptr_t) { OnGetHeadersOnly(); });
  AddCommand(ID_GET_ALL_UPDATED_LISTS, [this](intptr_t) { OnGetAllUpdatedLists(); },
             [this] { return UpdateGetAllUpdatedLists(); });
  // The command's argument carries the account id, so this way in skips the account chooser that
  // the other check commands open.
  AddCommand(ID_CHECK_ACCOUNT,
             [this](intptr_t data) { OnCheckAccount(static_cast<int32_t>(data)); });
  AddCommand(ID_DIR_NOT_READY, [this](intptr_t) { OnCommand307(); });
  // Resign and Keep Copy of a list document resigns through here.
  this->app().SetResignHook([this](const DestID& pair) { return ResignList(pair); });
}

// The hook holds a plain pointer to this document and must be cleared before the document goes.
// The model is detached before the set it points to is destroyed.
CKDDirDoc::~CKDDirDoc() {
  app().SetResignHook({});
  SetModel(nullptr);
  m_set.reset();
}

bool CKDDirDoc::OnNewDocument() {
  if (!CKDDoc::OnNewDocument()) return false;
  ListDir& dir = syslistdir();
  auto set = std::make_unique<DTSet>(dir);
  bool ok = set->is_ok();
  if (ok) {
    SetTitle(string_of(IDS_DIR_DOC_TITLE));
    m_set = std::move(set);
    SetModel(m_set.get());
  }
  // Character i switches drive type i: with "01", type 0 is off, type 1 is on, and types past the
  // end of the text are off.
  std::string types = GetSetting(settings::kAutoscanTypes);
  for (int i = 0; i < ListDir::kDriveTypes; ++i)
    dir.set_autoscan_type(i, i < static_cast<int>(types.size()) && types[i] == '1');
  std::unique_ptr<ElementTree> tree = LoadViewStateTree(eg_listdiraux, GetStatePath());
  // The pointer is taken before the tree is handed over. Moving the unique_ptr leaves the tree
  // itself in place, so the element stays valid.
  ElementTree* element = tree->child(0);
  SetViewState(std::move(tree), element);
  m_dir = &dir;
  return ok;
}

// The model is a bare pointer to the set, so it is detached first. m_dir stays, and lookups that
// need only the directory go on working.
void CKDDirDoc::DeleteContents() {
  SetModel(nullptr);
  m_set.reset();
}

// A close that arrives while one is under way does nothing. The directory takes in the state of
// the open lists before the base class closes the document.
void CKDDirDoc::OnCloseDocument() {
  if (closing()) return;
  if (m_dir != nullptr) m_dir->update_from_open_lists();
  CKDDoc::OnCloseDocument();
}

// Nothing is put between the two parts, so get_userdir has to answer a path that ends in a
// separator.
std::string CKDDirDoc::GetStatePath() const { return get_userdir() + "listdir.qnl"; }

// ------------------------------------------------------------ undo

int CKDDirDoc::BeginChangeGroup() { return m_set ? m_set->undo_depth() : 0; }

// The mark is the undo depth that BeginChangeGroup answered, so the two calls belong in pairs.
void CKDDirDoc::EndChangeGroup(int mark) {
  if (m_set) m_set->end_command(mark);
}

// Without a set, Undo and Redo answer false and both levels are -1.
bool CKDDirDoc::Undo() { return m_set && m_set->undo(); }
int CKDDirDoc::GetUndoLevel() const { return m_set ? m_set->undo_level() : -1; }
bool CKDDirDoc::Redo() { return m_set && m_set->redo(); }
int CKDDirDoc::GetRedoLevel() const { return m_set ? m_set->redo_level() : -1; }

// ------------------------------------------------------------ commands

int32_t CKDDirDoc::ChooseAnyAccount() {
  // The chosen id is looked up once more, so 0 covers both no choice and an id that has no
  // account. Callers start nothing on 0.
  int32_t id = app().ChooseAccount(GetVisibleFrame(), ID());
  return id != 0 && app().accounts().find_account(id) != nullptr ? id : 0;
}

// With follow set, a successful summary leads on to the updates themselves; without it, only the
// summaries are fetched.
void CKDDirDoc::StartCheck(int32_t account_id, bool follow) {
  DirTaskData data;
  data.follow = data.send_time = follow;
  StartRequestTask(MakeDirTask(CKDRequestTask::kGetsummary, account_id, this, std::move(data)));
}

// EndCommand runs even when no account was chosen, so the command is ended on both paths.
void CKDDirDoc::OnCheckForUpdates() {
  if (int32_t id = ChooseAnyAccount()) StartCheck(id, true);
  EndCommand();
}

void CKDDirDoc::OnCheckAccount(int32_t account_id) {
  StartCheck(account_id, true);
  EndCommand();
}

void CKDDirDoc::OnGetHeadersOnly() {
  if (int32_t id = ChooseAnyAccount()) StartCheck(id, false);
  EndCommand();
}

void CKDDirDoc::OnGetAllUpdatedLists() {
  if (int32_t id = ChooseAnyAccount()) GetAllUpdatedLists(id);
  EndCommand();
}

void CKDDirDoc::OnCommand307() { ReportFeatureNotReady(GetVisibleFrame()); }

// Pending requests of other kinds, such as updates or a resignation, count here as well as a
// running check.
CommandState CKDDirDoc::UpdateCheckForUpdates() const {
  if (pending_requests() > 0) return {false, false, IDS_ALREADY_UNDERWAY};
  return {};
}

// One list that is behind is enough, whatever its account, because the account is chosen only when
// the command runs.
CommandState CKDDirDoc::UpdateGetAllUpdatedLists() const {
  if (m_dir != nullptr) {
    int pos = 0;
    for (ListSummary* s = m_dir->first_summary(pos); s != nullptr; s = m_dir->next_summary(pos))
      if (s->next_needed_seq() != 0) return {};
  }
  return {false, false, IDS_ALL_UP_TO_DATE};
}

// ------------------------------------------------------------ server work

void CKDDirDoc::GetAllUpdatedLists(int32_t account_id) {
  // Errors of the previous round are dropped here, since the replies of this round add theirs one
  // after another.
  m_update_errors.clear();
  if (m_dir == nullptr) return;
  int pos = 0;
  for (ListSummary* s = m_dir->first_summary(pos); s != nullptr; s = m_dir->next_summary(pos)) {
    // A list the user was removed from would only answer "no permission".
    if (s->account_id != account_id || s->role == role_none) continue;
    // 0 means that nothing is missing. The number serves this test and the log; the task itself is
    // given only the pair.
    int32_t needed = s->next_needed_seq();
    if (needed == 0) continue;
    DestID pair = s->get_destid();
    thread_log() << "kd: submitting getupdates from " << needed << " for " << s->title << "("
                 << pair_text(pair) << ")\n";
    DirTaskData data;
    data.pair = pair;
    StartRequestTask(MakeDirTask(CKDRequestTask::kGetupdates, account_id, this, std::move(data)));
  }
}

// Lost lists are noted even when the summary request failed, but updates follow only a result_ok.
// The base class gets every task at the end, including kinds not handled here, such as
// kResignlist.
void CKDDirDoc::OnRequestTaskComplete(CKDRequestTask& task) {
  if (task.kind() == CKDRequestTask::kGetsummary) {
    NoteListsLeft();
    if (task.data<DirTaskData>()->follow && task.op() != nullptr && task.op()->state() == MOp::result_ok)
      GetAllUpdatedLists(task.account_id());
  } else if (task.kind() == CKDRequestTask::kGetupdates) {
    // The list gathers errors over several replies, so once it holds one, later replies without
    // errors also notify the views.
    m_update_errors.drain_from(task.errors);
    if (!m_update_errors.empty()) UpdateAllViews(nullptr, kHintUpdateErrors);
  }
  CKDDoc::OnRequestTaskComplete(task);
}

// Keeps only the notices of the latest summary. Each flag is cleared as it is read, so one loss of
// access is reported once.
void CKDDirDoc::NoteListsLeft() {
  m_lists_left.clear();
  if (m_dir == nullptr) return;
  int pos = 0;
  for (ListSummary* s = m_dir->first_summary(pos); s != nullptr; s = m_dir->next_summary(pos)) {
    if (!s->access_lost) continue;
    s->access_lost = false;
    // With no updater known there is no name to put in for %2, so the other text is taken.
    std::string text = LoadString(s->updater.empty() ? IDS_UPDATES_REMOVED : IDS_UPDATES_REMOVED_BY);
    ReplaceAll(text, "%1", s->title);
    ReplaceAll(text, "%2", s->updater);
    m_lists_left.push_back(std::move(text));
  }
  if (!m_lists_left.empty()) UpdateAllViews(nullptr, kHintUpdateErrors);
}

// True means only that the request was started, not that the server accepted it. An invalid or
// unknown pair and a local list are refused with an error on the thread's stack.
bool CKDDirDoc::ResignList(const DestID& pair) {
  int row = m_dir != nullptr && pair.is_ok() ? m_dir->find_row(pair) : -1;
  if (row < 0) {
    add_error(kErrListNotFound, pair_text(pair).c_str());
    return false;
  }
  ListSummary& s = m_dir->need_summary_at(row);
  if (pair.is_local()) {
    add_error(kErrNotShared, s.title.c_str());
    return false;
  }
  DirTaskData data;
  data.pair = pair;
  data.name = s.title;
  StartRequestTask(MakeDirTask(CKDRequestTask::kResignlist, s.account_id, this, std::move(data)));
  return true;
}

bool CKDDirDoc::RemoveRow(int row) {
  if (m_dir == nullptr || !m_set) return false;
  // The same row number is used on the set and on the directory, so both have to keep their rows
  // in the same order.
  DestID pair = m_set->list_id_at(row);
  if (!pair.is_ok()) return false;
  ListSummary& s = m_dir->need_summary_at(row);
  // Resigning cannot be taken back: refuse an open list before anything is
  // sent, as the removal itself would.
  if (s.mylist != nullptr) {
    add_error(kErrListOpen, pair_text(pair).c_str());
    return false;
  }
  // This has to come before the removal, because ResignList finds the title and account through
  // the directory row. The row is then removed without waiting for the server's answer.
  if (!s.is_local()) ResignList(pair);
  return CKDDoc::RemoveRow(row);
}

// ------------------------------------------------------------ lookups

DestID CKDDirDoc::GetListIdAt(int row) const { return m_set ? m_set->list_id_at(row) : DestID(); }

std::string CKDDirDoc::GetListName(const DestID& pair) const {
  int row = m_dir != nullptr && pair.is_ok() ? m_dir->find_row(pair) : -1;
  return row >= 0 ? m_dir->need_summary_at(row).title : std::string();
}

std::string CKDDirDoc::GetRowTitle(int row) const { return GetCellText(row, kDirTitle); }

int CKDDirDoc::FindByFileName(const std::string& path) const {
  return m_dir != nullptr ? m_dir->find_by_filename(path) : -1;
}

void CKDDirDoc::UpdateFromOpenLists() {
  if (m_dir != nullptr) m_dir->update_from_open_lists();
}

// A missing set gives row -1, which FillRowTemplateAt refuses, leaving the text untouched.
bool CKDDirDoc::FillRowTemplate(std::string& text, const DestID& pair, bool escape) {
  return FillRowTemplateAt(text, m_set ? m_set->row_of_list(pair) : -1, escape);
}

bool CKDDirDoc::FillRowTemplateAt(std::string& text, int row, bool escape) {
  if (row < 0 || m_set == nullptr) return false;
  for (int c = 0; c < GetColumnCount(); ++c) {
    // A column whose key is "title" would fill the place "$title$" with that row's cell.
    std::string place = "$" + GetColumnKey(c) + "$";
    ReplaceColumnPlaceholder(text, place.c_str(), row, c, escape);
  }
  return true;
}

std::string CKDDirDoc::GetRecoveryReport() const {
  return m_dir != nullptr ? m_dir->recovery_report() : std::string();
}
