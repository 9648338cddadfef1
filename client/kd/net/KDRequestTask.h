// Request tasks: one server operation that a document or a dialog wants
// done, carried by a request thread (client/kd/net/KDRequestThread.h) together
// with the other tasks of the same account.
//
// A task is made by its owner and handed to CKDApp::QueueRequestTask,
// which gives it to a request thread; from then on the thread owns it. On
// the thread's start the task makes its operation (MakeOp), which the
// request then owns; after the answer the task takes over the operation's
// errors, its outcome (ok) and runs its own finishing step
// (FinishRequest); finally 0x806B (lParam the task) goes to its window. A
// window that receives 0x806B reads the task during that message only.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_
#define QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "client/kd/text/ErrorCodes.h"
#include "core/ErrorContext.h"
#include "core/IndArray.h"
#include "platform/ThreadMessages.h"

class MOp;
class MRequest;

class CKDTask {
 public:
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

  CKDTask();
  virtual ~CKDTask();
  CKDTask(const CKDTask&) = delete;
  CKDTask& operator=(const CKDTask&) = delete;

  virtual int kind() const = 0;
  std::string GetReportText() const { return report_text; }

  // The outcome: true at construction; after finishing, true only when the
  // operation's result is OK, PARTIAL or EMPTY.
  bool ok = true;
  // Receives 0x806B when the task has finished; none by default.
  Target window;
  // The errors that belong to this task ("CKDTask").
  ErrorStack errors;
  // Shown when the task completes; may hold "$account$".
  std::string report_text;
};

class CKDRequestTask : public CKDTask {
 public:
  explicit CKDRequestTask(int32_t account_id);
  ~CKDRequestTask() override;

  // Records the request, makes the operation (errors raised meanwhile
  // become the task's) and adds it to the request. True when there was an
  // operation to add.
  bool Start(MRequest& request);
  // Takes over the operation's errors and outcome, clears the account's
  // remembered-password flag after a refused login, runs FinishRequest and
  // sends 0x806B to the window while it exists.
  void Finish();

  // The operation to send; nullptr when there is nothing to send.
  virtual std::unique_ptr<MOp> MakeOp() = 0;
  // The task's own finishing step. The default puts the account's name
  // (empty when the account is gone) in place of "$account$".
  virtual void FinishRequest();

  int32_t account_id() const { return m_account_id; }
  // The operation made by Start (owned by the request); nullptr when none.
  MOp* op() const { return m_op; }
  MRequest* request() const { return m_request; }

 private:
  int32_t m_account_id;
  MOp* m_op = nullptr;
  MRequest* m_request = nullptr;
};

QUARNEL_ARRAY_ELEMENT(CKDRequestTask);

class CKDRequestTaskDoc;

// The document side of a document's tasks (the document base implements
// it; the shell never links the documents, so it knows them only so).
class CKDTaskHolder {
 public:
  // On: keep the document alive; off: release it (the last release of a
  // document without views closes it).
  virtual void Hold(bool on) = 0;
  // Runs once per finished task, after the task's own finishing step.
  virtual void OnRequestTaskComplete(CKDRequestTaskDoc& task) = 0;
  // A task begins (on) or ends (off) pointing at the document, so that a
  // document destroyed first can make its tasks forget it.
  virtual void TrackTask(CKDRequestTaskDoc* task, bool on) = 0;

 protected:
  ~CKDTaskHolder() = default;
};

// The base of the tasks that belong to a document: the task holds its
// document from construction to destruction and hands its completion to
// it. Without a document (tests, the shell) nothing is held; until a
// subclass says otherwise there is nothing to send.
class CKDRequestTaskDoc : public CKDRequestTask {
 public:
  explicit CKDRequestTaskDoc(int32_t account_id, CKDTaskHolder* document = nullptr);
  // Releases the document (which may close it).
  ~CKDRequestTaskDoc() override;
  std::unique_ptr<MOp> MakeOp() override;
  // The base's step, then the document's completion.
  void FinishRequest() override;
  // The string id of the report by the operation's result: OK success;
  // PARTIAL partial (failure when partial is 0); EMPTY empty (success when
  // empty is 0); anything else, or no operation, failure.
  int PickReportId(int success_id, int failure_id, int empty_id,
                   int partial_id) const;

  // NULL without one, or once the document was destroyed.
  CKDTaskHolder* document() const { return m_document; }
  // The document is going away: neither release nor complete it later.
  void ForgetDocument() { m_document = nullptr; }

 private:
  CKDTaskHolder* m_document;
};

// Asks for the server's information.
class CKDRequestTaskGetserverinfo : public CKDRequestTask {
 public:
  using CKDRequestTask::CKDRequestTask;
  int kind() const override { return kGetserverinfo; }
  std::unique_ptr<MOp> MakeOp() override;
};

// Asks for a user's information (an empty name asks for none).
class CKDRequestTaskGetuserinfo : public CKDRequestTask {
 public:
  CKDRequestTaskGetuserinfo(int32_t account_id, std::string username);
  int kind() const override { return kGetuserinfo; }
  std::unique_ptr<MOp> MakeOp() override;
  const std::string& username() const { return m_username; }

 private:
  std::string m_username;
};

// Whether a server error code is a refused login.
inline bool IsRefusedLogin(int code) { return code == kErrBadLogin || code == kErrPasswordChanged; }

#endif  // QUARNEL_CLIENT_KD_NET_KDREQUESTTASK_H_
