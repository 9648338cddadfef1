/*
 * Runs the modal dialogs in which the user picks, manages, edits and checks accounts and enters
 * their passwords, and parses an account pasted as text. The list dialog hands adding and editing
 * to the application object and refills its rows from the account set afterwards. The edit form
 * works on copies in its members and writes to the account on OK; to check unsaved fields it puts
 * a temporary account into the set and drops it afterwards. The check dialog makes sure there is a
 * password, queues a server information request, and receives its end through a listener that must
 * exist before the task is queued.
 */
#include "client/kd/docs/AccountDlgs.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

#include "client/ccore/CredentialStore.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/text/ErrorTexts.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/res/string_ids_accounts.h"
#include "client/kd/res/strings.h"
#include "core/IniConfig.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "core/utils.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"
#include "platform/ThreadMessages.h"

namespace {


// A std::string must not be built from a null pointer, so an id with no text gives an empty
// string.
std::string load(int id) {
  const char* s = LoadString(id);
  return s != nullptr ? s : "";
}

// QString::fromUtf8 turns a null pointer into a null QString, so no test is needed here as it is
// in load.
QString qload(int id) { return QString::fromUtf8(LoadString(id)); }

// Strips spaces, tabs and carriage returns but no newlines, as the caller has already split the
// text into lines. " a b\t" has b = 1 and e = 3, which keeps the three characters "a b"; a text of
// blanks alone comes back empty.
std::string trimmed(std::string_view s) {
  const char* space = " \t\r";
  std::size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(space);
  return std::string(s.substr(b, e - b + 1));
}

AccountSet* account_set() { return get_accountset(); }

// Null when there is no account set or the id is not in it. Callers hold the id and look the
// account up again, because the set may have changed while a modal dialog was open.
Account* find_account(int32_t id) {
  AccountSet* set = account_set();
  return set != nullptr ? set->find_account(id) : nullptr;
}

// The dialog is the parent, so Qt deletes the field with it. The rectangle goes to setGeometry as
// it stands: callers first convert it from dialog units with units().rect.
QLineEdit* add_edit(CKDDialog& dlg, int id, const QRect& r, bool password = false) {
  auto edit = new QLineEdit(&dlg);
  SetControlId(edit, id);
  edit->setGeometry(r);
  if (password) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// An id of 0 leaves the label without a control id.
QLabel* add_label(CKDDialog& dlg, int id, const QString& text, const QRect& r) {
  auto label = new QLabel(text, &dlg);
  if (id != 0) SetControlId(label, id);
  label->setGeometry(r);
  label->setWordWrap(true);
  return label;
}

// A missing control, or one that is no line edit, reads as an empty string, just like an empty
// field.
QString edit_text(const CKDDialog& dlg, int id) {
  auto e = qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
  return e != nullptr ? e->text() : QString();
}

// Setting a different text emits textChanged, so filling the edit form this way also updates its
// Check button.
void set_edit_text(const CKDDialog& dlg, int id, const std::string& text) {
  if (auto e = qobject_cast<QLineEdit*>(dlg.GetDlgItem(id))) e->setText(QString::fromStdString(text));
}

void enable(const CKDDialog& dlg, int id, bool on) {
  if (QWidget* w = dlg.GetDlgItem(id)) w->setEnabled(on);
}

// The catalog's entry with its places still to fill; the missing-entry
// text when the catalog has none.
std::string catalog_text(CKDDialog& dlg, std::string_view key) {
  std::string text = dlg.GetMessageText(key);
  if (text.empty()) text = "<B>MISSING MESSAGE TEXT FOR " + EscapeXml(key) + "</b>";
  return text;
}

}  // namespace

// ------------------------------------------------------------ clipboard

std::string section_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                          std::string_view name) {
  // Names match without regard to case and the first match wins when a name occurs twice. An
  // absent name gives an empty value, the same as a name with nothing after its "=". The view is
  // copied because it need not end in a null character.
  for (const auto& [n, v] : pairs)
    if (str_iequal(n.c_str(), std::string(name).c_str())) return v;
  return {};
}

// Appends the "name=value" lines after the first matching header line, up to the next line that
// begins with "[" or the end of the text. What the vector held before stays in it. The result is
// true once at least one named pair was read, so a header with nothing usable below it counts as
// no section.
bool read_section_from_text(std::string_view text, std::string_view section,
                            std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string header = "[" + std::string(section) + "]";
  std::size_t at = std::string_view::npos;
  // The header is a line of its own.
  for (std::size_t p = text.find(header); p != std::string_view::npos;
       p = text.find(header, p + 1)) {
    // For section "A" in "x[A]\n[A]\n" the match at 1 is passed over, because "x" stands before
    // it, and the one at 5 is taken.
    bool starts = p == 0 || text[p - 1] == '\n';
    std::size_t end = p + header.size();
    // The comparison with the size must come first: at the very end of the text there is no
    // character at this position to read.
    bool ends = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (starts && ends) {
      at = end;
      break;
    }
  }
  if (at == std::string_view::npos) return false;
  // Holds the position of the newline before the line to read, not of the line itself. It is npos
  // when the header is the last line, and then the loop does not run.
  std::size_t line_start = text.find('\n', at);
  bool any = false;
  while (line_start != std::string_view::npos && line_start + 1 <= text.size()) {
    std::size_t b = line_start + 1;
    // A text that ends in a newline has no further line after it.
    if (b >= text.size()) break;
    std::size_t e = text.find('\n', b);
    std::string_view line = text.substr(b, e == std::string_view::npos ? text.size() - b : e - b);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The bracket counts in the first column only; a line with blanks before it is read on as an
    // ordinary line.
    if (!line.empty() && line.front() == '[') break;
    // The first "=" divides the line, so a value may contain more of them: "password=a=b" gives
    // the value "a=b". Lines without one are skipped.
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string name = trimmed(line.substr(0, eq));
      std::string value = trimmed(line.substr(eq + 1));
      if (!name.empty()) {
        pairs.emplace_back(std::move(name), std::move(value));
        any = true;
      }
    }
    // After the last line this is npos, which ends the loop.
    line_start = e;
  }
  return any;
}

