// CKDMainWnd: the application's hidden main window. It receives what the
// background threads post: 0x8069 (a worker finished), 0x806D (start the
// registered threads) and 0x8074 (the automatic version check's result).
// The tray icon and the notices join it with the main window's other
// duties.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_APP_KDMAINWND_H_
#define QUARNEL_CLIENT_KD_APP_KDMAINWND_H_

#include <cstdint>
#include <functional>

#include "platform/ThreadMessages.h"

class CKDApp;
class CKDVersionCheckThread;

class CKDMainWnd : public Receiver {
 public:
  explicit CKDMainWnd(CKDApp& app);
  ~CKDMainWnd() override;

  std::intptr_t onMessage(int message, std::intptr_t wparam,
                          std::intptr_t lparam) override;

  // 0x8074 from the automatic check: only an update suggested is shown,
  // in a modal version-check dialog over the dialog parent.
  void OnVersionCheckResult(int index, CKDVersionCheckThread* thread);

  // How a result is shown (the dialog by default; tests record it).
  using ResultPresenter = std::function<void(CKDVersionCheckThread&)>;
  void SetVersionResultPresenter(ResultPresenter presenter);

 private:
  CKDApp& m_app;
  ResultPresenter m_presenter;
};

#endif  // QUARNEL_CLIENT_KD_APP_KDMAINWND_H_
