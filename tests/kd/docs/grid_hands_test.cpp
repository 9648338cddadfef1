// A list window's grid in a person's hands: keys and clicks go where the
// focus is, as QTest delivers them to a shown window, and what the list
// holds and what the window shows are read back. New lines, the clipboard,
// retyped values, undo and redo of a typed value, Escape, check boxes and
// stars, Shift+Tab to the head, the Menu key, clicks below the rows, the
// status count, sorting, the hover and the cursor, and the shortcuts that
// the menus spell.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QContextMenuEvent>
#include <QImage>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/KList.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/KDGHeader.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/base/command_ids.h"
#include "platform/MenuModel.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"
#include "tests/support/temp_dir.h"

namespace {

using engine_test::spit;

// A list with a text, a check box, a stars, a second text and a url
// column, and the given names in its rows.
std::string ListXml(const std::vector<std::string>& names) {
  return test_support::one_update_list_xml(
      13, "Hands", 0, "<user name=\"me@example.com\" disp=\"Me\" role=\"manager\"/>\n",
      {{"string", nullptr, "Name"},
       {"int", "checkbox", "Done"},
       {"int", "stars", "Rating"},
       {"string", nullptr, "Note"},
       {"url", nullptr, "Site"}},
      static_cast<int>(names.size()),
      [&](int row, int col) { return col == 0 ? names[row - 1] : std::string(); });
}

class GridHands : public qtest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    host = install_frames_host();
    // Closing at the end keeps the changes unposted.
    prompter.answer(kClosePostQuestion, IDNO);
  }
  static constexpr int kClosePostQuestion = 27;

  // Opens the list and waits until its window is active with the focus
  // in the grid, as a click into it would leave it.
  // write: the list file made afresh (else the one there is opened again).
  void Open(const std::vector<std::string>& names = {"Ada", "Dana", "Eve", "Kim"},
            bool write = true) {
    const std::string file = listdir + "hands.qns";
    if (write) spit(file, ListXml(names));
    ASSERT_TRUE(app->OpenDocumentFile(file));
    frame = test_support::NewestListFrame();
    ASSERT_NE(frame, nullptr);
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    window = test_support::GridWindowOf(*frame);
    ASSERT_NE(window, nullptr);
    doc = frame->list_doc();
    ASSERT_NE(doc, nullptr);
    // A click on the first row's "#" takes the focus; Escape clears the
    // selection it made.
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, SeqPoint(0));
    ASSERT_EQ(QApplication::focusWidget(), window);
    QTest::keyClick(window, Qt::Key_Escape);
  }
  CKDGrid& grid() { return window->grid(); }
  int Field(const std::string& caption) {
    for (int f = 0; f < doc->GetColumnCount(); ++f)
      if (doc->GetColumnCaption(f) == caption) return f;
    return -1;
  }
  int Vield(const std::string& caption) { return grid().FieldToVield(Field(caption)); }
  std::string Cell(int row, const std::string& caption) {
    return doc->GetCellText(row, Field(caption));
  }
  int LiveRows() {
    int n = 0;
    for (int r = 0; r < doc->GetRowCount(); ++r)
      if (doc->GetRowState(r) == 0) ++n;
    return n;
  }
  QPoint CellPoint(int line, const std::string& caption, int dx = -1) {
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, Vield(caption), r)) << caption << " " << line;
    return QPoint(dx < 0 ? (r.left + r.right) / 2 : r.left + dx, (r.top + r.bottom) / 2);
  }
  void Click(int line, const std::string& caption, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(window->viewport(), Qt::LeftButton, mods, CellPoint(line, caption));
  }
  // Two presses and releases as the window system gives them, from which
  // Qt makes the double click (QTest's for a widget sends that alone).
  void DoubleClick(int line, const std::string& caption) {
    QWidget* port = window->viewport();
    QTest::mouseDClick(port->window()->windowHandle(), Qt::LeftButton, {},
                       port->mapTo(port->window(), CellPoint(line, caption)));
  }
  // Keys go to whatever has the focus.
  void Key(int key, Qt::KeyboardModifiers mods = {}) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
  }
  void Type(const char* text) {
    for (const QChar c : QString::fromUtf8(text)) {
      QWidget* to = QApplication::focusWidget();
      ASSERT_NE(to, nullptr);
      QTest::keyClicks(to, QString(c));
    }
  }
  // The "#" column's cell of line: the row's margin.
  QPoint SeqPoint(int line) {
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, 0, r)) << line;
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  std::string Status() {
    auto* label = frame->findChild<QLabel*>(QStringLiteral("status"));
    return label != nullptr ? label->text().toStdString() : std::string("?");
  }

  // The tool bar's button for a command, as the user sees it; waits for
  // the frame's state update to show `enabled`.
  QWidget* ToolButton(int command) {
    CKDToolBar* bar = frame->tool_bar();
    QAction* action = bar != nullptr ? bar->ActionOf(command) : nullptr;
    QWidget* button = action != nullptr ? bar->widgetForAction(action) : nullptr;
    return button != nullptr && button->isVisible() ? button : nullptr;
  }
  bool ToolButtonTurns(int command, bool enabled) {
    QWidget* button = ToolButton(command);
    return button != nullptr &&
           QTest::qWaitFor([&] { return button->isEnabled() == enabled; }, 3000);
  }
  // A click at the middle of a shown and lit button. While a pop-up is
  // open the window system gives it the press, wherever it was.
  static void ClickButton(QWidget* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    const QPoint at = button->rect().center();
    if (QWidget* popup = QApplication::activePopupWidget()) {
      QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(button->mapToGlobal(at)));
      return;
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
  }
  // Where a key goes: to an open pop-up, else to the widget with the focus.
  static QWidget* KeysTo(QWidget* focus) {
    QWidget* popup = QApplication::activePopupWidget();
    return popup != nullptr ? popup : focus;
  }
  // What the screen shows of the grid as the window last painted it (its
  // backing store, not a fresh paint for the picture).
  QImage Shown() {
    QApplication::processEvents();
    QWidget* port = window->viewport();
    const QPoint at = port->mapTo(port->window(), QPoint(0, 0));
    return port->screen()
        ->grabWindow(port->window()->winId(), at.x(), at.y(), port->width(), port->height())
        .toImage();
  }
  QRect CellRect(int line, const std::string& caption) {
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, Vield(caption), r)) << caption << " " << line;
    return QRect(r.left, r.top, r.width(), r.height());
  }
  // The pointer rests on the header, where no cell shows it.
  void PointerAway() {
    QTest::mouseMove(&window->header(), window->header().ItemRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid().paint_state().hover().highlight; }, 3000));
  }
  // A right click as the window system gives it: the press and release,
  // then the context menu event at that place.
  static void RightClick(QWidget* w, const QPoint& at) {
    QTest::mouseClick(w, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &menu);
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (int f = 0; f < doc->GetColumnCount(); ++f) out.push_back(doc->GetColumnCaption(f));
    return out;
  }

  ScriptedPrompter prompter;
  KDFramesHost* host = nullptr;
  CKDListFrame* frame = nullptr;
  CKDGridWindow* window = nullptr;
  CKDListDoc* doc = nullptr;
};

