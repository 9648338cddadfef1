/*
 * Runs the window that shows one document: a head pane above a grid pane in a splitter, with menu
 * bar, toolbar, status bar and request progress. A command from a menu, shortcut or toolbar enters
 * through OnCommand, and Route offers it to the active pane, the frame, the document and then the
 * application; UpdateCommand asks in the same order whether it is enabled. The flags m_reading,
 * m_opening and m_closing decide what a command or a close may do at a given moment.
 * CKDOpenProgress drives the frame's progress bar while a file is read and measured, and keeps the
 * window responsive by running events between pieces. Create must succeed before the panes and
 * bars are used.
 */
#include "client/kd/docs/KDFrame.h"
#include "client/kd/ui/PaletteColours.h"

#include <QApplication>
#include <QAction>
#include <QTextDocumentFragment>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <vector>

#include "client/kd/base/AppLinks.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/docs/FrameMenus.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/HelpTopics.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/SimpleTip.h"
#include "client/kd/docs/KDDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/res/string_ids.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/string_ids_frames.h"
#include "client/kd/res/strings.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "platform/MenuRealize.h"

namespace {

// Declared ahead because the frame's constructor calls it, while the filter class it installs is
// defined further down.
void install_file_drops();

// Pace of the timer that refreshes command states in a visible window, so that buttons follow
// changes which no command announced.
constexpr int kUpdateUiMs = 250;
// Longest prompt shown in a toolbar tip; a reason that follows a <br> is not counted.
constexpr int kTipMax = 80;

// Gives an empty string for an id without text, because building a std::string from a null pointer
// is undefined.
std::string string_of(int id) {
  const char* text = LoadString(id);
  return text != nullptr ? text : "";
}

// Commands the application itself carries out from any frame.
bool is_app_command(int id) {
  using namespace cmd;
  // Ids that stand alone. The ranges below cover runs of neighbouring ids; those that start from
  // an anchor leave the anchor itself out, so changing the numeric order of the ids changes what
  // counts as an application command.
  static const std::set<int> ids = {
      kMyLists,      kFileNew,       kFileOpen,     kFilePrintSetup, kAppAbout,
      kAppExit,      kAccounts,      kOptions,      kCheckVersion,   kViewLog,
      kViewAppFiles, kViewListFiles, kHelpOverview, kAboutTemplates, kQuickAccountSetup,
      kNewBlankList, kOpenLinkedList};
  return ids.count(id) != 0 || (id >= kWebFirst && id <= kWebLast) ||
         (id > kRecentAnchor && id < kNewBlankList) || (id > kNewListAnchor && id < kAboutTemplates) ||
         (id > kOpenAnchor && id <= kOpenLast);
}

// The list lives inside a function so that it exists at its first use, whatever the order of
// static initialisation. A frame enters it in its constructor and leaves it first thing in its
// destructor.
std::vector<CKDFrame*>& live_frames() {
  static std::vector<CKDFrame*> frames;
  return frames;
}

}  // namespace

const std::vector<CKDFrame*>& CKDFrame::LiveFrames() { return live_frames(); }

// The frame's window messages (0x8066, 0x8067, 0x806C, 0x8073).
class CKDFrame::Messages : public Receiver {
 public:
  // Holds a plain reference to the frame. The frame owns this object through m_messages, so the
  // reference lasts as long as the receiver.
  explicit Messages(CKDFrame& frame) : m_frame(frame) {}
  std::intptr_t onMessage(int message, std::intptr_t wparam, std::intptr_t lparam) override {
    // The guard keeps an exception from a handler from passing into whoever delivers the message.
    // The answer is 1 even for an unknown message or a failed handler.
    RunGuarded(&m_frame, [&] {
      switch (message) {
        case kMsgHttpProgress:
          m_frame.OnRequestProgress(static_cast<int>(wparam), static_cast<int>(lparam));
          break;
        case kMsgShowErrors:
          m_frame.OnShowErrors();
          break;
        case kMsgCommitEdits:
          if (m_frame.m_doc != nullptr) m_frame.m_doc->CommitViewEdits();
          break;
        default:
          break;
      }
    });
    return 1;
  }

 private:
  CKDFrame& m_frame;
};

void CKDGridPane::TakeFocus() {
  if (QWidget* w = widget()) w->setFocus(Qt::TabFocusReason);
}

// Accepts focus by click and by Tab, so the pane can become the active one although it shows no
// content of its own. The background goes through PaneBackground with white as the wanted colour,
// and autofill is needed for the palette's colour to be painted.
CKDPlaceholderPane::CKDPlaceholderPane(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, PaneBackground(pal, Qt::white));
  setPalette(pal);
}

// ------------------------------------------------------------ frame

CKDFrame::CKDFrame(CKDDoc* doc)
    : m_doc(doc),
      m_app(doc != nullptr ? doc->app_port() : NoApplication()),
      m_messages(std::make_unique<Messages>(*this)) {
  // Registered before anything else, since KeepOnScreen and the drop and progress code look for
  // frames in this list. Closing the window also deletes the object, so a pointer kept across a
  // close needs a QPointer.
  live_frames().push_back(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  install_file_drops();
  m_hide_progress.setSingleShot(true);
  m_hide_progress.setInterval(kHideProgressMs);
  connect(&m_hide_progress, &QTimer::timeout, this, [this] { OnTimer(kTimerHideProgress); });
  connect(&m_autosave_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerAutosave); });
  m_update_ui.setInterval(kUpdateUiMs);
  connect(&m_update_ui, &QTimer::timeout, this, [this] {
    // A hidden window skips the work; its states are refreshed by the next tick after it is shown.
    if (isVisible()) UpdateToolBar();
  });
  // Remembers which pane last had the focus. Focus going to a menu, the toolbar or another program
  // leaves m_active as it was, so a command chosen there still reaches the pane the user was
  // working in.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || m_closing) return;
    if (m_head != nullptr && (now == m_head || m_head->isAncestorOf(now))) m_active = m_head;
    else if (m_grid != nullptr && m_grid->widget() != nullptr &&
             (now == m_grid->widget() || m_grid->widget()->isAncestorOf(now)))
      m_active = m_grid->widget();
  });
}

