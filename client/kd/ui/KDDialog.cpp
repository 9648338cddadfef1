/*
 * Runs modal dialogs through a fixed course: DoModal calls Prepare, which wires the html panes and
 * fills in texts and controls once, then exec waits until done() has recorded the end code. OK and
 * Cancel, like Escape and the close box, arrive at OnOK and OnCancel, and a failed check leaves
 * OnOK by an exception that keeps the dialog open. Links in panes pass through OnHtmlNotify to
 * OnLink, which may end the dialog or post a command; RouteCommand offers that to the dialog, the
 * nearest command target above it and then the application.
 */
#include "client/kd/ui/KDDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/FieldNames.h"
#include "client/kd/ui/HelpTopics.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/utils.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"

namespace {

// Thrown by FailValidation, caught by UpdateAndValidate.
struct ValidationAbort {};

// Dialogs in order of construction. An entry stands from constructor to destructor, so a dialog
// can be listed before it is shown and after it has ended.
std::vector<CKDDialog*>& open_dialogs() {
  static std::vector<CKDDialog*> dialogs;
  return dialogs;
}

// Shared by all dialogs. The URLs are built from the paths at the first substitution and kept
// until SetFolders changes the paths.
struct Folders {
  std::string system, user;
  bool have_urls = false;
  std::string system_url, user_url;
};
Folders& folders() {
  static Folders f;
  return f;
}

bool shift_held() {
  if (const auto& held = desktop_seams().shift_held) return held();
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

// Null or another kind of widget gives empty text, so RequireText treats an absent control as one
// left blank.
QString control_text(QWidget* w) {
  if (auto e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
  if (auto e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return QString();
}

}  // namespace

CKDDialog::CKDDialog(QWidget* parent) : QDialog(parent) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  open_dialogs().push_back(this);
  // F1: the help page about what this dialog is for.
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  QObject::connect(help, &QShortcut::activated, this, [this] {
    CKDAppLinks* app = theAppLinks();
    // Help that fails without leaving an error says nothing here, unlike a help link, which then
    // shows a plain message.
    if (app != nullptr && !app->ShowHelpTopic(HelpTopic()) && any_errors()) ShowErrorBox(this);
  });
}

std::string CKDDialog::HelpTopic() const { return std::string(help::kIndex); }

CKDDialog::~CKDDialog() { std::erase(open_dialogs(), this); }

const std::vector<CKDDialog*>& CKDDialog::OpenDialogs() {
  return open_dialogs();
}

void CKDDialog::SetFolders(std::string system_folder, std::string user_folder) {
  Folders& f = folders();
  f.system = std::move(system_folder);
  f.user = std::move(user_folder);
  // Drops the URLs of the former folders; the next SubstituteVariables builds them again.
  f.have_urls = false;
}

// ------------------------------------------------------------ virtuals

bool CKDDialog::OnLink(int, const std::string&, int scheme,
                       const std::string& argument) {
  CKDAppLinks* app = theAppLinks();
  switch (scheme) {
    case kLinkAcct: {
      // The account editor opens over this dialog's parent, since the dialog itself has ended by
      // then.
      QWidget* owner = parentWidget();
      EndDialog(IDCLOSE);
      if (app != nullptr) app->EditAccount(LinkNumber(argument), owner);
      return false;
    }
    case kLinkClear:
      // The result goes back to the pane through OnHtmlNotify as its follow flag: true here and
      // for unlisted schemes, false where the link has been dealt with.
      return true;
    case kLinkHelp:
      if (app == nullptr || !app->ShowHelpTopic(argument)) {
        // Why, when the application said; else the plain word.
        if (any_errors()) ShowErrorBox(this);
        else ShowMessageBox(this, "Failed to launch help.", "", MB_OK | MB_ICONEXCLAMATION);
      }
      return false;
    case kLinkApp: {
      int command = LinkNumber(argument);
      // A nonzero number is taken as the command itself; with 0 the argument is looked up as a
      // name, and an unknown name posts nothing.
      if (command == 0 && !AppCommandNames().find(argument, command))
        return false;
      if (command != 0) PostCommand(command);
      return false;
    }
    case kLinkList:
      // The list has to be set first, because the posted command runs later and carries no
      // argument.
      if (app != nullptr) app->SetLinkedList(argument);
      PostCommand(cmd::kOpenLinkedList);
      return false;
    case kLinkResp: {
      int code = LinkNumber(argument);
      // Number or name, as for commands. A code of 0 leaves the dialog open, so a link cannot end
      // it with 0.
      if (code == 0 && !ResponseNames().find(argument, code)) return false;
      if (code != 0) EndDialog(code);
      return false;
    }
    case kLinkErr:
      ShowErrorHelp(this, argument);
      return false;
    default:
      return true;
  }
}

void CKDDialog::SubstituteVariables(std::string& text) {
  Folders& f = folders();
  if (!f.have_urls) {
    // A folder that is not set gives an empty URL, so its variable disappears from the text.
    f.system_url = f.system.empty() ? std::string() : MakeFileUrl(f.system);
    f.user_url = f.user.empty() ? std::string() : MakeFileUrl(f.user);
    f.have_urls = true;
  }
  ReplaceAll(text, "$sysdirurl$", f.system_url);
  ReplaceAll(text, "$userdirurl$", f.user_url);
}

void CKDDialog::ReplaceMessageKeys() {
  for (HtmlPane* pane :
       findChildren<HtmlPane*>(Qt::FindDirectChildrenOnly)) {
    const std::string initial = pane->htmlText();
    // A pane whose text starts with "@" holds a message key: "@welcome" is looked up as "welcome".
    // Other panes keep their text.
    if (initial.empty() || initial[0] != '@') continue;
    std::string text = GetMessageText(std::string_view(initial).substr(1));
    if (text.empty())
      text = "<B>MISSING MESSAGE TEXT FOR " + EscapeXml(initial) + "</b>";
    SetHtmlText(pane, text, WantsAutoSize(ControlId(pane)));
  }
}

bool CKDDialog::event(QEvent* event) {
  // Done at show time, when controls have been created and placed, because the pairing goes by
  // position. Showing the dialog again is harmless to names already given, which are skipped.
  if (event->type() == QEvent::Show) NameFieldsByCaptions(this);
  return QDialog::event(event);
}

void CKDDialog::InitControls() {
  if (auto combo = qobject_cast<QComboBox*>(GetDlgItem(kIdRememberCombo)))
    if (combo->count() > 0) combo->setCurrentIndex(0);
}

void CKDDialog::SetHtmlText(HtmlPane* pane, const std::string& text,
                            bool grow) {
  if (pane == nullptr) return;
  pane->setHtmlText(text);
  if (!grow) return;
  QRect old = pane->geometry();
  // Measured after the new text is set and at the old width, as fitting changes the height alone.
  // For a pane at top 10 of height 40 whose text draws 64 high, the pane and the dialog grow by 24
  // and controls with a top of 50 or more move down by 24.
  PaneFit fit = FitPaneToText(old, pane->drawnSize(old.width()).height());
  if (fit.grow > 0) setFixedSize(width(), height() + fit.grow);
  pane->setGeometry(fit.pane);
  if (fit.move_by != 0) MoveControlsBelow(fit.move_y, fit.move_by);
}

void CKDDialog::SetItemHtml(int control_id, const std::string& text,
                            bool grow) {
  SetHtmlText(IsHtmlControl(GetDlgItem(control_id)), text, grow);
}

bool CKDDialog::WantsAutoSize(int) { return false; }

bool CKDDialog::Validate() { return true; }

// ------------------------------------------------------------ framework

bool CKDDialog::OnInitDialog() {
  // Texts go in before InitControls, which therefore finds panes already grown and the controls
  // below them moved.
  ReplaceMessageKeys();
  InitControls();
  return true;
}

bool CKDDialog::Prepare() {
  if (!m_prepared) {
    // Set before the work starts, so a nested or later call does not initialise twice. This is
    // kept out of the constructor because virtual calls there would not reach a derived class.
    m_prepared = true;
    ConnectPanes();
    OnInitDialog();
  }
  // True when initialisation has already ended the dialog, for instance with a remembered answer.
  return m_ended;
}

int CKDDialog::DoModal() {
  // A dialog that ended during Prepare is not shown at all; its code is returned directly.
  if (Prepare()) return m_end_code;
  int code = exec();
  // The result of exec counts just when the loop ended without passing through done().
  return m_ended ? m_end_code : code;
}

void CKDDialog::EndDialog(int code) { done(code); }

void CKDDialog::done(int code) {
  // Recorded before the base call, so the code is in place when signals from QDialog::done run.
  m_ended = true;
  m_end_code = code;
  QDialog::done(code);
}

void CKDDialog::accept() { OnOK(); }
// QDialog calls this for Escape and the close box, so both follow the same path as the Cancel
// button. OnCancel ends through done(), not reject(), which would call it again.
void CKDDialog::reject() { OnCancel(); }

bool CKDDialog::UpdateData() { return true; }

void CKDDialog::OnButton(int id) {
  if (id == kIdOk)
    OnOK();
  else if (id == kIdCancel)
    OnCancel();
  else if (id == kIdRememberCheck)
    OnRememberCheck();
}

void CKDDialog::OnOK() {
  // On failure the dialog just stays open; FailValidation has already told the user why.
  if (UpdateAndValidate()) EndDialog(IDOK);
}

void CKDDialog::OnCancel() { EndDialog(IDCANCEL); }

void CKDDialog::OnRememberCheck() {
  auto check = qobject_cast<QCheckBox*>(GetDlgItem(kIdRememberCheck));
  QWidget* combo = GetDlgItem(kIdRememberCombo);
  if (check != nullptr && combo != nullptr)
    combo->setVisible(check->isChecked());
}

void CKDDialog::ConnectPanes() {
  // Covers nested panes too, but just those that exist now: a pane added after Prepare needs its
  // handler set separately.
  for (HtmlPane* pane : findChildren<HtmlPane*>())
    pane->setLinkHandler([this](HtmlPane& p, const std::string& link) {
      return OnHtmlNotify(p, link);
    });
}

bool CKDDialog::OnHtmlNotify(HtmlPane& pane, const std::string& link) {
  int code = 0;
  std::string argument;
  CKDAppLinks::ParseLink(link, code, argument);
  bool follow = true;
  RunGuarded(this, [&] { follow = OnLink(ControlId(&pane), link, code, argument); });
  return follow;
}

std::string CKDDialog::GetMessageText(std::string_view key) {
  std::string text = theSysCatalog().Lookup(key);
  SubstituteVariables(text);
  return text;
}

// UpdateData runs first and Validate is skipped when it returns false. Either may call
// FailValidation at any depth, and the exception ends up here as false.
bool CKDDialog::UpdateAndValidate() {
  try {
    return UpdateData() && Validate();
  } catch (const ValidationAbort&) {
    return false;
  }
}

// Shows the message, moves the focus to the control and does not return. Call it from UpdateData
// or Validate, under UpdateAndValidate: the exception type is local to this file and this is where
// it is caught.
void CKDDialog::FailValidation(const std::string& message, int control_id) {
  std::string text = LoadString(IDS_TRY_AGAIN);
  ReplaceAll(text, "%1", message);
  HtmlMessageBox(this, text, LoadString(IDS_APP_TITLE), MB_ICONQUESTION,
                 IDS_TRY_AGAIN);
  if (QWidget* control = control_id != 0 ? GetDlgItem(control_id) : nullptr) {
    control->setFocus();
    // Selecting the old text lets the user type over it at once. The casts exclude one another, so
    // at most one applies.
    if (auto e = qobject_cast<QLineEdit*>(control)) e->selectAll();
    if (auto e = qobject_cast<QTextEdit*>(control)) e->selectAll();
    if (auto e = qobject_cast<QPlainTextEdit*>(control)) e->selectAll();
    if (auto c = qobject_cast<QComboBox*>(control))
      if (c->lineEdit() != nullptr) c->lineEdit()->selectAll();
  }
  throw ValidationAbort{};
}

void CKDDialog::FailValidation(int message_id, int control_id) {
  FailValidation(LoadMessageString(message_id), control_id);
}

void CKDDialog::RequireText(int message_id, int control_id) {
  // Text of spaces alone passes, as nothing is trimmed.
  if (control_text(GetDlgItem(control_id)).isEmpty())
    FailValidation(message_id, control_id);
}

bool CKDDialog::RecallAnswer(int warning_id, std::string& answer) {
  // Holding Shift discards the remembered answer and reports none, so the question is put again.
  if (shift_held()) {
    ForgetWarningAnswer(static_cast<unsigned>(warning_id));
    return false;
  }
  return RecallWarningAnswer(static_cast<unsigned>(warning_id), answer);
}

void CKDDialog::RememberAnswer(int warning_id, const std::string& answer) {
  auto check = qobject_cast<QCheckBox*>(GetDlgItem(kIdRememberCheck));
  if (check == nullptr || !check->isChecked()) return;
  auto combo = qobject_cast<QComboBox*>(GetDlgItem(kIdRememberCombo));
  // The combo's index is the mode. No combo, or no selection (-1), counts as mode 0.
  int mode = combo != nullptr ? std::max(0, combo->currentIndex()) : 0;
  RememberWarningAnswer(static_cast<unsigned>(warning_id), answer, mode);
}

// ------------------------------------------------------------ layout

void CKDDialog::MoveControlsBelow(int y, int dy) {
  // Direct children only, since their geometry shares the dialog's coordinates and nested widgets
  // move along with their parent. A control whose top is exactly y moves too.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->geometry().top() >= y) w->move(w->x(), w->y() + dy);
}

void CKDDialog::CenterControlOn(int control_id, int reference_id) {
  QWidget* a = GetDlgItem(control_id);
  QWidget* b = GetDlgItem(reference_id);
  if (a != nullptr && b != nullptr)
    a->setGeometry(CenterRectOn(a->geometry(), b->geometry()));
}

// Starts a row that the following PlaceButton calls fill from left to right; count should equal
// their number or the row is off centre. Size and top come from the OK button, saved here because
// PlaceButton may move that button. In a dialog 400 wide with an OK button of 75, three buttons
// start at (400 - 261 + 12) / 2 = 75, then 162 and 249.
void CKDDialog::BeginButtonRow(int count, int focus_position) {
  QWidget* ok = GetDlgItem(kIdOk);
  m_reference = ok != nullptr ? ok->geometry() : QRect();
  m_button_width = m_reference.width();
  m_placed = 0;
  m_focus_position = focus_position;
  // A count of 0 gives an empty row, on which front() would be undefined.
  m_next_x = ButtonRow(width(), m_reference, count).empty()
                 ? 0
                 : ButtonRow(width(), m_reference, count).front().x();
}

void CKDDialog::PlaceButton(int button_id) {
  QWidget* button = GetDlgItem(button_id);
  // An id without a control uses up no place, so the next button takes it.
  if (button == nullptr) return;
  button->setGeometry(m_next_x, m_reference.top(), m_button_width,
                      m_reference.height());
  button->show();
  ++m_placed;
  // Positions count from 1, as m_placed has just been raised; a focus position of 0 selects none.
  if (m_placed == m_focus_position) {
    button->setFocus();
    // Clears the default flag elsewhere first, so Enter presses the chosen button.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setDefault(false);
    if (auto push = qobject_cast<QPushButton*>(button)) push->setDefault(true);
  }
  m_next_x += m_button_width + 12;
}

QWidget* CKDDialog::GetDlgItem(int control_id) const {
  return FindControl(this, control_id);
}

// Computed from the current font at each call. Controls placed before a font change keep their old
// pixels, so set the font before using the builders.
DialogUnits CKDDialog::units() const { return DialogUnits::of(fontMetrics()); }

// ------------------------------------------------------------ builders

HtmlPane* CKDDialog::AddHtmlPane(int id, const QRect& du,
                                 const std::string& text) {
  auto pane = new HtmlPane(this, id);
  pane->setGeometry(units().rect(du.x(), du.y(), du.width(), du.height()));
  pane->setFrameShape(QFrame::NoFrame);
  pane->viewport()->setAutoFillBackground(false);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A message key may be passed as the text; ReplaceMessageKeys exchanges it when the dialog is
  // prepared.
  pane->setHtmlText(text);
  return pane;
}

QPushButton* CKDDialog::AddButton(int id, const QString& text,
                                  const QRect& du) {
  auto button = new QPushButton(text, this);
  SetControlId(button, id);
  button->setGeometry(units().rect(du.x(), du.y(), du.width(), du.height()));
  button->setAutoDefault(true);
  connect(button, &QPushButton::clicked, this, [this, id] {
    RunGuarded(this, [&] { OnButton(id); });
  });
  return button;
}

QLabel* CKDDialog::AddIcon(int id, const QRect& du) {
  auto label = new QLabel(this);
  SetControlId(label, id);
  QRect r = units().rect(du.x(), du.y(), du.width(), du.height());
  // An icon control takes the icon's size.
  label->setGeometry(r.x(), r.y(), 32, 32);
  return label;
}

QCheckBox* CKDDialog::AddCheckBox(int id, const QString& text,
                                  const QRect& du) {
  auto check = new QCheckBox(text, this);
  SetControlId(check, id);
  check->setGeometry(units().rect(du.x(), du.y(), du.width(), du.height()));
  // The check box reports through OnButton like a push button, which is how the remember box
  // reaches OnRememberCheck.
  connect(check, &QCheckBox::clicked, this, [this, id] {
    RunGuarded(this, [&] { OnButton(id); });
  });
  return check;
}

QComboBox* CKDDialog::AddComboBox(int id, const QRect& du, QComboBox* made) {
  // A combo box passed in is not given a parent here. It should already be a child of this dialog,
  // because setGeometry counts from the parent.
  QComboBox* combo = made != nullptr ? made : new QComboBox(this);
  SetControlId(combo, id);
  combo->setGeometry(units().rect(du.x(), du.y(), du.width(), du.height()));
  return combo;
}

void CKDDialog::SetClientSize(int du_width, int du_height) {
  DialogUnits u = units();
  setFixedSize(u.x(du_width), u.y(du_height));
}

// ------------------------------------------------------------ commands

bool CKDDialog::OnCommand(int) { return false; }

// Queued, so the command runs from the event loop after the current link or button handler has
// returned. With this as context, Qt drops the call if the dialog is destroyed first.
void CKDDialog::PostCommand(int command) {
  QMetaObject::invokeMethod(
      this,
      [this, command] { RunGuarded(this, [&] { RouteCommand(command); }); },
      Qt::QueuedConnection);
}

void CKDDialog::RouteCommand(int command) {
  // True means handled and ends the search; the base OnCommand passes on whatever it gets.
  if (OnCommand(command)) return;
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto target = dynamic_cast<CommandTarget*>(w)) {
      if (target->OnCommand(command)) return;
      // The nearest target is the only one asked; if it declines, the command goes to the
      // application and not to targets further up.
      break;
    }
  if (CKDAppLinks* app = theAppLinks()) app->OnAppCommand(command);
}
