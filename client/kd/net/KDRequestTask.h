// Request tasks: one server operation that a document or a dialog wants
// done, carried by a request thread (client/kd/net/KDRequestThread.h) together
// with the other tasks of the same account.
//
// One class carries every kind: a task is built from its kind's
// descriptor (RequestKind: the kind, what makes its operation, its
// report's string ids, what its owner does after the answer) and, for a
// document's task, the document and the kind's own data. The documents give
// their kinds in one table (client/kd/docs/DocTasks.h); this file gives the
// two the account dialogs use.
//
// A task is made by its owner and handed to the application's request
// queue, which gives it to a request thread; from then on the thread owns
// it. On the thread's start the task makes its operation, which the
// request then owns; after the answer the task takes over the operation's
// errors and its outcome (ok), runs its kind's steps and its document's
// completion; finally 0x806B (lParam the task) goes to its window. A window
// that receives 0x806B reads the task during that message only.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_
#define QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_

#include <cstdint>
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "client/kd/base/ErrorCodes.h"
#include "core/ErrorContext.h"
#include "core/IndArray.h"
#include "platform/ThreadMessages.h"

class MOp;
class MRequest;

class CKDRequestTask;

// The document side of a document's tasks (the document base implements
// it; the shell never links the documents, so it knows them only so).
class CKDTaskHolder {
 public:
  // On: keep the document alive; off: release it (the last release of a
  // document without views closes it).
  virtual void Hold(bool on) = 0;
  // Runs once per finished task, after the kind's finishing step.
  virtual void OnRequestTaskComplete(CKDRequestTask& task) = 0;
  // A task begins (on) or ends (off) pointing at the document, so that a
  // document destroyed first can make its tasks forget it.
  virtual void TrackTask(CKDRequestTask* task, bool on) = 0;

 protected:
  ~CKDTaskHolder() = default;
};

// One kind of request task.
struct RequestKind {
  int kind = 0;
  // The operation to send; nullptr (or no function) when there is nothing
  // to send.
  std::function<std::unique_ptr<MOp>(CKDRequestTask& task)> make_op;
  // The report's string ids by the operation's result (PickReportId).
  struct ReportIds {
    int success = 0;
    int failure = 0;
    int empty = 0;    // 0: success
    int partial = 0;  // 0: failure
  } report;
  // After the answer, in order: finish (the report's text, the file
  // saved), then the document's completion, then settle (what follows
  // from what the document did). Either may be empty.
  std::function<void(CKDRequestTask& task)> finish;
  std::function<void(CKDRequestTask& task)> settle;
};

// Every task is a request: no other kind of task exists, so there is no
// task base (RequestKind::kind tells the kinds apart).
class CKDRequestTask {
 public:
  // The kinds (RequestKind::kind).
  enum Kind : int {
    kPostlist = 1,
    kGetlist = 2,
    kUpdatelist = 3,
    kResignlist = 4,
    kGetsummary = 5,
    kGetserverinfo = 6,
    kGetuserinfo = 7,
    kGetupdates = 8,
    kFetchlist = 9,
  };

  // The task holds document (when given) from construction to
  // destruction and hands its completion to it; data is the kind's own.
  CKDRequestTask(RequestKind kind, int32_t account_id, CKDTaskHolder* document = nullptr,
                 std::any data = {});
  // Releases the document (which may close it).
  ~CKDRequestTask();
  CKDRequestTask(const CKDRequestTask&) = delete;
  CKDRequestTask& operator=(const CKDRequestTask&) = delete;

  int kind() const { return m_kind.kind; }
  std::string GetReportText() const { return report_text; }

  // The outcome: true at construction; after finishing, true only when the
  // operation's result is OK, PARTIAL or EMPTY.
  bool ok = true;
  // Receives 0x806B when the task has finished; none by default.
  Target window;
  // The errors that belong to this task ("CKDRequestTask").
  ErrorStack errors;
  // Shown when the task completes; may hold "$account$".
  std::string report_text;

  // Records the request, makes the operation (errors raised meanwhile
  // become the task's) and adds it to the request. True when there was an
  // operation to add.
  bool Start(MRequest& request);
  // Takes over the operation's errors and outcome, clears the account's
  // remembered-password flag after a refused login, runs the kind's
  // finish, puts the account's name (empty when the account is gone) in
  // place of "$account$", hands the task to its document, runs the kind's
  // settle and sends 0x806B to the window while it exists.
  void Finish();

  // The string id of the report by the operation's result and the kind's
  // ids: OK success; PARTIAL partial (failure when partial is 0); EMPTY
  // empty (success when empty is 0); anything else, or no operation,
  // failure.
  int PickReportId() const;

  int32_t account_id() const { return m_account_id; }
  // The operation made by Start (owned by the request); nullptr when none.
  MOp* op() const { return m_op; }
  MRequest* request() const { return m_request; }
  // NULL without one, or once the document was destroyed.
  CKDTaskHolder* document() const { return m_document; }
  // The document is going away: neither release nor complete it later.
  void ForgetDocument() { m_document = nullptr; }
  // The kind's data; NULL when it holds none of that type.
  template <class T>
  T* data() {
    return std::any_cast<T>(&m_data);
  }
  template <class T>
  const T* data() const {
    return std::any_cast<T>(&m_data);
  }

 private:
  RequestKind m_kind;
  int32_t m_account_id;
  CKDTaskHolder* m_document;
  std::any m_data;
  MOp* m_op = nullptr;
  MRequest* m_request = nullptr;
};

QUARNEL_ARRAY_ELEMENT(CKDRequestTask);

// Asks for the server's information.
std::unique_ptr<CKDRequestTask> MakeGetserverinfoTask(int32_t account_id);
// Asks for a user's information (an empty name asks for none).
std::unique_ptr<CKDRequestTask> MakeGetuserinfoTask(int32_t account_id, std::string username);

// Whether a server error code is a refused login.
inline bool IsRefusedLogin(int code) { return code == kErrBadLogin || code == kErrPasswordChanged; }

#endif  // QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_
