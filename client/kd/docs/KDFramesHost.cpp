#include "client/kd/docs/KDFramesHost.h"

#include <QApplication>

#include <memory>

#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/grid/GridPrinter.h"
#include "client/kd/docs/ViewState.h"

namespace {

// Restores the placement the document's view state keeps.
void apply_saved_placement(CKDFrame& frame, CKDDoc& doc) {
  if (doc.view_state_element() != nullptr) apply_lastview_placement(frame, doc.GetViewStateRoot());
}

// Where request threads post their progress: the active frame, else the
// first frame shown.
Target progress_target() {
  if (auto* frame = qobject_cast<CKDFrame*>(QApplication::activeWindow()))
    return frame->notify_target();
  for (CKDFrame* frame : CKDFrame::LiveFrames())
    if (frame->isVisible()) return frame->notify_target();
  return Target();
}

}  // namespace

// ------------------------------------------------------------ list frames

CKDDocFrame* CKDListFrameMaker::CreateNewFrame(CKDListDoc& doc) {
  auto* frame = new CKDListFrame(&doc);
  frame->set_directory([directory = m_directory] { return *directory ? (*directory)() : nullptr; });
  if (!frame->Create()) {
    delete frame;
    return nullptr;
  }
  return frame;
}

void CKDListFrameMaker::InitialUpdateFrame(CKDDocFrame& frame, CKDListDoc&, bool make_visible) {
  if (auto* f = dynamic_cast<CKDListFrame*>(&frame)) f->InitialUpdateFrame(make_visible);
}

void CKDListFrameMaker::ActivateFrame(CKDDocFrame& frame) {
  QWidget* w = frame.GetWindow();
  if (w == nullptr) return;
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}

// ------------------------------------------------------------ host

KDFramesHost::KDFramesHost(std::shared_ptr<CKDDocsApp> app)
    : KDListDocHost(std::move(app), std::make_shared<CKDListFrameMaker>()) {
  list_frames().SetDirectory([this] { return m_dir; });
  // Every save of a list file, whichever path made it, brings its ".csv".
  EngineServices services = engine_services();
  services.list_saved = listdoc::ExportAfterSave;
  install_engine_services(std::move(services));
  list_template().app().SetDialogParentHook(progress_target);
  list_template().app().SetDirColumnViewerHook([this](int field, bool asked) -> CKDTValViewer* {
    if (m_dir_frame.isNull()) return nullptr;
    auto* window = dynamic_cast<CKDGridWindow*>(m_dir_frame->grid_pane());
    return window != nullptr ? window->grid().GetFieldViewer(field, asked) : nullptr;
  });
}

KDFramesHost::~KDFramesHost() {
  list_frames().SetDirectory({});
  list_template().app().SetDialogParentHook({});
  list_template().app().SetDirColumnViewerHook({});
  if (m_dir != nullptr && current_listdir() == m_dir->dir()) {
    CloseKeptDocuments();
  } else {
    // The engine stopped first: nothing of the directory may be touched.
    delete m_dir_frame.data();
    m_dir = nullptr;
  }
  EngineServices services = engine_services();
  services.list_saved = nullptr;
  install_engine_services(std::move(services));
}

CKDDirDoc* KDFramesHost::directory() {
  if (m_dir != nullptr) return m_dir;
  auto* doc = static_cast<CKDDirDoc*>(m_dir_docs.Add(std::make_unique<CKDDirDoc>(list_template().app_port())));
  // Held for the run: its window comes and goes, and the holds of its
  // request tasks end without letting it go.
  doc->Hold(true);
  if (!doc->OnNewDocument()) {
    m_dir_docs.Destroy(doc);
    return nullptr;
  }
  m_dir = doc;
  return doc;
}

int KDFramesHost::CountOpenDocuments() {
  int n = 0;
  for (CKDFrame* frame : CKDFrame::LiveFrames()) n += frame->isVisible() && !frame->closing();
  return n;
}

QWidget* KDFramesHost::DirectoryWindow() { return m_dir_frame.data(); }

QWidget* KDFramesHost::ShowDirectoryWindow() {
  if (m_dir_frame != nullptr) return m_dir_frame.data();
  CKDDirDoc* doc = directory();
  if (doc == nullptr) return nullptr;
  auto* frame = new CKDDirFrame(doc);
  if (!frame->Create()) {
    delete frame;
    return nullptr;
  }
  m_dir_frame = frame;
  apply_saved_placement(*frame, *doc);
  // The grid is built once, by the saved view or the default one: the
  // first update leaves it to the view state.
  const bool awaits = frame->AwaitViewState();
  frame->InitialUpdateFrame(false);
  ElementTree* root = doc->GetViewStateRoot();
  if (root != nullptr || awaits) frame->OnViewState(kViewStateLoad, root);
  return frame;
}

void KDFramesHost::CloseKeptDocuments() {
  delete m_dir_frame.data();
  if (m_dir == nullptr) return;
  CKDDirDoc* doc = m_dir;
  m_dir = nullptr;
  doc->Hold(false);
  // A task may still hold it: it goes all the same.
  if (m_dir_docs.Contains(doc)) {
    doc->set_auto_delete(true);
    doc->OnCloseDocument();
  }
}

DTSet* KDFramesHost::DirectorySet() {
  CKDDirDoc* doc = directory();
  return doc != nullptr ? doc->dtset() : CKDDocumentHost::DirectorySet();
}

bool KDFramesHost::PrintFile(const std::string& path) {
  // A list the user has open is printed from its window, which stays.
  const bool was_open = list_template().FindDocumentByPath(path) != nullptr;
  CKDListDoc* doc = list_template().OpenDocumentFile(path.c_str(), false);
  if (doc == nullptr) return false;
  CKDFrame* frame = nullptr;
  for (CKDFrame* f : CKDFrame::LiveFrames())
    if (f->document() == doc && !f->closing()) frame = f;
  auto* pane = frame != nullptr ? dynamic_cast<CKDGridWindow*>(frame->grid_pane()) : nullptr;
  if (pane == nullptr) return false;
  QWidget* parent = frame->isVisible() ? frame : nullptr;
  const PrintOutcome outcome = PrintNow(pane->grid(), parent);
  if (!was_open) frame->close();
  return outcome == PrintOutcome::kPrinted;
}