// Leaves the live list and its document before telling anyone that it has gone. m_gone_told makes
// sure OnFrameGone is told once. The last call is queued with its own copy of the application
// port, because the frame no longer exists when it runs.
CKDFrame::~CKDFrame() {
  std::erase(live_frames(), this);
  m_closing = true;
  DetachViews();
  if (!m_gone_told) {
    m_gone_told = true;
    OnFrameGone();
  }
  // The application decides whether the program ends now; its port answers
  // as no application when it is gone by then.
  QMetaObject::invokeMethod(qApp, [app = app_port()] { app->OnFrameClosed(); },
                            Qt::QueuedConnection);
}

// Builds the menus, shortcuts, toolbar, panes and bars, and starts the timers. ok turns true at
// the very end, so a toolbar that fails to load, or an exception anywhere in the guard, gives
// false and leaves a partly built window.
bool CKDFrame::Create() {
  bool ok = false;
  RunGuarded(this, [&] {
    // The menu bar, customised as each pop-up opens.
    m_menu_tips = new CSimpleTipCtrl(this);
    // The tip text is asked for when it is needed, so it reflects the command's state at that time
    // and not the state at creation.
    m_menu_tips->SetTipSource([this](int command, bool enabled) {
      return app().CommandTip(command, enabled);
    });
    MenuModel bar = BuildMenuBar();
    for (const MenuItem& top : bar.items()) {
      if (!top.is_popup()) continue;
      QMenu* menu = menuBar()->addMenu(QString::fromStdString(top.text));
      const std::string title = top.text;
      // The column pop-up takes its column before its states are filled,
      // and lets it go once the command chosen has run (or none was).
      const bool columns = top.sub->PositionOf(cmd::kSortAscending) >= 0;
      if (columns) {
        connect(menu, &QMenu::aboutToShow, this, [this] {
          if (m_grid != nullptr) m_grid->BeginColumnMenu();
        });
        connect(menu, &QMenu::aboutToHide, this, [this] {
          // Qt hides a menu before it reports the chosen action, so ending the column menu at once
          // would drop the column before the command could use it. The zero timer lets the command
          // go first, and m_column_command holds the call back if that command runs an event loop
          // of its own.
          QTimer::singleShot(0, this, [this] {
            if (m_grid != nullptr && !m_column_command) m_grid->EndColumnMenu(false);
          });
        });
      }
      // The whole bar is built anew at each opening, and the pop-up is then found by its title. A
      // position would not do, because BuildMenuBar can drop an emptied pop-up and shift the ones
      // after it.
      realize_on_show(menu, [this, title](MenuModel& model) {
        MenuModel whole = BuildMenuBar();
        for (size_t i = 0; i < whole.size(); ++i)
          if (whole.at(i).is_popup() && whole.at(i).text == title) {
            model = *whole.at(i).sub;
            return;
          }
      });
      m_menu_tips->AttachMenu(menu);
      connect(menu, &QMenu::triggered, this, [this, columns](QAction* action) {
        const int id = menu_action_id(action);
        if (columns) m_column_command = true;
        // The itemData property carries the value that belongs to the item, beyond its id. An
        // action without an id runs nothing.
        if (id != 0) OnCommand(id, action->property("itemData").toLongLong());
        if (columns) {
          m_column_command = false;
          if (m_grid != nullptr) m_grid->EndColumnMenu(true);
        }
      });
    }

    AddShortcuts(bar);
    AddPaneKeys();

    m_toolbar = new CKDToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    // Without its toolbar the window counts as not created; this return leaves ok false.
    if (!m_toolbar->LoadToolBar(GetToolBarId())) return;
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->LoadImages(GetToolBarId());
    m_toolbar->SetButtonTexts();
    m_toolbar->SetCommandHandler([this](int id, int64_t data) { OnCommand(id, data); });

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(true);
    m_head = MakeHead();
    m_head->SetPaneSite(this);
    m_grid = MakeGridPane();
    m_splitter->addWidget(m_head);
    m_splitter->addWidget(m_grid->widget());
    // With stretch 0 for the head and 1 for the grid, a taller window gives its extra height to
    // the grid. The order of adding matters too: the head is index 0 and the grid index 1 wherever
    // sizes are set or a pane is replaced.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
    m_head->SetParentFrame(this);
    m_grid->SetParentFrame(this);
    if (m_doc != nullptr) {
      // The views join the document after both panes are in the splitter and know their frame, so
      // an update that comes through the document finds them in place.
      m_doc->AddView(m_head);
      m_doc->AddView(m_grid);
    }

    OnCreateBars();
    // A window with no saved placement opens at a size that shows its head
    // and a screenful of lines, not at its bare size hint.
    QSize size(kDefaultWidth, kDefaultHeight);
    if (QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
    resize(size);
    m_autosave_timer.start(kAutosaveMs);
    m_update_ui.start();
    ok = true;
  });
  return ok;
}

// Walks the menu and its pop-ups and gives the window an action for each Ctrl shortcut. The menus
// themselves are rebuilt when they open, so these lasting actions are what makes a key work while
// the menus are closed.
void CKDFrame::AddShortcuts(const MenuModel& menu) {
  for (const MenuItem& item : menu.items()) {
    if (item.is_popup()) {
      AddShortcuts(*item.sub);
      continue;
    }
    const QKeySequence keys = MenuShortcut(item.text);
    // One key for one command; a plain key stays with the focused pane.
    if (item.id == 0 || keys.isEmpty() || (keys[0].keyboardModifiers() & Qt::ControlModifier) == 0)
      continue;
    // The first item with a given key wins. A command that appears in two menus, or two commands
    // that share a key, would otherwise make the shortcut ambiguous, and Qt then triggers neither
    // action.
    bool taken = false;
    for (const QAction* a : actions())
      if (a->shortcut() == keys) taken = true;
    if (taken) continue;
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setData(item.id);
    const int id = item.id;
    connect(action, &QAction::triggered, this, [this, id] {
      // These actions stay enabled, so the state is asked for when the key is pressed. A disabled
      // command ignores its key.
      if (UpdateCommand(id).enabled) OnCommand(id);
    });
    addAction(action);
  }
}

void CKDFrame::AddPaneKeys() {
  // The desktop's keys between the panes and the head's pages, wherever
  // the focus is in the window.
  const auto add = [this](const QKeySequence& keys, std::function<void()> fn) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The check is made when the key is pressed, because a closing frame can still receive one and
    // its panes may already be detached from the document.
    connect(action, &QAction::triggered, this, [this, fn = std::move(fn)] {
      if (!m_closing) fn();
    });
    addAction(action);
  };
  const auto cycle = [this](int step) {
    if (m_head == nullptr) return;
    // A hidden head is opened first, so that the page being turned to can be seen.
    if (!IsHeadShown()) ShowHeadPane();
    m_head->CyclePage(step);
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [cycle] { cycle(1); });
  add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [cycle] { cycle(-1); });
  const auto switch_pane = [this] {
    if (m_head == nullptr || m_grid == nullptr) return;
    // With the focus in the head, OnPaneNotify hands it to the grid. From anywhere else, the grid
    // or the toolbar for instance, the key leads into the head. Two panes make both directions the
    // same, so F6 and Shift+F6 share this.
    if (m_head->HasFocusInside()) {
      OnPaneNotify(m_head);
      return;
    }
    if (!IsHeadShown()) ShowHeadPane();
    SetActivePane(m_head);
    m_head->FocusPageStart();
  };
  add(QKeySequence(Qt::Key_F6), switch_pane);
  add(QKeySequence(Qt::SHIFT | Qt::Key_F6), switch_pane);
}

