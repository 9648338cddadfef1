/*
 * Runs one piece of work on a std::thread and reports its end to the main window by a posted
 * message. Each way out of a launched or failed start leads to PostDone, whose flag lets just the
 * first report through. Errors are read from the worker's Tls record, or from m_launch_errors when
 * there is none.
 */
#include "client/kd/net/KDThread.h"

#include <chrono>
#include <system_error>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "core/fileutils.h"
#include "core/tls.h"

CKDThread::CKDThread() { m_launch_errors.set_name("CKDThread"); }

CKDThread::~CKDThread() {
  Join();
  if (m_tls_slot >= 0) delete_tls(m_tls_slot);
}

bool CKDThread::Start() {
  m_started = true;
  try {
    const auto& launch = desktop_seams().launch_thread;
    m_worker = launch ? launch(this) : std::thread(&CKDThread::ThreadEntry, this);
    return true;
  } catch (const std::system_error& e) {
    m_launch_errors.insert(make_windows_error("starting a worker thread", e.code().value()));
    thread_log() << "kd: could not start thread #" << m_index << ": " << e.what() << "\n";
    // The completion runs as if the worker had ended at once.
    PostDone(0);
    return false;
  }
}

void CKDThread::ThreadEntry(CKDThread* thread) {
  thread->m_running.store(true);
  try {
    thread->m_tls_slot = begin_tls(std::make_unique<Tls>());
    tls().log().configure(get_config());
    thread->Run();
  } catch (...) {
    // Nothing leaves a worker; its end is posted all the same so that the
    // thread completes and is freed.
    if (current_tls() != nullptr) {
      // add_error can itself throw, for example when memory runs out, and an exception that left
      // ThreadEntry would end the process.
      try {
        add_error(kErrSystem, "unexpected failure in a worker thread");
      } catch (...) {
      }
    }
    // If Run had already posted its end before it threw, this -1 is dropped and the first result
    // stands.
    thread->PostDone(-1);
  }
  thread->m_running.store(false);
}

int CKDThread::Run() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  PostDone(0);
  return 0;
}

void CKDThread::PostDone(int result) {
  // exchange tests and sets in one step, so two callers cannot both get past it.
  if (m_done_posted.exchange(true)) return;
  postMessage(m_main, kMsgThreadFinished, m_index, result);
}

void CKDThread::Complete(int result) {
  m_completed = true;
  Notify(kMsgThreadCompleted, m_index, result);
}

void CKDThread::Notify(int message, std::intptr_t wparam, std::intptr_t lparam) {
  if (!isWindow(m_notify)) {
    m_notify.clear();
    return;
  }
  sendMessage(m_notify, message, wparam, lparam);
}

ErrorStack& CKDThread::GetWorkerErrors() {
  if (Tls* t = m_tls_slot >= 0 ? get_tls(m_tls_slot) : nullptr) return t->errors();
  return m_launch_errors;
}

void CKDThread::Join() {
  // A std::thread that was never launched or is already joined is not joinable, so repeated calls
  // do nothing.
  if (m_worker.joinable()) m_worker.join();
}
