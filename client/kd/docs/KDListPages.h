// The three pages of a list window's head: Summary (title and
// description), Users (managers, editors and readers typed as addresses,
// completed from the recently used users and resolved through the address
// book) and Publishing (what web visitors may do, the web address and
// name, a ready invitation). Each fills its controls from the document,
// writes a changed field into it when the field loses the focus or when the
// document asks its views to commit, and focuses the field concerned after
// an undo or redo of its acts. The rules live in listpages (PageRules.h).
//
// Users and Publishing are a manager's (Publishing also in debug mode):
// for anyone else their controls are disabled whenever the page is shown
// or refreshed, and a commit writes nothing.
//
// Ownership: the head owns its pages; a page points at its document.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDLISTPAGES_H_
#define QUARNEL_CLIENT_KD_DOCS_KDLISTPAGES_H_

#include <memory>
#include <string>

#include "client/kd/ui/AutoComplete.h"
#include "client/kd/docs/KDTabPage.h"
#include "client/kd/docs/PageRules.h"
#include "client/kd/ui/HelpTopics.h"

class HtmlPane;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

inline constexpr int kTemplateListSummary = 216;
inline constexpr int kTemplateListUsers = 217;
inline constexpr int kTemplateListPublish = 362;

// Summary.
inline constexpr int kIdTitleEdit = 1037;
inline constexpr int kIdDescriptionEdit = 1030;
// Users.
inline constexpr int kIdManagersEdit = 1033;
inline constexpr int kIdEditorsEdit = 1031;
inline constexpr int kIdReadersEdit = 1035;
inline constexpr int kIdManagersButton = 1034;
inline constexpr int kIdEditorsButton = 1032;
inline constexpr int kIdReadersButton = 1036;
inline constexpr int kIdUsersPane = 1111;
// Publishing.
inline constexpr int kIdPublishCheck = 1099;
inline constexpr int kIdReadLevel = 1062;
inline constexpr int kIdEditLevel = 1063;
inline constexpr int kIdManageLevel = 1064;
inline constexpr int kIdReadLabel = 1113;
inline constexpr int kIdEditLabel = 1114;
inline constexpr int kIdManageLabel = 1115;
inline constexpr int kIdReadMark = 1106;
inline constexpr int kIdEditMark = 1107;
inline constexpr int kIdManageMark = 1108;
inline constexpr int kIdPermissionPane = 1105;
inline constexpr int kIdVisitorsPane = 1110;
inline constexpr int kIdWebPane = 1112;
// Publishing's commands (links of its panes).
inline constexpr int ID_COPY_WEB_URL = 32800;
inline constexpr int ID_COPY_INVITATION = 32801;
inline constexpr int ID_CHANGE_WEB_NAME = 32802;

// The list page of that template (a plain one for another id).
CKDListPage* MakeListPage(int template_id, QWidget* parent);

class CKDListPageSummary : public CKDListPage {
  Q_OBJECT

 public:
  explicit CKDListPageSummary(QWidget* parent = nullptr);

  void RefreshFromDocument() override;
  void OnCommitEdits() override;
  void OnDocUpdate(int hint, const Anno* anno) override;
  // The number of fields written.
  int CommitFields();

  QLineEdit* title_edit() const { return m_title; }
  QPlainTextEdit* description_edit() const { return m_description; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* m_title = nullptr;
  QPlainTextEdit* m_description = nullptr;
};

// The Users page's completer: candidates from the recently used users;
// deleting one forgets it there.
class CUsersAutoCompleter : public CAutoCompleter {
 protected:
  void FillCandidates(CAcListBox& list, const std::string& token, int limit) override;
  void Forget(const std::string& text) override;
};

class CKDListPageUsers : public CKDListPage {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kSharing); }
  explicit CKDListPageUsers(QWidget* parent = nullptr);
  ~CKDListPageUsers() override;

  void RefreshFromDocument() override;
  void OnCommitEdits() override;
  void OnDocUpdate(int hint, const Anno* anno) override;
  // Applies the edit's text for the role when the user changed it (and
  // the page is a manager's); true when the users changed.
  bool CommitRoleEdit(QLineEdit* edit, int role);
  // The address book's picker for the role, then its errors.
  void ChooseFromAddressBook(int role);

  // REQUIRES: role 2, 3 or 4.
  QLineEdit* role_edit(int role) const;
  CUsersAutoCompleter& completer(int role) const;

 protected:
  void OnButton(int id) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Enables or disables the controls by the user's role.
  void UpdateRoleState();

  QLineEdit* m_edits[3] = {};  // managers, editors, readers
  std::unique_ptr<CUsersAutoCompleter> m_completers[3];
};

class CKDListPagePublish : public CKDListPage {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kSharing); }
  explicit CKDListPagePublish(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void RefreshFromDocument() override;
  void OnCommitEdits() override;
  bool OnCommand(int command) override;

  void UpdatePublishCheck();
  void OnPublishClicked();
  // After the drop-down of right (listpages::Right) took a new level.
  void OnLevelChange(int right);
  bool CommitPermissions();
  // The explanation of the drop-down of right; -1 for none.
  void UpdatePermissionText(int right);
  void UpdateWebLinks();
  std::string ComposeInvitation();

  listpages::Levels levels() const;
  QComboBox* level_box(int right) const { return m_levels[right]; }
  QCheckBox* publish_check() const { return m_publish; }
  // The right whose mark shows the explaining picture; -1 for none.
  int explained() const { return m_explained; }

 protected:
  void OnButton(int id) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRoleState();
  void SetLevels(const listpages::Levels& levels);
  void EnableLevels(bool enable);
  bool CanEdit() const;

  QCheckBox* m_publish = nullptr;
  QComboBox* m_levels[3] = {};
  QLabel* m_labels[3] = {};
  QLabel* m_marks[3] = {};
  int m_explained = -1;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDLISTPAGES_H_
