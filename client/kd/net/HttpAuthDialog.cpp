/*
 * Asks for a user name and password in a modal box and settles the reply that a waiting transfer
 * depends on. The constructor lays out the controls in dialog units, AskHttpCredentials runs the
 * box through the prompter, and the two fields are read while the dialog is still on the stack.
 * Each way out of AskHttpCredentials that returns must end in one answer or one cancel, or the
 * worker would go on waiting.
 */
#include "client/kd/net/HttpAuthDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/kd/text/TextHelpers.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

CKDHttpAuthDialog::CKDHttpAuthDialog(const HttpAuthRequest& request, QWidget* parent)
    : CKDDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Network Password"));
  SetClientSize(230, 104);
  DialogUnits u = units();
  // The host and realm come from the network: plain text only.
  QString what = request.proxy ? QStringLiteral("The proxy %1 asks for a user name and password.")
                               : QStringLiteral("The server %1 asks for a user name and password.");
  what = what.arg(QString::fromStdString(request.host));
  // The realm fills its own literal and is appended afterwards, so a "%1" inside the host is not
  // taken for the realm's place.
  if (!request.realm.empty())
    what += QStringLiteral("\nRealm: %1").arg(QString::fromStdString(request.realm));
  auto* text = new QLabel(what, this);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  SetControlId(text, kIdHttpAuthText);
  text->setGeometry(u.rect(7, 7, 216, 26));
  auto* user_label = new QLabel(QStringLiteral("&User name:"), this);
  user_label->setGeometry(u.rect(7, 40, 60, 10));
  m_user = new QLineEdit(this);
  SetControlId(m_user, kIdHttpAuthUser);
  m_user->setGeometry(u.rect(70, 38, 153, 12));
  // The mnemonic works through the buddy: Alt+U on the label moves the focus to this field.
  user_label->setBuddy(m_user);
  auto* password_label = new QLabel(QStringLiteral("&Password:"), this);
  password_label->setGeometry(u.rect(7, 58, 60, 10));
  m_password = new QLineEdit(this);
  m_password->setEchoMode(QLineEdit::Password);
  SetControlId(m_password, kIdHttpAuthPassword);
  m_password->setGeometry(u.rect(70, 56, 153, 12));
  password_label->setBuddy(m_password);
  AddButton(kIdOk, QStringLiteral("OK"), QRect(119, 83, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(173, 83, 50, 14));
}

CKDHttpAuthDialog::~CKDHttpAuthDialog() = default;

bool CKDHttpAuthDialog::OnInitDialog() {
  CKDDialog::OnInitDialog();
  m_user->setFocus();
  return false;
}

std::string CKDHttpAuthDialog::user() const { return m_user->text().toStdString(); }
std::string CKDHttpAuthDialog::password() const { return m_password->text().toStdString(); }

void AskHttpCredentials(const HttpAuthRequest& request, std::shared_ptr<HttpAuthReply> reply) {
  CKDHttpAuthDialog dialog(request, QApplication::activeWindow());
  // When Prepare returns true the box is not shown at all, and the worker is released with a
  // cancel.
  if (dialog.Prepare()) {
    reply->cancel();
    return;
  }
  PromptRequest prompt;
  prompt.id = kIdHttpAuthPrompt;
  prompt.text = dialog.windowTitle().toStdString();
  prompt.caption = prompt.text;
  prompt.style = MB_OKCANCEL;
  // Any result but IDOK counts as a cancel. Fields left empty are not checked: OK passes them on
  // as an answer.
  if (prompter().box(prompt, [&] { return dialog.DoModal(); }) == IDOK)
    reply->answer(dialog.user(), dialog.password());
  else
    reply->cancel();
}
