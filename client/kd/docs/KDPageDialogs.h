// The two dialogs of the publishing page: the message-text dialog (template
// 365), which shows a ready text for the user to check before it goes to
// the clipboard, and the web-name dialog (template 366), which edits the
// name that ends a list's web address. CKDRefEdit is the web-name edit: it
// takes name characters only and keeps its text an identifier.
//
// The caller sets the dialog's data before DoModal and reads it after IDOK.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDPAGEDIALOGS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDPAGEDIALOGS_H_

#include <QLineEdit>

#include <string>

#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"

class QPlainTextEdit;

inline constexpr int kTemplateMsgtext = 365;
inline constexpr int kTemplateRefchange = 366;
inline constexpr int kIdPageDlgPane = 1116;
inline constexpr int kIdPageDlgEdit = 1014;

class CKDMsgtextDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kSharing); }
  CKDMsgtextDlg(QWidget* parent, std::string caption);

  std::string m_caption;
  std::string m_text;         // the editable text (LF line ends)
  std::string m_explanation;  // HTML above the text

  // The caption, the explanation (growing the dialog to fit) and the text.
  bool OnInitDialog() override;
  QPlainTextEdit* edit() const { return m_edit; }

 protected:
  bool UpdateData() override;

 private:
  QPlainTextEdit* m_edit = nullptr;
};

// Refuses typed characters that are not name characters (letters, digits,
// "-" and "_") with a beep, and turns whatever reaches the text by other
// ways (a paste, setText) into an identifier, keeping the caret.
class CKDRefEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CKDRefEdit(QWidget* parent = nullptr);

  // How many typed characters were refused.
  int refused() const { return m_refused; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnUpdate();

  int m_refused = 0;
  bool m_updating = false;
};

class CKDRefchangeDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kSharing); }
  explicit CKDRefchangeDlg(QWidget* parent = nullptr);

  std::string m_baseurl;  // the server's address before the name; may be empty
  std::string m_webname;

  // The explanation with the base address (a link only for http and
  // https), then the name.
  bool OnInitDialog() override;
  CKDRefEdit* edit() const { return m_edit; }

 protected:
  bool UpdateData() override;

 private:
  CKDRefEdit* m_edit = nullptr;
};

// The base address as the explanation shows it: an escaped link for an
// http or https address, the escaped text for another, string 110 for
// none.
std::string BaseUrlHtml(const std::string& baseurl);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDPAGEDIALOGS_H_
