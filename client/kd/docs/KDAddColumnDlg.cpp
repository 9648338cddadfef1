/*
 * Runs the box for adding columns, in a full form that stays open for several columns and a quick
 * form for one column at a given place. Build() lays out both; OnInitDialog() then fills the
 * kinds, names and positions, and a change of kind refills the names. The dialog reaches the
 * document through m_site, which inserts, undoes and suggests names. In the full form, m_added and
 * m_added_names record the added columns still in place and decide the Undo button, the caption of
 * Cancel and the text in the pane.
 */
#include "client/kd/docs/KDAddColumnDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "client/ccore/VSpec.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/ui/AutoComplete.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"

namespace {

// The size is passed along, so the text is not cut at a zero byte.
QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

std::vector<std::string> CKDDocColumnSite::GetNameSuggestions(int type,
                                                              const std::string& spec_name) {
  std::vector<std::string> names;
  m_doc.GetNameSuggestions(type, spec_name, names);
  return names;
}

std::string CKDDocColumnSite::MakeUniqueColumnName(const std::string& name) {
  return m_doc.MakeUniqueColumnName(name);
}

bool CKDDocColumnSite::Undo() { return m_doc.Undo(); }

CKDAddColumnDlg::CKDAddColumnDlg(CKDAddColumnSite& site, QWidget* parent)
    : CKDDialog(parent), m_site(site), m_insert_position(site.GetInsertColumnPosition()) {
  Build(false);
}

CKDAddColumnDlg::CKDAddColumnDlg(CKDAddColumnSite& site, int position, QWidget* parent)
    : CKDDialog(parent), m_site(site), m_insert_position(position) {
  Build(true);
}

void CKDAddColumnDlg::Build(bool quick) {
  setWindowTitle(quick ? QStringLiteral(" Insert Column") : QStringLiteral("Add New Column"));
  DialogUnits u = units();
  const int left = quick ? 7 : 80;  // the full dialog has its picture at the left
  auto place = [&](QWidget* w, int y, int width, int height) {
    w->setGeometry(u.rect(left, y, width, height));
  };
  if (!quick) {
    HtmlPane* picture = AddHtmlPane(kIdAddPicture, QRect(7, 7, 66, 60), "<img src=\"res:addcol\">");
    picture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  QLabel* kind_label = new QLabel(quick ? QStringLiteral("What kind of column do you want to insert?")
                                        : QStringLiteral("What kind of column do you want to add?"),
                                  this);
  place(kind_label, 7, 170, 9);
  m_kind = AddComboBox(kIdAddKind, QRect(left, 17, 170, 12));
  auto* name_label = new QLabel(QStringLiteral("What should the new column be called?"), this);
  place(name_label, 35, 170, 9);
  // Completes in the field itself from the combo's own list: a pop-up list
  // would take the click on Add and the first Enter, and Add would not add
  // what the field shows.
  m_name = AddComboBox(kIdAddName, QRect(left, 45, 170, 12), new CComboCompletion(this));
  m_position = AddComboBox(kIdAddPosition, QRect(left, 73, 170, 12));
  if (quick) {
    // The place is given: nothing to choose.
    m_position->setEnabled(false);
    m_position->hide();
  } else {
    auto* where = new QLabel(QStringLiteral("Where should the new column be inserted?"), this);
    place(where, 63, 170, 9);
  }
  const int pane_y = quick ? 63 : 92;
  // The quick box has no place to choose and no Add button to tell of.
  AddHtmlPane(kIdAddPane, QRect(7, pane_y, 243, 30), quick ? "@INSERT_COLUMN" : "@ADD_COLUMN");
  // The rows below hang on pane_y: the quick form has its pane at 63, its buttons at 99 and a
  // height of 120, the full form 92, 128 and 149.
  const int buttons_y = pane_y + 36;
  if (quick) {
    AddButton(kIdOk, QStringLiteral("OK"), QRect(42, buttons_y, 50, 14))->setDefault(true);
    m_cancel = AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(100, buttons_y, 50, 14));
    m_undo = AddButton(kIdAddUndo, QStringLiteral("Undo"), QRect(158, buttons_y, 50, 14));
  } else {
    AddButton(kIdAddButton, QStringLiteral("Add"), QRect(42, buttons_y, 50, 14))->setDefault(true);
    m_cancel = AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(100, buttons_y, 50, 14));
    m_undo = AddButton(kIdAddUndo, QStringLiteral("Undo"), QRect(158, buttons_y, 50, 14));
  }
  m_undo->setEnabled(false);
  SetClientSize(257, buttons_y + 21);

