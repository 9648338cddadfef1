// KDGridView.h: a grid as one of its document's views.
//
// The document tells its views of changes (hints 0, 1 with an announcement,
// 3), asks them to write pending edits before it acts, and has them save,
// load or reset their part of the view state. CKDGridView passes each of
// these to its CKDGrid, which knows nothing of documents.
//
// Ownership: the view holds the grid, which outlives it (the frame that
// owns both destroys the view first). Threads: the user-interface thread.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDGRIDVIEW_H_
#define QUARNEL_CLIENT_KD_DOCS_KDGRIDVIEW_H_

#include "client/kd/docs/DocView.h"

class CKDGrid;

class CKDGridView : public CKDView {
 public:
  explicit CKDGridView(CKDGrid& grid) : m_grid(grid) {}

  CKDGrid& grid() const { return m_grid; }

  void OnUpdate(CKDView* sender, int hint, const Anno* anno) override;
  // The open cell editor writes into the document.
  void CommitEdits() override;
  // The grid's definition ("grid" in root) is saved, loaded or reset.
  void OnViewState(int mode, ElementTree* root) override;

 private:
  CKDGrid& m_grid;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDGRIDVIEW_H_
