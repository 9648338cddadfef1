/*
 * Builds three modal dialogs on a grid's columns and lines: one asks for a column name, one for up
 * to three sort keys, one for a line number. The constructors only lay out controls; the caller's
 * inputs are copied into them when the dialog starts, so they must be set before that. The sort
 * and go-to-line dialogs write their results back in accept alone, which leaves the caller's
 * values as they were after a cancel.
 */
#include "client/kd/docs/KDColumnDlgs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "client/kd/ui/DialogLayout.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"

namespace {

// The length is passed along, so a text with a null character inside is not cut there.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The dialog becomes the button's parent and so deletes it. The rectangle is in pixels: callers
// convert from dialog units first.
QPushButton* plain_button(QDialog* dlg, int id, const QString& text, const QRect& r) {
  auto* button = new QPushButton(text, dlg);
  SetControlId(button, id);
  button->setGeometry(r);
  return button;
}

}  // namespace

// ------------------------------------------------------------ rename

CKDRenameColumnDlg::CKDRenameColumnDlg(int mode, QWidget* parent)
    : CKDDialog(parent), m_mode(mode) {
  setWindowTitle(QStringLiteral("Rename Column"));
  AddHtmlPane(kIdRenamePane, QRect(7, 7, 186, 30), "@RENAME_COLUMN");
  m_combo = AddComboBox(kIdColumnName, QRect(7, 40, 186, 12));
  m_combo->setEditable(true);
  // Without this, pressing Enter in the field would add the typed text to the list of suggestions.
  m_combo->setInsertPolicy(QComboBox::NoInsert);
  AddButton(kIdOk, QStringLiteral("OK"), QRect(46, 60, 50, 14))->setDefault(true);
  AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(104, 60, 50, 14));
  SetClientSize(200, 82);
}

bool CKDRenameColumnDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  if (m_mode == kNewName) {
    SetItemHtml(kIdRenamePane, GetMessageText("NAMENEW_COLUMN"), false);
    setWindowTitle(qs(LoadString(IDS_NAME_NEW_COLUMN)));
  }
  // A negative setting counts as 0 and offers nothing. With a setting of 20 and 35 suggestions,
  // the first 20 are offered.
  int most = std::max(0, GetSetting(settings::kMaxLabelsPerDropdown));
  QStringList offered;
  for (const std::string& s : m_suggestions) {
    if (offered.size() >= most) break;
    offered << qs(s);
  }
  m_combo->addItems(offered);
  // Takes the place of the completer that an editable combo brings along, and works on the same
  // shortened list, so that typing does not turn up suggestions beyond the limit.
  auto* completer = new QCompleter(offered, m_combo);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  m_combo->setCompleter(completer);
  // Filling an empty combo selects its first entry. The selection is dropped before the name is
  // set, because changing the index also rewrites the edit text.
  m_combo->setCurrentIndex(-1);
  m_combo->setEditText(qs(m_name));
  m_combo->setFocus();
  m_combo->lineEdit()->selectAll();
  return false;
}

// The text is taken as it stands, so an empty name or blanks at its ends reach name() too.
bool CKDRenameColumnDlg::UpdateData() {
  m_name = m_combo->currentText().toStdString();
  return true;
}

// ------------------------------------------------------------ sort

CKDSortDlg::CKDSortDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Sort"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Positions are given in dialog units and scaled by the font, so the layout grows with it.
  DialogUnits u = DialogUnits::of(fontMetrics());
  static const char* const kLabels[3] = {"Sort by", "Then by", "Then by"};
  for (int k = 0; k < 3; ++k) {
    // The rows start at 7, 47 and 87, which keeps the last one above the buttons at 128.
    int y = 7 + k * 40;
    auto* label = new QLabel(QString::fromLatin1(kLabels[k]), this);
    label->setGeometry(u.rect(7, y, 120, 9));
    m_combos[k] = new QComboBox(this);
    SetControlId(m_combos[k], 1062 + k);
    m_combos[k]->setGeometry(u.rect(7, y + 11, 120, 12));
    m_up[k] = new QRadioButton(QStringLiteral("Ascending"), this);
    m_down[k] = new QRadioButton(QStringLiteral("Descending"), this);
    // "Then by" twice: a reader tells the keys apart by their order.
    static const char* const kKeys[3] = {"First sort key", "Second sort key", "Third sort key"};
    const QString key = QString::fromLatin1(kKeys[k]);
    label->setBuddy(m_combos[k]);
    m_combos[k]->setAccessibleName(key);
    m_up[k]->setAccessibleName(key + QStringLiteral(" ascending"));
    m_down[k]->setAccessibleName(key + QStringLiteral(" descending"));
    // The ids run in pairs after the combos' 1062 to 1064: 1065 and 1066 for the first key, 1067
    // and 1068 for the second, 1069 and 1070 for the third.
    SetControlId(m_up[k], 1065 + 2 * k);
    SetControlId(m_down[k], 1066 + 2 * k);
    m_up[k]->setGeometry(u.rect(136, y + 5, 70, 10));
    m_down[k]->setGeometry(u.rect(136, y + 17, 70, 10));
    // Each key's pair is an exclusive group, so that the arrow keys move
    // between its buttons and check the one they reach; a key without a
    // direction yet starts with neither checked.
    m_groups[k] = new QButtonGroup(this);
    m_groups[k]->setExclusive(true);
    for (QRadioButton* b : {m_up[k], m_down[k]}) m_groups[k]->addButton(b);
    // The activated signal comes from the user's choice only, so the setCurrentIndex calls in
    // Prepare and OnSelChange do not lead back here.
    connect(m_combos[k], &QComboBox::activated, this, [this, k] { OnSelChange(k); });
  }
  auto* ok = plain_button(this, kIdOk, QStringLiteral("OK"), u.rect(52, 128, 50, 14));
  auto* cancel = plain_button(this, kIdCancel, QStringLiteral("Cancel"), u.rect(110, 128, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CKDSortDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CKDSortDlg::reject);
  setFixedSize(u.x(212), u.y(150));
}

