// The options sheet: its miscellaneous flags and its logging page.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "client/kd/people/KDAddrBook.h"
#include "client/kd/docs/KDOptions.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "tests/kd/docs/dialogs_support.h"

namespace {

using dialogs_test::Answers;
using dialogs_test::DialogsTest;
using dialogs_test::text_of;

// ------------------------------------------------------------ options

TEST_F(DialogsTest, MiscellaneousFlagsRoundTrip) {
  // The default is what the box must show while the settings file has no entry for the key. Each
  // box is clicked once, so the value stored afterwards must be the opposite: SplashScreen goes
  // from false to true.
  struct Flag {
    int id;
    const char* key;
    bool def;
  } flags[] = {{kIdOptSplash, "SplashScreen", false},      {kIdOptVersionCheck, "VersionCheckAuto", true},
               {kIdOptDesktopBook, "EnableDesktopBook", true},
               {kIdOptAutoExport, "AutoExport", true},     {kIdOptSfx, "PlaySFX", true}};
  // An address book has to be open beforehand, so that switching the desktop book off has
  // something to close.
  ChooseAddrBook(nullptr);
  ASSERT_NE(CurrentAddrBook(), nullptr);
  {
    CKDOptionsSheet sheet(214);
    EXPECT_EQ(sheet.windowTitle(), "Options");
    for (const Flag& f : flags) {
      auto* box = qobject_cast<QCheckBox*>(FindControl(sheet.misc(), f.id));
      ASSERT_NE(box, nullptr) << f.key;
      EXPECT_EQ(box->isChecked(), f.def) << f.key;
      box->click();
    }
    sheet.accept();
    EXPECT_EQ(sheet.result(), IDOK);
  }
  // The default is passed as the fallback, so a key that was never written reads as the default
  // and fails the check.
  for (const Flag& f : flags) EXPECT_EQ(config_.get_bool("Settings", f.key, f.def), !f.def) << f.key;
  EXPECT_EQ(CurrentAddrBook(), nullptr);  // closed: the next use chooses again
  ChooseAddrBook(nullptr);
  {
    // Off and on again before OK: the address book stays.
    CKDOptionsSheet sheet(214);
    // The first sheet stored this flag as off, so the box starts unchecked and two clicks bring it
    // back there. The sheet must act on the difference between opening and OK, not on the clicks.
    auto* mapi = qobject_cast<QCheckBox*>(FindControl(sheet.misc(), kIdOptDesktopBook));
    EXPECT_FALSE(mapi->isChecked());
    mapi->click();
    mapi->click();
    sheet.accept();
  }
  EXPECT_NE(CurrentAddrBook(), nullptr);
  // The current book is shared by the whole process and would otherwise stay open for the next
  // test.
  CloseAddrBook();
}

TEST_F(DialogsTest, LoggingPageChecksItsFields) {
  Answers answers;
  answers.answer(1113, IDOK).answer(1114, IDOK).answer(1115, IDOK);
  // The ports lie just outside the range 1 to 65535, or are no number at all; 65535 itself is
  // accepted. Of the folders, "missing" does not exist, while "/proc" exists but takes no new
  // files, and the two have errors of their own.
  struct Case {
    const char* port;
    std::string folder;
    int error;  // 0: OK closes the sheet
  } cases[] = {
      {"0", dir_.path(), 1115},
      {"65536", dir_.path(), 1115},
      {"abc", dir_.path(), 1115},
      {"514", dir_ / "missing", 1113},
      {"514", "/proc", 1114},
      {"65535", dir_.path(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.folder);
    answers.clear();
    CKDOptionsSheet sheet(214, nullptr, 1);
    sheet.show();
    // A field can report the focus only in a window that is up, and the focus is checked below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    CKDOptionsPageLog* page = sheet.logging();
    // The network level must not be "None", because that switches the port field off.
    page->net_level()->setCurrentIndex(7);
    page->port()->setText(c.port);
    page->folder()->setText(QString::fromStdString(c.folder));
    // Leaving the page is refused as OK is.
    sheet.SetActivePage(0);
    EXPECT_EQ(sheet.tabs()->currentIndex(), c.error != 0 ? 1 : 0);
    // The page is checked again here, after the attempt to change the tab. A bad field is
    // therefore reported twice, which is why two questions are expected below.
    sheet.accept();
    if (c.error == 0) {
      EXPECT_EQ(sheet.result(), IDOK);
      EXPECT_TRUE(answers.asked().empty());
      continue;
    }
    EXPECT_EQ(sheet.result(), 0);
    ASSERT_EQ(answers.asked().size(), 2u);
    EXPECT_EQ(answers.asked()[0].id, c.error);
    // Error 1115 is about the port and the other two are about the folder. The field at fault must
    // have the focus with its whole text selected, so that typing replaces it.
    QLineEdit* field = c.error == 1115 ? static_cast<QLineEdit*>(page->port()) : page->folder();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_EQ(sheet.tabs()->currentIndex(), 1);
  }
  // The last case is the one that was accepted, so its port is the one left in the settings.
  EXPECT_EQ(config_.get_int("Syslog", "Port", 0), 65535);
}

TEST_F(DialogsTest, LoggingPageWritesAndRestartsTheEventLog) {
  // A second folder, apart from the one the log starts in, shows that the log really moves.
  TestDir logs;
  // The log has to be running before the sheet opens, since the page is expected to show this
  // folder and the default levels.
  jsyslog_init("quarnel", config_, dir_.path());
  {
    CKDOptionsSheet sheet(214, nullptr, 1);
    CKDOptionsPageLog* page = sheet.logging();
    EXPECT_EQ(page->file_level()->currentText(), "Notice");  // 5 by default
    EXPECT_EQ(page->net_level()->currentText(), "Information");
    EXPECT_EQ(page->folder()->text().toStdString(), dir_.path());
    EXPECT_EQ(page->host()->text(), "localhost");
    EXPECT_EQ(page->port()->text(), "514");
    EXPECT_EQ(page->protocol()->currentText(), "UDP");
    // "None" for the network: its fields are off and not written.
    page->net_level()->setCurrentIndex(0);
    EXPECT_FALSE(page->host()->isEnabled());
    EXPECT_FALSE(page->port()->isEnabled());
    EXPECT_FALSE(page->protocol()->isEnabled());
    // The list starts with "None", which is stored as -1, so a level is its index less one: index
    // 8 is stored as 7.
    page->file_level()->setCurrentIndex(8);  // Debugging
    page->folder()->setText(QString::fromStdString(logs.path()));
    sheet.accept();
    EXPECT_EQ(sheet.result(), IDOK);
  }
  EXPECT_EQ(config_.get_int("Syslog", "LogFileLevel", 0), 7);
  EXPECT_EQ(config_.get_int("Syslog", "Level", 0), -1);
  // The folder was entered without a final slash and is stored with one.
  EXPECT_EQ(config_.get_string_copy("Syslog", "LogFileDir").value_or(""), logs.path() + "/");
  // OK alone must bring the new level into the running log. At the default level 5 the debug line
  // below would not reach the file.
  EXPECT_EQ(jsyslog_settings().logfile_level, 7);
  jsyslog_text(kLogDebug, "a debug line after the restart");
  const std::string file = jsyslog_log_file_path();
  EXPECT_EQ(file.rfind(logs.path() + "/", 0), 0u) << file;
  jsyslog_restart();  // writes out what the file holds
  std::ifstream in(file);
  std::string content(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(content.find("a debug line after the restart"), std::string::npos) << content;
  {
    // "None" for the file: the folder is off and -1 is written.
    CKDOptionsSheet sheet(214, nullptr, 1);
    sheet.logging()->file_level()->setCurrentIndex(0);
    EXPECT_FALSE(sheet.logging()->folder()->isEnabled());
    sheet.logging()->folder()->setText("/no/such/folder");  // not checked while off
    sheet.accept();
    EXPECT_EQ(sheet.result(), IDOK);
  }
  EXPECT_EQ(config_.get_int("Syslog", "LogFileLevel", 0), -1);
  // The log was started with this test's settings and writes to its folders, so it is stopped
  // before they go away.
  jsyslog_shutdown();
}

TEST_F(DialogsTest, LoggingBrowseTakesTheChosenFolder) {
  Answers answers;
  CKDOptionsSheet sheet(214, nullptr, 1);
  // The folder is asked for during the click, so the answer has to be queued first.
  answers.paths_to_give.push_back({dir_.path()});
  qobject_cast<QPushButton*>(FindControl(sheet.logging(), kIdLogBrowse))->click();
  EXPECT_EQ(sheet.logging()->folder()->text().toStdString(), dir_.path());
  ASSERT_EQ(answers.path_requests.size(), 1u);
  // Folder and file dialogs share one queue, so the kind of request has to be checked separately.
  EXPECT_EQ(answers.path_requests[0].kind, PromptRequest::kFolder);
  EXPECT_EQ(answers.path_requests[0].text, LoadString(IDS_LOG_FOLDER_PROMPT));
}

}  // namespace
