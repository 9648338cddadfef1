// CKDDocsApp: what the documents, their frames and the account dialogs
// (client/kd/docs/) ask of the application: its commands and links, its
// accounts, its request queue and thread table, and the hooks the frames
// host installs. CKDApp gives one (client/kd/app/KDApp.h) and puts it in
// desktop_seams().docs_app while it lives; a test may put a fake there.
// With none, the documents do without: commands not their own do nothing.
//
// Ownership: the application owns the one it gives; the seams record only
// points to it. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_BASE_DOCSAPP_H_
#define QUARNEL_CLIENT_KD_BASE_DOCSAPP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/ids.h"
#include "platform/ThreadMessages.h"

class Account;
class AccountSet;
class CKDDialogHost;
class CKDRequestTask;
class CKDTValViewer;
class CKDThread;
class QWidget;

class CKDDocsApp {
 public:
  CKDDocsApp() = default;
  virtual ~CKDDocsApp() = default;
  CKDDocsApp(const CKDDocsApp&) = delete;
  CKDDocsApp& operator=(const CKDDocsApp&) = delete;

  // --------------------------------------------------------- commands
  // The application's end of command routing; true when handled.
  virtual bool OnAppCommand(int command) = 0;
  virtual bool ShowHelpTopic(std::string_view topic) = 0;
  // A frame closed: the program may end (CKDAppShell::OnFrameClosed).
  virtual void OnFrameClosed() = 0;
  // A disabled command's reason for its tip (a string id; 0 forgets it).
  virtual void SetDisabledReason(int command, int string_id) = 0;
  // The program is closing its windows.
  virtual bool quitting() const = 0;

  // --------------------------------------------------------- links
  // Errors stay on the thread's stack for the caller.
  virtual bool OpenLink(const std::string& text) = 0;
  virtual bool OpenList(DestID dest) = 0;
  virtual bool GetListByReference(const std::string& text) = 0;
  virtual void ReportPendingErrors() = 0;
  // The directory's window, NULL when it is not open.
  virtual QWidget* GetDirFrame() const = 0;

  // --------------------------------------------------------- accounts
  virtual AccountSet& accounts() = 0;
  // The account to use for a list of server wanted (0: any); 0 for none.
  virtual int32_t ChooseAccount(QWidget* parent, ID wanted) = 0;
  // The account dialogs (client/kd/base/ShellHosts.h).
  virtual CKDDialogHost& dialogs_host() = 0;
  virtual int32_t NewAccount(const Account* tmpl, QWidget* parent) = 0;
  virtual bool EditAccount(int account_id, QWidget* parent) = 0;
  // The account set changed: saved, menus and tips follow.
  virtual void OnAccountsChanged() = 0;

  // --------------------------------------------------------- requests
  // Takes the task into a request thread of its account; that thread's
  // index in the table.
  virtual int QueueRequestTask(std::unique_ptr<CKDRequestTask> task) = 0;
  // Cancel of the thread in that slot; true when there is none.
  virtual bool CancelThread(int index) = 0;
  // The thread table: its size and a slot (NULL when free).
  virtual int ThreadSlots() const = 0;
  virtual CKDThread* ThreadAt(int index) const = 0;

  // --------------------------------------------------------- frames' hooks
  // The frames host installs them while it lives (empty removes them):
  // the window new request threads report to, and the viewer the
  // directory's grid shows a field with.
  using DirColumnViewerHook = std::function<CKDTValViewer*(int field, bool asked)>;
  virtual void SetDialogParentHook(std::function<Target()> hook) = 0;
  virtual void SetDirColumnViewerHook(DirColumnViewerHook hook) = 0;
  // NULL without a directory frame.
  virtual CKDTValViewer* GetDirColumnViewer(int field, bool asked) const = 0;
};

#endif  // QUARNEL_CLIENT_KD_BASE_DOCSAPP_H_
