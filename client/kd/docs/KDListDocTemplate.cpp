/*
 * Turns a request for a list (a path, an identifier pair, a reference text, a template or nothing
 * at all) into a document, or gives null. Paths are sorted by extension; a pair leads to an open
 * document, a known file or a fetch whose answer comes back through FinishFetch. What is to be
 * seen passes through ShowDocument, which makes or takes over a frame, has the view built and then
 * puts its questions. The roads share the document collection, the list of discarded documents and
 * the error depth noted by the outermost Opening, so the private steps count on running inside
 * one. The host class at the end passes the shell's calls on once there is a frame factory.
 */
#include "client/kd/docs/KDListDocTemplate.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/DocTasks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDWhatTemplateDlg.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/string_ids_opening.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/IniConfig.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

// Errors of opening lists.

std::string lower_extension(const std::string& path) {
  // A dot counts only in the last path component: "/a.b/list" gives "", "/a/Trip.QNS" gives
  // ".qns". Only ASCII letters are folded, so the locale plays no part.
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal lengths are what let the loop index b by a's positions. Letters outside ASCII must match
  // byte for byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Each "%s" in turn becomes the next argument; an argument's own "%s"
// stays as it is.
std::string format_s(std::string text, const std::vector<std::string>& args) {
  size_t pos = 0;
  for (const std::string& arg : args) {
    size_t at = text.find("%s", pos);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    // Going on behind the inserted text keeps it from being searched. "%s by %s" with "5%s" and
    // "Ann": the first goes in at 0, pos becomes 3, the next "%s" is found at 7, giving "5%s by
    // Ann". Surplus arguments are dropped and surplus "%s" stay.
    pos = at + arg.size();
  }
  return text;
}

std::string dir_name_of(const DestID& pair) {
  ListDir* dir = current_listdir();
  // No directory, an invalid pair and an unknown pair all end as row -1, so callers get "" for
  // each and need their own fallback.
  int row = dir != nullptr && pair.is_ok() ? dir->find_row(pair) : -1;
  return row >= 0 ? dir->need_summary_at(row).title : std::string();
}

// The account a "who:" part names: the account of that user name
// (ignoring case), else the one of that server address; 0 for none.
int32_t account_named(std::string_view who) {
  AccountSet* accounts = get_accountset();
  if (accounts == nullptr || who.empty()) return 0;
  // Two full passes, so that a user name found late in the set still wins over a server address
  // found early. The server address is compared exactly, case included.
  for (int i = 0; i < accounts->count(); ++i)
    if (equal_ignoring_case(accounts->account_at(i)->username, who))
      return accounts->account_at(i)->id;
  for (int i = 0; i < accounts->count(); ++i)
    if (accounts->account_at(i)->serverurl == who) return accounts->account_at(i)->id;
  return 0;
}

}  // namespace

CKDListFrameFactory::~CKDListFrameFactory() = default;

// ------------------------------------------------------------ openings

// The outermost entry point notes how deep the error stack was, so that
// only errors of this opening stop it.
class CKDListDocTemplate::Opening {
 public:
  explicit Opening(CKDListDocTemplate& t) : m_t(t) {
    // Only the step from 0 to 1 notes the depth. A nested entry point leaves it alone, so an error
    // raised before the nested call still counts against the whole opening.
    if (m_t.m_openings++ == 0) m_t.m_error_base = thread_errors().size();
  }
  ~Opening() { --m_t.m_openings; }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

 private:
  CKDListDocTemplate& m_t;
};

bool CKDListDocTemplate::ErrorsSinceOpening() const {
  // With two older errors on the stack the base is 2, and a third error makes this true.
  return thread_errors().size() > m_error_base;
}

void CKDListDocTemplate::ClearErrorsSinceOpening() {
  // Takes errors off the top and stops at the base, so older ones stay. The base is that of the
  // latest outermost Opening, which is why this belongs inside one.
  ErrorStack& s = thread_errors();
  while (s.size() > m_error_base) s.take_last();
}

// ------------------------------------------------------------ template

CKDListDocTemplate::CKDListDocTemplate(std::shared_ptr<CKDDocsApp> app,
                                       std::shared_ptr<CKDListFrameFactory> frames)
    : m_app(std::move(app)), m_frames(std::move(frames)) {}

