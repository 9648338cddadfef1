/*
 * Builds the head pages of a list window and moves values between their controls and the list
 * document. Data comes in through RefreshFromDocument, which reads the document into the controls,
 * and goes back through the commit methods, which first check that the page is attached and, on
 * the Users and Publishing pages, that the user may edit. Summary and Users commit a field from
 * eventFilter when it loses the focus, while Publishing commits as soon as a level or the check
 * box is clicked. OnDocUpdate closes the circle on the first two pages: a change notice refreshes
 * them, and an undo or redo focuses the field concerned. Geometry is given in dialog units at
 * construction, and the right edges are pulled out again on each resize.
 */
#include "client/kd/docs/KDListPages.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "client/ccore/Anno.h"
#include "client/ccore/ListKinds.h"
#include "client/ccore/MList.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/people/UserList.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDPageDialogs.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/utils.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

namespace {

// Every edit and pane ends 8 pixels before the page's right edge.
void StretchToRight(QWidget* page) {
  // Direct children only, so that widgets nested inside a pane or another control keep their own
  // layout.
  for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLineEdit*>(w) == nullptr && qobject_cast<QPlainTextEdit*>(w) == nullptr &&
        IsHtmlControl(w) == nullptr)
      continue;
    // The left edge stays fixed and the width is derived from it: on a page 400 pixels wide, an
    // edit at x = 80 becomes 400 - 8 - 80 = 312 wide. A page narrower than that offset gives 0
    // instead of a negative width.
    w->setGeometry(w->x(), w->y(), std::max(0, page->width() - 8 - w->x()), w->height());
  }
}

// The rectangle is in dialog units and is converted by the page's own units. An id of 0 means that
// nobody looks the label up, so no control id is set.
QLabel* AddLabel(CKDDialog* page, const QString& text, const QRect& du, int id = 0) {
  auto* label = new QLabel(text, page);
  if (id != 0) SetControlId(label, id);
  label->setGeometry(page->units().rect(du.x(), du.y(), du.width(), du.height()));
  return label;
}

template <class Edit>
Edit* AddEdit(CKDDialog* page, int id, const QRect& du) {
  auto* edit = new Edit(page);
  SetControlId(edit, id);
  edit->setGeometry(page->units().rect(du.x(), du.y(), du.width(), du.height()));
  // The page watches its edits through this filter: its eventFilter sees FocusOut and writes the
  // field. Without it, typed text would wait for the document to ask for a commit.
  edit->installEventFilter(page);
  return edit;
}

bool IsUndoOrRedo(const Anno* anno) {
  return anno != nullptr &&
         (anno->code == kAnnoUndone || anno->code == kAnnoRedone);
}

// The list's users as the address book sees them.
class DocUsersTarget : public CAddrBookTarget {
 public:
  explicit DocUsersTarget(CKDListDoc& doc) : doc_(doc) {}
  std::vector<AddrBookUser> CurrentUsers() const override {
    std::vector<AddrBookUser> users;
    for (int i = 0; i < doc_.GetUserCount(); ++i) {
      const MUser& u = doc_.GetUser(i);
      // Entries whose role lies outside manager to reader are left out, so the address book is
      // shown just the users that the three edits can hold.
      if (u.role >= role_manager && u.role <= role_reader)
        users.push_back({UserSpec(u.name, u.disp), u.role});
    }
    return users;
  }
  void SetUser(const UserSpec& user, int role) override {
    doc_.SetUser(user.address(), user.name(), role);
  }

 private:
  // A reference, so the target must not outlive the document; ChooseFromAddressBook keeps it on
  // the stack for the length of one call.
  CKDListDoc& doc_;
};

}  // namespace

CKDListPage* MakeListPage(int template_id, QWidget* parent) {
  switch (template_id) {
    case kTemplateListSummary:
      return new CKDListPageSummary(parent);
    case kTemplateListUsers:
      return new CKDListPageUsers(parent);
    case kTemplateListPublish:
      return new CKDListPagePublish(parent);
    default:
      return new CKDListPage(template_id, parent);
  }
}

