/*
 * Turns the user's choice of people into role changes on a list, and hands messages to the
 * desktop's mail program. AddrBookSelectUsers and AddrBookCheckAddress both run through with_book,
 * which lets ChooseAddrBook settle g_current before the call. The picker's wells become
 * ChosenEntry values, PlanSelection compares these with the current users without changing
 * anything, and ApplySelection then carries out the plan. The books are function-local statics, so
 * a book's given_up_ flag outlives CloseAddrBook, which only clears the current book and forgets
 * it.
 */
#include "client/kd/people/KDAddrBook.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include <map>

#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/people/UserList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/res/string_ids_menus.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/ErrorContext.h"
#include "core/Regex.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/DesktopContacts.h"
#include "platform/Prompter.h"

namespace {

// Folds only ASCII letters. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// capitals still differ from their small forms.
std::string folded(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The message that refuses an entry, in the control library's box.
void show_refusal(QWidget* parent, const ChosenEntry& entry, int message_id) {
  // Both values are escaped before they enter the text, so a "<" in typed input stays text. An
  // entry without a name is shown by its address.
  std::string text = LoadMessageString(message_id);
  ReplaceAll(text, "$dispname$", html_escape(entry.name.empty() ? entry.address : entry.name));
  ReplaceAll(text, "$addr$", html_escape(entry.address));
  ShowMessageBox(parent, text, LoadString(IDS_WARNING_CAPTION), MB_OK | MB_ICONHAND,
                 message_id);
}

// Roles 2 to 4 become indexes 0 to 2, for example kRoleEditor 3 - 2 = 1. kRoleNone has no well and
// fails the demand.
int well_index(int role) {
  DEMAND_MSG(role >= kRoleManager && role <= kRoleReader, "Bogus roleID");
  return role - kRoleManager;
}

}  // namespace

// ------------------------------------------------------------ selection

SelectionPlan PlanSelection(const std::vector<AddrBookUser>& current,
                            const std::vector<ChosenEntry>& chosen) {
  SelectionPlan plan;
  // Address (folded) -> the current user, in the list's order.
  std::map<std::string, const AddrBookUser*> left;
  // Whoever remains in this map at the end loses their role. Users without an address never enter
  // it, so they are never removed. The pointers point into current, which must stay unchanged
  // meanwhile.
  for (const AddrBookUser& u : current)
    if (!u.user.address().empty()) left.emplace(folded(u.user.address()), &u);
  auto keep = [&](const std::string& address) { left.erase(folded(address)); };

  for (const ChosenEntry& entry : chosen) {
    // Role 0 stands for an unknown recipient class and leads to a refusal below.
    const int role = CKDAddrBook::mapiToRoleid(entry.recip_class);
    int refusal = 0;
    // The group test comes first, so a group without an address is refused as a group and not for
    // its missing address. An empty address type is accepted like "SMTP".
    if (entry.addrtype == "MAPIPDL") refusal = IDM_NO_GROUPS;
    else if (entry.address.empty() || role == 0) refusal = IDM_NO_ADDRESS;
    else if (!entry.addrtype.empty() && entry.addrtype != "SMTP") refusal = IDM_NOT_SMTP_ADDRESS;
    if (refusal != 0) {
      plan.refused.push_back({entry, refusal});
      // A refusal removes nobody: the user it stood for keeps their role.
      if (!entry.address.empty()) {
        keep(entry.address);
      } else {
        // Without an address only the display name can tell whom the entry meant. At most one user
        // is kept this way, the first match in address order.
        for (auto it = left.begin(); it != left.end(); ++it)
          if (!entry.name.empty() &&
              folded(it->second->user.display_name()) == folded(entry.name)) {
            left.erase(it);
            break;
          }
      }
      continue;
    }
    // A current user chosen again with the same role gets no plan entry, so a changed display name
    // alone changes nothing. If Ann is an editor and is now chosen as manager, she is set with the
    // new role.
    auto found = left.find(folded(entry.address));
    if (found == left.end() || found->second->role != role)
      plan.set.push_back({UserSpec(entry.address, entry.name), role});
    // Struck off once handled, so she is not removed below. The same address chosen a second time
    // counts as new and is planned again; as the plan is applied in order, the later choice is set
    // last.
    if (found != left.end()) left.erase(found);
  }
  // Walks current and not the map, so that removals follow the list's order. They come after the
  // users being set.
  for (const AddrBookUser& u : current)
    if (left.count(folded(u.user.address())) != 0) plan.set.push_back({u.user, kRoleNone});
  return plan;
}

void ApplySelection(QWidget* parent, CAddrBookTarget& target, const SelectionPlan& plan) {
  // The user sees all refusals before the target changes; they do not stop the other entries from
  // being applied.
  for (const SelectionPlan::Refusal& r : plan.refused) show_refusal(parent, r.entry, r.message_id);
  for (const AddrBookUser& u : plan.set) {
    target.SetUser(u.user, u.role);
    // Add puts each person at the front, so the last one set ends up most recent. Removed users
    // are not added, but an entry they already have stays.
    if (u.role != kRoleNone) theUserList().Add(u.user);
  }
}

// ----------------------------------------------------------------- books

int CKDAddrBook::roleidToMapi(int role) { return well_index(role) + kRecipTo; }

// The inverse of roleidToMapi: classes 1, 2 and 3 become roles 2, 3 and 4. The 0 for other classes
// is distinct from kRoleNone, which is 1.
int CKDAddrBook::mapiToRoleid(int recip_class) {
  switch (recip_class) {
    case kRecipTo: return kRoleManager;
    case kRecipCc: return kRoleEditor;
    case kRecipBcc: return kRoleReader;
    default:
      thread_log() << "kd: Unknown MAPI recipient type " << recip_class << "\n";
      return 0;
  }
}

// After GiveUp the flag opened_ is false and is not set again here, so the result is false from
// then on.
bool CKDAddrBook::Open(QWidget*) {
  if (!given_up_) opened_ = true;
  return opened_;
}

// Clear is virtual, so giving up the desktop book also resets its contacts.
void CKDAddrBook::GiveUp(QWidget*) {
  Clear();
  given_up_ = true;
}

// Leaves given_up_ alone: a cleared book may open again, one that gave up may not.
void CKDAddrBook::Clear() { opened_ = false; }

int CKDAddrBook::SelectUsers(QWidget*, CAddrBookTarget&, int) {
  add_error(kErrNoAddressBook, MailProgramName().c_str());
  return -1;
}

int CKDAddrBook::CheckAddress(QWidget*, UserSpec& user) {
  return user.address().empty() ? -1 : 0;
}

int CKDAddrBookPicker::SelectUsers(QWidget* parent, CAddrBookTarget& target, int focus_role) {
  // The dialog and the plan both use this one snapshot, so the changes are worked out against the
  // users the dialog was filled with.
  const std::vector<AddrBookUser> current = target.CurrentUsers();
  CKDUserPickerDlg dlg(parent, current, focus_role, with_desktop());
  PromptRequest request;
  request.id = IDS_SELECT_USERS;
  request.text = LoadString(IDS_SELECT_USERS);
  request.caption = request.text;
  // The wells are read after the box returns, so the dialog object must outlive this call.
  const int code = prompter().box(request, [&] { return dlg.DoModal(); });
  if (code != IDOK) return 1;
  // Refused entries still count as done: 0 does not mean that every entry was taken.
  ApplySelection(parent, target, PlanSelection(current, dlg.Chosen()));
  return 0;
}

int CKDAddrBookPicker::CheckAddress(QWidget* parent, UserSpec& user) {
  // The address is looked up if there is one, otherwise the name. Either may match a person's
  // address or name.
  const std::string typed = user.address().empty() ? user.name() : user.address();
  if (!typed.empty()) {
    const std::string key = folded(typed);
    const std::vector<UserSpec> people = PeopleToOffer(with_desktop());
    // Whole matches first; without one, the entries the text begins.
    for (bool whole : {true, false}) {
      // With "Ann" and "Annabel" on offer, typing "ann" finds one whole match and takes Ann. The
      // prefix pass alone would find two and settle nothing.
      const UserSpec* match = nullptr;
      int matches = 0;
      for (const UserSpec& u : people) {
        const std::string a = folded(u.address()), n = folded(u.name());
        const bool hit = whole ? (a == key || (!n.empty() && n == key))
                               : (a.rfind(key, 0) == 0 || (!n.empty() && n.rfind(key, 0) == 0));
        // Only the first hit is kept, but all are counted, since the match is used only when it is
        // the only one.
        if (hit && ++matches == 1) match = &u;
      }
      if (matches == 1) {
        // Replaces the whole user, so the stored display name takes the place of a typed one.
        user = *match;
        return 0;
      }
      // Several whole matches are also prefix matches, so the second pass could not narrow them
      // down.
      if (matches > 1) break;
    }
  }
  // Reached with no match or several: a valid address is then taken as typed, while an ambiguous
  // name is refused.
  if (is_email_address(user.address())) return 0;
  ChosenEntry entry;
  entry.name = user.name().empty() ? user.address() : user.name();
  show_refusal(parent, entry, IDM_NO_ADDRESS);
  return -1;
}

std::vector<UserSpec> PeopleToOffer(bool with_desktop) {
  std::vector<UserSpec> people;
  std::map<std::string, bool> seen;
  // The first offer of an address wins. As the user list goes first, its display name is shown
  // when the desktop has the same person under another one.
  auto offer = [&](const UserSpec& u) {
    if (u.address().empty() || !seen.emplace(folded(u.address()), true).second) return;
    people.push_back(u);
  };
  for (const UserSpec& u : theUserList().users()) offer(u);
  if (with_desktop)
    for (const DesktopContact& c : DesktopContacts::instance().contacts())
      for (const std::string& email : c.emails)
        if (is_email_address(email)) offer(UserSpec(email, c.name));
  return people;
}

bool DesktopBookEnabled() {
  Config& config = get_config();
  const BoolSetting& now = settings::kEnableDesktopBook;
  // The key's presence decides, not its value: a written "off" beats the older switches. Before
  // that, either older switch is enough to turn the book on.
  if (config.get_string_copy(now.section, now.key)) return GetSetting(now);
  return GetSetting(settings::kEnableMAPIBook) || GetSetting(settings::kEnableWABBook);
}

// From the first call on, the older two switches no longer count.
void SetDesktopBookEnabled(bool on) {
  get_config().set_bool(settings::kEnableDesktopBook.section, settings::kEnableDesktopBook.key,
                        on);
}

bool CKDAddrBookDesktop::Open(QWidget* parent) {
  // A book that gave up returns here, before the contacts service is started.
  if (!CKDAddrBook::Open(parent)) return false;
  // Without a service (known at once without a session bus, else once it
  // failed to answer) the plain picker takes over, without a word.
  DesktopContacts& people = DesktopContacts::instance();
  // Open runs before each use of the book, so Start is called repeatedly and has to bear that.
  people.Start();
  // Loading counts as open; the picker's dialog then adds people as they arrive.
  if (people.state() == DesktopContacts::State::kUnavailable) opened_ = false;
  return opened_;
}

void CKDAddrBookDesktop::Clear() {
  DesktopContacts::instance().Reset();
  CKDAddrBook::Clear();
}

int CKDAddrBookDesktop::CheckAddress(QWidget* parent, UserSpec& user) {
  // A completion needs the people; the first use may come before they
  // have all arrived. The wait runs the event loop, so the window lives.
  DesktopContacts::instance().WaitLoaded(3000);
  // The outcome of the wait is not looked at: the check goes on with whoever has arrived.
  return CKDAddrBookPicker::CheckAddress(parent, user);
}

// ---------------------------------------------------------------- chain

namespace {

// Null until the first choice and again after CloseAddrBook. It points to one of the static books
// and is never deleted.
CKDAddrBook* g_current = nullptr;

// A well's entries: one a line, or several on a line separated by ";"
// outside double quotes, since a quoted display name may hold one.
std::vector<std::string> WellEntries(const std::string& text) {
  // Starts with one empty entry so that back() is valid from the first character. Empty pieces are
  // left in; Chosen drops them.
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (char c : text) {
    // A line break ends the entry even inside quotes and resets the state, so an unclosed quote
    // affects only its own line.
    if (c == '\n' || (c == ';' && !quoted)) {
      entries.emplace_back();
      quoted = false;
      continue;
    }
    // The quotes stay in the entry, for UserSpec::parse to deal with.
    if (c == '"') quoted = !quoted;
    entries.back() += c;
  }
  return entries;
}

// Runs the call on the chosen book, again on the next one while a book
// gives up during it.
template <class Call>
int with_book(QWidget* parent, Call call) {
  for (;;) {
    ChooseAddrBook(parent);
    // A copy, because the call may run the event loop and g_current may change meanwhile; the book
    // itself is static and stays valid.
    CKDAddrBook* book = g_current;
    const bool had_given_up = book->given_up();
    const int result = call(*book);
    // Only a flag that changed during the call causes another round. Each round uses up one book,
    // so the loop ends: even a base book that gave up is still chosen, and its flag is then the
    // same before and after.
    if (book->given_up() == had_given_up) return result;
  }
}

}  // namespace

CKDAddrBook& BaseAddrBook() {
  static CKDAddrBook book;
  return book;
}

CKDAddrBook& PickerAddrBook() {
  static CKDAddrBookPicker book;
  return book;
}

// Building the book starts nothing; the contacts service is first started by Open.
CKDAddrBook& DesktopAddrBook() {
  static CKDAddrBookDesktop book;
  return book;
}

CKDAddrBook* CurrentAddrBook() { return g_current; }

void ChooseAddrBook(QWidget* parent) {
  // The current book stays while it opens, so a changed desktop switch takes effect only after
  // CloseAddrBook.
  if (g_current != nullptr && g_current->Open(parent)) return;
  if (DesktopBookEnabled() && DesktopAddrBook().Open(parent)) {
    g_current = &DesktopAddrBook();
    return;
  }
  if (PickerAddrBook().Open(parent)) {
    g_current = &PickerAddrBook();
    return;
  }
  // The result is ignored on purpose: g_current must be set when this returns, since with_book
  // dereferences it without a test.
  BaseAddrBook().Open(parent);
  g_current = &BaseAddrBook();
}

int AddrBookSelectUsers(QWidget* parent, CAddrBookTarget& target, int focus_role) {
  return with_book(parent, [&](CKDAddrBook& b) { return b.SelectUsers(parent, target, focus_role); });
}

int AddrBookCheckAddress(QWidget* parent, UserSpec& user) {
  return with_book(parent, [&](CKDAddrBook& b) { return b.CheckAddress(parent, user); });
}

// The next use starts again from the top of the chain and reads the desktop switch anew.
void CloseAddrBook() {
  if (g_current != nullptr) g_current->Clear();
  g_current = nullptr;
}

// --------------------------------------------------------------- picker

CKDUserPickerDlg::CKDUserPickerDlg(QWidget* parent, const std::vector<AddrBookUser>& current,
                                   int focus_role, bool with_desktop)
    : CKDDialog(parent), focus_role_(focus_role) {
  setWindowTitle(QString::fromUtf8(LoadString(IDS_SELECT_USERS)));
  setObjectName(QStringLiteral("qnuserpicker"));
  CStringListRes labels(IDS_USER_WELLS, 3);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* people_label = new QLabel(
      QString::fromUtf8(LoadString(with_desktop ? IDS_PICKER_PEOPLE_AND_BOOKS : IDS_PICKER_PEOPLE)));
  people_label->setWordWrap(true);
  left->addWidget(people_label);
  people_ = new QListWidget;
  people_label->setBuddy(people_);
  people_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  OfferPeople(with_desktop);
  // The list has just been filled with those already known; the subscription is needed only while
  // more may come.
  if (with_desktop && DesktopContacts::instance().state() == DesktopContacts::State::kLoading)
    contacts_token_ = DesktopContacts::instance().Subscribe([this] { OfferPeople(true); });
  left->addWidget(people_);
  columns->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  std::vector<std::string> texts(3);
  for (const AddrBookUser& u : current)
    if (u.role >= kRoleManager && u.role <= kRoleReader)
      texts[static_cast<std::size_t>(u.role - kRoleManager)] += u.user.format() + "\n";
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(QString::fromUtf8(labels.GetAt(i)) + QStringLiteral(" \u2192"));
    // Otherwise Enter in the dialog could press this button instead of OK.
    add->setAutoDefault(false);
    // A copy for each round, since the connected lambda runs long after the loop variable is gone.
    const int role = kRoleManager + i;
    connect(add, &QPushButton::clicked, this, [this, role] { AddPicked(role); });
    auto* well = new QPlainTextEdit(QString::fromUtf8(texts[static_cast<std::size_t>(i)]));
    well->setObjectName(QString::fromUtf8(labels.GetAt(i)).toLower());
    well->setTabChangesFocus(true);
    well->installEventFilter(this);
    wells_[i] = well;
    auto* label = new QLabel(QString::fromUtf8(labels.GetAt(i)) + QStringLiteral(":"));
    label->setBuddy(well);
    right->addWidget(label);
    row->addWidget(add, 0, Qt::AlignTop);
    row->addWidget(well, 1);
    right->addLayout(row);
  }
  columns->addLayout(right, 2);
  // last_well_ counts from 0, so 1 gives kRoleEditor. It is read at the time of the double click,
  // not now.
  connect(people_, &QListWidget::itemDoubleClicked, this,
          [this] { AddPicked(kRoleManager + last_well_); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { EndDialog(IDOK); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { EndDialog(IDCANCEL); });
  auto* all = new QVBoxLayout(this);
  all->addLayout(columns);
  all->addWidget(buttons);
  resize(560, 340);
}

CKDUserPickerDlg::~CKDUserPickerDlg() {
  // The callback holds this, so it must not outlive the dialog.
  if (contacts_token_ != 0) DesktopContacts::instance().Unsubscribe(contacts_token_);
}

// Adds the people not yet in the list, so that a selection made while the
// desktop's people arrive stays.
void CKDUserPickerDlg::OfferPeople(bool with_desktop) {
  // Keyed by the text shown and filled first with the items already there, which makes repeated
  // calls add only newcomers.
  std::map<QString, bool> shown;
  for (int i = 0; i < people_->count(); ++i) shown.emplace(people_->item(i)->text(), true);
  int widest = 0;
  for (const UserSpec& u : PeopleToOffer(with_desktop)) {
    const QString text = QString::fromUtf8(u.format());
    if (!shown.emplace(text, true).second) continue;
    // Passing the list as parent both appends the item and gives the list its ownership.
    auto* item = new QListWidgetItem(text, people_);
    item->setToolTip(text);
  }
  for (int i = 0; i < people_->count(); ++i)
    widest = std::max(widest, people_->fontMetrics().horizontalAdvance(people_->item(i)->text()));
  // Wide enough that a name and its address read whole, within reason; a
  // longer one scrolls sideways and its tip shows it.
  const int frame = 2 * people_->frameWidth() + people_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  // A widest text of 200 with a frame of 30 gives 230; one of 400 is held at 360.
  people_->setMinimumWidth(std::min(widest + frame, 360));
}

QPlainTextEdit* CKDUserPickerDlg::well(int role) const { return wells_[well_index(role)]; }

bool CKDUserPickerDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  // Unlike well(), any other role is accepted and falls back to the managers' well.
  const int focus = focus_role_ == kRoleEditor ? 1 : focus_role_ == kRoleReader ? 2 : 0;
  // A double click before any button was used then goes into the well that has the focus.
  last_well_ = focus;
  wells_[focus]->setFocus();
  wells_[focus]->moveCursor(QTextCursor::End);
  return false;
}

void CKDUserPickerDlg::AddPicked(int role) {
  QPlainTextEdit* target = well(role);
  std::string text = target->toPlainText().toStdString();
  for (QListWidgetItem* item : people_->selectedItems()) {
    // Keeps a picked person from running into a last line typed without a line break. Picking
    // someone twice adds them twice.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += item->text().toStdString() + "\n";
  }
  target->setPlainText(QString::fromUtf8(text));
  last_well_ = well_index(role);
}

std::vector<ChosenEntry> CKDUserPickerDlg::Chosen() const {
  std::vector<ChosenEntry> chosen;
  for (int i = 0; i < 3; ++i) {
    for (const std::string& piece : WellEntries(wells_[i]->toPlainText().toStdString())) {
      const std::string line(trim_blanks(piece));
      if (line.empty()) continue;
      ChosenEntry entry;
      // Well 0, 1 or 2 gives class 1, 2 or 3, which mapiToRoleid turns back into the role.
      entry.recip_class = kRecipTo + i;
      UserSpec user;
      if (user.parse(line)) {
        entry.name = user.name();
        entry.address = user.address();
        entry.addrtype = "SMTP";
      } else {
        // Text that does not parse becomes a name without an address. PlanSelection refuses it,
        // but keeps the role of a current user with that display name.
        entry.name = line;
      }
      chosen.push_back(std::move(entry));
    }
  }
  return chosen;
}

// ------------------------------------------------------------------ mail

bool CMapiSession::SendMail(const CMapiMail& mail) {
  // Set first, so that a refused address leaves -1 and not the code of an earlier message.
  last_result_ = -1;
  std::vector<std::string> args = {"--utf8"};
  std::vector<std::string> to;
  // xdg-email puts addresses into a mailto: link as they are: only plain
  // e-mail addresses go, so none adds options or headers.
  auto valid = [](const std::string& a) { return is_email_address(a) && a[0] != '-'; };
  // All three lists are checked before anything runs, so one bad address stops the whole message.
  for (const auto* list : {&mail.to, &mail.cc, &mail.bcc})
    for (const std::string& a : *list)
      if (!valid(a)) {
        add_error(kErrMailFailedWith, a.c_str());
        return false;
      }
  for (const std::string& a : mail.cc) args.insert(args.end(), {"--cc", a});
  for (const std::string& a : mail.bcc) args.insert(args.end(), {"--bcc", a});
  // Subject and text are one argument each, so blanks and line breaks in them need no quoting.
  args.insert(args.end(), {"--subject", mail.subject, "--body", mail.text});
  for (const std::string& path : mail.attachments) args.insert(args.end(), {"--attach", path});
  // The main recipients carry no option of their own and follow all the options.
  args.insert(args.end(), mail.to.begin(), mail.to.end());
  // xdg-email hands the message over and returns.
  const CommandResult result = command_runner().run("xdg-email", args, 30000);
  // Stored before the tests below, so GetLastError gives the code of a failed run too.
  last_result_ = result.exit_code;
  // xdg-email exits with 3 when a tool it needs is missing, which for the user is the same as
  // having no mail program.
  if (!result.started || (result.finished && result.exit_code == 3)) {
    add_error(kErrMailUnavailable);
    return false;
  }
  // A run that did not finish in time counts as failed, whatever its exit code.
  if (!result.finished || result.exit_code != 0) {
    add_error(kErrMailFailedWith, std::to_string(result.exit_code).c_str());
    return false;
  }
  return true;
}
