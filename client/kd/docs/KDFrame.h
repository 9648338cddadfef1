// CKDFrame: the window of a document. A tool bar, a menu bar, a status bar
// with a progress bar, and two panes one above the other: the document's
// head (tab pages) and its grid. CKDDirFrame shows the list directory,
// CKDListFrame one list.
//
// The frame runs every command, timer and message handler of its window
// inside one guard (OnCommand): an exception becomes one error box and the
// next command works. A command goes to the frame's own handlers, then to
// the active pane (the head's edit commands, the grid's commands), then
// to the document's command table, then to the application. The frame
// shows the progress of a server request (OnRequestProgress), checks its
// document's automatic checkpoint every second, keeps its placement in the
// document's view state and hands the focus between its panes.
//
// The grid pane is a CKDGridPane: the grid window of the document. A
// frame made before a grid window exists holds a placeholder pane.
//
// Ownership: a frame owns itself (it is deleted when it closes), its
// panes, bars and timers; it points at its document, which outlives it or
// destroys it (DestroyFrame). Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDFRAME_H_
#define QUARNEL_CLIENT_KD_DOCS_KDFRAME_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "client/kd/docs/DocView.h"
#include "client/kd/base/command_ids.h"
#include "client/kd/docs/FrameIds.h"
#include "client/kd/docs/KDAutosave.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/net/DocsApp.h"
#include "core/Transaction.h"
#include "platform/MenuModel.h"
#include "platform/ThreadMessages.h"

class CKDDoc;
class CKDDocsApp;
class MeasureProgress;
class CKDToolBar;
class CSimpleTipCtrl;
class QLabel;
class QProgressBar;
class QToolButton;
class QSplitter;

// The lower pane of a frame: a view of the document that shows its rows.
class CKDGridPane : public CKDView {
 public:
  virtual QWidget* widget() = 0;
  // The grid's commands; false when the pane has no such command.
  virtual bool OnGridCommand(int /*id*/) { return false; }
  virtual bool OnUpdateGridCommand(int /*id*/, CommandState& /*state*/) { return false; }
  virtual void TakeFocus();
  virtual bool HasRowSelection() const { return false; }
  // Opens the list of every selected row (the directory's grid).
  virtual void OpenSelectedRows() {}
  // Builds the insert-column menu at the "START" item (the list's grid).
  virtual void BuildInsertColumnMenu(MenuModel& /*menu*/) {}
  // Refreshes the column pop-up of a menu bar before it shows.
  virtual void UpdateColumnPopup(MenuModel& /*menu*/) {}
  // The menu bar's column pop-up opens and closes: with no column selected
  // it acts on the focus cell's column, selected while it is open; closed
  // with no command run, what was selected before is selected again.
  virtual void BeginColumnMenu() {}
  virtual void EndColumnMenu(bool /*command_ran*/) {}
  // The document is going: the pane saves what it keeps of the view
  // state now and touches the document no more.
  virtual void Detach() {}
  // Works off now the document's changes that the pane queued for later.
  virtual void FlushUpdates() {}
  // The frame's first update leaves the pane unbuilt: the view-state load
  // that follows (its root NULL when the document keeps none) builds it.
  // False when the pane does not wait so.
  virtual bool AwaitViewState() { return false; }
};

class CKDFrame : public QMainWindow, public CKDDocFrame, public CKDPaneSite {
  Q_OBJECT

 public:
  static constexpr int kProgressRange = 15;
  // Lists of at least this many rows open with their progress shown.
  static constexpr int kProgressRows = 5000;
  // List files of at least this many bytes (about as many rows) are read
  // with their progress shown.
  static constexpr int64_t kProgressBytes = int64_t{2} << 20;
  static constexpr int kTimerHideProgress = 102;
  static constexpr int kTimerAutosave = 103;
  static constexpr int kTimerDirectory = 1;
  static constexpr int kHideProgressMs = 500;
  static constexpr int kAutosaveMs = 1000;
  // The size of a window that has no saved placement.
  static constexpr int kDefaultWidth = 960;
  static constexpr int kDefaultHeight = 680;
  static constexpr int kStatusMinHeight = 22;
  // For this long after its first show, and again after the window
  // system first tells its decorations, the window keeps its frame on the
  // screen while the window manager places it.
  static constexpr int kPlacingMs = 2000;

  // The frame of doc; nothing is made until Create.
  explicit CKDFrame(CKDDoc* doc);
  ~CKDFrame() override;

  // ---- virtual operations
  virtual int GetToolBarId() const { return fid::kToolBarBase; }
  // A new "window" element with the frame's placement replaces child 0 of
  // element; nothing without an element.
  virtual void SaveWindowPlacement(ElementTree* element);

