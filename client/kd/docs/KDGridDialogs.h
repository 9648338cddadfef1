// CKDGridDialogs: the grid's dialogs (client/kd/grid/GridHost.h) as the
// documents' side supplies them. Each runs its dialog modally over the
// grid's window, asked through the prompter by its template id.
//
// Ownership: the grid window owns it; the parent widget outlives it.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_

#include "client/kd/grid/GridHost.h"

class QWidget;

class CKDGridDialogs : public GridDialogs {
 public:
  explicit CKDGridDialogs(QWidget* parent) : m_parent(parent) {}

  // The sort dialog over data: a key 0 ("(none)") shows no choice; after
  // OK a key without a choice is 0 and a key without a direction keeps 0.
  int RunSortDialog(SortDialogData& data) override;

 private:
  QWidget* m_parent;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_