// False both when the clipboard has no text and when its text has no usable section, so callers
// can simply carry on without it.
bool read_clipboard_section(std::string_view section,
                            std::vector<std::pair<std::string, std::string>>& pairs) {
  std::optional<std::string> text = get_clipboard_text();
  if (!text) return false;
  return read_section_from_text(*text, section, pairs);
}

// ------------------------------------------------------------ helpers

int RunAccountDialog(CKDDialog& dialog, int template_id) {
  // When Prepare returns true the dialog already has its end code, and no box is run.
  if (dialog.Prepare()) return dialog.end_code();
  PromptRequest request;
  request.id = template_id;
  request.text = dialog.windowTitle().toStdString();
  request.caption = request.text;
  request.style = MB_OKCANCEL;
  // The prompter gets the request's description together with the call that runs the real modal
  // loop. The request therefore has to be complete before this point.
  return prompter().box(request, [&] { return dialog.DoModal(); });
}

// Shares out the width as 25, 30 and 35 percent and gives the last column the rest, including what
// the divisions round off. A width of 101 gives 25, 30, 35 and 11. The four add up to the width
// exactly, so no horizontal scrolling is needed; a negative width gives four zeros.
std::array<int, 4> AccountColumnWidths(int width) {
  std::array<int, 4> out{};
  int left = std::max(0, width);
  const int percent[3] = {25, 30, 35};
  for (int i = 0; i < 3; ++i) {
    out[i] = std::min(left, std::max(0, width) * percent[i] / 100);
    left -= out[i];
  }
  out[3] = left;
  return out;
}

int RunCheckAccountDialog(int32_t account_id, QWidget* parent, std::shared_ptr<CKDDocsApp> app) {
  CKDCheckAccountDlg dlg(account_id, parent, std::move(app));
  return RunAccountDialog(dlg, kTemplateCheckAccount);
}

// True means that the entered password now stands in the account itself, where the caller reads
// it; a password that is not to be remembered is there too.
bool RunAskPasswordDialog(int32_t account_id, QWidget* parent) {
  CKDAskPasswordDlg dlg(parent, account_id);
  return RunAccountDialog(dlg, kTemplateAskPassword) == IDOK;
}

// ------------------------------------------------------------ choose

CKDChooseAccountDlg::CKDChooseAccountDlg(AccountSet& set, bool pick, QWidget* parent,
                                         std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_set(set), m_pick(pick), m_app(std::move(app)) {
  // Builds the controls only. The final texts, the rows and the states of the buttons come in
  // OnInitDialog, once the caller has set the wanted server or address.
  setWindowTitle(QStringLiteral("Choose an Account"));
  SetClientSize(330, 200);
  AddHtmlPane(kIdChoosePane, QRect(7, 7, 316, 34), "@CHOOSE_ACCOUNT");
  m_list = new QTreeWidget(this);
  SetControlId(m_list, kIdAccountList);
  m_list->setGeometry(units().rect(7, 46, 316, 110));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setUniformRowHeights(true);
  // One string holds the column titles, parted by newlines; their order must match the columns
  // that FillList writes.
  QStringList titles = qload(IDS_ACCOUNT_COLUMNS).split(QLatin1Char('\n'));
  m_list->setColumnCount(4);
  m_list->setHeaderLabels(titles);
  // A stretched last section would override the width that FitColumns gives it.
  m_list->header()->setStretchLastSection(false);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport is watched rather than the dialog: its width also changes when the vertical
  // scroll bar comes or goes.
  m_list->viewport()->installEventFilter(this);
  // Clearing and refilling the rows changes the selection in between. m_filling holds those
  // signals back, and FillList updates the buttons once at its end.
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!m_filling) UpdateButtons();
  });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
    RunGuarded(this, [&] {
      if (m_pick) OnOK();
      else OnEdit();
    });
  });
  AddButton(kIdAccountNew, QStringLiteral("New..."), QRect(7, 162, 50, 14));
  AddButton(kIdAccountEdit, QStringLiteral("Edit..."), QRect(61, 162, 50, 14));
  AddButton(kIdAccountRemove, QStringLiteral("Remove..."), QRect(115, 162, 50, 14));
  AddButton(kIdAccountCheck, QStringLiteral("Check..."), QRect(169, 162, 50, 14));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(219, 181, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(273, 181, 50, 14));
}

CKDChooseAccountDlg::~CKDChooseAccountDlg() = default;

