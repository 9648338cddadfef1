/*
 * Builds the two document windows on top of CKDFrame, one over the directory document and one over
 * a single list. Commands enter through OnFrameCommand, which handles the window's own ids and
 * hands the rest to CKDFrame; OnUpdateFrameCommand covers the same ids, and BuildDropDown fills
 * the menus of the buttons that OnCreateBars marked with SetDropDown. The directory frame also
 * refreshes its document from a timer that OnPoll rearms. Save As is the longest path: it picks a
 * file, clears a local list out of it, saves a copy there and swaps that copy into the same
 * window. m_doc can therefore change while a list frame lives, so a list_doc() result must not be
 * kept across OnSaveAs.
 */
#include "client/kd/docs/KDDocFrames.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/MenuOps.h"
#include "client/kd/docs/FrameMenus.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/res/string_ids_frames.h"
#include "client/kd/res/strings.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/fileutils.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

constexpr const char* kTitleSuffix = " - Quarnel";

std::string string_of(int id) {
  const char* text = LoadString(id);
  // A null from LoadString becomes an empty string, because a std::string must not be built from a
  // null pointer.
  return text != nullptr ? text : "";
}

// The string's "Name (*.ext)|*.ext|" filter as Qt writes it.
QString qt_filter(const std::string& filter) {
  // Labels and patterns alternate between the bars, and Qt needs only the labels, since they
  // already hold the pattern. "A (*.a)|*.a|B (*.b)|*.b|" splits into four parts and gives "A
  // (*.a);;B (*.b)". The closing bar adds no empty part, because start has then reached the end of
  // the string.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  QStringList out;
  // The step of two picks the labels; a last label with no pattern after it is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    out << QString::fromStdString(parts[i]);
  return out.join(QStringLiteral(";;"));
}

}  // namespace

// ------------------------------------------------------------ directory


CKDDirFrame::CKDDirFrame(CKDDirDoc* doc) : CKDFrame(doc) {
  setObjectName(QStringLiteral("qndir"));
  setWindowTitle(QString::fromStdString(string_of(184) + kTitleSuffix));
  // Single shot, so the next tick is armed only at the end of OnPoll: the interval counts from the
  // end of a refresh, and ticks cannot overlap.
  m_poll.setSingleShot(true);
  connect(&m_poll, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { OnPoll(); }); });
}

CKDDirFrame::~CKDDirFrame() = default;

// Null when m_doc is null or another kind of document, which is why OnPoll tests the result.
CKDDirDoc* CKDDirFrame::dir_doc() const { return dynamic_cast<CKDDirDoc*>(m_doc); }

CKDHead* CKDDirFrame::MakeHead() { return new CKDDirHead(this); }

// Falls back to a placeholder when no grid pane can be made, so the frame gets a pane object
// either way.
CKDGridPane* CKDDirFrame::MakeGridPane() {
  if (CKDGridPane* pane = MakeDirGridPane(*this)) return pane;
  return new CKDPlaceholderPane(this);
}

MenuModel CKDDirFrame::MenuBarModel() const { return DirFrameMenuBar(); }

void CKDDirFrame::OnCreateBars() {
  // Each id marked here has its case in BuildDropDown; keep the two lists in step, since an
  // unknown id gets false there.
  for (int id : {cmd::kFileNew, cmd::kFileOpen, cmd::kCheckUpdates}) SetDropDown(id);
  tool_bar()->SizeButtons();
  CreateStatusBar();
  CreateProgressBar();
  m_poll.start(kPollMs);
  // The directory's rows take the keys first.
  SetActivePane(grid_pane()->widget());
}

void CKDDirFrame::OnPoll() {
  if (CKDDirDoc* doc = dir_doc()) doc->UpdateFromOpenLists();
  // Rearmed even when there is no directory document, so polling goes on and picks one up later.
  m_poll.start(kPollMs);
}

void CKDDirFrame::OnFileOpen() {
  if (grid_pane() != nullptr && grid_pane()->HasRowSelection()) {
    grid_pane()->OpenSelectedRows();
    ShowPendingErrors();
    return;
  }
  // The lambda holds the application port and not this, and qApp is its context, so the queued
  // call does not depend on this frame still existing.
  QMetaObject::invokeMethod(
      qApp, [app = app_port()] { app->OnAppCommand(cmd::kFileOpen); }, Qt::QueuedConnection);
}

