/*
 * Runs the quick account setup as a sheet of pages kept in a stack, with shared Back, Next, Finish
 * and Cancel buttons. The sheet asks the active page where a button leads, and the page answers
 * with a template id, 0 for its neighbour or a negative number to stay. The details page fills the
 * wizard's one account, adds a temporary copy to the account set and has a small modal dialog ask
 * the server about it. Success leads to the finish page; a failure moves its errors onto the
 * wizard's error stack, which the failed-check page turns into text and empties. Pages are built
 * in the wizard's constructor, and their message texts are filled in when the sheet starts, before
 * the first page is activated.
 */
#include "client/kd/docs/AccountWizard.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/text/ErrorTexts.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/res/string_ids_accounts.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/Regex.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"
#include "platform/ThreadMessages.h"

namespace {

// The picture on the left and the page beside it give a sheet 164 + 420 = 584 wide; the button row
// below makes it 314 + 44 = 358 high.
constexpr int kSideWidth = 164;
constexpr int kSideHeight = 314;
constexpr int kPageWidth = 420;
constexpr int kButtonRow = 44;

// A missing string becomes an empty one, because a std::string must not be built from a null
// pointer.
std::string load(int id) {
  const char* s = LoadString(id);
  return s != nullptr ? s : "";
}

const QString kTitle = QStringLiteral("Quick Account Setup");

// A missing control reads as empty text, so callers need no check of their own.
QString line_text(const CKDWizardPage& page, int id) {
  auto e = qobject_cast<QLineEdit*>(page.Item(id));
  return e != nullptr ? e->text() : QString();
}

}  // namespace

// ------------------------------------------------------------ page

CKDWizardPage::CKDWizardPage(int template_id, const QString& title, unsigned buttons)
    : m_template(template_id), m_title(title), m_buttons(buttons) {
  // AddText and AddRadio cast the page's layout to QVBoxLayout without a check, so it must stay of
  // this type.
  auto layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 8);
}

CKDWizardPage::~CKDWizardPage() = default;

// The stack becomes the page's parent when the page is added, so the sheet is a more distant
// ancestor and has to be searched for. Null until the page has been added to a sheet.
CKDWizardSheet* CKDWizardPage::sheet() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto s = qobject_cast<CKDWizardSheet*>(w)) return s;
  return nullptr;
}

QWidget* CKDWizardPage::Item(int id) const { return FindControl(this, id); }

// Called by the sheet at each activation. The first one skips OnRefresh, so that only a return to
// the page refreshes it. An override that wants other buttons must set them after calling this.
void CKDWizardPage::OnSetActive() {
  if (CKDWizardSheet* s = sheet()) s->SetWizardButtons(m_buttons);
  if (!m_first) OnRefresh();
  m_first = false;
}

// Wires the links of each pane and replaces a text such as "@ACCTWIZ_START" by the message named
// ACCTWIZ_START. It needs the sheet for the lookup, so it can't run from the page's constructor;
// an override that edits the text must call this first.
void CKDWizardPage::OnInitPage() {
  for (HtmlPane* pane : findChildren<HtmlPane*>()) {
    pane->setOption(4, 1);
    // The result tells the pane whether to follow the link itself; false means that OnLink has
    // dealt with it.
    pane->setLinkHandler([this](HtmlPane&, const std::string& link) {
      int code = 0;
      std::string argument;
      CKDAppLinks::ParseLink(link, code, argument);
      bool follow = true;
      RunGuarded(this, [&] { follow = OnLink(link, code, argument); });
      return follow;
    });
    const std::string initial = pane->htmlText();
    // The test for empty comes first: the finish page starts with an empty pane and fills it
    // later.
    if (initial.empty() || initial[0] != '@') continue;
    std::string text = sheet() != nullptr ? sheet()->GetMessageText(initial.substr(1)) : "";
    // An unknown message name shows up in the page itself instead of leaving a blank pane.
    if (text.empty()) text = "<B>MISSING MESSAGE TEXT FOR " + EscapeXml(initial) + "</b>";
    pane->setHtmlText(text);
  }
}

