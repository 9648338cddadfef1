// The HTTP exchange of a background thread.
//
// NHttpXfer is the abstract transfer; CKDHttpXfer carries it out with
// platform's HttpTransfer and reports progress as message 0x8073 (wParam
// the code 0-6, lParam the percent) to a window. CKDHttpThread is the
// CKDThread that runs one transfer on its worker and can be cancelled from
// the user-interface thread; request threads and the version check derive
// from it.
//
// Failures end as one error on the worker's error stack and a false
// result: 1001 bad address, 1002 the transfer failed (curl's code and text,
// the host), 1004 cancelled, 1008 a password would cross plain http, 21 a
// system failure. The status and body of any answer are kept; what a
// non-200 answer means is the caller's business.
//
// A 401 or 407 answer asks the user for a name and a password: the worker
// posts the question to the user-interface thread, where the auth prompter
// (SetHttpAuthPrompter) asks and answers, and waits; Cancel frees it.
//
// Threads: CKDHttpXfer::Transfer runs on the worker; Abort and
// CKDHttpThread::Cancel on any thread (the user-interface thread in
// practice). Progress reaches the window only through posted messages.

#ifndef QUARNEL_CLIENT_KD_NET_KDHTTP_H_
#define QUARNEL_CLIENT_KD_NET_KDHTTP_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/kd/net/KDThread.h"
#include "core/Tape.h"
#include "platform/HttpTransfer.h"
#include "platform/ThreadMessages.h"

class NHttpXfer {
 public:
  NHttpXfer() = default;
  virtual ~NHttpXfer() = default;
  NHttpXfer(const NHttpXfer&) = delete;
  NHttpXfer& operator=(const NHttpXfer&) = delete;

  // Sends the request tape (GET when it is empty) to url and appends the
  // answer's body to the response tape.
  virtual bool Transfer(const std::string& /*url*/, OutTape& /*request*/,
                        OutTape& /*response*/) {
    return false;
  }
  virtual bool Abort() { return false; }
};

// Asks the user for a name and a password on the user-interface thread;
// answers through reply (now or later). Without one, every 401 or 407 is
// answered with a cancel.
using HttpAuthPrompter =
    std::function<void(const HttpAuthRequest&, std::shared_ptr<HttpAuthReply>)>;
// User-interface thread, at start-up (tests: in set-up).
void SetHttpAuthPrompter(HttpAuthPrompter prompter);

class CKDHttpXfer : public NHttpXfer {
 public:
  // Progress goes to notify; options as the transfer's (the user agent is
  // the client id, plain passwords as "Web"/"AllowPlainPassword" allows).
  CKDHttpXfer(Target notify, HttpTransfer::Options options);
  ~CKDHttpXfer() override;

  bool Transfer(const std::string& url, OutTape& request,
                OutTape& response) override;
  // Any thread: the running Transfer ends at once with error 1004.
  bool Abort() override;
  // Posts 0x8073 to the notify window while it exists.
  void PostProgress(int code, int value);

  // The last HTTP status received, 0 before one.
  int status() const { return m_transfer.status(); }
  bool cancelled() const { return m_transfer.aborted(); }

  // The options every transfer starts from: the client id as user agent,
  // time-outs 30 s to connect and 60 s idle. Tests adjust them (time-outs,
  // certificates, name mapping). User-interface thread.
  static HttpTransfer::Options& Defaults();

 private:
  Target m_notify;
  HttpTransfer m_transfer;
};

class CKDHttpThread : public CKDThread {
 public:
  CKDHttpThread();
  ~CKDHttpThread() override;

  // Prepares the worker's copy of the notify window, then the base start.
  bool Start() override;
  // Aborts the current transfer; one that has not begun yet is aborted as
  // soon as it begins. True.
  bool Cancel() override;
  // One transfer of url with the two tapes; then PostDone(0).
  int Run() override;

  std::string url;
  OutTape request_tape;
  OutTape response_tape;
  bool ok = false;
  int status = -1;  // -1 before the transfer, 0 when none was received
  HttpTransfer::Options options;  // from CKDHttpXfer::Defaults() at birth

 private:
  Target m_worker_notify;
  std::mutex m_mutex;  // guards m_current and m_cancel
  CKDHttpXfer* m_current = nullptr;
  bool m_cancel = false;
};

#endif  // QUARNEL_CLIENT_KD_NET_KDHTTP_H_
