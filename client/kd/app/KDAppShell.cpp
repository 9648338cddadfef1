/*
 * Carries the program from start-up to exit. InitInstance hands the command line to a program
 * already running, or else sets up folders, logs, hooks, the client core, the tray and the data
 * files; ExitInstance takes them down again. In between, menu and tray commands go through
 * OnAppCommand and links through OpenLink, which pass the work to the document host and the dialog
 * host. Exit, logout, a signal and the closing of the last window lead to CloseMainWindow, which
 * sets m_quitting, waits for the background threads and ends the event loops.
 */
#include "client/kd/app/KDAppShell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/VSpec.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/timemaker.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/app/DirFrameStandIn.h"
#include "client/kd/app/KDTrayIcon.h"
#include "client/kd/app/KeyringNotice.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/app/ShellLinks.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/app/StockContent.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/net/HttpAuthDialog.h"
#include "client/kd/net/KDHttp.h"
#include "client/kd/net/VersionCheckDlg.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/people/UserList.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/text/ErrorTexts.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/HelpTopics.h"
#include "client/kd/ui/InputHooks.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/PrintSetup.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/hooks.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/HtmlPane.h"
#include "platform/InstanceChecker.h"
#include "platform/LinkScheme.h"
#include "platform/Prompter.h"
#include "platform/SecretCredentialStore.h"
#include "platform/ThreadMessages.h"
#include "platform/WindowActivation.h"

namespace {

constexpr int kTodayTimerMs = 10000;
constexpr int kTipTimerMs = 1000;
constexpr int kSplashMs = 2000;
constexpr int kSplashBitmap = 138;

const char* kAppName = "Quarnel";

int message_box(int id, const std::string& html, unsigned style) {
  return HtmlMessageBox(nullptr, html, kAppName, style, id);
}

// The self-pipe that turns SIGTERM into an ordinary close.
int g_term_pipe[2] = {-1, -1};

// Runs in signal context, where little more than write is allowed, so it only puts one byte into
// the pipe and leaves the closing to the notifier in InstallQuitPaths. The pipe does not block:
// when it is full the byte is lost, but those already in it wake the notifier just the same.
void on_sigterm(int) {
  char c = 1;
  if (g_term_pipe[1] >= 0) {
    ssize_t n = ::write(g_term_pipe[1], &c, 1);
    (void)n;
  }
}

// Frames are known by object name, not by class, so a window must carry one of these two names for
// BringWindowToFront to find it. Null gives false, which lets callers pass activeWindow()
// unchecked.
bool is_frame(QWidget* w) {
  return w != nullptr && w->isWindow() &&
         (w->objectName() == QLatin1String("qndir") ||
          w->objectName() == QLatin1String("qnlist"));
}

}  // namespace

// This first account set has no credential store; LoadDataFiles replaces it with one that has. The
// plain hosts stay until the setters bring others, so neither pointer is ever null.
CKDAppShell::CKDAppShell()
    : m_accounts(std::make_unique<AccountSet>()),
      m_documents(std::make_unique<CKDDocumentHost>()),
      m_dialog_host(std::make_unique<CKDDialogHost>()) {}

CKDAppShell::~CKDAppShell() {
  if (theAppLinks() == this) SetAppLinks(nullptr);
  if (m_dir_frame) delete m_dir_frame.data();
  // The accountset service captured this object and must not outlive it; the other services are
  // put back as they were.
  EngineServices services = engine_services();
  services.accountset = nullptr;
  install_engine_services(std::move(services));
}

// ------------------------------------------------------------ start-up

bool CKDAppShell::HandOverToRunningInstance(const CommandLine& cl) {
  // Returns true only when a running program has taken the request. Otherwise InitInstance goes on
  // and calls Unlock after Listen, so the lock spans the time in which this start is not yet ready
  // for hand-overs.
  m_instance = std::make_unique<CInstanceChecker>(MakeInstanceName());
  // Without a runtime folder there is no single-instance check; the
  // program still starts.
  if (!m_instance->Lock()) {
    log_or_stderr("kd: single-instance check unavailable\n");
    m_instance.reset();
    return false;
  }
  // The running program has its own current folder, so this start's goes into the argument. A
  // start without a file sends an empty argument, which OnHandover takes as a wish for a window.
  InstanceHandover h;
  if (cl.kind == CommandLine::kOpen || cl.kind == CommandLine::kPrint)
    h.argument = MakeHandoverArgument(cl.argument, QDir::currentPath().toStdString());
  // The running program prints with its own Print Setup.
  h.print = cl.kind == CommandLine::kPrint;
  if (const char* t = std::getenv("XDG_ACTIVATION_TOKEN"); t != nullptr && *t)
    h.activation_token = t;
  else if (const char* d = std::getenv("DESKTOP_STARTUP_ID"); d != nullptr && *d)
    h.activation_token = d;
  if (m_instance->HandOver(h)) return true;
  return false;
}

