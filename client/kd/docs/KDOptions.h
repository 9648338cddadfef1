// The options sheet (caption string 214): a tab for each page, the
// Miscellaneous page (template 202, six "Settings" flags) and the Logging
// page (template 227, the event log's file and network settings).
//
// Settings are read through get_config() when a page is made and written
// on OK; the Logging page is written only when it was shown, and OK then
// restarts the event log with what it wrote. Leaving the Logging page with
// a port or folder that is not valid is refused: the error is shown and
// the field focused with its text selected.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDOPTIONS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDOPTIONS_H_

#include <QDialog>
#include <QWidget>

class CNumericEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

inline constexpr int kTemplateOptionsMisc = 202;
inline constexpr int kTemplateOptionsLog = 227;

// Check boxes of the Miscellaneous page.
inline constexpr int kIdOptSplash = 1056;
inline constexpr int kIdOptSfx = 1057;
inline constexpr int kIdOptDesktopBook = 1058;
inline constexpr int kIdOptVersionCheck = 1059;
inline constexpr int kIdOptAutoExport = 1072;

// Controls of the Logging page.
inline constexpr int kIdLogFileLevel = 1063;
inline constexpr int kIdLogNetLevel = 1064;
inline constexpr int kIdLogFolder = 1014;
inline constexpr int kIdLogBrowse = 1083;
inline constexpr int kIdLogHost = 1084;
inline constexpr int kIdLogPort = 1085;
inline constexpr int kIdLogProtocol = 1071;

class CKDOptionsPageTest : public QWidget {
  Q_OBJECT

 public:
  explicit CKDOptionsPageTest(QWidget* parent = nullptr);

  // Writes the flags. When the address-book choice differs from the
  // settings, it is written and the current address book is closed, so
  // that the next use chooses again.
  void OnOK();

  bool m_splash = false;
  bool m_version_check = true;
  bool m_desktop_book = true;
  bool m_auto_export = true;
  bool m_sfx = true;

 private:
  QCheckBox* Check(int id) const;
};

class CKDOptionsPageLog : public QWidget {
  Q_OBJECT

 public:
  explicit CKDOptionsPageLog(QWidget* parent = nullptr);

  // The enabled port and folder fields are valid; else the first that is
  // not is reported and focused, and false.
  bool Validate();
  // Writes the "Syslog" settings and restarts the event log.
  // REQUIRES: Validate() held.
  void OnOK();
  void OnBrowse();

  QComboBox* file_level() const { return m_file_level; }
  QComboBox* net_level() const { return m_net_level; }
  QLineEdit* folder() const { return m_folder; }
  QLineEdit* host() const { return m_host; }
  CNumericEdit* port() const { return m_port; }
  QComboBox* protocol() const { return m_protocol; }

 private:
  void UpdateControls();

  QComboBox* m_file_level = nullptr;
  QComboBox* m_net_level = nullptr;
  QLineEdit* m_folder = nullptr;
  QPushButton* m_browse = nullptr;
  QLineEdit* m_host = nullptr;
  CNumericEdit* m_port = nullptr;
  QComboBox* m_protocol = nullptr;
};

class CKDOptionsSheet : public QDialog {
  Q_OBJECT

 public:
  // The pages in order: Miscellaneous (0), Logging (1).
  CKDOptionsSheet(int caption_id, QWidget* parent = nullptr, int first_page = 0);

  int DoModal();

  QTabWidget* tabs() const { return m_tabs; }
  CKDOptionsPageTest* misc() const { return m_misc; }
  CKDOptionsPageLog* logging() const { return m_log; }
  // Makes a page current, as a click on its tab does (refused like one).
  void SetActivePage(int index);

  void accept() override;

 private:
  void OnPageChanged(int index);

  QTabWidget* m_tabs = nullptr;
  CKDOptionsPageTest* m_misc = nullptr;
  CKDOptionsPageLog* m_log = nullptr;
  int m_current = 0;
  bool m_log_shown = false;
  bool m_switching = false;
};

// The application's "Options..." command: the sheet modally over parent
// (asked through the prompter as box 214).
void RunOptionsSheet(QWidget* parent);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDOPTIONS_H_
