// The column, sort and go-to-line dialogs, the about box, the get-list
// dialog, the log viewer with saving and mailing, and the options sheet,
// worked offscreen with QTest events; questions and file dialogs are
// answered through the prompter.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/MRequest.h"
#include "client/kd/KDAddrBook.h"
#include "client/kd/RegConfig.h"
#include "client/kd/SmallControls.h"
#include "client/kd/TextCatalog.h"
#include "client/ccore/VSpec.h"
#include "client/kd/docs/DocsDialogHost.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDColumnDlgs.h"
#include "client/kd/docs/KDGridDialogs.h"
#include "client/kd/grid/GridCommands.h"
#include "client/kd/grid/KDGrid.h"
#include "client/kd/grid/Measurer.h"
#include "client/kd/grid/StyleMetrics.h"
#include "client/kd/docs/KDLogDialog.h"
#include "client/kd/docs/KDOptions.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "client/kd/res/strings.h"
#include "core/jsyslog.h"
#include "platform/CommandRunner.h"
#include "platform/HtmlPane.h"
#include "platform/SettingsStore.h"
#include "tests/kd/docs/add_column_site.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/grid/fake_grid_doc.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/engine_services.h"

namespace {

// Settings in a temporary file, through get_config(); the system catalog
// from the installed data.
class DialogsTest : public ::testing::Test {
 protected:
  // The settings objects are built first, each from the member declared before it. The catalog and
  // the log are shared by the whole process, so each test loads the one and empties the other
  // before its body runs, and the destructor empties the log again.
  DialogsTest()
      : store_(dir_ / "Quarnel.conf"), config_(store_), services_(services_for(config_)) {
    theSysCatalog().LoadText(read_catalog());
    jsyslog_clear();
  }
  ~DialogsTest() override { jsyslog_clear(); }