void CKDAppShell::InstallHooks() {
  InstallErrorFormatHook();
  // The current services are read, changed in part and installed again, so fields not named here
  // keep what they had.
  EngineServices services = engine_services();
  services.config = []() -> Config& { return GetRegConfig(); };
  // Reads m_accounts at each call, because LoadDataFiles puts another set in its place later; a
  // pointer captured here would dangle.
  services.accountset = [this] { return m_accounts.get(); };
  // Indexes 1 to 3 give column titles. Any other index gives an empty string, and so does a string
  // that LoadString lacks, since a std::string must not be built from null.
  services.client_string = [](int index) -> std::string {
    const char* s = nullptr;
    switch (index) {
      case 0: return {};
      case 1: s = LoadString(IDS_DIR_COLUMN_TITLES); break;
      case 2: s = LoadString(IDS_SEQ_COLUMN_TITLE); break;
      case 3: s = LoadString(IDS_FLAG_COLUMN_TITLE); break;
      default: return {};
    }
    return s != nullptr ? s : "";
  };
  services.build_number = [] { return std::string(GetBuildNumber()); };
  install_engine_services(std::move(services));
  InstallClipboardReader();
  // xdg-open ends at once when no program takes the page: the person is
  // told, as when it cannot start at all.
  set_launch_failure_hook([this](const std::string& program, const std::vector<std::string>& args,
                                 int code) {
    // Only failures of the opener itself are told, with its last argument as the page; once the
    // program is quitting no box is opened for them.
    if (program != "xdg-open" || args.empty() || m_quitting) return;
    thread_log() << "kd: xdg-open failed with " << code << " for " << args.back() << "\n";
    add_error(kErrCantStartBrowser, args.back().c_str());
    ReportPendingErrors();
  });
  // The event log may write from any thread; its box goes to this one.
  set_jsyslog_box_hook([](int, const std::string& title, const std::string& text,
                          JsyslogBoxStyle style) {
    unsigned mb = style == JsyslogBoxStyle::kError     ? MB_ICONHAND
                  : style == JsyslogBoxStyle::kWarning ? MB_ICONEXCLAMATION
                                                       : MB_ICONASTERISK;
    // Title and text are captured by value, as the writer's strings may be gone by the time the
    // queued call runs. The text is escaped because the box shows HTML.
    QMetaObject::invokeMethod(qApp, [title, text, mb] {
      HtmlMessageBox(nullptr, html_escape(text), title, mb | MB_OK);
    }, Qt::QueuedConnection);
  });
  SetAppLinks(this);
  // A proxy or server that wants a password asks the user.
  SetHttpAuthPrompter(AskHttpCredentials);
  // What a message handler throws becomes one error box, as a command's.
  setMessageGuard([this](std::exception_ptr error) {
    RunGuarded(GetDialogParentWidget(), [error] { std::rethrow_exception(error); });
  });
}

void CKDAppShell::TrackActiveWindow() {
  // The window last active stands in for the active one while an activation
  // is on its way (a box asked for then goes over the window it came from).
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* now) {
    // A loss of focus comes as null and is passed over, so the last window stays known. Popups
    // such as menus are left out, because they vanish and could not carry a box.
    if (now != nullptr && now->window()->windowType() != Qt::Popup) m_last_active = now->window();
  });
}

void CKDAppShell::InstallQuitPaths() {
  if (m_quit_paths_installed) return;
  m_quit_paths_installed = true;
  // Logout and SIGTERM, SIGHUP or SIGINT close the program as "Exit" does,
  // whatever box is open.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                   [this](QSessionManager&) { CloseMainWindow(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] { m_quitting = true; });
  // The handlers are set only after the pipe was made, so on_sigterm has somewhere to write as
  // soon as a signal can arrive. The pipe belongs to the process and is kept for a later shell,
  // which then makes just its own notifier.
  if (g_term_pipe[0] < 0 && ::pipe2(g_term_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = on_sigterm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  }
  if (g_term_pipe[0] >= 0 && !m_term_notifier) {
    m_term_notifier = std::make_unique<QSocketNotifier>(g_term_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_term_notifier.get(), &QSocketNotifier::activated, qApp, [this] {
      char buf[16];
      // Reads until the pipe is empty, so three signals in quick succession make one close.
      // O_NONBLOCK is what ends the loop, since read would otherwise wait for more.
      while (::read(g_term_pipe[0], buf, sizeof buf) > 0) {
      }
      jsyslog(kLogNotice, "asked to end by a signal");
      CloseMainWindow();
    });
  }
}

void CKDAppShell::InstallIdleHook() {
  // Idle: errors left on the stack are shown once the loop has nothing
  // else to do.
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
    QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, qApp, [this] { OnIdle(); });
  }
}

void CKDAppShell::OnIdle() {
  // The flag keeps repeated idle signals from queueing more than one call. It is cleared before
  // the box opens, so an error raised while the box is up can queue the next, and the errors are
  // tested again because something else may have shown them in between.
  if (m_idle_posted || !any_errors()) return;
  m_idle_posted = true;
  QMetaObject::invokeMethod(qApp, [this] {
    m_idle_posted = false;
    if (any_errors()) OnBackstopError(GetDialogParentWidget());
  }, Qt::QueuedConnection);
}

bool CKDAppShell::LoadDataFiles() {
  // Needs the folders from InitFolders, and has to come before RunCommandLine, since links are
  // resolved against the accounts loaded here.
  theSysCatalog().Load(MakeSystemPath("qnsys-%s.txt"));
  theNamesCatalog().Load(MakeSystemPath("qnnames-%s.txt"));
  theSamplesCatalog().Load(MakeSystemPath("qnsamples-%s.txt"));
  theColNamesCatalog().Load(MakeUserPath("colnames.txt"));
  // Passwords live in the desktop's Secret Service (for the session only
  // where none answers).
  auto secrets = std::make_unique<SecretCredentialStore>();
  // The notice is made from the store before that moves into m_credentials; moving the pointer
  // leaves the object at its address. The callback turns a password key back into an account name,
  // or into an empty string when no account has that key.
  m_keyring_notice = std::make_unique<CKeyringNotice>(*secrets, [this](const std::string& key) {
    for (int i = 0; i < m_accounts->count(); ++i)
      if (AccountSet::password_key(m_accounts->account_at(i)->id) == key)
        return m_accounts->account_at(i)->name;
    return std::string();
  });
  m_credentials = std::move(secrets);
  m_accounts = std::make_unique<AccountSet>(m_credentials.get());
  std::string accounts = MakeUserPath("accounts.xml");
  if (file_exists(accounts)) m_accounts->load(accounts);
  std::string viewers = LocalizeFileName(MakeSystemPath("viewers-%s.xml"));
  if (file_exists(viewers)) vspec_registry().load(viewers);
  theUserList().Load(MakeUserPath("users.txt"));
  // What a missing or broken file left behind is shown at idle time.
  return true;
}

