/*
 * Lists the entries of the event log in a modal dialog and turns the same entries into text for a
 * saved file or a mail attachment. RunLogDialog builds the dialog, OnInitDialog sizes the columns
 * and fills the rows, and OnButton sends each button id to its handler. The rows are copies made
 * at that moment, while saving and mailing read the log again through LogFileText. The file
 * functions show nothing themselves: they put an error on the thread's stack and return false or
 * an empty path, and the handler then opens the error box.
 */
#include "client/kd/docs/KDLogDialog.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/fileutils.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

namespace {


QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Gives an empty string when the formatted text and its terminator do not fit the 128 bytes,
// because strftime then returns 0. The list's date and time columns and the proposed file name all
// come through here, so all show local time.
std::string local_time_text(int64_t seconds, const char* format) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// The folder that holds the mailed copies, made private to the user.
std::string mail_copies_root() {
  std::string base;
  // The runtime folder is preferred and the cache location is the fallback; an empty result means
  // that neither is known. WriteLogMailCopy and RemoveLogMailCopies both ask here, so they agree
  // on the folder only while XDG_RUNTIME_DIR stays the same.
  if (const char* runtime = ::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    base = runtime;
  else
    base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  return base.empty() ? std::string() : base + "/quarnel-mail";
}

// Writes all of text; closes fd. False on any failure.
bool write_and_close(int fd, const std::string& text) {
  // A negative fd counts as a failure, so callers can pass the result of open() unchecked.
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    // write may take only part of the text: with 10 bytes to go and 4 taken, done becomes 4 and
    // the next round offers the remaining 6. A call interrupted by a signal before it wrote
    // anything is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The close belongs to the result, since some file systems report a failed write only then. It
  // also runs after a failed write, so the descriptor is not leaked.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  return ok;
}

// The folder may already exist from an earlier copy, so its type and owner are checked after
// make_folder, and its mode is set again each time. lstat looks at the name itself: a symbolic
// link there fails the S_ISDIR test even when it points to a folder.
bool make_private_folder(const std::string& path) {
  if (!make_folder(path)) return false;
  struct stat st {};
  // Someone else's folder, or a link in its place, is not ours to use.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      ::chmod(path.c_str(), 0700) != 0) {
    add_error(kErrCantCreate, path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ files

std::string ProposedLogName() {
  return "quarnel" + local_time_text(::time(nullptr), LoadString(IDS_LOG_SAVE_NAME));
}

std::string LogFileText() {
  std::string text;
  for (const jsyslog_entry_t& entry : jsyslog_entries()) {
    text += entry.format();
    // Each entry ends with its own newline, so text appended to an earlier saved log starts on a
    // fresh line.
    text += '\n';
  }
  return text;
}

bool WriteLogFile(const std::string& path, bool append) {
  const std::string text = LogFileText();
  bool ok = false;
  if (append) {
    // The user was asked about an existing file before this call; O_CREAT covers the file having
    // vanished since. The mode 0600 applies only when the file is created here, so an existing
    // file keeps its own.
    ok = write_and_close(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600),
                         text);
  } else {
    ok = safe_write_file(path, text);
  }
  if (!ok) add_error(kErrCantCreate, path.c_str());
  return ok;
}

std::string WriteLogMailCopy() {
  // Steps run from the outside in: the private root, a fresh folder in it, then the file. When the
  // file cannot be written, it and its folder are removed again, so a failed call leaves at most
  // the root behind.
  const std::string root = mail_copies_root();
  if (root.empty() || !make_private_folder(root)) {
    if (root.empty()) add_error(kErrCantCreate, "quarnel-mail");
    return {};
  }
  // One fresh folder per copy keeps the file's own name (the mail shows
  // it) and makes it exclusively ours.
  std::string folder = root + "/XXXXXX";
  // mkdtemp replaces the six X characters inside folder itself, so from here on folder names the
  // directory that was really created.
  if (::mkdtemp(folder.data()) == nullptr) {
    add_error(kErrCantCreate, root.c_str());
    return {};
  }
  const std::string path = folder + "/" + ProposedLogName();
  if (!write_and_close(
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600),
          LogFileText())) {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    add_error(kErrCantCreate, path.c_str());
    return {};
  }
  return path;
}

void RemoveLogMailCopies() {
  const std::string root = mail_copies_root();
  if (root.empty()) return;
  std::error_code ec;
  // Takes the root with every folder below it, including those left by an earlier run that used
  // the same root. Errors go into ec and are dropped, because the error_code overload does not
  // throw for file system errors; a root that was never made is no error.
  std::filesystem::remove_all(root, ec);
}

// ------------------------------------------------------------ dialog

CKDLogDialog::CKDLogDialog(QWidget* parent) : CKDDialog(parent) {
  // Only builds the controls; titles, column widths and rows come in OnInitDialog.
  setWindowTitle(QStringLiteral("Log Messages"));
  AddHtmlPane(kIdLogPane, QRect(7, 7, 346, 26), "@SYSLOG");
  m_list = new QTreeWidget(this);
  SetControlId(m_list, kIdLogList);
  m_list->setGeometry(units().rect(7, 36, 346, 150));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setUniformRowHeights(true);
  m_list->setAllColumnsShowFocus(true);
  AddButton(kIdSaveLog, QStringLiteral("Save Log"), QRect(7, 192, 56, 14));
  AddButton(kIdMailLog, QStringLiteral("E-mail Log"), QRect(69, 192, 56, 14));
  AddButton(kIdClearLog, QStringLiteral("Clear Log"), QRect(131, 192, 56, 14));
  AddButton(kIdOk, QStringLiteral("OK"), QRect(303, 192, 50, 14))->setDefault(true);
  SetClientSize(360, 213);
  // Only the date column reacts to a click on its header. It flips the present order and does not
  // sort, so a second click restores the first order.
  connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section == 0) ReverseOrder();
  });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    ShowRow(m_list->indexOfTopLevelItem(item));
  });
}