// ------------------------------------------------------------ Summary

CKDListPageSummary::CKDListPageSummary(QWidget* parent)
    : CKDListPage(kTemplateListSummary, parent) {
  AddLabel(this, QStringLiteral("Title:"), QRect(7, 9, 45, 9));
  m_title = AddEdit<QLineEdit>(this, kIdTitleEdit, QRect(55, 7, 298, 12));
  AddLabel(this, QStringLiteral("Description:"), QRect(7, 26, 45, 9));
  m_description = AddEdit<QPlainTextEdit>(this, kIdDescriptionEdit, QRect(55, 24, 298, 44));
  // Tab goes on to the grid, as in every other field of the head; the
  // description takes line breaks, not tab characters.
  m_description->setTabChangesFocus(true);
  SetTemplateSize(360, 74);
}

void CKDListPageSummary::RefreshFromDocument() {
  if (m_doc == nullptr) return;
  SetEditText(m_title, m_doc->GetListTitle());
  SetEditText(m_description, m_doc->GetDescription());
}

// A field counts when the user modified it and the document's setter returned true; the && keeps
// the setter from running for an untouched field. Before the page is attached, or without a
// document, nothing is written and the result is 0.
int CKDListPageSummary::CommitFields() {
  if (!m_attached || m_doc == nullptr) return 0;
  int written = 0;
  std::string text;
  if (GetEditTextIfModified(m_title, text) && m_doc->SetListTitle(text)) ++written;
  if (GetEditTextIfModified(m_description, text) && m_doc->SetDescription(text)) ++written;
  return written;
}

void CKDListPageSummary::OnCommitEdits() { CommitFields(); }

void CKDListPageSummary::OnDocUpdate(int hint, const Anno* anno) {
  if (hint == kHintAnno && anno != nullptr) {
    const int code = anno->code;
    // A change notice is fully dealt with by the refresh and does not go on to the base class,
    // unlike the undo and redo notices below, which fall through to it.
    if (code == kAnnoChanged || code == kAnnoTitle || code == kAnnoDescription) {
      RefreshFromDocument();
      return;
    }
    if (IsUndoOrRedo(anno)) {
      // For an undo or redo, arg1 names the act that was reversed or repeated. The cast gives the
      // conditional a common pointer type, since the two edits are of different classes; any other
      // act yields null and moves no focus.
      QWidget* edit = anno->arg1 == act_title         ? static_cast<QWidget*>(m_title)
                      : anno->arg1 == act_description ? m_description
                                                            : nullptr;
      if (edit != nullptr) {
        edit->setFocus(Qt::OtherFocusReason);
        SelectAllEditText(edit, true);
      }
    }
  }
  CKDListPage::OnDocUpdate(hint, anno);
}

// Writes just the field that lost the focus, and only if its text was modified, so tabbing through
// the page leaves the document alone. The event still goes on to the base class, as the edit needs
// it too.
bool CKDListPageSummary::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && m_attached && m_doc != nullptr) {
    std::string text;
    if (watched == m_title && GetEditTextIfModified(m_title, text)) m_doc->SetListTitle(text);
    if (watched == m_description && GetEditTextIfModified(m_description, text))
      m_doc->SetDescription(text);
  }
  return CKDListPage::eventFilter(watched, event);
}

void CKDListPageSummary::resizeEvent(QResizeEvent* event) {
  CKDListPage::resizeEvent(event);
  StretchToRight(this);
}

// ------------------------------------------------------------ Users

void CUsersAutoCompleter::FillCandidates(CAcListBox& list, const std::string& token, int limit) {
  for (const std::string& text : listpages::UserCandidates(theUserList(), token, limit))
    list.addItem(QString::fromStdString(text));
}

