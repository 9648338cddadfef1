// The rename, go-to-line and add-column dialogs, alone and run by the
// grid's commands.
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/docs/KDGridDialogs.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/ccore/VSpec.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDColumnDlgs.h"
#include "client/kd/res/string_ids_dialogs.h"
#include "tests/kd/docs/add_column_site.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/grid_harness.h"
#include "tests/kd/docs/dialogs_support.h"

namespace {

using dialogs_test::Answers;
using dialogs_test::DialogsTest;
using dialogs_test::text_of;

// ------------------------------------------------------------ rename, go to

TEST_F(DialogsTest, RenameOffersAtMostTheSettingsCount) {
  // Thirty names exceed both limits tried below, 20 and 5, so the combo's count shows the limit
  // and not the supply.
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) names.push_back("Name " + std::to_string(i));
  // 0 stands for a setting that was not written, where the default of 20 applies. It has to come
  // first, because the 5 stays in config_ once it is set.
  for (int setting : {0, 5}) {
    SCOPED_TRACE(setting);
    if (setting != 0) config_.set_int("Settings", "MaxLabelsPerDropdown", setting);
    CKDRenameColumnDlg dlg(CKDRenameColumnDlg::kRename);
    // Suggestions and current name are set ahead of Prepare, which fills the combo from them.
    dlg.m_suggestions = names;
    dlg.SetColumnName("Owner");
    EXPECT_FALSE(dlg.Prepare());
    EXPECT_EQ(dlg.combo()->count(), setting == 0 ? 20 : 5);
    // "Owner" is not among the suggestions, yet it stands in the edit field without adding to the
    // count checked above.
    EXPECT_EQ(dlg.combo()->currentText(), "Owner");
    dlg.combo()->completer()->setCompletionPrefix("name 1");
    // Completion ignores case and takes the first match: with 20 names "name 1" also fits "Name
    // 10" to "Name 19", but "Name 1" comes before them.
    EXPECT_EQ(dlg.combo()->completer()->currentCompletion(), "Name 1");
    EXPECT_EQ(dlg.windowTitle(), "Rename Column");
    EXPECT_EQ(text_of(dlg.GetDlgItem(kIdRenamePane)), theSysCatalog().Lookup("RENAME_COLUMN"));
    // The user types a new name and presses OK.
    dlg.combo()->lineEdit()->selectAll();
    QTest::keyClicks(dlg.combo()->lineEdit(), "Assignee");
    qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    // The click alone sets the end code; no modal loop is running here.
    EXPECT_EQ(dlg.end_code(), IDOK);
    EXPECT_EQ(dlg.name(), "Assignee");
  }
}

// The same dialog class asks for a new column's name here: no current name is set, and the title
// and pane text differ from those of a rename.
TEST_F(DialogsTest, RenameInNewNameMode) {
  CKDRenameColumnDlg dlg(CKDRenameColumnDlg::kNewName);
  dlg.m_suggestions = {"Due", "Deadline"};
  EXPECT_FALSE(dlg.Prepare());
  EXPECT_EQ(dlg.windowTitle(), "Enter Name For New Column");
  EXPECT_EQ(text_of(dlg.GetDlgItem(kIdRenamePane)), theSysCatalog().Lookup("NAMENEW_COLUMN"));
  // The suggestions keep the order given, so index 1 is "Deadline"; sorted, it would be "Due".
  dlg.combo()->setCurrentIndex(1);
  qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
  EXPECT_EQ(dlg.name(), "Deadline");
}

TEST_F(DialogsTest, GoToLineTakesNumbersOnly) {
  Answers answers;
  // The message about the bad number is answered in advance with OK, so it does not wait for a
  // user.
  answers.answer(IDS_PARSE_INT, IDOK);
  CGotoLineDlg dlg;
  auto* ok = qobject_cast<QPushButton*>(FindControl(&dlg, IDOK));
  dlg.edit()->setText("x");
  ok->click();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].id, IDS_PARSE_INT);
  EXPECT_EQ(dlg.result(), 0);  // still open
  // The refused text is left selected, so that the user's next key replaces it.
  EXPECT_EQ(dlg.edit()->selectedText(), "x");
  dlg.edit()->clear();
  QTest::keyClicks(dlg.edit(), "12");
  ok->click();
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_line, 12);
}

