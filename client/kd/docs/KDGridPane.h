// CKDGridWindow: the grid pane of a document window, the grid's window
// (GridWidget) as a view of the frame's document. It hands the grid the
// document's hints and view states (the set's announcements the grid
// hears itself, from the set), runs the grid's commands for the
// frame, and gives the grid the frame's status bar, the document's save,
// the program's settings and the documents' dialogs.
//
// Ownership: the frame owns the pane (Qt child); the pane owns its grid
// and dialogs. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDGRIDPANE_H_
#define QUARNEL_CLIENT_KD_DOCS_KDGRIDPANE_H_

#include <memory>

#include "client/kd/docs/KDFrame.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/QtClipboard.h"
#include "core/Boolset.h"

class CKDDirFrame;
class CKDDoc;
class CKDGridDialogs;
class CKDListFrame;

class CKDGridWindow : public GridWidget, public CKDGridPane {
 public:
  // make: the document's grid (CKDDirGrid, CKDListGrid).
  CKDGridWindow(CKDDoc& doc, CKDFrame& frame, const GridFactory& make);
  ~CKDGridWindow() override;

  QWidget* widget() override { return this; }
  void OnUpdate(CKDView* sender, int hint, const Anno* anno) override;
  void CommitEdits() override;
  void OnViewState(int mode, ElementTree* root) override;
  bool OnGridCommand(int id) override;
  bool OnUpdateGridCommand(int id, CommandState& state) override;
  void TakeFocus() override;
  bool HasRowSelection() const override;
  void OpenSelectedRows() override;
  void BuildInsertColumnMenu(MenuModel& menu) override;
  void UpdateColumnPopup(MenuModel& menu) override;
  void BeginColumnMenu() override;
  void EndColumnMenu(bool command_ran) override;
  void Detach() override;
  void FlushUpdates() override;
  bool AwaitViewState() override;

 private:
  void ShowStatusOnceBuilt(bool was_unbuilt);

  std::unique_ptr<CKDGridDialogs> m_dialogs;
  QtClipboardPort m_clipboard;
  std::unique_ptr<MenuModel> m_column_menu;
  CKDDoc& m_doc;
  bool m_detached = false;
  bool m_awaiting_view = false;  // the next view-state load builds the grid
  // The focus cell whose column the open column menu selected; -1: none.
  int m_menu_line = -1;
  int m_menu_vield = -1;
  // The rows and cells selected when the column menu took its column.
  Boolset m_menu_rows;
  BoolsetGrid m_menu_cells;
  int m_menu_lines = 0;  // the line count they were made over
};

// The grid panes of the two frames.
CKDGridPane* MakeDirGridPane(CKDDirFrame& frame);
CKDGridPane* MakeListGridPane(CKDListFrame& frame);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDGRIDPANE_H_