void CKDDirFrame::OnGetListByReference() {
  CKDGetListDlg dlg(this);
  PromptRequest request;
  request.id = kTemplateGetList;
  request.text = dlg.windowTitle().toStdString();
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer == IDOK) {
    const std::string& name = dlg.m_refname;
    // A name such as "#123" is an identifier: the part after the sign, "123", becomes the DestID
    // and the e-mail is not used. A name such as "Trip" is looked up under its owner instead, as
    // the e-mail, a colon and "Trip".
    if (!name.empty() && name[0] == '#') {
      DestID pair(name.c_str() + 1);
      app().OpenList(pair);
    } else {
      app().GetListByReference(dlg.m_email + ":" + name);
    }
  }
  ShowPendingErrors();
}

bool CKDDirFrame::OnFrameCommand(int id, int64_t data) {
  switch (id) {
    case cmd::kFileOpen:
      OnFileOpen();
      return true;
    case cmd::kCloseWindow:
      // Queued, so close() runs only after this handler has returned; with this as context, Qt
      // drops the call if the frame is destroyed first.
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
      return true;
    case cmd::kGetListByRef:
      OnGetListByReference();
      return true;
    default:
      return CKDFrame::OnFrameCommand(id, data);
  }
}

bool CKDDirFrame::OnUpdateFrameCommand(int id, CommandState& state) {
  switch (id) {
    case cmd::kFileOpen:
    case cmd::kCloseWindow:
    case cmd::kGetListByRef:
      // Claimed without touching state, so whatever the caller put there stands.
      return true;
    default:
      return CKDFrame::OnUpdateFrameCommand(id, state);
  }
}