// Narrows the rows to accounts of this server and those whose server id is not known yet. Call it
// before the dialog is initialised: OnInitDialog takes the pane's text as its intro and fills the
// list by this id.
void CKDChooseAccountDlg::SetWantedServer(ID server_id) {
  m_wanted_server = server_id;
  if (server_id.is_valid())
    if (auto pane = IsHtmlControl(GetDlgItem(kIdChoosePane)))
      pane->setHtmlText("@CHOOSE_ACCOUNT_SERVERSPECIFIED");
}

// Settles the texts by mode: managing, finding a replacement for a wanted address, or plain
// choosing, which keeps the text the pane already has. The intro must be settled before FillList,
// which shows it again with or without the note of no account.
bool CKDChooseAccountDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  auto pane = IsHtmlControl(GetDlgItem(kIdChoosePane));
  std::string text = pane != nullptr ? pane->htmlText() : std::string();
  if (!m_pick) {
    setWindowTitle(qload(IDS_MANAGE_ACCOUNTS_TITLE));
    text = catalog_text(*this, "MANAGE_ACCOUNT");
  } else if (!m_wanted_address.empty()) {
    setWindowTitle(qload(IDS_CHOOSE_REPLACEMENT_TITLE));
    // "?" stands for no particular address: it gets a text of its own, no row is matched against
    // it, and OnNew does not copy it into a new account.
    if (m_wanted_address == "?") {
      text = catalog_text(*this, "MISSING_ACCOUNT");
    } else {
      text = catalog_text(*this, "WANTED_ACCOUNT");
      SubstituteEscaped(text, "$wanted$", m_wanted_address);
      m_show_wanted = true;
    }
  }
  m_intro = text;
  // The pane is made tall enough once for its longer text, the intro with
  // the note of no account, so that neither needs a scroll bar.
  if (pane != nullptr) {
    const std::string longer = m_intro + LoadMessageString(IDS_NO_ACCOUNT_YET);
    // This text is set for measuring; FillList below puts in the one that applies.
    pane->setHtmlText(longer);
    if (pane->drawnSize(pane->width()).height() > pane->height())
      SetHtmlText(pane, longer, true);
  }
  // The counts must be up to date before FillList copies them into the fourth column.
  if (ListDir* dir = current_listdir()) m_set.count_lists(dir->account_ids());
  FillList();
  if (m_pick) {
    // A row with the wanted address comes first, then a preferred account; within each pass the
    // first match wins. With neither, no row is selected here and OK stays disabled until the user
    // selects one.
    QTreeWidgetItem* pick = nullptr;
    for (int r = 0; r < m_list->topLevelItemCount() && pick == nullptr; ++r) {
      QTreeWidgetItem* item = m_list->topLevelItem(r);
      Account* a = m_set.account_at(item->data(0, Qt::UserRole).toInt());
      if (m_show_wanted && a->serverurl == m_wanted_address) pick = item;
    }
    for (int r = 0; r < m_list->topLevelItemCount() && pick == nullptr; ++r) {
      QTreeWidgetItem* item = m_list->topLevelItem(r);
      if (m_set.account_at(item->data(0, Qt::UserRole).toInt())->preferred) pick = item;
    }
    if (pick != nullptr) {
      m_list->setCurrentItem(pick);
      pick->setSelected(true);
      m_list->setFocus();
    }
  }
  UpdateButtons();
  return false;
}

bool CKDChooseAccountDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list->viewport() && event->type() == QEvent::Resize) FitColumns();
  return CKDDialog::eventFilter(watched, event);
}

void CKDChooseAccountDlg::FitColumns() {
  std::array<int, 4> w = AccountColumnWidths(m_list->viewport()->width());
  for (int i = 0; i < 4; ++i) m_list->setColumnWidth(i, w[i]);
}

// Rebuilds the rows from the set, so it has to run after each change to the accounts. Rows and
// their selection do not outlive it; a caller that wants an account selected again sets m_reselect
// first.
void CKDChooseAccountDlg::FillList() {
  m_filling = true;
  m_list->clear();
  QTreeWidgetItem* reselect = nullptr;
  for (int i = 0; i < m_set.count(); ++i) {
    const Account* a = m_set.account_at(i);
    // An account without a server id is kept: it may belong to the wanted server, as the id is
    // learnt from a server's answer.
    if (m_wanted_server.is_valid() && !a->serverid.empty() &&
        a->serverid != m_wanted_server.str('M'))
      continue;
    auto item = new QTreeWidgetItem(m_list);
    item->setText(0, QString::fromStdString(a->name));
    item->setText(1, QString::fromStdString(a->username));
    item->setText(2, QString::fromStdString(a->serverurl));
    item->setText(3, QString::number(a->list_count));
    // The row remembers the account's index in the set, because the two differ once the filter
    // skips something: with account 0 left out, row 0 stands for index 1.
    item->setData(0, Qt::UserRole, i);
    if (i == m_reselect) reselect = item;
  }
  FitColumns();
  // "No account yet" only while the list is empty: an account added or
  // the last one removed changes it.
  if (auto pane = IsHtmlControl(GetDlgItem(kIdChoosePane)))
    SetHtmlText(pane, m_set.count() == 0 ? m_intro + LoadMessageString(IDS_NO_ACCOUNT_YET) : m_intro,
                false);
  if (reselect != nullptr) {
    m_list->setCurrentItem(reselect);
    reselect->setSelected(true);
    m_list->setFocus();
  }
  // The request to reselect holds for one filling; a stale index could select another account next
  // time.
  m_reselect = -1;
  m_filling = false;
  UpdateButtons();
}