CKDListDocTemplate::~CKDListDocTemplate() = default;

std::string CKDListDocTemplate::GetDocString(DocStringIndex index) {
  CStringListRes parts(IDS_LIST_DOC_STRING, 0);
  return index >= 0 && index < parts.GetCount() ? parts.GetAt(index) : std::string();
}

CKDListDoc* CKDListDocTemplate::CreateNewDocument(bool make_visible) {
  // A new document may take the place of one that went.
  std::erase_if(m_discarded, [this](const CKDDocument* d) { return !m_docs.Contains(d); });
  // This cast, and those in the two find methods, rely on m_docs holding CKDListDoc objects and no
  // other kind of document.
  auto* doc = static_cast<CKDListDoc*>(m_docs.Add(std::make_unique<CKDListDoc>(m_app)));
  doc->make_visible = make_visible ? 1 : 0;
  // The template outlives its documents.
  doc->set_copy_maker([this](CKDListDoc& source) { return NewDocumentFromList(source); });
  return doc;
}

void CKDListDocTemplate::Discard(CKDListDoc& doc) {
  // A document that never showed has no layout worth keeping.
  doc.set_save_view_state(false);
  // The address is taken before closing, because the document may be gone afterwards; from then on
  // it is only compared, not followed. If m_docs still has it, it is remembered so that the find
  // methods pass over it.
  const CKDDocument* d = &doc;
  doc.OnCloseDocument();
  if (m_docs.Contains(d)) m_discarded.push_back(d);
}

bool CKDListDocTemplate::IsDiscarded(const CKDDocument* doc) const {
  return std::find(m_discarded.begin(), m_discarded.end(), doc) != m_discarded.end();
}

CKDListDoc* CKDListDocTemplate::OpenDocumentFile(const char* path, bool make_visible) {
  Opening opening(*this);
  if (path == nullptr) return NewUntitledList(make_visible);
  std::string target = path;
  if (lower_extension(target) == ".lnk") {
    std::string resolved;
    ResolveShortcut(target, resolved);  // refuses ".lnk" with 2003
    return nullptr;
  }
  // A symbolic link is the file it names.
  target = canonical_file_path(target);
  // The extension is read again because a link may be named differently from its file: a link
  // "today" to "trip.qns" has no extension until it is resolved.
  const std::string ext = lower_extension(target);
  if (ext == ".qnr") return OpenReferenceFile(target, make_visible);
  if (ext == KList::kListExt) return OpenListFile(target, make_visible);
  // The error names the path as the caller gave it, not the resolved one.
  add_error(kErrBadListName, path);
  return nullptr;
}

CKDListDoc* CKDListDocTemplate::OpenListFile(const std::string& path, bool make_visible) {
  if (CKDListDoc* open = FindDocumentByPath(path)) {
    // A document that is not linked is given back without touching any window, so a non-null
    // result does not mean that something is on the screen.
    if (open->IsLinked()) ActivateDocument(*open, make_visible);
    return open;
  }
  CKDListDoc* doc = CreateNewDocument(make_visible);
  bool opened;
  {
    std::error_code size_error;
    // The form with an error code does not throw. A file whose size cannot be had counts as small
    // and takes the plain road, where reading it decides the outcome.
    const auto bytes = std::filesystem::file_size(path, size_error);
    const bool large = !size_error && bytes >= static_cast<uintmax_t>(CKDFrame::kProgressBytes);
    // A large list's window shows at once, live while its file is read.
    if (large && make_visible) {
      if (CKDFrame* window = ShowForReading(*doc, path))
        return ReadInWindow(*doc, *window, path, static_cast<int64_t>(bytes));
      // ShowForReading may have given the document an empty list, and perhaps a frame, before it
      // gave up. Such a document is replaced by a fresh one; one without a list is still as made
      // and is used on.
      if (doc->list() != nullptr) {
        Discard(*doc);
        doc = CreateNewDocument(make_visible);
      }
    }
    // Lives only to the end of this block, so that it is gone before ShowDocument starts a
    // progress of its own for measuring.
    std::optional<CKDOpenProgress> progress;
    if (large) progress.emplace(static_cast<int64_t>(bytes), CKDOpenProgress::kReading);
    opened = doc->OnOpenDocument(path) && doc->IsLinked();
  }
  if (!opened) {
    Discard(*doc);
    return nullptr;
  }
  return ShowDocument(*doc, false) ? doc : nullptr;
}

