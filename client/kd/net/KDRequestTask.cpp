#include "client/kd/net/KDRequestTask.h"

#include "client/ccore/Accounts.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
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

CKDTask::CKDTask() { errors.set_name("CKDTask"); }

CKDTask::~CKDTask() = default;

CKDRequestTask::CKDRequestTask(int32_t account_id) : m_account_id(account_id) {}

CKDRequestTask::~CKDRequestTask() = default;

bool CKDRequestTask::Start(MRequest& request) {
  m_request = &request;
  std::unique_ptr<MOp> op;
  {
    ErrorClaim claim(errors);
    try {
      op = MakeOp();
    } catch (const client_error& e) {
      set_error(e.context());
    }
  }
  if (!op) return false;
  m_op = op.get();
  request.add_op(std::move(op));
  return true;
}

void CKDRequestTask::Finish() {
  if (m_op != nullptr) {
    errors.drain_from(m_op->errors());
    int result = m_op->state();
    ok = result == MOp::result_ok || result == MOp::result_partial ||
         result == MOp::result_empty;
  }
  if (IsRefusedLogin(errors.last_code())) forget_password(m_account_id);
  FinishRequest();
  if (isWindow(window))
    sendMessage(window, kMsgTaskFinished, 0, reinterpret_cast<std::intptr_t>(this));
}

void CKDRequestTask::FinishRequest() {
  AccountSet* set = get_accountset();
  Account* a = set != nullptr ? set->find_account(m_account_id) : nullptr;
  replace_all(report_text, "$account$", a != nullptr ? a->name : std::string());
}

// ------------------------------------------------------------ kinds

CKDRequestTaskDoc::CKDRequestTaskDoc(int32_t account_id, CKDTaskHolder* document)
    : CKDRequestTask(account_id), m_document(document) {
  if (m_document != nullptr) {
    m_document->TrackTask(this, true);
    m_document->Hold(true);
  }
}

CKDRequestTaskDoc::~CKDRequestTaskDoc() {
  if (CKDTaskHolder* doc = m_document) {
    m_document = nullptr;
    doc->TrackTask(this, false);
    // The document may close here; nothing of it is touched afterwards.
    try {
      doc->Hold(false);
    } catch (...) {
      thread_log() << "kd: releasing a document at the end of a task failed\n";
    }
  }
}

std::unique_ptr<MOp> CKDRequestTaskDoc::MakeOp() { return nullptr; }

void CKDRequestTaskDoc::FinishRequest() {
  CKDRequestTask::FinishRequest();
  if (m_document != nullptr) m_document->OnRequestTaskComplete(*this);
}

int CKDRequestTaskDoc::PickReportId(int success_id, int failure_id, int empty_id,
                                    int partial_id) const {
  switch (op() != nullptr ? op()->state() : MOp::result_error) {
    case MOp::result_ok:
      return success_id;
    case MOp::result_partial:
      return partial_id != 0 ? partial_id : failure_id;
    case MOp::result_empty:
      return empty_id != 0 ? empty_id : success_id;
    default:
      return failure_id;
  }
}

std::unique_ptr<MOp> CKDRequestTaskGetserverinfo::MakeOp() {
  return std::make_unique<MOpGetserverinfo>();
}

CKDRequestTaskGetuserinfo::CKDRequestTaskGetuserinfo(int32_t account_id,
                                                     std::string username)
    : CKDRequestTask(account_id), m_username(std::move(username)) {}

std::unique_ptr<MOp> CKDRequestTaskGetuserinfo::MakeOp() {
  return std::make_unique<MOpGetuserinfo>(m_username);
}
