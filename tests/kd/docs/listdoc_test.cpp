// The list document without a server: saving with the export beside it,
// the close question, the command table, undo, and the report of unknown
// elements. Boxes are answered through the prompter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "platform/BoxStyle.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"

namespace {

using engine_test::slurp;
using engine_test::spit;
namespace fs = std::filesystem;

// Fixture for the tests that need no server: a running desktop on a fresh engine, with every box
// answered from a script. Posted lists are therefore written as files and opened, not sent
// anywhere, and the prompter's record of what was asked is as much a result as the return values.
class ListDoc : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The engine has to be up before the desktop starts; documents are then made on docs_app().
    StartDesktop();
  }
  void TearDown() override { StopDesktop(); }

  // A new list document titled with one column and a row.
  std::unique_ptr<CKDListDoc> new_doc(const std::string& title) {
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(test_support::NewMilkList(*doc, title));
    return doc;
  }
  // A posted list M1L<n> of the fixture's account in a file, opened.
  std::unique_ptr<CKDListDoc> posted_doc(int n, int updates = 1, const std::string& extra = "") {
    std::string path = listdir + "posted" + std::to_string(n) + ".qns";
    // The title goes into the XML already escaped, so the opened list is titled "Shared <one>".
    // Boxes that show it in HTML must escape it again, which the close question test relies on.
    spit(path, test_support::posted_list_xml(1, n, "Shared &lt;one&gt;", "editor", updates, 0,
                                             extra));
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(doc->OnOpenDocument(path));
    return doc;
  }
  // Asks the document for a command's state as a menu would. An id that the document does not
  // handle fails the test and prints the id.
  CommandState command(CKDListDoc& doc, int id) {
    CommandState s;
    EXPECT_TRUE(doc.OnUpdateCommand(id, s)) << id;
    return s;
  }
  // The ids of the boxes shown since the last clear, in order. Comparing the whole vector also
  // proves that no further box came up.
  std::vector<int> asked_ids() const {
    std::vector<int> ids;
    for (const PromptRequest& r : prompter.asked()) ids.push_back(r.id);
    return ids;
  }

  CRegConfig& config() { return *config_ptr; }
  ScriptedPrompter prompter;
};

TEST_F(ListDoc, SavingWritesTheCsvBesideAndACsvThatCannotBeWrittenOnlyReports) {
  auto doc = new_doc("a");
  qtest::SpyFrame frame;
  qtest::SpyView view;
  frame.show(*doc, view);
  ASSERT_TRUE(doc->IsModified());
  doc->OnCommand(ID_FILE_SAVE);
  const std::string qns = doc->list()->get_filename();
  EXPECT_EQ(fs::path(qns).filename(), "a.qns");
  EXPECT_EQ(doc->GetPathName(), qns);
  // The export holds a header line with the column name, then one line for each row.
  EXPECT_EQ(slurp(listdir + "a.csv"), "Name\nmilk\n");
  EXPECT_FALSE(doc->IsModified());
  // With nothing left to save the command reports why it is disabled, so the state is checked
  // through its reason.
  EXPECT_EQ(command(*doc, ID_FILE_SAVE).reason_id, IDS_REASON_ALL_SAVED);
  EXPECT_EQ(frame.errors_shown, 0);
  EXPECT_GE(view.commits, 1);  // pending edits went in first

  fs::remove(listdir + "a.csv");
  // A directory under the export's name makes the file impossible to create, while the ".qns"
  // beside it can still be written.
  fs::create_directory(listdir + "a.csv");
  doc->list()->set_cell_text(0, 0, "bread");
  // The save counts as done because the list itself reached the disk; the failed export only
  // leaves an error on the thread.
  EXPECT_TRUE(doc->OnSaveDocument());
  EXPECT_NE(slurp(qns).find("bread"), std::string::npos);
  ASSERT_TRUE(any_errors());
  EXPECT_EQ(thread_errors().get(-1)->code(), kErrCantCreateListFile);
  // Errors wait on the thread until the command ends. Here that takes the frame's count from 0 to
  // 1, and the message names the file that failed.
  doc->EndCommand();
  EXPECT_EQ(frame.errors_shown, 1);
  ASSERT_FALSE(frame.errors_seen.empty());
  EXPECT_NE(frame.errors_seen.back().find("a.csv"), std::string::npos);

  // With the export off no ".csv" is touched.
  config().set_bool("Settings", "AutoExport", false);
  doc->list()->set_cell_text(0, 0, "butter");
  EXPECT_TRUE(doc->OnSaveDocument());
  // The directory still stands in the way of "a.csv", so an attempt to export would have left an
  // error here.
  EXPECT_FALSE(any_errors());
  doc->OnCloseDocument();
}