// Takes the key from the part of a menu text after the tab: "Open\tCtrl+O" gives Ctrl+O. Text
// without a tab gives an empty sequence, which AddShortcuts skips. PortableText reads key names in
// their untranslated form.
QKeySequence MenuShortcut(const std::string& text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return {};
  return QKeySequence::fromString(QString::fromStdString(text.substr(tab + 1)),
                                  QKeySequence::PortableText);
}

void CKDFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  m_status = new QLabel(bar);
  m_status->setObjectName(QStringLiteral("status"));
  bar->addWidget(m_status, 1);
  FitStatusBar();
}

void CKDFrame::FitStatusBar() {
  // A window short of room squeezes the bar to its minimum: never below
  // its text's line in the desktop's font.
  if (m_status == nullptr) return;
  // Called again when the font changes, since the height needed by the text follows the font. It
  // does nothing until CreateStatusBar has made the label.
  QStatusBar* bar = statusBar();
  bar->setMinimumHeight(0);
  bar->setMinimumHeight(std::max(kStatusMinHeight, bar->sizeHint().height()));
}

void CKDFrame::CreateProgressBar() {
  m_progress = new QProgressBar(statusBar());
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kProgressRange);
  m_progress->setTextVisible(false);
  // The blanks of string 22 make the pane as wide as the original's.
  const QString blanks = QString::fromStdString(string_of(IDS_PROGRESS_PANE));
  // The text is measured in the window's font, with 80 pixels as the floor for when the string is
  // missing or very short.
  m_progress->setFixedWidth(std::max(80, fontMetrics().horizontalAdvance(blanks)));
  statusBar()->addPermanentWidget(m_progress);
  m_progress->hide();
  // A server that does not answer need not be waited for.
  m_cancel_request = new QToolButton(statusBar());
  m_cancel_request->setObjectName(QStringLiteral("cancelrequest"));
  m_cancel_request->setText(QString::fromStdString(string_of(IDS_CANCEL)));
  m_cancel_request->setAutoRaise(true);
  statusBar()->addPermanentWidget(m_cancel_request);
  m_cancel_request->hide();
  connect(m_cancel_request, &QToolButton::clicked, this, [this] {
    // One button serves both kinds of waiting. While a file is being read it stops that read;
    // otherwise it cancels the document's requests.
    if (m_reading) {
      CancelReading();
      return;
    }
    RunGuarded(this, [&] { CancelRequests(); });
  });
}

// Returns true if the document cancelled something. If it did not, the button is brought in line
// with what is still pending, because it may be showing for a request that has ended meanwhile.
bool CKDFrame::CancelRequests() {
  if (m_doc == nullptr || !m_doc->CancelRequests()) {
    UpdateCancelRequest();
    return false;
  }
  if (m_cancel_request != nullptr) m_cancel_request->hide();
  return true;
}

void CKDFrame::UpdateCancelRequest() {
  if (m_cancel_request == nullptr) return;
  const bool waiting = m_reading || (m_doc != nullptr && m_doc->pending_requests() > 0);
  // Runs on each tick of the update timer, so the button is touched just when its visibility has
  // to change.
  if (m_cancel_request->isVisible() != waiting) m_cancel_request->setVisible(waiting);
}

void CKDFrame::SetDropDown(int command) {
  // The menu is cleared and built again at each call, so it shows the present lists and states. If
  // BuildDropDown throws, the items added up to then still get their states.
  m_toolbar->SetDropDown(command, [this, command](MenuModel& menu) {
    menu.Clear();
    RunGuarded(this, [&] { BuildDropDown(command, menu); });
    FillStates(menu);
  });
}

// Fills both panes before the window is shown, so that it does not first appear empty. The head is
// sized after show() because ShowHeadPane divides the splitter's actual height.
void CKDFrame::InitialUpdateFrame(bool visible) {
  RunGuarded(this, [&] {
    m_head->OnInitialUpdate();
    m_grid->OnUpdate(nullptr, kHintInitial, nullptr);
    if (visible) {
      show();
      raise();
      activateWindow();
    }
    ShowHeadPane();
    UpdateToolBar();
  });
}

// Pairs with EndReading. m_reading must be set before the toolbar is updated, because
// UpdateCommand takes its answer from it. Disabling the splitter keeps input away from panes whose
// list is still being filled.
void CKDFrame::BeginReading() {
  m_reading = true;
  m_read_cancelled = false;
  if (m_splitter != nullptr) m_splitter->setEnabled(false);
  UpdateToolBar();  // Close alone
  UpdateCancelRequest();
}

void CKDFrame::EndReading() {
  m_reading = false;
  if (m_splitter != nullptr) m_splitter->setEnabled(true);
  UpdateToolBar();
  UpdateCancelRequest();
}

// The grid is made anew for the list just read, while the head stays and is told that its content
// was replaced.
void CKDFrame::ShowListRead() {
  ReplaceGridPane();
  if (m_head != nullptr) m_head->OnUpdate(nullptr, kHintReplaced, nullptr);
}

void CKDFrame::HoldPanePaints() {
  // If updates are already off, someone else turned them off, and m_panes_held stays false so that
  // EndOpening does not turn them on in their place.
  if (m_splitter == nullptr || !m_splitter->updatesEnabled()) return;
  m_splitter->setUpdatesEnabled(false);
  m_panes_held = true;
}