bool CKDAppShell::RunCommandLine(const CommandLine& cl) {
  bool ok = true;
  switch (cl.kind) {
    case CommandLine::kNothing:
      ShowDirWindow();
      break;
    case CommandLine::kOpen:
      ok = OpenLink(cl.argument);
      break;
    case CommandLine::kPrint:
      ok = m_documents->PrintFile(cl.argument);
      break;
    case CommandLine::kUsage:
      ok = false;
      break;
  }
  // A failure without an error is the user's own choice on the way (no
  // account, no password given): nothing went wrong to be told.
  if (!ok && any_errors())
    ShowErrorBox(nullptr, nullptr, nullptr, LoadString(IDS_COMMAND_LINE_ERROR));
  return ok;
}

// True means that the event loop should run. False means that the program ends now with
// m_exit_code: 0 after a hand-over or a finished print, 2 for bad usage, 1 when the folders, the
// client core or the command line failed.
bool CKDAppShell::InitInstance(const std::vector<std::string>& args) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  CommandLine cl = ParseCommandLine(args);
  if (cl.kind == CommandLine::kUsage) {
    std::fprintf(stderr, "%s\n", CommandLineUsage());
    m_exit_code = 2;
    return false;
  }
  // Comes before folders, settings and logs are set up, so a start that hands over leaves them to
  // the running program.
  if (HandOverToRunningInstance(cl)) {
    m_exit_code = 0;
    return false;
  }

  // Before the first box: a signal while it is open must end the program.
  InstallQuitPaths();
  TrackActiveWindow();
  InstallRegConfigHook();
  Config& config = get_config();

  auto folder_failed = [](const std::string& dir) {
    std::string text = LoadString(IDS_NO_FOLDER_ACCESS);
    ReplaceAll(text, "$dir$", html_escape(dir));
    message_box(IDS_NO_FOLDER_ACCESS, text, MB_ICONHAND | MB_OK);
  };
  if (!InitFolders(config, DefaultFolderDefaults(), folder_failed, m_folders)) {
    message_box(IDS_NO_FOLDERS, LoadString(IDS_NO_FOLDERS), MB_ICONHAND | MB_OK);
    m_exit_code = 1;
    return false;
  }
  CStyleBox::set_folder(m_folders.system);
  CKDDialog::SetFolders(m_folders.system, m_folders.user);
  // Files that links may open with the desktop's programs.
  SetShellOpenFolders({m_folders.system, m_folders.user, m_folders.lists});

  thread_log().configure(config);
  jsyslog_init(kAppName, config, m_folders.user);
  tls().errors().set_name("FG thread");
  jsyslog(kLogNotice, "%s v%s startup - %s build %s [%s]", kAppName, GetVersionText(),
          GetBuildConfiguration(), GetBuildNumber(), GetBuildDate());
  thread_log() << "kd: ";
  thread_log().put_time();
  thread_log() << " " << kAppName << " startup ================================\n";

  // From here on ExitInstance has something to undo; a start that ends earlier just gets its exit
  // code back.
  m_started = true;
  InstallInputHooks();
  InstallHooks();

  if (!InstallStockContent(m_folders.system, m_folders.user, m_folders.lists))
    message_box(IDS_STOCK_COPY_FAILED, LoadString(IDS_STOCK_COPY_FAILED),
                MB_ICONEXCLAMATION | MB_OK);

  if (!ccore_startup(engine_services())) {
    message_box(0, "Failed to start client core", MB_ICONHAND | MB_OK);
    m_exit_code = 1;
    return false;
  }

  theAppSettings().Load(config);
  m_settings_loaded = true;
  InstallIdleHook();

  // The main window's share: the tray icon and the clock of "today".
  m_tray = std::make_unique<CKDTrayIcon>(
      [this](int id) { OnAppCommand(id); }, [this] { BringWindowToFront(); });
  m_tray->SetCustomizer([this](MenuModel& menu) { CustomizeFileMenu(menu, GetMenuLists()); });
  m_tray->SetTipSource(
      [this](int command, bool enabled) { return GetCommandTip(command, enabled); });
  if (CKDTrayIcon::Available()) m_tray->Show();
  m_today_timer = std::make_unique<QTimer>();
  QObject::connect(m_today_timer.get(), &QTimer::timeout, [] { refresh_today(); });
  m_today_timer->start(kTodayTimerMs);
  m_tip_timer = std::make_unique<QTimer>();
  QObject::connect(m_tip_timer.get(), &QTimer::timeout, [this] { UpdateTrayTip(); });
  m_tip_timer->start(kTipTimerMs);
  // A print alone ends with its page: it takes no other start's files.
  if (m_instance) {
    // For a print the test stops at its first half, so Listen is not called. Unlock follows either
    // way, also when Listen failed, so that other starts are not held up.
    if (cl.kind != CommandLine::kPrint &&
        !m_instance->Listen([this](const InstanceHandover& h) { OnHandover(h); }))
      log_or_stderr("kd: can't take hand-overs from other starts\n");
    m_instance->Unlock();
  }

  if (cl.kind != CommandLine::kPrint && GetSetting(settings::kSplashScreen)) {
    auto* splash = new CSplashScreenEx;
    splash->Create(nullptr, "", kSplashMs, CSplashScreenEx::kCenterScreen);
    if (splash->SetBitmap(kSplashBitmap, 255, 0, 255)) splash->Show();
    else splash->deleteLater();
  }

  LoadDataFiles();
  RegisterLinkScheme(false, DefaultLinkSchemePaths(), command_runner());

  if (!RunCommandLine(cl)) {
    m_exit_code = 1;
    return false;
  }
  // A print from the command line is the whole run.
  if (cl.kind == CommandLine::kPrint) {
    m_exit_code = 0;
    return false;
  }

  // Asked to end while a start-up box was open: straight to the exit.
  if (m_quitting) return true;
  // The report's box can be open when a request to quit arrives, hence the second test of
  // m_quitting after it.
  ShowRecoveryReport();
  if (m_quitting) return true;
  if (m_accounts->count() == 0 && GetSetting(settings::kAcctWizStartup) &&
      m_dialog_host->HasWizard())
    QMetaObject::invokeMethod(qApp, [this] {
      if (!m_quitting) OnAppCommand(cmd::kQuickAccountSetup);
    }, Qt::QueuedConnection);
  CheckVersionIfDue();
  return true;
}

