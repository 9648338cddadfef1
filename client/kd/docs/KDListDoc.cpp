/*
 * Binds one claimed list to the document base: the claim keeps the list, a KTSet built over it
 * becomes the model, and accessors, undo and commands reach the list through list(). Creating,
 * opening and replacing all end in AttachList, which changes no member until the new set has
 * proved usable. Teardown runs the other way: model unhooked, open change groups ended, set
 * dropped, claim last. Posting and retrieving first commit the views' edits, then settle an
 * account, then start a request task; handle_anno later refreshes the title and lifts a refusal to
 * post. A null list() is an ordinary state, answered with false, 0, -1 or an empty value.
 */
#include "client/kd/docs/KDListDoc.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "client/ccore/Accounts.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/docs/DocTasks.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"

namespace {

// A shift_held seam, when one is set, decides alone. Otherwise queryKeyboardModifiers asks for the
// keys as they are now, not as they were at the last event Qt handled.
bool shift_held() {
  if (const auto& held = desktop_seams().shift_held) return held();
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

// A reason of 0 means no objection and enables the command. Any other value, such as
// IDS_REASON_READER, disables it and travels along as the reason.
CommandState state_of(int reason) {
  CommandState s;
  s.enabled = reason == 0;
  s.reason_id = reason;
  return s;
}

}  // namespace

bool CKDListDoc::IsShiftHeld() { return shift_held(); }

CKDListDoc::CKDListDoc(std::shared_ptr<CKDDocsApp> app) : CKDDoc(std::move(app)) {
  RegisterCommands();
}

// The members are destroyed before the base's destructor runs, so the unhooking has to happen in
// this body.
CKDListDoc::~CKDListDoc() {
  // The base unhooks from the set: it must still be there.
  SetModel(nullptr);
  // Each open KListCommand was built on the list, and so was the set. Both must go before the
  // claim that keeps the list.
  m_commands_open.clear();
  m_kset.reset();
  m_claim.reset();
}

// The state lambdas run at each query, so they describe the list of that moment, even after
// ReplaceList has put another in its place. They capture this, not the list, for the same reason.
void CKDListDoc::RegisterCommands() {
  AddCommand(ID_FILE_SAVE, [this](intptr_t) { OnSaveCheckpoint(); },
             [this] { return state_of(listdoc::SaveReason(IsModified())); });
  AddCommand(ID_LIST_POST, [this](intptr_t) { OnPost(); }, [this] {
    // The server's refusal outranks whatever the list says about itself. It holds until
    // handle_anno clears the flag.
    if (m_refused_as_reader) return state_of(IDS_REASON_READER);
    // The base's IsModified is called by its qualified name to pass the document's own flag alone;
    // the override would fold in the list's needs_save().
    return state_of(list() != nullptr
                        ? listdoc::PostReason(*list(), pending_requests() > 0,
                                              CKDDoc::IsModified())
                        : IDS_REASON_ALL_POSTED);
  });
  AddCommand(ID_LIST_RETRIEVE, [this](intptr_t) { OnRetrieve(); }, [this] {
    return state_of(list() != nullptr ? listdoc::RetrieveReason(*list(), pending_requests() > 0)
                                      : IDS_REASON_NOT_POSTED);
  });
  // Both acknowledge commands share this state, so they are enabled and disabled together.
  auto ack_state = [this] {
    return state_of(list() != nullptr ? listdoc::AcknowledgeReason(*list())
                                      : IDS_REASON_ALL_ACKNOWLEDGED);
  };
  AddCommand(ID_LIST_ACK_ONE, [this](intptr_t) { OnAcknowledgeOneUpdate(); }, ack_state);
  AddCommand(ID_LIST_ACK_ALL, [this](intptr_t) { OnAcknowledgeAllChanges(); }, ack_state);
  AddCommand(ID_LIST_UNACK, [this](intptr_t) { OnUnacknowledgeChanges(); }, [this] {
    CommandState s;
    s.enabled = list() != nullptr && listdoc::CanUnacknowledge(*list());
    return s;
  });
  AddCommand(ID_LIST_RESIGN_KEEP, [this](intptr_t) { OnResignAndKeepCopy(); }, [this] {
    return state_of(list() != nullptr ? listdoc::ResignReason(*list()) : IDS_REASON_NOT_POSTED);
  });
}

// ------------------------------------------------------------ attaching

bool CKDListDoc::AttachList(KList* fresh) {
  // This claim is taken beside the caller's, so the list lives on when a caller such as
  // OnNewDocument drops its own at return. If the set is not usable, it lapses here and the
  // document is left as it was.
  KListClaim claim(fresh);
  auto set = std::make_unique<KTSet>(*fresh);
  if (!set->is_ok()) return false;
  // Both members should be empty by now: assigning the claim first could release an old list while
  // the old set still refers to it. ReplaceList moves the old pair out beforehand for that reason.
  m_claim = std::move(claim);
  m_kset = std::move(set);
  SetModel(m_kset.get());
  if (!fresh->get_filename().empty()) SetPathName(fresh->get_filename());
  // A list that is not in the directory yet gets its layout and title later, from handle_anno on
  // code 28.
  if (fresh->is_listed()) {
    LoadViewState();
    GetFrameTitle();
  }
  return true;
}

void CKDListDoc::LoadViewState() {
  std::unique_ptr<ElementTree> tree = LoadViewStateTree(eg_listaux, GetStatePath());
  // The element is fetched before the tree is moved away. Written inside the call below, it could
  // be evaluated after the move, through an empty pointer. The move hands over ownership without
  // relocating the tree, so the pointer stays valid.
  ElementTree* element = tree->child(0);
  SetViewState(std::move(tree), element);
}

ListSummary* CKDListDoc::summary() const {
  return list() != nullptr ? list()->get_summary() : nullptr;
}

// ------------------------------------------------------------ framework

bool CKDListDoc::IsModified() const {
  // Either side can make the document modified. Clearing the base's flag is therefore not enough
  // while the list itself still needs a save.
  if (list() == nullptr) return false;
  return CKDDoc::IsModified() || list()->needs_save();
}

void CKDListDoc::DeleteContents() {
  // A held document keeps its list, so a caller cannot count on list() being null afterwards.
  if (hold_count() > 0) return;
  SetModel(nullptr);
  m_commands_open.clear();
  m_kset.reset();
  m_claim.reset();
}

bool CKDListDoc::OnNewDocument() {
  if (!CKDDoc::OnNewDocument()) return false;
  KListClaim fresh = KListClaim::make_new();
  fresh->init_new_local();
  return AttachList(fresh.get());
}

// Goes straight to the base's OnNewDocument, past the override above, because init_new_local must
// not run on a list that is to be fetched.
bool CKDListDoc::InitNewList() {
  if (!CKDDoc::OnNewDocument()) return false;
  KListClaim fresh = KListClaim::make_new();
  fresh->set_temp(true);
  return AttachList(fresh.get());
}

bool CKDListDoc::OnOpenDocument(const std::string& path) {
  KListClaim fresh = ReadListFile(path);
  // An empty claim stops the expression here, so AttachList never receives a null list.
  return fresh && AttachList(fresh.get());
}

KListClaim CKDListDoc::ReadListFile(const std::string& path) {
  // The canonical path is tried first, then the path as given, so a row kept under either spelling
  // is found. With no directory or no matching row, m_dir_newer keeps its earlier value.
  if (ListDir* dir = current_listdir()) {
    int row = dir->find_by_filename(canonical_file_path(path));
    if (row < 0) row = dir->find_by_filename(path);
    if (row >= 0) m_dir_newer = dir->need_summary_at(row).is_new;
  }
  KListClaim fresh = KListClaim::make_new();
  if (!fresh->load(path)) return {};
  return fresh;
}

bool CKDListDoc::ReplaceList(KList* fresh, const std::function<void()>& move_views) {
  // The old pair moves into locals and so lives until this function returns, after move_views has
  // run. Locals are destroyed in reverse order, which drops the old set before the claim on the
  // list it was built on; keep these two declarations in this order.
  KListClaim old_claim = std::move(m_claim);
  std::unique_ptr<KTSet> old_set = std::move(m_kset);
  if (!AttachList(fresh)) {
    // A failed AttachList returned before touching members or model, so putting the pair back
    // restores the document completely.
    m_claim = std::move(old_claim);
    m_kset = std::move(old_set);
    SetModel(m_kset.get());
    return false;
  }
  if (move_views) move_views();
  return true;
}

bool CKDListDoc::OnSaveDocument(const std::string& /*path*/) {
  // Text still pending in a view must reach the list first, or the file would lack it.
  CommitViewEdits();
  KList* l = list();
  if (l == nullptr) return false;
  // A list is not saved without a title: an empty one gets a default name made from the untitled
  // pattern.
  if (l->title().get_text().empty()) SetListTitle(MakeDefaultName(LoadString(IDS_UNTITLED_TEMPLATE)));
  bool ok = l->save();
  // The list decides its own file name. The document takes it up even when the save failed,
  // provided there is one.
  if (!l->get_filename().empty()) SetPathName(l->get_filename());
  // The ".csv" follows through the engine's list_saved service, as it does
  // on every other save; one that cannot be written is reported but must
  // not keep a changed list from closing or posting.
  return ok;
}

void CKDListDoc::OnCloseDocument() {
  // A pristine list leaves no view state behind. The flag must be set before the base carries out
  // the close.
  if (list() != nullptr && list()->is_pristine()) set_save_view_state(false);
  CKDDoc::OnCloseDocument();
}

bool CKDListDoc::SaveModified() {
  CommitViewEdits();
  KList* l = list();
  // The edits were committed above so that this test sees them. An untouched or unchanged list
  // closes without a question.
  if (l == nullptr || l->is_pristine() || !IsModified()) return true;
  int question = listdoc::CloseQuestion(*l);
  // A question of 0 goes straight to the save. Cancel keeps the document open, and No declines
  // only the post: the changes are still saved below.
  if (question != 0) {
    int answer = ShowWarning(question, {}, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) OnPost();
  }
  // OnPost may already have saved, so the state is asked again. If a save is still needed and
  // fails, the false result keeps the document open rather than losing the changes.
  return IsModified() ? OnSaveDocument() : true;
}

// ------------------------------------------------------------ document base

std::string CKDListDoc::GetStatePath() const {
  if (list() == nullptr || !list()->get_destid().is_ok()) return {};
  return make_view_filename(list()->get_destid());
}

// Here -1 means there is no list, as distinct from 0 for a list without acts.
int CKDListDoc::GetChangeCount() const { return list() != nullptr ? list()->count_acts() : -1; }

int CKDListDoc::BeginChangeGroup() {
  // Without a list no group opens. The matching EndChangeGroup(0) then finds the stack empty and
  // does nothing.
  if (list() == nullptr) return 0;
  m_commands_open.push_back(std::make_unique<KListCommand>(*list()));
  return m_commands_open.back()->mark();
}

void CKDListDoc::EndChangeGroup(int mark) {
  // Groups nest: ending one ends those begun inside it.
  while (!m_commands_open.empty()) {
    // The mark is read before pop_back destroys the command. With groups 5, 8 and 9 open, ending 8
    // closes 9 and then 8 and leaves 5 open. A mark that is not on the stack closes them all.
    bool last = m_commands_open.back()->mark() == mark;
    m_commands_open.pop_back();
    if (last) break;
  }
  // The reader's notice waits until the outermost group has ended, so a compound edit is judged as
  // a whole.
  if (m_commands_open.empty()) TellReaderOnce();
}

bool CKDListDoc::Undo() {
  if (list() == nullptr) return false;
  bool ask = false;
  // The verdict has three outcomes: an error id, which is reported and stops the undo; a request
  // to ask first, through the second argument; or neither, and the undo runs at once.
  int error = listdoc::UndoVerdict(list()->undo_state(), ask);
  if (error != 0) {
    add_error(error);
    return false;
  }
  // Declining returns false with no error added, since the user chose it.
  if (ask && ShowWarning(IDW_UNDO_SAVED, {}, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  return list()->undo();
}

int CKDListDoc::GetUndoLevel() const { return list() != nullptr ? list()->undo_state() : -1; }

// Any undo state other than 0 returns false before take_back is reached, so the list stays as it
// is and no question is shown.
bool CKDListDoc::UndoForGood() {
  // Only an unsaved change: a saved one is the user's to undo, asked.
  return list() != nullptr && list()->undo_state() == 0 && list()->take_back();
}

bool CKDListDoc::Redo() { return list() != nullptr && list()->redo(); }

int CKDListDoc::GetRedoLevel() const { return list() != nullptr ? list()->get_redo_level() : -1; }

bool CKDListDoc::NeedsAutosave() const { return list() != nullptr && list()->has_unsaved_acts(); }

bool CKDListDoc::IsAutosaveDue(int64_t ms_since_dirty, int64_t ms_since_input) const {
  if (!NeedsAutosave()) return false;
  const AppSettings& s = theAppSettings();
  // Either limit is enough, and each must be exceeded, not just met. With limits of 5000 idle and
  // 60000 in total, a pause of 5001 is due; steady typing with pauses of 200 becomes due at 60001,
  // so continuous work cannot put the checkpoint off for ever.
  return ms_since_input > s.autosave_after_idle || ms_since_dirty > s.autosave_after_any;
}

// Having nothing to save counts as success.
bool CKDListDoc::Autosave() { return NeedsAutosave() ? list()->autosave() : true; }

bool CKDListDoc::HasColumnPositions() const {
  return list() != nullptr && list()->has_col_positions();
}

bool CKDListDoc::IsPosted() const { return list() != nullptr && listdoc::IsPosted(*list()); }

void CKDListDoc::handle_anno(const Anno& anno) {
  thread_log() << "kd: CKDListDoc::handle_anno (CKDListDoc) anno: " << anno.code << "\n";
  switch (anno.code) {
    // The layout is loaded only when none is present, so a repeat of this code does not overwrite
    // the layout in use.
    case 28:
      m_refused_as_reader = false;
      // A fetched list joins the directory only now: from here on it has a
      // layout of its own to keep.
      if (view_state_element() == nullptr && list() != nullptr && list()->is_listed())
        LoadViewState();
      GetFrameTitle();
      break;
    case 1:
    case 2:
    case 29:
      GetFrameTitle();
      break;
    // This clears the base's flag alone; IsModified still asks the list.
    case 24:
      SetModifiedFlag(false);
      break;
    case kAnnoUpdated:
      // What the server holds now tells the role again.
      m_refused_as_reader = false;
      break;
    default:
      break;
  }
  // The base hears every code, and hears it last, once the title and flags here are up to date.
  CKDDoc::handle_anno(anno);
}

void CKDListDoc::TellReaderOnce() {
  // The notice is for a reader of a posted list who has local changes. The cheap flag comes first
  // because this runs after each outermost change group.
  if (m_reader_told || list() == nullptr || !IsPosted() ||
      listdoc::MyRole(*list()) != role_reader || !list()->has_local_changes())
    return;
  CKDDocFrame* frame = GetFrame();
  if (frame == nullptr) return;
  // Set only once a frame is found. Without one, the next finished group tries again.
  m_reader_told = true;
  std::string text = LoadString(IDS_READER_KEEPS_CHANGES);
  ReplaceAll(text, "%1", GetListTitle());
  // After the edit's own selection status, which would cover it.
  QPointer<QWidget> window = frame->GetWindow();
  // The lambda holds the text and a guarded window pointer but not the document, which may be gone
  // by then. If the window has been destroyed, the cast gives null and nothing is shown.
  QTimer::singleShot(0, window, [window, text] {
    if (auto* f = dynamic_cast<CKDDocFrame*>(window.data())) f->ShowReport(text);
  });
}

// ------------------------------------------------------------ accessors

int32_t CKDListDoc::GetAccountId() const { return list() != nullptr ? list()->get_accountid() : 0; }
DestID CKDListDoc::GetIdPair() const { return list() != nullptr ? list()->get_destid() : DestID(); }
std::string CKDListDoc::GetListTitle() const {
  return list() != nullptr ? list()->title().get_text() : std::string();
}
std::string CKDListDoc::GetDescription() const {
  return list() != nullptr ? list()->description().get_text() : std::string();
}
std::string CKDListDoc::GetReference() const {
  return list() != nullptr ? list()->ref().get_text() : std::string();
}
// The placeholder is for display only; GetListTitle still returns the empty title.
std::string CKDListDoc::GetDisplayTitle() const {
  std::string title = GetListTitle();
  return title.empty() ? LoadString(IDS_UNTITLED_LIST_TITLE) : title;
}
bool CKDListDoc::SetListTitle(const std::string& text) {
  return list() != nullptr && list()->set_title(text);
}
bool CKDListDoc::SetDescription(const std::string& text) {
  return list() != nullptr && list()->set_description(text);
}
bool CKDListDoc::SetReference(const std::string& text) {
  return list() != nullptr && list()->set_ref(text);
}
std::string CKDListDoc::GetWebUrl() const {
  return list() != nullptr ? list()->get_weburl() : std::string();
}
std::string CKDListDoc::GetServerBase() const { return listdoc::ServerBase(GetWebUrl()); }
std::string CKDListDoc::GetWebAddress() const {
  return listdoc::WebAddress(GetWebUrl(), GetReference());
}
std::string CKDListDoc::GetUserName() const {
  return list() != nullptr ? list()->get_username() : std::string();
}
int CKDListDoc::GetUserCount() const { return list() != nullptr ? list()->count_users() : 0; }
const MUser& CKDListDoc::GetUser(int index) const {
  // With no list the count is 0, so every index fails here before list() is dereferenced.
  DEMAND_MSG(index >= 0 && index < GetUserCount(), "IndArray subscript out of range");
  return list()->get_user(index);
}
bool CKDListDoc::SetUser(const std::string& user, const std::string& disp, int role) {
  return list() != nullptr && list()->add_user(user, disp, role);
}
bool CKDListDoc::AddSelfAsUser(int role) {
  return list() != nullptr && list()->add_user(list()->get_username(), list()->get_dispname(), role);
}
int CKDListDoc::GetMyRole() const { return list() != nullptr ? listdoc::MyRole(*list()) : 0; }
bool CKDListDoc::CanPost() const { return list() != nullptr && listdoc::CanPost(*list()); }
void CKDListDoc::GetVisitorAccess(int16_t& read, int16_t& edit, int16_t& manage) const {
  // Zeroed first, so the caller has defined values even when there is no list.
  read = edit = manage = 0;
  if (list() != nullptr) list()->get_visitor_access(read, edit, manage);
}
bool CKDListDoc::SetVisitorAccess(int16_t read, int16_t edit, int16_t manage) {
  return list() != nullptr && list()->set_visitor_access(read, edit, manage);
}
bool CKDListDoc::IsStockTemplate() const { return list() != nullptr && list()->is_stock(); }
int CKDListDoc::IsTemplate() const { return list() != nullptr ? listdoc::TemplateKind(*list()) : 0; }
bool CKDListDoc::IsLinked() const { return list() != nullptr && list()->is_listed(); }
void CKDListDoc::SetStartPoint() {
  if (list() != nullptr) list()->set_new_startpoint();
}
bool CKDListDoc::HasNewerOnServer() const {
  return list() != nullptr && list()->has_newer_on_server();
}
bool CKDListDoc::HasStaleMysteryUpdates() const {
  return list() != nullptr && list()->has_stale_mystery_updates();
}
// With the directory reporting news, an ackseq of 12 against a seq of 12 gives true: the list
// holds nothing that explains the news, so it has yet to be fetched. An ackseq of 10 against 12
// gives false, because the unacknowledged update is already here.
bool CKDListDoc::NeedsRetrieve() const {
  // What the list itself holds: an update it has not acknowledged. The
  // directory's newer server sequence is what this warns of, so it must
  // not count here (it would silence the warning whenever it applies).
  return m_dir_newer && list() != nullptr && list()->get_ackseq() >= list()->get_seq();
}
// The pair is written only when the result is true; otherwise the caller's value stays.
bool CKDListDoc::GetCopyOf(DestID& pair) const {
  if (list() == nullptr || !list()->get_copyof().is_ok()) return false;
  pair = list()->get_copyof();
  return true;
}
void CKDListDoc::ClearCopyOf() {
  if (list() != nullptr) list()->set_copyof(DestID());
}
bool CKDListDoc::GetLastUpdateInfo(std::string& name, UTCtime& time) const {
  ListSummary* s = summary();
  // All conditions are checked before either output is written, so a false result leaves both
  // untouched.
  if (s == nullptr || s->updater.empty() || s->updated.is_never()) return false;
  name = s->updater;
  time = s->updated;
  return true;
}

void CKDListDoc::GetFrameTitle() {
  // Despite its name this returns nothing: it sets the document's title. IsLinked is false without
  // a list, so the calls on list() below need no check of their own.
  if (!IsLinked()) return;
  std::string title = GetListTitle();
  if (title.empty()) {
    // A list with a file time is called untitled, one without is called new. The brackets set the
    // placeholder apart from a real title.
    const char* word =
        LoadString(list()->get_filetime() != 0 ? IDS_UNTITLED_LIST_TITLE : IDS_NEW_LIST_TITLE);
    OutTape tape;
    tape << "[" << word << "]";
    title = tape.take();
  }
  // An unchanged title is not set again, since several annotation codes lead here.
  if (title != GetTitle()) SetTitle(title);
}

int CKDListDoc::ShowWarning(int string_id, std::string text, unsigned style) {
  if (text.empty()) text = LoadMessageString(string_id);
  // The title is the user's text, so one such as R&D is escaped to keep its characters from being
  // read as markup in the message.
  ReplaceAll(text, "$title$", EscapeXml(GetDisplayTitle()));
  return ShowWarningBox(GetVisibleFrame(), string_id, text, style);
}

std::string CKDListDoc::MakeDefaultName(const std::string& pattern) const {
  CalendarDate date;
  TimeOfDay time;
  listdoc::LocalNow(date, time);
  return listdoc::MakeDefaultName(pattern, theAppSettings().template_date_compiled, date, time,
                                  current_listdir());
}

bool CKDListDoc::CopyFromTemplate(CKDListDoc& tmpl, int flags) {
  if (tmpl.list() == nullptr) return false;
  return CopyFromTemplate(*tmpl.list(), flags);
}

bool CKDListDoc::CopyFromTemplate(const KList& tmpl, int flags) {
  if (list() == nullptr) return false;
  // The title goes in before the parts are imported. Its outcome is not reported; the result is
  // that of import_from alone.
  SetListTitle(MakeDefaultName(tmpl.title().get_text()));
  return list()->import_from(tmpl, flags);
}

int32_t CKDListDoc::ResolveAccount() {
  // A result of 0 means no account, and it also covers a missing list. Callers may therefore use
  // list() without a check once they hold a nonzero account.
  if (list() == nullptr || !app().present()) return 0;
  CKDDocsApp* app = &this->app();
  QWidget* parent = GetVisibleFrame();
  const ID server = list()->get_destid().server;
  listdoc::AccountChoosers choose;
  choose.app = [app, parent](ID wanted) { return app->ChooseAccount(parent, wanted); };
  // The dialog host knows servers by id; it names the list's server as the
  // wanted one and preselects its account.
  choose.replacement = [app, parent, server](const std::string&) {
    // A local server names nothing to choose an account by, so an empty ID is passed instead.
    return app->dialogs_host().ChooseAccountDialog(parent, 1, server.is_local() ? ID() : server);
  };
  choose.password = [app, parent](Account& account) {
    return app->dialogs_host().AskPassword(parent, account);
  };
  AccountSet* accounts = get_accountset();
  if (accounts == nullptr) return 0;
  return listdoc::ResolveAccount(*list(), *accounts, current_listdir(), choose);
}

// ------------------------------------------------------------ reports

void CKDListDoc::ReportElementMessages(int start_seq) {
  if (list() == nullptr) return;
  std::vector<std::string> entries = listdoc::ElementMessages(*list(), start_seq);
  if (entries.empty()) return;
  std::string text = LoadMessageString(IDW_UNKNOWNS);
  ReplaceAll(text, "$elmsgs$", listdoc::ElementItems(entries, client_name()));
  ShowWarning(IDW_UNKNOWNS, text, 0);
  // Cleared once shown, so the next report does not repeat the same entries.
  ClearElementMessages();
}

void CKDListDoc::ClearElementMessages() {
  if (list() != nullptr) list()->clear_unknown_elements();
}

// ------------------------------------------------------------ commands

void CKDListDoc::OnSaveCheckpoint() {
  OnSaveDocument();
  EndCommand();
}

const std::vector<int>& CKDListDoc::GetColumnRemap() const {
  if (KList* l = list()) return l->column_remap();
  return CKDDoc::GetColumnRemap();
}

void CKDListDoc::OnPost() {
  CommitViewEdits();
  int32_t account = ResolveAccount();
  if (account == 0) return;
  KList* l = list();
  if (l->is_stock()) {
    add_error(kErrPostStock);
    return;
  }
  // A list already posted skips the preparation through the short circuit.
  bool prepared = IsPosted() || l->prepare_post();
  bool saved = true;
  // The save follows prepare_post so that whatever preparing changed reaches the file before the
  // request starts.
  if (IsModified()) saved = OnSaveDocument();
  // Both must have succeeded, so nothing is sent that could not be saved. A first post goes out as
  // kPostlist, a later one as kUpdatelist.
  if (prepared && saved) {
    if (!IsPosted()) {
      UpdateAllViews(nullptr, kHintRefresh);
      StartRequestTask(MakeListTask(CKDRequestTask::kPostlist, account, this));
    } else {
      StartRequestTask(MakeListTask(CKDRequestTask::kUpdatelist, account, this));
    }
  }
  EndCommand();
}

void CKDListDoc::OnRetrieve() {
  CommitViewEdits();
  // Shift is read before ResolveAccount, which may open a dialog; by the time that closes the key
  // would probably have been released.
  bool full = shift_held();
  if (int32_t account = ResolveAccount(); account != 0) {
    ListTaskData data;
    data.full = full;
    StartRequestTask(MakeListTask(CKDRequestTask::kGetlist, account, this, std::move(data)));
  }
  EndCommand();
}

void CKDListDoc::OnAcknowledgeOneUpdate() {
  if (list() != nullptr) listdoc::AcknowledgeOne(*list());
}

void CKDListDoc::OnUnacknowledgeChanges() {
  if (list() != nullptr) listdoc::UnacknowledgeOne(*list());
}

void CKDListDoc::OnAcknowledgeAllChanges() {
  if (list() != nullptr) listdoc::AcknowledgeAll(*list());
}

void CKDListDoc::OnResignAndKeepCopy() {
  if (list() == nullptr) return;
  if (ShowWarning(IDW_RESIGN, {}, MB_OKCANCEL) != IDOK) return;
  // With no role on the list there is nothing to resign from, and only the local copy is made.
  if (list()->get_my_user().role != role_none) {
    // A resign that could not start keeps the list as it is.
    if (!app().ResignList(list()->get_destid())) {
      EndCommand();
      return;
    }
  }
  std::string title = LoadString(IDS_LOCAL_COPY_TITLE);
  // The current title is read and set into the pattern before SetListTitle replaces it.
  ReplaceAll(title, "%s", GetListTitle());
  SetListTitle(title);
  list()->make_local_copy();
  EndCommand();
}