bool CKDLogDialog::OnInitDialog() {
  CKDDialog::OnInitDialog();
  CStringListRes titles(IDS_LOG_COLUMNS, 4);
  QStringList labels;
  for (int i = 0; i < 4; ++i) labels << qs(titles.GetAt(i));
  m_list->setHeaderLabels(labels);
  m_list->header()->setSectionsClickable(true);
  m_list->header()->setStretchLastSection(true);
  // The widths are for the dialog font of old; a larger font still shows
  // a whole date, time and level.
  const QFontMetrics metrics = m_list->fontMetrics();
  const int pad = 2 * metrics.averageCharWidth() + 4;
  // The level column must hold its title and the longest level name, so all the names are
  // measured, from kLogEmerg to kLogDebug.
  int level_width = metrics.horizontalAdvance(m_list->headerItem()->text(2));
  for (int level = kLogEmerg; level <= kLogDebug; ++level)
    level_width = std::max(level_width, metrics.horizontalAdvance(jsyslog_level_name(level)));
  // Each width is the larger of a fixed minimum and the measured text plus padding. The samples
  // have the shape that FillList writes, so a change of its date or time format needs a change
  // here too.
  const int widths[3] = {std::max(68, metrics.horizontalAdvance("0000-00-00") + pad),
                         std::max(60, metrics.horizontalAdvance("00:00:00") + pad),
                         std::max(54, level_width + pad)};
  for (int c = 0; c < 3; ++c) m_list->setColumnWidth(c, widths[c]);
  // The message column gets what the other three leave, less room for a vertical scroll bar, so
  // that one appearing later does not cover the text. It never gets less than 60 pixels.
  int scroll = m_list->verticalScrollBar()->sizeHint().width();
  m_list->setColumnWidth(3, std::max(60, m_list->viewport()->width() - scroll - widths[0] -
                                             widths[1] - widths[2]));
  FillList();
  return true;
}

// The rows hold text copied from the log, so entries logged while the dialog is open do not appear
// in it, though a saved or mailed log includes them.
void CKDLogDialog::FillList() {
  m_list->clear();
  QList<QTreeWidgetItem*> items;
  for (const jsyslog_entry_t& entry : jsyslog_entries()) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, qs(local_time_text(entry.time, "%Y-%m-%d")));
    item->setText(1, qs(local_time_text(entry.time, "%H:%M:%S")));
    item->setText(2, QString::fromLatin1(jsyslog_level_name(entry.level)));
    item->setText(3, qs(entry.text));
    items << item;
  }
  m_list->addTopLevelItems(items);
  UpdateButtons();
}

// Must run after every change in the number of rows; ReverseOrder keeps that number and needs no
// call.
void CKDLogDialog::UpdateButtons() {
  bool rows = m_list->topLevelItemCount() > 0;
  for (int id : {kIdSaveLog, kIdClearLog})
    if (QWidget* button = GetDlgItem(id)) button->setEnabled(rows);
}

