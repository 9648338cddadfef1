#include "client/kd/docs/KDGridPane.h"

#include <utility>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDDocGrids.h"
#include "client/kd/docs/KDGridDialogs.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/GridPrinter.h"
#include "client/kd/grid/model/KDGrid.h"

static_assert(kHintRefresh == CKDGrid::kHintRefresh && kHintReplaced == CKDGrid::kHintReplaced &&
                  kHintInitial == CKDGrid::kHintInitial,
              "the grid reads the documents' hints");

CKDGridWindow::CKDGridWindow(CKDDoc& doc, CKDFrame& frame, const GridFactory& make)
    : GridWidget(doc, &frame, make),
      m_dialogs(std::make_unique<CKDGridDialogs>(&frame)),
      m_doc(doc) {
  set_dialogs(m_dialogs.get());
  set_settings(&get_config());
  set_status_sink([&frame](const std::string& text) { frame.SetStatusText(text); });
  set_save_document([this] {
    if (auto* list = dynamic_cast<CKDListDoc*>(&m_doc)) list->OnSaveDocument();
  });
  set_view_element([this]() -> ElementTree* {
    return m_doc.view_state_element() != nullptr ? m_doc.GetViewStateRoot() : nullptr;
  });
  // Keys that stand for commands (Delete) go the frame's way.
  set_command_handler([&frame](int id) { return frame.OnCommand(id); });
  set_escape_handler([&frame] { return frame.CancelRequests(); });
  set_other_pane([&frame, this] {
    if (frame.head() == nullptr) return;
    if (!frame.IsHeadShown()) frame.ShowHeadPane();
    frame.OnPaneNotify(this);
  });
  grid().commands().SetClipboard(&m_clipboard);
  // The columns and lines come with the frame's first update or the view
  // state it applies, once the window is a view of the document: nothing
  // the document announces meanwhile is missed, and the rows are not
  // measured and sorted once by default and again by the saved view.
  grid().SetTable(doc.model());
  grid().ListenToSet(doc.model());
}

// The definition is saved while this window is whole: its view-element
// callback reaches the document through it. A grid that never read its
// rows saves nothing over the view it was to show.
CKDGridWindow::~CKDGridWindow() {
  if (grid().rebuild_count() == 0) set_view_element([]() -> ElementTree* { return nullptr; });
  OnDestroy();
  grid().ListenToSet(nullptr);
}

void CKDGridWindow::Detach() {
  if (m_detached) return;
  if (grid().rebuild_count() == 0) set_view_element([]() -> ElementTree* { return nullptr; });
  OnDestroy();
  m_detached = true;
  grid().ListenToSet(nullptr);
  set_view_element([]() -> ElementTree* { return nullptr; });
  set_save_document([] {});
}

void CKDGridWindow::OnUpdate(CKDView* /*sender*/, int hint, const Anno* /*anno*/) {
  // The grid hears the set's announcements from the set.
  if (m_detached || hint == kHintAnno) return;
  // The view state that follows builds the grid: the first update has no
  // lines to keep.
  if (hint == kHintInitial && m_awaiting_view) return;
  const bool unbuilt = grid().rebuild_count() == 0;
  RunGuarded([&] {
    grid().OnUpdate(hint);
    ShowStatusOnceBuilt(unbuilt);
  });
  viewport()->update();
}

// Until the first click the status bar would stay blank: the selection it
// reports is there from the moment the lines are.
void CKDGridWindow::ShowStatusOnceBuilt(bool was_unbuilt) {
  if (was_unbuilt && grid().rebuild_count() > 0) grid().UpdateSelectionStatus();
}

void CKDGridWindow::CommitEdits() {
  if (!m_detached) grid().EndEdit();
}

bool CKDGridWindow::AwaitViewState() {
  if (!m_detached && grid().rebuild_count() == 0) m_awaiting_view = true;
  return m_awaiting_view;
}

void CKDGridWindow::OnViewState(int mode, ElementTree* root) {
  if (m_detached) return;
  // A grid not built yet has nothing to save over the view it awaits.
  if (mode == kViewStateSave && grid().rebuild_count() == 0) return;
  const bool first = mode == kViewStateLoad && m_awaiting_view;
  m_awaiting_view = false;
  const bool unbuilt = grid().rebuild_count() == 0;
  RunGuarded([&] {
    if (first && root == nullptr) {
      // No saved view: the default columns, the lines, then the fit.
      grid().BuildDefaultVields(false);
      grid().RefreshLines(0);
      grid().FitVields(1);
    } else if (mode != kViewStateSave || root != nullptr) {
      grid().OnGridDefinitionMessage(mode, root);
    }
    ShowStatusOnceBuilt(unbuilt);
  });
  viewport()->update();
}

