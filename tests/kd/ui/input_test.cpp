// Tips, event hooks, auto-completion, combo completion and drag scrolling,
// offscreen with QTest events.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/kd/ui/AutoComplete.h"
#include "client/kd/ui/DragScroller.h"
#include "client/kd/ui/SimpleTip.h"
#include "client/kd/ui/SubclassWnd.h"
#include "platform/MenuRealize.h"
#include "tests/kd/kd_test_dir.h"

namespace {

// ------------------------------------------------------------------ tips

class CountingTip : public CSimpleTipCtrl {
 public:
  using CSimpleTipCtrl::CSimpleTipCtrl;
  int asked = 0;
  std::string answer = "from the owner";

 protected:
  // Runs when a tip with the text "*" needs its words. The answer is read at that moment, and the
  // counter tells how often the tip asked.
  std::string GetTipText() override {
    ++asked;
    return answer;
  }
};

TEST(SimpleTip, DeferredTextIsAskedWhenTheTipShows) {
  CountingTip tip(nullptr);
  // Without delays the tip is due as soon as events are processed, so the two checks after ShowTip
  // see the state before any timer has run.
  tip.SetDelays(0, 0);
  tip.ShowTip("*", true, 40, 50);
  EXPECT_TRUE(tip.pending());
  EXPECT_EQ(tip.asked, 0);
  tip.answer = "changed meanwhile";
  QTRY_VERIFY(tip.shown());
  EXPECT_EQ(tip.asked, 1);
  EXPECT_EQ(tip.shown_text(), "changed meanwhile");
  EXPECT_EQ(tip.shown_pos(), QPoint(40, 50));

  // Moving away is not hiding: the tip still counts as shown, only its position changes.
  tip.MoveOffscreen();
  EXPECT_TRUE(tip.shown());
  EXPECT_EQ(tip.shown_pos(), QPoint(CSimpleTipCtrl::kOffscreen, CSimpleTipCtrl::kOffscreen));
  tip.ShowTip("plain", false, 1, 2);  // at once; a plain text is not asked
  EXPECT_EQ(tip.asked, 1);
  EXPECT_EQ(tip.shown_pos(), QPoint(1, 2));
  EXPECT_EQ(tip.shown_text(), "plain");
  // An empty answer must also take down the "plain" tip that is still showing.
  tip.answer.clear();
  tip.ShowTip("*", false, 5, 6);  // nothing to say: no tip
  EXPECT_FALSE(tip.shown());
  tip.ShowTip("later", true, 3, 4);
  tip.HideTip();  // drops the pending one too
  EXPECT_FALSE(tip.shown());
  EXPECT_FALSE(tip.pending());
}

TEST(SimpleTip, MenuItemsShowTheirTipsBesideThemWithTheReasonWhenDisabled) {
  MenuModel model;
  model.Append(MenuItem::Command(11, "Open"));
  model.Append(MenuItem::Separator());
  MenuItem off = MenuItem::Command(12, "Post");
  // The tip source is told of this as enabled = false, which picks the text with the reason.
  off.grayed = true;
  model.Append(off);
  MenuModel sub;
  sub.Append(MenuItem::Command(13, "Inner"));
  model.Append(MenuItem::Popup("More", std::move(sub)));
  QMenu menu;
  realize(model, &menu);
  menu.popup(QPoint(100, 100));
  // The item geometry and the mouse events below need a menu that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

  CSimpleTipCtrl tip(&menu);
  tip.SetDelays(0, 0);
  std::vector<std::pair<int, bool>> asked;
  tip.SetTipSource([&](int id, bool enabled) {
    asked.emplace_back(id, enabled);
    return std::string(enabled ? "Opens a list" : "Posts. Not now: nothing to post");
  });
  tip.AttachMenu(&menu);
  const auto actions = menu.actions();

  actions[0]->hover();
  QTRY_VERIFY(tip.shown());
  EXPECT_EQ(tip.shown_text(), "Opens a list");
  const QRect r = menu.actionGeometry(actions[0]);
  // The tip sits 10 px right of and 5 px below the item's top right corner, in screen coordinates.
  EXPECT_EQ(tip.shown_pos(), menu.mapToGlobal(r.topRight()) + QPoint(10, 5));

  // The mouse over the separator moves the tip away.
  QTest::mouseMove(&menu, menu.actionGeometry(actions[1]).center());
  QTRY_COMPARE(tip.shown_pos(),
               QPoint(CSimpleTipCtrl::kOffscreen, CSimpleTipCtrl::kOffscreen));

  // Actions follow the model's order, separator included: 0 is Open, 1 the separator, 2 Post and 3
  // More.
  tip.OnMenuSelect(actions[2], &menu);
  QTRY_COMPARE(tip.shown_text(), "Posts. Not now: nothing to post");
  tip.OnMenuSelect(actions[3], &menu);  // a pop-up entry hides
  EXPECT_FALSE(tip.shown());
  // The source was asked once for each command; neither the separator nor the pop-up entry reached
  // it.
  EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{11, true}, {12, false}}));

  tip.ShowTip("x", false, 0, 0);
  QEvent leave(QEvent::Leave);  // the mouse went elsewhere
  QApplication::sendEvent(&menu, &leave);
  EXPECT_FALSE(tip.shown());
  tip.ShowTip("x", false, 0, 0);
  menu.hide();  // closing the menu hides the tip
  EXPECT_FALSE(tip.shown());
}