  // Starts from the common test services and replaces the settings hook alone. The hook holds a
  // reference, so the settings passed in must outlive the services made here.
  static EngineServices services_for(Config& config) {
    EngineServices es = test_support::engine_services_for();
    es.config = [&config]() -> Config& { return config; };
    return es;
  }
  // Binary mode keeps the bytes as they are in the file, and the added newline makes sure that the
  // last line is ended. A file that cannot be opened yields just that newline.
  static std::string read_catalog() {
    std::ifstream in(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
  }

  // The order of these four members matters. The store takes a path in the folder, the settings
  // take the store and the services refer to the settings. Destruction runs the other way, so the
  // services are withdrawn while the settings still exist.
  TestDir dir_;
  SettingsStore store_;
  CRegConfig config_;
  test_support::ScopedEngineServices services_;
};

// Answers file dialogs from a queue as well as boxes by id.
class Answers : public ScriptedPrompter {
 public:
  // One list of paths for each file dialog, used from the front. An empty list stands for a dialog
  // the user cancelled.
  std::deque<std::vector<std::string>> paths_to_give;
  // Requests for files are kept here, apart from the boxes in asked(). The inherited clear() does
  // not empty this list, so it grows through a test.
  std::vector<PromptRequest> path_requests;
  // The unnamed second argument is never called, so the real file dialog does not come up. The
  // request is recorded before the queue is looked at, so an unexpected dialog shows up in
  // path_requests too.
  std::vector<std::string> paths(const PromptRequest& request,
                                 const std::function<std::vector<std::string>()>&) override {
    path_requests.push_back(request);
    if (paths_to_give.empty()) {
      // The failure is not fatal: the test is marked as failed, and the dialog's code goes on as
      // if the user had cancelled.
      ADD_FAILURE() << "unscripted file dialog: " << request.text;
      return {};
    }
    // The entry is copied first, because pop_front destroys the one at the front.
    auto answer = paths_to_give.front();
    paths_to_give.pop_front();
    return answer;
  }
};

// Records what would run instead of running it.
struct FakeRunner : CommandRunner {
  // Takes the place of the process-wide runner until the destructor sets it to null. Two fakes
  // alive at once would leave none installed as soon as one of them ended.
  FakeRunner() { set_command_runner(this); }
  ~FakeRunner() override { set_command_runner(nullptr); }
  // Starts nothing. It stores the call and looks at the files at the moment the real program would
  // see them, since a copy that could not be mailed is gone once the click returns.
  CommandResult run(const std::string& program, const std::vector<std::string>& args, int, bool,
                    size_t) override {
    // The parameters hide the members of the same names, hence the explicit this.
    this->program = program;
    this->args = args;
    if (!args.empty()) {
      struct stat st {};
      // The path sits before the closing address, so it is the last argument but one. The mask
      // leaves the nine permission bits, and -1 means that the file was not there.
      attachment_mode = ::stat(args[args.size() - 2].c_str(), &st) == 0 ? st.st_mode & 0777 : -1;
      // Two steps up from the file, not one: this is the mode of the folder that holds the
      // attachment's own folder.
      folder_mode = ::stat(std::filesystem::path(args[args.size() - 2]).parent_path().parent_path().c_str(),
                           &st) == 0
                        ? st.st_mode & 0777
                        : -1;
    }
    return result;
  }
  std::string program;
  std::vector<std::string> args;
  int attachment_mode = -1;
  int folder_mode = -1;
  // Set by the test before it clicks; it decides whether the dialog sees success or one of the
  // failures.
  CommandResult result;
};

// Gives the HTML source of a pane, so tags and entities can be compared with the catalog's text. A
// widget that is no HTML pane gives an empty string.
std::string text_of(QWidget* w) {
  if (auto* pane = IsHtmlControl(w)) return pane->htmlText();
  return {};
}

// ------------------------------------------------------------ sort

TEST_F(DialogsTest, SortKeysFollowTheSequenceRule) {
  // Names: 0 "(none)", 1 "#" (the sequence column), 2 "Name", 3 "Due".
  struct Case {
    const char* what;
    // Each case starts with the first key on "Due" and the second one empty, then makes a single
    // pick.
    int key, pick;                 // the user picks entry `pick` in key's combo
    // A sequence column leaves no ties for later keys to settle, so the combos after it go off.
    // Picked in the second key it switches off the third and leaves the second usable.
    bool enabled1, enabled2;       // combos of the second and third key after
    // Picking "(none)" must leave the combo with no selection, -1, and not on entry 0.
    int index0;                    // the first key's selection after
    int up0;                       // 1 when the first key's Ascending is checked
  } cases[] = {
      {"sequence first disables both", 0, 1, false, false, 1, 1},
      {"(none) clears and leaves the others", 0, 0, true, true, -1, 0},
      {"a real column keeps both", 0, 2, true, true, 2, 1},
      {"sequence second disables the third", 1, 1, true, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKDSortDlg dlg;
    dlg.m_names = {"(none)", "#", "Name", "Due"};
    // Marks entry 1, "#", as a sequence column. The rule depends on this mark and not on the name.
    dlg.m_sequence_names.set(1);
    // A key is an index into the names and a direction: -1 is descending, 1 ascending and 0 not
    // set. So {3, -1} is "Due" descending, and {-1, 0} is a key not in use.
    dlg.m_keys[0] = {3, -1};
    dlg.m_keys[1] = {-1, 0};
    dlg.Prepare();
    EXPECT_TRUE(dlg.descending(0)->isChecked());
    EXPECT_FALSE(dlg.ascending(1)->isEnabled());  // no selection, no direction
    QComboBox* combo = dlg.combo(c.key);
    // Setting the index from code does not send activated, which Qt keeps for choices made by the
    // user. The signal is therefore sent by hand on the next line, after the index has changed.
    combo->setCurrentIndex(c.pick);
    Q_EMIT combo->activated(c.pick);
    EXPECT_EQ(dlg.combo(1)->isEnabled(), c.enabled1);
    EXPECT_EQ(dlg.combo(2)->isEnabled(), c.enabled2);
    // A pick in the second key must leave the first one on entry 3.
    EXPECT_EQ(dlg.combo(0)->currentIndex(), c.key == 0 ? c.index0 : 3);
    // Without a selection there is nothing to sort by, so the direction buttons go off with it.
    if (c.key == 0 && c.pick == 0) {
      EXPECT_FALSE(dlg.ascending(0)->isEnabled());
    }
    if (c.key == 1) {
      // The key got a selection without a direction: Ascending.
      EXPECT_TRUE(dlg.ascending(1)->isChecked());
      EXPECT_FALSE(dlg.descending(1)->isChecked());
    }
  }
}

TEST_F(DialogsTest, SortOkGivesIndexesAndDirections) {
  CKDSortDlg dlg;
  // The sequence set is left empty here, so "#" would count as an ordinary name and the second key
  // stays usable.
  dlg.m_names = {"(none)", "#", "Name", "Due", "Notes (hidden)"};
  dlg.m_keys[0] = {2, 1};
  dlg.Prepare();
  // The user picks "Due" in the second key, then clicks Descending.
  QTest::keyClick(dlg.combo(1), Qt::Key_End);
  // End goes to the last of the five entries, which is index 4. A key press counts as the user's
  // own choice, so activated need not be sent by hand.
  EXPECT_EQ(dlg.combo(1)->currentIndex(), 4);
  EXPECT_TRUE(dlg.ascending(1)->isChecked());
  dlg.descending(1)->click();
  EXPECT_FALSE(dlg.ascending(1)->isChecked());
  dlg.descending(1)->click();  // a checked button stays checked
  EXPECT_TRUE(dlg.descending(1)->isChecked());
  // A preset key whose direction is cleared (the pair is exclusive, so
  // only the program can clear it) reports 0.
  dlg.ascending(0)->group()->setExclusive(false);
  dlg.ascending(0)->setChecked(false);
  // OK is what copies the controls back into m_keys. The first key comes back as {2, 0}, the
  // second as {4, -1} and the unused third as {-1, 0}.
  qobject_cast<QPushButton*>(FindControl(&dlg, IDOK))->click();
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_keys[0].index, 2);
  EXPECT_EQ(dlg.m_keys[0].direction, 0);
  EXPECT_EQ(dlg.m_keys[1].index, 4);
  EXPECT_EQ(dlg.m_keys[1].direction, -1);
  EXPECT_EQ(dlg.m_keys[2].index, -1);
  EXPECT_EQ(dlg.m_keys[2].direction, 0);
}

// ------------------------------------------------------------ rename, go to

TEST_F(DialogsTest, RenameOffersAtMostTheSettingsCount) {
  std::vector<std::string> names;
  // Thirty names are more than either limit, so the count in the combo shows the limit and not the
  // supply.
  for (int i = 1; i <= 30; ++i) names.push_back("Name " + std::to_string(i));
  // The 0 stands for leaving the setting unwritten, which must give 20 entries. It has to come
  // first, because a value once written stays in config_ for the rest of the test.
  for (int setting : {0, 5}) {
    SCOPED_TRACE(setting);
    if (setting != 0) config_.set_int("Settings", "MaxLabelsPerDropdown", setting);
    CKDRenameColumnDlg dlg(CKDRenameColumnDlg::kRename);
    dlg.m_suggestions = names;
    dlg.SetColumnName("Owner");
    EXPECT_FALSE(dlg.Prepare());
    EXPECT_EQ(dlg.combo()->count(), setting == 0 ? 20 : 5);
    EXPECT_EQ(dlg.combo()->currentText(), "Owner");
    // The prefix is in lower case and the entry is not, so completion has to ignore case.
    dlg.combo()->completer()->setCompletionPrefix("name 1");
    EXPECT_EQ(dlg.combo()->completer()->currentCompletion(), "Name 1");
    EXPECT_EQ(dlg.windowTitle(), "Rename Column");
    EXPECT_EQ(text_of(dlg.GetDlgItem(kIdRenamePane)), theSysCatalog().Lookup("RENAME_COLUMN"));
    // The user types a new name and presses OK.
    dlg.combo()->lineEdit()->selectAll();
    // The old name is selected at this point, so the typed text replaces it instead of being added
    // to it.
    QTest::keyClicks(dlg.combo()->lineEdit(), "Assignee");
    qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    // OK ends the dialog without a modal loop having run, so the outcome is read from end_code().
    EXPECT_EQ(dlg.end_code(), IDOK);
    EXPECT_EQ(dlg.name(), "Assignee");
  }
}

TEST_F(DialogsTest, RenameInNewNameMode) {
  // The two modes share one dialog and differ here in the window title and the text of the pane.
  CKDRenameColumnDlg dlg(CKDRenameColumnDlg::kNewName);
  dlg.m_suggestions = {"Due", "Deadline"};
  EXPECT_FALSE(dlg.Prepare());
  EXPECT_EQ(dlg.windowTitle(), "Enter Name For New Column");
  EXPECT_EQ(text_of(dlg.GetDlgItem(kIdRenamePane)), theSysCatalog().Lookup("NAMENEW_COLUMN"));
  // The name is picked from the list this time, not typed, and must be returned in the same way.
  dlg.combo()->setCurrentIndex(1);
  qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
  EXPECT_EQ(dlg.name(), "Deadline");
}

TEST_F(DialogsTest, GoToLineTakesNumbersOnly) {
  Answers answers;
  // The complaint about the number is scripted beforehand because it comes up during the click on
  // OK.
  answers.answer(IDS_PARSE_INT, IDOK);
  CGotoLineDlg dlg;
  auto* ok = qobject_cast<QPushButton*>(FindControl(&dlg, IDOK));
  dlg.edit()->setText("x");
  ok->click();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, IDS_PARSE_INT);
  EXPECT_EQ(dlg.result(), 0);  // still open
  // The rejected text is left selected, so the user can type straight over it.
  EXPECT_EQ(dlg.edit()->selectedText(), "x");
  dlg.edit()->clear();
  QTest::keyClicks(dlg.edit(), "12");
  // The same dialog accepts OK once the field holds a number, and the text "12" becomes the number
  // 12 in m_line.
  ok->click();
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_line, 12);
}