bool CKDGridWindow::OnGridCommand(int id) {
  if (m_detached) return false;
  bool handled = false;
  RunGuarded([&] {
    auto* list = dynamic_cast<CKDListGrid*>(&grid());
    if (id == cmd::kAddNewColumn && list != nullptr) {
      list->OnAddNewColumn(window());
      handled = true;
      return;
    }
    handled = RunPrintCommand(grid(), id, window()) || grid().commands().RunCommand(id);
  });
  viewport()->update();
  return handled;
}

bool CKDGridWindow::OnUpdateGridCommand(int id, CommandState& state) {
  if (m_detached) return false;
  if (id == cmd::kAddNewColumn && dynamic_cast<CKDListGrid*>(&grid()) != nullptr) {
    state.enabled = m_doc.CanAddColumns();
    return true;
  }
  if (id == kCmdFilePrint || id == kCmdFilePrintDirect || id == kCmdFilePrintPreview) {
    state.enabled = true;
    return true;
  }
  GridCommandState g;
  if (!grid().commands().UpdateCommand(id, g)) return false;
  state.enabled = g.enabled;
  state.checked = g.checked;
  state.reason_id = g.reason;
  return true;
}

void CKDGridWindow::TakeFocus() { setFocus(Qt::TabFocusReason); }

void CKDGridWindow::FlushUpdates() {
  if (m_detached || grid().QueuedAnnouncements() == 0) return;
  RunGuarded([&] { grid().ProcessAnnouncements(); });
}

bool CKDGridWindow::HasRowSelection() const {
  return const_cast<CKDGridWindow*>(this)->grid().selection().rows().any();
}

void CKDGridWindow::OpenSelectedRows() { grid().OpenSelectedRows(); }

void CKDGridWindow::BuildInsertColumnMenu(MenuModel& menu) { grid().BuildInsertColumnMenu(menu); }

// The menu bar is built afresh each time: the column menu is the one
// built last until the vields or the column selection change.
void CKDGridWindow::UpdateColumnPopup(MenuModel& menu) {
  if (m_detached || menu.PositionOf(gcmd::kSortAscending) < 0) return;
  if (!grid().column_menu_dirty() && m_column_menu) {
    menu = *m_column_menu;
    return;
  }
  grid().UpdateColumnPopup(menu);
  m_column_menu = std::make_unique<MenuModel>(menu);
}

// From the keyboard no column can be selected first, as a click on the
// header does: the menu takes the focus cell's column, as the header's own
// menu takes the column clicked.
void CKDGridWindow::BeginColumnMenu() {
  if (m_detached || m_menu_vield >= 0) return;
  CKDGrid& g = grid();
  const int vield = g.selection().focus_vield();
  if (vield < 0 || vield >= g.VieldCount()) return;
  for (int v = 0; v < g.VieldCount(); ++v)
    if (g.selection().columns().test(v)) return;
  m_menu_line = g.selection().focus_line();
  m_menu_vield = vield;
  m_menu_rows = g.selection().rows();
  m_menu_cells = g.selection().cells();
  m_menu_lines = g.LineCount();
  RunGuarded([&] { g.selection().SelectColumnsTo(vield, 0); });
}

void CKDGridWindow::EndColumnMenu(bool command_ran) {
  if (m_menu_vield < 0) return;
  const int line = m_menu_line, vield = m_menu_vield;
  m_menu_line = m_menu_vield = -1;
  Boolset rows = std::exchange(m_menu_rows, {});
  BoolsetGrid cells = std::exchange(m_menu_cells, {});
  if (m_detached) return;
  CKDGrid& g = grid();
  RunGuarded([&] {
    g.selection().ClearSelections();
    // A look at the menu leaves the selection as it was; a command that
    // ran has moved or changed what it named.
    if (!command_ran && g.LineCount() == m_menu_lines) {
      g.selection().rows() = rows;
      g.selection().cells() = cells;
      g.Invalidate(CKDGrid::kInvalidLines);
    }
    if (vield < g.VieldCount() && line < g.LineCount()) g.selection().SetFocusCell(line, vield);
    g.UpdateSelectionStatus();
  });
  viewport()->update();
}

CKDGridPane* MakeDirGridPane(CKDDirFrame& frame) {
  CKDDirDoc* doc = frame.dir_doc();
  if (doc == nullptr) return nullptr;
  return new CKDGridWindow(*doc, frame,
                           [doc](GridDoc&, GridHost& host, Measurer& m, const StyleMetrics& s) {
                             return std::make_unique<CKDDirGrid>(*doc, host, m, s);
                           });
}

CKDGridPane* MakeListGridPane(CKDListFrame& frame) {
  CKDListDoc* doc = frame.list_doc();
  if (doc == nullptr) return nullptr;
  return new CKDGridWindow(*doc, frame,
                           [doc](GridDoc&, GridHost& host, Measurer& m, const StyleMetrics& s) {
                             return std::make_unique<CKDListGrid>(*doc, host, m, s);
                           });
}