void CUsersAutoCompleter::Forget(const std::string& text) {
  UserSpec user;
  // Text that does not parse as a user matches no entry, and the list of recent users stays as it
  // is.
  if (user.parse(text)) theUserList().Remove(user);
}

CKDListPageUsers::CKDListPageUsers(QWidget* parent) : CKDListPage(kTemplateListUsers, parent) {
  CCallTrace trace("CKDListPageUsers::CKDListPageUsers");
  struct Row {
    int button, edit;
    const char* label;
  };
  // The order matters: row i belongs to role_manager + i, and role_edit, completer and eventFilter
  // all rely on that to turn a role into an index and back.
  const Row rows[] = {{kIdManagersButton, kIdManagersEdit, "Managers :"},
                      {kIdEditorsButton, kIdEditorsEdit, "Editors :"},
                      {kIdReadersButton, kIdReadersEdit, "Readers :"}};
  for (int i = 0; i < 3; ++i) {
    const int y = 7 + 18 * i;
    AddButton(rows[i].button, QString::fromUtf8(rows[i].label), QRect(7, y, 50, 14));
    m_edits[i] = AddEdit<QLineEdit>(this, rows[i].edit, QRect(62, y + 1, 291, 12));
    m_completers[i] = std::make_unique<CUsersAutoCompleter>();
    m_completers[i]->Attach(m_edits[i]);
    CUsersAutoCompleter* completer = m_completers[i].get();
    // textEdited fires for the user's typing and not for setText, so filling the edits from the
    // document does not start a completion. The captured raw pointer stays good because the page
    // owns the completer and is also the connection's context.
    connect(m_edits[i], &QLineEdit::textEdited, this, [completer] { completer->OnEditChange(); });
  }
  AddHtmlPane(kIdUsersPane, QRect(7, 62, 346, 36));
  SetTemplateSize(360, 102);
}

CKDListPageUsers::~CKDListPageUsers() {
  // The completers are members and are destroyed before the edits, which are child widgets deleted
  // by the QWidget base destructor. They are detached here, while both sides still exist.
  for (auto& c : m_completers) c->Attach(nullptr);
}

// Maps a role to its slot: 2 (manager) gives index 0 and 4 (reader) gives index 2. Callers holding
// a role from elsewhere must check its range first, as OnDocUpdate does.
QLineEdit* CKDListPageUsers::role_edit(int role) const {
  DEMAND_MSG(role >= role_manager && role <= role_reader, "Bogus roleID");
  return m_edits[role - role_manager];
}

CUsersAutoCompleter& CKDListPageUsers::completer(int role) const {
  DEMAND_MSG(role >= role_manager && role <= role_reader, "Bogus roleID");
  return *m_completers[role - role_manager];
}

void CKDListPageUsers::RefreshFromDocument() {
  if (m_doc == nullptr) return;
  for (int role : {role_reader, role_manager, role_editor})
    SetEditText(role_edit(role), listpages::RoleText(*m_doc, role));
  UpdateRoleState();
}

// Without a document the user counts as no manager, so the controls are disabled and the pane
// shows the message for readers of the page who cannot edit.
void CKDListPageUsers::UpdateRoleState() {
  const bool manager = m_doc != nullptr && listpages::CanEditUsers(*m_doc);
  for (int i = 0; i < 3; ++i) {
    m_edits[i]->setEnabled(manager);
    // Button ids do not follow the row order, so they are derived from the managers' button 1034:
    // row 0 gives 1034, row 1 gives 1032 (editors) and row 2 gives 1036 (readers). Renumbering the
    // constants breaks this sum.
    GetDlgItem(kIdManagersButton + (i == 0 ? 0 : i == 1 ? -2 : 2))->setEnabled(manager);
  }
  SetItemHtml(kIdUsersPane, LoadSysMessage(manager ? "USERS_MSG" : "USERS_MSG_NO"), false);
  // The first focus is given once. While the page is hidden or the user is no manager the flag
  // stays set, and showEvent calls this method again to give it another chance.
  if (manager && isVisible() && first_focus_pending) {
    first_focus_pending = false;
    m_edits[0]->setFocus(Qt::OtherFocusReason);
  }
}