// ------------------------------------------------------------ about, get list

TEST_F(DialogsTest, AboutBoxFillsTheProgramsFacts) {
  CKDAboutBox box;
  EXPECT_FALSE(box.Prepare());
  std::string about = text_of(box.GetDlgItem(kIdAboutText));
  // The expected values come from the program's own functions, so the test still holds when the
  // version or the build changes.
  for (std::string want : {std::string(GetVersionText()), std::string(GetBuildNumber()),
                           std::string(GetBuildConfiguration()), std::string(GetBuildDate()),
                           "kd-linux-release-" + std::string(GetVersionText()),
                           std::string("Quarnel Desktop Software"), std::string(qVersion())})
    EXPECT_NE(about.find(want), std::string::npos) << want << " in " << about;
  // The text may hold no "$" at all, whether it came from the catalog or from a value put into it.
  EXPECT_EQ(about.find('$'), std::string::npos) << about;
  EXPECT_EQ(client_name(), "kd-linux-release-" + std::string(GetVersionText()));
  EXPECT_EQ(text_of(box.GetDlgItem(kIdAboutThanks)), theSysCatalog().Lookup("THANKS"));
}

TEST_F(DialogsTest, GetListReadsBothFieldsAfterOk) {
  CKDGetListDlg dlg;
  dlg.m_email = "ann@example.com";
  // DoModal does not return until the dialog closes, so the user's part is queued first and runs
  // inside the dialog's event loop. Tying it to the dialog drops it if the dialog goes away before
  // that.
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_EQ(dlg.email_edit()->text(), "ann@example.com");
    // The address is known: typing names the list.
    EXPECT_EQ(dlg.focusWidget(), dlg.refname_edit());
    // Typing goes to the widget that has the focus and not to a named field, so a wrong first
    // focus would also spoil the list name checked at the end.
    QTest::keyClicks(dlg.focusWidget(), "Team-Tasks");
    // The address is changed after it was preset, which shows that OK reads both fields and does
    // not just keep the value given at the start.
    dlg.email_edit()->setText("bob@example.com");
    // This click ends the modal loop and lets DoModal return below.
    qobject_cast<QPushButton*>(FindControl(&dlg, IDOK))->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_email, "bob@example.com");
  EXPECT_EQ(dlg.m_refname, "Team-Tasks");
}

// ------------------------------------------------------------ log viewer

std::vector<std::string> column(QTreeWidget* list, int c) {
  // The rows are read in item order, so the result shows how the list is sorted at that moment.
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    out.push_back(list->topLevelItem(i)->text(c).toStdString());
  return out;
}

TEST_F(DialogsTest, LogViewerListsOrdersAndClears) {
  {
    // A dialog over an empty log, closed at the end of the block before the first entry is
    // written. Save and Clear have nothing to work on and are off, while Mail is not tied to there
    // being entries.
    CKDLogDialog empty;
    EXPECT_FALSE(empty.Prepare());
    EXPECT_EQ(empty.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(empty.GetDlgItem(kIdSaveLog)->isEnabled());
    EXPECT_FALSE(empty.GetDlgItem(kIdClearLog)->isEnabled());
    EXPECT_TRUE(empty.GetDlgItem(kIdMailLog)->isEnabled());
  }
  // Three levels give three different texts in the level column. The tags and the ampersand in the
  // first message test how the list and the box treat markup.
  jsyslog_text(kLogError, "first <b>bold</b> & more");
  jsyslog_text(kLogInfo, "second");
  jsyslog_text(kLogDebug, "third");
  CKDLogDialog dlg;
  EXPECT_FALSE(dlg.Prepare());
  dlg.show();
  // The clicks below are aimed by position, which needs a window that has been laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTreeWidget* list = dlg.list();
  EXPECT_EQ(list->headerItem()->text(0), "Date");
  EXPECT_EQ(list->headerItem()->text(3), "Message");
  const std::vector<std::string> order = {"first <b>bold</b> & more", "second", "third"};
  EXPECT_EQ(column(list, 3), order);
  EXPECT_EQ(column(list, 2), (std::vector<std::string>{"Error", "Info", "Debug"}));
  EXPECT_EQ(list->topLevelItem(0)->text(0).size(), 10);  // 2026-12-18
  EXPECT_EQ(list->topLevelItem(0)->text(1).size(), 8);   // 16:05:09
  EXPECT_TRUE(dlg.GetDlgItem(kIdSaveLog)->isEnabled());

  QHeaderView* header = list->header();
  // Turns a section number into a click on the header's viewport, far enough from the section's
  // left edge not to land on its neighbour.
  auto click_header = [&](int section) {
    QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  click_header(0);
  // The entries can share one time stamp, as they are logged in a row, yet they must be turned
  // round exactly.
  EXPECT_EQ(column(list, 3), (std::vector<std::string>{"third", "second", order[0]}));
  click_header(2);  // other headers do nothing
  EXPECT_EQ(column(list, 3)[0], "third");
  click_header(0);
  EXPECT_EQ(column(list, 3), order);

  Answers answers;
  answers.answer(IDS_LOG_MESSAGE_CAPTION, IDOK);
  // Item 0 is "first" again after the second click on Date, so its markup reaches the box.
  QRect row = list->visualItemRect(list->topLevelItem(0));
  // A user's double click starts with a click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  // One box for the whole gesture: the leading single click must not open a message.
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].caption, "Log Message");
  // The list showed the raw text, but the box reads HTML. Unescaped, the tags would act as
  // formatting and vanish from the message.
  EXPECT_NE(answers.asked()[0].text.find("first &lt;b&gt;bold&lt;/b&gt; &amp; more"),
            std::string::npos)
      << answers.asked()[0].text;

  // Clear has to empty the process-wide log too, or a viewer opened later would list the old
  // entries again.
  qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdClearLog))->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(jsyslog_entries().empty());
  EXPECT_FALSE(dlg.GetDlgItem(kIdSaveLog)->isEnabled());
}

