// The log viewer: its list, saving the log and mailing it.
#include <sys/stat.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/kd/docs/KDLogDialog.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "platform/CommandRunner.h"
#include "tests/kd/docs/dialogs_support.h"

namespace {

using dialogs_test::Answers;
using dialogs_test::DialogsTest;
using dialogs_test::text_of;

// Records what would run instead of running it.
struct FakeRunner : CommandRunner {
  // Makes this object the process-wide command runner for as long as it lives. The destructor sets
  // the runner back to null rather than to an earlier one, so fakes must not be nested.
  FakeRunner() { set_command_runner(this); }
  ~FakeRunner() override { set_command_runner(nullptr); }
  // Keeps the program and arguments for later checks and looks at the attachment while the call is
  // running. The test has to look here because a failed send deletes the copy before the click
  // returns. The attachment is the last argument but one, just before the address.
  CommandResult run(const std::string& program, const std::vector<std::string>& args, int, bool,
                    size_t) override {
    this->program = program;
    this->args = args;
    if (!args.empty()) {
      struct stat st {};
      // The mask keeps the permission bits and drops the file type, so a regular file's 0100600 is
      // recorded as 0600. A path that cannot be examined gives -1, which no expected mode equals.
      attachment_mode = ::stat(args[args.size() - 2].c_str(), &st) == 0 ? st.st_mode & 0777 : -1;
      folder_mode = ::stat(std::filesystem::path(args[args.size() - 2]).parent_path().parent_path().c_str(),
                           &st) == 0
                        ? st.st_mode & 0777
                        : -1;
    }
    // The test fills in the result before it clicks. The same one is returned for each call until
    // the test changes it.
    return result;
  }
  std::string program;
  std::vector<std::string> args;
  int attachment_mode = -1;
  int folder_mode = -1;
  CommandResult result;
};

// ------------------------------------------------------------ log viewer

std::vector<std::string> column(QTreeWidget* list, int c) {
  // Reads one column in item order from the top, so a comparison checks the order of the rows as
  // well as their texts.
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    out.push_back(list->topLevelItem(i)->text(c).toStdString());
  return out;
}

TEST_F(DialogsTest, LogViewerListsOrdersAndClears) {
  {
    // The block ends this dialog before anything is logged. With an empty log there is nothing to
    // save or clear, but mailing stays possible.
    CKDLogDialog empty;
    EXPECT_FALSE(empty.Prepare());
    EXPECT_EQ(empty.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(empty.GetDlgItem(kIdSaveLog)->isEnabled());
    EXPECT_FALSE(empty.GetDlgItem(kIdClearLog)->isEnabled());
    EXPECT_TRUE(empty.GetDlgItem(kIdMailLog)->isEnabled());
  }
  // The markup in the first text is used twice: the list must show it unchanged, and the message
  // box must show it escaped. The three entries are logged back to back and may carry the same
  // date and time, so the order expected below cannot rest on those texts.
  jsyslog_text(kLogError, "first <b>bold</b> & more");
  jsyslog_text(kLogInfo, "second");
  jsyslog_text(kLogDebug, "third");
  CKDLogDialog dlg;
  EXPECT_FALSE(dlg.Prepare());
  dlg.show();
  // Header sections and item rectangles are clicked by coordinates below, so the window has to be
  // laid out first.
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
  // Aims at a point 5 pixels inside the section and halfway down the header, in the viewport's
  // coordinates, because that is the widget that receives the click.
  auto click_header = [&](int section) {
    QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  // The list starts with the oldest entry first, so the first click on Date turns it round and the
  // second one turns it back. The click on section 2 in between must leave "third" on top.
  click_header(0);
  EXPECT_EQ(column(list, 3), (std::vector<std::string>{"third", "second", order[0]}));
  click_header(2);  // other headers do nothing
  EXPECT_EQ(column(list, 3)[0], "third");
  click_header(0);
  EXPECT_EQ(column(list, 3), order);

  Answers answers;
  answers.answer(IDS_LOG_MESSAGE_CAPTION, IDOK);
  // The second click on Date has put "first" back on top, so item 0 is the entry with the markup.
  QRect row = list->visualItemRect(list->topLevelItem(0));
  // A user's double click starts with a click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  // The click and the double click together must open one box, not two.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].caption, "Log Message");
  // The box takes HTML, so the message has to be escaped: "<b>" arrives as "&lt;b&gt;" and "&" as
  // "&amp;".
  EXPECT_NE(answers.asked()[0].text.find("first &lt;b&gt;bold&lt;/b&gt; &amp; more"),
            std::string::npos)
      << answers.asked()[0].text;

  // Clearing empties the log itself as well as the list on show, and Save goes off again as in the
  // empty dialog above.
  qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdClearLog))->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(jsyslog_entries().empty());
  EXPECT_FALSE(dlg.GetDlgItem(kIdSaveLog)->isEnabled());
}

TEST_F(DialogsTest, SaveLogNewAppendReplaceCancelAndFailure) {
  jsyslog_text(kLogWarning, "disk nearly full");
  // The expected line is formatted from the logged entry itself, so the test needs no knowledge of
  // its time. Entry 0 is the one just written because the fixture cleared the log.
  const std::string line = jsyslog_entries().at(0).format() + "\n";
  CKDLogDialog dlg;
  ASSERT_FALSE(dlg.Prepare());
  auto* save = qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdSaveLog));
  Answers answers;
  const std::string path = dir_ / "saved.log";

  // Each file dialog takes one list of paths from the front of this queue, so the path must be
  // there before the click.
  answers.paths_to_give.push_back({path});
  save->click();
  EXPECT_EQ(dir_.read("saved.log"), line);
  EXPECT_TRUE(answers.asked().empty());  // a new file needs no question
  ASSERT_EQ(answers.path_requests.size(), 1u);
  EXPECT_EQ(answers.path_requests[0].kind, PromptRequest::kSaveFile);
  struct stat st {};
  // The new file must be readable and writable by its owner alone. Under a common umask such as
  // 022 a plainly created file would be 0644, so the dialog has to ask for 0600.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    int answer;
    std::string after;
  } cases[] = {
      {IDYES, "old\n" + line},  // appended
      {IDNO, line},             // replaced
      {IDCANCEL, "old\n"},      // untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The file is written afresh in each round. It then exists, which brings up the question, and
    // what the previous answer left in it cannot affect this one.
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
  // A path below a regular file cannot be created, so this save fails at opening. The message must
  // name the full path.
  answers.clear();
  answers.answer(1505, IDOK);
  answers.paths_to_give.push_back({dir_ / "plain/saved.log"});
  save->click();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, 1505);
  EXPECT_NE(answers.asked()[0].text.find(dir_ / "plain/saved.log"), std::string::npos)
      << answers.asked()[0].text;
  // An empty list stands for a cancelled file dialog. It may be queued before clear(), which
  // belongs to the base class and does not touch this queue.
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
  // The fake has to be in place before the first click, or the click would go to whatever runner
  // is installed.
  FakeRunner runner;
  Answers answers;
  // The answers are scripted once for the whole test. The loop below calls clear() in each round
  // and relies on it to forget the questions asked, not these answers.
  answers.answer(IDS_LOG_MAIL_SENT, IDOK).answer(1601, IDOK).answer(1602, IDOK);

  runner.result.started = true;
  runner.result.finished = true;
  runner.result.exit_code = 0;
  mail->click();
  EXPECT_EQ(runner.program, "xdg-email");
  const std::vector<std::string>& a = runner.args;
  ASSERT_GE(a.size(), 8u);
  // Gives the argument that follows a flag. The loop stops one short of the end, so a flag in last
  // place has no value and gives "(none)", as a missing flag does.
  auto after = [&](const std::string& flag) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == flag) return a[i + 1];
    return std::string("(none)");
  };
  EXPECT_EQ(after("--subject"), LoadString(IDS_LOG_MAIL_SUBJECT));
  EXPECT_EQ(after("--body"), LoadString(IDS_LOG_MAIL_BODY));
  EXPECT_EQ(a.back(), LoadString(IDS_SUPPORT_ADDRESS));
  // This is a copy of the string, so it still names the first attachment after later clicks have
  // replaced the runner's arguments.
  const std::string attachment = after("--attach");
  const std::string runtime = ::getenv("XDG_RUNTIME_DIR");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The variable must be set where the tests run.
  EXPECT_EQ(attachment.rfind(runtime + "/quarnel-mail/", 0), 0u) << attachment;
  EXPECT_EQ(std::filesystem::path(attachment).filename(), ProposedLogName());
  EXPECT_EQ(runner.attachment_mode, 0600);
  EXPECT_EQ(runner.folder_mode, 0700);
  // After a successful start the copy stays on disk, so its content can still be read here.
  // RemoveLogMailCopies then deletes it.
  std::ifstream in(attachment);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), line);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, IDS_LOG_MAIL_SENT);
  RemoveLogMailCopies();
  EXPECT_FALSE(std::filesystem::exists(attachment));

  // A program that did not start and one that ended with 3 share error 1601. Another nonzero code
  // gives 1602 with the code in its text, so 4 must appear as "<B>4</B>".
  struct Case {
    bool started;
    int exit_code;
    int error;
    const char* text;
  } cases[] = {{false, -1, 1601, "1601"},
               {true, 3, 1601, "1601"},  // xdg-email found no mail program
               {true, 4, 1602, "<B>4</B>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    answers.clear();
    runner.result.started = c.started;
    runner.result.exit_code = c.exit_code;
    mail->click();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].id, c.error);
    EXPECT_NE(answers.asked()[0].text.find(c.text), std::string::npos) << answers.asked()[0].text;
    // The style also carries other bits, such as the buttons, so the mask leaves the icon alone to
    // compare.
    EXPECT_EQ(answers.asked()[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
    // The mail program never got it: the copy is gone at once.
    EXPECT_FALSE(std::filesystem::exists(runner.args[runner.args.size() - 2]));
  }
  RemoveLogMailCopies();
}

}  // namespace
