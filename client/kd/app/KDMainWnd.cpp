/*
 * Turns posted messages into calls on the application, casting the integer parameters back where
 * they are used; a version-check result is instead filtered and shown here.
 */
#include "client/kd/app/KDMainWnd.h"

#include "client/kd/app/KDApp.h"
#include "client/kd/net/VersionCheck.h"
#include "client/kd/net/VersionCheckDlg.h"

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
    case kMsgVersionCheckResult:
      // lparam carries the thread object's address as an integer, so that object must still exist
      // when the message is handled.
      OnVersionCheckResult(static_cast<int>(wparam),
                           reinterpret_cast<CKDVersionCheckThread*>(lparam));
      return 0;
    default:
      return 0;
  }
}


// Passing an empty function brings the dialog back, because OnVersionCheckResult tests the
// presenter before calling it.
void CKDMainWnd::SetVersionResultPresenter(ResultPresenter presenter) {
  m_presenter = std::move(presenter);
}

void CKDMainWnd::OnVersionCheckResult(int /*index*/, CKDVersionCheckThread* thread) {
  if (thread == nullptr || thread->outcome() != CKDVersionCheckThread::kUpdateSuggested)
    return;
  if (m_presenter) {
    m_presenter(*thread);
  } else {
    ShowVersionCheckResult(*thread, m_app.GetDialogParentWidget());
  }
}
