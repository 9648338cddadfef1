/*
 * Runs one HTTP exchange on a worker thread and turns its failures into entries on that thread's
 * error stack. CKDHttpThread::Run builds the transfer on its own stack, publishes its address
 * under the mutex so that Cancel can reach it, and withdraws the address before the transfer is
 * destroyed. Progress leaves as posted messages, while a question for credentials travels to the
 * user-interface thread as a queued call with a shared reply.
 */
#include "client/kd/net/KDHttp.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <new>

#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "core/Config.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace {

// Built on first use, so it does not depend on the order of static initialisation. An empty
// function means that no prompter is installed.
HttpAuthPrompter& auth_prompter() {
  static HttpAuthPrompter p;
  return p;
}

// Hands the question to the user-interface thread; a cancel when there is
// no application to ask on.
void ask_on_ui_thread(const HttpAuthRequest& request,
                      std::shared_ptr<HttpAuthReply> reply) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    reply->cancel();
    return;
  }
  // Request and reply are captured by value because the queued call runs after this function has
  // returned.
  QMetaObject::invokeMethod(
      app,
      [request, reply] {
        if (!auth_prompter()) {
          reply->cancel();
          return;
        }
        try {
          auth_prompter()(request, reply);
        } catch (...) {
          // Nothing leaves into the event loop; an unanswerable question
          // is a cancel.
          log_or_stderr("kd: the password prompt failed\n");
          reply->cancel();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace

void SetHttpAuthPrompter(HttpAuthPrompter prompter) {
  auth_prompter() = std::move(prompter);
}

// ------------------------------------------------------------ CKDHttpXfer

HttpTransfer::Options& CKDHttpXfer::Defaults() {
  // The lambda runs once. Changes made through the returned reference reach threads constructed
  // later; those already made keep their own copy.
  static HttpTransfer::Options o = [] {
    HttpTransfer::Options d;
    d.user_agent = client_name();
    return d;
  }();
  return o;
}

CKDHttpXfer::CKDHttpXfer(Target notify, HttpTransfer::Options options)
    : m_notify(std::move(notify)), m_transfer(std::move(options)) {
  // The callback keeps this, which stays valid because the transfer is a member and the object can
  // be neither copied nor moved.
  m_transfer.set_progress([this](int code, int value) { PostProgress(code, value); });
  m_transfer.set_prompter(ask_on_ui_thread);
}

CKDHttpXfer::~CKDHttpXfer() = default;

void CKDHttpXfer::PostProgress(int code, int value) {
  postMessage(m_notify, kMsgHttpProgress, code, value);
}

bool CKDHttpXfer::Abort() {
  m_transfer.abort();
  return true;
}

bool CKDHttpXfer::Transfer(const std::string& url, OutTape& request,
                           OutTape& response) {
  thread_log() << "kd: submitting http request to " << url << "\n";
  bool ok = false;
  try {
    std::string body = request.take();
    ok = m_transfer.perform(url, body, [&response](const char* bytes, std::size_t n) {
      response.putsome(bytes, n);
    });
    // The transfer may fail without handing over an error; the result is then false with nothing
    // added to the stack here.
    if (!ok) {
      if (std::unique_ptr<ErrorContext> e = m_transfer.take_error()) set_error(std::move(e));
    } else if (m_transfer.status() != 200) {
      // Any completed exchange is a success here: a 404 is logged, its body stays in the response
      // tape and the result is true.
      thread_log() << "kd: Got HTTP status " << m_transfer.status() << "\n";
    }
  } catch (const client_error& e) {
    set_error(e.context());
    ok = false;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, so that running out of memory is reported as
    // ENOMEM.
    set_error(make_windows_error("http transfer", ENOMEM));
    ok = false;
  } catch (const std::exception& e) {
    add_error(kErrSystem, e.what());
    ok = false;
  }
  return ok;
}

// ------------------------------------------------------------ CKDHttpThread

CKDHttpThread::CKDHttpThread() : options(CKDHttpXfer::Defaults()) {
  options.allow_plain_password = get_config().get_bool("Web", "AllowPlainPassword", false);
}

CKDHttpThread::~CKDHttpThread() = default;

bool CKDHttpThread::Start() {
  // The worker reads this copy without the lock, so it must be set before the thread starts and
  // left alone afterwards.
  m_worker_notify = notify_window();
  return CKDThread::Start();
}

bool CKDHttpThread::Cancel() {
  // Holding the lock across Abort keeps Run from withdrawing and destroying the transfer in the
  // middle of the call.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancel = true;
  if (m_current != nullptr) return m_current->Abort();
  return true;
}

int CKDHttpThread::Run() {
  PerfTimer timer("Fetch of " + url + " ");
  {
    CKDHttpXfer xfer(m_worker_notify, options);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_current = &xfer;
      // A Cancel that came earlier found m_current null and could only set the flag. Checking it
      // under the lock that publishes the pointer leaves no gap for a cancel to be lost in.
      if (m_cancel) xfer.Abort();
    }
    bool done = xfer.Transfer(url, request_tape, response_tape);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_current = nullptr;
    }
    ok = done;
    status = xfer.status();
  }
  // Posted after ok and status are stored, so the receiver of the message finds both final.
  PostDone(0);
  timer.report();
  return 0;
}
