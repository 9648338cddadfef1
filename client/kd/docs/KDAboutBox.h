// The about box (template 203) and the get-list-by-reference dialog
// (template 211).
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDABOUTBOX_H_
#define QUARNEL_CLIENT_KD_DOCS_KDABOUTBOX_H_

#include <QDialog>

#include <string>

#include "client/kd/ui/KDDialog.h"

class QLineEdit;

inline constexpr int kTemplateAbout = 203;
inline constexpr int kIdAboutText = 1044;
inline constexpr int kIdAboutThanks = 1102;

// The catalog's "ABOUT" and "THANKS" texts with the program's version,
// build and client id filled in.
class CKDAboutBox : public CKDDialog {
  Q_OBJECT

 public:
  explicit CKDAboutBox(QWidget* parent = nullptr);

  // The panes are filled here and not from "@" keys.
  bool OnInitDialog() override;
  // Adds "$clientdesc$", "$clientname$", "$version$", "$build$",
  // "$buildkind$", "$builddate$", "$copyright$" and "$qhtmver$" (the Qt
  // version) to the base's places.
  void SubstituteVariables(std::string& text) override;
};

// Runs the about box modally over parent (asked through the prompter as
// box 203).
void RunAboutBox(QWidget* parent);

inline constexpr int kTemplateGetList = 211;
inline constexpr int kIdGetListEmail = 1027;
inline constexpr int kIdGetListRefName = 1026;

// An e-mail address and a list's reference name; the caller sets them
// before DoModal and reads them after IDOK.
class CKDGetListDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CKDGetListDlg(QWidget* parent = nullptr);

  std::string m_email;
  std::string m_refname;

  int DoModal();
  QLineEdit* email_edit() const { return m_email_edit; }
  QLineEdit* refname_edit() const { return m_refname_edit; }

  void accept() override;

 private:
  QLineEdit* m_email_edit = nullptr;
  QLineEdit* m_refname_edit = nullptr;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDABOUTBOX_H_