// The m_started test makes a second call, or one after an early end, return the exit code and do
// nothing else. The order below follows who uses what: users and documents go before the client
// core, and the shutdown lines are written before the event log closes.
int CKDAppShell::ExitInstance() {
  if (!m_started) return m_exit_code;
  m_started = false;
  if (theColNamesCatalog().dirty()) theColNamesCatalog().Save();
  CloseAddrBook();
  // A failed save keeps the old file; its error goes to the log.
  if (theUserList().dirty() && !theUserList().Save(MakeUserPath("users.txt")))
    clear_errors();
  m_documents->CloseKeptDocuments();
  ccore_shutdown();
  thread_log() << "kd: ";
  thread_log().put_time();
  thread_log() << " " << kAppName << " shutdown ====== \n";
  jsyslog(kLogNotice, "shutdown");
  jsyslog_shutdown();
  RemoveInputHooks();
  CloseTrayMessages();
  m_tip_timer.reset();
  m_tray.reset();
  m_today_timer.reset();
  // Settings that were never read are not written over the user's.
  if (m_settings_loaded) theAppSettings().Save(get_config());
  // The links, the launch-failure hook and the message guard refer to this object, so none of them
  // may stay behind after the exit.
  SetAppLinks(nullptr);
  SetHttpAuthPrompter(nullptr);
  set_launch_failure_hook(nullptr);
  setMessageGuard(nullptr);
  return m_exit_code;
}

// ------------------------------------------------------------ folders

std::string CKDAppShell::MakeUserPath(std::string_view name) const {
  // A name that already has a folder is taken as it is, and so is any name while the user folder
  // is unknown. With the folder /home/u/q, users.txt becomes /home/u/q/users.txt, while
  // sub/users.txt stays unchanged.
  if (has_folder_part(name) || m_folders.user.empty()) return std::string(name);
  return make_fullpath(m_folders.user, name);
}

std::string CKDAppShell::MakeSystemPath(std::string_view name) const {
  if (has_folder_part(name) || m_folders.system.empty()) return std::string(name);
  return make_fullpath(m_folders.system, name);
}

// ------------------------------------------------------------ links

bool CKDAppShell::OpenLink(const std::string& text) {
  // False means either that the text could not be resolved or that the document host did not open
  // the target. No error is shown here; callers such as OnHandover report what is pending.
  LinkTarget t = ResolveLink(text, m_accounts.get());
  switch (t.kind) {
    case LinkTarget::kPath: return OpenDocumentFile(t.path);
    case LinkTarget::kList: return OpenList(t.dest);
    case LinkTarget::kError: return false;
  }
  return false;
}

bool CKDAppShell::OpenList(DestID dest) { return m_documents->OpenList(dest); }
bool CKDAppShell::OpenTemplateCopy(DestID dest) { return m_documents->OpenTemplateCopy(dest); }
bool CKDAppShell::GetListByReference(const std::string& text) {
  return m_documents->GetListByReference(text);
}
bool CKDAppShell::OpenDocumentFile(const std::string& path) {
  return m_documents->OpenDocumentFile(path);
}

// ------------------------------------------------------------ accounts

int32_t CKDAppShell::ChooseAccount(QWidget* parent, ID wanted) {
  // This id asks for no particular server, so it is replaced by an empty one, and the mismatch
  // test below is then skipped.
  ID local;
  local.set(1, true);
  if (wanted == local) wanted = ID();
  int32_t id = 0;
  // With no account the wizard makes one, with one there is nothing to choose, and from two on the
  // dialog asks. A result of 0 means that none was chosen.
  if (m_accounts->count() == 0) {
    id = RunAccountWizard(nullptr, parent);
  } else if (m_accounts->count() == 1) {
    id = m_accounts->account_at(0)->id;
  } else {
    id = m_dialog_host->ChooseAccountDialog(parent, 1, wanted);
  }
  if (id == 0) return 0;
  Account* a = m_accounts->find_account(id);
  if (a == nullptr) return 0;
  // An account that has not heard from its server yet has no id to differ.
  if (wanted.is_valid() && !a->serverid.empty() && a->serverid != wanted.str('M')) {
    if (ShowWarningBox(parent, IDW_SERVER_MISMATCH, {}, MB_OKCANCEL) == IDCANCEL) return 0;
  }
  // A stored password is enough. Without one the user is asked, and a refusal counts as no account
  // chosen.
  if (!a->has_password || a->password.empty()) {
    if (!m_dialog_host->AskPassword(parent, *a)) return 0;
  }
  return id;
}

