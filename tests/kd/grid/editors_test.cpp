// The in-place editors' widgets: the keys of the text editor, the ditto,
// growing, focus loss, and the picture editors' clicks, drags and keys.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridEditors.h"
#include "client/kd/grid/model/KeyMapper.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// Drives the in-place text and picture editors with synthetic keys and mouse events and checks
// what they report back. A plain QWidget takes the grid's place: Attach wires an editor's
// callbacks to the fixture's vectors and counters, and each test compares those with the editor's
// text and state. Nothing acts on a reported code, so an editor stays open and focused after
// asking to leave, and several keys can be sent in a row. Tests clear the reports between phases,
// since they pile up for the whole test. One test puts a real grid core and list behind the editor
// to follow a value through to the list.
struct Report {
  int code;
  int x;
};

// A parent standing in for the grid, recording what its editor reports.
class EditorsTest : public ::testing::Test {
 protected:
  // The key mapper is shared between tests, so it is reset first. The window must be active before
  // an editor is attached, because Qt gives keyboard focus only inside the active window and the
  // focus tests depend on real focus changes.
  void SetUp() override {
    grid_key_mapper().Reset();
    grid = std::make_unique<QWidget>();
    grid->setFocusPolicy(Qt::StrongFocus);
    grid->resize(600, 300);
    other = new QLineEdit(grid.get());
    other->move(0, 250);
    grid->show();
    grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
    look.margins = {4, 2, 4, 2};
    look.font = QApplication::font();
  }
  // Destroying the parent deletes the editors and the line edit with it. Doing so here, while the
  // vectors and counters still exist, keeps a late callback from touching destroyed members.
  void TearDown() override { grid.reset(); }

  // The parent given to the editor's constructor owns it, so callers need not delete it. Callbacks
  // are set before the editor is shown, so whatever it reports on gaining focus is recorded too.
  template <class E>
  E* Attach(E* e, const GRect& rect) {
    CellEditorEvents events;
    events.action = [this](int code, int x, int) { reports.push_back({code, x}); };
    events.resize = [this](int w, int h) { sizes.push_back({w, h}); };
    // Plays the grid's part in a ditto: the value from the cell above replaces the whole text and
    // counts as an edit.
    events.quote = [this, e] {
      ++quotes;
      e->SetText("above");
      e->SetModified(true);
    };
    events.change = [this] { ++changes; };
    e->SetEvents(std::move(events));
    e->SetRect(rect);
    e->ShowAndFocus();
    QApplication::processEvents();
    return e;
  }
  // The rectangle is given by its edges, so the editor starts 100 wide (110 - 10) and 20 high (30
  // - 10); the growth test relies on both numbers.
  CKDGTextEdit* Text(const std::string& text, bool word_break = false) {
    auto* e = Attach(new CKDGTextEdit(grid.get(), look, kAlignLeft, word_break),
                     {10, 10, 110, 30});
    e->SetText(text);
    return e;
  }
  // Drops the x of each report but keeps the order, so a whole key sequence can be compared at
  // once.
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const Report& r : reports) out.push_back(r.code);
    return out;
  }

  std::unique_ptr<QWidget> grid;
  // A focus target that is not the grid, used to tell the two kinds of focus loss apart. Owned by
  // the grid widget, so it dangles after TearDown.
  QLineEdit* other = nullptr;
  EditorLook look;
  std::vector<Report> reports;
  // Width and height of each resize request, oldest first. The callback only records them and
  // resizes nothing itself.
  std::vector<std::pair<int, int>> sizes;
  int quotes = 0;
  int changes = 0;
};

