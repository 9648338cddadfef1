/*
 * Keeps the program's background threads in one table and lends the application to the documents
 * through a port that can outlive it. A request task joins an unstarted thread of its account or
 * gets a new one. AddThread gives the thread a slot and posts a message whose handler starts it; a
 * later message carrying the slot's index completes, joins and deletes it. The index ties these
 * steps together, so a thread stays in its slot until its completion has run. On destruction what
 * is left is cancelled and joined before the main window goes, and then the port is cut off.
 */
#include "client/kd/app/KDApp.h"

#include <exception>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/net/KDRequestSummary.h"
#include "client/kd/app/KDMainWnd.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/net/KDRequestThread.h"
#include "core/tls.h"
#include "platform/HttpTransfer.h"

namespace {

// One application at a time: its threads, messages and libcurl's global
// state are the process's. Nothing reaches the application through this.
bool g_app_alive = false;

// The application as the documents see it: each call goes to the
// application while it lives; once it is gone (Detach) the port answers as
// no application does.
class DocsAppOf final : public CKDDocsApp {
 public:
  explicit DocsAppOf(CKDApp& app) : m_app(&app) {}
  void Detach() { m_app = nullptr; }

  bool present() const override { return m_app != nullptr; }

  bool OnAppCommand(int command) override {
    return m_app ? m_app->OnAppCommand(command) : CKDDocsApp::OnAppCommand(command);
  }
  bool ShowHelpTopic(std::string_view topic) override {
    return m_app ? m_app->ShowHelpTopic(topic) : CKDDocsApp::ShowHelpTopic(topic);
  }
  void OnFrameClosed() override {
    if (m_app) m_app->OnFrameClosed();
  }
  void SetDisabledReason(int command, int string_id) override {
    if (m_app) m_app->SetDisabledReason(command, string_id);
  }
  bool quitting() const override { return m_app && m_app->quitting(); }
  std::string CommandTip(int command, bool enabled) const override {
    return m_app ? m_app->GetCommandTip(command, enabled) : std::string();
  }
  MenuLists GetMenuLists() override { return m_app ? m_app->GetMenuLists() : MenuLists(); }
  QWidget* DialogParent() const override {
    return m_app ? m_app->GetDialogParentWidget() : nullptr;
  }

  bool OpenLink(const std::string& text) override {
    return m_app ? m_app->OpenLink(text) : CKDDocsApp::OpenLink(text);
  }
  bool OpenList(DestID dest) override {
    return m_app ? m_app->OpenList(dest) : CKDDocsApp::OpenList(dest);
  }
  bool GetListByReference(const std::string& text) override {
    return m_app ? m_app->GetListByReference(text) : CKDDocsApp::GetListByReference(text);
  }
  void ReportPendingErrors() override {
    if (m_app) m_app->ReportPendingErrors();
  }
  QWidget* GetDirFrame() const override { return m_app ? m_app->GetDirFrame() : nullptr; }

  AccountSet& accounts() override { return m_app ? m_app->accounts() : CKDDocsApp::accounts(); }
  int32_t ChooseAccount(QWidget* parent, ID wanted) override {
    return m_app ? m_app->ChooseAccount(parent, wanted) : 0;
  }
  CKDDialogHost& dialogs_host() override {
    return m_app ? m_app->dialogs_host() : CKDDocsApp::dialogs_host();
  }
  int32_t NewAccount(const Account* tmpl, QWidget* parent) override {
    return m_app ? m_app->NewAccount(tmpl, parent) : 0;
  }
  bool EditAccount(int account_id, QWidget* parent) override {
    return m_app && m_app->EditAccount(account_id, parent);
  }
  void OnAccountsChanged() override {
    if (m_app) m_app->OnAccountsChanged();
  }

  int QueueRequestTask(std::unique_ptr<CKDRequestTask> task) override {
    return m_app ? m_app->QueueRequestTask(std::move(task))
                 : CKDDocsApp::QueueRequestTask(std::move(task));
  }
  int AddThread(CKDThread* thread) override {
    return m_app ? m_app->AddThread(thread) : CKDDocsApp::AddThread(thread);
  }
  // Without an application there is nothing to cancel, so the answer is true, as CKDApp gives for
  // an empty slot.
  bool CancelThread(int index) override { return !m_app || m_app->CancelThread(index); }
  int ThreadSlots() const override { return m_app ? m_app->ThreadSlots() : 0; }
  CKDThread* ThreadAt(int index) const override {
    return m_app ? m_app->ThreadAt(index) : nullptr;
  }

  void SetDialogParentHook(std::function<Target()> hook) override {
    if (m_app) m_app->SetDialogParentHook(std::move(hook));
  }
  void SetDirColumnViewerHook(DirColumnViewerHook hook) override {
    if (m_app) m_app->SetDirColumnViewerHook(std::move(hook));
  }
  CKDTValViewer* GetDirColumnViewer(int field, bool asked) const override {
    return m_app ? m_app->GetDirColumnViewer(field, asked) : nullptr;
  }
  void SetResignHook(ResignHook hook) override {
    // The hook is kept in the port, not in the application, so ResignList needs both a live
    // application and an installed hook before it calls it.
    if (m_app) m_resign = std::move(hook);
  }
  bool ResignList(const DestID& pair) override {
    return m_app && m_resign ? m_resign(pair) : CKDDocsApp::ResignList(pair);
  }

 private:
  CKDApp* m_app;
  ResignHook m_resign;
};

}  // namespace