// While managing, changes take effect at once and Cancel cannot take them back. The button
// therefore reads Close, and OnCancel ends with IDCLOSE to tell the caller that something changed.
// While picking, leaving stays a plain cancel.
void CKDChooseAccountDlg::AfterChange() {
  if (m_pick) return;
  if (auto cancel = qobject_cast<QPushButton*>(GetDlgItem(kIdCancel)))
    cancel->setText(qload(IDS_CLOSE));
  m_changed = true;
}

// The index in the account set, or -1 when nothing is selected or the remembered index lies
// outside the set.
int CKDChooseAccountDlg::SelectedIndex() const {
  QList<QTreeWidgetItem*> sel = m_list->selectedItems();
  if (sel.isEmpty()) return -1;
  int i = sel.front()->data(0, Qt::UserRole).toInt();
  return i >= 0 && i < m_set.count() ? i : -1;
}

void CKDChooseAccountDlg::UpdateButtons() {
  bool any = SelectedIndex() >= 0;
  enable(*this, kIdAccountEdit, any);
  enable(*this, kIdAccountRemove, any);
  enable(*this, kIdAccountCheck, any);
  // Picking needs a selected account; when managing, OK may close the box without one.
  if (m_pick) enable(*this, kIdOk, any);
}

// 0 means no account: OnOK has not run, or it ran with nothing selected.
int32_t CKDChooseAccountDlg::GetChosenAccountId() const {
  if (m_chosen < 0 || m_chosen >= m_set.count()) return 0;
  return m_set.account_at(m_chosen)->id;
}

void CKDChooseAccountDlg::OnButton(int id) {
  switch (id) {
    case kIdAccountNew: OnNew(); break;
    case kIdAccountEdit: OnEdit(); break;
    case kIdAccountRemove: OnRemove(); break;
    case kIdAccountCheck: OnCheck(); break;
    default: CKDDialog::OnButton(id);
  }
}

void CKDChooseAccountDlg::OnOK() {
  if (!UpdateAndValidate()) return;
  m_chosen = SelectedIndex();
  EndDialog(IDOK);
}

void CKDChooseAccountDlg::OnCancel() { EndDialog(m_changed ? IDCLOSE : IDCANCEL); }

void CKDChooseAccountDlg::OnNew() {
  // The question comes only when there is an account already, so the first one is added without
  // it.
  if (m_set.count() > 0 &&
      ShowWarningBox(this, IDS_REALLY_NEW_ACCOUNT, {}, MB_YESNO | MB_ICONQUESTION) == IDNO)
    return;
  Account fresh;
  fresh.has_password = true;
  if (!m_wanted_address.empty() && m_wanted_address != "?") fresh.serverurl = m_wanted_address;
  if (m_app->NewAccount(&fresh, this) == 0) return;
  FillList();
  // Counts the rows, not the accounts: the server filter can leave the list empty although the set
  // is not.
  if (int n = m_list->topLevelItemCount(); n > 0) {
    QTreeWidgetItem* last = m_list->topLevelItem(n - 1);
    m_list->setCurrentItem(last);
    last->setSelected(true);
    m_list->scrollToItem(last);
  }
  m_list->setFocus();
  AfterChange();
}

void CKDChooseAccountDlg::OnEdit() {
  int i = SelectedIndex();
  if (i < 0) return;
  if (!m_app->EditAccount(m_set.account_at(i)->id, this)) return;
  // Editing leaves the account's index as it was, so the refilled list can select it again by that
  // index.
  m_reselect = i;
  FillList();
  AfterChange();
}

void CKDChooseAccountDlg::OnRemove() {
  int i = SelectedIndex();
  if (i < 0) return;
  Account* a = m_set.account_at(i);
  std::string text = load(IDS_REALLY_REMOVE_ACCOUNT);
  // The box shows markup, so a name such as "A<B" must be escaped or it would be read as a tag.
  ReplaceAll(text, "%1", EscapeXml(a->name));
  if (HtmlMessageBox(this, text, load(IDS_APP_TITLE),
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION,
                     IDS_REALLY_REMOVE_ACCOUNT) != IDYES)
    return;
  // The account leaves the set before the application is told, so that whoever reacts sees the set
  // without it. The pointer is not used after this.
  m_set.drop_account(a->id);
  // Later accounts move up by one, so the old index would select a neighbour.
  m_reselect = -1;
  m_app->OnAccountsChanged();
  FillList();
  AfterChange();
}

void CKDChooseAccountDlg::OnCheck() {
  int i = SelectedIndex();
  if (i < 0) return;
  RunCheckAccountDialog(m_set.account_at(i)->id, this, m_app);
}

// ------------------------------------------------------------ edit