// ----------------------------------------------------------------- hooks

class RecordingHook : public CSubclassWnd {
 public:
  // The hooks share the caller's log, so its order is the order in which they ran. The log has to
  // outlive them.
  RecordingHook(std::vector<std::string>& log, std::string name, bool take)
      : log_(log), name_(std::move(name)), take_(take) {}

 protected:
  bool WindowProc(QEvent* event) override {
    // A key click also sends a release, and other events pass here too; logging presses alone
    // gives one entry for each key.
    if (event->type() != QEvent::KeyPress) return false;
    log_.push_back(name_);
    return take_;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool take_;
};

TEST(SubclassWnd, HooksRunNewestFirstAndGoWithTheWidget) {
  std::vector<std::string> log;
  auto edit = std::make_unique<QLineEdit>();
  RecordingHook older(log, "older", false), newer(log, "newer", false);
  older.HookWindow(edit.get());
  newer.HookWindow(edit.get());
  QTest::keyClick(edit.get(), Qt::Key_A);
  // Both hooks returned false, so the key went through the whole chain and then into the edit.
  EXPECT_EQ(log, (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(edit->text(), "a");
  EXPECT_EQ(CSubclassWnd::HooksOf(edit.get()),
            (std::vector<CSubclassWnd*>{&newer, &older}));

  log.clear();
  // Hooking to null takes the hook off its widget, and the newer one keeps working.
  older.HookWindow(nullptr);
  QTest::keyClick(edit.get(), Qt::Key_B);
  EXPECT_EQ(log, (std::vector<std::string>{"newer"}));

  // A hook that takes the key keeps it from the older ones and the edit.
  log.clear();
  RecordingHook taker(log, "taker", true);
  // Hooking again puts this one ahead of `newer`, so with the taker the chain has three hooks, and
  // the log shows that two were skipped.
  older.HookWindow(edit.get());
  taker.HookWindow(edit.get());
  QTest::keyClick(edit.get(), Qt::Key_C);
  EXPECT_EQ(log, (std::vector<std::string>{"taker"}));
  EXPECT_EQ(edit->text(), "ab");

  // Kept only as a value to look hooks up by; after the reset it must not be dereferenced.
  QLineEdit* gone = edit.get();
  edit.reset();
  EXPECT_FALSE(older.IsHooked());
  EXPECT_FALSE(newer.IsHooked());
  EXPECT_FALSE(taker.IsHooked());
  EXPECT_TRUE(CSubclassWnd::HooksOf(gone).empty());
}

// ------------------------------------------------------- auto-completion

TEST(AutoCompleter, FindToken) {
  // Not attached to an edit: FindToken works from its arguments alone.
  const CAutoCompleter completer;
  struct Case {
    std::string text;
    int caret;
    std::string token;
  } cases[] = {
      {"a b; ", 5, ""},                      // after the separator and a blank
      {"a b; ", 3, "a b"},                   // caret after b
      {"  ann ", 6, "ann"},                  // blanks around go
      {"x; yo;z", 4, "yo"},                  // the part around the caret
      {"\"Doe; Jo\" <jo", 13, "\"Doe; Jo\" <jo"},  // quoted ";" and the address
      {"a\\;b; c", 1, "a\\;b"},              // an escaped separator
      {"ab\\", 3, "ab\\"},                   // a trailing backslash
      {"a\\ ", 3, "a\\ "},                   // an escaped blank is not trailing
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows up a call that leaves its results unset.
    int start = -1, length = -1;
    // Gives the token as an offset and a length within the text. For "x; yo;z" with the caret at
    // 4, the separators at 1 and 5 enclose " yo"; without the blank this is start 3, length 2.
    completer.FindToken(c.text, ";", c.caret, start, length);
    ASSERT_GE(start, 0) << c.text;
    ASSERT_GE(length, 0) << c.text;
    EXPECT_EQ(c.text.substr(start, length), c.token) << c.text << " @" << c.caret;
  }
}

class NamesCompleter : public CAutoCompleter {
 public:
  std::vector<std::string> names{"anna@example.com", "anne@example.com", "bob@example.com"};
  std::vector<std::string> searched;
  std::vector<std::string> forgotten;

 protected:
  // Logs each search, then adds the names that begin with the token, up to the limit. Looking with
  // rfind from position 0 matches only at the start and minds the case: "an" adds anna and anne,
  // "b" adds bob.
  void FillCandidates(CAcListBox& list, const std::string& token, int limit) override {
    searched.push_back(token);
    for (const std::string& n : names)
      if (n.rfind(token, 0) == 0 && list.count() < limit)
        list.addItem(QString::fromStdString(n));
  }
  // Only records the text; the name stays in `names`, so a new search would offer it again.
  void Forget(const std::string& text) override { forgotten.push_back(text); }
};

class AutoCompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    edit = new QLineEdit;
    other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    // textEdited reports the user's edits and not setText, so the completer is told of typing
    // alone.
    QObject::connect(edit, &QLineEdit::textEdited, [this] { completer.OnEditChange(); });
    completer.Attach(edit);
    dialog->show();
    dialog->activateWindow();
    // A widget has the focus only while its window is active, so this wait comes before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
  }
  // Lets go of the edit while it still exists; the dialog deletes it later.
  void TearDown() override { completer.Attach(nullptr); }

  // Declared before the dialog and so destroyed after it, as the edit's signal still refers to it.
  NamesCompleter completer;
  std::unique_ptr<QDialog> dialog;
  // The layout gives both edits to the dialog, which deletes them, so plain pointers are enough
  // here.
  QLineEdit* edit = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(AutoCompleteTest, TabAndEnterAcceptUndoably) {
  QTest::keyClicks(edit, "x; an");
  ASSERT_TRUE(completer.dropped());
  EXPECT_EQ(completer.list()->count(), 2);
  EXPECT_EQ(completer.list()->currentRow(), 0);
  // Moves from row 0 to row 1, which is anne.
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Tab);  // taken: the focus stays
  // Only the token "an" is replaced, and a separator with a blank follows so that the next name
  // can be typed at once.
  EXPECT_EQ(edit->text(), "x; anne@example.com; ");
  EXPECT_FALSE(completer.dropped());
  EXPECT_TRUE(edit->hasFocus());
  // Accepting is a single undo step: one undo brings back the typed token, not an empty one.
  edit->undo();
  EXPECT_EQ(edit->text(), "x; an");

  // Puts the caret behind "an" with nothing selected, so the next key extends the token to "ann",
  // which still finds two names.
  edit->end(false);
  QTest::keyClicks(edit, "n");
  ASSERT_TRUE(completer.dropped());
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::accepted, [&] { closed = true; });
  QTest::keyClick(edit, Qt::Key_Return);  // not the dialog's
  EXPECT_FALSE(closed);
  EXPECT_EQ(edit->text(), "x; anna@example.com; ");

