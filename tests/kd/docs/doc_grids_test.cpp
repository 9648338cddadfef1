// The grids of the document windows and the frames' document host: the
// directory's grid opens what is selected (reviving a struck row), a
// list's grid tells who set a cell, and the host keeps the directory
// document while its window comes and goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/UpdateInfo.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDDocGrids.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/base/command_ids.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/res/string_ids.h"
#include "client/kd/res/strings.h"
#include "core/Boolset.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/recording_runner.h"
#include "tests/kd/thread_support.h"
#include "tests/support/doc_harness.h"

namespace {

using engine_test::slurp;
using engine_test::spit;

// Fixture for two kinds of test. Some build a grid directly on a document, with the spy host,
// measurer and style held here; others take the grid out of a real window that the host or the app
// opened. The host is a plain pointer that the fixture never deletes.
class DocGrids : public qtest::FrameTest {
 protected:
  // The base goes first. A fatal failure here makes gtest skip the test body, so a body may count
  // on the viewers being loaded.
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    host = install_frames_host();
  }
  void TearDown() override {
    FrameTest::TearDown();
  }

  // A permanent list of mine in a file the directory knows, its row there
  // struck.
  void struck_in_directory(const std::string& name, int list, const std::string& title,
                           CKDDirDoc*& dir, int& row) {
    // The name is appended as it stands, so listdir has to end with a separator.
    const std::string file = listdir + name;
    spit(file, engine_test::permanent_list_xml(1, list, title, {"me@example.com"}));
    dir = host->directory();
    ASSERT_NE(dir, nullptr);
    { KListClaim seen = open(file); ASSERT_TRUE(seen); }
    // The claim on the list ended with its block, so the directory has to know the file although
    // nothing here holds the list any more.
    dir->UpdateFromOpenLists();
    row = dir->FindByFileName(file);
    // A fatal assertion leaves only this helper, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE; without that they would go on with a null dir or a
    // row of -1.
    ASSERT_GE(row, 0);
    ASSERT_TRUE(dir->SetRowState(row, STATE_STRUCK));
  }

  ScriptedPrompter prompter;
  KDFramesHost* host = nullptr;
  grid_test::SpyHost grid_host;
  FixedMeasurer measurer;
  StyleMetrics style;
};

TEST_F(DocGrids, DirectoryGridOpensTheSelectionAndRevivesAStruckRow) {
  CKDDirDoc* dir = nullptr;
  int row = -1;
  ASSERT_NO_FATAL_FAILURE(struck_in_directory("groceries.qns", 9, "Groceries", dir, row));

  CKDDirGrid grid(*dir, grid_host, measurer, style);
  EXPECT_FALSE(grid.AllowsCellSelection());
  // Struck rows are switched on before the lines are refreshed, so that the struck row gets a
  // line. RowToLine answers below zero for a row that has none, and there would be nothing to
  // click.
  grid.set_show_struck(true);
  grid.BuildDefaultVields();
  grid.RefreshLines(0);
  const int line = grid.RowToLine(row);
  ASSERT_GE(line, 0);
  // The selection counts in table rows, the double click below in grid lines. Sorting and hidden
  // rows can make the two differ, hence the translation by RowToLine.
  Boolset rows;
  rows.set(row, true);
  grid.SetSelectedRows(rows);
  // Emptied so that the last call looked at below comes from the double click and not from
  // building the grid or selecting.
  grid_host.calls.clear();
  grid.OnLineDblClk(line, 0, CKDGrid::kHitCell, 0, GPoint{});
  EXPECT_EQ(dir->GetRowState(row), STATE_LIVE);
  EXPECT_EQ(grid_host.calls.back(), "ReportPendingErrors");
  CKDListFrame* frame = test_support::ListFrameTitled("Groceries");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->windowTitle(), "Groceries - Quarnel");
  // The tags around the variable are the template's own and stay as they are; only $title$ is
  // replaced, here by the directory's title.
  EXPECT_EQ(grid.SubstitutePrintVariables("<b>$title$</b>", 1), "<b>My Lists</b>");
}