CKDEditAccountDlg::CKDEditAccountDlg(Account& account, QWidget* parent,
                                     std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_account(account), m_app(std::move(app)) {
  setProperty("quarnel_account", account.id);
  SetClientSize(260, 190);
  DialogUnits u = units();
  AddHtmlPane(kIdEditPane, QRect(7, 7, 246, 40));
  struct Row {
    int label, edit;
    const char* text;
    bool password;
  };
  const Row rows[] = {
      {1007, kIdEditName, "Descriptive name:", false},
      {1008, kIdEditServer, "Server address:", false},
      {1009, kIdEditUser, "User id (e-mail):", false},
      {1010, kIdEditDispName, "Your name:", false},
      {1011, kIdEditPassword, "Password:", true},
      {1012, kIdEditPassword2, "Password again:", true},
  };
  // The rows start at 52 and are 17 units apart, which puts the sixth at 137; its field ends at
  // 149, clear of the buttons at 171. Another row would end at 166 and still fit, a second one
  // would not.
  int y = 52;
  for (const Row& r : rows) {
    add_label(*this, r.label, QString::fromUtf8(r.text), u.rect(7, y + 2, 70, 10));
    QLineEdit* e = add_edit(*this, r.edit, u.rect(80, y, 173, 12), r.password);
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateCheckButton(); });
    y += 17;
  }
  AddButton(kIdAccountCheck, QStringLiteral("Check..."), QRect(7, 171, 50, 14));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(149, 171, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(203, 171, 50, 14));

  // From here on the form works on these copies; the account stays as it is until OnOK, so
  // cancelling needs no undoing.
  m_name = account.name;
  m_server = account.serverurl;
  m_user = account.username;
  m_dispname = account.dispname;
  // A password kept without has_password was not to be remembered, and is not put into the fields.
  if (account.has_password) m_password = m_password2 = account.password;
  m_serverid = account.serverid;
  // The server id and the address it was learnt for go together: the id holds only while the
  // entered address equals this one.
  m_serverid_url = account.serverurl;
}

CKDEditAccountDlg::~CKDEditAccountDlg() = default;

void CKDEditAccountDlg::ShowPane(const char* key, int title_id) {
  m_pane_key = key;
  SetItemHtml(kIdEditPane, catalog_text(*this, key), false);
  setWindowTitle(qload(title_id));
}

bool CKDEditAccountDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  std::vector<std::pair<std::string, std::string>> clip;
  // The clipboard is read only for an account that has no name yet, so editing an existing one
  // does not touch it. A usable section there takes precedence over the texts for a first or a new
  // account.
  bool from_clipboard = m_name.empty() && read_clipboard_section("Quarnel Account", clip);
  if (from_clipboard) {
    // The section names its values accountname, address, yourname, userid and password. One that
    // is absent leaves its field empty.
    m_name = section_value(clip, "accountname");
    m_server = section_value(clip, "address");
    m_dispname = section_value(clip, "yourname");
    m_user = section_value(clip, "userid");
    m_password = m_password2 = section_value(clip, "password");
    // An id known before says nothing about the pasted address, so the pair starts again with an
    // empty id.
    m_serverid.clear();
    m_serverid_url = m_server;
    ShowPane("CLIP_ACCOUNT", IDS_ENTER_ACCOUNT_TITLE);
  } else if (m_first) {
    ShowPane("FIRST_ACCOUNT", IDS_ENTER_ACCOUNT_TITLE);
  } else if (m_name.empty()) {
    ShowPane("NEW_ACCOUNT", IDS_CREATE_ACCOUNT_TITLE);
  } else {
    ShowPane("EDIT_ACCOUNT", IDS_EDIT_ACCOUNT_TITLE);
  }
  PutFields();
  UpdateCheckButton();
  QWidget* focus = GetDlgItem(from_clipboard ? kIdEditPassword : kIdEditName);
  if (focus != nullptr) focus->setFocus();
  return false;
}

// Copies the members into the fields, the reverse of UpdateData. Whatever changes the members must
// call it, or the next UpdateData brings the old text back.
void CKDEditAccountDlg::PutFields() {
  set_edit_text(*this, kIdEditName, m_name);
  set_edit_text(*this, kIdEditServer, m_server);
  set_edit_text(*this, kIdEditUser, m_user);
  set_edit_text(*this, kIdEditDispName, m_dispname);
  set_edit_text(*this, kIdEditPassword, m_password);
  set_edit_text(*this, kIdEditPassword2, m_password2);
}

// Address and user id lose the blanks around them, which easily come along when pasting. Names and
// passwords are taken to the letter, since a blank may belong to them.
bool CKDEditAccountDlg::UpdateData() {
  m_name = edit_text(*this, kIdEditName).toStdString();
  m_server = edit_text(*this, kIdEditServer).trimmed().toStdString();
  m_user = edit_text(*this, kIdEditUser).trimmed().toStdString();
  m_dispname = edit_text(*this, kIdEditDispName).toStdString();
  m_password = edit_text(*this, kIdEditPassword).toStdString();
  m_password2 = edit_text(*this, kIdEditPassword2).toStdString();
  return true;
}

// Tests the members, so UpdateData must have run. Two empty passwords pass, as an account may have
// none. A first password without the second gets its own message; "abc" against "abd", or an empty
// first against a filled second, counts as differing.
bool CKDEditAccountDlg::Validate() {
  RequireText(IDS_NEED_ACCOUNT_NAME, kIdEditName);
  RequireText(IDS_NEED_SERVER_ADDRESS, kIdEditServer);
  RequireText(IDS_NEED_USER_ID, kIdEditUser);
  if (!m_password.empty() && m_password2.empty())
    FailValidation(IDS_NEED_PASSWORD_AGAIN, kIdEditPassword2);
  if (m_password != m_password2) FailValidation(IDS_PASSWORDS_DIFFER, kIdEditPassword);
  return true;
}