void CKDFrame::EndOpening() {
  m_opening = false;
  if (m_panes_held && m_splitter != nullptr) m_splitter->setUpdatesEnabled(true);
  m_panes_held = false;
  if (!m_close_after_open) return;
  m_close_after_open = false;
  // Carries out a close that closeEvent put off during the opening. It is queued so that the code
  // which called EndOpening returns before the window starts to close.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

QWidget* CKDFrame::GetWindow() const { return const_cast<CKDFrame*>(this); }

void CKDFrame::ShowPendingErrors() {
  if (any_errors()) ShowErrorBox(this, nullptr, nullptr, {}, 48);
}

void CKDFrame::OnShowErrors() { ShowPendingErrors(); }

void CKDFrame::SetStatusText(const std::string& text) {
  if (m_status != nullptr) m_status->setText(QString::fromStdString(text));
}

void CKDFrame::ShowReport(const std::string& text) {
  // The grid works off its queue later and would put its selection status
  // over the report.
  if (m_grid != nullptr) m_grid->FlushUpdates();
  SetStatusText(text);
}

void CKDFrame::OnRequestsChanged() {
  if (!m_closing) UpdateToolBar();
}

// Hands the new element to the tree, which owns it from then on. A null element means there is
// nowhere to save, and nothing is done.
void CKDFrame::SaveWindowPlacement(ElementTree* element) {
  if (element == nullptr) return;
  auto window = std::make_unique<ElementTree>(eg_window);
  save_window_placement(*this, *window);
  element->setChild(kLastviewWindowSlot, std::move(window));
}

void CKDFrame::OnViewState(int mode, ElementTree* root) {
  // The placement belongs to the window and is written on saving alone; the panes take part in
  // every mode, including restore and reset.
  if (mode == kViewStateSave) SaveWindowPlacement(root);
  if (m_head != nullptr) m_head->OnViewState(mode, root);
  if (m_grid != nullptr) m_grid->OnViewState(mode, root);
}

void CKDFrame::DetachViews() {
  if (m_doc == nullptr) return;
  CKDDoc* doc = m_doc;
  // Cleared before the views are removed, so that anything called back from RemoveView finds a
  // frame without a document. A view that already belongs to another document is left with it.
  m_doc = nullptr;
  for (CKDView* v : {static_cast<CKDView*>(m_head), static_cast<CKDView*>(m_grid)})
    if (v != nullptr && v->GetDocument() == doc) doc->RemoveView(v);
}

// Ends the window when its document goes. The grid is detached even if a close is already under
// way, but hiding and deleting are left to that close. deleteLater keeps the object alive for
// callers still on the stack.
void CKDFrame::DestroyFrame() {
  if (m_grid != nullptr) m_grid->Detach();
  if (m_closing) return;
  m_closing = true;
  m_doc = nullptr;  // the document is going: its views leave with it
  hide();
  deleteLater();
}

// Swaps the grid while the window stays open. The new pane is registered and placed before the old
// one is deleted, and m_active is moved over while the old widget can still be compared. Otherwise
// commands would go on being matched against a widget that is no longer the grid's.
void CKDFrame::ReplaceGridPane() {
  CKDGridPane* old = m_grid;
  old->Detach();
  m_grid = MakeGridPane();
  m_grid->SetParentFrame(this);
  if (m_doc != nullptr) m_doc->AddView(m_grid);
  m_splitter->replaceWidget(1, m_grid->widget());
  if (m_active == old->widget()) m_active = m_grid->widget();
  delete old;
}

namespace {

// The local files among a drag's URLs.
std::vector<std::string> dropped_files(const QMimeData* data) {
  // Web addresses and other remote URLs are left out. A drag without local files gives an empty
  // list, and the filter then lets the event go its normal way.
  std::vector<std::string> out;
  if (data == nullptr || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      out.push_back(url.toLocalFile().toStdString());
  return out;
}

// Files dragged anywhere over a frame (its grid, its panes, its fields)
// are the frame's: a drop opens them as the command line would.
class FileDropFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees events for every object, so the cheap test of
    // the type comes first.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The widget's top-level window must itself be a frame. A drop on a dialog keeps its own
    // handling, even if a frame is the dialog's parent.
    auto* frame = widget != nullptr ? qobject_cast<CKDFrame*>(widget->window()) : nullptr;
    if (frame == nullptr) return false;
    // Valid for all three types, since Qt derives its drag-enter and drag-move events from
    // QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> files = dropped_files(drop->mimeData());
    if (files.empty()) return false;
    // The files are read, never taken: a source that deletes after a move
    // would lose the list.
    if (!(drop->possibleActions() & Qt::CopyAction)) return false;
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
      // Opened once the drop has ended, so the source's drag is not kept
      // waiting behind a window or a box.
      QTimer::singleShot(0, qApp, [files, app = frame->app_port()] {
        if (!app->present()) return;
        for (const std::string& f : files) {
          // Each file has its own guard and its own report, so one that cannot be opened does not
          // keep the next from being tried.
          RunGuarded(app->DialogParent(), [&] { app->OpenLink(f); });
          app->ReportPendingErrors();
        }
      });
    }
    return true;
  }
};