TEST_F(ListDoc, AnUntitledListIsNamedFromTheTemplateWordOnSave) {
  config().set_string("Settings", "TemplateDateFmt", "yyyy");
  // The changed date format has to be loaded into the application settings before the title is
  // made from it.
  theAppSettings().Load(config());
  auto doc = new_doc("");
  ASSERT_TRUE(doc->OnSaveDocument());
  // What follows the 14 characters of "Untitled List " is the date. With the format "yyyy" it has
  // four characters, and checking the length rather than the value keeps the test independent of
  // the current year.
  std::string year = doc->GetListTitle().substr(std::string("Untitled List ").size());
  EXPECT_EQ(doc->GetListTitle().rfind("Untitled List ", 0), 0u) << doc->GetListTitle();
  EXPECT_EQ(year.size(), 4u) << doc->GetListTitle();
  doc->OnCloseDocument();
}

// Runs the close question over a table: a local list, one with another user, one with visitor
// access, and a posted list with an unposted change. No still saves the list and lets it close;
// Cancel stops the close and leaves the list modified.
TEST_F(ListDoc, SaveModifiedAsksByWhatTheListHolds) {
  struct Case {
    const char* what;
    int question;  // 0: none
    int answer;
    bool result;
    bool saved;
  };
  const Case cases[] = {
      {"plain", 0, 0, true, true},
      {"users", IDW_LOCAL_WITH_USERS, IDNO, true, true},
      {"visitors", IDW_LOCAL_WITH_VISITORS, IDCANCEL, false, false},
      {"posted", IDW_NEEDS_POST, IDNO, true, true},
      {"posted", IDW_NEEDS_POST, IDCANCEL, false, false},
  };
  // Raised before each case, so the two posted cases get the numbers 24 and 25 and each opens its
  // own file and identifier pair.
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.answer));
    ++n;
    prompter.clear();
    if (c.question != 0) prompter.answer(c.question, c.answer);
    std::unique_ptr<CKDListDoc> doc;
    if (std::string(c.what) == "posted") {
      doc = posted_doc(n);
      doc->list()->set_cell_text(0, 0, "changed");
    } else {
      doc = new_doc(std::string("Close ") + c.what);
      if (std::string(c.what) == "users") doc->SetUser("ann@example.com", "Ann", role_editor);
      if (std::string(c.what) == "visitors") doc->SetVisitorAccess(1, 0, 0);
    }
    EXPECT_EQ(doc->SaveModified(), c.result);
    // The plain list must ask nothing, so its expected vector is empty.
    EXPECT_EQ(asked_ids(), c.question != 0 ? std::vector<int>{c.question} : std::vector<int>{});
    EXPECT_EQ(doc->IsModified(), !c.saved);
    if (!prompter.asked().empty()) {
      // "$title$" is the escaped display title.
      const std::string& text = prompter.asked().back().text;
      EXPECT_EQ(text.find("$title$"), std::string::npos) << text;
      if (std::string(c.what) == "posted") {
        EXPECT_NE(text.find("Shared &lt;one&gt;"), std::string::npos) << text;
      }
    }
    doc->DeleteContents();
  }

  // A pristine list asks nothing and saves nothing.
  prompter.clear();
  auto pristine = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(pristine->OnNewDocument());
  EXPECT_TRUE(pristine->SaveModified());
  EXPECT_TRUE(prompter.asked().empty());
  // Without a file name the list was never written.
  EXPECT_TRUE(pristine->list()->get_filename().empty());
}