// Help and error links are handled here and return false, even when help could not be shown and a
// box said so. Any other scheme returns true and is left to the pane.
bool CKDWizardPage::OnLink(const std::string&, int scheme, const std::string& argument) {
  if (scheme == kLinkHelp) {
    CKDAppLinks* app = theAppLinks();
    if (app == nullptr || !app->ShowHelpTopic(argument))
      ShowMessageBox(this, "Failed to launch help.", "", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (scheme == kLinkErr) {
    ShowErrorHelp(this, argument);
    return false;
  }
  return true;
}

// The text may be a message name with a leading "@", which OnInitPage resolves later, so such
// panes must be added before the sheet starts. The stretch of 1 gives the pane the height that the
// controls without stretch leave over.
HtmlPane* CKDWizardPage::AddText(const std::string& text, int height) {
  auto pane = new HtmlPane(this, kIdWizText);
  pane->setFrameShape(QFrame::NoFrame);
  pane->viewport()->setAutoFillBackground(false);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->setMinimumHeight(height);
  pane->setHtmlText(text);
  static_cast<QVBoxLayout*>(layout())->addWidget(pane, 1);
  return pane;
}

// A radio button's label never wraps by itself: break it at spaces so the
// whole choice stays readable within the page.
static QString WrapRadioLabel(const QRadioButton& radio, const QString& text, int width) {
  const QFontMetrics fm = radio.fontMetrics();
  QString out, line;
  for (const QString& word : text.split(QLatin1Char(' '))) {
    const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // A word is moved down only when the line already holds something, so a single word wider than
    // the page stays whole on its own line. With room for "a b" but not "a b c", the label becomes
    // "a b", a line break, then "c".
    if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
      out += line + QLatin1Char('\n');
      line = word;
    } else {
      line = candidate;
    }
  }
  return out + line;
}

// Radio buttons with the same parent exclude each other in Qt, so all those of one page form a
// single group.
QRadioButton* CKDWizardPage::AddRadio(int id, const QString& text, int) {
  auto radio = new QRadioButton(this);
  const QMargins m = layout()->contentsMargins();
  const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                        radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
  // The label may use the page width less both margins, the indicator with its gap, and 8 to
  // spare: 420 - 14 - 14 - 8 = 384 less the indicator and gap.
  radio->setText(WrapRadioLabel(*radio, text, kPageWidth - m.left() - m.right() - indicator - 8));
  SetControlId(radio, id);
  static_cast<QVBoxLayout*>(layout())->addWidget(radio);
  return radio;
}

// Returns the first of the ids whose button is checked. 0 means none was, and ids without a radio
// button on the page are passed over.
int CKDWizardPage::CheckedRadio(std::initializer_list<int> ids) const {
  for (int id : ids)
    if (auto r = qobject_cast<QRadioButton*>(Item(id)); r != nullptr && r->isChecked()) return id;
  return 0;
}

// ------------------------------------------------------------ sheet

CKDWizardSheet::CKDWizardSheet(QWidget* parent, std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_app(std::move(app)) {
  m_side = new QLabel(this);
  m_side->setGeometry(0, 0, kSideWidth, kSideHeight);
  m_stack = new QStackedWidget(this);
  m_stack->setGeometry(kSideWidth, 0, kPageWidth, kSideHeight);
  const int w = kSideWidth + kPageWidth;
  // Centres the buttons in their row: 314 + (44 - 26) / 2 = 323.
  const int bw = 80, bh = 26, y = kSideHeight + (kButtonRow - bh) / 2;
  AddButton(kIdWizBack, QStringLiteral("< Back"), QRect(0, 0, 1, 1))->setGeometry(w - 4 * bw - 32, y, bw, bh);
  AddButton(kIdWizNext, QStringLiteral("Next >"), QRect(0, 0, 1, 1))->setGeometry(w - 3 * bw - 28, y, bw, bh);
  // Finish lies exactly on top of Next; SetWizardButtons shows one of the two at a time.
  AddButton(kIdWizFinish, QStringLiteral("Finish"), QRect(0, 0, 1, 1))->setGeometry(w - 3 * bw - 28, y, bw, bh);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(0, 0, 1, 1))->setGeometry(w - 2 * bw - 12, y, bw, bh);
  setFixedSize(w, kSideHeight + kButtonRow);
}

CKDWizardSheet::~CKDWizardSheet() = default;

// The stack takes ownership of the page, and m_pages only points to it. The order of the calls
// matters: a page that answers 0 goes to its neighbour in this list, and the first page is the
// default start.
void CKDWizardSheet::AddPage(CKDWizardPage* page) {
  m_stack->addWidget(page);
  m_pages.push_back(page);
}

CKDWizardPage* CKDWizardSheet::page(int template_id) const {
  for (CKDWizardPage* p : m_pages)
    if (p->template_id() == template_id) return p;
  return nullptr;
}

// An id that no page has returns false and leaves the current page as it is.
bool CKDWizardSheet::SetActivePage(int template_id) {
  CKDWizardPage* p = page(template_id);
  if (p == nullptr) return false;
  // Must be set before OnSetActive: the details page sets the sheet's buttons only while it is the
  // active page.
  m_active = p;
  m_stack->setCurrentWidget(p);
  setWindowTitle(p->title());
  p->OnSetActive();
  FocusFirstField(*p);
  return true;
}

// Typing goes into the page: its first empty field, else its first field,
// else its chosen radio button.
void CKDWizardSheet::FocusFirstField(CKDWizardPage& page) {
  QLineEdit* first = nullptr;
  for (QLineEdit* e : page.findChildren<QLineEdit*>()) {
    // isHidden looks at the field's own state, so fields still qualify while the sheet itself is
    // not yet on the screen.
    if (e->isHidden() || !e->isEnabled() || e->isReadOnly()) continue;
    if (e->text().isEmpty()) {
      e->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (first == nullptr) first = e;
  }
  if (first != nullptr) {
    first->setFocus(Qt::OtherFocusReason);
    return;
  }
  for (QRadioButton* r : page.findChildren<QRadioButton*>()) {
    if (r->isChecked() && r->isEnabled()) {
      r->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// A page with kWizFinish shows Finish in place of Next; otherwise Next stays visible and is merely
// disabled without kWizNext. The visible one of the two becomes the default button, the one that
// Enter presses.
void CKDWizardSheet::SetWizardButtons(unsigned buttons) {
  QWidget* next = GetDlgItem(kIdWizNext);
  QWidget* finish = GetDlgItem(kIdWizFinish);
  GetDlgItem(kIdWizBack)->setEnabled((buttons & kWizBack) != 0);
  next->setVisible((buttons & kWizFinish) == 0);
  next->setEnabled((buttons & kWizNext) != 0);
  finish->setVisible((buttons & kWizFinish) != 0);
  auto def = qobject_cast<QPushButton*>((buttons & kWizFinish) != 0 ? finish : next);
  if (def != nullptr) def->setDefault(true);
}

void CKDWizardSheet::EnableCancel(bool enable) { GetDlgItem(kIdCancel)->setEnabled(enable); }

int CKDWizardSheet::StartPage() const {
  return m_pages.empty() ? 0 : m_pages.front()->template_id();
}

// Every page is initialised before the first is shown, so any page can be jumped to later.
// StartPage is virtual and is asked here rather than in the constructor, where an override would
// not be reached.
bool CKDWizardSheet::OnInitDialog() {
  CKDDialog::OnInitDialog();
  for (CKDWizardPage* p : m_pages) p->OnInitPage();
  SetActivePage(StartPage());
  return true;
}

// Carries out a page's answer: negative stays, 0 takes the neighbour in the given direction,
// anything else is a template id. For instance, Back on the details page answers 0 with direction
// -1; from index 4 of the wizard's list that is index 3, the e-mail page. A step past either end
// does nothing.
void CKDWizardSheet::Go(int target, int direction) {
  if (target < 0 || m_active == nullptr) return;
  if (target == 0) {
    auto it = std::find(m_pages.begin(), m_pages.end(), m_active);
    std::ptrdiff_t i = (it - m_pages.begin()) + direction;
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(m_pages.size())) return;
    target = m_pages[static_cast<size_t>(i)]->template_id();
  }
  SetActivePage(target);
}

void CKDWizardSheet::OnButton(int id) {
  switch (id) {
    case kIdWizBack:
      // The button's state is checked again, so a command for a disabled Back is ignored; Next
      // does the same.
      if (m_active != nullptr && GetDlgItem(kIdWizBack)->isEnabled()) Go(m_active->OnWizardBack(), -1);
      break;
    case kIdWizNext:
      if (m_active != nullptr && GetDlgItem(kIdWizNext)->isEnabled()) Go(m_active->OnWizardNext(), +1);
      break;
    case kIdWizFinish:
      // The page has its say before the dialog ends, while its controls can still be read.
      if (m_active != nullptr) m_active->OnWizardFinish();
      EndDialog(kIdWizFinish);
      break;
    default:
      CKDDialog::OnButton(id);
  }
}

void CKDWizardSheet::OnCancel() {
  // The program is closing its windows: no questions then.
  if (app().quitting()) {
    EndDialog(IDCANCEL);
    return;
  }
  // A page that disabled the Cancel button thereby blocks every other way into this method as
  // well, except when the program is quitting.
  if (!GetDlgItem(kIdCancel)->isEnabled()) return;
  if (OnQueryCancel()) EndDialog(IDCANCEL);
}

int CKDWizardSheet::RunModal(int prompt_id) {
  // When Prepare returns true the sheet is not shown, and its end code is the answer. Otherwise
  // the prompter gets the request and decides whether to call DoModal.
  if (Prepare()) return Answer(end_code());
  PromptRequest request;
  request.id = prompt_id;
  request.text = windowTitle().toStdString();
  request.caption = request.text;
  request.style = MB_OKCANCEL;
  return Answer(prompter().box(request, [&] { return DoModal(); }));
}

// ------------------------------------------------------------ pages

namespace {

class FirstPage : public CKDWizardPage {
 public:
  FirstPage() : CKDWizardPage(kPageStart, kTitle, kWizNext) {
    AddText("@ACCTWIZ_START");
    AddRadio(1090, QStringLiteral("Yes, I have already signed up for service."), 0)->setChecked(true);
    AddRadio(1091, QStringLiteral("No, I still need to sign up."), 0);
    AddRadio(1092, QStringLiteral("I don't want to sign up for an account. I don't need to share lists."), 0);
  }
  int OnWizardNext() override {
    switch (CheckedRadio({1090, 1091, 1092})) {
      case 1091: return kPageGetService;
      case 1092: return kPageCancelled;
      // Covers both the first choice and the case that no button is checked.
      default: return kPageCheckMail;
    }
  }
};

class StartSniffPage : public CKDWizardPage {
 public:
  explicit StartSniffPage(const Account& account)
      : CKDWizardPage(kPageStartSniff, kTitle, kWizNext), m_account(account) {
    AddText("@ACCTWIZ_STARTSNIFF");
  }
  // The base fills in the message text first; only then are the placeholders there to replace. The
  // values are escaped because they come from the account and go into HTML.
  void OnInitPage() override {
    CKDWizardPage::OnInitPage();
    auto pane = IsHtmlControl(Item(kIdWizText));
    std::string text = pane->htmlText();
    SubstituteEscaped(text, "$username$", m_account.username);
    SubstituteEscaped(text, "$address$", m_account.serverurl);
    pane->setHtmlText(text);
  }
  int OnWizardNext() override { return kPageDetails; }

 private:
  const Account& m_account;
};

// A page of plain text with fixed targets for Back and Next, in the form CKDWizardSheet::Go takes:
// a template id, 0 for the neighbour or -1 to stay.
class TextPage : public CKDWizardPage {
 public:
  TextPage(int id, const QString& title, unsigned buttons, const char* text, int back, int next)
      : CKDWizardPage(id, title, buttons), m_back(back), m_next(next) {
    AddText(text);
  }
  int OnWizardBack() override { return m_back; }
  int OnWizardNext() override { return m_next; }

 protected:
  int m_back, m_next;
};

// A page whose Next target depends on the checked radio button. The first choice starts out
// checked and is also the fallback, so the list must not be empty.
class ChoicePage : public TextPage {
 public:
  struct Choice {
    int id;
    const char* text;
    int target;
  };
  ChoicePage(int id, const QString& title, const char* text, int back, std::vector<Choice> choices)
      : TextPage(id, title, kWizBack | kWizNext, text, back, 0), m_choices(std::move(choices)) {
    bool first = true;
    for (const Choice& c : m_choices) {
      AddRadio(c.id, QString::fromUtf8(c.text), 0)->setChecked(first);
      first = false;
    }
  }
  int OnWizardNext() override {
    for (const Choice& c : m_choices)
      if (auto r = qobject_cast<QRadioButton*>(Item(c.id)); r != nullptr && r->isChecked())
        return c.target;
    return m_choices.front().target;
  }

 private:
  std::vector<Choice> m_choices;
};

class DetailsPage : public CKDWizardPage {
 public:
  explicit DetailsPage(CKDAccountWizard& wizard)
      : CKDWizardPage(kPageDetails, QStringLiteral("Enter Account Details"), kWizBack),
        m_wizard(wizard) {
    auto layout = static_cast<QVBoxLayout*>(this->layout());
    auto add = [&](const QString& label, int id, bool password) {
      auto l = new QLabel(label, this);
      l->setWordWrap(true);
      layout->addWidget(l);
      auto e = new QLineEdit(this);
      l->setBuddy(e);
      SetControlId(e, id);
      if (password) e->setEchoMode(QLineEdit::Password);
      layout->addWidget(e);
      layout->addSpacing(8);
      connect(e, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    };
    add(QStringLiteral("Enter the e-mail address you used when signing up for Quarnel service:"),
        kIdWizEmail, false);
    add(QStringLiteral("Enter the Quarnel password provided in the e-mail that was sent to you:"),
        kIdWizPassword, true);
    add(QStringLiteral("The password goes to the list server at this address:"), kIdWizServer,
        false);
    layout->addStretch(1);
  }
  // The fields are loaded from the wizard's account on each entry, which is how sniffed details
  // and the values of a failed check appear here again.
  void OnSetActive() override {
    const Account& a = m_wizard.account();
    qobject_cast<QLineEdit*>(Item(kIdWizEmail))->setText(QString::fromStdString(a.username));
    qobject_cast<QLineEdit*>(Item(kIdWizPassword))->setText(QString::fromStdString(a.password));
    qobject_cast<QLineEdit*>(Item(kIdWizServer))->setText(QString::fromStdString(a.serverurl));
    CKDWizardPage::OnSetActive();
    // Needed although setText triggers the same update: a field whose text does not change sends
    // no signal.
    UpdateButtons();
  }
  int OnWizardBack() override { return 0; }
  int OnWizardNext() override;

 private:
  // Next needs all three fields. The address fields are trimmed, so blanks alone don't count,
  // while the password is taken as typed. The buttons are stored in the page and reach the sheet
  // only while this page is active.
  void UpdateButtons() {
    bool full = !line_text(*this, kIdWizEmail).trimmed().isEmpty() &&
                !line_text(*this, kIdWizPassword).isEmpty() &&
                !line_text(*this, kIdWizServer).trimmed().isEmpty();
    SetButtons(full ? kWizBack | kWizNext : kWizBack);
    if (CKDWizardSheet* s = sheet(); s != nullptr && s->active_page() == this)
      s->SetWizardButtons(buttons());
  }

  CKDAccountWizard& m_wizard;
};

// Stores the fields in the wizard's account, checks them against the server and picks the next
// page. The values are stored before the check, so they survive a failure. A bad e-mail address or
// a cancelled check returns -1 and stays on this page.
int DetailsPage::OnWizardNext() {
  std::string email = line_text(*this, kIdWizEmail).trimmed().toStdString();
  if (!is_email_address(email)) {
    ShowMessageBox(sheet(), EscapeXml(load(IDS_INVALID_EMAIL)), load(IDS_APP_TITLE),
                   MB_OK | MB_ICONEXCLAMATION, IDS_INVALID_EMAIL);
    return -1;
  }
  Account& a = m_wizard.account();
  a.username = email;
  a.password = line_text(*this, kIdWizPassword).toStdString();
  a.serverurl = line_text(*this, kIdWizServer).trimmed().toStdString();
  AccountSet* set = get_accountset();
  if (set == nullptr) return -1;
  // The check looks its account up in the set by id, so a temporary copy goes in under an id the
  // set assigns and is dropped again below. The wizard's own account never enters the set here.
  auto copy = std::make_unique<Account>(a);
  copy->id = 0;
  copy->temporary = true;
  copy->has_password = true;
  const int32_t id = set->add_new_account(std::move(copy), current_top_account_id())->id;
  int result = IDCANCEL;
  std::string dispname;
  {
    CKDAcctWizChecking checking(id, sheet(), m_wizard.app_port());
    result = RunAccountDialog(checking, kTemplateAcctWizChecking);
    dispname = checking.dispname();
    // The errors belong to the checking dialog, so they must be moved out before the block
    // destroys it. Code 1 is success and IDCANCEL is the user's doing; neither has anything to
    // report.
    if (result != 1 && result != IDCANCEL) m_wizard.errors().drain_from(checking.errors());
  }
  // Comes after the block, so the dialog that uses this id is gone before the account is, and it
  // runs for every outcome.
  set->drop_account(id);
  if (result == 1) {
    a.dispname = dispname;
    // A name that came with the account or the clipboard is kept. Otherwise the pattern's %s takes
    // the display name the server gave, or the user name when that is empty.
    if (a.name.empty()) {
      std::string pattern = load(IDS_ACCOUNT_AT_QUARNEL);
      std::string who = dispname.empty() ? a.username : dispname;
      ReplaceAll(pattern, "%s", who);
      a.name = pattern;
    }
    return kPageFinish;
  }
  if (result == IDCANCEL) return -1;
  return kPageCheckFailed;
}

class CheckFailedPage : public TextPage {
 public:
  explicit CheckFailedPage(CKDAccountWizard& wizard)
      : TextPage(kPageCheckFailed, QStringLiteral("Account check unsuccessful"), kWizBack,
                 "@ACCTWIZ_PG6", kPageDetails, -1),
        m_wizard(wizard) {}
  // Composing the text empties the wizard's error stack. That is fine on repeated visits, because
  // this page is reached only from a failed check, which has just refilled it.
  void OnSetActive() override {
    CKDWizardPage::OnSetActive();
    IsHtmlControl(Item(kIdWizText))->setHtmlText(CheckFailedText(m_wizard.errors()));
  }

 private:
  CKDAccountWizard& m_wizard;
};

class FinishPage : public CKDWizardPage {
 public:
  explicit FinishPage(CKDAccountWizard& wizard)
      : CKDWizardPage(kPageFinish, QStringLiteral("Account Setup Complete"), kWizFinish),
        m_wizard(wizard) {
    AddText("");
  }
  void OnSetActive() override {
    CKDWizardPage::OnSetActive();
    std::string text = LoadMessageString(IDS_WIZ_FINISH);
    const std::string& name = m_wizard.account().dispname;
    // The comma is part of the value, so a message without a display name has no stray one: "Ann"
    // inserts ", Ann" and an empty name inserts nothing.
    SubstituteEscaped(text, "$dispname$", name.empty() ? std::string() : ", " + name);
    IsHtmlControl(Item(kIdWizText))->setHtmlText(text);
    // The account is complete and the page has no Back, so Cancel stays off and Finish is the only
    // button left.
    m_wizard.EnableCancel(false);
    m_wizard.set_result(kIdWizFinish);
  }

 private:
  CKDAccountWizard& m_wizard;
};

class CancelledPage : public CKDWizardPage {
 public:
  explicit CancelledPage(CKDAccountWizard& wizard)
      : CKDWizardPage(kPageCancelled, QStringLiteral("Account Setup Cancelled"),
                      kWizBack | kWizFinish),
        m_wizard(wizard) {
    AddText("@ACCTWIZ_CANCEL");
    auto box = new QCheckBox(QStringLiteral("Don't do account setup again when Quarnel starts"), this);
    SetControlId(box, kIdWizNoStartup);
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
  }
  // The startup box is offered only while the set has no accounts. It is the reverse of the
  // setting: a stored true shows it unchecked.
  void OnSetActive() override {
    CKDWizardPage::OnSetActive();
    auto box = qobject_cast<QCheckBox*>(Item(kIdWizNoStartup));
    AccountSet* set = get_accountset();
    if (set != nullptr && set->count() > 0) {
      box->setChecked(false);
      box->hide();
    } else {
      box->show();
      box->setChecked(!GetSetting(settings::kAcctWizStartup));
    }
    m_wizard.EnableCancel(false);
    // The sheet ends with the Finish code from this page too, so the cancelled outcome is recorded
    // separately here.
    m_wizard.set_result(IDCANCEL);
  }
  // Cancel was disabled on entry and no other page turns it on again, so leaving without this
  // would keep it dead.
  int OnWizardBack() override {
    m_wizard.EnableCancel(true);
    return kPageStart;
  }
  void OnWizardFinish() override {
    auto box = qobject_cast<QCheckBox*>(Item(kIdWizNoStartup));
    // A hidden box never counts as checked, so with accounts in the set Finish writes the setting
    // as true.
    bool off = box != nullptr && !box->isHidden() && box->isChecked();
    get_config().set_bool(settings::kAcctWizStartup.section, settings::kAcctWizStartup.key, !off);
  }

 private:
  CKDAccountWizard& m_wizard;
};

}  // namespace

// Chooses the text by the newest error. Server, unreachable, login and changed-password errors
// have their own messages; any other code, or 0 for an empty stack, gets the general report. The
// stack is empty afterwards, so call this once per failure.
std::string CheckFailedText(ErrorStack& errors) {
  std::string text;
  const ErrorContext* newest = errors.get(-1);
  int code = newest != nullptr ? newest->code() : 0;
  // A failed check shows no error box, whose report would log it.
  if (newest != nullptr && (code == kErrServer || code == kErrUnreachable ||
                            code == kErrBadLogin || code == kErrPasswordChanged))
    jsyslog(kLogWarning, "error %d: %s", code, errors.get(-1)->get_text());
  if (code == kErrServer || code == kErrUnreachable) {
    std::string expl;
    // The explanation is taken from the error itself, then for an unreachable server from its
    // second argument, and last from a stock sentence.
    if (newest->explanation() != nullptr) expl = newest->explanation();
    else if (code == kErrUnreachable && newest->argc() > 1 && newest->arg(1) != nullptr)
      expl = newest->arg(1);
    if (expl.empty()) expl = load(IDS_WIZ_NO_EXPLANATION);
    text = LoadMessageString(IDS_WIZ_NOSERVER);
    SubstituteEscaped(text, "$expl$", expl);
  } else if (code == kErrBadLogin) {
    text = LoadMessageString(IDS_WIZ_BADLOGIN);
  } else if (code == kErrPasswordChanged) {
    text = LoadMessageString(IDS_WIZ_PWCHANGED);
  } else {
    FormatErrorReport(errors, text, true);
  }
  errors.clear();
  return text;
}

// ------------------------------------------------------------ wizard

CKDAccountWizard::CKDAccountWizard(const Account* account, QWidget* parent,
                                   std::shared_ptr<CKDDocsApp> app)
    : CKDWizardSheet(parent, std::move(app)) {
  m_errors.set_name("CKDAccountWizard");
  m_account.has_password = true;
  // A given account replaces the defaults as a whole, including has_password set just above.
  if (account != nullptr) m_account = *account;
  std::vector<std::pair<std::string, std::string>> clip;
  // The clipboard is read only when no server address is known, so an account passed with one is
  // never overwritten. A single pair in the section is enough; fields it lacks become empty.
  if (m_account.serverurl.empty() && read_clipboard_section("Quarnel Account", clip)) {
    m_account.id = 0;
    m_account.name = section_value(clip, "accountname");
    m_account.serverurl = section_value(clip, "address");
    m_account.dispname = section_value(clip, "yourname");
    m_account.username = section_value(clip, "userid");
    m_account.password = section_value(clip, "password");
    m_sniffed = true;
  }
  // Must follow the clipboard step: a default filled in earlier would keep the clipboard from
  // being read. It also serves a section without an address.
  if (m_account.serverurl.empty()) m_account.serverurl = load(IDS_DEFAULT_SERVER);
  m_account.temporary = true;

  QPixmap picture(QStringLiteral(":/res/acctwiz"));
  side()->setPixmap(picture);

  // The order is part of the behaviour: Get Service answers Next with 0 and so reaches the e-mail
  // page after it, and the new-password page answers Back with 0 and reaches the junk-mail page
  // before it.
  AddPage(new FirstPage);
  AddPage(new StartSniffPage(m_account));
  AddPage(new TextPage(kPageGetService, QStringLiteral("Get Service"), kWizBack | kWizNext,
                       "@ACCTWIZ_PG2", kPageStart, 0));
  AddPage(new ChoicePage(kPageCheckMail, QStringLiteral("Check E-Mail"), "@ACCTWIZ_PG3", kPageStart,
                         {{1093, "The e-mail arrived and I found my password.", kPageDetails},
                          {1095, "It's been a few minutes and there's still no e-mail.", kPageJunkMail}}));
  AddPage(new DetailsPage(*this));
  AddPage(new CheckFailedPage(*this));
  AddPage(new ChoicePage(kPageJunkMail, QStringLiteral("Check Junk Mail Folders and Filters"),
                         "@ACCTWIZ_PG6", kPageCheckMail,
                         {{1096, "I found the e-mail and my password.", kPageDetails},
                          {1097, "I can't find the e-mail anywhere.", kPageNewPassword}}));
  AddPage(new TextPage(kPageNewPassword, QStringLiteral("Request New Password E-mail"),
                       kWizBack | kWizNext, "@ACCTWIZ_PG7", 0, kPageCheckMail));
  AddPage(new FinishPage(*this));
  AddPage(new CancelledPage(*this));
}

CKDAccountWizard::~CKDAccountWizard() = default;

int CKDAccountWizard::StartPage() const { return m_sniffed ? kPageStartSniff : kPageStart; }

// Returns false for either answer, so the sheet never closes from here. Yes moves to the cancelled
// page, whose Finish button then ends the dialog.
bool CKDAccountWizard::OnQueryCancel() {
  if (ShowMessageBox(this, EscapeXml(load(IDS_REALLY_CANCEL_SETUP)), load(IDS_APP_TITLE),
                     MB_YESNO | MB_ICONQUESTION, IDS_REALLY_CANCEL_SETUP) == IDYES)
    SetActivePage(kPageCancelled);
  return false;
}

// ------------------------------------------------------------ checking

CKDAcctWizChecking::CKDAcctWizChecking(int32_t account_id, QWidget* parent,
                                       std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_account_id(account_id), m_app(std::move(app)) {
  m_errors.set_name("CKDAcctWizChecking");
  setWindowTitle(kTitle);
  SetClientSize(180, 50);
  auto label = new QLabel(QStringLiteral("Checking your Quarnel account..."), this);
  label->setGeometry(units().rect(7, 9, 166, 10));
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(65, 29, 50, 14))->setDefault(true);
}

CKDAcctWizChecking::~CKDAcctWizChecking() { m_listener.reset(); }

// The account must already be in the set and the application present. The listener is made before
// the task is queued, because the task is given it as the window to report its end to.
bool CKDAcctWizChecking::OnInitDialog() {
  CKDDialog::OnInitDialog();
  AccountSet* set = get_accountset();
  Account* a = set != nullptr ? set->find_account(m_account_id) : nullptr;
  DEMAND_MSG(a != nullptr, "pAccount != NULL");
  DEMAND_MSG(m_app->present(), "account check without an application");
  m_listener = std::make_unique<TaskEndListener>([this](CKDRequestTask& t) { OnTaskFinished(t); });
  auto task = MakeGetuserinfoTask(m_account_id, a->username);
  task->window = Target(m_listener.get());
  m_task_index = m_app->QueueRequestTask(std::move(task));
  return true;
}

// Cancels the task if one is still running, then drops the listener so that a late end has nowhere
// to arrive. An index of -1 means no task is running.
void CKDAcctWizChecking::OnCancel() {
  if (m_task_index >= 0) {
    thread_log() << "kd: cancelling account check\n";
    m_app->CancelThread(m_task_index);
    m_task_index = -1;
  }
  m_listener.reset();
  EndDialog(IDCANCEL);
}

// Ends the dialog with 1 for success, IDCANCEL when the user cancelled the request, or 7 for a
// failure, which the details page treats like any other code.
void CKDAcctWizChecking::OnTaskFinished(CKDRequestTask& task) {
  // The listener is calling: it stays until the dialog goes.
  if (m_task_index < 0) return;
  m_task_index = -1;
  MRequest* request = task.request();
  auto* op = dynamic_cast<MOpGetuserinfo*>(task.op());
  bool answered = request != nullptr && request->state() == MRequest::answered;
  // Success takes an answered request, an operation with a good result and at least one tree in
  // it. A missing display name is still a success and leaves the name empty.
  if (answered && op != nullptr && op->state() == MOp::result_ok && !op->trees().empty()) {
    const char* name = op->trees().front()->attribute(va_userinfo_dispname);
    m_dispname = name != nullptr ? name : "";
    EndDialog(1);
    return;
  }
  if (task.errors.last_code() == kErrUserCancelled) {
    EndDialog(IDCANCEL);
    return;
  }
  // A request can end without an error and still lack a usable answer; this gives the failed-check
  // page something to report.
  if (task.errors.empty()) task.errors.add(kErrBadResponse);
  m_errors.drain_from(task.errors);
  EndDialog(7);
}