// The checks run from cheap to costly, and the addresses are applied only if the user changed the
// edit. When ApplyAddresses returns false, the typed text stays in place; on success the edits are
// filled again, so that they show the document's users instead of what was typed.
bool CKDListPageUsers::CommitRoleEdit(QLineEdit* edit, int role) {
  if (!m_attached || m_doc == nullptr || !listpages::CanEditUsers(*m_doc)) return false;
  std::string text;
  if (!GetEditTextIfModified(edit, text)) return false;
  if (!listpages::ApplyAddresses(*m_doc, window(), text, role)) return false;
  RefreshFromDocument();
  return true;
}

void CKDListPageUsers::OnCommitEdits() {
  for (int role : {role_manager, role_editor, role_reader}) CommitRoleEdit(role_edit(role), role);
}

void CKDListPageUsers::ChooseFromAddressBook(int role) {
  if (m_doc == nullptr || !listpages::CanEditUsers(*m_doc)) return;
  // What the user typed goes in before the book shows the users.
  OnCommitEdits();
  // The picker works on the document itself: each SetUser call on the target goes straight to it.
  // That is why the edits are refreshed afterwards whatever the picker's outcome.
  DocUsersTarget target(*m_doc);
  AddrBookSelectUsers(window(), target, role);
  if (any_errors()) ShowErrorBox(window());
  RefreshFromDocument();
}

void CKDListPageUsers::OnButton(int id) {
  switch (id) {
    case kIdManagersButton:
      ChooseFromAddressBook(role_manager);
      return;
    case kIdEditorsButton:
      ChooseFromAddressBook(role_editor);
      return;
    case kIdReadersButton:
      ChooseFromAddressBook(role_reader);
      return;
    default:
      CKDListPage::OnButton(id);
  }
}

void CKDListPageUsers::OnDocUpdate(int hint, const Anno* anno) {
  if (hint == kHintAnno && anno != nullptr) {
    const int code = anno->code;
    if (code == kAnnoChanged || code == kAnnoUser) {
      RefreshFromDocument();
      return;
    }
    if (IsUndoOrRedo(anno) && anno->arg1 == act_user) {
      const int role = anno->arg2;
      // arg2 carries the role of the user concerned. It is checked here because role_edit demands
      // a valid role, and an act with any other role has no edit to focus.
      if (role >= role_manager && role <= role_reader) {
        QLineEdit* edit = role_edit(role);
        edit->setFocus(Qt::OtherFocusReason);
        SelectAllEditText(edit, true);
      }
    }
  }
  CKDListPage::OnDocUpdate(hint, anno);
}

bool CKDListPageUsers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut)
    for (int i = 0; i < 3; ++i)
      if (watched == m_edits[i]) CommitRoleEdit(m_edits[i], role_manager + i);
  return CKDListPage::eventFilter(watched, event);
}

void CKDListPageUsers::showEvent(QShowEvent* event) {
  CKDListPage::showEvent(event);
  // The user's rights are read again at each showing, and the pending first focus can be given now
  // that the page is visible.
  UpdateRoleState();
}

void CKDListPageUsers::resizeEvent(QResizeEvent* event) {
  CKDListPage::resizeEvent(event);
  StretchToRight(this);
}

// ------------------------------------------------------------ Publishing