// The tip's time reads as the directory window's "Updated" column shows
// times; without that window, in the default form.
TEST_F(DocGrids, ListGridTipShowsTheTimeAsTheDirectorysUpdatedColumn) {
  const std::string file = listdir + "tipped.qns";
  spit(file, engine_test::permanent_list_xml(1, 12, "Tipped",
                                             {"me@example.com", "ann@example.com"}));
  auto doc = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(doc->OnOpenDocument(file));
  CKDListGrid grid(*doc, grid_host, measurer, style);
  const std::string lead = "revision 2 by ann@example.com<br>from ";
  // Taken while no directory window exists, so it holds the default form of the time. The same
  // text has to come back once the window is gone.
  const std::string plain = grid.GetCellTipText(1, 0);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the tip begins with the lead.
  ASSERT_EQ(plain.rfind(lead, 0), 0u) << plain;

  ASSERT_NE(host->directory(), nullptr);
  auto* frame = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(frame, nullptr);
  auto* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  // "Updated" is not among the default columns: a column of its type
  // answers for it.
  CKDGrid& dir_grid = window->grid();
  ASSERT_LT(dir_grid.FieldToVield(kDirUpdated), 0);
  CKDTValViewer* asked = app->GetDirColumnViewer(kDirUpdated, true);
  ASSERT_NE(asked, nullptr);
  // The viewer the app handed out is looked up by address among the grid's columns, which shows
  // which column answered for the absent one. If none matches, vield stays -1 and the test stops.
  int vield = -1;
  for (int i = 0; i < dir_grid.VieldCount(); ++i)
    if (&dir_grid.GetVield(i).viewer() == asked) vield = i;
  ASSERT_GE(vield, 0);
  EXPECT_EQ(dir_grid.GetVield(vield).type, tc_timepoint);
  // Giving that column another viewer has to change what the app hands out, so the app is asked
  // again rather than the old pointer being used.
  dir_grid.GetVield(vield).SetViewer(CreateViewerByName("timestamp"));
  ASSERT_EQ(app->GetDirColumnViewer(kDirUpdated, true),
            &dir_grid.GetVield(vield).viewer());
  TUpdateInfo info;
  // Revision 2 is the one the tip names, so its time put through the column's viewer has to give
  // exactly the tail of the tip.
  ASSERT_TRUE(doc->GetRevisionInfo(2, info));
  std::string shown;
  const TValTimepoint when(info.time);
  ASSERT_TRUE(dir_grid.GetVield(vield).viewer().MakeText(&when, nullptr, shown));
  // MatchesRegex has to match the whole text, so a form with seconds or a different order of the
  // date would fail.
  EXPECT_THAT(shown, ::testing::MatchesRegex("2006-06-0[1-3] [0-9][0-9]:[0-9][0-9]"));
  EXPECT_EQ(grid.GetCellTipText(1, 0), lead + shown);
  // Were the default form the same as the column's, the check above would pass without the window
  // having any effect.
  EXPECT_NE(plain, lead + shown);

  // The column viewer goes with the window, and the tip falls back to the default form. dir_grid
  // and asked came from this frame, so nothing after this may touch them.
  delete frame;
  EXPECT_EQ(app->GetDirColumnViewer(kDirUpdated, true), nullptr);
  EXPECT_EQ(grid.GetCellTipText(1, 0), plain);
  doc->OnCloseDocument();
}

TEST_F(DocGrids, EnterInTheDirectoryWindowRevivesAStruckRowAndOpensIt) {
  CKDDirDoc* dir = nullptr;
  int row = -1;
  ASSERT_NO_FATAL_FAILURE(struck_in_directory("chores.qns", 11, "Chores", dir, row));
  auto* frame = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(frame, nullptr);
  frame->show();
  auto* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  CKDGrid& grid = window->grid();
  grid.set_show_struck(true);
  grid.RefreshLines(0);
  Boolset rows;
  rows.set(row, true);
  grid.SetSelectedRows(rows);
  // Return acts on the selected rows, so the window itself has to see the selection before the key
  // is sent.
  ASSERT_TRUE(window->HasRowSelection());
  window->setFocus();
  QTest::keyClick(window, Qt::Key_Return);
  // Lets whatever the key press queued run before the results are checked.
  QApplication::processEvents();
  EXPECT_EQ(dir->GetRowState(row), STATE_LIVE);
  EXPECT_NE(test_support::ListFrameTitled("Chores"), nullptr);
}