// Reads the fields, not the members, which are out of date while the user types. Trimming as
// UpdateData does keeps blanks from enabling the button.
void CKDEditAccountDlg::UpdateCheckButton() {
  enable(*this, kIdAccountCheck,
         !edit_text(*this, kIdEditServer).trimmed().isEmpty() &&
             !edit_text(*this, kIdEditUser).trimmed().isEmpty());
}

void CKDEditAccountDlg::OnButton(int id) {
  if (id == kIdAccountCheck) OnCheck();
  else CKDDialog::OnButton(id);
}

void CKDEditAccountDlg::OnOK() {
  if (!UpdateAndValidate()) return;
  // The comparisons with the old address and user must come before the assignments below, which
  // overwrite them.
  if (m_server != m_account.serverurl || m_user != m_account.username)
    m_account.checked = UTCtime();
  // The largest request is the old server's; the new one tells its own.
  if (m_server != m_account.serverurl) m_account.max_body = 0;
  // The id of the old address would make every answer of the new server
  // look like another server's.
  if (m_server != m_serverid_url) m_serverid.clear();
  m_account.name = m_name;
  m_account.serverurl = m_server;
  // An id learnt by checking the new address is kept, because OnCheck moved m_serverid_url along
  // with it. Without such a check a changed address is stored with an empty id.
  m_account.serverid = m_serverid;
  m_account.username = m_user;
  m_account.dispname = m_dispname;
  m_account.password = m_password;
  m_account.has_password = !m_password.empty();
  EndDialog(IDOK);
}

// The check finds its account by id, so the unsaved fields go into the set as a temporary account
// that is dropped at the end. What the check learnt is taken over into the form; the edited
// account still waits for OnOK.
void CKDEditAccountDlg::OnCheck() {
  if (!UpdateAndValidate()) return;
  AccountSet* set = account_set();
  if (set == nullptr) return;
  auto transient = std::make_unique<Account>();
  transient->name = m_name;
  transient->serverurl = m_server;
  transient->serverid = m_server == m_serverid_url ? m_serverid : std::string();
  transient->username = m_user;
  transient->dispname = m_dispname;
  transient->password = m_password;
  transient->has_password = !m_password.empty();
  // Keeps the copy from setting off a save in the password dialog or a notice of changed accounts
  // in the check dialog.
  transient->temporary = true;
  Account* added = set->add_new_account(std::move(transient), current_top_account_id());
  const int32_t id = added->id;
  // The check's "edit the account" means these fields, not the copy.
  setProperty("quarnel_checked_account", id);
  RunCheckAccountDialog(id, this, m_app);
  // An invalid QVariant removes the dynamic property, so the mark lasts no longer than the check.
  setProperty("quarnel_checked_account", QVariant());
  // Looked up again by id, since the set may have changed while the modal check ran.
  if (Account* a = set->find_account(id)) {
    // Say the form had server id X for address A and the user typed B: the copy starts without an
    // id, learns Y, and Y is taken over together with B. If the address still matches a known id,
    // the form keeps that one.
    if (!a->serverid.empty() && (m_serverid.empty() || m_server != m_serverid_url)) {
      m_serverid = a->serverid;
      m_serverid_url = m_server;
      m_app->OnAccountsChanged();
    }
    // A password asked for during the check and marked to be remembered goes into both fields, so
    // that Validate finds them equal. One that was not to be remembered leaves the form alone.
    if (a->has_password) {
      m_password = m_password2 = a->password;
      set_edit_text(*this, kIdEditPassword, m_password);
      set_edit_text(*this, kIdEditPassword2, m_password2);
    }
  }
  set->drop_account(id);
}

// Takes the typed text into the members before any link is followed. The clear link is dealt with
// here: it empties the form, the server id with its address included, turns it into one for a new
// account and returns false. Other schemes return true.
bool CKDEditAccountDlg::OnLink(int, const std::string&, int scheme, const std::string&) {
  UpdateData();
  if (scheme != kLinkClear) return true;
  m_name.clear();
  m_server.clear();
  m_user.clear();
  m_dispname.clear();
  m_password.clear();
  m_password2.clear();
  m_serverid.clear();
  m_serverid_url.clear();
  PutFields();
  if (QWidget* name = GetDlgItem(kIdEditName)) name->setFocus();
  ShowPane("NEW_ACCOUNT", IDS_CREATE_ACCOUNT_TITLE);
  return false;
}

// ------------------------------------------------------------ password

CKDAskPasswordDlg::CKDAskPasswordDlg(QWidget* parent, int32_t account_id)
    : CKDDialog(parent), m_account_id(account_id) {
  setWindowTitle(QStringLiteral("Enter Password"));
  SetClientSize(200, 78);
  DialogUnits u = units();
  add_label(*this, kIdPasswordLabel, QStringLiteral("Enter the password to use for '%1':"),
            u.rect(7, 7, 186, 10));
  m_edit = add_edit(*this, kIdPasswordEdit, u.rect(7, 20, 186, 12), true);
  AddCheckBox(kIdPasswordRemember, QStringLiteral("Remember this password for future use"),
              QRect(7, 38, 186, 10));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(89, 57, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(143, 57, 50, 14));
}

CKDAskPasswordDlg::~CKDAskPasswordDlg() = default;

