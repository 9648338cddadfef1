// Quick Account Setup: a wizard that takes a new user to a working
// account, and the small wizard framework it is built on.
//
// CKDWizardSheet is a dialog with a side picture, a stack of pages and the
// Back, Next, Finish and Cancel buttons. Every page names its Back and Next
// targets itself (by template id; 0 the neighbour in page order), so that
// Back goes where the page says and not where the user came from. A page's
// HTML panes whose text is "@" and a key show that catalog entry.
//
// CKDAccountWizard works on an account of its own: the copy it was given,
// filled from the clipboard's account section when that has no server
// address. Page 231 checks the e-mail address and the password with a
// get-user-info request (CKDAcctWizChecking) on a temporary copy in the
// account set, which is dropped again before the page's Next returns.
// A finished wizard answers kIdWizFinish and leaves the account for the
// application to add.
//
// Ownership: the sheet owns its pages (as children); the wizard its
// working account and error stack. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_ACCOUNTWIZARD_H_
#define QUARNEL_CLIENT_KD_DOCS_ACCOUNTWIZARD_H_

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"

class CKDRequestTask;
class CKDWizardSheet;
class HtmlPane;
class QLabel;
class QStackedWidget;

// Button ids and the wizard's button flags.
inline constexpr int kIdWizBack = 12323;
inline constexpr int kIdWizNext = 12324;
inline constexpr int kIdWizFinish = 12325;
inline constexpr unsigned kWizBack = 1;
inline constexpr unsigned kWizNext = 2;
inline constexpr unsigned kWizFinish = 4;

// Page templates and controls of the account wizard.
inline constexpr int kTemplateAcctWizChecking = 325;
inline constexpr int kPageStart = 228;
inline constexpr int kPageStartSniff = 326;
inline constexpr int kPageGetService = 229;
inline constexpr int kPageCheckMail = 230;
inline constexpr int kPageDetails = 231;
inline constexpr int kPageCheckFailed = 232;
inline constexpr int kPageJunkMail = 233;
inline constexpr int kPageNewPassword = 234;
inline constexpr int kPageFinish = 235;
inline constexpr int kPageCancelled = 236;
inline constexpr int kIdWizText = 1098;
inline constexpr int kIdWizEmail = 1089;
inline constexpr int kIdWizPassword = 1094;
inline constexpr int kIdWizServer = 1088;
inline constexpr int kIdWizNoStartup = 1099;

class CKDWizardPage : public QWidget {
  Q_OBJECT

 public:
  CKDWizardPage(int template_id, const QString& title, unsigned buttons);
  ~CKDWizardPage() override;

  int template_id() const { return m_template; }
  const QString& title() const { return m_title; }
  unsigned buttons() const { return m_buttons; }
  CKDWizardSheet* sheet() const;
  // The page's control of that id.
  QWidget* Item(int id) const;

  // Posts the buttons to the sheet; refreshes the controls (OnRefresh)
  // except on the first activation.
  virtual void OnSetActive();
  // The page to go to: a template id, 0 for the neighbour in page order,
  // -1 to stay.
  virtual int OnWizardNext() { return 0; }
  virtual int OnWizardBack() { return 0; }
  // Finish was pressed on this page; the sheet ends after it.
  virtual void OnWizardFinish() {}
  // Catalog texts into the panes whose text begins with "@".
  virtual void OnInitPage();
  // A link in the page's text: "help" and "err" act, others are the pane's.
  virtual bool OnLink(const std::string& link, int scheme, const std::string& argument);

 protected:
  virtual void OnRefresh() {}
  void SetButtons(unsigned buttons) { m_buttons = buttons; }
  // Builders in dialog units of the sheet's font.
  HtmlPane* AddText(const std::string& text, int height = 120);
  class QRadioButton* AddRadio(int id, const QString& text, int y);
  // The id of the checked radio button among ids.
  int CheckedRadio(std::initializer_list<int> ids) const;

 private:
  int m_template;
  QString m_title;
  unsigned m_buttons;
  bool m_first = true;
};

class CKDWizardSheet : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  // app: the application the sheet's checks and questions go to.
  explicit CKDWizardSheet(QWidget* parent = nullptr, std::shared_ptr<CKDDocsApp> app = NoApplication());
  CKDDocsApp& app() const { return *m_app; }
  const std::shared_ptr<CKDDocsApp>& app_port() const { return m_app; }
  ~CKDWizardSheet() override;

  // Takes the page (after the others).
  void AddPage(CKDWizardPage* page);
  // Shows that page (activating it) with the focus in its first empty
  // field. False when the sheet has none.
  bool SetActivePage(int template_id);
  CKDWizardPage* active_page() const { return m_active; }
  CKDWizardPage* page(int template_id) const;
  void SetWizardButtons(unsigned buttons);
  void EnableCancel(bool enable);
  void set_result(int code) { m_result = code; }
  int result() const { return m_result; }
  // The modal run: kIdWizFinish becomes the result the pages set.
  int RunModal(int prompt_id);
  // What ending with code answers.
  int Answer(int code) const { return code == kIdWizFinish ? m_result : code; }

  bool OnInitDialog() override;

 protected:
  void OnButton(int id) override;
  void OnOK() override {}
  void OnCancel() override;
  // Cancel was asked for; true closes the sheet.
  virtual bool OnQueryCancel() { return true; }
  // The first page to show.
  virtual int StartPage() const;
  QLabel* side() const { return m_side; }

 private:
  void Go(int target, int direction);
  static void FocusFirstField(CKDWizardPage& page);

  QStackedWidget* m_stack = nullptr;
  QLabel* m_side = nullptr;
  std::vector<CKDWizardPage*> m_pages;
  CKDWizardPage* m_active = nullptr;
  int m_result = IDCANCEL;
  std::shared_ptr<CKDDocsApp> m_app;
};

class CKDAccountWizard : public CKDWizardSheet {
  Q_OBJECT

 public:
  // account: the account to start from, or nullptr.
  explicit CKDAccountWizard(const Account* account, QWidget* parent = nullptr,
                            std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDAccountWizard() override;

  Account& account() { return m_account; }
  ErrorStack& errors() { return m_errors; }
  bool sniffed() const { return m_sniffed; }

 protected:
  bool OnQueryCancel() override;
  int StartPage() const override;

 private:
  Account m_account;
  ErrorStack m_errors;
  bool m_sniffed = false;
};

// "Checking your Quarnel account...": a get-user-info request for the
// account, with Cancel. Ends with 1 (checked), 2 (cancelled) or 7 (failed;
// the errors in errors()).
class CKDAcctWizChecking : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  CKDAcctWizChecking(int32_t account_id, QWidget* parent = nullptr, std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDAcctWizChecking() override;

  bool OnInitDialog() override;
  ErrorStack& errors() { return m_errors; }
  const std::string& dispname() const { return m_dispname; }
  int task_index() const { return m_task_index; }

 protected:
  void OnCancel() override;

 private:
  void OnTaskFinished(CKDRequestTask& task);

  int32_t m_account_id;
  int m_task_index = -1;
  ErrorStack m_errors;
  std::string m_dispname;
  std::unique_ptr<class TaskEndListener> m_listener;
  std::shared_ptr<CKDDocsApp> m_app;
};

// Page 232's text for the newest error of the stack (the stack is
// cleared).
std::string CheckFailedText(ErrorStack& errors);

#endif  // QUARNEL_CLIENT_KD_DOCS_ACCOUNTWIZARD_H_