// An arrow is reported only when the caret has nowhere to go inside the text; otherwise it just
// moves the caret.
TEST_F(EditorsTest, ArrowsLeaveTheTextOnlyAtItsEdges) {
  CKDGTextEdit* e = Text("abc\ndef");
  e->SetSelection(1, 1);
  QTest::keyClick(e, Qt::Key_Left);
  EXPECT_TRUE(reports.empty());  // moved inside the text
  EXPECT_EQ(e->textCursor().position(), 0);
  QTest::keyClick(e, Qt::Key_Left);
  EXPECT_EQ(codes(), std::vector<int>{kEditLeft});

  reports.clear();
  e->SetSelection(CellEditor::kTextEnd, CellEditor::kTextEnd);
  QTest::keyClick(e, Qt::Key_Right);
  QTest::keyClick(e, Qt::Key_Down);  // the last text line
  EXPECT_EQ(codes(), (std::vector<int>{kEditRight, kEditDown}));

  reports.clear();
  e->SetSelection(2, 2);  // first text line, after "ab"
  QTest::keyClick(e, Qt::Key_Up);
  ASSERT_EQ(codes(), std::vector<int>{kEditUp});
  EXPECT_GT(reports[0].x, 0);
  // The reported x is the caret's pixel position, so mapping it back on the first text line must
  // give character 2 again. That lets a neighbouring cell place its caret in the same column.
  EXPECT_EQ(e->CharFromPos(reports[0].x, 3), 2);
  reports.clear();
  QTest::keyClick(e, Qt::Key_Down);  // to the second line: no report
  EXPECT_TRUE(reports.empty());
  // The caret is on the second line now, where a plain Up would stay inside the text.
  QTest::keyClick(e, Qt::Key_Up, Qt::ControlModifier);  // Ctrl: always
  EXPECT_EQ(codes(), std::vector<int>{kEditUp});
}

// Consecutive Home presses escalate: the first takes the caret from 3 to 0 without a report, the
// second asks for the first vield, the third for the top left.
TEST_F(EditorsTest, HomeOnceMovesTheCaretThenTheVieldThenTheLine) {
  CKDGTextEdit* e = Text("hello");
  e->SetSelection(3, 3);
  QTest::keyClick(e, Qt::Key_Home);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(e->textCursor().position(), 0);
  QTest::keyClick(e, Qt::Key_Home);
  QTest::keyClick(e, Qt::Key_Home);
  EXPECT_EQ(codes(), (std::vector<int>{kEditFirstVield, kEditTopLeft}));
  reports.clear();
  QTest::keyClick(e, Qt::Key_Tab);
  QTest::keyClick(e, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(e, Qt::Key_PageDown);
  EXPECT_EQ(codes(), (std::vector<int>{kEditTab, kEditBackTab, kEditPageDown}));
}

TEST_F(EditorsTest, EnterKeysAndEsc) {
  struct Case {
    Qt::KeyboardModifiers mods;
    Qt::Key key;
    int code;  // 0: a line break is typed
  };
  const Case cases[] = {
      {Qt::NoModifier, Qt::Key_Return, kEditEnter},
      {Qt::ControlModifier, Qt::Key_Return, kEditInsertAfter},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return,
       kEditInsertBefore},
      {Qt::ShiftModifier, Qt::Key_Return, 0},
      {Qt::AltModifier, Qt::Key_Return, 0},
      {Qt::NoModifier, Qt::Key_Escape, kEditCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CKDGTextEdit* e = Text("ab");
    e->SetSelection(1, 1);
    // Drops the code left by the previous case, which would otherwise still head the list.
    reports.clear();
    QTest::keyClick(e, c.key, c.mods);
    if (c.code == 0) {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(e->GetText(), "a\nb");
      EXPECT_TRUE(e->IsModified());
    } else {
      // A key that is reported must not also type its line break, so the text stays as it was.
      EXPECT_EQ(codes(), std::vector<int>{c.code});
      EXPECT_EQ(e->GetText(), "ab");
    }
    delete e;
  }
}

// A lone apostrophe is ordinary text. The y typed after it breaks the pair, so only the two that
// follow directly trigger the ditto, which replaces the whole text and then reports a single move.
TEST_F(EditorsTest, TwoQuickApostrophesDittoAndMoveOn) {
  CKDGTextEdit* e = Text("");
  QTest::keyClicks(e, "x'y");
  EXPECT_EQ(e->GetText(), "x'y");
  EXPECT_TRUE(reports.empty());
  QTest::keyClicks(e, "''");
  EXPECT_EQ(quotes, 1);
  EXPECT_EQ(e->GetText(), "above");
  EXPECT_EQ(codes(), std::vector<int>{kEditTabAfterDitto});
}

TEST_F(EditorsTest, ALongValueAsksForAWiderEditor) {
  CKDGTextEdit* e = Text("");
  QTest::keyClicks(e, "short");
  EXPECT_TRUE(sizes.empty());
  QTest::keyClicks(e, " and then a much longer value than fits");
  ASSERT_FALSE(sizes.empty());
  EXPECT_GT(sizes.back().first, 100);
  // The recording callback resizes nothing, so the editor must have taken the new width itself.
  EXPECT_EQ(e->width(), sizes.back().first);
  const int line = QFontMetrics(look.font).height();
  // The bound is the larger of the starting height, 20, and one text line plus the 2 + 2 vertical
  // margins. With a line of 17 that is max(20, 21) = 21, too little for a second line.
  EXPECT_LE(sizes.back().second, std::max(20, line + 4));  // one line

  // A locked column wraps instead: the editor grows downwards.
  sizes.clear();
  CKDGTextEdit* w = Text("", true);
  QTest::keyClicks(w, "a value that wraps onto more than one line here");
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().first, 100);
  EXPECT_GE(sizes.back().second, 2 * line);
}