TEST_F(GridHands, ANewLineLeftWithoutTypingLeavesNoRow) {
  Open();
  // A struck row puts the "Deleted items" group below the live rows.
  ASSERT_TRUE(doc->SetRowState(3, 1));
  QApplication::processEvents();
  const int acts = doc->GetChangeCount();
  Click(2, "Name");
  Key(Qt::Key_End);
  Type("x");
  Key(Qt::Key_Return);
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 3);
  EXPECT_EQ(LiveRows(), 4);
  Key(Qt::Key_Escape);
  EXPECT_EQ(LiveRows(), 3);
  EXPECT_EQ(Cell(2, "Name"), "Evex");
  // What is left to post is the typed value, not a new row.
  EXPECT_EQ(doc->GetChangeCount(), acts + 1);

  // Typing on the new line keeps it.
  Click(2, "Name");
  Key(Qt::Key_Return);
  Type("Lea");
  Key(Qt::Key_Escape);
  EXPECT_EQ(LiveRows(), 3) << "Escape drops the typed text and the line";
  Click(2, "Name");
  Key(Qt::Key_Return);
  Type("Lea");
  Key(Qt::Key_Tab);
  Key(Qt::Key_Escape);
  EXPECT_EQ(LiveRows(), 4);
  EXPECT_EQ(Cell(doc->GetRowCount() - 1, "Name"), "Lea");
}

// Down from the last row reaches the empty line below it, and Enter on a
// cell with no editor open edits it, or goes down when it cannot be edited,
// as in a spreadsheet.
TEST_F(GridHands, DownAndEnterGoOnAsInASpreadsheet) {
  Open();
  Click(3, "Name");
  Key(Qt::Key_Escape);
  ASSERT_EQ(grid().edit().editor(), nullptr);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid().selection().focus_line(), 4);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid().selection().focus_line(), 4) << "one empty line, not more";
  Type("Ola");
  Key(Qt::Key_Return);
  EXPECT_EQ(LiveRows(), 5);
  EXPECT_EQ(Cell(3, "Name"), "Kim");
  EXPECT_EQ(Cell(4, "Name"), "Ola");

  Key(Qt::Key_Escape);
  Click(1, "Name");
  Key(Qt::Key_Escape);
  ASSERT_EQ(grid().edit().editor(), nullptr);
  Key(Qt::Key_Return);
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 1);
  Type("x");
  Key(Qt::Key_Return);
  EXPECT_EQ(Cell(1, "Name"), "Danax");

  // A struck row's cell cannot be edited: Enter goes on below it, to the
  // empty line after the "Deleted items" group.
  Key(Qt::Key_Escape);
  ASSERT_TRUE(doc->SetRowState(4, 1));
  QApplication::processEvents();
  const int struck = grid().RowToLine(4);
  ASSERT_GT(struck, 4);
  Click(struck, "Name");
  ASSERT_EQ(grid().edit().editor(), nullptr);
  Key(Qt::Key_Return);
  EXPECT_EQ(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().selection().focus_line(), struck + 1);
  EXPECT_EQ(grid().LineToRow(struck + 1), -1);
}