void install_file_drops() {
  static QPointer<FileDropFilter> filter;
  // Each new frame calls this, but one filter serves the whole application; a second would handle
  // the same drop twice. The QPointer turns null if the filter is deleted along with the
  // application.
  if (filter || qApp == nullptr) return;
  filter = new FileDropFilter(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace

// Decides whether the window may close. A close already decided is accepted at once, a read is
// cancelled first, and an opening is allowed to finish. Otherwise the document is asked, and then
// either closed with its last window or just left by this one.
void CKDFrame::closeEvent(QCloseEvent* event) {
  if (m_closing) {
    event->accept();
    return;
  }
  if (m_reading) {
    // The opener closes the window once the read has stopped.
    CancelReading();
    event->ignore();
    return;
  }
  if (m_opening) {
    m_close_after_open = true;
    event->ignore();
    return;
  }
  bool close = true;
  RunGuarded(this, [&] {
    if (m_doc == nullptr) return;
    if (!m_doc->CanCloseFrame(this)) {
      close = false;
      return;
    }
    // This is the document's last window if none of its views sits in another frame. With a second
    // window open, closing this one merely removes its views.
    bool last = true;
    for (CKDView* v : m_doc->views())
      if (v->GetParentFrame() != this) last = false;
    // Set before the document is closed, so that if the document calls DestroyFrame on this
    // window, that call just detaches the grid and does not schedule a second deletion.
    m_closing = true;
    if (!m_doc->auto_delete()) {
      // A document kept for the run (the directory) stays; its window's
      // placement goes into its view state.
      OnViewState(kViewStateSave, m_doc->GetViewStateRoot());
      DetachViews();
    } else if (last) {
      CKDDoc* doc = m_doc;
      doc->OnCloseDocument();  // its views leave; the document may be gone now
      m_doc = nullptr;
    } else {
      DetachViews();
    }
  });
  if (!close) {
    event->ignore();
    return;
  }
  m_closing = true;
  event->accept();
}

// Adjusts the status bar and the window's placement around Qt's own handling, and passes the event
// on in every case.
bool CKDFrame::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
      FitStatusBar();
      break;
    case QEvent::Show:
      // m_placing is invalid until the first show, so the fit made ahead of mapping happens once,
      // while later shows just queue one.
      if (!m_placing.isValid()) {
        // Before the window maps, with the decorations of the other frames
        // as the guess; once the window system has placed it, again.
        m_placing.start();
        KeepOnScreen();
      }
      QueueKeepOnScreen();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // For a short time after the first show, moves and resizes are taken to be the window system
      // placing the window, and are checked. After that they count as the user's own, and the
      // window may be dragged partly off the screen.
      if (m_placing.isValid() && m_placing.elapsed() < kPlacingMs) QueueKeepOnScreen();
      break;
    default:
      break;
  }
  bool result = false;
  // Whatever a handler of the window throws stops here.
  if (!RunGuarded(this, [&] { result = QMainWindow::event(event); })) return true;
  return result;
}

void CKDFrame::QueueKeepOnScreen() {
  // A burst of move and resize events leads to one fit, which runs when control returns to the
  // event loop.
  if (m_fit_queued) return;
  m_fit_queued = true;
  QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
}

// Fits the window with its decorations into the usable area of its screen. It works on the outer
// rectangle and then takes the margins off again, because setGeometry expects the inner one.
// Maximised, full-screen and minimised windows are left to the window system.
void CKDFrame::KeepOnScreen() {
  m_fit_queued = false;
  if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) != 0)
    return;
  const QRect inner = geometry();
  // The decorations are the gap between the outer and the inner rectangle: with the outer left
  // edge at 100 and the inner at 108, the left margin is 8. Four zeros mean that no decoration is
  // known yet.
  auto margins_of = [](const QWidget& w) {
    const QRect in = w.geometry(), out = w.frameGeometry();
    return QMargins(in.left() - out.left(), in.top() - out.top(), out.right() - in.right(),
                    out.bottom() - in.bottom());
  };
  QMargins margins = margins_of(*this);
  const bool decorated = !margins.isNull();
  if (decorated && !m_decorated) {
    // The window manager's own moves come once it has decorated it.
    m_decorated = true;
    m_placing.restart();
  }
  if (!decorated) {
    // Not decorated yet: another frame's decorations are the best guess.
    for (CKDFrame* f : LiveFrames())
      if (f != this && f->isVisible() && !margins_of(*f).isNull()) margins = margins_of(*f);
  }
  // The screen under the window's centre counts, so a window across two screens is fitted to the
  // one that holds its middle. A centre off every screen falls back to the screen Qt assigns to
  // the window.
  QScreen* s = QGuiApplication::screenAt(inner.center());
  if (s == nullptr) s = screen();
  if (s == nullptr) return;
  const QRect want =
      FitFrameWithin(inner.marginsAdded(margins), s->availableGeometry()).marginsRemoved(margins);
  if (!decorated && !testAttribute(Qt::WA_Moved)) {
    // Where it goes is still the window system's choice: only its size is ours.
    if (want.size() != inner.size()) resize(want.size());
    return;
  }
  // A window that already fits is not touched, so the move this causes, which queues another fit,
  // does not go on for ever.
  if (want != inner) setGeometry(want);
}

Target CKDFrame::notify_target() const { return Target(m_messages.get()); }

// ------------------------------------------------------------ commands

bool CKDFrame::OnCommand(int id, int64_t data) {
  // During a read, a close command cancels the read and goes no further, and other commands are
  // swallowed. Exit also cancels but is still routed, so that the application can begin to quit.
  if (m_reading) {
    if (id == cmd::kFileClose || id == cmd::kCloseWindow || id == cmd::kAppExit) CancelReading();
    if (id != cmd::kAppExit) return true;
  }
  bool handled = false;
  RunGuarded(this, [&] { handled = Route(id, data); });
  // A command can change what others allow, so the buttons are refreshed at once and do not wait
  // for the timer.
  UpdateToolBar();
  return handled;
}

// The first handler that returns true ends the search, so a pane can take over a command that the
// frame or document also knows. UpdateCommand must keep the same order, or a button would show the
// state of one handler and run another.
bool CKDFrame::Route(int id, int64_t data) {
  QWidget* active = active_pane();
  if (active != nullptr && active == m_head && m_head->OnCommand(id)) return true;
  // Ids in the grid's range are left out here because OnFrameCommand passes them to the grid
  // whichever pane is active. Offering them here as well would run the grid's handler twice
  // whenever it declines.
  if (active != nullptr && m_grid != nullptr && active == m_grid->widget() &&
      !(id >= cmd::kGridFirst && id <= cmd::kGridLast) && m_grid->OnGridCommand(id))
    return true;
  if (OnFrameCommand(id, data)) return true;
  if (m_doc != nullptr && m_doc->OnCommand(id, static_cast<intptr_t>(data))) return true;
  if (is_app_command(id) && app().present()) return app().OnAppCommand(id);
  return false;
}