CKDListPagePublish::CKDListPagePublish(QWidget* parent)
    : CKDListPage(kTemplateListPublish, parent) {
  m_publish = AddCheckBox(kIdPublishCheck, QStringLiteral("Publish this list on the Web"),
                          QRect(7, 7, 170, 10));
  const QString apply = QStringLiteral("Yes, if their request is approved by a manager");
  const QString identify = QStringLiteral("Yes, if they provide a valid e-mail address");
  struct Box {
    int label_id, box_id, mark_id;
    const char* label;
    QStringList items;
  };
  // The position of an item is its level: 0 for "No", 1 for approval by a manager, 2 for an e-mail
  // address and 3 for anyone. Reordering the items would change what is stored. MANAGE has levels
  // 0 and 1 only.
  const Box boxes[] = {
      {kIdReadLabel, kIdReadLevel, kIdReadMark, "Can Web visitors READ the list?",
       {QStringLiteral("No"), apply, identify,
        QStringLiteral("Yes, anyone can read the list anonymously")}},
      {kIdEditLabel, kIdEditLevel, kIdEditMark, "Can Web visitors EDIT the list?",
       {QStringLiteral("No"), apply, identify,
        QStringLiteral("Yes, anyone can edit the list anonymously")}},
      {kIdManageLabel, kIdManageLevel, kIdManageMark, "Can Web visitors MANAGE the list?",
       {QStringLiteral("No"), apply}},
  };
  for (int i = 0; i < 3; ++i) {
    // Blocks are 26 units apart, at y = 22, 48 and 74, each with its label on top and the
    // drop-down 10 units below.
    const int y = 22 + 26 * i;
    m_labels[i] = AddLabel(this, QString::fromUtf8(boxes[i].label), QRect(7, y, 170, 9),
                           boxes[i].label_id);
    m_levels[i] = AddComboBox(boxes[i].box_id, QRect(7, y + 10, 170, 12));
    m_levels[i]->addItems(boxes[i].items);
    // Wide enough for its longest choice, up to the mark beside it.
    QRect field = m_levels[i]->geometry();
    // The room from the drop-down's left edge to the mark at 181 units, in pixels. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    // With a field of 255, a limit of 261 and a hint of 300, the width becomes 261.
    const int limit = units().rect(181, 0, 0, 0).left() - field.left();
    field.setWidth(std::clamp(m_levels[i]->sizeHint().width(), field.width(),
                              std::max(field.width(), limit)));
    m_levels[i]->setGeometry(field);
    m_levels[i]->installEventFilter(this);
    m_marks[i] = AddLabel(this, QString(), QRect(181, y + 11, 10, 10), boxes[i].mark_id);
    const int right = i;
    // activated fires when the user picks an item and not for setCurrentIndex, so SetLevels can
    // fill the boxes without causing a commit. The levels are put in order before they are
    // committed, and the explanation comes last because it reads the final level.
    connect(m_levels[i], &QComboBox::activated, this, [this, right] {
      RunGuarded(this, [&] {
        OnLevelChange(right);
        CommitPermissions();
        UpdatePermissionText(right);
      });
    });
  }
  AddHtmlPane(kIdVisitorsPane, QRect(196, 4, 157, 30));
  AddHtmlPane(kIdPermissionPane, QRect(196, 36, 157, 60));
  AddLabel(this, QStringLiteral("Web address:"), QRect(7, 102, 50, 9));
  AddHtmlPane(kIdWebPane, QRect(60, 100, 293, 32));
  SetTemplateSize(360, 136);
}

bool CKDListPagePublish::OnInitDialog() {
  CKDListPage::OnInitDialog();
  for (int id : {kIdVisitorsPane, kIdWebPane})
    if (HtmlPane* pane = IsHtmlControl(GetDlgItem(id))) pane->setOption(4, 1);
  // Starts with no right explained, which also gives the three marks their first picture.
  UpdatePermissionText(-1);
  return true;
}

// Reads the boxes, not the document, so it includes a choice not yet committed. A box without a
// selection gives -1.
listpages::Levels CKDListPagePublish::levels() const {
  return {m_levels[0]->currentIndex(), m_levels[1]->currentIndex(), m_levels[2]->currentIndex()};
}

