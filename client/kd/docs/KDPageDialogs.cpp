/*
 * Builds and runs two small modal dialogs, one for checking a text and one for editing a list's
 * web name. Each constructor lays out the controls, OnInitDialog copies the public members into
 * them, and UpdateData copies the edit's text back, so the caller's strings must be set before
 * initialisation. The web-name edit filters in two stages: keyPressEvent refuses bad keys, and
 * OnUpdate repairs text that arrives in other ways, so the name read back has been through
 * make_identifier.
 */
#include "client/kd/docs/KDPageDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/kd/ui/DialogLayout.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "core/utils.h"
#include "platform/HtmlPane.h"

// ------------------------------------------------------------ message text

CKDMsgtextDlg::CKDMsgtextDlg(QWidget* parent, std::string caption)
    : CKDDialog(parent), m_caption(std::move(caption)) {
  AddHtmlPane(kIdPageDlgPane, QRect(7, 7, 234, 18));
  m_edit = new QPlainTextEdit(this);
  SetControlId(m_edit, kIdPageDlgEdit);
  m_edit->setGeometry(units().rect(7, 30, 234, 110));
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_edit->setTabChangesFocus(true);
  AddButton(kIdOk, QStringLiteral("OK"), QRect(66, 147, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(132, 147, 50, 14));
  SetClientSize(248, 168);
}

bool CKDMsgtextDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(m_caption));
  SetItemHtml(kIdPageDlgPane, m_explanation, true);
  m_edit->setPlainText(QString::fromStdString(m_text));
  m_edit->setFocus();
  return true;
}

bool CKDMsgtextDlg::UpdateData() {
  m_text = m_edit->toPlainText().toStdString();
  return true;
}

// ------------------------------------------------------------ web name

CKDRefEdit::CKDRefEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { OnUpdate(); });
}

// Control characters do not count as printable, so Backspace or Enter reach QLineEdit even though
// they carry text. One disallowed character refuses the whole event. With Ctrl or Alt held nothing
// is refused, which keeps the shortcuts working.
void CKDRefEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  bool printable = false;
  bool allowed = true;
  for (char32_t c : typed.toUcs4()) {
    if (c < 0x20 || c == 0x7F) continue;
    printable = true;
    if (!is_name_char(c)) allowed = false;
  }
  if (printable && !allowed && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
    ++m_refused;
    QApplication::beep();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CKDRefEdit::OnUpdate() {
  // The setText below emits textChanged at once and so calls this method again; the flag ends that
  // inner call.
  if (m_updating) return;
  const std::string text = QLineEdit::text().toStdString();
  const std::string ident = make_identifier(text);
  // Text that is already an identifier is not set again, so ordinary typing leaves the caret
  // alone.
  if (ident == text) return;
  m_updating = true;
  // The caret keeps its distance from the end, which is where a paste
  // leaves it.
  const int from_end = static_cast<int>(QLineEdit::text().size()) - cursorPosition();
  const QString shown = QString::fromStdString(ident);
  setText(shown);
  // With 6 characters and the caret at 4, from_end is 2; if the identifier has 5 characters, the
  // caret goes to 3. An identifier shorter than that distance puts the caret at 0.
  setCursorPosition(std::max(0, static_cast<int>(shown.size()) - std::max(0, from_end)));
  m_updating = false;
}

std::string BaseUrlHtml(const std::string& baseurl) {
  if (baseurl.empty()) return EscapeXml(LoadString(IDS_NOT_YET_KNOWN));
  const std::string href = WebHref(baseurl);
  if (href.empty()) return EscapeXml(baseurl);
  return "<a href=\"" + href + "\">" + EscapeXml(baseurl) + "</a>";
}

CKDRefchangeDlg::CKDRefchangeDlg(QWidget* parent) : CKDDialog(parent) {
  setWindowTitle(QStringLiteral("Change Web name for list"));
  AddHtmlPane(kIdPageDlgPane, QRect(7, 7, 220, 30));
  auto* label = new QLabel(QStringLiteral("Web name:"), this);
  label->setGeometry(units().rect(7, 45, 40, 9));
  m_edit = new CKDRefEdit(this);
  SetControlId(m_edit, kIdPageDlgEdit);
  m_edit->setGeometry(units().rect(50, 43, 177, 12));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(59, 63, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(125, 63, 50, 14));
  SetClientSize(234, 84);
}

bool CKDRefchangeDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  std::string text = LoadSysMessage("REFCHANGE_EXPL");
  // The replacement is inserted as HTML, so BaseUrlHtml has to escape the address itself.
  ReplaceAll(text, "$baseurl$", BaseUrlHtml(m_baseurl));
  SetItemHtml(kIdPageDlgPane, text, true);
  // Setting the text runs CKDRefEdit::OnUpdate, so a stored name that is no identifier is shown
  // already converted. The selection comes afterwards because setText drops it.
  m_edit->setText(QString::fromStdString(m_webname));
  m_edit->selectAll();
  m_edit->setFocus();
  return true;
}

bool CKDRefchangeDlg::UpdateData() {
  m_webname = m_edit->text().toStdString();
  return true;
}