bool CKDAskPasswordDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  const Account* a = find_account(m_account_id);
  // The label was built with "%1" in it; the account's name goes there, or a general wording if
  // the account is gone.
  if (auto label = qobject_cast<QLabel*>(GetDlgItem(kIdPasswordLabel)))
    label->setText(label->text().replace(
        QStringLiteral("%1"), a != nullptr ? QString::fromStdString(a->name) : qload(IDS_THIS_ACCOUNT)));
  // Without a keyring nothing outlives the session: say so.
  AccountSet* set = account_set();
  if (auto remember = qobject_cast<QCheckBox*>(GetDlgItem(kIdPasswordRemember));
      remember != nullptr && set != nullptr && !set->credentials().persistent())
    remember->setText(QStringLiteral("Remember this password until Quarnel quits"));
  if (a != nullptr) m_edit->setText(QString::fromStdString(a->password));
  m_edit->setFocus();
  // The present password is selected whole, so typing replaces it and Enter keeps it.
  m_edit->selectAll();
  return false;
}

void CKDAskPasswordDlg::OnOK() {
  if (!UpdateAndValidate()) return;
  auto remember = qobject_cast<QCheckBox*>(GetDlgItem(kIdPasswordRemember));
  bool keep = remember != nullptr && remember->isChecked();
  if (Account* a = find_account(m_account_id)) {
    a->password = m_edit->text().toStdString();
    // The password is set either way, so the coming request can use it; the flag tells whether it
    // is to be remembered.
    a->has_password = keep;
    // Needs no null test: an account was found, so there is a set.
    AccountSet* set = account_set();
    // A temporary account must not lead to a save, and a set without a file name has nowhere to be
    // written.
    if (keep && !a->temporary && !set->filename().empty()) set->save();
  }
  EndDialog(IDOK);
}

// ------------------------------------------------------------ check

std::intptr_t TaskEndListener::onMessage(int message, std::intptr_t wparam,
                                         std::intptr_t lparam) {
  // Passes on the end-of-task message when wparam is 0 and lparam holds the task's address. Other
  // messages are dropped, and the answer is 0 in each case.
  if (message == kMsgTaskFinished && wparam == 0 && lparam != 0 && m_handler)
    m_handler(*reinterpret_cast<CKDRequestTask*>(lparam));
  return 0;
}

CKDCheckAccountDlg::CKDCheckAccountDlg(int32_t account_id, QWidget* parent,
                                       std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_account_id(account_id), m_app(std::move(app)) {
  setWindowTitle(QStringLiteral("Account and Server Check"));
  SetClientSize(220, 120);
  AddHtmlPane(kIdCheckPane, QRect(7, 7, 206, 86), "@CHECK_ACCOUNT");
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(85, 99, 50, 14))->setDefault(true);
}

CKDCheckAccountDlg::~CKDCheckAccountDlg() {
  // A late answer finds no window.
  m_listener.reset();
}

// The base class fills its own places first, then the account's come in; they become empty if the
// account is gone.
void CKDCheckAccountDlg::SubstituteVariables(std::string& text) {
  CKDDialog::SubstituteVariables(text);
  const Account* a = find_account(m_account_id);
  SubstituteEscaped(text, "$account$", a != nullptr ? a->name : std::string());
  SubstituteEscaped(text, "$username$", a != nullptr ? a->username : std::string());
}

bool CKDCheckAccountDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  Account* a = find_account(m_account_id);
  DEMAND_MSG(a != nullptr, "account to check is gone");
  // A password that was not to be remembered is asked for again, but the password dialog offers it
  // ready filled in. Refusing ends the check before anything is queued.
  if (!a->has_password || a->password.empty()) {
    if (!RunAskPasswordDialog(m_account_id, this)) {
      EndDialog(IDCANCEL);
      return false;
    }
  }
  DEMAND_MSG(m_app->present(), "account check without an application");
  // The listener must exist before the task is queued, because the task's window is set to it.
  m_listener = std::make_unique<TaskEndListener>([this](CKDRequestTask& t) { OnTaskFinished(t); });
  auto task = MakeGetserverinfoTask(m_account_id);
  task->window = Target(m_listener.get());
  // The index serves to cancel the task and marks a running check; it is -1 when none runs.
  m_task_index = m_app->QueueRequestTask(std::move(task));
  return true;
}

// One button serves both ends: during the check it cancels the task, afterwards it closes the box.
// An answer already shown, good or bad, ends with IDOK; leaving without one ends with IDCANCEL.
void CKDCheckAccountDlg::OnCancel() {
  if (m_task_index >= 0) {
    thread_log() << "kd: cancelling check\n";
    m_app->CancelThread(m_task_index);
    // With the index gone, OnTaskFinished ignores an end message that still arrives.
    m_task_index = -1;
  }
  m_listener.reset();
  EndDialog(m_html.empty() ? IDCANCEL : IDOK);
}

