// KDDocsDialogHost: the dialogs of the documents side as the shell reaches
// them (client/kd/base/ShellHosts.h). Each entry runs its dialog modally over
// parent; what is not overridden keeps the shell's default.
//
// The host goes at shutdown: it takes the copies of the log that were
// mailed with it.
//
// Ownership: the application owns its host. Threads: the user-interface
// thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_DOCSDIALOGHOST_H_
#define QUARNEL_CLIENT_KD_DOCS_DOCSDIALOGHOST_H_

#include <memory>
#include <utility>

#include "client/kd/base/ShellHosts.h"
#include "client/kd/net/DocsApp.h"

class KDDocsDialogHost : public CKDDialogHost {
 public:
  // app: the application the dialogs' account operations go to.
  explicit KDDocsDialogHost(std::shared_ptr<CKDDocsApp> app = NoApplication())
      : m_app(std::move(app)) {}
  ~KDDocsDialogHost() override;

  // ---- accounts
  int32_t ChooseAccountDialog(QWidget* parent, int mode, ID wanted) override;
  bool AskPassword(QWidget* parent, Account& account) override;
  bool HasWizard() const override;
  bool RunWizard(QWidget* parent, Account& account) override;
  bool EditAccountDialog(QWidget* parent, Account& account, bool first) override;

  // ---- the application's dialogs
  void About(QWidget* parent) override;
  void Options(QWidget* parent) override;
  void ViewLog(QWidget* parent) override;

 private:
  std::shared_ptr<CKDDocsApp> m_app;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_DOCSDIALOGHOST_H_