TEST_F(DocGrids, ListGridTipNamesTheUpdateThatSetTheCell) {
  const std::string file = listdir + "shared.qns";
  spit(file, engine_test::permanent_list_xml(1, 5, "Shared",
                                             {"me@example.com", "ann@example.com"}));
  auto doc = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(doc->OnOpenDocument(file));
  // The frame's title is not the list's: pages carry the list's.
  doc->SetTitle("[Untitled list]");
  CKDListGrid grid(*doc, grid_host, measurer, style);
  // Row 2 was set by Ann's update, the second.
  const std::string tip = grid.GetCellTipText(1, 0);
  EXPECT_EQ(tip.rfind("revision 2 by ann@example.com<br>from ", 0), 0u) << tip;
  // The prefix alone would also match a tip that ends after "from "; being longer proves that some
  // time follows.
  EXPECT_GT(tip.size(), std::string("revision 2 by ann@example.com<br>from ").size());
  EXPECT_EQ(grid.GetCellTipText(-1, 0), "");
  EXPECT_EQ(grid.GetCellTipText(1, -1), "");
  // Pages are counted from 0 but printed from 1: page 1 gives "p2".
  EXPECT_EQ(grid.SubstitutePrintVariables("$title$ p$page$", 1), "Shared p2");
  EXPECT_EQ(grid.GetPrintTitle(), "Shared");
  // A name is text in the tip's HTML.
  const std::string marked = listdir + "marked.qns";
  // The entities are undone when the XML is read, so the member's name is really <b>ann</b>. The
  // tip has to escape it again, or the name would show in bold.
  spit(marked, engine_test::permanent_list_xml(1, 6, "Marked",
                                               {"me@example.com", "&lt;b&gt;ann&lt;/b&gt;"}));
  auto other = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(other->OnOpenDocument(marked));
  CKDListGrid marked_grid(*other, grid_host, measurer, style);
  EXPECT_EQ(marked_grid.GetCellTipText(1, 0).rfind("revision 2 by &lt;b&gt;ann&lt;/b&gt;<br>", 0),
            0u)
      << marked_grid.GetCellTipText(1, 0);
  other->OnCloseDocument();
  // A title is text, never markup, and no variable is found inside it.
  doc->SetListTitle("Ann & <b>Bob</b> $page$");
  // The dollar signs become &#36; as well. Left alone, the $page$ inside the title could be taken
  // for a variable and turn into a page number.
  EXPECT_EQ(grid.SubstitutePrintVariables("$title$", 0),
            "Ann &amp; &lt;b&gt;Bob&lt;/b&gt; &#36;page&#36;");
  doc->OnCloseDocument();
}

