/*
 * Runs the modal choice of which template parts a new list takes over. The list's content flags
 * pass through UsableTemplateContent into m_content, the mask that limits which boxes can be
 * enabled. Clicks on a part box come in through OnButton to UpdateChecks, which ties data to
 * structure and the OK button to at least one checked part. UpdateData then folds the boxes into
 * m_chosen, which the caller reads through chosen().
 */
#include "client/kd/docs/KDWhatTemplateDlg.h"

#include <QCheckBox>
#include <QPushButton>

#include <vector>

#include "client/ccore/ListSummary.h"
#include "client/ccore/VSpec.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/res/string_ids_opening.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// Content 10 (users 2, data 8) has no structure bit, so the data bit is cleared and 2 remains. The
// final mask drops foreign bits, so kWhatRemember can never come in with the content flags.
int UsableTemplateContent(int content) {
  if ((content & TMPL_STRUCTURE) == 0) content &= ~TMPL_DATA;
  return content & (TMPL_USERS | TMPL_STRUCTURE | TMPL_DATA | TMPL_VISITORS);
}

CKDWhatTemplateDlg::CKDWhatTemplateDlg(KList* list, QWidget* parent)
    : CKDDialog(parent), m_list(list) {
  setWindowTitle(QStringLiteral("Select Template Elements"));
  AddHtmlPane(kIdWhatPane, QRect(7, 7, 256, 24), "@WHAT_TEMPLATE");
  m_users = AddCheckBox(kIdWhatUsers, QStringLiteral("Users"), QRect(14, 36, 242, 10));
  m_structure = AddCheckBox(kIdWhatStructure, QStringLiteral("Structure"), QRect(14, 50, 242, 10));
  m_data = AddCheckBox(kIdWhatData, QStringLiteral("Data"), QRect(14, 64, 242, 10));
  m_policy =
      AddCheckBox(kIdWhatPolicy, QStringLiteral("Publishing policy"), QRect(14, 78, 242, 10));
  m_remember = AddCheckBox(
      kIdWhatRemember,
      QStringLiteral("Remember these choices for this template and don't ask next time"),
      QRect(7, 96, 256, 10));
  m_ok = AddButton(kIdOk, QStringLiteral("OK"), QRect(79, 114, 50, 14));
  m_ok->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(141, 114, 50, 14));
  SetClientSize(270, 136);
}

CKDWhatTemplateDlg::~CKDWhatTemplateDlg() = default;

// Null when the id's control is not a check box, as with the OK button.
QCheckBox* CKDWhatTemplateDlg::check(int id) const {
  return qobject_cast<QCheckBox*>(GetDlgItem(id));
}

void CKDWhatTemplateDlg::SubstituteVariables(std::string& text) {
  CKDDialog::SubstituteVariables(text);
  // The title goes in after the base class has replaced its own places, and escaped because the
  // pane shows HTML.
  ReplaceAll(text, "$template$", EscapeXml(m_list->title().get_text()));
}

bool CKDWhatTemplateDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  m_content = UsableTemplateContent(m_list->get_content_flags());
  m_users->setEnabled((m_content & TMPL_USERS) != 0);
  m_structure->setEnabled((m_content & TMPL_STRUCTURE) != 0);
  m_data->setEnabled((m_content & TMPL_DATA) != 0);
  m_policy->setEnabled((m_content & TMPL_VISITORS) != 0);
  const ListSummary* summary = m_list->get_summary();
  int start = summary != nullptr ? summary->template_value : 0;
  // A stored 0 means no earlier choice, and everything the template has starts checked. Otherwise
  // the stored bits are cut to what the template still has: stored 13 (remember, structure, data)
  // against content 6 (users, structure) gives 13 & 7 = 5, remember and structure.
  start = start != 0 ? start & (m_content | kWhatRemember) : m_content;
  m_users->setChecked((start & TMPL_USERS) != 0);
  m_structure->setChecked((start & TMPL_STRUCTURE) != 0);
  m_data->setChecked((start & TMPL_DATA) != 0);
  m_policy->setChecked((start & TMPL_VISITORS) != 0);
  m_remember->setChecked((start & kWhatRemember) != 0);
  FitLabels();
  // When a stored choice matches none of the parts left, no part box is checked and this call
  // disables OK from the start.
  UpdateChecks();
  return true;
}