int32_t CKDAppShell::RunAccountWizard(const Account* account, QWidget* parent) {
  auto fresh = std::make_unique<Account>();
  if (account != nullptr) *fresh = *account;
  if (!m_dialog_host->RunWizard(parent, *fresh)) return 0;
  // The id copied from the template is cleared, because this becomes an account of its own; the
  // caller gets the id that the added account carries.
  fresh->id = 0;
  fresh->temporary = false;
  Account* added = m_accounts->add_new_account(std::move(fresh), current_top_account_id());
  if (added == nullptr) return 0;
  OnAccountsChanged();
  return added->id;
}

bool CKDAppShell::EditAccount(int account_id, QWidget* parent) {
  Account* a = m_accounts->find_account(account_id);
  if (a == nullptr) {
    add_error(kErrAccountLost, std::to_string(account_id).c_str());
    ShowErrorBox(parent);
    return false;
  }
  // A dialog that edits this account already takes the focus instead; so
  // does the editor whose fields the account was made from for a check.
  for (CKDDialog* d : CKDDialog::OpenDialogs()) {
    // A dialog without these properties reads as 0, which stands for no account, so it does not
    // match.
    if (d && (d->property("quarnel_account").toInt() == account_id ||
              d->property("quarnel_checked_account").toInt() == account_id)) {
      d->activateWindow();
      d->setFocus();
      return false;
    }
  }
  if (!m_dialog_host->EditAccountDialog(parent, *a, false)) return false;
  OnAccountsChanged();
  return true;
}

int32_t CKDAppShell::NewAccount(const Account* tmpl, QWidget* parent) {
  auto fresh = std::make_unique<Account>();
  if (tmpl != nullptr) *fresh = *tmpl;
  // The last argument tells the dialog whether this is the first account. The fields go into a new
  // object that joins the set only after the dialog was accepted.
  if (!m_dialog_host->EditAccountDialog(parent, *fresh, m_accounts->count() == 0)) return 0;
  fresh->id = 0;
  Account* added = m_accounts->add_new_account(std::move(fresh), current_top_account_id());
  if (added == nullptr) return 0;
  OnAccountsChanged();
  return added->id;
}

void CKDAppShell::OnAccountsChanged() {
  // Before start-up has the folders there is no file to keep them in.
  if (!m_folders.user.empty()) m_accounts->save(MakeUserPath("accounts.xml"));
  if (m_dir_frame) m_dir_frame->Refresh();
}

std::string CKDAppShell::GetSupportEmail() const {
  return GetSetting(settings::kSupportEmail);
}

// ------------------------------------------------------------ commands

void CKDAppShell::SetLinkedList(std::string_view pair) { m_linked_list = std::string(pair); }

void CKDAppShell::SetMenuListRef(unsigned command, std::string ref) {
  m_menu_list_refs[command] = std::move(ref);
}

void CKDAppShell::ClearMenuListRefs() { m_menu_list_refs.clear(); }

void CKDAppShell::SetDisabledReason(int command, int string_id) {
  if (string_id != 0) m_disabled_reasons[command] = string_id;
  else m_disabled_reasons.erase(command);
}

void CKDAppShell::EnableCommand(QAction* action, bool enable, int reason_id) {
  if (action == nullptr) return;
  action->setEnabled(enable);
  // The action's data must hold its command id, since the reason is filed under it; enabling
  // clears an earlier reason.
  SetDisabledReason(action->data().toInt(), enable ? 0 : reason_id);
}

std::string CKDAppShell::GetCommandTip(int command, bool enabled) const {
  // Entries bound to a list come first: their tip describes the list, not the command, and is
  // empty when the document host cannot fill it in.
  auto ref = m_menu_list_refs.find(static_cast<unsigned>(command));
  if (ref != m_menu_list_refs.end()) {
    DestID dest(ref->second.c_str());
    std::string tip = LoadString(IDS_TIP_LAST_POSTED);
    // For a local list the posting date's placeholder becomes the text for "never" before
    // FillListTip gets the tip.
    if (dest.server.is_local()) ReplaceAll(tip, "$posted$", LoadString(IDS_NEVER));
    if (!m_documents->FillListTip(dest, tip)) return {};
    return tip;
  }
  // The command id is also the id of its prompt string; a command without one gets an empty
  // prompt.
  const char* prompt = LoadString(command);
  std::string reason;
  if (!enabled) {
    auto r = m_disabled_reasons.find(command);
    if (r != m_disabled_reasons.end()) {
      const char* why = LoadString(r->second);
      if (why != nullptr) reason = why;
    }
  }
  return MakeCommandTip(prompt != nullptr ? prompt : "", enabled, reason);
}

MenuLists CKDAppShell::GetMenuLists() {
  MenuLists lists;
  lists.dir = m_documents->DirectorySet();
  // What is filed here is what OnAppCommand and GetCommandTip look up when the menu entry is used.
  // The function captures this object, so the returned lists must not outlive the shell.
  lists.register_ref = [this](unsigned command, std::string pair) {
    SetMenuListRef(command, std::move(pair));
  };
  return lists;
}

bool CKDAppShell::ShowHelpTopic(std::string_view topic) {
  std::string page = make_fullpath(make_fullpath(m_folders.system, "help"), help::PageOf(topic));
  if (!m_folders.system.empty() && file_exists(page) && OpenLocalWithShell(page)) return true;
  add_error(kErrCantStartBrowser, page.c_str());
  return false;
}

// The application's commands: {first id, last id, handler, whether pending
// errors are shown after it}.
struct CKDAppShell::CommandEntry {
  // Both ends belong to the range, so a single command has the same id in both.
  int first;
  int last;
  void (*run)(CKDAppShell& shell, int command, QWidget* parent);
  // False leaves the command's errors on the stack, where OnIdle finds them.
  bool report = true;
};