  // Up on the first candidate closes the list; Left and Right close it.
  QTest::keyClicks(edit, "b");
  ASSERT_TRUE(completer.dropped());
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_FALSE(completer.dropped());
  EXPECT_EQ(edit->text(), "x; anna@example.com; b");
}

TEST_F(AutoCompleteTest, NoSearchAgainAfterATokenThatFoundNothing) {
  QTest::keyClicks(edit, "zz");
  QTest::keyClicks(edit, "zq");
  // The tokens were z, zz, zzz and zzzq. What begins with a longer one also begins with "z", so
  // the one empty result settles them all.
  EXPECT_EQ(completer.searched, (std::vector<std::string>{"z"}));
  EXPECT_FALSE(completer.dropped());
  QTest::keyClicks(edit, "; b");  // another token: searched again
  // Looks at the last search only, so searches made while the separator and the blank were typed
  // do not matter.
  EXPECT_EQ(completer.searched.back(), "b");
  EXPECT_TRUE(completer.dropped());
  // Losing the focus closes the list.
  other->setFocus();
  EXPECT_FALSE(completer.dropped());
}

TEST_F(AutoCompleteTest, DeleteForgetsACandidate) {
  QTest::keyClicks(edit, "an");
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(completer.forgotten, (std::vector<std::string>{"anne@example.com"}));
  EXPECT_EQ(edit->text(), "an");  // the key did not reach the edit
  ASSERT_TRUE(completer.dropped());
  EXPECT_EQ(completer.list()->count(), 1);
  // The removed row 1 was the last, so the selection falls back to row 0 and Delete can be pressed
  // again.
  EXPECT_EQ(completer.list()->currentRow(), 0);  // the last row
  QTest::keyClick(edit, Qt::Key_Delete);
  // Removing the last candidate closes the list, as an empty one has nothing to offer.
  EXPECT_FALSE(completer.dropped());
  EXPECT_EQ(completer.forgotten.size(), 2u);
}