// The guard keeps a second DoModal from appending the names again; the dialog then opens with the
// choices it last showed.
void CKDSortDlg::Prepare() {
  if (m_prepared) return;
  m_prepared = true;
  const int count = static_cast<int>(m_names.size());
  for (int k = 0; k < 3; ++k) {
    for (const std::string& name : m_names) m_combos[k]->addItem(qs(name));
    // A preset outside the names shows as no choice: with 5 names, 5 and -1 both give -1.
    int index = m_keys[k].index;
    m_combos[k]->setCurrentIndex(index >= 0 && index < count ? index : -1);
    m_up[k]->setChecked(m_keys[k].direction == 1);
    m_down[k]->setChecked(m_keys[k].direction == -1);
  }
  UpdateControls();
}

int CKDSortDlg::DoModal() {
  Prepare();
  return exec();
}

// The index is tested first, as a combo without a choice has no bit to look up.
bool CKDSortDlg::IsSequence(int key) const {
  int index = m_combos[key]->currentIndex();
  return index >= 0 && m_sequence_names.test(index);
}

// Choosing the "none" entry empties the combo, so accept stores -1 for it and not 0.
void CKDSortDlg::OnSelChange(int key) {
  if (m_combos[key]->currentIndex() == 0) m_combos[key]->setCurrentIndex(-1);
  UpdateControls();
}

// A sequence name in the first key shuts the second and third; in the second key it shuts only the
// third. A key left empty does not shut those after it.
void CKDSortDlg::UpdateControls() {
  std::array<bool, 3> enabled{};
  enabled[0] = true;
  enabled[1] = !IsSequence(0);
  enabled[2] = enabled[1] && !IsSequence(1);
  for (int k = 0; k < 3; ++k) {
    m_combos[k]->setEnabled(enabled[k]);
    bool radios = enabled[k] && m_combos[k]->currentIndex() >= 0;
    m_up[k]->setEnabled(radios);
    m_down[k]->setEnabled(radios);
    // A usable key that has a name but no direction becomes ascending, so that accept does not
    // store direction 0 for it.
    if (radios && !m_up[k]->isChecked() && !m_down[k]->isChecked())
      m_up[k]->setChecked(true);
  }
}

// The keys are stored before done ends exec, so the caller finds them filled when DoModal returns
// IDOK.
void CKDSortDlg::accept() {
  for (int k = 0; k < 3; ++k) {
    m_keys[k].index = m_combos[k]->currentIndex();
    m_keys[k].direction = m_up[k]->isChecked() ? 1 : m_down[k]->isChecked() ? -1 : 0;
  }
  done(IDOK);
}

// ------------------------------------------------------------ go to line

CGotoLineDlg::CGotoLineDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Go to line"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  DialogUnits u = DialogUnits::of(fontMetrics());
  auto* label = new QLabel(QStringLiteral("Go to line number:"), this);
  label->setGeometry(u.rect(7, 9, 70, 9));
  m_edit = new QLineEdit(this);
  SetControlId(m_edit, kIdGotoLine);
  m_edit->setGeometry(u.rect(80, 7, 60, 12));
  // The validator keeps letters out but lets unfinished input stand, such as an empty field or a
  // lone minus sign; accept therefore parses the text again.
  m_edit->setValidator(new QIntValidator(m_edit));
  auto* ok = plain_button(this, kIdOk, QStringLiteral("OK"), u.rect(20, 28, 50, 14));
  auto* cancel = plain_button(this, kIdCancel, QStringLiteral("Cancel"), u.rect(78, 28, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CGotoLineDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CGotoLineDlg::reject);
  setFixedSize(u.x(148), u.y(50));
}

// The field is filled from m_line on each run, so a reused dialog starts with the number last
// accepted.
int CGotoLineDlg::DoModal() {
  m_edit->setText(QString::number(m_line));
  m_edit->selectAll();
  m_edit->setFocus();
  return exec();
}

// An empty field or 2147483648, which overflows an int, fails to parse: the dialog stays open and
// m_line keeps its value. No range is checked, so 0 and -3 pass and the caller has to bound the
// number.
void CGotoLineDlg::accept() {
  bool ok = false;
  int number = m_edit->text().trimmed().toInt(&ok);
  if (!ok) {
    ShowMessageBox(this, LoadString(IDS_PARSE_INT), LoadString(IDS_APP_TITLE),
                   MB_ICONEXCLAMATION | MB_OK, IDS_PARSE_INT);
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  m_line = number;
  done(IDOK);
}