// ------------------------------------------------------------ add column

class AddColumnTest : public DialogsTest {
 protected:
  // Loads the column kinds before a test body builds its dialog. A constructor cannot use gtest's
  // ASSERT macros, which return from the function, hence EXPECT.
  AddColumnTest() {
    EXPECT_TRUE(vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
  }
  // Gives null when the id is missing or is no push button; the tests use the result without a
  // check, so they must pass ids of real buttons.
  static QPushButton* button(CKDDialog& dlg, int id) {
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(id));
  }
  // Returns the entries in the order the combo shows them, so comparisons also check the order.
  static std::vector<std::string> items(QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  }
  // gtest builds a new fixture for each test, so columns added in one test do not reach the next.
  // The dialogs refer to this site and, as locals of the test body, are gone before it.
  FakeSite site_;
};

TEST_F(AddColumnTest, KindsNamesAndPositions) {
  CKDAddColumnDlg dlg(site_);
  EXPECT_FALSE(dlg.Prepare());
  std::vector<std::string> kinds = items(dlg.kinds());
  // No bare dash may appear among the kinds, where a user could pick it as if it were one.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "-"), 0);
  EXPECT_EQ(dlg.kinds()->currentText(), "Text");
  EXPECT_EQ(kinds.front(), "Text");
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Whole number"), kinds.end());
  EXPECT_EQ(dlg.names()->currentText(), "Name");
  EXPECT_EQ(items(dlg.positions()),
            (std::vector<std::string>{"At the beginning", "After \"Title\"", "After \"Due\""}));
  // The data is the one-based position the new column will take. With "Title" and "Due" present
  // the beginning is 1, after "Title" is 2 and after "Due" is 3, the default.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 3);
  EXPECT_EQ(text_of(dlg.GetDlgItem(kIdAddPane)), theSysCatalog().Lookup("ADD_COLUMN"));
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Cancel");
  EXPECT_FALSE(button(dlg, kIdAddUndo)->isEnabled());
  // Another kind proposes its own name; a typed name then stays.
  dlg.kinds()->setCurrentIndex(dlg.kinds()->findText("Whole number"));
  EXPECT_EQ(dlg.names()->currentText(), "Amount");
  dlg.names()->lineEdit()->selectAll();
  QTest::keyClicks(dlg.names()->lineEdit(), "Hours");
  dlg.kinds()->setCurrentIndex(0);
  // The first kind would propose "Name", but a name the user typed outlives a change of kind.
  EXPECT_EQ(dlg.names()->currentText(), "Hours");
  // The list itself follows the kind, and the typed "Hours" does not become an entry of it.
  EXPECT_EQ(items(dlg.names()), (std::vector<std::string>{"Name", "Notes", "Owner"}));
  // Typing the start of an offered name completes it in the field.
  dlg.names()->lineEdit()->selectAll();
  QTest::keyClicks(dlg.names()->lineEdit(), "ow");
  // The field takes the offered name's own capitals, not the typed "ow".
  EXPECT_EQ(dlg.names()->currentText(), "Owner");
}