  // Makes the bars, the panes and the timers, and joins the views to the
  // document. False when the tool bar cannot be made.
  bool Create();
  // The views' first update; shown and activated when visible.
  void InitialUpdateFrame(bool visible);

  // ---- CKDDocFrame
  QWidget* GetWindow() const override;
  void ShowPendingErrors() override;
  void SetStatusText(const std::string& text) override;
  void ShowReport(const std::string& text) override;
  void OnRequestsChanged() override;
  void OnViewState(int mode, ElementTree* root) override;
  void DestroyFrame() override;

  // ---- CKDPaneSite
  void ShowHeadPane() override;
  void OnPaneNotify(QWidget* pane) override;

  // ---- commands, guarded. True when some handler took the command.
  bool OnCommand(int id, int64_t data = 0);
  CommandState UpdateCommand(int id);
  // The tool bar's buttons and tips follow the command states.
  void UpdateToolBar();

  // ---- messages and timers
  void OnShowErrors();
  // The transfer's progress (message 0x8073).
  void OnRequestProgress(int code, int value);
  // The Cancel beside the progress (and Escape in the grid): the
  // document's server requests are cancelled. False when none was running.
  bool CancelRequests();
  void OnTimer(int id);
  // Where request threads post their progress.
  Target notify_target() const;

  // ---- head pane
  bool IsHeadShown() const;
  void OnTabs();
  void OnReset();
  // The head's page index, -1 when it has no page of that id.
  int SelectHeadPage(int page_id, bool focus);

  // Every frame alive, oldest first.
  static const std::vector<CKDFrame*>& LiveFrames();
  // The frame is going (closed by the user or by its document).
  bool closing() const { return m_closing; }
  // The grid pane waits for the view state (CKDGridPane::AwaitViewState).
  bool AwaitViewState() { return m_grid != nullptr && m_grid->AwaitViewState(); }
  // While a list opens into the frame, a close asked for (the window
  // manager's) waits until the open is over.
  void BeginOpening() { m_opening = true; }
  // Once the window is painted: its head and grid wait for the end of the
  // open to paint again, once, with every column measured (the status
  // bar's progress still paints). REQUIRES: between BeginOpening and
  // EndOpening.
  void HoldPanePaints();
  void EndOpening();
  // While its list file is read the window is shown and live, but only
  // closing it (its close box, Close, Exit, Escape, the Cancel beside the
  // progress) does anything: that cancels the read, and the opener then
  // closes the window.
  void BeginReading();
  void EndReading();
  bool reading() const { return m_reading; }
  void CancelReading() { m_read_cancelled = m_reading; }
  bool read_cancelled() const { return m_read_cancelled; }
  // The list read takes the place of the one shown meanwhile: a grid
  // window over it replaces the placeholder, the head shows it.
  void ShowListRead();

  CKDDoc* document() const { return m_doc; }
  // The application as the frame's document saw it when the frame was
  // made (the frame keeps it after its document went); no application
  // without a document.
  CKDDocsApp& app() const { return *m_app; }
  const std::shared_ptr<CKDDocsApp>& app_port() const { return m_app; }
  CKDHead* head() const { return m_head; }
  CKDGridPane* grid_pane() const { return m_grid; }
  CKDToolBar* tool_bar() const { return m_toolbar; }
  QProgressBar* progress_bar() const { return m_progress; }
  QSplitter* splitter() const { return m_splitter; }
  QTimer& hide_progress_timer() { return m_hide_progress; }
  QTimer& autosave_timer() { return m_autosave_timer; }
  CKDAutosaveCheck& autosave() { return m_autosave; }
  QLabel* status_label() const { return m_status; }
  // The pane that is the active view: the head or the grid's widget.
  QWidget* active_pane() const;
  void SetActivePane(QWidget* pane);
  // The menu bar as the frame builds it, states filled in.
  MenuModel BuildMenuBar();

 protected:
  virtual CKDHead* MakeHead() = 0;
  virtual CKDGridPane* MakeGridPane() = 0;
  // The menu bar without states.
  virtual MenuModel MenuBarModel() const = 0;
  // After the tool bar: drop-downs, status bar, own timers.
  virtual void OnCreateBars() {}
  // The frame's own commands; true when handled.
  virtual bool OnFrameCommand(int id, int64_t data);
  virtual bool OnUpdateFrameCommand(int id, CommandState& state);
  // The menu of a drop-down button; false when it has none.
  virtual bool BuildDropDown(int /*id*/, MenuModel& /*menu*/) { return false; }
  // The frame is going away (after its views left).
  virtual void OnFrameGone() {}