CKDApp::CKDApp() {
  DEMAND_MSG(!g_app_alive, "a second application object");
  g_app_alive = true;
  m_docs_app = std::make_shared<DocsAppOf>(*this);
  http_global_init();  // before any worker uses libcurl
  m_main = std::make_unique<CKDMainWnd>(*this);
}

CKDApp::~CKDApp() {
  // Every thread is cancelled before the first Join, so that the workers wind down side by side;
  // cancelling and joining one at a time would add up their waits.
  for (CKDThread* t : m_threads)
    if (t != nullptr) t->Cancel();
  for (int i = 0; i < m_threads.size(); ++i) {
    CKDThread* t = m_threads.set(i, nullptr);
    if (t == nullptr) continue;
    t->Join();
    delete t;
  }
  // The threads were given this window to post to, so it goes only once the last worker has been
  // joined.
  m_main.reset();
  // Documents may still hold the shared port; from here on it no longer reaches into an object
  // being destroyed.
  static_cast<DocsAppOf&>(*m_docs_app).Detach();
  desktop_seams().clock = nullptr;
  g_app_alive = false;
}

Target CKDApp::MainTarget() const { return Target(m_main.get()); }

CKDThread* CKDApp::ThreadAt(int index) const {
  return index >= 0 && index < m_threads.size() ? m_threads.get(index) : nullptr;
}

int CKDApp::AddThread(CKDThread* thread) {
  DEMAND(thread != nullptr);
  // Index and window go into the thread before the start message is posted, since its end is
  // reported to that window by slot index.
  int index = m_threads.add_in_free_slot(thread);
  thread->set_index(index);
  thread->set_main_window(MainTarget());
  // Posting instead of starting here leaves the thread open for more tasks until the message is
  // handled; QueueRequestTask relies on that.
  postMessage(MainTarget(), kMsgStartThreads);
  return index;
}

void CKDApp::StartPendingThreads() {
  for (int i = 0; i < m_threads.size(); ++i) {
    CKDThread* t = m_threads.get(i);
    if (t == nullptr || t->started()) continue;
    t->Start();
    thread_log() << "Started thread #" << i << "\n";
  }
}

void CKDApp::OnThreadFinished(int index, int result) {
  CKDThread* t = ThreadAt(index);
  if (t == nullptr) return;
  // The slot is freed and the thread deleted whatever the completion does.
  std::exception_ptr failure;
  try {
    // The thread is still in its slot while its completion runs, so a thread added from there gets
    // another index.
    t->Complete(result);
  } catch (...) {
    failure = std::current_exception();
  }
  t->Join();
  m_threads.set(index, nullptr);
  delete t;
  // The error goes on to the caller only now; thrown earlier it would leave the slot taken and the
  // thread undeleted.
  if (failure) std::rethrow_exception(failure);
}

bool CKDApp::CancelThread(int index) {
  CKDThread* t = ThreadAt(index);
  return t == nullptr || t->Cancel();
}

// Two tasks for account 3 queued in a row share a thread: the first finds none and makes one, say
// in slot 0, the second finds it unstarted, and both calls return 0. Once that thread has started,
// a third task for account 3 gets a thread of its own.
int CKDApp::QueueRequestTask(std::unique_ptr<CKDRequestTask> task) {
  DEMAND(task != nullptr);
  int32_t account = task->account_id();
  for (int i = 0; i < m_threads.size(); ++i) {
    auto* rt = dynamic_cast<CKDRequestThread*>(m_threads.get(i));
    if (rt == nullptr || rt->started() || rt->Key() != account) continue;
    rt->AddTask(std::move(task));
    thread_log() << "piggybacked task onto request thread #" << i << "\n";
    return i;
  }
  auto rt = std::make_unique<CKDRequestThread>(account);
  rt->set_notify_window(GetDialogParent());
  // The presenter is looked up when the box is due, so one set with SetSummaryPresenter after the
  // thread was made still counts.
  rt->set_summary_presenter([this](const std::string& caption, const std::string& body, int code) {
    if (m_present_summary) {
      m_present_summary(caption, body, code);
    } else {
      ShowSummaryBox(GetDialogParentWidget(), caption, body, code);
    }
  });
  rt->AddTask(std::move(task));
  int index = AddThread(rt.release());
  thread_log() << "created new request thread #" << index << " for task\n";
  return index;
}

Target CKDApp::GetDialogParent() const {
  return m_dialog_parent ? m_dialog_parent() : Target();
}

// Adds one for each thread that has started and not completed. With one waiting, two at work and
// one completed the result is 2.
int CKDApp::RunningThreadCount() {
  int n = 0;
  for (CKDThread* t : m_threads) n += t != nullptr && t->started() && !t->completed();
  return n;
}

void CKDApp::CancelRunningThreads() {
  // One not started yet is cancelled too: it starts while the shell waits
  // and would otherwise hold up the exit until its server answered.
  for (CKDThread* t : m_threads)
    if (t != nullptr) t->Cancel();
}

// Delivers the posted messages now instead of from the event loop, so OnThreadFinished runs inside
// this call. Start messages are delivered too, which lets a cancelled thread that had not started
// yet come to its end.
void CKDApp::ReapFinishedThreads() { deliverPostedMessages(); }

void CKDApp::SetDialogParentHook(std::function<Target()> hook) {
  m_dialog_parent = std::move(hook);
}

CKDTValViewer* CKDApp::GetDirColumnViewer(int field, bool asked) const {
  return m_dir_column_viewer ? m_dir_column_viewer(field, asked) : nullptr;
}

void CKDApp::SetDirColumnViewerHook(DirColumnViewerHook hook) {
  m_dir_column_viewer = std::move(hook);
}