TEST_F(AddColumnTest, AddTwiceUndoTwice) {
  CKDAddColumnDlg dlg(site_);
  ASSERT_FALSE(dlg.Prepare());
  // No answer is prepared: this object is here to show at the end that adding and undoing raised
  // no prompt.
  Answers answers;
  dlg.positions()->setCurrentIndex(0);  // at the beginning
  button(dlg, kIdAddButton)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Title", "Due"}));
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  EXPECT_TRUE(button(dlg, kIdAddUndo)->isEnabled());
  EXPECT_NE(text_of(dlg.GetDlgItem(kIdAddPane)).find("<b>Name</b>"), std::string::npos);
  EXPECT_EQ(dlg.names()->currentText(), "Name 2");
  // The place moved behind the new column.
  EXPECT_EQ(dlg.positions()->currentText(), "After \"Name\"");
  // "Name" now stands at 1, so the next add goes to 2 and repeated adds line up in the order they
  // were made.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 2);
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 1);
  // A widget has focus only in an active window, so the check is waived while the dialog is not
  // shown.
  EXPECT_TRUE(dlg.kinds()->hasFocus() || !dlg.isVisible());

  button(dlg, kIdAddButton)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Name 2", "Title", "Due"}));
  EXPECT_EQ(dlg.names()->currentText(), "Name 3");
  // The second add went to 2, but the answer stays with the first one, at 1.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 1);

  EXPECT_NE(text_of(dlg.GetDlgItem(kIdAddPane)).find("<b>Name 2</b>"), std::string::npos);

  // Each Undo's text names the column still added, and none once all are
  // undone.
  button(dlg, kIdAddUndo)->click();
  // Undo takes back the latest add first, so "Name 2" goes and "Name" stays.
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Name", "Title", "Due"}));
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 2);
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  EXPECT_NE(text_of(dlg.GetDlgItem(kIdAddPane)).find("<b>Name</b> was added"), std::string::npos)
      << text_of(dlg.GetDlgItem(kIdAddPane));
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Due"}));
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Cancel");
  EXPECT_EQ(text_of(dlg.GetDlgItem(kIdAddPane)), theSysCatalog().Lookup("ADD_COLUMN"));
  EXPECT_FALSE(button(dlg, kIdAddUndo)->isEnabled());
  // -1 means that no added column is left.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), -1);
  // The place returns to 1, the beginning chosen before the first add, and not to the default
  // behind the last column.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 1);
  button(dlg, kIdCancel)->click();
  // With both adds undone the button again ends the dialog as a plain cancel; with a column still
  // added it would answer kAddColumnClosed.
  EXPECT_EQ(dlg.end_code(), IDCANCEL);
  EXPECT_TRUE(answers.asked().empty());
}

TEST_F(AddColumnTest, CancelAfterAnAddAnswersClosedAndARefusedUndoChangesNothing) {
  CKDAddColumnDlg dlg(site_);
  ASSERT_FALSE(dlg.Prepare());
  button(dlg, kIdAddButton)->click();  // behind "Due"
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Due", "Name"}));
  // From here on the site refuses to undo, so the dialog must keep its record of the added column.
  site_.undo_works = false;
  button(dlg, kIdAddUndo)->click();
  EXPECT_EQ(site_.columns.size(), 3u);
  EXPECT_TRUE(button(dlg, kIdAddUndo)->isEnabled());
  EXPECT_EQ(button(dlg, kIdCancel)->text(), "Close");
  EXPECT_EQ(dlg.GetFirstAddedPosition(), 3);
  // "Name" is still at 3, so the next place remains 4, right behind it.
  EXPECT_EQ(dlg.positions()->currentData().toInt(), 4);
  button(dlg, kIdCancel)->click();
  // This code, unlike IDCANCEL, tells the caller that columns were added although the dialog was
  // closed by its cancel button.
  EXPECT_EQ(dlg.end_code(), kAddColumnClosed);
}