// Turns the outcome into the pane's text in three ways: no answer, an answer without a usable
// result, or a good one. A cancelled task closes the box without a report.
void CKDCheckAccountDlg::OnTaskFinished(CKDRequestTask& task) {
  if (m_task_index < 0) return;
  MRequest* request = task.request();
  Account* a = find_account(m_account_id);
  std::string html;
  auto* op = dynamic_cast<MOpGetserverinfo*>(task.op());
  if (request == nullptr || request->state() != MRequest::answered) {
    if (task.errors.last_code() == kErrUserCancelled) {
      m_task_index = -1;
      EndDialog(IDCANCEL);
      return;
    }
    if (task.errors.last_code() == kErrWrongServer && a != nullptr) {
      // The server (or the engine) refused the answer as another server's.
      ID answered = request != nullptr ? request->answering_server_id() : ID();
      std::string new_id = answered.is_valid() ? answered.str('M') : std::string();
      // An absent id, or one equal to the account's own, does not explain the mismatch; the
      // error's first argument is then taken if it differs. It is copied here, before the errors
      // are cleared.
      if (new_id.empty() || new_id == a->serverid) {
        const ErrorContext* e = task.errors.get(-1);
        if (e != nullptr && e->arg(0) != nullptr && a->serverid != e->arg(0)) new_id = e->arg(0);
      }
      html = catalog_text(*this, "ACCTCHECK_ID_MISMATCH");
      SubstituteEscaped(html, "$old$", a->serverid);
      SubstituteEscaped(html, "$new$", new_id);
      task.errors.clear();
    } else {
      // A failure that left no error behind would give an empty report, so it is named a bad
      // response.
      if (task.errors.empty()) task.errors.add(kErrBadResponse);
      FormatErrorReport(task.errors, html, true);
    }
  } else if (op == nullptr || op->state() != MOp::result_ok || op->trees().empty()) {
    if (task.errors.empty()) task.errors.add(kErrBadResponse);
    FormatErrorReport(task.errors, html, true);
  } else {
    std::string answered = request->server_id().is_valid() ? request->server_id().str('M') : "";
    // The first answer teaches the account its server id, and later answers are measured against
    // it.
    if (a != nullptr && a->serverid.empty() && !answered.empty()) {
      a->serverid = answered;
      // For a temporary copy there is nothing to announce: the edit form fetches the id from it
      // once the check has ended.
      if (!a->temporary)
        m_app->OnAccountsChanged();
    }
    // An id just learnt above equals the answered one and passes. An answer without an id is not
    // held against the account.
    if (a != nullptr && !a->serverid.empty() && !answered.empty() && a->serverid != answered) {
      html = catalog_text(*this, "ACCTCHECK_ID_MISMATCH");
      SubstituteEscaped(html, "$old$", a->serverid);
      SubstituteEscaped(html, "$new$", answered);
    } else {
      html = catalog_text(*this, "ACCTCHECK_OK");
      const ElementTree& info = *op->trees().front();
      // Attributes of the answer fill the places of the same name: an attribute "abc" with value
      // "3" replaces "$abc$". A missing value leaves the place empty.
      for (int i = 0; i < info.attributeCount(); ++i) {
        const char* name = info.attributeName(i);
        const char* value = info.attribute(i);
        if (name != nullptr)
          SubstituteEscaped(html, "$" + std::string(name) + "$", value != nullptr ? value : "");
      }
    }
    task.errors.clear();
  }
  // Also tells OnCancel that there was an answer, so it must not stay empty here.
  m_html = html;
  SetItemHtml(kIdCheckPane, m_html, false);
  FitPaneToAnswer();
  if (auto cancel = qobject_cast<QPushButton*>(GetDlgItem(kIdCancel)))
    cancel->setText(qload(IDS_OK));
  // From now on the button closes the box instead of cancelling a task.
  m_task_index = -1;
}

void CKDCheckAccountDlg::FitPaneToAnswer() {
  // A refusal says more than the pane was made for: the box grows to it, as
  // far as the screen's free area lets it (beyond that the pane scrolls).
  HtmlPane* pane = IsHtmlControl(GetDlgItem(kIdCheckPane));
  if (pane == nullptr) return;
  if (pane->drawnSize(pane->width()).height() <= pane->height()) return;
  // The pane lays the text out beside its scroll bar while it overflows and
  // drops the bar only once that narrower text fits: measure it so.
  int bar = pane->verticalScrollBar()->sizeHint().width();
  int drawn = pane->drawnSize(std::max(1, pane->width() - bar)).height();
  QScreen* s = screen();
  QRect area = s != nullptr ? s->availableGeometry() : QRect();
  // The height of the title bar and borders, which lie outside height() but take up screen space
  // too.
  int frame = frameGeometry().height() - height();
  // Without a known screen area nothing limits the growth.
  if (!area.isEmpty()) {
    // With a free height of 800, a frame of 30 and a box of 300 there is room for 470 more, so a
    // pane 200 high may reach 670. A box already too tall gives a negative number, which counts as
    // 0.
    int room = area.height() - frame - height();
    drawn = std::min(drawn, pane->height() + std::max(0, room));
  }
  PaneFit fit = FitPaneToText(pane->geometry(), drawn);
  if (fit.grow <= 0) return;
  // The size is fixed, so the box itself must be enlarged before the pane and the controls below
  // it move into the new space.
  setFixedSize(width(), height() + fit.grow);
  pane->setGeometry(fit.pane);
  MoveControlsBelow(fit.move_y, fit.move_by);
  // Grown at the bottom: keep the whole box on the screen.
  if (isVisible()) {
    const QRect outer = frameGeometry();
    const int top = FitFrameWithin(outer, area).top();
    // Moves by the difference of the frame's tops: a frame at 500 that should stand at 420 goes up
    // by 80, and its horizontal place stays.
    if (top != outer.top()) move(x(), y() + top - outer.top());
  }
}