void CKDListPagePublish::SetLevels(const listpages::Levels& l) {
  const int want[] = {l.read, l.edit, l.manage};
  for (int i = 0; i < 3; ++i) {
    // A level the drop-down has no item for shows no selection.
    const int level = want[i] >= 0 && want[i] < m_levels[i]->count() ? want[i] : -1;
    m_levels[i]->setCurrentIndex(level);
  }
}

bool CKDListPagePublish::CanEdit() const {
  return m_doc != nullptr && listpages::CanEditPublishing(*m_doc);
}

void CKDListPagePublish::EnableLevels(bool enable) {
  for (int i = 0; i < 3; ++i) {
    m_levels[i]->setEnabled(enable);
    m_labels[i]->setEnabled(enable);
  }
}

void CKDListPagePublish::RefreshFromDocument() {
  if (m_doc == nullptr) return;
  // The levels must be set first: UpdateRoleState derives the check box and the enabled state from
  // what the boxes show.
  SetLevels(listpages::DocLevels(*m_doc));
  UpdateRoleState();
  UpdateWebLinks();
}

// The check box has no value of its own in the document; it follows from the levels. The boxes are
// open only when the list is published and the user may edit.
void CKDListPagePublish::UpdatePublishCheck() {
  const bool published = listpages::IsPublished(levels());
  m_publish->setChecked(published);
  EnableLevels(published && CanEdit());
}

void CKDListPagePublish::UpdateRoleState() {
  const bool can = CanEdit();
  SetItemHtml(kIdVisitorsPane, LoadSysMessage(can ? "VISITORS_MSG" : "VISITORS_MSG_NO"), false);
  m_publish->setEnabled(can);
  UpdatePublishCheck();
  // A box that has just been disabled cannot stay explained, so its text and mark are cleared.
  if (m_explained >= 0 && !m_levels[m_explained]->isEnabled()) UpdatePermissionText(-1);
}

void CKDListPagePublish::OnPublishClicked() {
  if (!CanEdit()) return;
  const bool checked = m_publish->isChecked();
  // Clicking replaces all three levels with the set that PublishLevels gives for the new state,
  // then commits at once. Earlier choices in the boxes are not kept.
  SetLevels(listpages::PublishLevels(checked));
  EnableLevels(checked);
  CommitPermissions();
}

void CKDListPagePublish::OnLevelChange(int right) {
  // OrderLevels may adjust the other rights to suit the one just changed, so all three boxes are
  // written back. The check box then follows, and clears itself if the new levels no longer count
  // as published.
  SetLevels(listpages::OrderLevels(levels(), right));
  UpdatePublishCheck();
}

bool CKDListPagePublish::CommitPermissions() {
  if (!m_attached || !CanEdit()) return false;
  return listpages::CommitPermissions(*m_doc, levels());
}

void CKDListPagePublish::OnCommitEdits() { CommitPermissions(); }

void CKDListPagePublish::UpdatePermissionText(int right) {
  // The range test comes first and guards the array access. A right that is out of range or whose
  // box is disabled is treated like -1: no level, no explained mark.
  const bool enabled = right >= 0 && right < 3 && m_levels[right]->isEnabled();
  const int level = enabled ? m_levels[right]->currentIndex() : -1;
  SetItemHtml(kIdPermissionPane, listpages::PermissionText(right, level, enabled), false);
  m_explained = enabled ? right : -1;
  // Static, so the two pictures are loaded at the first call and shared by all later ones. At most
  // one mark gets the first picture.
  static const QPixmap mark = LoadImageResource(kTemplateMsgtext);
  static const QPixmap other = LoadImageResource(kTemplateRefchange);
  for (int i = 0; i < 3; ++i) m_marks[i]->setPixmap(i == m_explained ? mark : other);
}

void CKDListPagePublish::UpdateWebLinks() {
  if (m_doc != nullptr) SetItemHtml(kIdWebPane, listpages::WebLinksText(*m_doc), false);
}