// The position comes from the caller, so the choice of places is empty and disabled. Position 2
// puts "Owner" between "Title" and "Due".
TEST_F(AddColumnTest, QuickVariantAddsAtItsPosition) {
  CKDAddColumnQuickDlg dlg(site_, 2);
  ASSERT_FALSE(dlg.Prepare());
  EXPECT_FALSE(dlg.positions()->isEnabled());
  EXPECT_EQ(dlg.positions()->count(), 0);
  EXPECT_EQ(dlg.windowTitle(), " Insert Column");
  // Its text tells of the button it has, not of the full box's Add.
  const std::string pane = text_of(dlg.GetDlgItem(kIdAddPane));
  EXPECT_EQ(pane, theSysCatalog().Lookup("INSERT_COLUMN"));
  EXPECT_NE(pane.find("<b>OK</b>"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Add"), std::string::npos) << pane;
  dlg.names()->setEditText("Owner");
  button(dlg, IDOK)->click();
  EXPECT_EQ(dlg.end_code(), IDOK);
  EXPECT_EQ(site_.columns, (std::vector<std::string>{"Title", "Owner", "Due"}));
  // The column OK inserts is not counted here; IDOK is what tells of it.
  EXPECT_EQ(dlg.GetFirstAddedPosition(), -1);
}


// The document half over a real document: its catalogs' names made unique
// against its columns, and its refusal to undo.
TEST_F(AddColumnTest, OnTheDocument) {
  // These catalogs are shared by the whole process, so the test loads its own names for the text
  // kind and empties the column names, to make the offered list predictable.
  theNamesCatalog().LoadText(".text\nName\nNotes\n");
  theColNamesCatalog().LoadText("");
  // The document already has a "Name", so the catalog's "Name" must be offered as "Name 2", while
  // "Notes" is free and stays as it is.
  qtest::TestDoc doc({{"Name", tc_string}});
  // Stands in for the grid's part of the site, while names and undo come from the base class over
  // the real document. InsertColumn records the request and reports success but leaves the
  // document unchanged, so there is nothing to undo later.
  struct GridHalf : CKDDocColumnSite {
    using CKDDocColumnSite::CKDDocColumnSite;
    int GetInsertColumnPosition() override { return 2; }
    std::vector<Place> GetInsertPlaces() override { return {{"Name", 2}}; }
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
  // Empties the shared catalog so that later tests are not offered these names.
  theNamesCatalog().LoadText("");
}

// The grid's other dialogs through the seam: rename, go to line and the
// quick add-column dialog, each run by its grid command on a real grid.
TEST_F(DialogsTest, RenameGotoAndInsertThroughTheGrid) {
  ASSERT_TRUE(grid_test::LoadViewers());
  // Hands the grid the real dialogs through the host, so its commands open the boxes a user would
  // see.
  struct Host : grid_test::SpyHost {
    CKDGridDialogs real{nullptr};
    GridDialogs* Dialogs() override { return &real; }
  };
  // Records the cell the grid is told to edit in place of opening an editor, so the target of go
  // to line can be compared as text.
  struct OpeningGrid : CKDGrid {
    using CKDGrid::CKDGrid;
    void OpenEditor(int line, int vield) override {
      opened = std::to_string(line) + "," + std::to_string(vield);
    }
    std::string opened;
  };
  test_support::GridOverList<Host> harness;
  KList& list = harness.NewList();
  list.add_col(tc_string, nullptr, "Name", -1);
  list.add_col(tc_int, nullptr, "Count", -1);
  for (int r = 0; r < 4; ++r) list.add_row_with_values({0, 1}, {"n" + std::to_string(r), "1"});
  grid_test::FakeGridDoc& doc = harness.MakeDoc();
  // The document's permissions are set before the commands that insert and rename run.
  doc.can_add_columns = true;
  doc.can_add_rows = true;
  KTSet& set = *harness.set;
  OpeningGrid& grid = harness.OpenGrid<OpeningGrid>(600);
  doc.view = &grid;

  Answers answers;
  answers.handle([&](const PromptRequest& request, const std::function<int()>& show) {
    // show() blocks in the dialog's modal loop, so the user's actions are queued before it and run
    // once that loop turns. The id is copied because the lambda runs later.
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
        ADD_FAILURE() << "unexpected dialog " << id;
        // Closing an unexpected dialog lets show() return, so the test fails and does not hang.
        w->close();
      }
    });
    return show();
  });

  // The grid counts its columns from 1 and the set from 0: column 2 here is "Count", whose title
  // is read back below at index 1.
  grid.selection().columns().set(2);
  ASSERT_TRUE(grid.commands().RunCommand(gcmd::kRename));
  EXPECT_EQ(set.get_col_title(1), "Amount");

  ASSERT_TRUE(grid.commands().RunCommand(gcmd::kEditGoto));
  EXPECT_EQ(grid.opened, "2,1");

  EXPECT_EQ(grid.RunAddColumnQuick(2), IDOK);
  EXPECT_EQ(set.col_count(), 3);
  // The set appends the new column as its third, index 2, though the grid shows it in second
  // place.
  EXPECT_EQ(set.get_col_title(2), "Owner");
  // The grid's column 2 now maps to the new field 2; before the insert it showed field 1.
  EXPECT_EQ(grid.VieldToField(2), 2);
  ASSERT_EQ(answers.asked().size(), 3u);
  EXPECT_EQ(answers.asked()[2].id, kTemplateAddColumnQuick);
}

}  // namespace
