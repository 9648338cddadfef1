// CKDVersionCheckDlg: "Check for New Version" (dialog 360): the picture
// "res:versioncheck" (pane 1104), the text (pane 1105) and one button
// (Cancel, then Close).
//
// Made without a result (the Help menu's command) it starts a check of its
// own and shows its result when 0x8074 brings it; Cancel while the check
// runs cancels the transfer, and a late result is ignored. Made with a
// finished check (the automatic one) it shows that result at once.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_NET_VERSIONCHECKDLG_H_
#define QUARNEL_CLIENT_KD_NET_VERSIONCHECKDLG_H_

#include <memory>
#include <string>

#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/KDDialog.h"

class CKDVersionCheckThread;

inline constexpr int kTemplateVersionCheck = 360;
inline constexpr int kIdVersionPicture = 1104;
inline constexpr int kIdVersionText = 1105;

class CKDVersionCheckDlg : public CKDDialog {
 public:
  // result: a finished check to show (it must live through OnInitDialog);
  // nullptr starts a check of the dialog's own in app's thread table
  // (none without an application).
  explicit CKDVersionCheckDlg(QWidget* parent = nullptr,
                              CKDVersionCheckThread* result = nullptr,
                              std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDVersionCheckDlg() override;

  bool OnInitDialog() override;
  // The result's text into pane 1105; the button becomes "Close".
  void ShowResult(const CKDVersionCheckThread& thread);

  // The index of the dialog's own pending check; -1 when none.
  int check_index() const { return m_index; }
  bool result_shown() const { return m_shown; }
  const std::string& html() const { return m_html; }

 protected:
  // Cancels a pending check, then ends: IDOK when a result was shown,
  // else IDCANCEL.
  void OnCancel() override;

 private:
  class Listener;
  void OnResult(int index, CKDVersionCheckThread* thread);

  CKDVersionCheckThread* m_result;
  std::shared_ptr<CKDDocsApp> m_app;
  std::unique_ptr<Listener> m_listener;
  int m_index = -1;
  bool m_shown = false;
  std::string m_html;
};

// The Help menu's check: the dialog with a check of its own, modal over
// parent (asked through the prompter as box 360), its check in app's
// thread table. Its end code.
int RunVersionCheckDialog(QWidget* parent, std::shared_ptr<CKDDocsApp> app);

// The automatic check's result in the modal dialog over parent (asked
// through the prompter as box 360).
void ShowVersionCheckResult(CKDVersionCheckThread& thread, QWidget* parent);

#endif  // QUARNEL_CLIENT_KD_NET_VERSIONCHECKDLG_H_