// Extends the texts the boxes already carry, so it must run only once per dialog: a second run
// would append the policy in parentheses again.
void CKDWhatTemplateDlg::FitLabels() {
  const KList& l = *m_list;
  std::vector<std::string> users;
  for (int i = 0; i < l.count_users(); ++i) users.push_back(l.get_user(i).name);
  std::vector<std::string> cols;
  CStringListRes type_names(IDS_TYPE_NAMES, 10);
  for (int c = 0; c < l.count_cols(); ++c) {
    // Only columns with state 0 are named. The label is the column's name, else its viewer's
    // description, else its type name; a type outside the table adds an empty entry instead of
    // reading past its end.
    if (l.get_col_state(c) != 0) continue;
    const char* name = l.get_col_name(c);
    if (name != nullptr && *name != '\0') {
      cols.emplace_back(name);
      continue;
    }
    const VSpec* spec = vspec_registry().find_by_name(l.get_col_viewer(c));
    const char* desc = spec != nullptr ? spec->get_description() : nullptr;
    if (desc != nullptr && *desc != '\0') {
      cols.emplace_back(desc);
    } else {
      int type = l.get_col_type(c);
      cols.push_back(type >= 0 && type < type_names.GetCount() ? type_names.GetAt(type) : "");
    }
  }
  auto fit = [](QCheckBox* box, const std::vector<std::string>& items) {
    // Without users or columns the plain label stays.
    if (items.empty()) return;
    // The indicator takes part of the box's width.
    int width = box->width() - box->iconSize().width() - 8;
    CFontDC dc(box);
    box->setText(qs(dc.FitListLabel(width, box->text().toStdString(), items)));
  };
  fit(m_users, users);
  fit(m_structure, cols);
  int16_t read = 0, edit = 0, manage = 0;
  l.get_visitor_access(read, edit, manage);
  m_policy->setText(qs(m_policy->text().toStdString() + " (" +
                       DescribeVisitorPolicy(read, edit, manage) + ")"));
}

void CKDWhatTemplateDlg::UpdateChecks() {
  if (!m_structure->isChecked()) {
    m_data->setChecked(false);
    m_data->setEnabled(false);
  } else {
    // Checking structure again makes data available but leaves it unchecked, and only if the
    // template has data at all.
    m_data->setEnabled((m_content & TMPL_DATA) != 0);
  }
  const bool any = m_users->isChecked() || m_structure->isChecked() || m_data->isChecked() ||
                   m_policy->isChecked();
  m_ok->setEnabled(any);
  m_remember->setEnabled(any);
}

void CKDWhatTemplateDlg::OnButton(int id) {
  switch (id) {
    case kIdWhatUsers:
    case kIdWhatStructure:
    case kIdWhatData:
    case kIdWhatPolicy:
      UpdateChecks();
      break;
    default:
      CKDDialog::OnButton(id);
  }
}

bool CKDWhatTemplateDlg::UpdateData() {
  int bits = 0;
  if (m_remember->isChecked()) bits |= kWhatRemember;
  if (m_users->isChecked()) bits |= TMPL_USERS;
  if (m_structure->isChecked()) bits |= TMPL_STRUCTURE;
  // Data brings the structure bit with it: users and data give 2 | 12 = 14, or 15 with remember.
  if (m_data->isChecked()) bits |= TMPL_STRUCTURE | TMPL_DATA;
  if (m_policy->isChecked()) bits |= TMPL_VISITORS;
  m_chosen = bits;
  return true;
}

int RunWhatTemplateDialog(CKDWhatTemplateDlg& dlg) {
  dlg.Prepare();
  PromptRequest request;
  request.id = kTemplateWhatTemplate;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  // DoModal runs inside the callback, on the caller's own dialog object, so its chosen() can be
  // read after this returns.
  return prompter().box(request, [&] { return dlg.DoModal(); });
}
