// CKDRequestThread: the background thread that carries the request tasks
// of one account to its server in one request.
//
// Start (user-interface thread) lets every task make its operation, writes
// the request document and launches the worker; Run (worker) posts it;
// Complete (user-interface thread) reads the answer, hands each task its
// result and errors and finishes the tasks in order. With one task the
// task takes over all of the worker's errors; with several, when the
// worker's stack holds errors, one error box lists what could not be done.
//
// Ownership: the thread owns its tasks and its request (which owns the
// operations and its account copy); its destructor deletes the tasks, then
// the request.
// Threads: as CKDThread.

#ifndef QUARNEL_CLIENT_KD_NET_KDREQUESTTHREAD_H_
#define QUARNEL_CLIENT_KD_NET_KDREQUESTTHREAD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/ccore/MRequest.h"
#include "client/kd/net/KDHttp.h"
#include "client/kd/net/KDRequestTask.h"
#include "core/IndArray.h"

class CKDRequestThread : public CKDHttpThread {
 public:
  // The request takes a copy of the account with that id (when positive
  // and known).
  explicit CKDRequestThread(int32_t account_id);
  ~CKDRequestThread() override;

  bool Start() override;
  int Run() override;
  void Complete(int result) override;
  int Key() const override { return m_account_id; }

  // The box of a request whose several tasks were hit by errors: caption,
  // HTML body and the newest error's code (the prompter's id). Without one
  // a modal error box with no parent shows it.
  using SummaryPresenter =
      std::function<void(const std::string& caption, const std::string& body, int code)>;
  void set_summary_presenter(SummaryPresenter present) { m_present_summary = std::move(present); }

  // Appends a task. REQUIRES: not started.
  void AddTask(std::unique_ptr<CKDRequestTask> task);
  int TaskCount() const { return m_tasks.size(); }
  CKDRequestTask* TaskAt(int i) const { return m_tasks.get(i); }

  // The worker's error stack (read after the worker ended).
  ErrorStack& GetErrorStack() { return GetWorkerErrors(); }
  MRequest& request() { return *m_request; }


 private:
  int32_t m_account_id;
  OwningIndArray<CKDRequestTask> m_tasks;
  std::unique_ptr<MRequest> m_request;
  bool m_submitted = false;
  SummaryPresenter m_present_summary;
};

#endif  // QUARNEL_CLIENT_KD_NET_KDREQUESTTHREAD_H_