  // FillKinds() sets m_filling while it changes the combo, since clearing, adding and selecting
  // would each refill the names; it calls FillNames() once itself at the end.
  connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) FillNames();
  });
  // A name picked from the list may be replaced when the kind changes, while a typed name stays.
  connect(m_name, &QComboBox::activated, this, [this] { m_name_follows_kind = true; });
  // Qt sends textEdited for the user's edits and not for setEditText(), so the names that
  // FillNames() puts in do not clear the flag.
  connect(m_name->lineEdit(), &QLineEdit::textEdited, this, [this] { m_name_follows_kind = false; });
}

// FillKinds() fills the names as well, so they need no call here. The false result follows the
// OnInitDialog convention for a dialog that has set the focus itself.
bool CKDAddColumnDlg::OnInitDialog() {
  CKDDialog::OnInitDialog();
  FillKinds();
  FillPositions();
  m_kind->setFocus();
  return false;
}

void CKDAddColumnDlg::FillKinds() {
  const VSpecSet& specs = vspec_registry();
  m_filling = true;
  m_kind->clear();
  int text_item = -1;
  for (int i = 0; i < specs.size(); ++i) {
    const VSpec* spec = specs.get(i);
    const char* name = spec->get_name();
    if (name == nullptr || *name == '\0') continue;
    const char* label = spec->get_description();
    // The label falls back from the description to the format and then to the name, which is known
    // not to be empty by now.
    if (label == nullptr || *label == '\0') label = spec->get_format();
    if (label == nullptr || *label == '\0') label = name;
    // A label of "-" keeps a kind out of the list.
    if (std::string_view(label) == "-") continue;
    // The item's data is the index in the registry, because skipped kinds make rows and indexes
    // differ: if index 1 is skipped, row 1 holds index 2.
    m_kind->addItem(QString::fromUtf8(label), i);
    if (std::string_view(name) == "text") text_item = m_kind->count() - 1;
  }
  if (text_item >= 0) m_kind->setCurrentIndex(text_item);
  m_filling = false;
  FillNames();
}

// Goes back from the chosen row to the registry by the stored index. The result is nullptr when no
// row is chosen or the index is out of range, so callers have to test it.
const VSpec* CKDAddColumnDlg::SelectedSpec() const {
  if (m_kind->currentIndex() < 0) return nullptr;
  int index = m_kind->currentData().toInt();
  const VSpecSet& specs = vspec_registry();
  return index >= 0 && index < specs.size() ? specs.get(index) : nullptr;
}

void CKDAddColumnDlg::FillNames() {
  const VSpec* spec = SelectedSpec();
  // Read before clear(), which would empty the field along with the list.
  const QString kept = m_name->currentText();
  std::vector<std::string> suggestions;
  if (spec != nullptr) suggestions = m_site.GetNameSuggestions(spec->type(), spec->get_name());
  // A negative setting counts as 0, and 0 leaves the list empty, in which case the field keeps its
  // text.
  const int most = std::max(0, GetSetting(settings::kMaxLabelsPerDropdown));
  if (static_cast<int>(suggestions.size()) > most) suggestions.resize(static_cast<size_t>(most));
  QStringList items;
  for (const std::string& s : suggestions) items << qs(s);
  m_name->clear();
  // Qt selects the first item added to an empty combo; this takes the selection back before the
  // field's text is set.
  m_name->addItems(items);
  m_name->setCurrentIndex(-1);
  m_name->setEditText(m_name_follows_kind && !items.isEmpty() ? items.front() : kept);
}

void CKDAddColumnDlg::FillPositions() {
  // Build() disables this combo in the quick form, which thus keeps the position given to its
  // constructor.
  if (!m_position->isEnabled()) return;
  CStringListRes words(IDS_INSERT_POSITIONS, 2);
  m_position->clear();
  m_position->addItem(qs(words.GetAt(0)), 1);
  for (const CKDAddColumnSite::Place& place : m_site.GetInsertPlaces()) {
    // A fresh copy for each place, because ReplaceAll() changes the pattern in place and the next
    // round needs its "%s" again.
    std::string text = words.GetAt(1);
    ReplaceAll(text, "%s", place.name);
    m_position->addItem(qs(text), place.position);
  }
  int select = m_position->findData(m_insert_position);
  // A position that is not on offer selects the last entry. The fixed entry for position 1 is
  // there even without places, so the index is at least 0.
  m_position->setCurrentIndex(select >= 0 ? select : m_position->count() - 1);
}

