/*
 * Carries one server operation from request to result, with the steps that differ between kinds
 * supplied as functions. Start gives the operation to the request and keeps a plain pointer, so
 * the request must outlive the reading of errors and state in Finish. Finish then runs its steps
 * in a fixed order, each building on what the earlier ones left in the task. A document is tracked
 * and held from construction to destruction, unless it makes the task forget it first.
 */
#include "client/kd/net/KDRequestTask.h"

#include "client/ccore/Accounts.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so an account name that itself contains
  // "$account$" is not expanded again and the loop ends.
  for (std::size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + with.size()))
    text.replace(p, what.size(), with);
}

void forget_password(int32_t account_id) {
  AccountSet* set = get_accountset();
  if (Account* a = set != nullptr ? set->find_account(account_id) : nullptr) {
    a->has_password = false;
    thread_log() << "kd: login refused; the password of account " << a->id
                 << " will be asked for again\n";
  }
}

}  // namespace

CKDRequestTask::CKDRequestTask(RequestKind kind, int32_t account_id, CKDTaskHolder* document,
                               std::any data)
    : m_kind(std::move(kind)),
      m_account_id(account_id),
      m_document(document),
      m_data(std::move(data)) {
  errors.set_name("CKDRequestTask");
  if (m_document != nullptr) {
    m_document->TrackTask(this, true);
    m_document->Hold(true);
  }
}

CKDRequestTask::~CKDRequestTask() {
  // The member is cleared first, so nothing that runs during the release finds the document
  // through this task. Tracking ends before the hold does, while the document is sure to be alive.
  if (CKDTaskHolder* doc = m_document) {
    m_document = nullptr;
    doc->TrackTask(this, false);
    // The document may close here; nothing of it is touched afterwards.
    try {
      doc->Hold(false);
    } catch (...) {
      // An exception leaving a destructor would terminate the program, so it ends here in the log.
      thread_log() << "kd: releasing a document at the end of a task failed\n";
    }
  }
}

bool CKDRequestTask::Start(MRequest& request) {
  m_request = &request;
  std::unique_ptr<MOp> op;
  {
    // The claim covers only the making of the operation. A client_error becomes an entry in the
    // task's errors; other exceptions pass on to the caller.
    ErrorClaim claim(errors);
    try {
      if (m_kind.make_op) op = m_kind.make_op(*this);
    } catch (const client_error& e) {
      set_error(e.context());
    }
  }
  if (!op) return false;
  // Taken before the move below empties op.
  m_op = op.get();
  request.add_op(std::move(op));
  return true;
}

void CKDRequestTask::Finish() {
  // Without an operation ok keeps its earlier value, true by default, while PickReportId still
  // picks the failure id.
  if (m_op != nullptr) {
    errors.drain_from(m_op->errors());
    int result = m_op->state();
    ok = result == MOp::result_ok || result == MOp::result_partial ||
         result == MOp::result_empty;
  }
  // Comes after the drain, since only then does last_code() see the operation's own errors.
  if (IsRefusedLogin(errors.last_code())) forget_password(m_account_id);
  if (m_kind.finish) m_kind.finish(*this);
  // Looked up after the finish step, which may be what writes the "$account$" into report_text.
  AccountSet* set = get_accountset();
  Account* a = set != nullptr ? set->find_account(m_account_id) : nullptr;
  replace_all(report_text, "$account$", a != nullptr ? a->name : std::string());
  if (m_document != nullptr) m_document->OnRequestTaskComplete(*this);
  if (m_kind.settle) m_kind.settle(*this);
  if (isWindow(window))
    sendMessage(window, kMsgTaskFinished, 0, reinterpret_cast<std::intptr_t>(this));
}

int CKDRequestTask::PickReportId() const {
  const RequestKind::ReportIds& ids = m_kind.report;
  // With failure 12 and partial 0, a PARTIAL result gives 12; with success 10 and empty 0, an
  // EMPTY one gives 10.
  switch (op() != nullptr ? op()->state() : MOp::result_error) {
    case MOp::result_ok:
      return ids.success;
    case MOp::result_partial:
      return ids.partial != 0 ? ids.partial : ids.failure;
    case MOp::result_empty:
      return ids.empty != 0 ? ids.empty : ids.success;
    default:
      return ids.failure;
  }
}

// ------------------------------------------------------------ the dialogs' kinds

std::unique_ptr<CKDRequestTask> MakeGetserverinfoTask(int32_t account_id) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetserverinfo;
  kind.make_op = [](CKDRequestTask&) { return std::make_unique<MOpGetserverinfo>(); };
  return std::make_unique<CKDRequestTask>(std::move(kind), account_id);
}

std::unique_ptr<CKDRequestTask> MakeGetuserinfoTask(int32_t account_id, std::string username) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetuserinfo;
  kind.make_op = [](CKDRequestTask& task) {
    // The dereference relies on the std::string stored in the any below; with another type there,
    // data() would return null.
    return std::make_unique<MOpGetuserinfo>(*task.data<std::string>());
  };
  return std::make_unique<CKDRequestTask>(std::move(kind), account_id, nullptr,
                                          std::any(std::move(username)));
}