TEST_F(DialogsTest, SaveLogNewAppendReplaceCancelAndFailure) {
  jsyslog_text(kLogWarning, "disk nearly full");
  // Built from the entry in the log, so the time in it matches whatever moment the test ran. A
  // saved entry is its formatted text and one newline.
  const std::string line = jsyslog_entries().at(0).format() + "\n";
  CKDLogDialog dlg;
  ASSERT_FALSE(dlg.Prepare());
  auto* save = qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdSaveLog));
  Answers answers;
  const std::string path = dir_ / "saved.log";

  answers.paths_to_give.push_back({path});
  save->click();
  EXPECT_EQ(dir_.read("saved.log"), line);
  // Boxes are recorded in asked() and file dialogs in path_requests, so one save can be checked
  // for having the second without the first.
  EXPECT_TRUE(answers.asked().empty());  // a new file needs no question
  ASSERT_EQ(answers.path_requests.size(), 1u);
  EXPECT_EQ(answers.path_requests[0].kind, PromptRequest::kSaveFile);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Exactly 0600, so the group and others get nothing, whatever the umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    // The button given to the append question: Yes keeps the old text and adds to it, No writes
    // the log alone, and Cancel leaves "old" as it was.
    int answer;
    std::string after;
  } cases[] = {
      {IDYES, "old\n" + line},  // appended
      {IDNO, line},             // replaced
      {IDCANCEL, "old\n"},      // untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Puts the same existing file in place for each answer; without it the second case would start
    // from the result of the first.
    dir_.write("saved.log", "old\n");
    answers.clear();
    answers.answer(IDS_LOG_APPEND_QUESTION, c.answer);
    answers.paths_to_give.push_back({path});
    save->click();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].id, IDS_LOG_APPEND_QUESTION);
    EXPECT_EQ(dir_.read("saved.log"), c.after);
  }

  // A folder that is a regular file: error 1505 with the path.
  dir_.write("plain", "x");
  answers.clear();
  answers.answer(1505, IDOK);
  // "plain" is a file, so nothing can be created below it and the save must end in an error box
  // that names this path.
  answers.paths_to_give.push_back({dir_ / "plain/saved.log"});
  save->click();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, 1505);
  EXPECT_NE(answers.asked()[0].text.find(dir_ / "plain/saved.log"), std::string::npos)
      << answers.asked()[0].text;
  // clear() on the next line forgets the boxes but not the queued paths, so this cancelled dialog
  // is still there for the click.
  answers.paths_to_give.push_back({});  // cancelled: nothing
  answers.clear();
  save->click();
  EXPECT_TRUE(answers.asked().empty());
}

TEST_F(DialogsTest, MailLogAsksTheMailProgram) {
  jsyslog_text(kLogError, "request failed");
  const std::string line = jsyslog_entries().at(0).format() + "\n";
  CKDLogDialog dlg;
  ASSERT_FALSE(dlg.Prepare());
  auto* mail = qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdMailLog));
  // Installed before the click, so that no mail program is started by the test.
  FakeRunner runner;
  Answers answers;
  // Success and the two errors each have a box, and an answer is needed for each before it
  // appears. These stay in force through the clear() calls in the loop.
  answers.answer(IDS_LOG_MAIL_SENT, IDOK).answer(1601, IDOK).answer(1602, IDOK);

  // Started, finished and exit code 0 together make the successful case. The loop below changes
  // the first and the last of them and leaves finished as it is.
  runner.result.started = true;
  runner.result.finished = true;
  runner.result.exit_code = 0;
  mail->click();
  EXPECT_EQ(runner.program, "xdg-email");
  // A reference to the runner's list, so its content changes with the next click. It is used for
  // the first mail and not in the loop.
  const std::vector<std::string>& a = runner.args;
  ASSERT_GE(a.size(), 8u);
  // Looks a value up by its flag, so the order of the flag pairs is free. The address has no flag
  // and is checked as the last argument.
  auto after = [&](const std::string& flag) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == flag) return a[i + 1];
    return std::string("(none)");
  };
  EXPECT_EQ(after("--subject"), LoadString(IDS_LOG_MAIL_SUBJECT));
  EXPECT_EQ(after("--body"), LoadString(IDS_LOG_MAIL_BODY));
  EXPECT_EQ(a.back(), LoadString(IDS_SUPPORT_ADDRESS));
  const std::string attachment = after("--attach");
  const std::string runtime = ::getenv("XDG_RUNTIME_DIR");
  // A prefix test: the copy must lie in the user's runtime folder, which the environment has to
  // name when the test runs.
  EXPECT_EQ(attachment.rfind(runtime + "/quarnel-mail/", 0), 0u) << attachment;
  EXPECT_EQ(std::filesystem::path(attachment).filename(), ProposedLogName());
  // Both modes were taken while the command was being run, not now. The copy is for its owner
  // alone, and so is the folder two levels up.
  EXPECT_EQ(runner.attachment_mode, 0600);
  EXPECT_EQ(runner.folder_mode, 0700);
  std::ifstream in(attachment);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), line);
  // One box, and it reports that the mail was handed over. The copy outlives the click in this
  // case, and RemoveLogMailCopies is what deletes it.
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, IDS_LOG_MAIL_SENT);
  RemoveLogMailCopies();
  EXPECT_FALSE(std::filesystem::exists(attachment));

  struct Case {
    bool started;
    int exit_code;
    // Exit code 3 is treated like a program that could not be started, so both give 1601. With 4
    // the box is 1602 and shows the number, since there is no text of its own for it.
    int error;
    const char* text;
  } cases[] = {{false, -1, 1601, "1601"},
               {true, 3, 1601, "1601"},  // xdg-email found no mail program
               {true, 4, 1602, "<B>4</B>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    answers.clear();
    // The next click sees the changed result, because the fake returns this member as it stands at
    // the time of the call.
    runner.result.started = c.started;
    runner.result.exit_code = c.exit_code;
    mail->click();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].id, c.error);
    EXPECT_NE(answers.asked()[0].text.find(c.text), std::string::npos) << answers.asked()[0].text;
    EXPECT_EQ(answers.asked()[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
    // The mail program never got it: the copy is gone at once.
    EXPECT_FALSE(std::filesystem::exists(runner.args[runner.args.size() - 2]));
  }
  RemoveLogMailCopies();
}

