/*
 * Keeps documents, views and frames linked while any of them may go first. Both ends of a view's
 * link change together in AddView and RemoveView, and losing the last view can close the document.
 * Closing takes down the frames, lets go of the views that remain, empties the document and lastly
 * has the manager destroy it. Much of the order here exists because a callback can remove views or
 * delete the document.
 */
#include "client/kd/docs/DocView.h"

#include <QApplication>

#include <algorithm>

#include "client/kd/ui/Backstop.h"
#include "client/kd/ui/ErrorBox.h"
#include "platform/BoxStyle.h"

CKDView::~CKDView() {
  if (m_document != nullptr) {
    try {
      // The derived part of the view is already destroyed, so the OnDocumentGone call in
      // RemoveView reaches the empty base version. A derived view must do its own clearing in its
      // own destructor.
      m_document->RemoveView(this);
    } catch (...) {
      // A destructor never throws; the close already reported what failed.
    }
  }
}

CKDDocFrame::~CKDDocFrame() = default;

void CKDDocFrame::ShowPendingErrors() {
  ShowErrorBox(GetWindow(), nullptr, nullptr, {}, MB_ICONEXCLAMATION);
}

// ------------------------------------------------------------ document

CKDDocument::CKDDocument() = default;

CKDDocument::~CKDDocument() {
  // Keeps a view that outlives the document from calling RemoveView on it later.
  for (CKDView* v : m_views) v->m_document = nullptr;
}

void CKDDocument::AddView(CKDView* view) {
  if (view == nullptr || view->m_document == this) return;
  // Leaving the old document can close and destroy it, if this was its last view.
  if (view->m_document != nullptr) view->m_document->RemoveView(view);
  m_views.push_back(view);
  view->m_document = this;
}

void CKDDocument::RemoveView(CKDView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_document = nullptr;
  view->OnDocumentGone();
  // Must stay last, as it may destroy this document.
  OnChangedViewList();
}

void CKDDocument::UpdateAllViews(CKDView* sender, int hint, const Anno* anno) {
  // A view may leave during its update; work on a copy and skip the gone.
  std::vector<CKDView*> views = m_views;
  // A view that joins during the loop is not in the copy and isn't told this time.
  for (CKDView* v : views) {
    if (v == sender) continue;
    if (std::find(m_views.begin(), m_views.end(), v) == m_views.end()) continue;
    v->OnUpdate(sender, hint, anno);
  }
}

CKDDocFrame* CKDDocument::GetFirstFrame() const {
  return m_views.empty() ? nullptr : m_views.front()->GetParentFrame();
}

bool CKDDocument::OnNewDocument() {
  DeleteContents();
  m_modified = false;
  return true;
}

void CKDDocument::OnChangedViewList() {
  if (m_views.empty() && m_auto_delete && !m_closing) OnCloseDocument();
}

void CKDDocument::OnCloseDocument() {
  // Stops a second close that starts from a callback while the first still runs.
  if (m_closing) return;
  m_closing = true;
  bool auto_delete = m_auto_delete;
  // A frame with several views of the document goes once.
  std::vector<CKDDocFrame*> frames;
  for (CKDView* v : m_views) {
    CKDDocFrame* f = v->GetParentFrame();
    if (f != nullptr && std::find(frames.begin(), frames.end(), f) == frames.end())
      frames.push_back(f);
  }
  m_auto_delete = false;  // the frames' views leave without closing again
  for (CKDDocFrame* f : frames) f->DestroyFrame();
  std::vector<CKDView*> gone;
  // Views without a frame, or whose frame ignored DestroyFrame, are still here. The list is
  // emptied first, so a RemoveView call from OnDocumentGone finds nothing to do.
  gone.swap(m_views);
  for (CKDView* v : gone) {
    v->m_document = nullptr;
    v->OnDocumentGone();
  }
  DeleteContents();
  m_auto_delete = auto_delete;
  // Destroy deletes this object, so no member may be used after it. A document that is kept can be
  // closed again later.
  if (m_auto_delete && m_manager != nullptr) m_manager->Destroy(this);
  else m_closing = false;
}

bool CKDDocument::CanCloseFrame(CKDDocFrame* frame) {
  if (QApplication::activeModalWidget() != nullptr) return false;
  // With views in frames A and B, closing A is allowed at once; closing B afterwards asks
  // SaveModified.
  for (CKDView* v : m_views)
    if (v->GetParentFrame() != frame) return true;  // another frame remains
  return SaveModified();
}

void CKDDocument::AddCommand(int id, std::function<void(intptr_t)> run,
                             std::function<CommandState()> update) {
  for (DocCommand& c : m_commands) {
    if (c.id == id) {
      c.run = std::move(run);
      c.update = std::move(update);
      return;
    }
  }
  m_commands.push_back({id, std::move(run), std::move(update)});
}

bool CKDDocument::OnCommand(int id, intptr_t data) {
  for (const DocCommand& c : m_commands) {
    if (c.id != id) continue;
    // A disabled command still counts as known: true without running it.
    if (c.update && !c.update().enabled) return true;
    std::function<void(intptr_t)> run = c.run;  // the table may change meanwhile
    CKDDocFrame* frame = GetFirstFrame();
    // The handler may close the document, so nothing but locals is used from here on.
    RunGuarded(frame != nullptr ? frame->GetWindow() : nullptr, [&] { run(data); });
    return true;
  }
  return false;
}

bool CKDDocument::OnUpdateCommand(int id, CommandState& state) const {
  for (const DocCommand& c : m_commands) {
    if (c.id != id) continue;
    state = c.update ? c.update() : CommandState{};
    return true;
  }
  return false;
}

// ------------------------------------------------------------ manager

CKDDocManager::~CKDDocManager() {
  // Destroy newest first; a document's destructor must not find itself gone.
  while (!m_docs.empty()) {
    std::unique_ptr<CKDDocument> doc = std::move(m_docs.back());
    m_docs.pop_back();
    doc->m_manager = nullptr;
  }
}

CKDDocument* CKDDocManager::Add(std::unique_ptr<CKDDocument> doc) {
  doc->m_manager = this;
  // Growing the vector moves only the owning pointers, so document addresses handed out earlier
  // stay valid.
  m_docs.push_back(std::move(doc));
  return m_docs.back().get();
}

bool CKDDocManager::Contains(const CKDDocument* doc) const {
  return std::any_of(m_docs.begin(), m_docs.end(),
                     [doc](const auto& d) { return d.get() == doc; });
}

void CKDDocManager::Destroy(CKDDocument* doc) {
  auto it = std::find_if(m_docs.begin(), m_docs.end(),
                         [doc](const auto& d) { return d.get() == doc; });
  if (it == m_docs.end()) return;
  // Taken out of the list before its destructor runs at the end of this function, so Contains
  // already answers false by then.
  std::unique_ptr<CKDDocument> gone = std::move(*it);
  m_docs.erase(it);
  gone->m_manager = nullptr;
}

void CKDDocManager::CloseAll() {
  while (!m_docs.empty()) {
    CKDDocument* doc = m_docs.back().get();
    // Forced on so that the close ends in Destroy even for a document that was being held.
    doc->set_auto_delete(true);
    // doc may dangle after this call; Contains only compares the address and doesn't follow it.
    doc->OnCloseDocument();
    // A document that refused to go is destroyed anyway.
    if (Contains(doc)) Destroy(doc);
  }
}
