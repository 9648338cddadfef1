/*
 * Builds the options sheet and its two pages, and carries their values between the controls and
 * the configuration. Each page reads its settings in its constructor and writes them in OnOK, so
 * cancelling the sheet changes no setting. The sheet tracks the current tab and whether the
 * Logging page was ever shown; it validates that page when the user leaves it and again on OK. On
 * OK the check comes before either page writes, so a refused OK stores nothing. The enabled state
 * of the logging fields decides what is checked, and for the folder and port also what is written.
 */
#include "client/kd/docs/KDOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/ui/DialogLayout.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/ui/StringListCombo.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

namespace {

// The constructor and OnOK of the Logging page use the same section, and its keys must match in
// both.
constexpr const char* kSyslog = "Syslog";
constexpr int kLevelCount = 9;  // "None", then the levels 0..7

// A flag missing from the configuration takes the default carried by its BoolSetting.
bool read_flag(const BoolSetting& s) { return get_config().get_bool(s.section, s.key, s.def); }
void write_flag(const BoolSetting& s, bool value) { get_config().set_bool(s.section, s.key, value); }

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// ------------------------------------------------------------ Miscellaneous

CKDOptionsPageTest::CKDOptionsPageTest(QWidget* parent) : QWidget(parent) {
  // The members are loaded first because the check boxes below take their initial state from them.
  // They change again only in OnOK, so until then they hold the values found at opening and not
  // what the user has clicked.
  m_splash = read_flag(settings::kSplashScreen);
  m_version_check = read_flag(settings::kVersionCheckAuto);
  m_desktop_book = DesktopBookEnabled();
  m_auto_export = read_flag(settings::kAutoExport);
  m_sfx = read_flag(settings::kPlaySFX);

  DialogUnits u = DialogUnits::of(fontMetrics());
  // A text longer than the page's usual width widens its box, and the
  // group and the page with it, so that it is never cut.
  int page_right = 0;
  int group_right = 0;
  // Makes one check box, at least 190 by 10 dialog units and larger when its text needs it, and
  // records how far right it reaches. QRect::right() is the last pixel inside, hence the + 1: a
  // box at x 14 that is 300 wide has right() 313 and an edge at 314. Edges are kept apart for page
  // and group, since a child's coordinates count from its own parent.
  auto add = [&](int id, const char* text, int y, bool checked, QWidget* in, int x = 7) {
    auto* box = new QCheckBox(QString::fromUtf8(text), in);
    SetControlId(box, id);
    QRect r = u.rect(x, y, 190, 10);
    r.setWidth(std::max(r.width(), box->sizeHint().width()));
    r.setHeight(std::max(r.height(), box->sizeHint().height()));
    box->setGeometry(r);
    box->setChecked(checked);
    (in == this ? page_right : group_right) =
        std::max(in == this ? page_right : group_right, r.right() + 1);
  };
  add(kIdOptSplash, "Show splash screen at startup", 7, m_splash, this);
  add(kIdOptVersionCheck, "Check periodically for a new version of the software", 21,
      m_version_check, this);
  add(kIdOptSfx, "Play sound effects", 35, m_sfx, this);
  add(kIdOptAutoExport, "Save CSV (Excel-compatible) data beside each list at every save", 49,
      m_auto_export, this);
  auto* group = new QGroupBox(QStringLiteral("Address Book"), this);
  group->setGeometry(u.rect(7, 66, 200, 30));
  add(kIdOptDesktopBook, "Use the desktop address book", 12, m_desktop_book, group);
  QRect g = group->geometry();
  // As wide as the widest box above it, and as its own box needs.
  g.setWidth(std::max({g.width(), group_right + u.x(7), page_right - g.x()}));
  group->setGeometry(g);
  // The group may now be the widest thing on the page, so it counts before the minimum width is
  // set. The sheet reads that minimum width when it sizes the page.
  page_right = std::max(page_right, g.right() + 1);
  setMinimumWidth(page_right + u.x(7));
}

// Gives null when the id is not found or is not a check box. OnOK uses the result without a test,
// so every id it asks for must be made in the constructor.
QCheckBox* CKDOptionsPageTest::Check(int id) const {
  return qobject_cast<QCheckBox*>(FindControl(this, id));
}

void CKDOptionsPageTest::OnOK() {
  m_splash = Check(kIdOptSplash)->isChecked();
  m_version_check = Check(kIdOptVersionCheck)->isChecked();
  m_desktop_book = Check(kIdOptDesktopBook)->isChecked();
  m_auto_export = Check(kIdOptAutoExport)->isChecked();
  m_sfx = Check(kIdOptSfx)->isChecked();
  // Compared with the setting as it stands now, so an unchanged choice leaves an open address book
  // alone. The new choice is stored before the book is closed, so that whatever opens it next
  // already finds it.
  if (m_desktop_book != DesktopBookEnabled()) {
    thread_log() << "kd: " << "addr book preferences changed; resetting address book\n";
    SetDesktopBookEnabled(m_desktop_book);
    CloseAddrBook();
  }
  write_flag(settings::kSplashScreen, m_splash);
  write_flag(settings::kVersionCheckAuto, m_version_check);
  write_flag(settings::kAutoExport, m_auto_export);
  write_flag(settings::kPlaySFX, m_sfx);
}

// ------------------------------------------------------------ Logging

CKDOptionsPageLog::CKDOptionsPageLog(QWidget* parent) : QWidget(parent) {
  Config& config = get_config();
  DialogUnits u = DialogUnits::of(fontMetrics());
  auto* intro = new QLabel(QStringLiteral("Logging options are typically used for troubleshooting."), this);
  intro->setGeometry(u.rect(7, 7, 200, 9));

  auto* file_group = new QGroupBox(QStringLiteral("Logging to file"), this);
  file_group->setGeometry(u.rect(7, 20, 200, 52));
  // The coordinates are relative to the group box given as parent, like those of the fields beside
  // the labels.
  auto label = [&](const char* text, QWidget* in, int x, int y, int w) {
    auto* l = new QLabel(QString::fromUtf8(text), in);
    l->setGeometry(u.rect(x, y, w, 9));
  };
  label("Log messages at level:", file_group, 7, 13, 80);
  m_file_level = new QComboBox(file_group);
  SetControlId(m_file_level, kIdLogFileLevel);
  m_file_level->setGeometry(u.rect(90, 11, 100, 12));
  label("Save log files in folder:", file_group, 7, 28, 120);
  m_folder = new QLineEdit(file_group);
  SetControlId(m_folder, kIdLogFolder);
  m_folder->setGeometry(u.rect(7, 37, 136, 12));
  m_browse = new QPushButton(QStringLiteral("Browse..."), file_group);
  SetControlId(m_browse, kIdLogBrowse);
  m_browse->setGeometry(u.rect(146, 36, 46, 14));

  auto* net_group = new QGroupBox(QStringLiteral("Logging to network"), this);
  net_group->setGeometry(u.rect(7, 76, 200, 74));
  label("Log messages at level:", net_group, 7, 13, 80);
  m_net_level = new QComboBox(net_group);
  SetControlId(m_net_level, kIdLogNetLevel);
  m_net_level->setGeometry(u.rect(90, 11, 100, 12));
  label("Host:", net_group, 7, 28, 80);
  m_host = new QLineEdit(net_group);
  SetControlId(m_host, kIdLogHost);
  m_host->setGeometry(u.rect(90, 26, 100, 12));
  label("Port (normally 514):", net_group, 7, 43, 80);
  m_port = new CNumericEdit(net_group);
  SetControlId(m_port, kIdLogPort);
  m_port->setGeometry(u.rect(90, 41, 40, 12));
  label("Protocol:", net_group, 7, 58, 80);
  m_protocol = new QComboBox(net_group);
  SetControlId(m_protocol, kIdLogProtocol);
  m_protocol->setGeometry(u.rect(90, 56, 40, 12));

  // The lists must be filled before an index is chosen, because an empty combo box cannot keep
  // one. The list strings must follow the order that the index arithmetic here and in OnOK
  // expects.
  FillComboFromStringList(m_file_level, IDS_LOG_LEVELS);
  FillComboFromStringList(m_net_level, IDS_LOG_LEVELS);
  FillComboFromStringList(m_protocol, IDS_LOG_PROTOCOLS);
  // The lists start with "None", so a stored level sits one place further down: -1 gives index 0,
  // the file default 5 gives 6, and 7 gives 8. Values outside that range are clamped, so a stored
  // 20 also selects index 8.
  auto level_index = [](int level) { return std::clamp(level + 1, 0, kLevelCount - 1); };
  m_file_level->setCurrentIndex(level_index(config.get_int(kSyslog, "LogFileLevel", 5)));
  m_net_level->setCurrentIndex(level_index(config.get_int(kSyslog, "Level", 6)));
  std::string dir = config.get_string_copy(kSyslog, "LogFileDir").value_or(std::string());
  // A missing or empty setting shows the folder the event log uses now. The loop then drops
  // trailing slashes, so "/var/log/" appears as "/var/log", while a lone "/" is kept.
  if (dir.empty()) dir = jsyslog_settings().logfile_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  m_folder->setText(qs(dir));
  m_host->setText(qs(config.get_string_copy(kSyslog, "Host").value_or("localhost")));
  m_port->SetValue(config.get_int(kSyslog, "Port", 514));
  m_protocol->setCurrentIndex(config.get_int(kSyslog, "UseTCP", 0) != 0 ? 1 : 0);
  // Called once by hand because the signals are connected only afterwards; the index changes above
  // therefore do not reach it.
  UpdateControls();

  connect(m_file_level, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  connect(m_net_level, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

void CKDOptionsPageLog::UpdateControls() {
  // Index 0 is "None", which turns that kind of logging off and disables its fields. Validate and
  // OnOK read this enabled state back, so a field added here also changes what they treat as in
  // use.
  bool to_file = m_file_level->currentIndex() > 0;
  bool to_net = m_net_level->currentIndex() > 0;
  m_folder->setEnabled(to_file);
  m_browse->setEnabled(to_file);
  m_host->setEnabled(to_net);
  m_port->setEnabled(to_net);
  m_protocol->setEnabled(to_net);
}

void CKDOptionsPageLog::OnBrowse() {
  CDirDialog dlg;
  dlg.m_strTitle = LoadString(IDS_LOG_FOLDER_PROMPT);
  dlg.m_strSelDir = m_folder->text().toStdString();
  // A cancelled dialog leaves the folder field as it was.
  if (!dlg.DoBrowse(this)) return;
  std::string path = dlg.m_strPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  m_folder->setText(qs(path));
}

bool CKDOptionsPageLog::Validate() {
  // A field the user cannot reach (its level is "None") cannot hold the
  // page: it is neither checked nor written.
  if (m_port->isEnabled() && !ValidatePortField(m_port)) return false;
  if (m_folder->isEnabled() && !ValidateFolderField(m_folder, true)) return false;
  return true;
}

void CKDOptionsPageLog::OnOK() {
  Config& config = get_config();
  // Undoes the shift made in the constructor: index 0 is stored as -1 and index 8 as 7.
  config.set_int(kSyslog, "LogFileLevel", m_file_level->currentIndex() - 1);
  if (m_folder->isEnabled()) {
    std::string dir = m_folder->text().toStdString();
    // The setting is stored with a trailing slash, though the field shows none: "/var/log" is
    // written as "/var/log/" and shown as "/var/log" the next time.
    if (dir.empty() || dir.back() != '/') dir += '/';
    config.set_string(kSyslog, "LogFileDir", dir);
  }
  config.set_int(kSyslog, "Level", m_net_level->currentIndex() - 1);
  config.set_string(kSyslog, "Host", m_host->text().toStdString());
  // A disabled port field was not validated and may hold anything, so the stored port is left
  // alone. toInt would turn text that is not a number into 0.
  if (m_port->isEnabled()) config.set_int(kSyslog, "Port", m_port->text().toInt());
  config.set_int(kSyslog, "UseTCP", m_protocol->currentIndex() == 1 ? 1 : 0);
  // Comes last, so that the restarted log finds all the new values in the configuration.
  jsyslog_restart();
}

// ------------------------------------------------------------ sheet

CKDOptionsSheet::CKDOptionsSheet(int caption_id, QWidget* parent, int first_page)
    : QDialog(parent) {
  setWindowTitle(qs(LoadString(caption_id)));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  DialogUnits u = DialogUnits::of(fontMetrics());
  m_tabs = new QTabWidget(this);
  // The pages are made without a parent; addTab hands them to the tab widget, which then owns
  // them.
  m_misc = new CKDOptionsPageTest;
  m_log = new CKDOptionsPageLog;
  // A page widened by long texts keeps its larger minimum, and the layout then makes the sheet
  // wide enough for it.
  m_misc->setMinimumSize(std::max(u.x(214), m_misc->minimumWidth()), u.y(156));
  m_log->setMinimumSize(std::max(u.x(214), m_log->minimumWidth()), u.y(156));
  m_tabs->addTab(m_misc, QStringLiteral("Miscellaneous Options"));
  m_tabs->addTab(m_log, QStringLiteral("Logging"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(buttons->button(QDialogButtonBox::Ok), IDOK);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
  connect(buttons, &QDialogButtonBox::accepted, this, &CKDOptionsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CKDOptionsSheet::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(buttons);
  // A page number out of range is brought to the nearest page: with two tabs, -1 opens 0 and 5
  // opens 1.
  m_current = std::clamp(first_page, 0, m_tabs->count() - 1);
  m_tabs->setCurrentIndex(m_current);
  // The signal is connected only after the first page is chosen, so OnPageChanged does not see
  // that choice. A sheet that opens on the Logging page must be noted as shown here, or OK would
  // not write it.
  m_log_shown = m_current == 1;
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { OnPageChanged(index); });
}

// Runs after the tab has already changed, so refusing means going back. Leaving page 1 for 0 goes
// back to 1, validates, then moves to 0 or stays. Each of these moves emits currentChanged again;
// m_switching makes the nested calls return at once, and without it the check would start over
// inside itself.
void CKDOptionsSheet::OnPageChanged(int index) {
  if (m_switching) return;
  if (m_current == 1 && index != 1) {
    // Back on the page while it is checked, so that a field it reports
    // can take the focus; it stays there when one is not valid.
    m_switching = true;
    m_tabs->setCurrentIndex(1);
    bool valid = m_log->Validate();
    if (valid) m_tabs->setCurrentIndex(index);
    m_switching = false;
    if (!valid) return;
  }
  // Reached only when the change stands, so m_current still names the Logging page after a refusal
  // and the next attempt to leave is checked too.
  m_current = index;
  if (index == 1) m_log_shown = true;
}

void CKDOptionsSheet::SetActivePage(int index) { m_tabs->setCurrentIndex(index); }

int CKDOptionsSheet::DoModal() { return exec(); }

void CKDOptionsSheet::accept() {
  // A Logging page that was never shown is neither checked nor written, so settings the user did
  // not see cannot block OK.
  if (m_log_shown && !m_log->Validate()) {
    // The user may be on the other tab, so the faulty page is brought forward. The flag keeps
    // OnPageChanged out of this move, which is why m_current is set by hand.
    m_switching = true;
    m_tabs->setCurrentIndex(1);
    m_switching = false;
    m_current = 1;
    return;
  }
  m_misc->OnOK();
  if (m_log_shown) m_log->OnOK();
  // Closes the dialog with IDOK as the result, which exec() returns through DoModal.
  done(IDOK);
}

void RunOptionsSheet(QWidget* parent) {
  // The sheet is built before the request because the request takes its caption from the window
  // title. The pages read the configuration at this point, so each run starts from the stored
  // settings.
  CKDOptionsSheet sheet(214, parent, 0);
  PromptRequest request;
  request.id = 214;
  request.caption = sheet.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  prompter().box(request, [&] { return sheet.DoModal(); });
}
