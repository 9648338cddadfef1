// CKDDocsApp: the application as the documents, their frames, their
// dialogs and the threads' dialogs see it: its commands and links, its
// accounts, its request queue and thread table, its menus' lists and tips,
// and the hooks the frames host and the directory document install.
//
// The port is handed in where objects are made: the program gives the
// application's to the hosts, the list template gives its own to each
// document, frames take their document's, dialogs the one of whoever opens
// them. The base class is the port of no application: it handles no
// command, has no accounts, runs no thread, and a request task queued to
// it is a demand error. CKDApp gives one that forwards to it while it
// lives and acts as no application once it is gone, so a document, frame
// or queued call that outlives the application finds no dangling one.
//
// Ownership: shared by whoever holds it. Threads: the user-interface
// thread only.

#ifndef QUARNEL_CLIENT_KD_NET_DOCSAPP_H_
#define QUARNEL_CLIENT_KD_NET_DOCSAPP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/kd/ui/MenuBuild.h"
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
  virtual ~CKDDocsApp();
  CKDDocsApp(const CKDDocsApp&) = delete;
  CKDDocsApp& operator=(const CKDDocsApp&) = delete;

  // Whether an application answers behind the port (the application's
  // commands are enabled only then).
  virtual bool present() const { return false; }

  // --------------------------------------------------------- commands
  // The application's end of command routing; true when handled.
  virtual bool OnAppCommand(int command);
  virtual bool ShowHelpTopic(std::string_view topic);
  // A frame closed: the program may end (CKDAppShell::OnFrameClosed).
  virtual void OnFrameClosed() {}
  // A disabled command's reason for its tip (a string id; 0 forgets it).
  virtual void SetDisabledReason(int command, int string_id);
  // The program is closing its windows.
  virtual bool quitting() const { return false; }
  // A command's tip in a menu or on a tool button; empty for none.
  virtual std::string CommandTip(int command, bool enabled) const;
  // The directory and the registration of the list pop-ups' entries;
  // empty without an application.
  virtual MenuLists GetMenuLists();
  // The parent of the boxes the application shows; NULL for none.
  virtual QWidget* DialogParent() const { return nullptr; }

  // --------------------------------------------------------- links
  // Errors stay on the thread's stack for the caller.
  virtual bool OpenLink(const std::string& text);
  virtual bool OpenList(DestID dest);
  virtual bool GetListByReference(const std::string& text);
  virtual void ReportPendingErrors() {}
  // The directory's window, NULL when it is not open.
  virtual QWidget* GetDirFrame() const { return nullptr; }

  // --------------------------------------------------------- accounts
  // No application: an empty set of its own.
  virtual AccountSet& accounts();
  // The account to use for a list of server wanted (0: any); 0 for none.
  virtual int32_t ChooseAccount(QWidget* parent, ID wanted);
  // The account dialogs (client/kd/base/ShellHosts.h).
  virtual CKDDialogHost& dialogs_host();
  virtual int32_t NewAccount(const Account* tmpl, QWidget* parent);
  virtual bool EditAccount(int account_id, QWidget* parent);
  // The account set changed: saved, menus and tips follow.
  virtual void OnAccountsChanged() {}

  // --------------------------------------------------------- requests
  // Takes the task into a request thread of its account; that thread's
  // index in the table. REQUIRES: present().
  virtual int QueueRequestTask(std::unique_ptr<CKDRequestTask> task);
  // Takes the thread into the table (the table owns it from then on);
  // its index, or -1 when no application runs it (the thread is deleted).
  virtual int AddThread(CKDThread* thread);
  // Cancel of the thread in that slot; true when there is none.
  virtual bool CancelThread(int index);
  // The thread table: its size and a slot (NULL when free).
  virtual int ThreadSlots() const { return 0; }
  virtual CKDThread* ThreadAt(int index) const;

  // --------------------------------------------------------- frames' hooks
  // The frames host installs them while it lives (empty removes them):
  // the window new request threads report to, and the viewer the
  // directory's grid shows a field with.
  using DirColumnViewerHook = std::function<CKDTValViewer*(int field, bool asked)>;
  virtual void SetDialogParentHook(std::function<Target()> hook);
  virtual void SetDirColumnViewerHook(DirColumnViewerHook hook);
  // NULL without a directory frame.
  virtual CKDTValViewer* GetDirColumnViewer(int field, bool asked) const;
  // The directory document installs its resign while it lives (empty
  // removes it), for a list document's Resign and Keep Copy.
  using ResignHook = std::function<bool(const DestID& pair)>;
  virtual void SetResignHook(ResignHook hook);
  // Resigns the pair on the server: true when the resign started; false
  // with its error on the thread's stack (1213 when no directory resigns).
  virtual bool ResignList(const DestID& pair);
};

// The port of no application, shared; what a document made without one
// holds.
std::shared_ptr<CKDDocsApp> NoApplication();

#endif  // QUARNEL_CLIENT_KD_NET_DOCSAPP_H_
