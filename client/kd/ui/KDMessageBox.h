// The boxes through which the application speaks to the user.
//
// CKDMessageBox is an HTML message box with the MB_* button and icon flags
// (platform/BoxStyle.h): the text grows the box to fit, the buttons are
// centred in a row, and a text may offer its own choices (a form "dlg"
// with a field "res", see platform/HtmlPane.h) whose marked value ends the
// box in place of OK's code. CKDWarningBox adds "Don't show me this message
// again" with a choice of how long; a remembered answer ends the box before
// it is seen. CKDErrorBox is the message box of error reports.
//
// ShowMessageBox and ShowWarningBox are the entry points; both ask through
// the prompter (platform/Prompter.h) once a box is to be seen.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_KDMESSAGEBOX_H_
#define QUARNEL_CLIENT_KD_UI_KDMESSAGEBOX_H_

#include <string>

#include "client/kd/ui/KDDialog.h"

// Dialog templates.
inline constexpr int kTemplateMessageBox = 218;
inline constexpr int kTemplateWarningBox = 221;

// System icon ids the icon field chooses.
inline constexpr int kIconHand = 32513;
inline constexpr int kIconQuestion = 32514;
inline constexpr int kIconExclamation = 32515;
inline constexpr int kIconAsterisk = 32516;

class CKDMessageBox : public CKDDialog {
  Q_OBJECT

 public:
  // template_id 0 means 218.
  CKDMessageBox(int template_id, QWidget* parent, std::string text,
                std::string caption, unsigned style);

  bool OnInitDialog() override;
  // Submits the pane's form "dlg": the decimal value of its field "res"
  // when that is not 0, else default_code.
  int GetFormResult(int default_code);

  const std::string& text() const { return m_text; }
  const std::string& caption() const { return m_caption; }
  unsigned style() const { return m_style; }
  // The system icon shown (kIcon...).
  int icon_id() const { return m_icon; }

 protected:
  void OnButton(int id) override;
  void OnOK() override;
  virtual void OnYes();
  virtual void OnNo();

 private:
  void BuildTemplate(int template_id);

  std::string m_text;
  std::string m_caption;
  unsigned m_style;
  int m_form_result = 0;
  int m_icon = kIconExclamation;
};

class CKDWarningBox : public CKDMessageBox {
  Q_OBJECT

 public:
  CKDWarningBox(QWidget* parent, int warning_id, std::string text,
                unsigned style);

  // A remembered answer ends the box at once with its code.
  bool OnInitDialog() override;
  // Remembers the code when the check box is checked, then ends with it.
  void EndAndRemember(int code);

  int warning_id() const { return m_warning_id; }

 protected:
  void OnOK() override;
  void OnYes() override;
  void OnNo() override;

 private:
  int m_warning_id;
  unsigned m_warning_style;
};

// A message box of its own kind for error reports.
class CKDErrorBox : public CKDMessageBox {
  Q_OBJECT

 public:
  using CKDMessageBox::CKDMessageBox;
};

// Runs OnInitDialog; unless the box ended there, asks the prompter, which
// shows it modally. The code the box ended with.
int RunBox(CKDMessageBox& box, int id);

// A modal message box; the code that ended it (IDOK, IDCANCEL, IDYES,
// IDNO, a form result or the code of a "resp:" link). id names the text
// for the prompter (0 when it has none).
int ShowMessageBox(QWidget* parent, const std::string& text,
                   const std::string& caption, unsigned style, int id = 0);
// A modal warning box; an empty text is LoadMessageString(warning_id).
// The remembered answer, when one applies, without showing anything.
int ShowWarningBox(QWidget* parent, int warning_id, std::string text,
                   unsigned style);

#endif  // QUARNEL_CLIENT_KD_UI_KDMESSAGEBOX_H_