// The pointer resting on any tool button of My Lists tells what it does,
// the "Q" at its end as well.
TEST_F(DocGrids, EveryToolButtonOfMyListsHasATip) {
  auto* frame = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(frame, nullptr);
  frame->show();
  frame->UpdateToolBar();
  ASSERT_NE(frame->tool_bar(), nullptr);
  // Proves that the loop met the logo button. With an empty tool bar the loop would check nothing,
  // and this flag would still fail the test.
  bool logo = false;
  for (int id : frame->tool_bar()->Commands()) {
    QAction* action = frame->tool_bar()->ActionOf(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_FALSE(action->toolTip().isEmpty()) << id;
    logo = logo || id == cmd::kLogo;
  }
  EXPECT_TRUE(logo);
  frame->close();
}

// My Lists builds its grid once when it opens, by the view it saved: its
// rows are read and sorted once, not by the default view and again by the
// saved one.
TEST_F(DocGrids, MyListsBuildsItsGridOnceByTheViewItSaved) {
  CKDDirDoc* dir = host->directory();
  ASSERT_NE(dir, nullptr);
  for (const auto& [name, id, title] : {std::tuple{"alpha.qns", 31, "Alpha"},
                                        std::tuple{"beta.qns", 32, "Beta"},
                                        std::tuple{"gamma.qns", 33, "Gamma"}}) {
    const std::string file = listdir + name;
    spit(file, engine_test::permanent_list_xml(1, id, title, {"me@example.com"}));
    KListClaim seen = open(file);
    ASSERT_TRUE(seen);
  }
  dir->UpdateFromOpenLists();
  // Opens My Lists by the app's command, as the menu does, and gives null unless the window is
  // visible. The grid belongs to that window, so the pointer has to be fetched anew after each
  // closing.
  auto shown_grid = [&]() -> CKDGrid* {
    EXPECT_TRUE(app->OnAppCommand(cmd::kMyLists));
    auto* frame = qobject_cast<CKDDirFrame*>(host->DirectoryWindow());
    if (frame == nullptr || !frame->isVisible()) return nullptr;
    auto* window = test_support::GridWindowOf(*frame);
    return window != nullptr ? &window->grid() : nullptr;
  };
  // Reads the titles in the order shown. Lines that stand for no row are skipped, and a hidden
  // title column gives an empty result.
  auto titles = [](CKDGrid& grid) {
    std::vector<std::string> out;
    const int v = grid.FieldToVield(kDirTitle);
    for (int line = 0; line < grid.LineCount() && v >= 0; ++line)
      if (grid.LineToRow(line) >= 0)
        out.push_back(grid.table()->get_cell_text(grid.LineToRow(line), kDirTitle));
    return out;
  };
  CKDGrid* grid = shown_grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rebuild_count(), 1);
  const int title = grid->FieldToVield(kDirTitle);
  ASSERT_GE(title, 0);
  // A direction of -1 sorts downwards, so Gamma comes first, the reverse of the order in which the
  // lists were added.
  grid->SortByVield(title, -1);
  EXPECT_EQ(titles(*grid), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
  host->DirectoryWindow()->close();
  // The host drops the window only once the closing has settled; asking for My Lists earlier could
  // bring back the old one.
  test_support::SettleClosedWindows();
  ASSERT_EQ(host->DirectoryWindow(), nullptr);

  grid = shown_grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rebuild_count(), 1);
  // The starting values are ones a restored sort can't have, so place 0 (the first sort key) and a
  // negative direction must come from the grid.
  int place = -1, direction = 0;
  EXPECT_TRUE(grid->GetSortPosition(grid->FieldToVield(kDirTitle), place, direction));
  EXPECT_EQ(place, 0);
  EXPECT_LT(direction, 0);
  EXPECT_EQ(titles(*grid), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
  host->DirectoryWindow()->close();
  test_support::SettleClosedWindows();
}

TEST_F(DocGrids, HostKeepsTheDirectoryWhileItsWindowComesAndGoes) {
  EXPECT_EQ(host->DirectoryWindow(), nullptr);
  EXPECT_EQ(host->CountOpenDocuments(), 0);
  QWidget* w = host->ShowDirectoryWindow();
  ASSERT_NE(w, nullptr);
  auto* frame = qobject_cast<CKDDirFrame*>(w);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(host->DirectoryWindow(), w);
  EXPECT_EQ(host->ShowDirectoryWindow(), w);
  frame->show();
  EXPECT_EQ(host->CountOpenDocuments(), 1);
  EXPECT_EQ(frame->objectName(), "qndir");
  EXPECT_EQ(frame->head()->PageCount(), 2);
  EXPECT_TRUE(frame->poll_timer().isActive());
  EXPECT_EQ(frame->poll_timer().interval(), 2000);

  CKDDirDoc* dir = host->directory();
  // A request task held it and let it go meanwhile.
  dir->Hold(true);
  dir->Hold(false);
  // Holding and letting go must not turn on deletion with the last window, or closing the frame
  // below would destroy the document the host still points to.
  EXPECT_FALSE(dir->auto_delete());
  frame->close();
  test_support::SettleClosedWindows();
  EXPECT_EQ(host->DirectoryWindow(), nullptr);
  EXPECT_EQ(host->CountOpenDocuments(), 0);
  EXPECT_EQ(host->directory(), dir);
  EXPECT_EQ(host->DirectorySet(), dir->dtset());
  ASSERT_NE(dir->GetViewStateRoot(), nullptr);
  // Closing the window left its view in the document, which is where it outlives the window.
  EXPECT_NE(dir->GetViewStateRoot()->child(kLastviewWindowSlot), nullptr);

  // The shell shows the host's window, not its own stand-in.
  app->ShowDirWindow();
  ASSERT_NE(host->DirectoryWindow(), nullptr);
  EXPECT_TRUE(host->DirectoryWindow()->isVisible());
  EXPECT_EQ(app->GetDirFrame(), host->DirectoryWindow());
}

TEST_F(DocGrids, AListWindowRunsTheGridThroughItsMenusKeysPrintingAndHelp) {
  const std::string file = listdir + "wired.qns";
  spit(file, engine_test::permanent_list_xml(1, 13, "Wired", {"me@example.com"}));
  ASSERT_TRUE(app->OpenDocumentFile(file));
  CKDListFrame* frame = test_support::ListFrameTitled("Wired");
  ASSERT_NE(frame, nullptr);
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  auto* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  CKDGrid& grid = window->grid();
  window->setFocus();
  QApplication::processEvents();
  // Commands sent to the frame below are meant for the grid, so its window has to be the active
  // pane first.
  ASSERT_EQ(frame->active_pane(), window);

  // The menus take their states from the grid's rules.
  EXPECT_FALSE(frame->UpdateCommand(gcmd::kViewRestoreColumn).enabled);
  EXPECT_TRUE(frame->UpdateCommand(gcmd::kViewDeletedItems).checked);
  EXPECT_EQ(frame->UpdateCommand(gcmd::kEditUndelete).enabled, false);
  // Hide needs a column selected. The menu bar is built after this because its items take their
  // states at the time of building.
  grid.selection().SelectColumnsTo(0, 0);
  const MenuModel bar = frame->BuildMenuBar();
  const MenuItem* hide = bar.FindCommand(gcmd::kHide);
  ASSERT_NE(hide, nullptr);
  EXPECT_FALSE(hide->grayed);
  EXPECT_TRUE(frame->OnCommand(gcmd::kHide));
  EXPECT_TRUE(frame->UpdateCommand(gcmd::kViewRestoreColumn).enabled);

  // Ctrl+C in the grid copies its selection to the system clipboard.
  grid.selection().ClearSelections();
  grid.selection().SelectRowsTo(0, 0);
  QApplication::clipboard()->clear();
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());

  // Printing reaches the grid: the print dialog is asked and cancelled.
  EXPECT_TRUE(frame->UpdateCommand(cmd::kFilePrintPreview).enabled);
  // The answer is scripted before the command runs, since the dialog is asked within it.
  // Cancelling still counts as handled and leaves no error behind.
  prompter.answer(cmd::kFilePrint, IDCANCEL);
  EXPECT_TRUE(frame->OnCommand(cmd::kFilePrint));
  ASSERT_FALSE(prompter.asked().empty());
  EXPECT_EQ(prompter.asked().back().id, cmd::kFilePrint);
  EXPECT_TRUE(no_errors()) << last_error_code();

  // Help opens the program's page about lists.
  RecordingRunner runner;
  set_command_runner(&runner);
  char real[PATH_MAX];
  // Resolves links and relative parts, so that the folder given to the app and the path expected
  // in the command are spelled alike.
  ASSERT_NE(::realpath(QUARNEL_SOURCE_DATA_DIR, real), nullptr);
  app->SetFolders({std::string(real) + "/", root + "/", root + "/"});
  EXPECT_TRUE(frame->UpdateCommand(cmd::kHelp).enabled);
  EXPECT_TRUE(frame->OnCommand(cmd::kHelp));
  // The runner lives on this test's stack, so it is unhooked before the size check, which may
  // leave the test early.
  set_command_runner(nullptr);
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0], std::string("xdg-open [") + real + "/help/lists.html]");
  EXPECT_TRUE(no_errors()) << last_error_code();
}

}  // namespace