// ------------------------------------------------------------ options

TEST_F(DialogsTest, MiscellaneousFlagsRoundTrip) {
  struct Flag {
    int id;
    const char* key;
    // What the box shows with nothing stored yet. One click on each box makes the stored value the
    // opposite, so PlaySFX goes from true to false.
    bool def;
  } flags[] = {{kIdOptSplash, "SplashScreen", false},      {kIdOptVersionCheck, "VersionCheckAuto", true},
               {kIdOptDesktopBook, "EnableDesktopBook", true},
               {kIdOptAutoExport, "AutoExport", true},     {kIdOptSfx, "PlaySFX", true}};
  // Opens a book before the sheet does its work; the check after OK would mean nothing if none had
  // been open.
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
  // An entry that was not written falls back to the default and so cannot pass as its opposite.
  for (const Flag& f : flags) EXPECT_EQ(config_.get_bool("Settings", f.key, f.def), !f.def) << f.key;
  EXPECT_EQ(CurrentAddrBook(), nullptr);  // closed: the next use chooses again
  ChooseAddrBook(nullptr);
  {
    // Off and on again before OK: the address book stays.
    CKDOptionsSheet sheet(214);
    // Unchecked at first because the sheet above stored it as off. Two clicks end where they
    // began, so OK finds no change and must not close the book.
    auto* mapi = qobject_cast<QCheckBox*>(FindControl(sheet.misc(), kIdOptDesktopBook));
    EXPECT_FALSE(mapi->isChecked());
    mapi->click();
    mapi->click();
    sheet.accept();
  }
  EXPECT_NE(CurrentAddrBook(), nullptr);
  // Closes the process-wide book so that it does not reach the next test.
  CloseAddrBook();
}

TEST_F(DialogsTest, LoggingPageChecksItsFields) {
  Answers answers;
  answers.answer(1113, IDOK).answer(1114, IDOK).answer(1115, IDOK);
  struct Case {
    // The valid range is 1 to 65535: 0 and 65536 lie one step outside it, "abc" is no number, and
    // the last case takes the upper end itself.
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
    // The last argument opens the sheet on tab 1, the logging page. A new sheet for each case
    // keeps a refused one from affecting the next.
    CKDOptionsSheet sheet(214, nullptr, 1);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    CKDOptionsPageLog* page = sheet.logging();
    // Any level but "None" will do here; with "None" the port would be switched off.
    page->net_level()->setCurrentIndex(7);
    page->port()->setText(c.port);
    page->folder()->setText(QString::fromStdString(c.folder));
    // Leaving the page is refused as OK is.
    sheet.SetActivePage(0);
    EXPECT_EQ(sheet.tabs()->currentIndex(), c.error != 0 ? 1 : 0);
    // The second check of the same fields. In the faulty cases the change of tab has already
    // complained once, so the count below is 2. In the good case the sheet is on tab 0 by now and
    // closes.
    sheet.accept();
    if (c.error == 0) {
      EXPECT_EQ(sheet.result(), IDOK);
      EXPECT_TRUE(answers.asked().empty());
      continue;
    }
    EXPECT_EQ(sheet.result(), 0);
    ASSERT_EQ(answers.asked().size(), 2u);
    EXPECT_EQ(answers.asked()[0].id, c.error);
    // Picks the field that the error is about: the port for 1115 and the folder for 1113 and 1114.
    // It must be focused and fully selected, ready for a new value.
    QLineEdit* field = c.error == 1115 ? static_cast<QLineEdit*>(page->port()) : page->folder();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_EQ(sheet.tabs()->currentIndex(), 1);
  }
  // Comes from the one accepted case. The fallback 0 would show if nothing had been stored.
  EXPECT_EQ(config_.get_int("Syslog", "Port", 0), 65535);
}

TEST_F(DialogsTest, LoggingPageWritesAndRestartsTheEventLog) {
  TestDir logs;
  // Starts the real log with this test's settings. The page below is expected to show the folder
  // given here, so this has to come first.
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
    // Entry 0 is "None" and stands for -1, so the stored level is the index less one, here 7.
    page->file_level()->setCurrentIndex(8);  // Debugging
    page->folder()->setText(QString::fromStdString(logs.path()));
    sheet.accept();
    EXPECT_EQ(sheet.result(), IDOK);
  }
  EXPECT_EQ(config_.get_int("Syslog", "LogFileLevel", 0), 7);
  EXPECT_EQ(config_.get_int("Syslog", "Level", 0), -1);
  // The stored folder gains a slash at the end that the field did not have.
  EXPECT_EQ(config_.get_string_copy("Syslog", "LogFileDir").value_or(""), logs.path() + "/");
  // Asks the running log and not the settings file: OK must restart the log with what it has just
  // written.
  EXPECT_EQ(jsyslog_settings().logfile_level, 7);
  // A debug message, level 7, passes the new limit. It would be dropped at the 5 that the log
  // began with, so finding it in the file proves the change.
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
  // Stops the log while the settings and the folders it was using still exist.
  jsyslog_shutdown();
}