// The report tells whether focus went to the grid or elsewhere, and a held editor reports neither.
TEST_F(EditorsTest, FocusLossReportsWhereItWentUnlessHeld) {
  CKDGTextEdit* e = Text("a");
  grid->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(codes(), std::vector<int>{kEditFocusToGrid});
  reports.clear();
  e->ShowAndFocus();
  e->SetHold(true);
  other->setFocus();
  EXPECT_TRUE(reports.empty());
  e->SetHold(false);
  // Focus has to come back first: the line edit already has it, so focusing it again would take
  // nothing from the editor.
  e->ShowAndFocus();
  other->setFocus();
  EXPECT_EQ(codes(), std::vector<int>{kEditFocusElsewhere});
}

TEST_F(EditorsTest, CutEmptiesTheSelectionOnceCopied) {
  CKDGTextEdit* e = Text("one two");
  e->SetSelection(0, 3);
  QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one");
  EXPECT_EQ(e->GetText(), " two");
  // A pasted CR LF must arrive as one line break, giving "a\nb" in front of the remaining " two".
  QApplication::clipboard()->setText("a\r\nb");
  e->SetSelection(0, 0);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->GetText(), "a\nb two");
}

TEST_F(EditorsTest, TheGridsEditCommandsActOnTheText) {
  CKDGTextEdit* e = Text("one two");
  EXPECT_EQ(changes, 0);  // the grid's own text is no change
  EXPECT_FALSE(e->CanDo(kEditorCopy));
  EXPECT_FALSE(e->CanDo(kEditorUndo));
  EXPECT_TRUE(e->CanDo(kEditorSelectAll));
  e->SetSelection(0, 3);
  EXPECT_TRUE(e->CanDo(kEditorCut));
  EXPECT_TRUE(e->CanDo(kEditorCopy));
  // A known clipboard value shows that Copy really wrote "one", and the later check that Clear
  // left it alone.
  QApplication::clipboard()->setText("before");
  e->Do(kEditorCopy);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one");
  e->Do(kEditorClear);
  EXPECT_EQ(e->GetText(), " two");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one");
  EXPECT_TRUE(e->IsModified());
  EXPECT_GT(changes, 0);
  ASSERT_TRUE(e->CanDo(kEditorUndo));
  e->Do(kEditorUndo);
  EXPECT_EQ(e->GetText(), "one two");
  e->Do(kEditorSelectAll);
  e->ReplaceSelection("x\r\ny");
  EXPECT_EQ(e->GetText(), "x\ny");
  // One undo must bring back the whole replaced text, so the replacement has to be a single undo
  // step.
  e->Do(kEditorUndo);
  EXPECT_EQ(e->GetText(), "one two");
}