CKDFrame* CKDListDocTemplate::ShowForReading(CKDListDoc& doc, const std::string& path) {
  CKDListFrameFactory* factory = frame_factory();
  if (factory == nullptr || ErrorsSinceOpening()) return nullptr;
  // Until the file is read the window shows an empty list, and no grid.
  if (!doc.InitNewList()) {
    ClearErrorsSinceOpening();
    return nullptr;
  }
  // Its window is titled by the file's name until the list names itself.
  doc.SetTitle(std::filesystem::path(path).stem().string());
  doc.set_reading(true);  // the frame makes no grid window
  CKDDocFrame* frame = factory->CreateNewFrame(doc);
  auto* window = frame != nullptr ? dynamic_cast<CKDFrame*>(frame->GetWindow()) : nullptr;
  // Switched off before the null test, so that the flag covers the making of the frame alone and
  // is off on both ways out.
  doc.set_reading(false);
  if (window == nullptr) {
    // The opener closes doc (and any such frame) and reads the file as
    // without a window.
    ClearErrorsSinceOpening();
    return nullptr;
  }
  // The window shows where the list's saved view placed it, as known to
  // the directory before the file is read.
  ListDir* dir = current_listdir();
  const int row = dir != nullptr ? dir->find_by_filename(path) : -1;
  const DestID pair = row >= 0 ? dir->need_summary_at(row).get_destid() : DestID();
  if (pair.is_ok()) {
    std::unique_ptr<ElementTree> tree = LoadViewStateTree(eg_listaux, make_view_filename(pair));
    ElementTree* element = tree != nullptr ? tree->child(0) : nullptr;
    const int slot = element != nullptr ? element->childSlot("lastview") : -1;
    apply_lastview_placement(*window, slot >= 0 ? element->child(slot) : nullptr);
  }
  // Shown only after the placement has been applied, so that the window comes up in its saved
  // place instead of jumping there. Reading begins once it is visible.
  factory->InitialUpdateFrame(*frame, doc, true);
  window->BeginReading();
  return window;
}

CKDListDoc* CKDListDocTemplate::ReadInWindow(CKDListDoc& doc, CKDFrame& frame,
                                             const std::string& path, int64_t bytes) {
  // The window stays live during the read and may be closed and destroyed meanwhile, so each later
  // use goes through this pointer, which Qt sets to null when the window goes.
  QPointer<CKDFrame> window = &frame;
  KListClaim read;
  {
    // The bar alone would not say what it waits for.
    ListDir* dir = current_listdir();
    const int row = dir != nullptr ? dir->find_by_filename(path) : -1;
    std::string title = row >= 0 ? dir->need_summary_at(row).title : std::string();
    // Without a title in the directory the file's name serves: "/a/Trips.qns" is announced as
    // "Trips".
    if (title.empty()) title = std::filesystem::path(path).stem().string();
    frame.SetStatusText(format_s(LoadString(IDS_OPENING_LIST), {title}));
    CKDOpenProgress progress(bytes, frame);
    read = doc.ReadListFile(path);
  }
  // The null test must come first, as the next one calls into the window. A window that is gone
  // and a program that is quitting count as cancelled too.
  const bool cancelled = window.isNull() || window->read_cancelled() || app().quitting();
  if (!window.isNull()) window->EndReading();
  if (cancelled) {
    // Asked for by the user: no error to tell, nothing kept of the read.
    read.reset();
    ClearErrorsSinceOpening();
    ++m_reads_cancelled;
  }
  // The order matters: the claim and the window are tested before ReplaceList uses them.
  // ReplaceList gets the window's switch to the new list as a callback. If the read itself failed,
  // its errors stay on the stack for the caller, while a cancelled one has had them cleared above.
  if (!read || !read->is_listed() || window.isNull() ||
      !doc.ReplaceList(read.get(), [&] { window->ShowListRead(); })) {
    Discard(doc);
    return nullptr;
  }
  read.reset();
  return ShowDocument(doc, false, window) ? &doc : nullptr;
}

