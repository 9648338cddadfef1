// The account dialogs: choosing or managing accounts (205), creating or
// editing one (209), entering a password on demand (226) and checking an
// account against its server (204); and the reader of the account section
// that a sign-up page puts on the clipboard, which the edit dialog and the
// account wizard share.
//
// The dialogs work on the one account set (get_accountset()) and call the
// application (the port they are given) for its account operations; the set outlives
// them. Each is modal; RunAccountDialog shows one through the prompter, so
// that tests answer or work it by its template id.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_ACCOUNTDLGS_H_
#define QUARNEL_CLIENT_KD_DOCS_ACCOUNTDLGS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"
#include "core/ids.h"
#include "platform/ThreadMessages.h"

class CKDRequestTask;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Dialog templates (the prompter's ids).
inline constexpr int kTemplateCheckAccount = 204;
inline constexpr int kTemplateChooseAccount = 205;
inline constexpr int kTemplateEditAccount = 209;
inline constexpr int kTemplateAskPassword = 226;

// Control ids.
inline constexpr int kIdAccountList = 1000;
inline constexpr int kIdCheckPane = 1002;
inline constexpr int kIdChoosePane = 1004;
inline constexpr int kIdAccountNew = 1038;
inline constexpr int kIdAccountEdit = 1015;
inline constexpr int kIdAccountRemove = 1041;
inline constexpr int kIdAccountCheck = 139;
inline constexpr int kIdEditPane = 1016;
inline constexpr int kIdEditName = 1018;
inline constexpr int kIdEditServer = 1021;
inline constexpr int kIdEditUser = 1022;
inline constexpr int kIdEditDispName = 1023;
inline constexpr int kIdEditPassword = 1019;
inline constexpr int kIdEditPassword2 = 1020;
inline constexpr int kIdPasswordLabel = 1080;
inline constexpr int kIdPasswordEdit = 1014;
inline constexpr int kIdPasswordRemember = 1081;

// The clipboard's section of that name: its name=value lines (an empty name
// dropped) up to the next line that begins with "[". True when it holds at
// least one pair.
bool read_clipboard_section(std::string_view section,
                            std::vector<std::pair<std::string, std::string>>& pairs);
// The same over a text already read (line ends LF).
bool read_section_from_text(std::string_view text, std::string_view section,
                            std::vector<std::pair<std::string, std::string>>& pairs);
// The value of name (ignoring case) among pairs; empty when none.
std::string section_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                          std::string_view name);

// Receives the end of a dialog's request task (0x806B with a zero first
// word) and hands the task over. The dialog owns it: destroyed, a late
// end finds no window.
class TaskEndListener : public Receiver {
 public:
  using Handler = std::function<void(CKDRequestTask&)>;
  explicit TaskEndListener(Handler handler) : m_handler(std::move(handler)) {}
  std::intptr_t onMessage(int message, std::intptr_t wparam, std::intptr_t lparam) override;

 private:
  Handler m_handler;
};

// Prepares the dialog, then asks the prompter (id template_id), which shows
// it modally. The code it ended with.
int RunAccountDialog(CKDDialog& dialog, int template_id);

// The shares of the four account columns in a list width: 25 %, 30 % and
// 35 % and the rest, each rounded down and never more than what remains.
std::array<int, 4> AccountColumnWidths(int width);

class CKDChooseAccountDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  // app: the application the account operations go to.
  CKDChooseAccountDlg(AccountSet& set, bool pick, QWidget* parent = nullptr,
                      std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDChooseAccountDlg() override;

  // Lists only the accounts of that server (and those that do not know
  // their server yet).
  void SetWantedServer(ID server_id);
  // "?" is an unknown address.
  void SetWantedAddress(std::string address) { m_wanted_address = std::move(address); }

  bool OnInitDialog() override;
  // The chosen account's id; 0 when none.
  int32_t GetChosenAccountId() const;
  bool changed() const { return m_changed; }
  QTreeWidget* list() const { return m_list; }

 protected:
  void OnButton(int id) override;
  void OnOK() override;
  // IDCLOSE (8) in place of IDCANCEL once an account changed.
  void OnCancel() override;
  // The columns follow the list's width.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillList();
  void FitColumns();
  void AfterChange();
  void UpdateButtons();
  int SelectedIndex() const;
  void OnNew();
  void OnEdit();
  void OnRemove();
  void OnCheck();

  AccountSet& m_set;
  bool m_pick;
  QTreeWidget* m_list = nullptr;
  int m_reselect = -1;  // account index to select after a refill
  int m_chosen = -1;
  bool m_changed = false;
  bool m_filling = false;
  std::string m_wanted_address;
  ID m_wanted_server;
  bool m_show_wanted = false;
  std::string m_intro;  // the pane's text above the note of no account
  std::shared_ptr<CKDDocsApp> m_app;
};

class CKDEditAccountDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  CKDEditAccountDlg(Account& account, QWidget* parent = nullptr, std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDEditAccountDlg() override;

  void SetFirstAccount(bool first) { m_first = first; }
  bool OnInitDialog() override;
  bool Validate() override;
  bool OnLink(int control_id, const std::string& link, int scheme,
              const std::string& argument) override;

  const std::string& server_id_field() const { return m_serverid; }
  // The catalog key the pane shows.
  const std::string& pane_key() const { return m_pane_key; }

 protected:
  bool UpdateData() override;
  void OnButton(int id) override;
  void OnOK() override;

 private:
  void ShowPane(const char* key, int title_id);
  void PutFields();
  void UpdateCheckButton();
  void OnCheck();

  Account& m_account;
  bool m_first = false;
  std::string m_name, m_server, m_user, m_dispname, m_password, m_password2;
  // The hidden server id, and the address it belongs to: a changed address
  // makes it unknown again.
  std::string m_serverid;
  std::string m_serverid_url;
  std::string m_pane_key;
  std::shared_ptr<CKDDocsApp> m_app;
};

class CKDAskPasswordDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  CKDAskPasswordDlg(QWidget* parent, int32_t account_id);
  ~CKDAskPasswordDlg() override;

  bool OnInitDialog() override;

 protected:
  void OnOK() override;

 private:
  int32_t m_account_id;
  QLineEdit* m_edit = nullptr;
};

class CKDCheckAccountDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kAccounts); }
  CKDCheckAccountDlg(int32_t account_id, QWidget* parent = nullptr, std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDCheckAccountDlg() override;

  bool OnInitDialog() override;
  void SubstituteVariables(std::string& text) override;

  // The index of the running task's thread; -1 when none.
  int task_index() const { return m_task_index; }
  const std::string& result_html() const { return m_html; }

 protected:
  void OnCancel() override;

 private:
  void OnTaskFinished(CKDRequestTask& task);
  void FitPaneToAnswer();

  int32_t m_account_id;
  int m_task_index = -1;
  std::string m_html;
  std::unique_ptr<TaskEndListener> m_listener;
  std::shared_ptr<CKDDocsApp> m_app;
};

// The account check (dialog 204) for an account of the set, modal.
int RunCheckAccountDialog(int32_t account_id, QWidget* parent, std::shared_ptr<CKDDocsApp> app);
// Enter Password (dialog 226) for an account of the set; true on OK.
bool RunAskPasswordDialog(int32_t account_id, QWidget* parent);

#endif  // QUARNEL_CLIENT_KD_DOCS_ACCOUNTDLGS_H_