TEST_F(DialogsTest, LoggingBrowseTakesTheChosenFolder) {
  Answers answers;
  CKDOptionsSheet sheet(214, nullptr, 1);
  // Queued before the click because the button asks for the folder at once.
  answers.paths_to_give.push_back({dir_.path()});
  qobject_cast<QPushButton*>(FindControl(sheet.logging(), kIdLogBrowse))->click();
  EXPECT_EQ(sheet.logging()->folder()->text().toStdString(), dir_.path());
  ASSERT_EQ(answers.path_requests.size(), 1u);
  // The prompter serves file and folder dialogs from the same queue, so the kind shows which of
  // them was asked for.
  EXPECT_EQ(answers.path_requests[0].kind, PromptRequest::kFolder);
  EXPECT_EQ(answers.path_requests[0].text, LoadString(IDS_LOG_FOLDER_PROMPT));
}


// ------------------------------------------------------------ add column

class AddColumnTest : public DialogsTest {
 protected:
  // Runs after the base fixture and loads the column kinds from the installed data. EXPECT is used
  // because a fatal assertion cannot return from a constructor.
  AddColumnTest() {
    EXPECT_TRUE(vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
  }
  static QPushButton* button(CKDDialog& dlg, int id) {
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(id));
  }
  // The entries from top to bottom, so that both the choice and its order can be compared.
  static std::vector<std::string> items(QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  }
  // Stands in for the document and the grid. It starts with the columns "Title" and "Due", changes
  // its list on each add and undo, and can be told to refuse an undo.
  FakeSite site_;
};

TEST_F(AddColumnTest, KindsNamesAndPositions) {
  CKDAddColumnDlg dlg(site_);
  EXPECT_FALSE(dlg.Prepare());
  std::vector<std::string> kinds = items(dlg.kinds());
  // A lone "-" among the kinds must not turn up as something the user could choose.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "-"), 0);
  EXPECT_EQ(dlg.kinds()->currentText(), "Text");
  EXPECT_EQ(kinds.front(), "Text");
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Whole number"), kinds.end());
  EXPECT_EQ(dlg.names()->currentText(), "Name");
  EXPECT_EQ(items(dlg.positions()),
            (std::vector<std::string>{"At the beginning", "After \"Title\"", "After \"Due\""}));
  // The data behind a place is the position the new column will get, counted from 1. With two
  // columns, "After "Due"" is 3, and the last place is the one proposed.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 3);
  EXPECT_EQ(text_of(dlg.GetDlgItem(kIdAddPane)), theSysCatalog().Lookup("ADD_COLUMN"));
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Cancel");
  EXPECT_FALSE(button(dlg, kIdAddUndo)->isEnabled());
  // Another kind proposes its own name; a typed name then stays.
  dlg.kinds()->setCurrentIndex(dlg.kinds()->findText("Whole number"));
  EXPECT_EQ(dlg.names()->currentText(), "Amount");
  dlg.names()->lineEdit()->selectAll();
  // Typing makes the name the user's own, and from then on a change of kind must not replace it.
  QTest::keyClicks(dlg.names()->lineEdit(), "Hours");
  dlg.kinds()->setCurrentIndex(0);
  EXPECT_EQ(dlg.names()->currentText(), "Hours");
  // The list of names still follows the kind, although the typed "Hours" stays in the field.
  EXPECT_EQ(items(dlg.names()), (std::vector<std::string>{"Name", "Notes", "Owner"}));
  QCompleter* completer = dlg.names()->completer();
  ASSERT_NE(completer, nullptr);
  completer->setCompletionPrefix("ow");
  EXPECT_EQ(completer->currentCompletion(), "Owner");
}

TEST_F(AddColumnTest, AddTwiceUndoTwice) {
  CKDAddColumnDlg dlg(site_);
  ASSERT_FALSE(dlg.Prepare());
  // Nothing is scripted, and the last check wants no question asked: adding and undoing go through
  // without a box.
  Answers answers;
  dlg.positions()->setCurrentIndex(0);  // at the beginning
  button(dlg, kIdAddButton)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Title", "Due"}));
  // A column has been added and closing will not take it back, so the button stops promising to
  // cancel.
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  EXPECT_TRUE(button(dlg, kIdAddUndo)->isEnabled());
  EXPECT_NE(text_of(dlg.GetDlgItem(kIdAddPane)).find("<b>Name</b>"), std::string::npos);
  // "Name" is now in use, so the next proposal gets a number to stay unique.
  EXPECT_EQ(dlg.names()->currentText(), "Name 2");
  // The place moved behind the new column.
  EXPECT_EQ(dlg.positions()->currentText(), "After \"Name\"");
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 2);
  // Counted from 1 like the places, with -1 when no added column is left.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 1);
  // A hidden dialog's widgets cannot have the focus, so the second half lets the check pass when
  // the dialog is not on show.
  EXPECT_TRUE(dlg.kinds()->hasFocus() || !dlg.isVisible());

  button(dlg, kIdAddButton)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Name 2", "Title", "Due"}));
  EXPECT_EQ(dlg.names()->currentText(), "Name 3");
  // The second column went in at 2, behind the first, so the first one is still at 1.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 1);

  // Undo takes back the latest add first. One column is left after it, so the button still says
  // "Close".
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Title", "Due"}));
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 2);
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Due"}));
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Cancel");
  EXPECT_FALSE(button(dlg, kIdAddUndo)->isEnabled());
  EXPECT_EQ(dlg.GetFirstAddedPosition(), -1);
  // The place returns to where the first add was made, the beginning, and not to the 3 proposed
  // when the dialog opened.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 1);
  button(dlg, kIdCancel)->click();
  // With everything undone the document is as it was, so this counts as a plain cancel.
  EXPECT_EQ(dlg.end_code(), IDCANCEL);
  EXPECT_TRUE(answers.asked().empty());
}

