/*
 * Hands two messages to the application object: finished-thread notices, with both parameters
 * narrowed to int, and requests to start pending threads. Every message, known or not, returns 0.
 */
#include "client/kd/KDMainWnd.h"

#include "client/kd/KDApp.h"

CKDMainWnd::CKDMainWnd(CKDApp& app) : m_app(app) {}

CKDMainWnd::~CKDMainWnd() = default;

std::intptr_t CKDMainWnd::onMessage(int message, std::intptr_t wparam,
                                    std::intptr_t lparam) {
  switch (message) {
    case kMsgThreadFinished:
      m_app.OnThreadFinished(static_cast<int>(wparam), static_cast<int>(lparam));
      return 0;
    case kMsgStartThreads:
      m_app.StartPendingThreads();
      return 0;
    default:
      return 0;
  }
}