// A deleted row's cells take no edit; whatever way the user tries (a
// double click, typing over the cell, F2), the status bar says why and
// what to do, and nothing typed reaches the list.
TEST_F(GridHands, ADeletedRowsCellSaysWhyItTakesNoTyping) {
  Open();
  ASSERT_TRUE(doc->SetRowState(1, 1));
  QApplication::processEvents();
  const int struck = grid().RowToLine(1);
  ASSERT_GT(struck, 2);
  const std::string told = "This item is deleted: undelete it to change it";
  const auto tried = [&](const char* how, const std::function<void()>& attempt) {
    Click(0, "Name");
    Key(Qt::Key_Escape);
    ASSERT_EQ(Status().find("deleted"), std::string::npos) << how;
    attempt();
    QApplication::processEvents();
    EXPECT_EQ(grid().edit().editor(), nullptr) << how;
    EXPECT_EQ(Status(), told) << how;
    EXPECT_EQ(Cell(1, "Name"), "Dana") << how;
  };
  tried("a double click", [&] {
    DoubleClick(struck, "Name");
  });
  tried("typing after a double click", [&] {
    DoubleClick(struck, "Name");
    Type("zz");
  });
  tried("typing over the cell", [&] {
    Click(struck, "Name");
    Type("zz");
  });
  tried("F2", [&] {
    Click(struck, "Name");
    Key(Qt::Key_F2);
  });
}
// A new line left with Escape is gone for good: Redo has nothing to bring
// back, neither from the keys nor from its tool button.
TEST_F(GridHands, AnAbandonedNewLineLeavesNothingToRedo) {
  Open();
  ASSERT_TRUE(doc->SetRowState(3, 1));
  QApplication::processEvents();
  Click(2, "Name");
  Key(Qt::Key_End);
  Type("x");
  Key(Qt::Key_Return);
  ASSERT_NE(grid().edit().editor(), nullptr);
  ASSERT_EQ(LiveRows(), 4);
  Key(Qt::Key_Escape);
  ASSERT_EQ(LiveRows(), 3);
  EXPECT_TRUE(ToolButtonTurns(cmd::kEditRedo, false));
  Key(Qt::Key_Escape);
  Key(Qt::Key_Y, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(LiveRows(), 3);
  EXPECT_EQ(Cell(2, "Name"), "Evex");
  // Undo still takes the typed value back, and Redo brings it again.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Cell(2, "Name"), "Eve");
  EXPECT_TRUE(ToolButtonTurns(cmd::kEditRedo, true));
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Cell(2, "Name"), "Evex");
  EXPECT_EQ(LiveRows(), 3);
}

// The name typed into Add New Column is the column's, whether Add is
// clicked or Enter pressed while the field completes it from its list.
TEST_F(GridHands, AddNewColumnAddsWhatTheNameFieldShows) {
  // Names the dialog offers for a text column.
  struct Names {
    Names() { theNamesCatalog().LoadText(".text\nDogs\nDolls\nOwner\n"); }
    ~Names() { theNamesCatalog().LoadText(""); }
  } names;
  Open();
  const std::vector<std::string> before = Captions();
  std::vector<std::string> shown;  // the field's text as each Add went
  prompter.handle([&](const PromptRequest& request, const std::function<int()>& show) {
    if (request.id == kClosePostQuestion) return IDNO;
    if (request.id != kTemplateAddColumn) {
      ADD_FAILURE() << request.id << ": " << request.text;
      return IDCANCEL;
    }
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<CKDAddColumnDlg*>(QApplication::activeModalWidget());
      if (dlg == nullptr) {
        ADD_FAILURE() << "no Add New Column dialog";
        return;
      }
      dlg->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([dlg] { return QApplication::activeWindow() == dlg; }, 3000));
      // Keys go to what has the focus in the dialog.
      auto focus = [dlg] { return KeysTo(dlg->focusWidget() != nullptr ? dlg->focusWidget() : dlg); };
      QLineEdit* field = dlg->names()->lineEdit();
      auto* add = qobject_cast<QPushButton*>(dlg->GetDlgItem(kIdAddButton));
      for (const bool by_enter : {true, false}) {
        // The start of a name the list offers, which the field completes.
        QString offered;
        const std::vector<std::string> now = Captions();
        for (int i = 0; i < dlg->names()->count() && offered.isEmpty(); ++i) {
          const std::string item = dlg->names()->itemText(i).toStdString();
          if (std::find(now.begin(), now.end(), item) == now.end())
            offered = dlg->names()->itemText(i);
        }
        EXPECT_FALSE(offered.isEmpty()) << "no name offered";
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        QTest::keyClick(focus(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : offered.left(3)) QTest::keyClicks(focus(), QString(c));
        shown.push_back(field->text().toStdString());
        if (by_enter)
          QTest::keyClick(focus(), Qt::Key_Return);
        else
          ClickButton(add);
      }
      ClickButton(qobject_cast<QPushButton*>(dlg->GetDlgItem(kIdCancel)));
      if (dlg->isVisible()) dlg->close();
    });
    return show();
  });
  ClickButton(ToolButton(cmd::kAddNewColumn));
  ASSERT_EQ(shown.size(), 2u);
  std::vector<std::string> added = Captions();
  for (const std::string& c : before) {
    auto it = std::find(added.begin(), added.end(), c);
    if (it != added.end()) added.erase(it);
  }
  std::sort(added.begin(), added.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(added, shown);
}