TEST_F(AddColumnTest, CancelAfterAnAddAnswersClosedAndARefusedUndoChangesNothing) {
  CKDAddColumnDlg dlg(site_);
  ASSERT_FALSE(dlg.Prepare());
  // The place was not changed, so the column goes to the proposed one behind the last column, at
  // 3.
  button(dlg, kIdAddButton)->click();  // behind "Due"
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Due", "Name"}));
  // From here on the site refuses to undo, and the dialog has to keep counting the column as
  // added. Undo stays on, and the next place stays 4.
  site_.undo_works = false;
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(site_.columns.size(), 3u);
  EXPECT_TRUE(button(dlg, kIdAddUndo)->isEnabled());
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 3);
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 4);
  button(dlg, kIdCancel)->click();
  // A different code from IDCANCEL tells the caller that a column was left behind.
  EXPECT_EQ(dlg.end_code(), kAddColumnClosed);
}

TEST_F(AddColumnTest, QuickVariantAddsAtItsPosition) {
  // The position is fixed by the caller, so the list of places is empty and switched off.
  CKDAddColumnQuickDlg dlg(site_, 2);
  ASSERT_FALSE(dlg.Prepare());
  EXPECT_FALSE(dlg.positions()->isEnabled());
  EXPECT_EQ(dlg.positions()->count(), 0);
  EXPECT_EQ(dlg.windowTitle(), " Insert Column");
  dlg.names()->setEditText("Owner");
  button(dlg, IDOK)->click();
  // OK both adds the column and closes the dialog, unlike the Add button of the full dialog. The
  // column lands at 2, between "Title" and "Due".
  EXPECT_EQ(dlg.end_code(), IDOK);
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Owner", "Due"}));
  // The quick dialog reports its success through IDOK and does not keep a first added position.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), -1);
}


// The document half over a real document: its catalogs' names made unique
// against its columns, and its refusal to undo.
TEST_F(AddColumnTest, OnTheDocument) {
  // Replaces the shared catalogs, so that exactly these two names are on offer for a text column.
  theNamesCatalog().LoadText(".text\nName\nNotes\n");
  theColNamesCatalog().LoadText("");
  // The document already has a "Name", so the catalog's entry must be offered as "Name 2", while
  // "Notes" is free and stays as it is.
  qtest::TestDoc doc({{"Name", tc_string}});
  // Answers the questions a grid would answer and leaves names and undo to the class under test.
  struct GridHalf : CKDDocColumnSite {
    using CKDDocColumnSite::CKDDocColumnSite;
    int GetInsertColumnPosition() override { return 2; }
    std::vector<Place> GetInsertPlaces() override { return {{"Name", 2}}; }
    // Records the request and reports success without touching the document, which is why there is
    // nothing to undo later.
    bool InsertColumn(const VSpec&, int position, const std::string& name) override {
      added.push_back({name, position});
      return true;
    }
    std::vector<Place> added;
  } site(doc);
  CKDAddColumnDlg dlg(site);
  ASSERT_FALSE(dlg.Prepare());
  EXPECT_EQ(items(dlg.names()), (std::vector<std::string>{"Name 2", "Notes"}));
  EXPECT_EQ(dlg.names()->currentText(), "Name 2");
  button(dlg, kIdAddButton)->click();
  ASSERT_EQ(site.added.size(), 1u);
  EXPECT_EQ(site.added[0].name, "Name 2");
  EXPECT_EQ(site.added[0].position, 2);
  // The document has nothing to undo: the column counts as added still.
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 2);
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  button(dlg, kIdCancel)->click();
  EXPECT_EQ(dlg.end_code(), kAddColumnClosed);
  // The catalog belongs to the process, so this test's names are taken out again.
  theNamesCatalog().LoadText("");
}


// The grid's seam: the real grid runs the sort dialog, the user changes
// the keys, the grid sorts by them.
TEST_F(DialogsTest, SortDialogThroughTheGrid) {
  ASSERT_TRUE(grid_test::LoadViewers());
  KList list;
  list.init_new_local();
  list.add_col(tc_string, nullptr, "Name", -1);
  list.add_col(tc_int, nullptr, "Count", -1);
  list.add_col(tc_date, nullptr, nullptr, -1);
  // "apple" comes twice, so sorting by name leaves a tie. The counts run down from 10 to 7 and can
  // settle it.
  const char* names[] = {"pear", "apple", "fig", "apple"};
  for (int r = 0; r < 4; ++r) list.add_row_with_values({0, 1}, {names[r], std::to_string(10 - r)});
  KTSet set(list);
  grid_test::FakeGridDoc doc(set);
  // The spy host's dialogs are replaced by the real ones, and the rest of the host stays a spy.
  struct Host : grid_test::SpyHost {
    CKDGridDialogs real{nullptr};
    GridDialogs* Dialogs() override { return &real; }
  } host;
  FixedMeasurer measurer;
  StyleMetrics style;
  CKDGrid grid(doc, host, measurer, style);
  grid.SetTable(&set);
  grid.SetClientWidth(600);
  grid.BuildDefaultVields();
  grid.RefreshLines(0);
  // Column 1 of the grid is field 0 of the list, which is why the sort text at the end begins with
  // 0.
  grid.SortByVield(1, -1);  // Name, descending

  Answers answers;
  // Set as the last step of the queued part. An ASSERT in there leaves just the lambda, so this
  // flag shows whether it got to its end.
  bool worked = false;
  answers.handle([&](const PromptRequest& request, const std::function<int()>& show) {
    EXPECT_EQ(request.id, kTemplateSort);
    // Queued before show(), which blocks in the modal loop; the zero timer then fires with the
    // dialog on screen. Capturing by reference works because show() does not return until the
    // dialog is closed.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<CKDSortDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->combo(0)->currentText(), "Name");
      EXPECT_TRUE(dlg->descending(0)->isChecked());
      // The grid breaks ties by the sequence column: nothing after it.
      EXPECT_EQ(dlg->combo(1)->currentIndex(), 1);
      EXPECT_TRUE(dlg->ascending(1)->isChecked());
      EXPECT_FALSE(dlg->combo(2)->isEnabled());
      QComboBox* second = dlg->combo(1);
      second->setCurrentIndex(second->findText("Count"));
      // Sent by hand, since a change of index from code does not count as the user's choice and
      // the dialog would not update the third key.
      Q_EMIT second->activated(second->currentIndex());
      // "Count" can leave ties where the sequence column could not, so a third key makes sense
      // again.
      EXPECT_TRUE(dlg->combo(2)->isEnabled());
      dlg->descending(1)->click();
      qobject_cast<QPushButton*>(FindControl(dlg, IDOK))->click();
      worked = true;
    });
    // Returns what the real dialog answered, so the grid sees the same result as in normal use.
    return show();
  });
  EXPECT_EQ(grid.RunSortDialog(1), 1);
  EXPECT_TRUE(worked);
  std::string sort;
  // Writes each sort key as its field number and a sign. "0- 1-" is Name descending, then Count
  // descending, with the sequence column gone from the end.
  for (const TSortField& f : grid.query().sort().fields())
    sort += (sort.empty() ? "" : " ") + std::to_string(f.col) + (f.dir > 0 ? "+" : "-");
  EXPECT_EQ(sort, "0- 1-");
}


