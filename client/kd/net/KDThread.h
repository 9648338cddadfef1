// CKDThread: background work that the application registers, starts,
// completes and deletes on the user-interface thread.
//
// Life of one thread: CKDApp::AddThread registers it (index set, message
// 0x806D posted to the main window); the handler of 0x806D calls Start,
// which launches a worker (a std::thread) running ThreadEntry -> Run; Run
// ends with PostDone, which posts 0x8069 to the main window; its handler
// (CKDApp::OnThreadFinished) calls Complete on the user-interface thread,
// joins the worker and deletes the thread.
//
// The worker registers a Tls record of its own; its error stack holds the
// worker's errors, read by the completion (GetWorkerErrors) after the
// worker has posted its end. The record is freed with the thread.
//
// A worker that cannot be launched strands nothing: Start puts error 21
// where the completion reads the worker's errors and posts 0x8069 itself,
// so the thread completes (and its tasks finish) like any other.
//
// Ownership: the application's thread table owns registered threads.
// Threads: everything on the user-interface thread except Run and PostDone,
// which run on the worker, and running(), which any thread may read. The
// worker touches only what Start prepared for it.

#ifndef QUARNEL_CLIENT_KD_NET_KDTHREAD_H_
#define QUARNEL_CLIENT_KD_NET_KDTHREAD_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/ErrorContext.h"
#include "core/IndArray.h"
#include "platform/ThreadMessages.h"

class CKDThread {
 public:
  CKDThread();
  // Frees the worker's Tls record. REQUIRES: the worker is not running
  // (joined, or never launched).
  virtual ~CKDThread();
  CKDThread(const CKDThread&) = delete;
  CKDThread& operator=(const CKDThread&) = delete;

  // Sets started and launches the worker. False when it could not be
  // launched (the thread then completes with error 21 all the same).
  virtual bool Start();
  // Asks a running thread to stop early; the base has nothing to stop.
  virtual bool Cancel() { return false; }
  // The worker's work. The base sleeps a second, then PostDone(0).
  virtual int Run();
  // Sets completed and sends 0x806A to the notify window. Subclasses do
  // their own completion first and call this last.
  virtual void Complete(int result);
  // What request threads are matched by (the account id); -1 here.
  virtual int Key() const { return -1; }

  // Posts 0x8069 (index, result) to the main window, once: a second call
  // is ignored. Worker thread.
  void PostDone(int result);
  // Sends the message to the notify window while it still exists; once it
  // is gone the notify window is cleared and nothing is sent.
  void Notify(int message, std::intptr_t wparam, std::intptr_t lparam);

  // The entry of the worker thread.
  static void ThreadEntry(CKDThread* thread);

  int index() const { return m_index; }
  void set_index(int index) { m_index = index; }
  bool started() const { return m_started; }
  bool running() const { return m_running.load(); }
  bool completed() const { return m_completed; }
  int tls_slot() const { return m_tls_slot; }
  const Target& notify_window() const { return m_notify; }
  void set_notify_window(const Target& target) { m_notify = target; }
  // Where PostDone posts; set by CKDApp::AddThread.
  void set_main_window(const Target& target) { m_main = target; }

  // The worker's errors (its Tls record's stack, or the stack that holds
  // a launch failure). Read after the worker posted its end.
  ErrorStack& GetWorkerErrors();

  // Waits for the worker to leave (nothing when none was launched).
  void Join();

 private:
  int m_index = -1;
  int m_tls_slot = -1;
  bool m_started = false;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_done_posted{false};
  bool m_completed = false;
  Target m_notify;
  Target m_main;
  std::thread m_worker;
  ErrorStack m_launch_errors;
};

QUARNEL_ARRAY_ELEMENT(CKDThread);

#endif  // QUARNEL_CLIENT_KD_NET_KDTHREAD_H_