const std::vector<CKDAppShell::CommandEntry>& CKDAppShell::CommandTable() {
  using S = CKDAppShell;
  // OnAppCommand takes the first entry whose range holds the command, so where ranges overlap the
  // earlier entry wins.
  static const std::vector<CommandEntry> table = {
      {cmd::kAppAbout, cmd::kAppAbout, [](S& s, int, QWidget* p) { s.m_dialog_host->About(p); }},
      {cmd::kMyLists, cmd::kMyLists, [](S& s, int, QWidget*) { s.ShowDirWindow(); }},
      {cmd::kFileNew, cmd::kFileNew, [](S& s, int, QWidget*) { s.m_documents->NewList(); }},
      {cmd::kNewBlankList, cmd::kNewBlankList,
       [](S& s, int, QWidget*) { s.m_documents->NewList(); }, false},
      {cmd::kFileOpen, cmd::kFileOpen, [](S& s, int, QWidget* p) { s.OnOpenListFiles(p); }},
      {cmd::kFilePrintSetup, cmd::kFilePrintSetup, [](S&, int, QWidget* p) { RunPrintSetup(p); }},
      {cmd::kAppExit, cmd::kAppExit, [](S& s, int, QWidget*) { s.CloseMainWindow(); }},
      {cmd::kAccounts, cmd::kAccounts,
       [](S& s, int, QWidget* p) { s.m_dialog_host->ChooseAccountDialog(p, 0, ID()); }},
      {cmd::kOptions, cmd::kOptions, [](S& s, int, QWidget* p) { s.m_dialog_host->Options(p); }},
      {cmd::kCheckVersion, cmd::kCheckVersion,
       [](S& s, int, QWidget* p) { RunVersionCheckDialog(p, s.docs_app()); }},
      {cmd::kViewLog, cmd::kViewLog, [](S& s, int, QWidget* p) { s.m_dialog_host->ViewLog(p); }},
      {cmd::kViewAppFiles, cmd::kViewAppFiles, [](S& s, int, QWidget* p) { s.OnViewAppFiles(p); }},
      {cmd::kViewListFiles, cmd::kViewListFiles,
       [](S& s, int, QWidget*) {
         if (!OpenLocalWithShell(s.m_folders.lists))
           add_error(kErrCantExplore, s.m_folders.lists.c_str());
       }},
      {cmd::kHelpOverview, cmd::kHelpOverview, &S::ShowHelpOfCommand},
      {cmd::kAboutTemplates, cmd::kAboutTemplates, &S::ShowHelpOfCommand},
      {cmd::kWebFirst, cmd::kWebLast,
       [](S&, int command, QWidget*) {
         std::string url = WebItemAddress(command);
         if (!url.empty()) OpenWithShell(url);
       }},
      {cmd::kQuickAccountSetup, cmd::kQuickAccountSetup,
       [](S& s, int, QWidget* p) { s.OnQuickAccountSetup(p); }},
      {cmd::kOpenLinkedList, cmd::kOpenLinkedList, [](S& s, int, QWidget*) { s.OnOpenLinkedList(); }},
  };
  return table;
}

// The result says whether the command belongs to the application, not whether it worked: a command
// that fails or throws still gives true. An id that is neither a list entry nor in the table gives
// false, and pending errors are then not shown here.
bool CKDAppShell::OnAppCommand(int command) {
  QWidget* parent = GetDialogParentWidget();
  bool mine = true;
  bool report = true;
  RunGuarded(parent, [&] {
    // A list entry of a menu opens its list (a template's as a copy).
    if (auto ref = m_menu_list_refs.find(static_cast<unsigned>(command));
        ref != m_menu_list_refs.end()) {
      // Template entries are told from other lists by the command range alone, both ends included.
      bool templ = command >= cmd::kNewListAnchor && command <= cmd::kNewListLast;
      DestID dest(ref->second.c_str());
      if (!dest.is_ok()) return;
      if (templ) OpenTemplateCopy(dest);
      else OpenList(dest);
      return;
    }
    for (const CommandEntry& e : CommandTable()) {
      if (command < e.first || command > e.last) continue;
      // Set before the run, so that it holds even when the handler throws.
      report = e.report;
      e.run(*this, command, parent);
      return;
    }
    mine = false;
    report = false;
  });
  if (report) ReportPendingErrors();
  return mine;
}

void CKDAppShell::ShowHelpOfCommand(CKDAppShell& shell, int command, QWidget*) {
  shell.ShowHelpTopic(help::CommandTopic(command));
}

void CKDAppShell::OnOpenListFiles(QWidget* parent) {
  PromptRequest req;
  req.kind = PromptRequest::kOpenFiles;
  req.id = IDS_OPEN_LIST_TITLE;
  req.text = LoadString(IDS_OPEN_LIST_TITLE);
  // The dialog is built only if the prompter runs this function. Cancel gives an empty list, and
  // the loop below then does nothing.
  std::vector<std::string> files = prompter().paths(req, [&] {
    QFileDialog dlg(parent, QString::fromStdString(req.text), QString::fromStdString(m_folders.lists),
                    QString::fromUtf8(LoadString(IDS_OPEN_LIST_FILTER)));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setDefaultSuffix(QStringLiteral("qns"));
    std::vector<std::string> out;
    if (dlg.exec() == QDialog::Accepted)
      for (const QString& f : dlg.selectedFiles()) out.push_back(f.toStdString());
    return out;
  });
  for (const std::string& f : files) {
    // Reporting after each file ties an error box to its file, and the remaining files are still
    // opened after a failure.
    OpenDocumentFile(f);
    ReportPendingErrors();
  }
}

