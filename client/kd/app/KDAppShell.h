// CKDAppShell: the application's start-up and shutdown, its links and
// commands, the tray icon and the directory window. CKDApp derives from it
// (client/kd/app/KDApp.h), so these are CKDApp's operations.
//
// Start-up (InitInstance) makes sure one program runs per user, sets up the
// folders, the thread's record and the logs, starts the list engine, loads
// the data files, registers the link scheme, carries out the command line
// and offers the recovery report and the account set-up. Shutdown
// (ExitInstance) saves what changed and stops everything in reverse, and
// does nothing when start-up never got as far as the logs.
//
// Ownership: the shell owns the account set, the tray icon, the instance
// checker, the document and dialog hosts and the stand-in directory
// window. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_APP_KDAPPSHELL_H_
#define QUARNEL_CLIENT_KD_APP_KDAPPSHELL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "client/kd/app/AppFolders.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/app/ShellRules.h"
#include "client/kd/base/command_ids.h"
#include "core/ids.h"

class Account;
class AccountSet;
class CInstanceChecker;
class CKDDialogHost;
class CKDDirFrameStandIn;
class CKDDocumentHost;
class CKDTrayIcon;
class CKeyringNotice;
class CredentialStore;
class QSocketNotifier;
class QTimer;
struct InstanceHandover;

class CKDAppShell : public CKDAppLinks {
 public:
  CKDAppShell();
  ~CKDAppShell() override;

  // The steps of start-up; false ends the process with exit_code().
  // args: the command line without the program name.
  bool InitInstance(const std::vector<std::string>& args);
  // Shutdown; nothing unless start-up reached the logs. Returns the code
  // the process ends with.
  int ExitInstance();
  int exit_code() const { return m_exit_code; }
  bool started() const { return m_started; }
  // The program is closing (CloseMainWindow ran).
  bool quitting() const { return m_quitting; }

  // --------------------------------------------------------- folders
  const AppFolders& folders() const { return m_folders; }
  // name in the user (system) folder; an absolute name is kept.
  std::string MakeUserPath(std::string_view name) const;
  std::string MakeSystemPath(std::string_view name) const;

  // --------------------------------------------------------- links
  // A path (opened as a file) or a "quarnel:" link; errors stay on the
  // thread's stack for the caller.
  bool OpenLink(const std::string& text);
  bool OpenList(DestID dest);
  bool OpenTemplateCopy(DestID dest);
  bool GetListByReference(const std::string& text);
  bool OpenDocumentFile(const std::string& path);

  // --------------------------------------------------------- accounts
  AccountSet& accounts() { return *m_accounts; }
  // The account to use for a list of server wanted (0: any); 0 for none.
  int32_t ChooseAccount(QWidget* parent, ID wanted);
  int32_t RunAccountWizard(const Account* account, QWidget* parent);
  bool EditAccount(int account_id, QWidget* parent) override;
  int32_t NewAccount(const Account* tmpl, QWidget* parent);
  void OnAccountsChanged();
  std::string GetSupportEmail() const;

  // --------------------------------------------------------- commands
  // Runs an application command (guarded; pending errors shown after).
  // True when the command is the application's.
  bool OnAppCommand(int command) override;
  bool ShowHelpTopic(std::string_view topic) override;
  void SetLinkedList(std::string_view pair) override;
  const std::string& linked_list() const { return m_linked_list; }
  std::string GetCommandTip(int command, bool enabled) const;
  // The application as the documents see it; the shell alone is no
  // application.
  virtual std::shared_ptr<CKDDocsApp> docs_app() const { return NoApplication(); }
  // The list pop-ups' directory (the document host's) and their
  // registration (SetMenuListRef).
  MenuLists GetMenuLists();
  void SetMenuListRef(unsigned command, std::string ref);
  void ClearMenuListRefs();
  // A non-zero string id is kept as the reason; 0 forgets it.
  void SetDisabledReason(int command, int string_id);
  // Enables or disables the action and records the reason (0 when enabled).
  void EnableCommand(class QAction* action, bool enable, int reason_id);