CKDListDoc* CKDListDocTemplate::OpenReferenceFile(const std::string& path, bool make_visible) {
  Opening opening(*this);
  IniConfig ini;
  ini.load(path);
  std::optional<std::string> id = ini.get_string_copy("Info", "ID");
  if (!id || id->empty()) {
    // A file that cannot be read is reported by its reason and this.
    add_error(kErrBadReferenceFile, path.c_str());
    return nullptr;
  }
  // The text of the ID is not checked here; if it makes no valid pair, OpenListById reports that.
  return OpenListById(DestID(id->c_str()), make_visible);
}

CKDListDoc* CKDListDocTemplate::OpenListById(const DestID& pair, bool make_visible) {
  Opening opening(*this);
  if (!pair.is_ok()) {
    add_error(kErrNoListId);
    return nullptr;
  }
  if (CKDListDoc* open = FindDocumentById(pair)) {
    // As with paths, an open document that is not linked is returned without being activated.
    if (open->IsLinked()) ActivateDocument(*open, make_visible);
    return open;
  }
  const std::string name = dir_name_of(pair);
  // The name known to the directory decides whether to ask. Cancel ends the opening without an
  // error, the template answer makes a new list, and any other answer falls through and opens the
  // template itself.
  if (IsTemplateName(name)) {
    int answer = ShowWarningBox(app().DialogParent(), IDW_OPEN_TEMPLATE, {}, MB_OKCANCEL);
    if (answer == IDCANCEL) return nullptr;
    if (answer == kAnswerNewFromTemplate) return OpenTemplateCopy(pair, make_visible);
  }
  ListDir* dir = current_listdir();
  const std::string file = dir != nullptr ? dir->filename_of(pair) : std::string();
  if (!file.empty()) {
    // A null document does not tell a failed read from a stopped one. The counter does: 3 before
    // and 4 after means that the user stopped this read, and without the check a fetch would start
    // against that wish.
    const int cancelled = m_reads_cancelled;
    if (CKDListDoc* doc = OpenDocumentFile(file.c_str(), make_visible)) return doc;
    // The person stopped the read: nothing is missing, nothing to fetch.
    if (m_reads_cancelled != cancelled) return nullptr;
  }
  if (pair.is_local()) {
    add_error(kErrFileMissing, name.c_str());
    return nullptr;
  }
  // A known file that failed for any reason other than kErrListFile ends here with its error kept.
  // Without a file the last error code is not looked at, since it may belong to something older.
  if (!file.empty() && last_error_code() != kErrListFile) return nullptr;

  // The fetch takes the place of the failed read, so that read's error must not stay on the stack
  // beside a successful result.
  ClearErrorsSinceOpening();
  CKDListDoc* doc = CreateNewDocument(make_visible);
  // StartFetch gets an empty reference and account 0 below, so the pair set on the list here is
  // what identifies the wanted list.
  if (!doc->InitNewList() || !doc->list()->set_destid(pair.server, pair.list)) {
    Discard(*doc);
    return nullptr;
  }
  return StartFetch(*doc, {}, 0) ? doc : nullptr;
}

CKDListDoc* CKDListDocTemplate::FetchListByReference(const std::string& text,
                                                      bool make_visible) {
  Opening opening(*this);
  // A reference name holds no ":"; what stands before the last one names
  // the account, and only the name travels.
  std::string ref = text;
  int32_t account = 0;
  // Splitting at the last colon lets the account part hold colons itself: "srv:81:Trips" gives
  // "srv:81" and "Trips". An account part that matches nothing leaves account at 0, and "ann:"
  // fails below for want of a name.
  if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    account = account_named(std::string_view(text).substr(0, colon));
    ref = text.substr(colon + 1);
  }
  if (ref.empty()) {
    add_error(kErrNoListId);
    return nullptr;
  }
  CKDListDoc* doc = CreateNewDocument(make_visible);
  if (!doc->InitNewList()) {
    Discard(*doc);
    return nullptr;
  }
  return StartFetch(*doc, ref, account) ? doc : nullptr;
}