// Release hides the editor at once but leaves its deletion to a deferred event. The loss of focus
// in between must not be reported. The QPointer turns null only once that event has been
// delivered.
TEST_F(EditorsTest, ReleasedEditorsGoQuietly) {
  CKDGTextEdit* e = Text("a");
  QPointer<QWidget> alive(e);
  e->Release();
  EXPECT_FALSE(e->isVisible());
  other->setFocus();
  EXPECT_TRUE(reports.empty());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

// The grid's editor over a list: typing a long value widens the column.
TEST_F(EditorsTest, ALongValueWidensTheColumnWhileTyping) {
  ASSERT_TRUE(grid_test::LoadViewers());
  test_support::ScopedEngineServices services;
  // The factory outlives the grid that opens its editors.
  QtEditorFactory factory(grid.get(), look);
  test_support::GridOverList<> over;
  KList& list = over.NewList();
  list.add_col(tc_string, nullptr, "Name", -1);
  list.add_row_with_values({0}, {"pear"});
  over.MakeDoc();
  KTSet& set = *over.set;
  // The callback connects the view and the editor factory before OpenEditor below needs them.
  CKDGrid& core = over.OpenGrid(600, 300, [&](CKDGrid& g) {
    over.doc->view = &g;
    g.edit().set_factory(&factory);
  });
  // Auto fit is off so that the column starts at the 60 pixels set next, and only typing can widen
  // it.
  core.set_auto_fit(false);
  core.SetVieldWidth(1, 60);
  core.Layout();
  core.OpenEditor(0, 1);
  auto* e = dynamic_cast<CKDGTextEdit*>(core.edit().editor());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasFocus());
  QTest::keyClick(e, Qt::Key_End);  // once: the end of the text
  QTest::keyClicks(e, " and a good deal more than sixty pixels");
  EXPECT_GT(core.GetVield(1).width, 60);
  // Equal widths show that the editor's request reached the grid and that column and editor grew
  // together.
  EXPECT_EQ(core.GetVield(1).width, e->width());
  // Enter commits into the list and moves to the next line.
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(std::string(set.get_cell_text(0, 0)),
            "pear and a good deal more than sixty pixels");
  EXPECT_EQ(core.edit().line(), 1);
  core.edit().Close();
  // Delivers pending deferred deletes while the grid, factory and services are still alive.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- pictures

class PictureTest : public EditorsTest {
 protected:
  // With count 5 and a range of 0 to 10, as most tests use, each lit picture is worth 2.
  ImageSetDesc Strip(int count, int min, int max) {
    ImageSetDesc d;
    d.pic = "star";
    d.images = 6;
    d.count = count;
    d.min = min;
    d.max = max;
    return d;
  }
  CKDStripEdit* MakeStrip(const ImageSetDesc& d) {
    return Attach(new CKDStripEdit(grid.get(), look, d), {10, 10, 210, 40});
  }
  // The middle of picture n (1-based).
  QPoint Pic(const CKDStripEdit* e, int n) const {
    const int w = e->GetImageSetDesc().pic_width;
    // Skips the background and n - 1 pictures, then goes half a picture further: with back_width 2
    // and w 20, picture 3 gives 2 + 40 + 10 = 52. The y of 15 is half of the strip's height of 30.
    return QPoint(e->GetImageSetDesc().back_width + (n - 1) * w + w / 2, 15);
  }
};

TEST_F(PictureTest, StripClicksLightPicturesAndTheLastLitOneGoesOut) {
  CKDStripEdit* e = MakeStrip(Strip(5, 0, 10));
  ASSERT_GT(e->GetImageSetDesc().pic_width, 0);
  EXPECT_EQ(e->PictureAt(Pic(e, 3).x(), -1), -1);
  // 200 past the middle of the last picture lies beyond the 200 wide strip, which gives INT_MAX,
  // while a point above it gives -1.
  EXPECT_EQ(e->PictureAt(Pic(e, 5).x() + 200, 5), INT_MAX);
  QTest::mouseClick(e, Qt::LeftButton, {}, Pic(e, 3));
  EXPECT_EQ(e->GetText(), "6");
  EXPECT_TRUE(e->IsModified());
  EXPECT_EQ(codes(), std::vector<int>{kEditCommitStay});  // on release
  // Picture 3 is the last one lit, so clicking it again puts it out: 6 drops by one picture's
  // worth to 4.
  QTest::mouseClick(e, Qt::LeftButton, {}, Pic(e, 3));
  EXPECT_EQ(e->GetText(), "4");
}

TEST_F(PictureTest, StripKeys) {
  CKDStripEdit* e = MakeStrip(Strip(5, 0, 10));
  e->SetText("8");
  QTest::keyClicks(e, "7");  // above the count: nothing
  EXPECT_EQ(e->GetText(), "8");
  EXPECT_FALSE(e->IsModified());
  EXPECT_EQ(changes, 0);
  QTest::keyClicks(e, "0");
  EXPECT_EQ(e->GetText(), "0");
  EXPECT_TRUE(e->IsModified());
  EXPECT_EQ(changes, 1);
  // Plus and space each light one more picture: 0, 2, 4, 6. Backspace and minus below then take it
  // back down to 2.
  QTest::keyClicks(e, "++ ");
  EXPECT_EQ(e->GetText(), "6");
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, "-");
  EXPECT_EQ(e->GetText(), "2");
  QTest::keyClick(e, Qt::Key_Return);
  QTest::keyClick(e, Qt::Key_Tab);
  EXPECT_EQ(codes(), (std::vector<int>{kEditEnter, kEditTab}));

  CKDStripEdit* one = MakeStrip(Strip(1, 0, 1));
  QTest::keyClicks(one, " ");
  EXPECT_EQ(one->GetText(), "1");
  // With a single picture of two values, space at the maximum goes back to the minimum.
  QTest::keyClicks(one, " ");
  EXPECT_EQ(one->GetText(), "0");
}

