#include "client/kd/app/KDApp.h"

#include <exception>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/base/DocsApp.h"
#include "client/kd/app/KDMainWnd.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/net/KDRequestThread.h"
#include "core/tls.h"
#include "platform/HttpTransfer.h"

namespace {

CKDApp* g_app = nullptr;

// The application as the documents see it: each call goes to the
// application that owns this.
class DocsAppOf final : public CKDDocsApp {
 public:
  explicit DocsAppOf(CKDApp& app) : m_app(app) {}

  bool OnAppCommand(int command) override { return m_app.OnAppCommand(command); }
  bool ShowHelpTopic(std::string_view topic) override { return m_app.ShowHelpTopic(topic); }
  void OnFrameClosed() override { m_app.OnFrameClosed(); }
  void SetDisabledReason(int command, int string_id) override {
    m_app.SetDisabledReason(command, string_id);
  }
  bool quitting() const override { return m_app.quitting(); }

  bool OpenLink(const std::string& text) override { return m_app.OpenLink(text); }
  bool OpenList(DestID dest) override { return m_app.OpenList(dest); }
  bool GetListByReference(const std::string& text) override {
    return m_app.GetListByReference(text);
  }
  void ReportPendingErrors() override { m_app.ReportPendingErrors(); }
  QWidget* GetDirFrame() const override { return m_app.GetDirFrame(); }

  AccountSet& accounts() override { return m_app.accounts(); }
  int32_t ChooseAccount(QWidget* parent, ID wanted) override {
    return m_app.ChooseAccount(parent, wanted);
  }
  CKDDialogHost& dialogs_host() override { return m_app.dialogs_host(); }
  int32_t NewAccount(const Account* tmpl, QWidget* parent) override {
    return m_app.NewAccount(tmpl, parent);
  }
  bool EditAccount(int account_id, QWidget* parent) override {
    return m_app.EditAccount(account_id, parent);
  }
  void OnAccountsChanged() override { m_app.OnAccountsChanged(); }

  int QueueRequestTask(std::unique_ptr<CKDRequestTask> task) override {
    return m_app.QueueRequestTask(std::move(task));
  }
  bool CancelThread(int index) override { return m_app.CancelThread(index); }
  int ThreadSlots() const override { return m_app.ThreadSlots(); }
  CKDThread* ThreadAt(int index) const override { return m_app.ThreadAt(index); }

  void SetDialogParentHook(std::function<Target()> hook) override {
    m_app.SetDialogParentHook(std::move(hook));
  }
  void SetDirColumnViewerHook(DirColumnViewerHook hook) override {
    m_app.SetDirColumnViewerHook(std::move(hook));
  }
  CKDTValViewer* GetDirColumnViewer(int field, bool asked) const override {
    return m_app.GetDirColumnViewer(field, asked);
  }

 private:
  CKDApp& m_app;
};

}  // namespace

CKDApp::CKDApp() {
  DEMAND_MSG(g_app == nullptr, "a second application object");
  g_app = this;
  m_docs_app = std::make_unique<DocsAppOf>(*this);
  desktop_seams().docs_app = m_docs_app.get();
  http_global_init();  // before any worker uses libcurl
  m_main = std::make_unique<CKDMainWnd>(*this);
  DesktopSeams& seams = desktop_seams();
  seams.dialog_parent = [this] { return GetDialogParentWidget(); };
  seams.add_thread = [this](CKDThread* thread) { return AddThread(thread); };
  seams.cancel_thread = [this](int index) { return CancelThread(index); };
  seams.command_tip = [this](int command, bool enabled) { return GetCommandTip(command, enabled); };
  seams.menu_lists = [this] {
    MenuLists lists;
    lists.dir = documents().DirectorySet();
    lists.register_ref = [this](unsigned command, std::string pair) {
      SetMenuListRef(command, std::move(pair));
    };
    return lists;
  };
}

CKDApp::~CKDApp() {
  for (CKDThread* t : m_threads)
    if (t != nullptr) t->Cancel();
  for (int i = 0; i < m_threads.size(); ++i) {
    CKDThread* t = m_threads.set(i, nullptr);
    if (t == nullptr) continue;
    t->Join();
    delete t;
  }
  m_main.reset();
  DesktopSeams& seams = desktop_seams();
  seams.dialog_parent = nullptr;
  seams.add_thread = nullptr;
  seams.cancel_thread = nullptr;
  seams.command_tip = nullptr;
  seams.menu_lists = nullptr;
  seams.clock = nullptr;
  seams.docs_app = nullptr;
  g_app = nullptr;
}

CKDApp* CKDApp::Get() { return g_app; }

Target CKDApp::MainTarget() const { return Target(m_main.get()); }

CKDThread* CKDApp::ThreadAt(int index) const {
  return index >= 0 && index < m_threads.size() ? m_threads.get(index) : nullptr;
}

int CKDApp::AddThread(CKDThread* thread) {
  DEMAND(thread != nullptr);
  int index = m_threads.add_in_free_slot(thread);
  thread->set_index(index);
  thread->set_main_window(MainTarget());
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
    t->Complete(result);
  } catch (...) {
    failure = std::current_exception();
  }
  t->Join();
  m_threads.set(index, nullptr);
  delete t;
  if (failure) std::rethrow_exception(failure);
}

bool CKDApp::CancelThread(int index) {
  CKDThread* t = ThreadAt(index);
  return t == nullptr || t->Cancel();
}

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
  rt->AddTask(std::move(task));
  int index = AddThread(rt.release());
  thread_log() << "created new request thread #" << index << " for task\n";
  return index;
}

Target CKDApp::GetDialogParent() const {
  return m_dialog_parent ? m_dialog_parent() : Target();
}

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