void CKDLogDialog::ReverseOrder() {
  // Taking from the top and putting each item in front turns A, B, C into C, B, A. The items are
  // moved and not copied: takeTopLevelItem hands them over and addTopLevelItems gives them back to
  // the list.
  QList<QTreeWidgetItem*> items;
  while (m_list->topLevelItemCount() > 0) items.prepend(m_list->takeTopLevelItem(0));
  m_list->addTopLevelItems(items);
}

void CKDLogDialog::ShowRow(int row) {
  // The row is a position in the list as now ordered, not an index into the log. topLevelItem
  // gives null for a position out of range, such as the -1 of an item that is not found.
  QTreeWidgetItem* item = m_list->topLevelItem(row);
  if (item == nullptr) return;
  std::string text = GetMessageText("SHOW_LOGMSG");
  // The log text goes into markup, so characters such as "<" are escaped first; otherwise they
  // would be read as tags.
  ReplaceAll(text, "$logmsg$", EscapeXml(item->text(3).toStdString()));
  HtmlMessageBox(this, text, LoadString(IDS_LOG_MESSAGE_CAPTION), MB_OK,
                 IDS_LOG_MESSAGE_CAPTION);
}

void CKDLogDialog::OnButton(int id) {
  switch (id) {
    case kIdSaveLog: OnSaveLog(); break;
    case kIdMailLog: OnMailLog(); break;
    case kIdClearLog: OnClearLog(); break;
    default: CKDDialog::OnButton(id); break;
  }
}

void CKDLogDialog::OnClearLog() {
  // The log and the rows are separate copies, so both are emptied.
  jsyslog_clear();
  m_list->clear();
  UpdateButtons();
}

void CKDLogDialog::OnSaveLog() {
  PromptRequest request;
  request.kind = PromptRequest::kSaveFile;
  request.id = IDS_LOG_FILE_FILTER;
  request.text = "Save Log";
  const std::string proposed = ProposedLogName();
  std::vector<std::string> chosen = prompter().paths(request, [&] {
    QFileDialog dialog(this, QStringLiteral("Save Log"), qs(proposed),
                       qs(LoadString(IDS_LOG_FILE_FILTER)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    // The question below decides about an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    std::vector<std::string> paths;
    if (dialog.exec() == QDialog::Accepted)
      for (const QString& file : dialog.selectedFiles()) paths.push_back(file.toStdString());
    return paths;
  });
  // A cancelled file dialog gives no paths, and nothing is written.
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  bool append = false;
  if (file_exists(path)) {
    int answer = ShowMessageBox(this, LoadString(IDS_LOG_APPEND_QUESTION),
                                LoadString(IDS_APP_TITLE), MB_YESNOCANCEL | MB_ICONQUESTION,
                                IDS_LOG_APPEND_QUESTION);
    if (answer == IDCANCEL) return;
    // Yes appends, No replaces the file, and Cancel has already left without touching it.
    append = answer == IDYES;
  }
  if (!WriteLogFile(path, append)) ShowErrorBox(this);
}

void CKDLogDialog::OnMailLog() {
  const std::string copy = WriteLogMailCopy();
  if (copy.empty()) {
    ShowErrorBox(this);
    return;
  }
  CMapiMail mail;
  mail.to.push_back(GetSetting(settings::kSupportEmail));
  mail.subject = LoadString(IDS_LOG_MAIL_SUBJECT);
  mail.text = LoadString(IDS_LOG_MAIL_BODY);
  mail.attachments.push_back(copy);
  CMapiSession session;
  if (session.SendMail(mail)) {
    // The copy stays on disk after a successful send, since the mail program may still have to
    // read it.
    ShowWarningBox(this, IDS_LOG_MAIL_SENT, std::string(), MB_ICONASTERISK | MB_OK);
    return;
  }
  // The mail program never got the copy.
  std::error_code ec;
  // The parent of the copy is the folder made for this one mail, so removing it takes the file
  // along and leaves other copies alone.
  std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ec);
  ShowErrorBox(this, nullptr, nullptr, {}, MB_ICONEXCLAMATION | MB_OK);
}

void RunLogDialog(QWidget* parent) {
  CKDLogDialog dlg(parent);
  // A true result from Prepare ends the run here, before the prompter is asked.
  if (dlg.Prepare()) return;
  PromptRequest request;
  request.id = kTemplateLogDialog;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OK;
  prompter().box(request, [&] { return dlg.DoModal(); });
}