bool CKDDirFrame::BuildDropDown(int id, MenuModel& menu) {
  switch (id) {
    case cmd::kCheckUpdates:
      menu = CheckDropDownMenu();
      // The fixed menu is assigned first, replacing what menu held, and the account items are
      // added after it only while the application reports itself present.
      if (app().present()) AppendCheckAccountItems(menu, app().accounts());
      return true;
    case cmd::kFileNew:
      menu = NewListDropDownMenu();
      BuildNewListMenu(menu, app().GetMenuLists());
      return true;
    case cmd::kFileOpen:
      menu = OpenListDropDownMenu();
      BuildOpenListMenu(menu, app().GetMenuLists());
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------------ list

CKDListFrame::CKDListFrame(CKDListDoc* doc) : CKDFrame(doc) {
  setObjectName(QStringLiteral("qnlist"));
  UpdateFrameTitle();
}

CKDListFrame::~CKDListFrame() = default;

CKDListDoc* CKDListFrame::list_doc() const { return dynamic_cast<CKDListDoc*>(m_doc); }

CKDHead* CKDListFrame::MakeHead() { return new CKDListHead(this); }

CKDGridPane* CKDListFrame::MakeGridPane() {
  // The grid window comes with the list once its file is read.
  if (CKDListDoc* doc = list_doc(); doc != nullptr && doc->reading())
    return new CKDPlaceholderPane(this);
  if (CKDGridPane* pane = MakeListGridPane(*this)) return pane;
  return new CKDPlaceholderPane(this);
}

MenuModel CKDListFrame::MenuBarModel() const { return ListFrameMenuBar(); }

void CKDListFrame::OnCreateBars() {
  for (int id : {cmd::kFilePrint, cmd::kAddNewColumn}) SetDropDown(id);
  tool_bar()->SizeButtons();
  CreateStatusBar();
  CreateProgressBar();
}

void CKDListFrame::UpdateFrameTitle() {
  const std::string title = m_doc != nullptr ? m_doc->GetTitle() : std::string();
  const QString want = QString::fromStdString(title + kTitleSuffix);
  // Runs at each command update, so the window is touched only when the text really differs.
  if (windowTitle() != want) setWindowTitle(want);
}

bool CKDListFrame::OnFrameCommand(int id, int64_t data) {
  switch (id) {
    case cmd::kSaveAs:
      OnSaveAs();
      return true;
    case cmd::kFileClose:
      // As the window's own close: the list asks what its changes need,
      // then closes. Queued, so that the command's caller is done first.
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
      return true;
    default:
      return CKDFrame::OnFrameCommand(id, data);
  }
}

bool CKDListFrame::OnUpdateFrameCommand(int id, CommandState& state) {
  // Done before the switch, whatever the id, so a title changed in the document reaches the window
  // with the next command update.
  UpdateFrameTitle();
  switch (id) {
    case cmd::kSaveAs:
      // The same condition OnSaveAs tests before it does anything.
      state.enabled = list_doc() != nullptr && list_doc()->list() != nullptr;
      return true;
    case cmd::kFileClose:
      return true;
    default:
      return CKDFrame::OnUpdateFrameCommand(id, state);
  }
}

bool CKDListFrame::BuildDropDown(int id, MenuModel& menu) {
  switch (id) {
    case cmd::kAddNewColumn:
      menu = AddColumnDropDownMenu();
      // Without a grid pane the menu keeps just its fixed items.
      if (grid_pane() != nullptr) grid_pane()->BuildInsertColumnMenu(menu);
      return true;
    case cmd::kFilePrint:
      menu = PrintDropDownMenu();
      return true;
    default:
      return false;
  }
}

namespace {

// The children of tree named name, in order.
std::vector<ElementTree*> children_named(const ElementTree* tree, std::string_view name) {
  // A null tree or an unknown name gives an empty vector, so nested loops over a view simply skip
  // the parts it lacks. The pointers lead into tree itself, so changes made through them change
  // the view.
  std::vector<ElementTree*> out;
  if (tree == nullptr) return out;
  const int slot = tree->childSlot(name);
  if (slot < 0) return out;
  for (ElementTree* c = tree->child(slot); c != nullptr; c = c->next()) out.push_back(c);
  return out;
}

void rekey_attribute(ElementTree& e, std::string_view attr,
                     const std::function<std::string(const std::string&)>& fn) {
  const int index = e.attributeIndex(attr);
  // An attribute that is absent stays absent; none is added.
  if (index < 0 || e.attribute(index) == nullptr) return;
  e.setAttribute(index, std::string_view(fn(e.attribute(index))));
}

// A saved view of the source's grid made to name the copy's columns: the
// copy's live columns are the source's, in the same order, with other
// identifiers and indexes.
void RekeyViewForCopy(ElementTree& view, const CKDListDoc& source, const CKDListDoc& copy) {
  // Pairs the live columns by their order. With source columns 0, 2 and 3 live and 1 not, and copy
  // columns 0, 1 and 2 live, fields becomes 0 to 0, 2 to 1 and 3 to 2.
  std::vector<int> from, to;
  for (int i = 0; i < source.list()->count_cols(); ++i)
    if (source.list()->get_col_state(i) == MCol::live) from.push_back(i);
  for (int i = 0; i < copy.list()->count_cols(); ++i)
    if (copy.list()->get_col_state(i) == MCol::live) to.push_back(i);
  // With unequal counts the pairing by order means nothing, so the view is left as it was.
  if (from.size() != to.size()) return;
  std::map<std::string, std::string> keys;
  std::map<int, int> fields;
  for (size_t k = 0; k < from.size(); ++k) {
    keys[source.GetColumnKey(from[k])] = copy.GetColumnKey(to[k]);
    fields[from[k]] = to[k];
  }
  // A key that belongs to no live source column is kept unchanged.
  auto key = [&](const std::string& old) {
    auto it = keys.find(old);
    return it != keys.end() ? it->second : old;
  };
  // Column keys stand in three places of a view: the shown and hidden lists, the cluster labels,
  // which hold field indexes instead, and the sort entries.
  for (ElementTree* grid : children_named(&view, "grid")) {
    for (const char* part : {"shown", "hidden"})
      for (ElementTree* list : children_named(grid, part))
        for (ElementTree* vield : children_named(list, "vield")) rekey_attribute(*vield, "source", key);
    for (ElementTree* clusters : children_named(grid, "clusters"))
      for (ElementTree* cluster : children_named(clusters, "cluster"))
        rekey_attribute(*cluster, "tag", [&](const std::string& label) {
          return RemapClusterLabel(label, [&](int f) {
            // Negative numbers are not column indexes and pass through. In the example above field
            // 3 becomes 2, while field 1, which has no partner, becomes -1.
            if (f < 0) return f;
            auto it = fields.find(f);
            return it != fields.end() ? it->second : -1;
          });
        });
  }
  for (ElementTree* sort : children_named(&view, "sort"))
    for (ElementTree* by : children_named(sort, "sortby")) rekey_attribute(*by, "source", key);
}

}  // namespace

// Up to the swap in step 4 each early return leaves the frame on its old document, so a cancel or
// an error does not change what the window shows.
void CKDListFrame::OnSaveAs() {
  CKDListDoc* doc = list_doc();
  if (doc == nullptr || doc->list() == nullptr) return;
  // The copy is made from the document, so edits still open in a view have to go in first.
  doc->CommitViewEdits();

  // 1. The file.
  PromptRequest request;
  request.kind = PromptRequest::kSaveFile;
  request.id = IDS_SAVE_COPY_TITLE;
  request.text = string_of(IDS_SAVE_COPY_TITLE);
  const std::string current = doc->list()->get_filename();
  const std::string folder =
      current.empty() ? get_listfiledir() : std::filesystem::path(current).parent_path().string();
  // The field proposes the list's title, as a first save names the file.
  std::string name = safe_filename(doc->list()->title().get_text());
  // When the title leaves no usable file name, the current file's stem serves; a list with no file
  // has none either, and then only the folder is proposed.
  if (name.empty()) name = std::filesystem::path(current).stem().string();
  request.proposed = name.empty() ? folder : make_fullpath(folder, name + KList::kListExt);
  std::vector<std::string> chosen = prompter().paths(request, [&] {
    QFileDialog dlg(this, QString::fromStdString(request.text),
                    QString::fromStdString(request.proposed),
                    qt_filter(string_of(IDS_SAVE_COPY_FILTER)));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("qns"));
    std::vector<std::string> out;
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
      out.push_back(dlg.selectedFiles().front().toStdString());
    return out;
  });
  if (chosen.empty()) return;
  std::string path = chosen.front();
  // "Trip" becomes "Trip.qns", while "Trip.txt" keeps its own extension. This comes before the
  // directory lookup, which must search for the final name.
  if (std::filesystem::path(path).extension().empty()) path += ".qns";

  // 2. A list the directory keeps in that file.
  if (CKDDirDoc* dir = m_directory ? m_directory() : nullptr) {
    const int row = dir->FindByFileName(path);
    // A negative row means the directory keeps no list in that file, and the copy can be written
    // straight away.
    if (row >= 0) {
      const DestID pair = dir->GetListIdAt(row);
      // The chosen file is this list's own, so this is a plain save and no copy is made.
      if (pair == doc->GetIdPair()) {
        doc->OnSaveDocument();
        ShowPendingErrors();
        return;
      }
      // A list with a permanent id is refused here, before anything is removed or written.
      if (pair.is_perm()) {
        add_error(kErrSharedListFile);
        ShowPendingErrors();
        return;
      }
      // The local list in that file goes, files and all; when it cannot
      // (open in another window) nothing is written over it.
      if (!dir->RemoveRow(row)) {
        ShowPendingErrors();
        return;
      }
    }
  }

  // 3. The copy, saved to the file.
  CKDListDoc* copy = doc->NewCopy();
  if (copy == nullptr) {
    // The general error is added only when NewCopy left none, so a more exact one is not joined by
    // it.
    if (!any_errors()) add_error(kErrNotReady);
    ShowPendingErrors();
    return;
  }
  // A path ending in "Trip.qns" gives the title "Trip".
  copy->SetTitle(std::filesystem::path(path).stem().string());
  if (!copy->list()->save(path)) {
    // The copy never shows: the frame keeps the list it had.
    copy->OnCloseDocument();
    ShowPendingErrors();
    return;
  }
  copy->SetPathName(copy->list()->get_filename());

  // 4. The views move to the copy; the old document, left without views,
  // closes.
  // The grid window is made for one document: the copy gets its own, with
  // the columns' places, widths and the view the old one showed.
  ElementTree view("lastview");
  // Read while the old pane still exists, since ReplaceGridPane below puts another in its place.
  if (grid_pane() != nullptr) grid_pane()->OnViewState(kViewStateSave, &view);
  // Needs both documents, so it comes before the views move; doc may be closed after that and is
  // not used again.
  RekeyViewForCopy(view, *doc, *copy);
  // Set before ReplaceGridPane, because MakeGridPane finds its document through m_doc.
  m_doc = copy;
  copy->AddView(head());
  ReplaceGridPane();
  copy->UpdateAllViews(nullptr, kHintReplaced);
  // grid_pane() is asked again, as it now gives the copy's pane; the view loaded here already
  // names the copy's columns.
  if (grid_pane() != nullptr) grid_pane()->OnViewState(kViewStateLoad, &view);
  UpdateFrameTitle();
  ShowPendingErrors();
}
