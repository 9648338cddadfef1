/*
 * Implements two modal dialogs. The about box shows two catalog texts in HTML panes, with
 * SubstituteVariables() supplying the values for their "$...$" places, and RunAboutBox() shows it
 * by way of the prompter. The get-list dialog is a plain QDialog whose two public strings carry
 * the input: DoModal() copies them into the fields and accept() copies them back.
 */
#include "client/kd/docs/KDAboutBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtGlobal>

#include "client/ccore/MRequest.h"
#include "client/kd/ui/DialogLayout.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "client/kd/text/TextHelpers.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

// ------------------------------------------------------------ about

CKDAboutBox::CKDAboutBox(QWidget* parent) : CKDDialog(parent) {
  setWindowTitle(QStringLiteral("About Quarnel"));
  AddHtmlPane(kIdAboutText, QRect(7, 7, 264, 204));
  AddHtmlPane(kIdAboutThanks, QRect(7, 214, 264, 60));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(114, 280, 50, 14))->setDefault(true);
  SetClientSize(278, 301);
}

bool CKDAboutBox::OnInitDialog() {
  SetItemHtml(kIdAboutText, GetMessageText("ABOUT"), false);
  SetItemHtml(kIdAboutThanks, GetMessageText("THANKS"), false);
  return true;
}

void CKDAboutBox::SubstituteVariables(std::string& text) {
  // The base's places go first, so a text that the base puts in may itself hold one of the places
  // below.
  CKDDialog::SubstituteVariables(text);
  CModuleVersion version;
  version.GetFileVersionInfo();
  ReplaceAll(text, "$clientdesc$", LoadString(IDS_CLIENT_DESC));
  ReplaceAll(text, "$clientname$", client_name());
  ReplaceAll(text, "$version$", GetVersionText());
  ReplaceAll(text, "$buildkind$", GetBuildConfiguration());
  ReplaceAll(text, "$builddate$", GetBuildDate());
  // The closing "$" keeps the names apart: "$build$" does not occur within "$buildkind$" or
  // "$builddate$".
  ReplaceAll(text, "$build$", GetBuildNumber());
  ReplaceAll(text, "$copyright$", version.GetValue("LegalCopyright"));
  // qVersion() tells the Qt version loaded at run time, which can differ from the one compiled
  // against.
  ReplaceAll(text, "$qhtmver$", qVersion());
}

void RunAboutBox(QWidget* parent) {
  CKDAboutBox box(parent);
  // A true result ends the call here, before the prompter is asked.
  if (box.Prepare()) return;
  PromptRequest request;
  request.id = kTemplateAbout;
  request.text = IsHtmlControl(box.GetDlgItem(kIdAboutText))->htmlText();
  request.caption = box.windowTitle().toStdString();
  request.style = MB_OK;
  // The lambda refers to the local box, so it may be called only until box() returns.
  prompter().box(request, [&] { return box.DoModal(); });
}

// ------------------------------------------------------------ get list

CKDGetListDlg::CKDGetListDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Get List by Reference Name"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Positions are given in dialog units taken from the font, so the layout grows with the font's
  // size.
  DialogUnits u = DialogUnits::of(fontMetrics());
  auto* email_label = new QLabel(QStringLiteral("Email address:"), this);
  email_label->setGeometry(u.rect(7, 9, 60, 9));
  m_email_edit = new QLineEdit(this);
  SetControlId(m_email_edit, kIdGetListEmail);
  m_email_edit->setGeometry(u.rect(70, 7, 150, 12));
  auto* ref_label = new QLabel(QStringLiteral("Reference name:"), this);
  ref_label->setGeometry(u.rect(7, 27, 60, 9));
  m_refname_edit = new QLineEdit(this);
  SetControlId(m_refname_edit, kIdGetListRefName);
  m_refname_edit->setGeometry(u.rect(70, 25, 150, 12));
  auto* ok = new QPushButton(QStringLiteral("Get List"), this);
  SetControlId(ok, IDOK);
  ok->setGeometry(u.rect(60, 46, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDCANCEL);
  cancel->setGeometry(u.rect(118, 46, 50, 14));
  connect(ok, &QPushButton::clicked, this, &CKDGetListDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CKDGetListDlg::reject);
  setFixedSize(u.x(228), u.y(68));
}

// Loads the fields anew on each run. With an address but no reference name the focus starts in the
// reference name; with both given it starts in the address.
int CKDGetListDlg::DoModal() {
  m_email_edit->setText(QString::fromStdString(m_email));
  m_refname_edit->setText(QString::fromStdString(m_refname));
  // Typing goes into the first field still empty.
  (m_email.empty() || !m_refname.empty() ? m_email_edit : m_refname_edit)->setFocus();
  return exec();
}

// Copies the texts out as typed, empty ones included, before done() ends exec(). Cancel goes
// through reject() and leaves both strings as they were.
void CKDGetListDlg::accept() {
  m_email = m_email_edit->text().toStdString();
  m_refname = m_refname_edit->text().toStdString();
  done(IDOK);
}