  // --------------------------------------------------------- windows
  void ShowDirWindow();
  // Every frame is restored and raised, the active (else the first) one
  // activated, with the activation token another start was given when
  // there is one; without a frame the directory window shows.
  void BringWindowToFront(const std::string& activation_token = {});
  // The tray icon's tip follows the open lists and running requests.
  void UpdateTrayTip();
  QWidget* GetDirFrame() const;
  void ForgetDirFrame();
  int CountOpenDocuments();
  QWidget* GetDialogParentWidget() const;
  void ReportPendingErrors();
  void AddDialog(QWidget* dialog);
  void RemoveDialog(QWidget* dialog);
  const std::vector<QPointer<QWidget>>& dialogs() const { return m_dialogs; }
  void ShowRecoveryReport();
  CKDTrayIcon* tray() const { return m_tray.get(); }

  // --------------------------------------------------------- main window
  // A frame closed (0x806F): quits unless a frame is left or the user keeps
  // the program in the tray (and there is a tray).
  void OnFrameClosed();
  // Waits for background work (cancelled first); always true.
  bool CanQuit();
  // CanQuit, then ends the event loop.
  void CloseMainWindow();
  // A second instance's hand-over.
  void OnHandover(const InstanceHandover& handover);
  // Background work: cancels every running thread, then up to five
  // rounds of one second for them to end.
  void WaitForBackground();

  // --------------------------------------------------------- seams
  void SetDocumentHost(std::unique_ptr<CKDDocumentHost> host);
  void SetDialogHost(std::unique_ptr<CKDDialogHost> host);
  // The three folders without start-up (tests); the desktop may open what
  // lies in them.
  void SetFolders(AppFolders folders);
  CKDDocumentHost& documents() { return *m_documents; }
  CKDDialogHost& dialogs_host() { return *m_dialog_host; }

 protected:
  // The thread table lives with the threads (CKDApp): the shell asks it.
  virtual int RunningThreadCount() = 0;
  virtual void CancelRunningThreads() = 0;
  // Completes and frees what has finished.
  virtual void ReapFinishedThreads() = 0;
  // The last step of start-up.
  virtual void CheckVersionIfDue() {}

 private:
  bool HandOverToRunningInstance(const CommandLine& cl);
  bool LoadDataFiles();
  bool RunCommandLine(const CommandLine& cl);
  void InstallHooks();
  // Signals and the session's quit (once).
  void InstallQuitPaths();
  void TrackActiveWindow();
  void InstallIdleHook();
  // Rejects every modal dialog that is showing.
  void CloseModalBoxes();
  void OnIdle();
  // OnAppCommand's table and the handlers longer than a line.
  struct CommandEntry;
  static const std::vector<CommandEntry>& CommandTable();
  static void ShowHelpOfCommand(CKDAppShell& shell, int command, QWidget* parent);
  void OnOpenListFiles(QWidget* parent);
  void OnViewAppFiles(QWidget* parent);
  void OnQuickAccountSetup(QWidget* parent);
  void OnOpenLinkedList();

  bool m_started = false;
  bool m_settings_loaded = false;
  int m_exit_code = 0;
  AppFolders m_folders;
  std::unique_ptr<CInstanceChecker> m_instance;
  std::unique_ptr<CredentialStore> m_credentials;  // outlives m_accounts
  std::unique_ptr<AccountSet> m_accounts;
  std::unique_ptr<CKeyringNotice> m_keyring_notice;  // before m_credentials goes
  std::unique_ptr<CKDTrayIcon> m_tray;
  std::unique_ptr<CKDDocumentHost> m_documents;
  std::unique_ptr<CKDDialogHost> m_dialog_host;
  QPointer<CKDDirFrameStandIn> m_dir_frame;
  std::vector<QPointer<QWidget>> m_dialogs;
  std::map<unsigned, std::string> m_menu_list_refs;
  std::map<int, int> m_disabled_reasons;
  std::string m_linked_list;
  std::unique_ptr<QTimer> m_tip_timer;
  std::unique_ptr<QTimer> m_today_timer;
  std::unique_ptr<QSocketNotifier> m_term_notifier;
  bool m_idle_posted = false;
  bool m_quitting = false;
  QPointer<QWidget> m_last_active;
  bool m_quit_paths_installed = false;
};

#endif  // QUARNEL_CLIENT_KD_APP_KDAPPSHELL_H_