bool CKDListDocTemplate::StartFetch(CKDListDoc& doc, std::string ref, int32_t account_id) {
  // The chosen account must be on the list before ResolveAccount is asked. With 0 nothing is set
  // and the document settles the account by itself.
  if (account_id != 0) doc.list()->set_account(account_id);
  int32_t account = doc.ResolveAccount();
  if (account == 0) {
    Discard(doc);
    return false;
  }
  ListTaskData data;
  data.ref = std::move(ref);
  // This callback uses the template, which must therefore outlive the task. The settled callback
  // below holds its own share of the application and does not need the template.
  data.fetched = [this](CKDRequestTask& task) { FinishFetch(task); };
  // The list that got no window may have been all the program showed (the
  // link it was started with): once its report is read, the program goes
  // on only as it would after closing its last window.
  data.settled = [app = m_app](CKDRequestTask& task) {
    // Queued, so that OnFrameClosed runs from the event loop after the current handler has
    // returned, not in the middle of it.
    if (!task.ok)
      QMetaObject::invokeMethod(qApp, [app] { app->OnFrameClosed(); }, Qt::QueuedConnection);
  };
  doc.StartRequestTask(MakeListTask(CKDRequestTask::kFetchlist, account, &doc, std::move(data)));
  // True says only that the fetch is under way; FinishFetch shows or closes the document later.
  return true;
}

KListClaim CKDListDocTemplate::OpenTemplate(const DestID& pair) {
  Opening opening(*this);
  if (!pair.is_ok()) {
    add_error(kErrNoListId);
    return {};
  }
  ListDir* dir = current_listdir();
  KListClaim list;
  // A template that is already open is claimed as it stands in memory; its file is read only when
  // no open list is found.
  if (KList* open = dir != nullptr ? dir->open_list_of(pair) : nullptr) {
    list = KListClaim(open);
  } else {
    const std::string file = dir != nullptr ? dir->filename_of(pair) : std::string();
    if (file.empty()) {
      if (pair.is_local())
        add_error(kErrListFile, dir_name_of(pair).c_str());
      else
        add_error(kErrTemplateNotRetrieved);
      return {};
    }
    list = KListClaim::make_new();
    list->load(file);
  }
  if (!list->is_listed()) {
    list->set_destid(pair.server, pair.list);
    // For a permanent pair an unreadable file is reported as a template not yet retrieved, which
    // replaces the read error. Other errors, and those of other pairs, stay as they are.
    if (last_error_code() == kErrListFile && pair.is_perm()) {
      ClearErrorsSinceOpening();
      add_error(kErrTemplateNotRetrieved);
    }
    return {};
  }
  // From here on dir is used without a test: with no directory there is neither an open list nor a
  // file name, and the method has already returned.
  const int content = UsableTemplateContent(list->get_content_flags());
  if (content == 0 || content == TMPL_USERS || content == TMPL_STRUCTURE) {
    // Nothing to choose: the template takes over what it has.
    dir->set_template(pair, content);
    return list;
  }
  ListSummary* summary = dir->find_summary(pair);
  // A stored value with its lowest bit set is used again without the dialog; holding Shift brings
  // the dialog back.
  if (summary != nullptr && (summary->template_value & 1) != 0 && !CKDListDoc::IsShiftHeld())
    return list;

  CKDWhatTemplateDlg dlg(list.get(), app().DialogParent());
  // Leaving the dialog any other way gives up the claim and keeps the stored choice as it was.
  if (RunWhatTemplateDialog(dlg) != IDOK) return {};
  dir->set_template(pair, dlg.chosen());
  return list;
}