void CKDAppShell::OnViewAppFiles(QWidget* parent) {
  std::string text = LoadMessageString(IDW_VIEW_APP_FILES);
  ReplaceAll(text, "$dir$", html_escape(m_folders.user));
  if (ShowWarningBox(parent, IDW_VIEW_APP_FILES, text, MB_OKCANCEL | MB_ICONASTERISK) == IDOK &&
      !OpenLocalWithShell(m_folders.user))
    add_error(kErrCantExplore, m_folders.user.c_str());
}

// With one account the wizard edits it (or adds it again when it went
// meanwhile); otherwise it makes a new one.
void CKDAppShell::OnQuickAccountSetup(QWidget* parent) {
  if (m_accounts->count() != 1) {
    RunAccountWizard(nullptr, parent);
    return;
  }
  // The wizard gets a copy, so giving up changes nothing. The account is looked up again by id
  // afterwards, because a pointer taken before the wizard ran might no longer be good.
  Account copy = *m_accounts->account_at(0);
  int32_t keep = copy.id;
  if (!m_dialog_host->RunWizard(parent, copy)) return;
  if (Account* a = m_accounts->find_account(keep)) {
    copy.id = keep;
    *a = copy;
  } else {
    copy.id = 0;
    m_accounts->add_new_account(std::make_unique<Account>(copy),
                                    current_top_account_id());
  }
  OnAccountsChanged();
}

void CKDAppShell::OnOpenLinkedList() {
  // Reads the pair that SetLinkedList left, so that call has to come first; a pair that does not
  // parse gives an error with its text.
  DestID dest(m_linked_list.c_str());
  if (dest.is_ok()) OpenList(dest);
  else add_error(kErrBadListName, m_linked_list.c_str());
}

// ------------------------------------------------------------ windows

QWidget* CKDAppShell::GetDirFrame() const {
  if (QWidget* w = m_documents->DirectoryWindow()) return w;
  return m_dir_frame.data();
}

void CKDAppShell::ForgetDirFrame() { m_dir_frame.clear(); }

void CKDAppShell::ShowDirWindow() {
  QWidget* frame = m_documents->ShowDirectoryWindow();
  if (frame == nullptr) frame = m_documents->DirectoryWindow();
  if (frame == nullptr) {
    if (!m_dir_frame) {
      m_dir_frame = new CKDDirFrameStandIn(
          [this](int id) { OnAppCommand(id); },
          [this](const std::string& pair) {
            // The click runs as a command, not as a direct OpenList, so it gets the same guard and
            // error report.
            SetLinkedList(pair);
            OnAppCommand(cmd::kOpenLinkedList);
          },
          [this] {
            // The pointer is cleared first, so that the next ShowDirWindow makes a new window.
            // OnFrameClosed can quit the program, so it waits in the queue until the window has
            // finished closing.
            ForgetDirFrame();
            QMetaObject::invokeMethod(qApp, [this] { OnFrameClosed(); }, Qt::QueuedConnection);
          });
      m_dir_frame->SetMenuSources(
          [this] { return GetMenuLists(); },
          [this](int command, bool enabled) { return GetCommandTip(command, enabled); });
      m_dir_frame->setAttribute(Qt::WA_DeleteOnClose);
    }
    frame = m_dir_frame.data();
  }
  frame->showNormal();
  frame->raise();
  frame->activateWindow();
}

void CKDAppShell::BringWindowToFront(const std::string& activation_token) {
  QWidget* target = nullptr;
  if (is_frame(QApplication::activeWindow())) target = QApplication::activeWindow();
  std::vector<QWidget*> frames;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (is_frame(w) && (w->isVisible() || w->isMinimized())) frames.push_back(w);
  if (frames.empty()) {
    ShowDirWindow();
    target = m_documents->DirectoryWindow();
    if (target == nullptr) target = m_dir_frame.data();
    if (target != nullptr && !activation_token.empty()) ActivateWindow(target, activation_token);
    return;
  }
  if (target == nullptr) target = frames.front();
  // Every frame is restored and raised, but the target is activated last, so that it ends up in
  // front. With list A active and list B minimized, B is restored and raised, and then A is
  // activated with the token.
  for (QWidget* w : frames) {
    if (w->isMinimized()) w->showNormal();
    if (w != target) w->raise();
  }
  ActivateWindow(target, activation_token);
}

void CKDAppShell::UpdateTrayTip() {
  if (!m_tray) return;
  int lists = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isWindow() && w->objectName() == QLatin1String("qnlist") && w->isVisible()) ++lists;
  m_tray->SetTip(TrayTipText(lists, RunningThreadCount() > 0));
}

int CKDAppShell::CountOpenDocuments() {
  int n = m_documents->CountOpenDocuments();
  if (m_dir_frame && m_dir_frame->isVisible()) ++n;
  return n;
}

// Tries the active window, then the last active one if it is still visible, then the directory. A
// main window is returned itself; for another window the answer is the window of its parent, so
// from a dialog over a list window it is the list window. An active window without a parent is
// returned as it is.
QWidget* CKDAppShell::GetDialogParentWidget() const {
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr && m_last_active != nullptr && m_last_active->isVisible())
    active = m_last_active;
  if (active == nullptr) {
    // At start-up the window manager may not have activated the directory
    // yet; a box with no parent then shows black under openbox.
    QWidget* dir = GetDirFrame();
    return dir != nullptr && dir->isVisible() ? dir : nullptr;
  }
  if (qobject_cast<QMainWindow*>(active) != nullptr) return active;
  QWidget* p = active->parentWidget();
  return p != nullptr ? p->window() : active;
}