std::string CKDListPagePublish::ComposeInvitation() {
  if (m_doc == nullptr) return {};
  return listpages::ComposeInvitation(*m_doc, levels(), window());
}

// True means the command was handled, even if the user cancelled, lacked the right or there was
// nothing to copy; unknown commands go to the base class.
bool CKDListPagePublish::OnCommand(int command) {
  if (m_doc == nullptr) return CKDListPage::OnCommand(command);
  switch (command) {
    case ID_COPY_WEB_URL: {
      const std::string url = m_doc->GetWebUrl();
      // The confirmation appears only if the copy succeeded.
      if (CopyToClipboard(url)) {
        std::string text = LoadSysMessage("WEBURL_COPIED");
        SubstituteEscaped(text, "$weburl$", url);
        ShowMessageBox(window(), text, LoadString(IDS_APP_TITLE), MB_OK | MB_ICONASTERISK,
                       kBoxWebUrlCopied);
      }
      return true;
    }
    case ID_COPY_INVITATION: {
      const std::string text = ComposeInvitation();
      if (text.empty()) return true;
      CKDMsgtextDlg dlg(window(), LoadString(IDS_MESSAGE_READY));
      dlg.m_text = text;
      dlg.m_explanation = LoadSysMessage("WEBMSG_COPIED");
      // When Prepare returns true the command ends here and no box is opened.
      if (dlg.Prepare()) return true;
      PromptRequest request;
      request.id = kTemplateMsgtext;
      request.text = text;
      request.caption = dlg.m_caption;
      request.style = MB_OKCANCEL;
      // The lambda borrows dlg, which lives until box returns. The text copied is the dialog's,
      // not the composed string, so what the dialog holds at OK counts.
      if (prompter().box(request, [&] { return dlg.DoModal(); }) == IDOK)
        CopyToClipboard(dlg.m_text);
      return true;
    }
    case ID_CHANGE_WEB_NAME: {
      if (!CanEdit()) return true;
      CKDRefchangeDlg dlg(window());
      dlg.m_baseurl = m_doc->GetServerBase();
      dlg.m_webname = m_doc->GetReference();
      // A list without a name is offered one made from its title. The test after OK compares with
      // the document's reference, which is still empty, so accepting the proposal unchanged does
      // store it.
      if (dlg.m_webname.empty()) dlg.m_webname = make_identifier(m_doc->GetListTitle());
      if (dlg.Prepare()) return true;
      PromptRequest request;
      request.id = kTemplateRefchange;
      request.text = dlg.m_webname;
      request.caption = dlg.windowTitle().toStdString();
      request.style = MB_OKCANCEL;
      if (prompter().box(request, [&] { return dlg.DoModal(); }) == IDOK) {
        // The edit keeps an identifier, so the list takes it.
        if (dlg.m_webname != m_doc->GetReference()) m_doc->SetReference(dlg.m_webname);
        UpdateWebLinks();
      }
      return true;
    }
    default:
      return CKDListPage::OnCommand(command);
  }
}

void CKDListPagePublish::OnButton(int id) {
  if (id == kIdPublishCheck) {
    OnPublishClicked();
    // The click may have changed the level or disabled the box being explained, so the same right
    // is explained anew; if its box is now disabled, the text is cleared.
    UpdatePermissionText(m_explained);
    return;
  }
  CKDListPage::OnButton(id);
}

bool CKDListPagePublish::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    for (int i = 0; i < 3; ++i)
      if (watched == m_levels[i]) UpdatePermissionText(event->type() == QEvent::FocusIn ? i : -1);
  return CKDListPage::eventFilter(watched, event);
}

void CKDListPagePublish::showEvent(QShowEvent* event) {
  CKDListPage::showEvent(event);
  UpdateRoleState();
}

void CKDListPagePublish::resizeEvent(QResizeEvent* event) {
  CKDListPage::resizeEvent(event);
  StretchToRight(this);
}