CKDListDoc* CKDListDocTemplate::OpenTemplateCopy(const DestID& pair, bool make_visible) {
  Opening opening(*this);
  KListClaim tmpl = OpenTemplate(pair);
  if (!tmpl) return nullptr;
  ListSummary* summary = current_listdir()->find_summary(pair);
  int flags = summary != nullptr ? summary->template_value : 0;
  // A remembered choice names only parts the template still has.
  flags &= UsableTemplateContent(tmpl->get_content_flags());
  // Data is copied only together with the structure it belongs to. A stored choice of both, for a
  // template that has lost its structure, therefore shrinks to no data either.
  if ((flags & TMPL_STRUCTURE) == 0) flags &= ~TMPL_DATA;
  CKDListDoc* doc = CreateNewDocument(make_visible);
  if (!doc->OnNewDocument() || !doc->CopyFromTemplate(*tmpl, flags)) {
    Discard(*doc);
    return nullptr;
  }
  tmpl.reset();
  // Set after the copying, so that what came from the template lies before the point that undo
  // goes back to.
  doc->SetStartPoint();
  return ShowDocument(*doc, false) ? doc : nullptr;
}

CKDListDoc* CKDListDocTemplate::NewUntitledList(bool make_visible) {
  Opening opening(*this);
  CKDListDoc* doc = CreateNewDocument(make_visible);
  if (!doc->OnNewDocument() ||
      doc->AddColumn(tc_string, nullptr, std::string(LoadString(IDS_ITEM_COLUMN)), -1) < 0) {
    Discard(*doc);
    return nullptr;
  }
  doc->SetStartPoint();
  return ShowDocument(*doc, false) ? doc : nullptr;
}

CKDListDoc* CKDListDocTemplate::NewDocumentFromList(CKDListDoc& source) {
  Opening opening(*this);
  CKDListDoc* doc = CreateNewDocument(false);
  // The order protects the later calls: the source must have a list, and the new document gets its
  // own from OnNewDocument before import_from uses it.
  if (source.list() == nullptr || !doc->OnNewDocument() ||
      !doc->list()->import_from(*source.list(), kListCopyParts)) {
    Discard(*doc);
    return nullptr;
  }
  doc->SetStartPoint();
  return doc;
}

CKDListDoc* CKDListDocTemplate::FindDocumentByPath(const std::string& path) const {
  const std::string wanted = canonical_file_path(path);
  for (int i = 0; i < m_docs.Count(); ++i) {
    auto* doc = static_cast<CKDListDoc*>(m_docs.At(i));
    // Documents on their way out must not be found, or a request would be answered with a list
    // that is about to go. A list without a file name, such as a new one, matches no path.
    if (doc->closing() || doc->list() == nullptr || IsDiscarded(doc)) continue;
    const std::string& file = doc->list()->get_filename();
    if (!file.empty() && canonical_file_path(file) == wanted) return doc;
  }
  return nullptr;
}

CKDListDoc* CKDListDocTemplate::FindDocumentById(const DestID& pair) const {
  for (int i = 0; i < m_docs.Count(); ++i) {
    auto* doc = static_cast<CKDListDoc*>(m_docs.At(i));
    // The pair itself is not tested here; OpenListById turns away an invalid one before it asks.
    if (!doc->closing() && doc->list() != nullptr && !IsDiscarded(doc) && doc->GetIdPair() == pair)
      return doc;
  }
  return nullptr;
}

void CKDListDocTemplate::ActivateDocument(CKDListDoc& doc, bool make_visible) {
  if (CKDDocFrame* frame = doc.GetFrame()) {
    if (make_visible && frame_factory() != nullptr)
      frame_factory()->ActivateFrame(*frame);
    return;
  }
  // A document may be open without a window, as NewDocumentFromList leaves it. Only then does the
  // whole of ShowDocument run, so a list already in a window is not asked its opening questions
  // again.
  doc.make_visible = make_visible ? 1 : 0;
  ShowDocument(doc, false);
}