// Widths a person gave the columns at the header, by dragging a divider
// or fitting with a double click on it, are there again when the list is
// opened again.
TEST_F(GridHands, DraggedAndFittedWidthsComeBackWithTheList) {
  Open();
  CKDGHeader& header = window->header();
  const int y = header.height() / 2;
  auto divider = [&](const char* caption) {
    const QRect item = header.ItemRect(Vield(caption));
    return item.x() + item.width();
  };
  const int name = divider("Name");
  const int dragged = grid().GetVield(Vield("Name")).width;
  QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(name, y));
  QTest::mouseMove(&header, QPoint(name + 20, y));
  QTest::mouseMove(&header, QPoint(name + 45, y));
  QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(name + 45, y));
  ASSERT_GT(grid().GetVield(Vield("Name")).width, dragged + 30);
  QTest::mouseDClick(&header, Qt::LeftButton, {}, QPoint(divider("Site"), y));
  std::vector<std::pair<std::string, int>> widths;
  for (int v = 0; v < grid().VieldCount(); ++v)
    widths.emplace_back(grid().GetVieldName(v), grid().GetVield(v).width);
  test_support::CloseAllFrames();
  ASSERT_EQ(test_support::NewestListFrame(), nullptr);

  Open({}, false);
  std::vector<std::pair<std::string, int>> again;
  for (int v = 0; v < grid().VieldCount(); ++v)
    again.emplace_back(grid().GetVieldName(v), grid().GetVield(v).width);
  EXPECT_EQ(again, widths);
}