void CKDAppShell::ReportPendingErrors() {
  if (any_errors()) ShowErrorBox(GetDialogParentWidget(), nullptr, nullptr, {}, 48);
}

void CKDAppShell::AddDialog(QWidget* dialog) {
  for (const auto& d : m_dialogs)
    if (d == dialog) return;
  m_dialogs.emplace_back(dialog);
}

void CKDAppShell::RemoveDialog(QWidget* dialog) {
  // Also sweeps out entries whose window has been destroyed, since a QPointer turns null then.
  std::erase_if(m_dialogs, [dialog](const QPointer<QWidget>& d) { return d.isNull() || d == dialog; });
}

void CKDAppShell::ShowRecoveryReport() {
  ListDir* dir = current_listdir();
  if (dir == nullptr) return;
  std::string items = MakeRecoveryItems(dir->recovery_report());
  if (items.empty()) return;
  std::string text = LoadSysMessage("RECOVERY_REPORT");
  ReplaceAll(text, "$msg$", items);
  ShowMessageBox(GetDialogParentWidget(), text, kAppName, 48);
}

// ------------------------------------------------------------ main window

void CKDAppShell::OnFrameClosed() {
  // The tray counts only if the icon was made, is shown and the desktop still has a tray;
  // otherwise the program could run on with neither a window nor an icon to reach it by.
  bool tray = m_tray && m_tray->visible() && CKDTrayIcon::Available();
  if (ShouldQuitWithoutFrames(CountOpenDocuments(), GetSetting(settings::kKeepInTray), tray))
    CloseMainWindow();
}

bool CKDAppShell::CanQuit() {
  WaitForBackground();
  return true;
}

void CKDAppShell::CloseMainWindow() {
  if (m_quitting) return;
  // Set before the wait, because the messages delivered there can lead back here; the second call
  // then returns at once.
  m_quitting = true;
  CanQuit();
  // Every loop on the stack ends, and with it each box's; one shown later
  // on the way out ends at once (until the main loop starts again, which
  // the program does not do once quitting).
  CloseModalBoxes();
  QCoreApplication::quit();
}

void CKDAppShell::CloseModalBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Each modal box is rejected, so the code that opened it sees a cancel and can unwind.
    auto* box = qobject_cast<QDialog*>(w);
    if (box != nullptr && box->isVisible() && box->isModal()) box->reject();
  }
}

void CKDAppShell::OnHandover(const InstanceHandover& handover) {
  if (handover.argument.empty()) {
    jsyslog(kLogNotice, "another start asked for a window");
    BringWindowToFront(handover.activation_token);
    return;
  }
  if (handover.print) {
    jsyslog(kLogNotice, "another start handed over the print of \"%s\"", handover.argument.c_str());
    // The print dialog runs from the event loop, not inside the socket's
    // signal.
    const std::string path = handover.argument;
    QMetaObject::invokeMethod(qApp, [this, path] {
      if (m_quitting) return;
      RunGuarded(GetDialogParentWidget(), [&] {
        if (!m_documents->PrintFile(path) && any_errors())
          ShowErrorBox(nullptr, nullptr, nullptr, LoadString(IDS_COMMAND_LINE_ERROR));
      });
      ReportPendingErrors();
    }, Qt::QueuedConnection);
    return;
  }
  jsyslog(kLogNotice, "another start handed over \"%s\"", handover.argument.c_str());
  RunGuarded(GetDialogParentWidget(), [&] { OpenLink(handover.argument); });
  ReportPendingErrors();
  // The window the argument opened comes forward with the token the
  // desktop gave that start.
  QWidget* front = QApplication::activeWindow();
  if (!handover.activation_token.empty() && is_frame(front))
    ActivateWindow(front, handover.activation_token);
}

void CKDAppShell::WaitForBackground() {
  // Waits for at most five sleeps of one second. A thread that ends after 2.5 seconds is reaped in
  // the fourth pass, at about 3 seconds, as a sleep is not cut short. The event loop does not run
  // here, so completions happen only through ReapFinishedThreads.
  CancelRunningThreads();
  bool cursor = false;
  int running = 0;
  for (int pass = 0; pass < 5; ++pass) {
    ReapFinishedThreads();
    running = RunningThreadCount();
    if (running == 0) break;
    if (!cursor && qApp != nullptr) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      cursor = true;
    }
    if (current_tls() != nullptr)
      thread_log() << "CKDApp::WaitForBackground: waiting for " << running
                   << " thread(s) to complete...\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  // Picks up what ended during the fifth sleep; threads still at work after it are no longer
  // waited for here.
  ReapFinishedThreads();
  running = RunningThreadCount();
  if (running > 0 && current_tls() != nullptr)
    thread_log() << "CKDApp::WaitForBackground: got bored waiting; getting out with "
                 << running << " threads apparently still active\n";
  if (cursor) QApplication::restoreOverrideCursor();
}

// ------------------------------------------------------------ seams

void CKDAppShell::SetDocumentHost(std::unique_ptr<CKDDocumentHost> host) {
  // A null host brings back the plain one, so m_documents can be used without a test.
  m_documents = host ? std::move(host) : std::make_unique<CKDDocumentHost>();
}

void CKDAppShell::SetFolders(AppFolders folders) {
  m_folders = std::move(folders);
  // The folders that links may open files from have to follow the new folders, as InitInstance
  // sets them for the first ones.
  SetShellOpenFolders({m_folders.system, m_folders.user, m_folders.lists});
}

void CKDAppShell::SetDialogHost(std::unique_ptr<CKDDialogHost> host) {
  m_dialog_host = host ? std::move(host) : std::make_unique<CKDDialogHost>();
}