TEST_F(AutoCompleteTest, DropDownSitsUnderTheToken) {
  QTest::keyClicks(edit, "b");
  ASSERT_TRUE(completer.dropped());
  const CAcListBox* list = completer.list();
  const QRect er(edit->mapToGlobal(QPoint(0, 0)), edit->size());
  // QRect::bottom() is the last row inside, so 1 leads to the first row below and 2 is the gap. An
  // edit at y 100 and 20 high has its bottom at 119 and the list at 122.
  EXPECT_EQ(list->y(), er.bottom() + 1 + 2);
  EXPECT_GE(list->x(), er.left());
  EXPECT_LE(list->x() + list->width(), er.right() + 1 + 1);
  EXPECT_GE(list->width(), CAcListBox::kMinWidth);
  // The list must not become the active window, or typing would no longer go to the edit.
  EXPECT_FALSE(list->isActiveWindow());
}

TEST(ComboCompletion, CompletesFromItsItemsUntilDeleting) {
  CComboCompletion combo;
  combo.addItems({"Apple", "Apricot", "Banana"});
  // Adding items to an empty combo selects the first, so its text is cleared before typing.
  combo.setEditText("");
  combo.show();
  combo.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&combo));
  combo.lineEdit()->setFocus();
  QTest::keyClicks(combo.lineEdit(), "apr");
  // "a" and "ap" still fit Apple first; the "r" leaves only Apricot. The case comes from the item,
  // not from what was typed.
  EXPECT_EQ(combo.currentText(), "Apricot");
  // The added part is selected, so the next typed character replaces it.
  EXPECT_EQ(combo.lineEdit()->selectedText(), "icot");
  QTest::keyClick(combo.lineEdit(), Qt::Key_Backspace);  // removes the completed part
  // Completing right after a deletion would bring "icot" straight back, so it pauses.
  EXPECT_FALSE(combo.completing());
  EXPECT_EQ(combo.currentText(), "Apr");
  QTest::keyClicks(combo.lineEdit(), "x");  // nothing starts so: kept as typed
  EXPECT_EQ(combo.currentText(), "Aprx");
}

// ---------------------------------------------------------- drag scroller

TEST(Dragscroller, ScheduleAtDepthThree) {
  QAbstractScrollArea grid;
  grid.resize(200, 200);
  grid.verticalScrollBar()->setRange(0, 100);
  // The middle of the range leaves room to scroll up, so the bar's limit cannot hide a step.
  grid.verticalScrollBar()->setValue(50);
  CDragscroller scroller;
  scroller.Start(&grid);
  scroller.Track(50, 2);  // 2 px below the top: depth 5 - 2 = 3
  ASSERT_TRUE(scroller.ticking());
  std::vector<int> delays{scroller.next_delay()};
  for (int tick = 1; tick <= 6; ++tick) {
    scroller.OnTimer();
    delays.push_back(scroller.next_delay());
  }
  // The first entry is the delay before any tick, the others follow ticks 1 to 6; the sixth brings
  // the faster pace.
  EXPECT_EQ(delays, (std::vector<int>{250, 244, 244, 244, 244, 244, 97}));
  // Each tick scrolls one step, towards the top because the pointer is in the upper margin.
  EXPECT_EQ(grid.verticalScrollBar()->value(), 50 - 6);
  scroller.Track(50, 100);  // out of the margins: stops
  EXPECT_FALSE(scroller.ticking());
}

TEST(Dragscroller, StoppedInsideTheMarginDoesNotBlockTheNext) {
  QAbstractScrollArea grid;
  grid.resize(200, 200);
  grid.horizontalScrollBar()->setRange(0, 100);
  CDragscroller scroller;
  scroller.Start(&grid);
  const int right = grid.viewport()->width();
  // The last column inside the viewport; y 100 is far from the upper and lower margins, so only
  // kRight is set.
  scroller.Track(right - 1, 100);
  ASSERT_TRUE(scroller.ticking());
  EXPECT_EQ(scroller.directions(), CDragscroller::kRight);
  scroller.Stop();
  EXPECT_FALSE(scroller.ticking());
  scroller.Start(&grid);
  // A point beyond the edge still scrolls, and the earlier stop inside the margin must not hold
  // back this new run.
  scroller.Track(right + 20, 100);
  EXPECT_TRUE(scroller.ticking());
  scroller.OnTimer();
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 1);
}

}  // namespace