TEST_F(GridHands, CopiedCellsPasteBackAsTheyWere) {
  const std::vector<std::string> texts = {
      "two\nlines", "a\ttab", "say \"hi\"", "\"quoted\"", "  blanks  ",
      "Ωμέγα 漢字", "end\n", "\"", "plain"};
  std::vector<std::string> names(texts.size(), "n");
  Open(names);
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(doc->SetCellText(static_cast<int>(i), Field("Name"), texts[i].c_str()));
  QApplication::processEvents();

  // The Name column, chosen at its header, goes to the system clipboard.
  const QRect item = window->header().ItemRect(Vield("Name"));
  QTest::mouseClick(&window->header(), Qt::LeftButton, {}, item.center());
  QApplication::clipboard()->clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_FALSE(QApplication::clipboard()->text().isEmpty());

  // A click opens the Note editor; Ctrl+V there fills the column's rows.
  Click(0, "Note");
  ASSERT_NE(grid().edit().editor(), nullptr);
  Key(Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(Cell(static_cast<int>(i), "Note"), texts[i]) << i;
  EXPECT_EQ(LiveRows(), static_cast<int>(texts.size()));

  // Tabs and lines of another program fill rows and columns from the
  // clicked cell.
  QApplication::clipboard()->setText(
      QStringLiteral("p\thttps://q.example/\nr\thttps://s.example/\n"));
  Click(1, "Note");
  Key(Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(Cell(1, "Note"), "p");
  EXPECT_EQ(Cell(1, "Site"), "https://q.example/");
  EXPECT_EQ(Cell(2, "Note"), "r");
  EXPECT_EQ(Cell(2, "Site"), "https://s.example/");
}

TEST_F(GridHands, RetypingTheSameValueMakesNoChange) {
  Open();
  const int acts = doc->GetChangeCount();
  Click(1, "Name");
  Key(Qt::Key_A, Qt::ControlModifier);
  Type("Dana");
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Cell(1, "Name"), "Dana");
  EXPECT_EQ(doc->GetChangeCount(), acts);
  EXPECT_FALSE(doc->IsModified());
}

// A value typed into a blank cell and undone with Ctrl+Z leaves the cell
// blank, as it was: no value and no act, nothing of it in the saved file;
// Ctrl+Y brings it back, also from the editor that Enter opened below.
TEST_F(GridHands, UndoOfAValueTypedIntoABlankCellLeavesItBlank) {
  Open();
  constexpr int kUndoSavedQuestion = 219;
  prompter.answer(kUndoSavedQuestion, IDYES);
  const int note = Field("Note");
  KList& list = *doc->list();
  ASSERT_EQ(list.get_cell(0, note), nullptr);
  const int acts = doc->GetChangeCount();
  Click(0, "Note");
  ASSERT_NE(grid().edit().editor(), nullptr);
  Type("hello");
  Key(Qt::Key_Return);
  ASSERT_EQ(grid().GetCellText(0, note), "hello");
  EXPECT_EQ(doc->GetChangeCount(), acts + 1);
  // Saved first: the undo then asks, and the file shows what it kept.
  Key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(doc->IsModified());
  ASSERT_FALSE(list.get_filename().empty());
  EXPECT_NE(test_support::slurp(list.get_filename()).find("\"R1C4\""), std::string::npos);

  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_FALSE(prompter.asked().empty());
  EXPECT_EQ(prompter.asked().back().id, kUndoSavedQuestion);
  EXPECT_EQ(grid().GetCellText(0, note), "");
  EXPECT_EQ(doc->GetCellValue(0, note), nullptr);
  EXPECT_EQ(list.get_cell(0, note), nullptr) << "the cell keeps an act";
  EXPECT_EQ(list.get_cell_text(0, note), nullptr);
  EXPECT_EQ(doc->GetChangeCount(), acts);
  EXPECT_EQ(doc->GetRedoLevel(), 0);
  EXPECT_EQ(LiveRows(), 4);
  // Ctrl+Y in the editor waiting on the next line is the list's Redo too.
  ASSERT_NE(grid().edit().editor(), nullptr);
  Key(Qt::Key_Y, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(grid().GetCellText(0, note), "hello");
  EXPECT_EQ(doc->GetRedoLevel(), -1);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid().GetCellText(0, note), "");
  EXPECT_EQ(doc->GetRedoLevel(), 0);
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(test_support::slurp(list.get_filename()).find("\"R1C4\""), std::string::npos);

  Key(Qt::Key_Y, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(grid().GetCellText(0, note), "hello");
  EXPECT_NE(doc->GetCellValue(0, note), nullptr);
  EXPECT_EQ(doc->GetRedoLevel(), -1);
  EXPECT_EQ(doc->GetChangeCount(), acts + 1);
}

// The window closes at once after an undo or a redo of a typed value,
// before the grid has run the update those queue.
class GridHandsClosing : public GridHands {
 protected:
  void CloseAtOnceAfter(bool redo) {
    Open();
    const int note = Field("Note");
    Click(0, "Note");
    ASSERT_NE(grid().edit().editor(), nullptr);
    Type("hello");
    Key(Qt::Key_Return);
    ASSERT_EQ(grid().GetCellText(0, note), "hello");
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(doc->GetCellValue(0, note), nullptr);
    if (redo) {
      Key(Qt::Key_Y, Qt::ControlModifier);
      ASSERT_NE(doc->GetCellValue(0, note), nullptr);
    }
    test_support::CloseAllFrames();
    EXPECT_EQ(test_support::NewestListFrame(), nullptr);
    QApplication::processEvents();
  }
};

TEST_F(GridHandsClosing, AtOnceAfterRedo) { CloseAtOnceAfter(true); }
TEST_F(GridHandsClosing, AtOnceAfterUndo) { CloseAtOnceAfter(false); }

TEST_F(GridHands, EscapeFromAnEditorGivesTheGridItsKeys) {
  Open();
  Click(1, "Name");
  ASSERT_NE(grid().edit().editor(), nullptr);
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid().edit().editor(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), window);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid().selection().focus_line(), 2);
  Key(Qt::Key_F2);
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 2);
  Key(Qt::Key_Escape);
  // Typing over the focus cell starts its edit with what was typed.
  Type("Zoe");
  Key(Qt::Key_Return);
  EXPECT_EQ(Cell(2, "Name"), "Zoe");
  // F2 puts the caret after the text, so typing adds to it.
  Key(Qt::Key_Escape);
  Key(Qt::Key_Up);
  Key(Qt::Key_F2);
  Type(" Ray");
  Key(Qt::Key_Return);
  EXPECT_EQ(Cell(2, "Name"), "Zoe Ray");

  // A row chosen in the "#" column: F2 edits it, Right goes into it.
  Key(Qt::Key_Escape);
  QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, SeqPoint(0));
  EXPECT_EQ(QApplication::focusWidget(), window);
  ASSERT_EQ(grid().selection().focus_line(), 0);
  Key(Qt::Key_F2);
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 0);
  Key(Qt::Key_Escape);
  QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, SeqPoint(3));
  Key(Qt::Key_Right);
  EXPECT_EQ(grid().selection().focus_line(), 3);
  EXPECT_EQ(grid().selection().focus_vield(), Vield("Name"));
}

TEST_F(GridHands, OneClickOrSpaceSetsACheckBoxAndAStarCell) {
  Open();
  Click(0, "Done");
  EXPECT_EQ(Cell(0, "Done"), "1");
  Key(Qt::Key_Escape);
  Click(0, "Done");
  EXPECT_EQ(Cell(0, "Done"), "0");
  Key(Qt::Key_Escape);
  // Space toggles the focus cell.
  Key(Qt::Key_Down);
  ASSERT_EQ(grid().selection().focus_line(), 1);
  Key(Qt::Key_Left);
  Key(Qt::Key_Right);
  ASSERT_EQ(grid().selection().focus_vield(), Vield("Done"));
  Key(Qt::Key_Space);
  EXPECT_EQ(Cell(1, "Done"), "1");

  // The third star of an empty cell, then undo back to empty.
  Key(Qt::Key_Escape);
  GRect r;
  ASSERT_TRUE(grid().GetCellRect(2, Vield("Rating"), r));
  const int acts = doc->GetChangeCount();
  const int star = 16;  // the star pictures' width
  int third = -1;
  for (int x = r.left; x < r.right && third < 0; ++x) {
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, QPoint(x, (r.top + r.bottom) / 2));
    if (!Cell(2, "Rating").empty()) third = x;
    Key(Qt::Key_Escape);
  }
  ASSERT_GE(third, 0) << "no click set a star";
  EXPECT_EQ(doc->GetChangeCount(), acts + 1) << "clicks beside the stars store nothing";
  QTest::mouseClick(window->viewport(), Qt::LeftButton, {},
                    QPoint(third + 2 * star, (r.top + r.bottom) / 2));
  EXPECT_EQ(Cell(2, "Rating"), "3");
  Key(Qt::Key_Escape);
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Cell(2, "Rating"), "");
}

