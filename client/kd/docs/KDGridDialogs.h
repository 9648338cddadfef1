// CKDGridDialogs: the grid's dialogs (client/kd/grid/model/GridHost.h) as the
// documents' side supplies them. Each runs its dialog modally over the
// grid's window, asked through the prompter by its template id.
//
// Ownership: the grid window owns it; the parent widget outlives it.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_

#include <string>
#include <vector>

#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/grid/model/GridHost.h"

class CKDGrid;

class QWidget;

// The add-column dialogs' site over a grid and its document.
class CKDGridColumnSite : public CKDDocColumnSite {
 public:
  // REQUIRES: grid outlives the site.
  explicit CKDGridColumnSite(CKDGrid& grid);

  int GetInsertColumnPosition() override;
  std::vector<Place> GetInsertPlaces() override;
  bool InsertColumn(const VSpec& spec, int position,
                    const std::string& name) override;

 private:
  CKDGrid& m_grid;
};

class CKDGridDialogs : public GridDialogs {
 public:
  explicit CKDGridDialogs(QWidget* parent) : m_parent(parent) {}

  // The sort dialog over data: a key 0 ("(none)") shows no choice; after
  // OK a key without a choice is 0 and a key without a direction keeps 0.
  int RunSortDialog(SortDialogData& data) override;
  // Dialog 219 in either mode, the suggestions offered in its list.
  int RunRenameDialog(int mode, std::string& name,
                      const std::vector<std::string>& suggestions) override;
  // Dialog 212; a text that is not a number is refused in the dialog.
  int RunGotoLineDialog(int64_t& line) override;
  // Dialog 355 over the grid and its document.
  int RunAddColumnDialog(CKDGrid& grid, int position) override;
  void RememberColumnName(const std::string& kind,
                          const std::string& name) override;
  // The system's font dialog, screen fonts, no effects; asked by the font
  // command's id.
  int RunFontDialog(std::string& face, int& tenths) override;

 private:
  QWidget* m_parent;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDGRIDDIALOGS_H_