// Shared by the Add button and the quick form's OK. With no kind chosen or a refused insert it
// returns false, and then no sound is played and no name remembered.
bool CKDAddColumnDlg::AddColumn(int position) {
  const VSpec* spec = SelectedSpec();
  if (spec == nullptr) return false;
  const std::string name = m_name->currentText().toStdString();
  if (!m_site.InsertColumn(*spec, position, name)) return false;
  PlaySoundEffect(kSoundColumnAdded);
  RememberColumnName(spec->get_name(), name);
  return true;
}

void CKDAddColumnDlg::OnAdd() {
  if (m_position->currentIndex() < 0) return;
  const int position = m_position->currentData().toInt();
  const std::string name = m_name->currentText().toStdString();
  // Only a column that is there may be counted for Undo and for Cancel's
  // answer.
  if (!AddColumn(position)) return;
  // Both vectors grow and shrink together, so their last elements describe the same column.
  m_added.push_back(position);
  m_added_names.push_back(name);
  // The columns are in the document already and leaving does not take them out, so the button now
  // reads Close.
  m_cancel->setText(qs(LoadString(IDS_CLOSE)));
  m_columns_added = true;
  ShowAddedText();
  m_name->setEditText(qs(m_site.MakeUniqueColumnName(name)));
  // The next column goes behind this one by default: after adding at 3 the box proposes 4, and an
  // undo brings it back to 3.
  m_insert_position = position + 1;
  FillPositions();
  const bool follows = m_name_follows_kind;
  m_name_follows_kind = false;  // the name just proposed stays
  FillNames();
  m_name_follows_kind = follows;
  m_kind->setFocus();
  m_undo->setEnabled(true);
}

void CKDAddColumnDlg::OnUndo() {
  if (m_added.empty()) return;
  // A refused undo left the column there: nothing changes here either.
  if (!m_site.Undo()) return;
  FillNames();
  // Has to be read before pop_back() removes it; the place of the undone column becomes the
  // proposal again.
  m_insert_position = m_added.back();
  m_added.pop_back();
  m_added_names.pop_back();
  FillPositions();
  if (m_added.empty()) {
    m_undo->setEnabled(false);
    m_cancel->setText(qs(LoadString(IDS_CANCEL)));
    m_columns_added = false;
  }
  ShowAddedText();
}

// The pane names the last column still added, or, with every one undone,
// tells again how to add one.
void CKDAddColumnDlg::ShowAddedText() {
  if (m_added_names.empty()) {
    SetItemHtml(kIdAddPane, GetMessageText("ADD_COLUMN"), false);
    return;
  }
  std::string text = GetMessageText("ADD_ANOTHER_COLUMN");
  ReplaceAll(text, "$colname$", EscapeXml(m_added_names.back()));
  SetItemHtml(kIdAddPane, text, false);
}

// First in time, not lowest: adding at 5 and then at 2 gives 5. With nothing added, or all of it
// undone, the answer is -1.
int CKDAddColumnDlg::GetFirstAddedPosition() const {
  return m_added.empty() ? -1 : m_added.front();
}

void CKDAddColumnDlg::OnButton(int id) {
  if (id == kIdAddButton)
    OnAdd();
  else if (id == kIdAddUndo)
    OnUndo();
  else
    CKDDialog::OnButton(id);
}

// kAddColumnClosed tells the caller that added columns remain; after undoing them all the answer
// is IDCANCEL again.
void CKDAddColumnDlg::OnCancel() { EndDialog(m_columns_added ? kAddColumnClosed : IDCANCEL); }

// Handing over a position picks the base constructor that builds the quick form.
CKDAddColumnQuickDlg::CKDAddColumnQuickDlg(CKDAddColumnSite& site, int position, QWidget* parent)
    : CKDAddColumnDlg(site, position, parent) {}

void CKDAddColumnQuickDlg::OnOK() {
  AddColumn(m_insert_position);
  EndDialog(IDOK);
}