  // A new grid pane for the frame's (new) document takes the old one's
  // place; the old one leaves its document, which may close.
  void ReplaceGridPane();
  void CreateStatusBar();
  // The status bar at least as tall as its text needs.
  void FitStatusBar();
  void CreateProgressBar();
  // Each command of menu with a Ctrl key in its text runs by that key
  // anywhere in the window, while its update rule enables it.
  // Ctrl+PgDn and Ctrl+PgUp switch the head's pages, F6 and Shift+F6 move
  // the focus between the head's page and the grid.
  void AddPaneKeys();
  void AddShortcuts(const MenuModel& menu);
  void SetDropDown(int command);
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

  CKDDoc* m_doc;
  std::shared_ptr<CKDDocsApp> m_app;

 private:
  class Messages;
  bool Route(int id, int64_t data);
  void DetachViews();
  void FillStates(MenuModel& menu);
  // Moves the window, shrunk where it is larger, so that its whole frame
  // (decorations included) lies on its screen's available area. A
  // maximised, full-screen or minimised window is left alone.
  void KeepOnScreen();
  void QueueKeepOnScreen();

  QSplitter* m_splitter = nullptr;
  QLabel* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
  QToolButton* m_cancel_request = nullptr;
  // Shown while the document waits for a server.
  void UpdateCancelRequest();
  CKDToolBar* m_toolbar = nullptr;
  CSimpleTipCtrl* m_menu_tips = nullptr;
  CKDHead* m_head = nullptr;
  CKDGridPane* m_grid = nullptr;
  QWidget* m_active = nullptr;
  QTimer m_hide_progress;
  QTimer m_autosave_timer;
  QTimer m_update_ui;
  CKDAutosaveCheck m_autosave;
  std::unique_ptr<Messages> m_messages;
  bool m_closing = false;
  bool m_gone_told = false;
  bool m_opening = false;
  bool m_panes_held = false;  // HoldPanePaints turned the splitter's updates off
  bool m_close_after_open = false;
  bool m_reading = false;
  bool m_read_cancelled = false;
  bool m_column_command = false;  // a command of the column pop-up runs
  bool m_fit_queued = false;
  QElapsedTimer m_placing;  // since the first show, then since decorated
  bool m_decorated = false;  // the window system told its decorations
};

// The key sequence after the tab of a menu text ("&Copy\tCtrl+C"); empty
// when there is none or it names no keys.
QKeySequence MenuShortcut(const std::string& text);

// While it lives, the progress bar of a frame (the list's own, else the
// active one, else the first one shown) shows how far the opening of a
// list came: reading its file fills the first half of the bar, out of
// expected bytes, then measuring its columns the second half, out of about
// expected texts. Between the steps the windows' timers and painting run;
// the user's input only while a file is read in its own window, and there
// only to close it (nothing can edit the list half-opened). At the end the
// bar is hidden.
class CKDOpenProgress {
 public:
  enum Phase { kReading, kMeasuring };
  explicit CKDOpenProgress(int64_t expected, Phase phase = kMeasuring);
  // Reading a list file into frame, which shows while it is read (see
  // CKDFrame::BeginReading): the user's input reaches that window alone,
  // and the read is cancelled once the window is asked to close or the
  // program to end.
  CKDOpenProgress(int64_t expected, CKDFrame& frame);
  // The measuring of the list shown in frame.
  CKDOpenProgress(int64_t expected, Phase phase, CKDFrame* frame);
  // Tests: called with the frame and the bytes read so far after each
  // piece of a file read in its window, the events running right after.
  using ReadHook = std::function<void(CKDFrame& frame, int64_t read)>;
  static ReadHook& read_hook();
  ~CKDOpenProgress();
  CKDOpenProgress(const CKDOpenProgress&) = delete;
  CKDOpenProgress& operator=(const CKDOpenProgress&) = delete;

 private:
  void Show(int64_t done);
  void Start(CKDFrame* frame, int64_t expected, Phase phase);
  // Runs the windows' events between pieces of the file.
  void RunEvents();

  QPointer<CKDFrame> m_frame;
  int64_t m_expected = 1;
  int m_from = 1;
  int m_to = 1;
  std::unique_ptr<MeasureProgress> m_measure;
  std::unique_ptr<ReadProgress> m_read;
  std::chrono::steady_clock::time_point m_events;
  bool m_live = false;  // the user's input to m_frame runs
  std::unique_ptr<QObject> m_input_filter;
};

// A grid pane that shows nothing, for a frame made before its grid window.

class CKDPlaceholderPane : public QWidget, public CKDGridPane {
 public:
  explicit CKDPlaceholderPane(QWidget* parent = nullptr);
  QWidget* widget() override { return this; }
  void OnUpdate(CKDView*, int, const Anno*) override {}
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDFRAME_H_