TEST_F(GridHands, ShiftTabInTheFirstCellReachesTheHead) {
  Open();
  Click(0, "Name");
  ASSERT_NE(grid().edit().editor(), nullptr);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(frame->head()->isAncestorOf(focus)) << focus->metaObject()->className();
  EXPECT_EQ(frame->active_pane(), frame->head());
}

TEST_F(GridHands, TheMenuKeyOpensTheCellMenuAtTheFocusCell) {
  Open();
  Click(2, "Note");
  Key(Qt::Key_Escape);
  Click(1, "Note", Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), window);
  std::vector<int> first_ids;
  QPoint at;
  window->set_popup_runner([&](const MenuModel& menu, const QPoint& global) {
    first_ids.clear();
    for (const MenuItem& i : menu.items()) first_ids.push_back(i.id);
    at = window->viewport()->mapFromGlobal(global);
    return 0;
  });
  for (const auto& [key, mods] : {std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Menu, {}},
                                  {Qt::Key_F10, Qt::ShiftModifier}}) {
    first_ids.clear();
    Key(key, mods);
    ASSERT_FALSE(first_ids.empty()) << key;
    EXPECT_EQ(first_ids.front(), gcmd::kEditCut) << "the cell menu";
    GRect r;
    ASSERT_TRUE(grid().GetCellRect(1, Vield("Note"), r));
    EXPECT_TRUE(QRect(r.left, r.top, r.width(), r.height()).contains(at)) << at.x() << "," << at.y();
    EXPECT_TRUE(grid().selection().IsCellSelected(1, Vield("Note")));
    EXPECT_TRUE(grid().selection().IsCellSelected(2, Vield("Note")));
  }
}

TEST_F(GridHands, AClickFarBelowTheRowsUsesTheOneEmptyLine) {
  Open();
  const int lines = grid().LineCount();
  const int widths = grid().GetVield(Vield("Name")).width;
  QTest::mouseClick(window->viewport(), Qt::LeftButton, {},
                    QPoint(CellPoint(0, "Name").x(), window->viewport()->height() - 10));
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 4);
  EXPECT_LE(grid().LineCount(), std::max(lines, 5));
  EXPECT_EQ(grid().GetVield(Vield("Name")).width, widths);
  Type("Ola");
  Key(Qt::Key_Return);
  EXPECT_EQ(LiveRows(), 5);
  EXPECT_EQ(Cell(4, "Name"), "Ola");
}

TEST_F(GridHands, TheStatusBarCountsTheSelection) {
  Open();
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Status(), "4 lines selected") << Status();
  Key(Qt::Key_Escape);
  EXPECT_EQ(Status().find("line"), std::string::npos) << Status();
  // A selected row that goes out of view leaves the count.
  QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, SeqPoint(1));
  EXPECT_EQ(Status(), "1 line selected");
  ASSERT_TRUE(doc->SetRowState(1, 1));
  ASSERT_TRUE(frame->OnCommand(gcmd::kViewDeletedItems));
  QApplication::processEvents();
  EXPECT_EQ(Status().find("line"), std::string::npos) << Status();
}

// Two columns chosen at the header and deleted from its menu leave the
// count; so does a column added after them.
TEST_F(GridHands, TheStatusBarCountFollowsDeletedColumns) {
  Open();
  CKDGHeader& header = window->header();
  QTest::mouseClick(&header, Qt::LeftButton, {}, header.ItemRect(Vield("Note")).center());
  QTest::mouseClick(&header, Qt::LeftButton, Qt::ControlModifier,
                    header.ItemRect(Vield("Site")).center());
  ASSERT_EQ(Status(), "2 columns selected");
  int offered = 0;
  window->set_popup_runner([&](const MenuModel& menu, const QPoint&) {
    for (const MenuItem& i : menu.items())
      if (i.id == gcmd::kDeleteColumn && !i.grayed) offered = i.id;
    return offered;
  });
  RightClick(&header, header.ItemRect(Vield("Site")).center());
  ASSERT_EQ(offered, gcmd::kDeleteColumn) << "no Delete column in the header's menu";
  QApplication::processEvents();
  ASSERT_EQ(Vield("Note"), -1);
  ASSERT_EQ(Vield("Site"), -1);
  EXPECT_EQ(Status().find("column"), std::string::npos) << Status();
}

// A check box never set is drawn as an unchecked one, not pale.
TEST_F(GridHands, ANeverSetCheckBoxLooksUnchecked) {
  Open();
  Click(0, "Done");
  Key(Qt::Key_Escape);
  Click(0, "Done");
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
  ASSERT_EQ(Cell(0, "Done"), "0");
  ASSERT_EQ(Cell(1, "Done"), "");
  PointerAway();
  const QImage shown = Shown();
  auto box = [&](int line) {
    const QPoint c = CellRect(line, "Done").center();
    return shown.copy(QRect(c.x() - 8, c.y() - 8, 16, 16));
  };
  EXPECT_EQ(box(1), box(0));
}

