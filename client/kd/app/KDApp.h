// CKDApp: the application object. Start-up, shutdown, links and commands
// are the shell's (client/kd/app/KDAppShell.h); this part holds the table of
// background threads, the request queue, the hidden main window that
// receives what threads post, and the automatic version check.
//
// The thread table is an IndArray of CKDThread pointers that the
// application owns; a freed slot holds NULL and is reused. Threads are
// added, started, completed and deleted on the user-interface thread only
// (see client/kd/net/KDThread.h for the life of one). Request tasks queued for
// one account before the main window handles 0x806D travel in one request.
//
// Exactly one CKDApp exists at a time; whoever makes it hands it (or its
// port, docs_app()) to what needs it, and there is no global way to it. It
// needs a QCoreApplication (or QApplication) for its messages.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_APP_KDAPP_H_
#define QUARNEL_CLIENT_KD_APP_KDAPP_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "client/kd/app/KDAppShell.h"
#include "client/kd/net/KDRequestThread.h"
#include "client/kd/net/KDThread.h"
#include "core/IndArray.h"
#include "core/utctime.h"
#include "platform/ThreadMessages.h"

class CKDDocsApp;
class CKDMainWnd;
class CKDRequestTask;
class CKDTValViewer;

class CKDApp : public CKDAppShell {
 public:
  // Makes the hidden main window. REQUIRES: no other CKDApp exists.
  CKDApp();
  // Cancels the threads still in the table, waits for their workers and
  // deletes them (without their completions).
  ~CKDApp() override;
  CKDApp(const CKDApp&) = delete;
  CKDApp& operator=(const CKDApp&) = delete;

  CKDMainWnd& GetMainWnd() { return *m_main; }
  Target MainTarget() const;

  // Takes the thread into the first free slot (else a new one), writes the
  // index into it and posts 0x806D to the main window. Returns the index.
  int AddThread(CKDThread* thread);
  // Handler of 0x806D: Start for every registered thread not yet started,
  // in index order.
  void StartPendingThreads();
  // Handler of 0x8069: Complete(result) for the thread in slot index, then
  // waits for its worker to leave, frees the slot and deletes the thread.
  // An index outside the table or an empty slot is ignored.
  void OnThreadFinished(int index, int result);
  // Cancel of the thread in slot index; true when there is none.
  bool CancelThread(int index);
  // Puts the task into the not yet started request thread of its account,
  // else into a new one (notifying the dialog parent); returns that
  // thread's index. The thread owns the task from here on.
  int QueueRequestTask(std::unique_ptr<CKDRequestTask> task);

  // At start-up (the shell's last step): registers a version check (notifying the main window)
  // when "Settings"/"VersionCheckAuto" is on, the machine is online and
  // "System"/"LastVersionCheck" is missing or at least
  // "System"/"VersionCheckDays" (default 7) UTC days old.
  void CheckVersionIfDue() override;

  // The window that new request threads report to: the active frame's
  // receiver, or none. The frames install the hook. (Boxes go over the
  // shell's GetDialogParentWidget.)
  Target GetDialogParent() const;
  void SetDialogParentHook(std::function<Target()> hook);

  // The viewer that the directory frame's grid shows a field with
  // (CKDGrid::GetFieldViewer with asked as same_type), so that other
  // windows show the directory's values as it does; nullptr without a
  // directory frame. The frames install the hook.
  using DirColumnViewerHook = std::function<CKDTValViewer*(int field, bool asked)>;
  CKDTValViewer* GetDirColumnViewer(int field, bool asked) const;
  void SetDirColumnViewerHook(DirColumnViewerHook hook);

  // The box of a request whose several tasks were hit by errors (see
  // CKDRequestThread::set_summary_presenter); empty: an error box over the
  // dialog parent. Tests replace it.
  void SetSummaryPresenter(CKDRequestThread::SummaryPresenter present) {
    m_present_summary = std::move(present);
  }

  // The application as the documents see it (client/kd/net/DocsApp.h); it
  // answers as no application once this is gone.
  std::shared_ptr<CKDDocsApp> docs_app() const override { return m_docs_app; }
  // The version check's clock (desktop_seams().clock) and connectivity
  // test (tests replace them). Online when no network backend can tell.
  UTCtime Now() const;
  void SetOnlineTest(std::function<bool()> online);
  bool IsOnline() const;

  // The table, for tests and for shutdown.
  int ThreadSlots() const { return m_threads.size(); }
  CKDThread* ThreadAt(int index) const;

 protected:
  // For the shell's WaitForBackground: started threads not yet completed;
  // Cancel on every thread in the table, started or not; the completions
  // of those that have posted their end.
  int RunningThreadCount() override;
  void CancelRunningThreads() override;
  void ReapFinishedThreads() override;

 private:
  IndArray<CKDThread> m_threads;
  std::unique_ptr<CKDMainWnd> m_main;
  std::shared_ptr<CKDDocsApp> m_docs_app;
  CKDRequestThread::SummaryPresenter m_present_summary;
  std::function<Target()> m_dialog_parent;
  DirColumnViewerHook m_dir_column_viewer;
  std::function<bool()> m_online;
};

#endif  // QUARNEL_CLIENT_KD_APP_KDAPP_H_