TEST_F(ListDoc, CommandsAreDisabledWithTheirReasons) {
  auto local = new_doc("Local");
  EXPECT_TRUE(command(*local, ID_LIST_POST).enabled);
  EXPECT_EQ(command(*local, ID_LIST_RETRIEVE).reason_id, IDS_REASON_NOT_POSTED);
  EXPECT_EQ(command(*local, ID_LIST_RESIGN_KEEP).reason_id, IDS_REASON_NOT_POSTED);
  local->list()->set_stock(true);
  EXPECT_EQ(command(*local, ID_LIST_POST).reason_id, IDS_REASON_STOCK_TEMPLATE);
  // Being stock is not enough to count as a template: "Local" gives 0 although it is stock. With
  // the title "Shop Template" the same list gives 2 while it is stock and 1 once it is not.
  EXPECT_EQ(local->IsTemplate(), 0);
  local->SetListTitle("Shop Template");
  EXPECT_EQ(local->IsTemplate(), 2);
  local->list()->set_stock(false);
  EXPECT_EQ(local->IsTemplate(), 1);

  auto posted = posted_doc(31, 2);  // S2 is another user's, unread
  EXPECT_EQ(command(*posted, ID_LIST_POST).reason_id, IDS_REASON_ALL_POSTED);
  EXPECT_TRUE(command(*posted, ID_LIST_RETRIEVE).enabled);
  EXPECT_TRUE(command(*posted, ID_LIST_ACK_ONE).enabled);
  // Nothing has been acknowledged yet, so there is nothing to take back. Acknowledging all below
  // turns the three commands round.
  EXPECT_FALSE(command(*posted, ID_LIST_UNACK).enabled);
  posted->OnCommand(ID_LIST_ACK_ALL);
  EXPECT_EQ(command(*posted, ID_LIST_ACK_ONE).reason_id, IDS_REASON_ALL_ACKNOWLEDGED);
  EXPECT_EQ(command(*posted, ID_LIST_ACK_ALL).reason_id, IDS_REASON_ALL_ACKNOWLEDGED);
  EXPECT_TRUE(command(*posted, ID_LIST_UNACK).enabled);
  EXPECT_TRUE(posted->IsPosted());
  EXPECT_TRUE(posted->HasColumnPositions() == posted->list()->has_col_positions());
  // The state file is named after the identifier pair, not after the list's own file, which is
  // "posted31.qns".
  EXPECT_EQ(posted->GetStatePath(), userdir + "M1L31.qnl");
}