CommandState CKDFrame::UpdateCommand(int id) {
  CommandState state;
  if (m_reading) {
    state.enabled = id == cmd::kFileClose || id == cmd::kCloseWindow || id == cmd::kAppExit;
    return state;
  }
  QWidget* active = active_pane();
  if (active != nullptr && active == m_head && m_head->OnUpdateCommand(id, state)) return state;
  if (active != nullptr && m_grid != nullptr && active == m_grid->widget() &&
      !(id >= cmd::kGridFirst && id <= cmd::kGridLast) && m_grid->OnUpdateGridCommand(id, state))
    return state;
  // A handler that declines may still have written into the state, so each later step starts from
  // a fresh one.
  state = CommandState{};
  if (OnUpdateFrameCommand(id, state)) return state;
  state = CommandState{};
  if (m_doc != nullptr && m_doc->OnUpdateCommand(id, state)) return state;
  state = CommandState{};
  state.enabled = is_app_command(id) && app().present();
  return state;
}

bool CKDFrame::OnFrameCommand(int id, int64_t) {
  switch (id) {
    case cmd::kTabs:
      OnTabs();
      return true;
    case cmd::kReset:
      OnReset();
      return true;
    case cmd::kEditSelectAll:
    case cmd::kEditClearSelection:
      // Selecting concerns the grid even when the head is active. The head was asked first, so a
      // text field there can have its own Select All.
      if (m_grid != nullptr) m_grid->OnGridCommand(id);
      return true;
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
    case cmd::kFilePrintPreview:
      // A grid that declines to print becomes a reported error, because the command would
      // otherwise end without a word.
      if (m_grid != nullptr && !m_grid->OnGridCommand(id)) add_error(kErrNotReady);
      ShowPendingErrors();
      return true;
    case cmd::kNothing32788:
      return true;
    case cmd::kHelp:
      // Help (F1) opens the page about this kind of window.
      if (app().present())
        app().ShowHelpTopic(objectName() == QLatin1String("qnlist") ? help::kLists : help::kOverview);
      ShowPendingErrors();
      return true;
    case cmd::kLogo:
      app().OnAppCommand(cmd::kAppAbout);
      return true;
    default:
      break;
  }
  if (id >= cmd::kGridFirst && id <= cmd::kGridLast) return m_grid != nullptr && m_grid->OnGridCommand(id);
  return false;
}

bool CKDFrame::OnUpdateFrameCommand(int id, CommandState& state) {
  switch (id) {
    case cmd::kTabs:
      // Shows a check mark while the head is open at its full height, which is the same test
      // OnTabs uses to choose its direction.
      state.checked = IsHeadShown();
      return true;
    case cmd::kReset:
    case cmd::kHelp:
      return true;
    case cmd::kWebSite: case cmd::kWebNews: case cmd::kWebForums: case cmd::kWebLiveSupport:
    case cmd::kWebSupportMail: case cmd::kWebDownloads: case cmd::kWebInvite: case cmd::kWebFAQ:
      // A web item is offered if the application is there and has an address for it; an item with
      // no address is greyed.
      state.enabled = app().present() && !WebItemAddress(id).empty();
      return true;
    case cmd::kLogo:
      state.enabled = app().present();
      return true;
    case cmd::kEditSelectAll:
    case cmd::kEditClearSelection:
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
    case cmd::kFilePrintPreview:
      if (m_grid != nullptr && !m_grid->OnUpdateGridCommand(id, state)) state = CommandState{};
      return true;
    default:
      break;
  }
  if (id >= cmd::kGridFirst && id <= cmd::kGridLast) {
    // Here a command the grid does not know is disabled, and true is still returned, so neither
    // the document nor the application is asked about the grid's ids.
    if (m_grid == nullptr || !m_grid->OnUpdateGridCommand(id, state)) state.enabled = false;
    return true;
  }
  return false;
}

void CKDFrame::FillStates(MenuModel& menu) {
  for (size_t i = 0; i < menu.size(); ++i) {
    MenuItem& item = menu.at(i);
    if (item.is_popup()) {
      FillStates(*item.sub);
      continue;
    }
    if (item.separator || item.id == 0) continue;
    // What the menu's builder greyed or checked stays so.
    const CommandState s = UpdateCommand(item.id);
    item.grayed = item.grayed || !s.enabled;
    item.checked = item.checked || s.checked;
  }
}

// Builds the full bar from its model, shapes it to the settings, lists and columns of the moment,
// and fills in the states last so that items added on the way get theirs too. Create uses it
// before the grid exists, hence the null check on m_grid.
MenuModel CKDFrame::BuildMenuBar() {
  MenuModel bar = MenuBarModel();
  if (!GetSetting(settings::kDebugMenu)) {
    for (size_t i = 0; i < bar.size(); ++i) {
      MenuItem& top = bar.at(i);
      if (!top.is_popup()) continue;
      for (const int debug : {cmd::kDebugTest, cmd::kDebugShowRedrawArea}) {
        const int pos = top.sub->PositionOf(debug);
        if (pos >= 0) top.sub->Remove(static_cast<size_t>(pos));
      }
      if (top.sub->empty()) {
        bar.Remove(i);
        // The next pop-up has moved into place i and must be looked at too. At i = 0 the unsigned
        // index wraps round, and the loop's ++i brings it back to 0.
        --i;
      }
    }
  }
  for (size_t i = 0; i < bar.size(); ++i) {
    MenuItem& top = bar.at(i);
    if (!top.is_popup()) continue;
    MenuModel& sub = *top.sub;
    // The file menu is recognised by the Open command it contains, so a translated title makes no
    // difference.
    if (sub.PositionOf(cmd::kFileOpen) >= 0) CustomizeFileMenu(sub, app().GetMenuLists());
    if (m_grid != nullptr) m_grid->UpdateColumnPopup(sub);
  }
  FillStates(bar);
  return bar;
}