// The brackets around a star cell's pictures show while its editor is open
// only.
TEST_F(GridHands, AStarCellShowsItsFrameOnlyWhileEdited) {
  Open();
  ASSERT_TRUE(doc->SetCellText(1, Field("Rating"), "3"));
  // A bracket is a straight grey stroke down the cell's height.
  auto brackets = [&] {
    const QImage cell = Shown().copy(CellRect(1, "Rating"));
    int strokes = 0;
    for (int x = 0; x < cell.width(); ++x) {
      int grey = 0;
      for (int y = 0; y < cell.height(); ++y) grey += cell.pixel(x, y) == qRgb(128, 128, 128);
      strokes += grey >= 10;
    }
    return strokes;
  };
  PointerAway();
  EXPECT_EQ(brackets(), 0);
  Click(1, "Name");
  Key(Qt::Key_Escape);
  for (int i = 0; i < 5 && grid().selection().focus_vield() != Vield("Rating"); ++i) Key(Qt::Key_Right);
  ASSERT_EQ(grid().selection().focus_vield(), Vield("Rating"));
  Key(Qt::Key_F2);
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_GE(brackets(), 2);
  Key(Qt::Key_Escape);
  ASSERT_EQ(grid().edit().editor(), nullptr);
  EXPECT_EQ(brackets(), 0);
  EXPECT_EQ(Cell(1, "Rating"), "3");
}

// Undo and redo of a typed value leave the widths the columns have.
TEST_F(GridHands, UndoAndRedoKeepTheColumnWidths) {
  Open();
  Click(0, "Note");
  Type("hello");
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  ASSERT_EQ(Cell(0, "Note"), "hello");
  CKDGHeader& header = window->header();
  const int y = header.height() / 2;
  const QRect item = header.ItemRect(Vield("Name"));
  const int right = item.x() + item.width();
  QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(right, y));
  QTest::mouseMove(&header, QPoint(right + 20, y));
  QTest::mouseMove(&header, QPoint(right + 50, y));
  QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(right + 50, y));
  auto widths = [&] {
    std::vector<int> out;
    for (int v = 0; v < grid().VieldCount(); ++v) out.push_back(grid().GetVield(v).width);
    return out;
  };
  const std::vector<int> set = widths();
  Key(Qt::Key_Z, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(Cell(0, "Note"), "");
  EXPECT_EQ(widths(), set) << "undo";
  Key(Qt::Key_Y, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(Cell(0, "Note"), "hello");
  EXPECT_EQ(widths(), set) << "redo";
}

// Rows pasted below the last grow the "#" column with their numbers: the
// largest shows whole, without a sort.
TEST_F(GridHands, TheNumberColumnGrowsWithTheLines) {
  Open();
  constexpr int kPasted = 20000;
  QString lines;
  for (int i = 0; i < kPasted; ++i) lines += QStringLiteral("p%1\n").arg(i);
  QApplication::clipboard()->setText(lines);
  Click(4, "Name");
  ASSERT_NE(grid().edit().editor(), nullptr);
  Key(Qt::Key_Escape);
  Key(Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(LiveRows(), 4 + kPasted);
  Key(Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  const QFontMetricsF seq(window->style().get_font(sk::SeqFont));
  const int inner = grid().GetVield(0).width - grid().style().val_margins_h();
  EXPECT_GE(inner, std::ceil(seq.horizontalAdvance(QString::number(4 + kPasted))));
}

TEST_F(GridHands, AfterASortTheViewShowsTheFocusRowOrTheTop) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string(1000 - i));
  Open(names);
  Key(Qt::Key_End, Qt::ControlModifier);
  window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
  QApplication::processEvents();
  ASSERT_GT(grid().first_line(), 100);
  const QRect item = window->header().ItemRect(Vield("Name"));
  QTest::mouseClick(&window->header(), Qt::LeftButton, Qt::AltModifier, item.center());
  EXPECT_EQ(grid().first_line(), 0);
  EXPECT_EQ(Cell(grid().LineToRow(0), "Name"), "n701");

  // With a focus row, the row is in view wherever it went.
  Click(grid().first_line() + 2, "Name");
  Key(Qt::Key_Escape);
  const int row = grid().LineToRow(grid().selection().focus_line());
  ASSERT_GE(row, 0);
  QTest::mouseClick(&window->header(), Qt::LeftButton, Qt::AltModifier, item.center());
  const int line = grid().RowToLine(row);
  EXPECT_EQ(grid().selection().focus_line(), line);
  EXPECT_LE(grid().first_line(), line);
  EXPECT_GE(grid().last_line(), line);
}

TEST_F(GridHands, TheHoverFollowsAScrollAndTextCellsShowTheTextCursor) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("n" + std::to_string(i));
  Open(names);
  // The columns may still be taking their fitted widths under load: the
  // pointer goes to where the cell is now until the deadline.
  for (const char* caption : {"Name", "Site"}) {
    (void)QTest::qWaitFor([&] {
      QTest::mouseMove(window->viewport(), CellPoint(1, caption));
      return window->viewport()->cursor().shape() == Qt::IBeamCursor;
    }, 5000);
    EXPECT_EQ(window->viewport()->cursor().shape(), Qt::IBeamCursor) << caption;
  }
  const QPoint still = CellPoint(2, "Done");
  QTest::mouseMove(window->viewport(), still);
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid().paint_state().hover().highlight; }, 3000));
  ASSERT_EQ(grid().paint_state().hover().line, 2);
  QWheelEvent wheel(still, window->viewport()->mapToGlobal(still), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  const int first = grid().first_line();
  QApplication::sendEvent(window->viewport(), &wheel);
  const int moved = grid().first_line() - first;
  ASSERT_GT(moved, 0);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return grid().paint_state().hover().line == 2 + moved && grid().paint_state().hover().highlight; }, 3000))
      << grid().paint_state().hover().line;
}