TEST_F(ListDoc, UndoByTheStateOfTheNewestChange) {
  // Nothing to undo, then an unsaved change, then a saved one.
  auto empty = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(empty->OnNewDocument());
  // Errors left from earlier steps would hide whether Undo itself reported one.
  clear_errors();
  EXPECT_FALSE(empty->Undo());
  ASSERT_TRUE(any_errors());
  EXPECT_EQ(thread_errors().get(-1)->code(), kErrNothingToUndo);
  clear_errors();

  auto doc = new_doc("Undo");
  ASSERT_TRUE(doc->OnSaveDocument());
  prompter.clear();

  // Two separate changes outside a group make two undo steps, so one Undo goes back from "two" to
  // "one" and not to the empty description.
  doc->list()->set_description("one");
  doc->list()->set_description("two");
  ASSERT_TRUE(doc->Undo());  // unsaved: no question
  EXPECT_EQ(doc->GetDescription(), "one");
  EXPECT_TRUE(prompter.asked().empty());

  // Saving turns the remaining change to "one" into a saved one, and from here Undo asks first. No
  // returns false and keeps the description; Yes takes it back to empty.
  ASSERT_TRUE(doc->OnSaveDocument());
  prompter.answer(IDW_UNDO_SAVED, IDNO);
  EXPECT_FALSE(doc->Undo());
  EXPECT_EQ(doc->GetDescription(), "one");
  prompter.answer(IDW_UNDO_SAVED, IDYES);
  EXPECT_TRUE(doc->Undo());
  EXPECT_EQ(doc->GetDescription(), "");
  // Two questions for three undos: the unsaved change was undone without one.
  EXPECT_EQ(asked_ids(), (std::vector<int>{IDW_UNDO_SAVED, IDW_UNDO_SAVED}));

  auto posted = posted_doc(32);
  clear_errors();
  // A change that has been posted cannot be undone at all, and the error differs from the one for
  // an empty history.
  EXPECT_FALSE(posted->Undo());
  EXPECT_EQ(thread_errors().get(-1)->code(), kErrUndoPosted);
  clear_errors();
}

TEST_F(ListDoc, ChangeGroupsBecomeOneUndoStep) {
  auto doc = new_doc("Groups");
  // The mark remembers where the group starts, and EndChangeGroup needs it to join the changes
  // made since then. Without the group, the single Undo below would take back only the title.
  int mark = doc->BeginChangeGroup();
  doc->list()->set_description("a");
  doc->list()->set_title("b");
  doc->EndChangeGroup(mark);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->GetDescription(), "");
  EXPECT_EQ(doc->GetListTitle(), "Groups");
  EXPECT_EQ(doc->GetRedoLevel(), 0);
  ASSERT_TRUE(doc->Redo());
  EXPECT_EQ(doc->GetListTitle(), "b");
}

TEST_F(ListDoc, UnknownElementsAreReportedOnce) {
  auto doc = posted_doc(33, 1, "<sparkle level=\"3\"/>\n");
  // One unknown element comes from the file and one is added by hand. The "<" in its name shows
  // whether the report escapes it in both places where it is used.
  doc->list()->add_unknown_element("x<y");
  config_ptr->set_string("Web", "NewFeatureURL", "https://www.example.org/new");
  prompter.answer(IDW_UNKNOWNS, IDOK);
  // Starting from seq 0 covers the whole list, so both names appear in a single box.
  doc->ReportElementMessages(0);
  ASSERT_EQ(asked_ids(), std::vector<int>{IDW_UNKNOWNS});
  const std::string& text = prompter.asked()[0].text;
  EXPECT_NE(text.find(">x&lt;y</a>"), std::string::npos) << text;
  // Inside the link's address the name is percent-encoded, "x<y" becoming "x%3Cy", and the "&"
  // between the parameters is written as "&amp;" because the address stands in HTML. The link's
  // text has "x&lt;y" instead.
  EXPECT_NE(text.find("code=x%3Cy&amp;ver="), std::string::npos) << text;
  EXPECT_NE(text.find(">sparkle</a>"), std::string::npos) << text;
  EXPECT_EQ(text.find("$elmsgs$"), std::string::npos);
  // The next task starts at the list's seq: nothing more to say.
  prompter.clear();
  doc->ReportElementMessages(doc->list()->get_seq());
  EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(ListDoc, FrameTitleFollowsTheList) {
  auto doc = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(doc->OnNewDocument());
  // Without a title the frame and the display title use different placeholder texts. Setting a
  // title replaces the frame's at once, with no save needed.
  EXPECT_EQ(doc->GetTitle(), "[New List]");
  EXPECT_EQ(doc->GetDisplayTitle(), "Untitled list");
  doc->SetListTitle("Groceries");
  EXPECT_EQ(doc->GetTitle(), "Groceries");
}

}  // namespace