// The grid's other dialogs through the seam: rename, go to line and the
// quick add-column dialog, each run by its grid command on a real grid.
TEST_F(DialogsTest, RenameGotoAndInsertThroughTheGrid) {
  ASSERT_TRUE(grid_test::LoadViewers());
  KList list;
  list.init_new_local();
  list.add_col(tc_string, nullptr, "Name", -1);
  list.add_col(tc_int, nullptr, "Count", -1);
  for (int r = 0; r < 4; ++r) list.add_row_with_values({0, 1}, {"n" + std::to_string(r), "1"});
  KTSet set(list);
  grid_test::FakeGridDoc doc(set);
  // The document has to allow new columns and rows, or the commands under test could be refused.
  doc.can_add_columns = true;
  doc.can_add_rows = true;
  struct Host : grid_test::SpyHost {
    CKDGridDialogs real{nullptr};
    GridDialogs* Dialogs() override { return &real; }
  } host;
  struct OpeningGrid : CKDGrid {
    using CKDGrid::CKDGrid;
    // Notes where the grid wanted to edit instead of opening an editor, so the jump to a line can
    // be checked as text.
    void OpenEditor(int line, int vield) override {
      opened = std::to_string(line) + "," + std::to_string(vield);
    }
    std::string opened;
  };
  FixedMeasurer measurer;
  StyleMetrics style;
  OpeningGrid grid(doc, host, measurer, style);
  doc.view = &grid;
  grid.SetTable(&set);
  grid.SetClientWidth(600);
  grid.BuildDefaultVields();
  grid.RefreshLines(0);

  Answers answers;
  answers.handle([&](const PromptRequest& request, const std::function<int()>& show) {
    // The id is copied into the lambda and picks the steps for the dialog that is up. As above,
    // the timer is set before show() starts the modal loop.
    QTimer::singleShot(0, [&, id = request.id] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      if (id == kTemplateRenameColumn) {
        auto* dlg = qobject_cast<CKDRenameColumnDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->combo()->currentText(), "Count");
        dlg->combo()->lineEdit()->selectAll();
        QTest::keyClicks(dlg->combo()->lineEdit(), "Amount");
        qobject_cast<QPushButton*>(dlg->GetDlgItem(IDOK))->click();
      } else if (id == kTemplateGotoLine) {
        auto* dlg = qobject_cast<CGotoLineDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->edit()->setText("3");
        qobject_cast<QPushButton*>(FindControl(dlg, IDOK))->click();
      } else if (id == kTemplateAddColumnQuick) {
        auto* dlg = qobject_cast<CKDAddColumnQuickDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->names()->setEditText("Owner");
        qobject_cast<QPushButton*>(dlg->GetDlgItem(IDOK))->click();
      } else {
        // An unexpected dialog is closed after the failure is noted, so that show() can return and
        // the test does not hang.
        ADD_FAILURE() << "unexpected dialog " << id;
        w->close();
      }
    });
    return show();
  });

  // Grid column 2 is field 1, "Count", so that is the name the dialog starts with and the title
  // that changes.
  grid.column_selection().set(2);
  ASSERT_TRUE(grid.RunCommand(gcmd::kRename));
  EXPECT_EQ(set.get_col_title(1), "Amount");

  ASSERT_TRUE(grid.RunCommand(gcmd::kEditGoto));
  EXPECT_EQ(grid.opened, "2,1");

  EXPECT_EQ(grid.RunAddColumnQuick(2), IDOK);
  EXPECT_EQ(set.col_count(), 3);
  EXPECT_EQ(set.get_col_title(2), "Owner");
  // The new field is the last in the list, number 2, but it is shown at grid column 2, where it
  // was asked for.
  EXPECT_EQ(grid.VieldToField(2), 2);
  // The record has not been cleared in between, so it holds one dialog for each of the three
  // commands, in the order they ran.
  ASSERT_EQ(answers.asked().size(), 3u);
  EXPECT_EQ(answers.asked()[2].id, kTemplateAddColumnQuick);
}


// The shell's About, Options and View Log reach these dialogs; the host
// takes the mailed copies of the log with it.
TEST_F(DialogsTest, TheShellsHostRunsTheDialogs) {
  Answers answers;
  // All three are answered by id without being worked. The options sheet asks under 214, and
  // cancelling it leaves the settings alone.
  answers.answer(kTemplateAbout, IDOK).answer(214, IDCANCEL).answer(kTemplateLogDialog, IDOK);
  // Declared outside the block so that the path can still be checked after the host is gone.
  std::string copy;
  {
    // The host's lifetime is what is tested: its destructor, at the end of the block, must delete
    // the mailed copies of the log.
    KDDocsDialogHost host;
    host.About(nullptr);
    host.Options(nullptr);
    host.ViewLog(nullptr);
    ASSERT_EQ(answers.asked().size(), 3u);
    EXPECT_EQ(answers.asked()[0].id, kTemplateAbout);
    EXPECT_NE(answers.asked()[0].text.find("kd-linux-release-"), std::string::npos);
    EXPECT_EQ(answers.asked()[1].id, 214);
    EXPECT_EQ(answers.asked()[1].caption, "Options");
    EXPECT_EQ(answers.asked()[2].id, kTemplateLogDialog);
    // Writes a copy directly, without mailing. An empty path would mean that it could not be
    // written, and the check after the block would then prove nothing.
    copy = WriteLogMailCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_TRUE(std::filesystem::exists(copy));
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