TEST_F(PictureTest, DraggingFollowsTheMouseAndLeavingRestores) {
  CKDStripEdit* e = MakeStrip(Strip(5, 0, 10));
  e->SetText("2");
  QTest::mousePress(e, Qt::LeftButton, {}, Pic(e, 2));
  EXPECT_EQ(e->GetText(), "4");
  QTest::mouseMove(e, Pic(e, 4));
  EXPECT_EQ(e->GetText(), "8");
  // Leaving restores the value from before the press, 2, and not the 4 set by the press. The drag
  // goes on, so coming back in sets a value again, and only the release commits.
  QTest::mouseMove(e, QPoint(Pic(e, 4).x(), -5));  // above the strip
  EXPECT_EQ(e->GetText(), "2");
  QTest::mouseMove(e, Pic(e, 5));
  EXPECT_EQ(e->GetText(), "10");
  EXPECT_TRUE(reports.empty());
  QTest::mouseRelease(e, Qt::LeftButton, {}, Pic(e, 5));
  EXPECT_EQ(codes(), std::vector<int>{kEditCommitStay});
  EXPECT_TRUE(e->isVisible());
}

TEST_F(PictureTest, CellStepsWithinItsValues) {
  ImageSetDesc d;
  d.pic = "checkbox";
  d.images = 2 + 3;
  d.count = 1;
  d.min = 0;
  d.max = 1;
  auto* e = Attach(new CKDCellEdit(grid.get(), look, d), {10, 10, 40, 30});
  e->SetText("0");
  QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(e->GetText(), "1");
  EXPECT_TRUE(e->IsModified());
  // A check box of two values: a click at the maximum toggles it back.
  QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(e->GetText(), "0");
  QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(5, 5));
  // Cleared so that the check below can show that plus at the maximum changes nothing; unlike a
  // click, it does not wrap to 0.
  e->SetModified(false);
  QTest::keyClicks(e, "+");  // at the maximum
  EXPECT_EQ(e->GetText(), "1");
  EXPECT_FALSE(e->IsModified());
  QTest::keyClicks(e, "-");
  EXPECT_EQ(e->GetText(), "0");
  QTest::keyClicks(e, "5");  // no such value
  EXPECT_EQ(e->GetText(), "0");
  QTest::keyClick(e, Qt::Key_Escape);
  // The reports were not cleared in this test, so the clicks and value keys before Escape reported
  // no action, unlike a click on a strip.
  EXPECT_EQ(codes(), std::vector<int>{kEditCancel});
}

}  // namespace