// Brings the Cancel button and each toolbar button in line with the current command states. It
// runs several times a second, so whatever UpdateCommand calls has to be quick and free of side
// effects.
void CKDFrame::UpdateToolBar() {
  UpdateCancelRequest();
  if (m_toolbar == nullptr) return;
  for (int id : m_toolbar->Commands()) {
    QAction* action = m_toolbar->ActionOf(id);
    const CommandState s = UpdateCommand(id);
    action->setEnabled(s.enabled);
    // An action is checkable just while its command is checked. A click on an unchecked button
    // therefore does not toggle it by itself; the mark comes from UpdateCommand.
    action->setCheckable(s.checked);
    action->setChecked(s.checked);
    if (s.reason_id != 0) app().SetDisabledReason(id, s.reason_id);
    std::string tip = app().CommandTip(id, s.enabled);
    if (tip.empty()) {
      std::vector<std::string> pieces;
      // With no tip from the application, the first line of the string that has the command's own
      // id is used.
      SplitLines(string_of(id), pieces);
      if (!pieces.empty()) tip = pieces[0];
    }
    // Only the prompt is cut: the reason a command is off is read whole, and
    // a cut through its markup would show the tags.
    const size_t why = tip.find("<br>");
    std::string prompt = tip.substr(0, why);
    ElideText(prompt, kTipMax);
    tip = why == std::string::npos ? prompt : prompt + tip.substr(why);
    const QString shown = QString::fromStdString(tip);
    action->setToolTip(shown);
    // A reader says the tip's words, not its markup.
    if (QWidget* button = m_toolbar->widgetForAction(action)) {
      QString plain = QTextDocumentFragment::fromHtml(shown).toPlainText();
      plain.replace(QChar::LineSeparator, u' ').replace(u'\n', u' ');
      plain = plain.simplified();
      // Set on a change alone, since Qt notifies assistive software each time and this runs on a
      // timer.
      if (button->accessibleDescription() != plain) button->setAccessibleDescription(plain);
    }
  }
}

// ------------------------------------------------------------ progress and timers

void CKDFrame::OnRequestProgress(int code, int value) {
  if (m_progress == nullptr) return;
  int text_id = 0;
  switch (code) {
    case 0:
      // An earlier request may have left the hide timer running, which would take the bar away in
      // the middle of this one.
      m_hide_progress.stop();
      m_progress->setValue(1);
      m_progress->show();
      break;
    case 1:
      m_progress->setValue(2);
      text_id = IDS_PROGRESS_CONNECTING;
      break;
    case 2:
      text_id = IDS_PROGRESS_ERROR;
      break;
    case 3:
      m_progress->setValue(3);
      text_id = IDS_PROGRESS_SUBMITTING;
      break;
    case 5: {
      // The stages before this use positions 1 to 3, so the percentage starts at 4 and adds a
      // tenth of its value: 0 gives 4, 55 gives 9 and 100 gives 14. The division drops the
      // remainder.
      const int pos = value * 10 / 100 + 4;
      thread_log() << "kd: setting pos " << pos << "\n";
      m_progress->setValue(pos);
      break;
    }
    case 6:
      m_progress->setValue(m_progress->maximum());
      // The full bar stays for a moment before the timer hides it, so that a quick request can
      // still be seen to finish.
      m_hide_progress.start(kHideProgressMs);
      text_id = IDS_PROGRESS_COMPLETE;
      break;
    default:
      break;
  }
  if (text_id != 0) {
    const std::string text = string_of(text_id);
    if (!text.empty()) SetStatusText(text);
  }
}

void CKDFrame::OnTimer(int id) {
  // Both timers end up here, so that an exception from an autosave is stopped by the guard and
  // does not escape into Qt's event loop.
  RunGuarded(this, [&] {
    if (id == kTimerHideProgress) {
      if (m_progress != nullptr) m_progress->hide();
    } else if (id == kTimerAutosave) {
      if (m_doc != nullptr) m_autosave.CheckAutosave(*m_doc);
    }
  });
}

// ------------------------------------------------------------ panes

QWidget* CKDFrame::active_pane() const { return m_active; }

void CKDFrame::SetActivePane(QWidget* pane) { m_active = pane; }

void CKDFrame::ShowHeadPane() {
  if (m_splitter == nullptr || m_head == nullptr) return;
  // The head gets at least 50 pixels, and the total is kept above that so the grid's share stays
  // positive. With a splitter not yet laid out, height 0 and a head needing 120, the sizes are 120
  // and 1, and QSplitter scales them to the room it has.
  const int needed = std::max(m_head->GetNeededHeight(), 50);
  const int total = std::max(m_splitter->height(), needed + 1);
  m_splitter->setSizes({needed, total - needed});
}

bool CKDFrame::IsHeadShown() const {
  if (m_splitter == nullptr || m_head == nullptr) return false;
  const QList<int> sizes = m_splitter->sizes();
  // A head dragged smaller than it needs counts as hidden, so the Tabs command then opens it fully
  // and does not close it.
  return !sizes.isEmpty() && sizes[0] >= m_head->GetNeededHeight();
}

void CKDFrame::OnTabs() {
  const int total = m_splitter->height();
  if (IsHeadShown()) {
    // Focus must leave the head as it collapses, or typing would go into fields that cannot be
    // seen. Opening the head leaves the focus where it is.
    m_splitter->setSizes({0, total});
    SetActivePane(m_grid->widget());
    m_grid->TakeFocus();
  } else {
    const int needed = m_head->GetNeededHeight();
    m_splitter->setSizes({needed, std::max(0, total - needed)});
  }
}

void CKDFrame::OnReset() {
  if (m_head != nullptr) m_head->OnViewState(kViewStateReset, nullptr);
  if (m_grid != nullptr) m_grid->OnViewState(kViewStateReset, nullptr);
}

// The pane passed in is the one giving up the focus; the other one becomes active and takes it.
void CKDFrame::OnPaneNotify(QWidget* pane) {
  if (pane == m_head) {
    SetActivePane(m_grid->widget());
    m_grid->TakeFocus();
  } else {
    SetActivePane(m_head);
    m_head->OnTakeFocus();
  }
}

// Returns the page's index, or -1 if there is no head. A negative index from the search is handed
// back and the current page stays.
int CKDFrame::SelectHeadPage(int page_id, bool focus) {
  if (m_head == nullptr) return -1;
  const int index = m_head->FindPageById(page_id);
  if (index >= 0) m_head->SelectPage(index, focus);
  return index;
}

// ------------------------------------------------------------ open progress

namespace {
// Shared by every CKDOpenProgress, because a file read inside a nested event run has an object of
// its own and must still see that events are already running.
bool g_in_read_events = false;
}  // namespace

CKDOpenProgress::CKDOpenProgress(int64_t expected, Phase phase) {
  // Without a frame given, the progress goes to the active window if that is a frame, or else to
  // the first visible one. If none is found, Start returns early and the object does nothing.
  CKDFrame* frame = qobject_cast<CKDFrame*>(QApplication::activeWindow());
  if (frame == nullptr)
    for (CKDFrame* f : CKDFrame::LiveFrames())
      if (f->isVisible()) {
        frame = f;
        break;
      }
  Start(frame, expected, phase);
}

