/*
 * Passes a document's hints, commit requests and view-state requests on to one grid; the asserts
 * hold the hint numbers of both sides equal because a hint is handed over unconverted.
 */
#include "client/kd/docs/KDGridView.h"

#include "client/kd/grid/model/KDGrid.h"

static_assert(kHintRefresh == CKDGrid::kHintRefresh &&
                  kHintAnno == CKDGrid::kHintAnno &&
                  kHintReplaced == CKDGrid::kHintReplaced &&
                  kHintInitial == CKDGrid::kHintInitial,
              "the grid reads the documents' hints");

void CKDGridView::OnUpdate(CKDView* /*sender*/, int hint, const Anno* anno) {
  m_grid.OnUpdate(hint, anno);
}

void CKDGridView::CommitEdits() { m_grid.EndEdit(); }

void CKDGridView::OnViewState(int mode, ElementTree* root) {
  // A save without a root has nowhere to write; the other modes go on to the grid even with a null
  // root.
  if (mode == kViewStateSave && root == nullptr) return;
  m_grid.OnGridDefinitionMessage(mode, root);
}