TEST_F(GridHands, ARequestToAServerThatDoesNotAnswerIsCancelled) {
  // A server that takes the connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // The list's account now points at it.
  Open();
  Account* account = accounts->find_account(doc->list()->get_accountid());
  ASSERT_NE(account, nullptr);
  account->serverurl = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/";
  account->username = "me@example.com";
  account->password = "pw";
  Click(0, "Name");
  Key(Qt::Key_End);
  Type("!");
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
  ASSERT_EQ(Cell(0, "Name"), "Ada!");
  const int acts = doc->GetChangeCount();
  auto* cancel = frame->findChild<QToolButton*>(QStringLiteral("cancelrequest"));
  ASSERT_NE(cancel, nullptr);

  // Escape in the grid, then the Cancel beside the progress.
  for (const bool by_button : {false, true}) {
    constexpr int kListPost = 32784;
    const CommandState post = frame->UpdateCommand(kListPost);
    ASSERT_TRUE(post.enabled) << post.reason_id;
    ASSERT_TRUE(frame->OnCommand(kListPost));
    ASSERT_EQ(doc->pending_requests(), 1) << last_error_code();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 5000));
    if (by_button) {
      QTest::mouseClick(cancel, Qt::LeftButton);
    } else {
      ASSERT_EQ(QApplication::focusWidget(), window);
      Key(Qt::Key_Escape);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->pending_requests() == 0; }, 2000)) << by_button;
    // The Cancel goes at the frame's next command-state update.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cancel->isVisible(); }, 2000)) << by_button;
    // Nothing went half way: the change is still the list's to post, and
    // the list takes typing again.
    EXPECT_EQ(doc->GetChangeCount(), acts);
    EXPECT_TRUE(frame->UpdateCommand(kListPost).enabled);
    while (silent.hasPendingConnections()) delete silent.nextPendingConnection();
  }
  Click(1, "Name");
  Type("x");
  Key(Qt::Key_Return);
  EXPECT_EQ(Cell(1, "Name"), "Danax");
  EXPECT_TRUE(prompter.asked().empty()) << prompter.asked().front().text;
}

// Each shortcut spelled after a menu item's tab reads as a key sequence,
// belongs to an action of the window with that item's command, and the
// key press triggers it.
void CheckMenuShortcuts(CKDFrame& frame, const MenuModel& menu, int& checked) {
  for (const MenuItem& item : menu.items()) {
    if (item.is_popup()) {
      CheckMenuShortcuts(frame, *item.sub, checked);
      continue;
    }
    const size_t tab = item.text.find('\t');
    if (item.id == 0 || tab == std::string::npos) continue;
    const QString spelled = QString::fromStdString(item.text.substr(tab + 1));
    if (spelled == QStringLiteral("Double '")) continue;  // a gesture, not a key
    const QKeySequence keys = QKeySequence::fromString(spelled, QKeySequence::PortableText);
    ASSERT_EQ(keys.toString(QKeySequence::PortableText), spelled) << item.text;
    if (!(keys[0].keyboardModifiers() & Qt::ControlModifier)) continue;  // the pane's key
    QAction* action = nullptr;
    for (QAction* a : frame.actions())
      if (a->shortcut() == keys) {
        EXPECT_EQ(action, nullptr) << item.text << ": two actions";
        action = a;
      }
    ASSERT_NE(action, nullptr) << item.text;
    EXPECT_EQ(action->data().toInt(), item.id) << item.text;
    // The key press reaches the action (its command is not run here).
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    QSignalSpy spy(action, &QAction::triggered);
    QTest::keySequence(&frame, keys);
    EXPECT_EQ(spy.count(), 1) << item.text;
    ++checked;
  }
}

TEST_F(GridHands, EveryShortcutAMenuSpellsRunsItsItem) {
  Open();
  int checked = 0;
  CheckMenuShortcuts(*frame, frame->BuildMenuBar(), checked);
  EXPECT_GE(checked, 10);
  app->ShowDirWindow();
  auto* dir = dynamic_cast<CKDFrame*>(host->DirectoryWindow());
  ASSERT_NE(dir, nullptr);
  dir->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dir));
  checked = 0;
  CheckMenuShortcuts(*dir, dir->BuildMenuBar(), checked);
  EXPECT_GE(checked, 5);
}

}  // namespace