namespace {

// Close is not in this list, because only closes that come from the window system count as input;
// the filter tests for those itself.
bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// While a list file is read in its window, the user's input reaches that
// window (and the menus it opens) alone: nothing else of the program runs
// a command in the middle of the read. Escape there cancels the read.
class ReadingInputFilter : public QObject {
 public:
  explicit ReadingInputFilter(CKDFrame* frame) : m_frame(frame) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window closed by the window manager is input too; the program's
    // own closes are not.
    const bool input = is_user_input(event->type()) ||
                       (event->type() == QEvent::Close && event->spontaneous());
    // Input also passes through objects that are not widgets, such as native window objects, and
    // is let through there; it is judged once it reaches a widget. If the frame is destroyed
    // during the read, the filter lets everything pass.
    if (!input || !watched->isWidgetType() || m_frame.isNull()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    bool ours = false;
    // Follows the parents beyond window borders, so a menu or dialog that belongs to the frame
    // counts as part of it.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
      if (w == m_frame) ours = true;
    // A box that a timer showed meanwhile must be answerable.
    if (!ours) return QApplication::activeModalWidget() == nullptr;
    // Files dropped would open in the middle of the read.
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) return true;
    // Escape in an open menu is left to close that menu; anywhere else in the window it cancels
    // the read.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        qobject_cast<QMenu*>(widget->window()) == nullptr) {
      m_frame->CancelReading();
      return true;
    }
    return false;
  }

 private:
  QPointer<CKDFrame> m_frame;
};

}  // namespace

CKDOpenProgress::CKDOpenProgress(int64_t expected, CKDFrame& frame) {
  Start(&frame, expected, kReading);
  // Without a progress bar Start does not take the frame, and then no input is filtered and the
  // read is not treated as live.
  if (m_frame.isNull()) return;
  m_live = true;
  m_input_filter = std::make_unique<ReadingInputFilter>(&frame);
  qApp->installEventFilter(m_input_filter.get());
}

CKDOpenProgress::CKDOpenProgress(int64_t expected, Phase phase, CKDFrame* frame) {
  Start(frame, expected, phase);
}

// Prepares the bar for one of two phases. Reading fills it from 1 to the middle and measuring from
// the middle to just below the end, so the two objects in turn look like one movement. Stopping
// the hide timer matters most for measuring, because the end of the reading has just started it.
void CKDOpenProgress::Start(CKDFrame* frame, int64_t expected, Phase phase) {
  if (frame == nullptr || frame->progress_bar() == nullptr) return;
  m_frame = frame;
  // At least 1, because Show divides by it and an empty file would give 0.
  m_expected = std::max<int64_t>(1, expected);
  const int half = CKDFrame::kProgressRange / 2;
  m_from = phase == kReading ? 1 : half;
  m_to = phase == kReading ? half : CKDFrame::kProgressRange - 1;
  frame->hide_progress_timer().stop();
  frame->progress_bar()->setValue(m_from);
  frame->progress_bar()->show();
  if (phase == kMeasuring) {
    m_measure = std::make_unique<MeasureProgress>([this](int64_t measured) { Show(measured); });
    return;
  }
  // The file comes in small pieces: the events run every few dozen
  // milliseconds, often enough for the window to stay live.
  m_events = std::chrono::steady_clock::now();
  m_read = std::make_unique<ReadProgress>([this](int64_t read) {
    Show(read);
    // With a hook set, a live read calls it and runs the events for each piece, without waiting
    // for the 40 milliseconds. The frame is checked again here because earlier events may have
    // destroyed it.
    if (m_live && read_hook() && !m_frame.isNull()) {
      read_hook()(*m_frame, read);
      RunEvents();
      return;
    }
    if (std::chrono::steady_clock::now() - m_events >= std::chrono::milliseconds(40)) RunEvents();
  });
}

CKDOpenProgress::ReadHook& CKDOpenProgress::read_hook() {
  static ReadHook hook;
  return hook;
}

void CKDOpenProgress::RunEvents() {
  // A file read by what the events run counts too, and must not nest.
  if (g_in_read_events) return;
  g_in_read_events = true;
  // Never sockets: a request to open the same file, which is not yet
  // known as open, waits until it is. The user's input only where the
  // list is read in its own window.
  QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
  if (!m_live) flags |= QEventLoop::ExcludeUserInputEvents;
  QCoreApplication::processEvents(flags);
  g_in_read_events = false;
  // Timed from the end of the run, so slow events do not make the next run due at once and starve
  // the reading.
  m_events = std::chrono::steady_clock::now();
  if (!m_live || m_read == nullptr) return;
  // Cancelling is noticed here, right after events had a chance to ask for it: by Escape, the
  // Cancel button or a close, by the program quitting, or by the window having gone. A read that
  // is not live is not cancelled this way.
  if (m_frame.isNull() || m_frame->read_cancelled() || m_frame->app().quitting())
    m_read->Cancel();
}

// Maps the bytes done onto the phase's part of the bar. From 1 to 51, half of the expected bytes
// gives a step of 25 and position 26. More bytes than expected count as the full amount, and the
// bar does not move back if a smaller value arrives.
void CKDOpenProgress::Show(int64_t done) {
  if (m_frame.isNull() || m_frame->progress_bar() == nullptr) return;
  QProgressBar* bar = m_frame->progress_bar();
  const int64_t step = std::min(done, m_expected) * (m_to - m_from) / m_expected;
  bar->setValue(std::max(bar->value(), m_from + static_cast<int>(step)));
}

CKDOpenProgress::~CKDOpenProgress() {
  // The filter is taken out before its object is destroyed along with this one.
  if (m_input_filter != nullptr && qApp != nullptr) qApp->removeEventFilter(m_input_filter.get());
  // Noted before the resets, which clear the pointer that tells the two phases apart. The progress
  // objects go first because their callbacks use this object.
  const bool reading = m_read != nullptr;
  m_measure.reset();
  m_read.reset();
  if (m_frame.isNull() || m_frame->progress_bar() == nullptr) return;
  if (reading) {
    // The measuring goes on from the half the reading filled; the bar goes
    // only if no measuring follows.
    m_frame->progress_bar()->setValue(m_to);
    m_frame->hide_progress_timer().start(CKDFrame::kHideProgressMs);
    return;
  }
  m_frame->progress_bar()->setValue(CKDFrame::kProgressRange);
  m_frame->progress_bar()->hide();
}
