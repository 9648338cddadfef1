/*
 * Gathers the tasks of one account into a single posted document and spreads the answer back over
 * them. Start lets each task add its part to the shared request, then writes the whole once to
 * request_tape, so tasks must be added before it. m_submitted is set only when the request reached
 * the prepared state; it decides whether Run transfers anything and whether Complete reads an
 * answer. The tasks are finished either way.
 */
#include "client/kd/net/KDRequestThread.h"

#include <cstdio>

#include "client/ccore/Accounts.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/net/KDRequestSummary.h"
#include "core/tls.h"

CKDRequestThread::CKDRequestThread(int32_t account_id)
    : m_account_id(account_id), m_request(std::make_unique<MRequest>()) {
  if (account_id > 0) {
    AccountSet* set = get_accountset();
    if (const Account* a = set != nullptr ? set->find_account(account_id) : nullptr)
      m_request->set_account(*a);
  }
  // Every list request carries the account's password.
  options.body_has_password = true;
}

CKDRequestThread::~CKDRequestThread() {
  // The base destructor joins too, but only after this class's members are gone, and a worker
  // still in Run reads them.
  Join();
  m_tasks.delete_all();
  m_request.reset();
}

void CKDRequestThread::AddTask(std::unique_ptr<CKDRequestTask> task) {
  DEMAND_MSG(!started(), "task added to a started request thread");
  m_tasks.add(task.release());
}

bool CKDRequestThread::Start() {
  int workable = 0;
  for (CKDRequestTask* task : m_tasks)
    if (task != nullptr && task->Start(*m_request)) ++workable;
  if (workable == 0)
    thread_log() << "kd: no workable tasks in request; this will be a bounce-submerge\n";
  if (!m_request->push_error_notes())
    thread_log() << "kd: request says it's not ready for submission - but we'll proceed anyway...\n";
  m_request->write_request(request_tape);
  if (m_request->state() == MRequest::prepared) {
    m_request->set_submitted();
    m_submitted = true;
  } else {
    // The worker is launched all the same; its Run then only posts the end, so Complete still
    // finishes the tasks.
    thread_log() << "kd: request has a failure before submission - but we'll submerge anyway...\n";
  }
  url = m_request->account().serverurl;
  return CKDHttpThread::Start();
}

int CKDRequestThread::Run() {
  if (m_submitted) return CKDHttpThread::Run();
  PostDone(0);
  return 0;
}

void CKDRequestThread::Complete(int result) {
  ErrorStack& worker = GetErrorStack();
  if (m_submitted) {
    // Declared outside the try, so that it still stands when the handler below calls set_error.
    ErrorClaim claim(worker);
    try {
      // A 413 is the server's limit, not a server out of reach.
      if (ok && status == 413)
        m_request->handle_too_large(response_tape.text());
      else
        m_request->handle_response(response_tape.text(), ok);
    } catch (const client_error& e) {
      set_error(e.context());
    }
  }
  // A login refused for the whole request stays on the worker's stack,
  // where no task sees it when several share the request.
  for (int i = 0; i < worker.size(); ++i) {
    // Must run before a lone task drains the stack below. One refusal is enough to mark the stored
    // password as absent, so the scan stops there.
    if (IsRefusedLogin(worker.get(i)->code())) {
      if (AccountSet* set = get_accountset()) {
        if (Account* a = set->find_account(m_account_id)) a->has_password = false;
      }
      break;
    }
  }
  int tasks = m_tasks.size();
  if (tasks == 1 && m_tasks.get(0) != nullptr) m_tasks.get(0)->errors.drain_from(worker);
  for (CKDRequestTask* task : m_tasks)
    if (task != nullptr) task->Finish();
  if (tasks > 1 && !worker.empty()) {
    int code = worker.last_code();
    std::string caption, body;
    FormatRequestSummary(worker, m_tasks, caption, body);
    if (m_present_summary) {
      m_present_summary(caption, body, code);
    } else {
      ShowSummaryBox(nullptr, caption, body, code);
    }
  }
  CKDHttpThread::Complete(result);
}