bool CKDListDocTemplate::ShowDocument(CKDListDoc& doc, bool after_fetch, CKDFrame* shown) {
  Opening opening(*this);
  // An error raised anywhere since the outermost entry point closes the document, even if a window
  // is already shown for it.
  if (ErrorsSinceOpening()) {
    Discard(doc);
    return false;
  }
  CKDListFrameFactory* factory = frame_factory();
  CKDDocFrame* frame = shown;
  if (frame == nullptr && factory != nullptr) frame = factory->CreateNewFrame(doc);
  if (frame == nullptr || factory == nullptr) {
    ShowMessageBox(app().DialogParent(), LoadString(IDS_FAILED_EMPTY_DOC), GetDocString(windowTitle),
                   MB_OK | MB_ICONEXCLAMATION, IDS_FAILED_EMPTY_DOC);
    Discard(doc);
    return false;
  }
  ElementTree* root = doc.view_state_element() != nullptr ? doc.GetViewStateRoot() : nullptr;
  if (QWidget* w = frame->GetWindow(); w != nullptr) apply_lastview_placement(*w, root);
  // The grid is built once, by the saved view (or the default one), after
  // the window shows.
  QPointer<CKDFrame> window = dynamic_cast<CKDFrame*>(frame->GetWindow());
  const bool awaits = window != nullptr && window->AwaitViewState();
  // A window shown for reading has had its first update already. Its grid, if it has one, gets
  // just the initial hint, and not even that when the view state loaded below will build it.
  if (shown == nullptr)
    factory->InitialUpdateFrame(*frame, doc, doc.make_visible != 0);
  else if (!awaits && shown->grid_pane() != nullptr)
    shown->grid_pane()->OnUpdate(nullptr, kHintInitial, nullptr);
  std::optional<CKDOpenProgress> progress;
  const TSet* set = doc.model();
  if (set != nullptr && set->row_count() >= CKDFrame::kProgressRows) {
    // A large list's window is painted at once, and stays live while its
    // columns are measured; the progress shows in it (else in the active
    // window).
    const int64_t texts = int64_t{set->row_count()} * set->col_count();
    if (window != nullptr && window->isVisible())
      progress.emplace(texts, CKDOpenProgress::kMeasuring, window.data());
    else
      progress.emplace(texts);
    if (window != nullptr && window->isVisible()) {
      window->BeginOpening();
      // A window that showed while its file was read is painted already:
      // its new grid, not yet built, would only be painted over.
      if (shown != nullptr) window->HoldPanePaints();
      // Lets pending paints through but holds back clicks, keys and network answers, which could
      // otherwise act on a half-built window. The pointer is tested again afterwards, since events
      // have run.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                      QEventLoop::ExcludeSocketNotifiers);
      // Partial widths would only be painted over: the grid paints again
      // when its columns are measured.
      if (window != nullptr) window->HoldPanePaints();
    }
  }
  {
    // A close asked for while the grid is built is done afterwards, also
    // when the build is left by an exception.
    struct EndOpening {
      QPointer<CKDFrame>& window;
      ~EndOpening() {
        if (window != nullptr) window->EndOpening();
      }
    } end_opening{window};
    if (root != nullptr || awaits) frame->OnViewState(kViewStateLoad, root);
    // Ended inside the block, so that in the normal course the progress is gone before EndOpening
    // carries out a close that was asked for.
    progress.reset();
  }

  // After a fetch the contents have just come from the server, so the advice to retrieve is left
  // out.
  if (doc.NeedsRetrieve() && !after_fetch) doc.ShowWarning(IDW_OPEN_NEW, {}, 0);

  DestID copy_of;
  if (doc.GetCopyOf(copy_of) && copy_of.is_perm()) {
    std::string titled;
    // If the directory has no name for the original, titled stays empty and the placeholder simply
    // vanishes from the message. Names are escaped because they are put into marked-up text.
    if (std::string name = dir_name_of(copy_of); !name.empty())
      titled = format_s(LoadString(IDS_COPY_TITLED), {EscapeXml(name)});
    std::string text = LoadMessageString(IDW_MADE_LOCAL_COPY);
    ReplaceAll(text, "$copytitle$", titled);
    if (doc.ShowWarning(IDW_MADE_LOCAL_COPY, text, 0) == kAnswerForgetCopy) doc.ClearCopyOf();
  }

  // Set once the user agrees to update, so that the question about stale updates below is not put
  // as well and at most one retrieve starts here.
  bool retrieved = false;
  if (doc.HasNewerOnServer()) {
    std::string text = LoadMessageString(IDW_NEEDS_RETRIEVE);
    std::string update;
    std::string poster;
    UTCtime when;
    if (doc.GetLastUpdateInfo(poster, when)) {
      std::unique_ptr<TValMaker> maker = maker_from_typecode(tc_timepoint);
      TValTimepoint value(when.value());
      update = format_s(LoadString(IDS_LAST_UPDATE), {maker->make_str(value), EscapeXml(poster)});
    }
    ReplaceAll(text, "$update$", update);
    if (doc.ShowWarning(IDW_NEEDS_RETRIEVE, text, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      doc.OnRetrieve();
      doc.ReportElementMessages(0);
      retrieved = true;
    }
  }
  if (!retrieved) {
    // Element messages are reported here only when this question does not arise. When it does,
    // either answer goes on without them.
    if (doc.HasStaleMysteryUpdates()) {
      if (doc.ShowWarning(IDW_NEEDS_CLIPPED, {}, MB_YESNO | MB_ICONQUESTION) == IDYES)
        doc.OnRetrieve();
    } else {
      doc.ReportElementMessages(0);
    }
  }
  if (doc.IsTemplate() == 2) doc.ShowWarning(IDW_OPEN_STOCK_TEMPLATE, {}, 0);
  // The early returns above do not get this far, so a failed opening is not noted in the
  // directory.
  if (ListDir* dir = current_listdir()) dir->note_opened(doc.GetIdPair(), false);
  return true;
}

void CKDListDocTemplate::FinishFetch(CKDRequestTask& task) {
  auto* doc = dynamic_cast<CKDListDoc*>(task.document());
  if (doc == nullptr) return;
  doc->GetFrameTitle();
  const DestID pair = doc->GetIdPair();
  // The best name available goes into the report: the title of a linked list, the directory's
  // name, the reference asked for, and last a general text with the pair.
  std::string name = doc->IsLinked() ? doc->GetTitle() : dir_name_of(pair);
  if (name.empty()) name = task.data<ListTaskData>()->ref;
  if (name.empty())
    name = format_s(LoadString(IDS_UNKNOWN_LIST), {pair.is_ok() ? pair.str() : std::string()});
  const char* args[] = {name.c_str()};
  OutTape tape;
  tape.putwithargs(LoadString(task.PickReportId()), 1, args);
  // The report is finished before the document is shown or closed, because Discard may take away
  // the document that the name came from.
  task.report_text = tape.take();
  // Opened only now, so that errors already on the stack when the answer arrives lie below the
  // base and do not keep a fetched list from being shown.
  Opening opening(*this);
  if (task.ok)
    ShowDocument(*doc, true);
  else
    Discard(*doc);
}

// ------------------------------------------------------------ shell host

KDListDocHost::KDListDocHost(std::shared_ptr<CKDDocsApp> app,
                             std::shared_ptr<CKDListFrameFactory> frames)
    : m_template(std::make_unique<CKDListDocTemplate>(std::move(app), std::move(frames))) {}

KDListDocHost::~KDListDocHost() = default;

// Until the frames are there, the shell's own answer (not ready) stands.
bool KDListDocHost::OpenDocumentFile(const std::string& path) {
  if (m_template->frame_factory() == nullptr) return CKDDocumentHost::OpenDocumentFile(path);
  return m_template->OpenDocumentFile(path.c_str(), true) != nullptr;
}

bool KDListDocHost::OpenList(DestID dest) {
  if (m_template->frame_factory() == nullptr) return CKDDocumentHost::OpenList(dest);
  // True as soon as there is a document. For a list that must be fetched the window comes later,
  // or not at all if the fetch fails.
  return m_template->OpenListById(dest, true) != nullptr;
}

bool KDListDocHost::OpenTemplateCopy(DestID dest) {
  if (m_template->frame_factory() == nullptr) return CKDDocumentHost::OpenTemplateCopy(dest);
  // False covers a Cancel in the template dialog as well as an error, so it does not prove that an
  // error is on the stack.
  return m_template->OpenTemplateCopy(dest, true) != nullptr;
}

bool KDListDocHost::GetListByReference(const std::string& text) {
  if (m_template->frame_factory() == nullptr) return CKDDocumentHost::GetListByReference(text);
  return m_template->FetchListByReference(text, true) != nullptr;
}

bool KDListDocHost::NewList() {
  if (m_template->frame_factory() == nullptr) return CKDDocumentHost::NewList();
  return m_template->NewUntitledList(true) != nullptr;
}
