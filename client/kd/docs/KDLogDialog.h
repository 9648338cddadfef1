// CKDLogDialog: the log viewer (template 224). It lists the entries the
// event log keeps (core/jsyslog.h), shows one message whole on a double
// click, saves the log to a file, mails it to support and clears it.
//
// Mailing goes to the desktop's mail program (CMapiSession, through
// xdg-email) with the log attached. The attached copy lives in a private
// folder of the user and is removed by RemoveLogMailCopies (at shutdown):
// the mail program reads it after xdg-email has returned.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDLOGDIALOG_H_
#define QUARNEL_CLIENT_KD_DOCS_KDLOGDIALOG_H_

#include <string>

#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"

class QTreeWidget;

inline constexpr int kTemplateLogDialog = 224;
inline constexpr int kIdLogPane = 1077;
inline constexpr int kIdLogList = 1076;
inline constexpr int kIdSaveLog = 1072;
inline constexpr int kIdMailLog = 1078;
inline constexpr int kIdClearLog = 1075;

class CKDLogDialog : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kTroubleshooting); }
  explicit CKDLogDialog(QWidget* parent = nullptr);

  bool OnInitDialog() override;

  QTreeWidget* list() const { return m_list; }

  // The header's first column: the rows in the opposite order.
  void ReverseOrder();
  // The row's message, escaped, in the catalog's "SHOW_LOGMSG" box.
  void ShowRow(int row);
  void OnSaveLog();
  void OnMailLog();
  void OnClearLog();

 protected:
  void OnButton(int id) override;

 private:
  void FillList();
  void UpdateButtons();

  QTreeWidget* m_list = nullptr;
};

// Runs the viewer modally over parent (asked through the prompter as box
// 224).
void RunLogDialog(QWidget* parent);

// "quarnel" and the local date through string 30 ("quarnel-log-2026-12-18").
std::string ProposedLogName();
// Every kept entry, oldest first, one log-file line each.
std::string LogFileText();
// Writes the log into path: appended to what the file holds, or replacing
// it atomically. False, with error 1505 naming the path on the thread's
// stack (after the system's reason), when it cannot be written.
bool WriteLogFile(const std::string& path, bool append);

// Writes the log into a new file of a private folder of the user (0700;
// the file 0600, created exclusively); its path, or empty with the errors
// on the thread's stack.
std::string WriteLogMailCopy();
// Removes every copy WriteLogMailCopy made.
void RemoveLogMailCopies();

#endif  // QUARNEL_CLIENT_KD_DOCS_KDLOGDIALOG_H_
