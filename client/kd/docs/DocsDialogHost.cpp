/*
 * Answers the shell's requests for account and application dialogs by running the matching dialog
 * modally and turning its outcome into an id or a bool. The choose, wizard and edit dialogs also
 * get m_app, while the about, options and log dialogs need only the parent window.
 */
#include "client/kd/docs/DocsDialogHost.h"

#include "client/ccore/Accounts.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/docs/AccountWizard.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDLogDialog.h"
#include "client/kd/docs/KDOptions.h"
#include "platform/BoxStyle.h"

KDDocsDialogHost::~KDDocsDialogHost() { RemoveLogMailCopies(); }

// ------------------------------------------------------------ accounts

int32_t KDDocsDialogHost::ChooseAccountDialog(QWidget* parent, int mode, ID wanted) {
  AccountSet* set = get_accountset();
  // With no account set there is nothing to choose from; the answer is 0, the same as for a dialog
  // that was not left with OK.
  if (set == nullptr) return 0;
  CKDChooseAccountDlg dlg(*set, mode != 0, parent, m_app);
  if (mode != 0 && wanted.is_valid()) dlg.SetWantedServer(wanted);
  if (RunAccountDialog(dlg, kTemplateChooseAccount) != IDOK) return 0;
  return dlg.GetChosenAccountId();
}

bool KDDocsDialogHost::AskPassword(QWidget* parent, Account& account) {
  return RunAskPasswordDialog(account.id, parent);
}

bool KDDocsDialogHost::HasWizard() const { return true; }

bool KDDocsDialogHost::RunWizard(QWidget* parent, Account& account) {
  CKDAccountWizard wizard(&account, parent, m_app);
  if (wizard.RunModal(kPageStart) != kIdWizFinish) return false;
  // The caller's account takes the wizard's result only after Finish, and from then on counts as
  // no longer temporary.
  account = wizard.account();
  account.temporary = false;
  return true;
}

bool KDDocsDialogHost::EditAccountDialog(QWidget* parent, Account& account, bool first) {
  CKDEditAccountDlg dlg(account, parent, m_app);
  dlg.SetFirstAccount(first);
  return RunAccountDialog(dlg, kTemplateEditAccount) == IDOK;
}

// ------------------------------------------------------------ application

void KDDocsDialogHost::About(QWidget* parent) { RunAboutBox(parent); }

void KDDocsDialogHost::Options(QWidget* parent) { RunOptionsSheet(parent); }

void KDDocsDialogHost::ViewLog(QWidget* parent) { RunLogDialog(parent); }
