/*
 * Builds the message and warning boxes, runs them and turns the user's choice into a result code.
 * The constructor makes all controls; OnInitDialog later fills in the text and picks buttons, icon
 * and title from the style. A pressed button goes through OnButton to OnOK, OnYes or OnNo, which
 * end the dialog, the first two after asking the text's form for a code. The warning box overrides
 * these handlers to store the code, and its OnInitDialog may end the box with a stored one. RunBox
 * prepares a box first and turns to the prompter only when it has not ended.
 */
#include "client/kd/ui/KDMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "client/kd/base/AppLinks.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"
#include "core/utils.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

namespace {

// Any id not listed, kIconExclamation among them, gets the warning picture.
QPixmap system_icon(int icon) {
  QStyle::StandardPixmap which = QStyle::SP_MessageBoxWarning;
  switch (icon) {
    case kIconHand: which = QStyle::SP_MessageBoxCritical; break;
    case kIconQuestion: which = QStyle::SP_MessageBoxQuestion; break;
    case kIconAsterisk: which = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

}  // namespace

// ------------------------------------------------------------ message box

CKDMessageBox::CKDMessageBox(int template_id, QWidget* parent,
                             std::string text, std::string caption,
                             unsigned style)
    : CKDDialog(parent),
      m_text(std::move(text)),
      m_caption(std::move(caption)),
      m_style(style) {
  BuildTemplate(template_id == 0 ? kTemplateMessageBox : template_id);
}

void CKDMessageBox::BuildTemplate(int template_id) {
  bool warning = template_id == kTemplateWarningBox;
  setWindowTitle(warning ? QStringLiteral("Quarnel Notice")
                         : QStringLiteral("Quarnel"));
  SetClientSize(286, warning ? 82 : 62);
  AddHtmlPane(kIdText, QRect(37, 7, 242, 21));
  AddIcon(kIdIcon, QRect(7, 7, 21, 20))->setPixmap(system_icon(kIconExclamation));
  int y = warning ? 61 : 41;
  struct Button {
    int id;
    const char* text;
    int x;
  } buttons[] = {{kIdOk, "OK", 61}, {kIdCancel, "Cancel", 118},
                 {kIdYes, "&Yes", 175}, {kIdNo, "&No", 232}};
  // All four buttons exist in every box and start hidden; OnInitDialog places just those the style
  // asks for.
  for (const Button& b : buttons) {
    QPushButton* button = AddButton(b.id, QString::fromUtf8(b.text),
                                    QRect(b.x, y, 50, 14));
    button->hide();
    if (b.id == kIdOk) button->setDefault(true);
  }
  if (warning) {
    QCheckBox* check = AddCheckBox(
        kIdRememberCheck, QStringLiteral("Don't show me this message again"),
        QRect(37, 39, 126, 10));
    QComboBox* combo = AddComboBox(kIdRememberCombo, QRect(165, 37, 80, 12));
    // InitControls selects item 0, so "ever" is the preset duration.
    combo->addItems({QStringLiteral("ever"), QStringLiteral("today"),
                     QStringLiteral("during this run"),
                     QStringLiteral("for a minute")});
    combo->hide();
    // The desktop's font may be wider than the one the places were made
    // for: the words stay whole and the combo moves beside them.
    QSize words = check->sizeHint();
    if (check->width() < words.width()) check->resize(words.width(), check->height());
    if (check->height() < words.height()) {
      // Moves up by half of the added height to keep the words centred on their row: a height
      // growing from 16 to 20 lifts the box by 2.
      check->setGeometry(check->x(), check->y() - (words.height() - check->height()) / 2,
                         check->width(), words.height());
    }
    int gap = units().x(2);
    if (combo->x() < check->x() + check->width() + gap)
      combo->move(check->x() + check->width() + gap, combo->y());
  }
}

bool CKDMessageBox::OnInitDialog() {
  CKDDialog::OnInitDialog();
  // The text goes in first because it may grow the pane and the dialog; the button row and the
  // icon are placed afterwards, against the final sizes.
  SetItemHtml(kIdText, m_text, true);
  // A position in the row counted from 1, not a control id: with MB_YESNOCANCEL, MB_DEFBUTTON3
  // means Cancel.
  int focus = (m_style & MB_DEFBUTTON2)   ? 2
              : (m_style & MB_DEFBUTTON3) ? 3
                                          : 1;
  std::string default_caption;
  std::vector<int> row;
  switch (m_style & MB_TYPEMASK) {
    case MB_OK:
      row = {kIdOk};
      default_caption = LoadString(IDS_APP_NAME);
      break;
    case MB_OKCANCEL: row = {kIdOk, kIdCancel}; break;
    case MB_YESNOCANCEL: row = {kIdYes, kIdNo, kIdCancel}; break;
    case MB_YESNO: row = {kIdYes, kIdNo}; break;
    default: break;  // no buttons: Escape, the close box or a link ends it
  }
  if (!row.empty()) {
    BeginButtonRow(static_cast<int>(row.size()), focus);
    for (int id : row) PlaceButton(id);
  }
  CenterControlOn(kIdIcon, kIdText);
  switch (m_style & MB_ICONMASK) {
    case MB_ICONHAND: m_icon = kIconHand; break;
    case MB_ICONQUESTION:
      m_icon = kIconQuestion;
      default_caption = LoadString(IDS_APP_NAME);
      break;
    case MB_ICONEXCLAMATION: m_icon = kIconExclamation; break;
    case MB_ICONASTERISK: m_icon = kIconAsterisk; break;
    // Without an icon flag m_icon keeps its initial exclamation mark, so the box still shows an
    // icon.
    default: break;
  }
  if (auto icon = qobject_cast<QLabel*>(GetDlgItem(kIdIcon)))
    icon->setPixmap(system_icon(m_icon));
  // A caption from the caller wins, then the application name for a box with only OK or with the
  // question icon. Otherwise the title set by BuildTemplate stays, as for MB_YESNO with
  // MB_ICONHAND.
  if (!m_caption.empty())
    setWindowTitle(QString::fromStdString(m_caption));
  else if (!default_caption.empty())
    setWindowTitle(QString::fromStdString(default_caption));
  return false;
}

// The callback leaves the form's value in m_form_result while submitForm runs, and it is read
// right after. A "res" of 104 makes OK end the box with 104 instead of IDOK; 0 cannot be a choice,
// as it stands for no answer.
int CKDMessageBox::GetFormResult(int default_code) {
  HtmlPane* pane = IsHtmlControl(GetDlgItem(kIdText));
  if (pane == nullptr) return default_code;
  // Cleared so that a value from an earlier submission cannot be taken for this one.
  m_form_result = 0;
  pane->setUserData(this);
  pane->setFormCallback([](const HtmlPane::FormFields& fields, void* user) {
    auto box = static_cast<CKDMessageBox*>(user);
    // The field name matches in any letter case; if several fields are called "res", the last one
    // counts.
    for (const auto& [name, value] : fields)
      if (str_icompare(name, "res") == 0) box->m_form_result = LinkNumber(value);
  });
  bool submitted = pane->submitForm("dlg");
  return submitted && m_form_result != 0 ? m_form_result : default_code;
}

void CKDMessageBox::OnButton(int id) {
  if (id == kIdYes)
    OnYes();
  else if (id == kIdNo)
    OnNo();
  else
    CKDDialog::OnButton(id);
}

void CKDMessageBox::OnOK() { EndDialog(GetFormResult(IDOK)); }
void CKDMessageBox::OnYes() { EndDialog(GetFormResult(IDYES)); }
// No ignores the form: a choice marked in the text counts only with OK or Yes.
void CKDMessageBox::OnNo() { EndDialog(IDNO); }

// ------------------------------------------------------------ warning box

CKDWarningBox::CKDWarningBox(QWidget* parent, int warning_id, std::string text,
                             unsigned style)
    : CKDMessageBox(kTemplateWarningBox, parent, std::move(text), {}, style),
      m_warning_id(warning_id),
      m_warning_style(style) {}

bool CKDWarningBox::OnInitDialog() {
  std::string answer;
  // Ending here makes Prepare return true, so RunBox returns the stored code without asking the
  // prompter. The controls stay unfilled, which is harmless as the box is never shown.
  if (RecallAnswer(m_warning_id, answer)) {
    // Reads back the decimal text EndAndRemember wrote: code 6 is stored as "6".
    EndDialog(LinkNumber(answer));
    return true;
  }
  return CKDMessageBox::OnInitDialog();
}

void CKDWarningBox::EndAndRemember(int code) {
  RememberAnswer(m_warning_id, std::to_string(code));
  EndDialog(code);
}

// Cancel has no override here and so does not go through EndAndRemember.
void CKDWarningBox::OnOK() { EndAndRemember(GetFormResult(IDOK)); }
void CKDWarningBox::OnYes() { EndAndRemember(GetFormResult(IDYES)); }
void CKDWarningBox::OnNo() { EndAndRemember(IDNO); }

// ------------------------------------------------------------ entry points

int RunBox(CKDMessageBox& box, int id) {
  // Prepare runs OnInitDialog once only, so the DoModal below does not initialise the box again.
  if (box.Prepare()) return box.end_code();
  PromptRequest request;
  request.id = id;
  request.text = box.text();
  request.caption = box.caption();
  request.style = box.style();
  // The lambda refers to the caller's box, so it may only be called before this function returns.
  return prompter().box(request, [&] { return box.DoModal(); });
}

int ShowMessageBox(QWidget* parent, const std::string& text,
                   const std::string& caption, unsigned style, int id) {
  CKDMessageBox box(kTemplateMessageBox, parent, text, caption, style);
  return RunBox(box, id);
}

int ShowWarningBox(QWidget* parent, int warning_id, std::string text,
                   unsigned style) {
  if (text.empty()) text = LoadMessageString(warning_id);
  CKDWarningBox box(parent, warning_id, text, style);
  // The warning's id also serves as the prompter's id for the text.
  return RunBox(box, warning_id);
}
