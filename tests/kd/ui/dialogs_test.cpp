/*
 * Tests the dialog layer from the bottom up: layout arithmetic, message boxes, the dialog base
 * with its links and validation, warnings with remembered answers, and error boxes. Many boxes are
 * only prepared and then inspected without being shown. Others go through a ScriptedPrompter,
 * which either answers for the user or calls show(), while a zero timer works the box from inside
 * its modal loop. State that outlives a test, such as the application links, the dialog folders
 * and the remembered answers, is reset by the test or fixture that sets it.
 */
#include "client/kd/ui/KDDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/ui/DialogLayout.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/HelpTopics.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/base/command_ids.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "tests/kd/prompter_script.h"
#include "tests/test_paths.h"

namespace {

// ------------------------------------------------------------ geometry

TEST(DialogLayout, PaneFitsItsText) {
  // A text taller than the pane, by d, grows the pane downwards, and what lies below the old edge
  // at 50 moves by d. For a shorter text the bottom edge stays and the top comes down by half the
  // difference, rounded towards zero: d = -7 moves the top by 3 to 23 and leaves a height of 27,
  // while d = -1 changes nothing.
  const QRect pane(10, 20, 100, 30);  // bottom edge 50
  struct Case {
    int drawn;
    QRect rect;
    int grow, move_y, move_by;
  } cases[] = {
      {35, QRect(10, 20, 100, 35), 5, 50, 5},  // d = +5
      {30, pane, 0, 0, 0},                     // d = 0
      {29, pane, 0, 0, 0},                     // d = -1
      {28, QRect(10, 21, 100, 29), 0, 0, 0},   // d = -2
      {23, QRect(10, 23, 100, 27), 0, 0, 0},   // d = -7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn);
    PaneFit fit = FitPaneToText(pane, c.drawn);
    EXPECT_EQ(fit.pane, c.rect);
    // RectBottom is top plus height, 20 + 35 = 55 for the grown pane. QRect::bottom() would give
    // one less.
    EXPECT_EQ(RectBottom(fit.pane), c.grow > 0 ? 55 : 50);
    EXPECT_EQ(fit.grow, c.grow);
    EXPECT_EQ(fit.move_y, c.move_y);
    EXPECT_EQ(fit.move_by, c.move_by);
  }
}

TEST(DialogLayout, ButtonRowIsCentredWithTwelvePixelGaps) {
  const QRect ok(0, 70, 75, 23);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::vector<QRect> row = ButtonRow(400, ok, n);
    ASSERT_EQ(row.size(), static_cast<size_t>(n));
    // Gaps are measured from left plus width, because QRect::right() lies one pixel inside the
    // true edge.
    for (int i = 1; i < n; ++i)
      EXPECT_EQ(row[i].left() - (row[i - 1].left() + row[i - 1].width()), 12);
    int left = row.front().left();
    int right = 400 - (row.back().left() + row.back().width());
    // An odd remainder cannot be halved: three buttons take 3 * 75 + 2 * 12 = 249 of 400, and the
    // 151 left over split into 75 and 76.
    EXPECT_LE(std::abs(left - right), 1);
    for (const QRect& r : row) EXPECT_EQ(r.size(), ok.size());
  }
  // Only the vertical place changes. The middle of the second rectangle is 10 + 30 = 40, so a
  // height of 32 starts at 24, and the left edge stays at 5.
  EXPECT_EQ(CenterRectOn(QRect(5, 0, 32, 32), QRect(50, 10, 200, 60)),
            QRect(5, 24, 32, 32));
}

// ------------------------------------------------------------ boxes

// A box prepared as ShowMessageBox would show it.
struct PreparedBox {
  PreparedBox(const std::string& text, unsigned style,
              const std::string& caption = {})
      : box(0, nullptr, text, caption, style) {
    // Does the layout and picks the buttons without entering a modal loop, so a test can read the
    // geometry at once.
    box.Prepare();
  }
  QWidget* item(int id) { return box.GetDlgItem(id); }
  CKDMessageBox box;
};

TEST(MessageBox, ButtonsFocusIconAndCaption) {
  // A focus of 0 marks a row with no button to check: MB_RETRYCANCEL shows none of the four. A
  // style without an icon gets the exclamation mark, and an empty caption is replaced by the
  // program's name.
  struct Case {
    unsigned style;
    std::vector<int> buttons;
    int focus;
    int icon;
    const char* caption;
  } cases[] = {
      {MB_OK, {kIdOk}, kIdOk, kIconExclamation, "Quarnel"},
      {MB_OKCANCEL, {kIdOk, kIdCancel}, kIdOk, kIconExclamation, "Quarnel"},
      {MB_YESNO | MB_DEFBUTTON2, {kIdYes, kIdNo}, kIdNo, kIconExclamation,
       "Quarnel"},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONHAND,
       {kIdYes, kIdNo, kIdCancel}, kIdCancel, kIconHand, "Quarnel"},
      {MB_OKCANCEL | MB_ICONQUESTION, {kIdOk, kIdCancel}, kIdOk, kIconQuestion,
       "Quarnel"},
      {MB_OK | MB_ICONASTERISK, {kIdOk}, kIdOk, kIconAsterisk, "Quarnel"},
      {MB_RETRYCANCEL, {}, 0, kIconExclamation, "Quarnel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    PreparedBox b("<p>Go on?</p>", c.style);
    std::vector<int> shown;
    // isHidden() tells whether the button itself was hidden, so it works although the box is not
    // shown. isVisible() would be false for all four.
    for (int id : {kIdOk, kIdCancel, kIdYes, kIdNo})
      if (!b.item(id)->isHidden()) shown.push_back(id);
    // Sorted on both sides because this check is only about which buttons appear; their order is
    // checked by position further down.
    std::sort(shown.begin(), shown.end());
    std::vector<int> want = c.buttons;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(shown, want);
    if (c.focus != 0) {
      EXPECT_EQ(b.box.focusWidget(), b.item(c.focus));
      EXPECT_TRUE(static_cast<QPushButton*>(b.item(c.focus))->isDefault());
    }
    // In the order given, one row, 12 pixels apart, centred.
    for (size_t i = 1; i < c.buttons.size(); ++i) {
      QRect a = b.item(c.buttons[i - 1])->geometry();
      QRect r = b.item(c.buttons[i])->geometry();
      EXPECT_EQ(r.left() - (a.left() + a.width()), 12);
      EXPECT_EQ(r.top(), a.top());
    }
    if (!c.buttons.empty()) {
      int left = b.item(c.buttons.front())->x();
      QRect last = b.item(c.buttons.back())->geometry();
      // The margins left and right of the row may differ by the one pixel that an odd remainder
      // leaves over.
      EXPECT_LE(std::abs(left - (b.box.width() - last.left() - last.width())), 1);
    }
    EXPECT_EQ(b.box.icon_id(), c.icon);
    EXPECT_EQ(b.box.windowTitle().toStdString(), c.caption);
  }
  PreparedBox given("<p>x</p>", MB_ICONQUESTION, "Own caption");
  EXPECT_EQ(given.box.windowTitle(), "Own caption");
}

TEST(MessageBox, LongTextGrowsTheBoxAndPushesTheButtonsDown) {
  PreparedBox small("<p>Short.</p>", MB_OK);
  std::string text = "<p>";
  for (int i = 0; i < 30; ++i) text += "A long message that goes on. ";
  text += "</p>";
  PreparedBox big(text, MB_OK);
  // The box must grow by exactly as much as the OK button moves down, so the distance from the
  // button to the bottom edge is the same for short and long texts.
  int grew = big.box.height() - small.box.height();
  EXPECT_GT(grew, 40);
  EXPECT_EQ(big.item(kIdOk)->y() - small.item(kIdOk)->y(), grew);
  HtmlPane* pane = IsHtmlControl(big.item(kIdText));
  // The pane is as high as its text drawn at the pane's own width, so no line is cut off.
  EXPECT_EQ(pane->height(), pane->drawnSize(pane->width()).height());
  // The icon sits centred on the text's height.
  QRect icon = big.item(kIdIcon)->geometry();
  QRect p = pane->geometry();
  // Compares twice the middle of each, which avoids rounding. The allowed difference of 1 is
  // therefore half a pixel.
  EXPECT_LE(std::abs((icon.top() * 2 + icon.height()) - (p.top() * 2 + p.height())), 1);
}

TEST(MessageBox, EndsWithTheButtonsCodesOrTheFormResult) {
  // A link marked checked hands its res number to OK or Yes in place of the button's own code, and
  // res may be in either case. No keeps its code. A res that is not a number, or a link without
  // the mark, changes nothing.
  struct Case {
    const char* text;
    unsigned style;
    int button;
    int code;
  } cases[] = {
      {"<p>plain</p>", MB_YESNO, kIdYes, IDYES},
      {"<p>plain</p>", MB_YESNO, kIdNo, IDNO},
      {"<p>plain</p>", MB_OKCANCEL, kIdCancel, IDCANCEL},
      {"<p><a href=\"form:dlg/res=21;checked\">this</a></p>", MB_OKCANCEL, kIdOk, 21},
      {"<p><a href=\"form:dlg/RES=22;checked\">this</a></p>", MB_YESNO, kIdYes, 22},
      {"<p><a href=\"form:dlg/res=21;checked\">this</a></p>", MB_YESNO, kIdNo, IDNO},
      {"<p><a href=\"form:dlg/res=abc;checked\">this</a></p>", MB_OK, kIdOk, IDOK},
      {"<p><a href=\"form:dlg/res=21\">unmarked</a></p>", MB_OK, kIdOk, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PreparedBox b(c.text, c.style);
    static_cast<QPushButton*>(b.item(c.button))->click();
    EXPECT_TRUE(b.box.ended());
    EXPECT_EQ(b.box.end_code(), c.code);
  }
}

TEST(MessageBox, ShowAsksThePrompterAndPassesTheCode) {
  ScriptedPrompter script;
  // Answers the box with id 77 by itself, without showing it.
  script.answer(77, IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, "<p>Sure?</p>", "", MB_YESNO, 77), IDNO);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, "<p>Sure?</p>");
  // A shown box ended by a resp: link answers the link's code.
  script.handle([](const PromptRequest&, const std::function<int()>& show) {
    // The timer can only fire once show() has entered the modal loop, and by then the box is the
    // active modal widget. Looking for it before show() would find nothing.
    QTimer::singleShot(0, [] {
      auto box = qobject_cast<CKDMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      IsHtmlControl(box->GetDlgItem(kIdText))->activateLink("resp:retry");
    });
    return show();
  });
  // The style offers only an OK button, so IDRETRY can have come from nothing but the link.
  EXPECT_EQ(ShowMessageBox(nullptr, "<a href=\"resp:retry\">again</a>", "", MB_OK),
            IDRETRY);
}

// ------------------------------------------------------------ the base

class FakeApp : public CKDAppLinks {
 public:
  // Registers the object for as long as it lives. The tests create it as a local variable, so the
  // destructor has to take the pointer out again.
  FakeApp() { SetAppLinks(this); }
  ~FakeApp() override { SetAppLinks(nullptr); }
  bool EditAccount(int id, QWidget* parent) override {
    edited.emplace_back(id, parent);
    return true;
  }
  void SetLinkedList(std::string_view pair) override { linked = pair; }
  bool OnAppCommand(int command) override {
    commands.push_back(command);
    // Reports each command as handled, so the tests need only look at what was recorded.
    return true;
  }
  bool ShowHelpTopic(std::string_view topic) override {
    topics.emplace_back(topic);
    return help_works;
  }
  std::vector<std::pair<int, QWidget*>> edited;
  std::string linked;
  std::vector<int> commands;
  std::vector<std::string> topics;
  bool help_works = true;
};

// Has one of each thing the base class works on: a pane that follows its text's height, one that
// does not, an edit field that must be filled, and an OK button.
class TestDialog : public CKDDialog {
 public:
  explicit TestDialog(QWidget* parent = nullptr, std::string text = {})
      : CKDDialog(parent) {
    SetClientSize(200, 100);
    AddHtmlPane(kIdText, QRect(10, 10, 180, 20), text);
    AddHtmlPane(1050, QRect(10, 40, 180, 20), "<p>plain</p>");
    edit = new QLineEdit(this);
    SetControlId(edit, 1060);
    AddButton(kIdOk, "OK", QRect(70, 80, 50, 14));
  }
  using CKDDialog::OnHtmlNotify;
  bool WantsAutoSize(int id) override { return id == kIdText; }
  bool Validate() override {
    // The result below is true even for an empty field, so a failure has to stop the validation
    // from inside RequireText and not through the return value.
    RequireText(IDS_CHECK_INPUT, 1060);
    return true;
  }
  bool OnCommand(int command) override {
    own.push_back(command);
    // Keeps only command 1 for itself. Any other is recorded here and then goes on to the
    // application.
    return command == 1;
  }
  std::vector<int> own;
  QLineEdit* edit;
};

// Clicks a link in the dialog's first pane; whether the pane follows it.
bool click(TestDialog& d, const std::string& link) {
  return d.OnHtmlNotify(*IsHtmlControl(d.GetDlgItem(kIdText)), link);
}

TEST(DialogBase, MessageKeysFillPanes) {
  theSysCatalog().SetEntry("TESTKEY", "<p>From the catalog: $sysdirurl$</p>");
  // The folder name contains a space, so the address put in for $sysdirurl$ must show it as %20.
  CKDDialog::SetFolders("/opt/quarnel data", "/home/u/q");
  TestDialog found(nullptr, "@TESTKEY");
  int before = found.height();
  found.Prepare();
  EXPECT_EQ(IsHtmlControl(found.GetDlgItem(kIdText))->htmlText(),
            "<p>From the catalog: file:///opt/quarnel%20data</p>");
  // A text that does not begin with @ is no key and stays as it was given.
  EXPECT_EQ(IsHtmlControl(found.GetDlgItem(1050))->htmlText(), "<p>plain</p>");
  EXPECT_GE(found.height(), before);
  // An unknown key gives a visible text that names the key, not an empty pane.
  TestDialog missing(nullptr, "@NO_SUCH_KEY");
  missing.Prepare();
  EXPECT_EQ(IsHtmlControl(missing.GetDlgItem(kIdText))->htmlText(),
            "<B>MISSING MESSAGE TEXT FOR @NO_SUCH_KEY</b>");
  // The folders are static and would otherwise be carried into later tests.
  CKDDialog::SetFolders({}, {});
}

TEST(DialogBase, LinkSchemesAgainstTheApplication) {
  FakeApp app;
  ScriptedPrompter script;
  QWidget owner;
  theSysCatalog().SetEntry("ERROR_HELP", "<p>Help on $arg$</p>");

  // Schemes the dialog does not know, and links without a colon, are left to the pane. A resp:
  // link ends the dialog with the code of a name or with a plain number; an unknown name such as
  // maybe is taken from the pane but leaves the dialog open.
  struct Case {
    const char* link;
    bool follows;
    int end_code;  // 0: the dialog goes on
  } cases[] = {
      {"acct:5", false, IDCLOSE},      {"clear:x", true, 0},
      {"resp:yes", false, IDYES},      {"resp:17", false, 17},
      {"resp:maybe", false, 0},        {"ftp:x", true, 0},
      {"nocolon", true, 0},            {"app:nosuch", false, 0},
      {"void:", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TestDialog d(&owner);
    d.Prepare();
    EXPECT_EQ(click(d, c.link), c.follows);
    EXPECT_EQ(d.ended(), c.end_code != 0);
    if (c.end_code != 0) {
      EXPECT_EQ(d.end_code(), c.end_code);
    }
  }
  ASSERT_EQ(app.edited.size(), 1u);
  EXPECT_EQ(app.edited[0].first, 5);
  // An acct: link also ends the dialog, so the account editor gets the dialog's owner as its
  // parent and not the dialog.
  EXPECT_EQ(app.edited[0].second, &owner);

  // Posted commands: by number and by name, to the dialog first.
  {
    TestDialog d(&owner);
    d.Prepare();
    EXPECT_FALSE(click(d, "app:32771"));
    EXPECT_FALSE(click(d, "app:accounts"));
    EXPECT_FALSE(click(d, "app:1"));
    EXPECT_FALSE(click(d, "list:M12L34"));
    EXPECT_TRUE(app.commands.empty());  // queued, not yet run
    QCoreApplication::processEvents();
    // The dialog sees all four commands in the order of the clicks, with the name accounts turned
    // into 32787. It keeps 1, so the application receives the other three.
    EXPECT_EQ(d.own, (std::vector<int>{32771, 32787, 1, cmd::kOpenLinkedList}));
    EXPECT_EQ(app.commands,
              (std::vector<int>{32771, 32787, cmd::kOpenLinkedList}));
    // The posted command carries only a number, so the pair of the list: link is handed to the
    // application separately.
    EXPECT_EQ(app.linked, "M12L34");
  }

  // help: the application's help, or a box when it fails.
  {
    TestDialog d(&owner);
    d.Prepare();
    EXPECT_FALSE(click(d, "help:overview"));
    EXPECT_EQ(app.topics, std::vector<std::string>{"overview"});
    EXPECT_TRUE(script.asked().empty());
    app.help_works = false;
    // This box carries no message number, so its answer is filed under 0.
    script.answer(0, IDOK);
    EXPECT_FALSE(click(d, "help:overview"));
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, "Failed to launch help.");
    // Empties the record, so that the next box is again the first one asked.
    script.clear();
    // err: the troubleshooting text, the argument escaped.
    EXPECT_FALSE(click(d, "err:<b>1101"));
    ASSERT_EQ(script.asked().size(), 1u);
    // The argument comes from the link and must be escaped, or its tag would become part of the
    // message's markup.
    EXPECT_EQ(script.asked()[0].text, "<p>Help on &lt;b&gt;1101</p>");
  }
}

// Every topic a window or dialog can name, and the Help menu's commands,
// lead to a page that ships; F1 in a dialog asks for the dialog's own topic.
TEST(DialogBase, HelpTopicsArePagesThatShipAndF1AsksForTheDialogsOwn) {
  const std::string help_dir = std::string(QUARNEL_SOURCE_DATA_DIR) + "/help/";
  for (std::string_view topic : {help::kIndex, help::kOverview, help::kLists, help::kSharing,
                                 help::kAccounts, help::kTemplates, help::kTroubleshooting}) {
    const std::string page = help::PageOf(topic);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(help_dir + page))) << topic;
    // PageOf falls back to index.html for a topic it does not know. A forgotten topic would thus
    // still name a page that exists, and only this check finds it.
    if (topic != help::kIndex) {
      EXPECT_NE(page, "index.html") << topic;
    }
  }
  EXPECT_EQ(help::PageOf(help::CommandTopic(cmd::kHelpOverview)), "overview.html");
  EXPECT_EQ(help::PageOf(help::CommandTopic(cmd::kAboutTemplates)), "templates.html");
  EXPECT_EQ(help::PageOf("no such topic"), "index.html");

  // Names its topic by overriding HelpTopic(), which is what F1 has to pick up.
  class SharingDialog : public TestDialog {
   public:
    std::string HelpTopic() const override { return std::string(help::kSharing); }
  };
  FakeApp app;
  SharingDialog d;
  d.show();
  // The key press is sent only once the window is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::keyClick(&d, Qt::Key_F1);
  EXPECT_EQ(app.topics, std::vector<std::string>{"sharing"});
}

TEST(DialogBase, LinkParsing) {
  // Schemes are matched by case, so RESP is not resp. An unknown scheme gives kLinkVoid and an
  // empty argument. A bare resp without a colon still gives its code but leaves the argument
  // untouched.
  struct Case {
    const char* link;
    int code;
    const char* argument;
  } cases[] = {
      {"acct:12", kLinkAcct, "12"},   {"app:print", kLinkApp, "print"},
      {"list:M1L2", kLinkList, "M1L2"}, {"err:", kLinkErr, ""},
      {"resp", kLinkResp, "kept"},    {"RESP:1", kLinkVoid, ""},
      {"http://x", kLinkVoid, ""},    {"", kLinkVoid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // The start values -1 and "kept" show whether ParseLink wrote to each of its outputs.
    int code = -1;
    std::string argument = "kept";
    CKDAppLinks::ParseLink(c.link, code, argument);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(argument, c.argument);
  }
}

TEST(DialogBase, ValidationFailureAsksFocusesAndAborts) {
  ScriptedPrompter script;
  script.answer(IDS_TRY_AGAIN, IDOK);
  TestDialog d;
  d.Prepare();
  d.show();
  // The edit field is still empty, so RequireText asks the user, puts the focus on the field and
  // makes the whole validation fail.
  EXPECT_FALSE(d.UpdateAndValidate());
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].style, MB_ICONQUESTION);
  EXPECT_NE(script.asked()[0].text.find("<I>Please try again.</I>"),
            std::string::npos);
  EXPECT_EQ(d.focusWidget(), d.edit);
  // The OK button runs the same validation, so the dialog stays open until the field has a text.
  static_cast<QPushButton*>(d.GetDlgItem(kIdOk))->click();
  EXPECT_FALSE(d.ended());
  d.edit->setText("filled");
  static_cast<QPushButton*>(d.GetDlgItem(kIdOk))->click();
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.end_code(), IDOK);
}

TEST(DialogBase, OpenDialogsAreListed) {
  // Counted from the current size, so the test does not depend on no other dialog being open.
  size_t before = CKDDialog::OpenDialogs().size();
  {
    TestDialog a, b;
    EXPECT_EQ(CKDDialog::OpenDialogs().size(), before + 2);
    // Dialogs are listed from construction on, the newest at the back, without having to be shown.
    EXPECT_EQ(CKDDialog::OpenDialogs().back(), &b);
  }
  EXPECT_EQ(CKDDialog::OpenDialogs().size(), before);
}

// ------------------------------------------------------------ warnings

constexpr int kWarning = 4711;

class WarningBox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered answers outlive the box. They are dropped before and after each test, so neither
    // an earlier run nor this one can decide a later box.
    ForgetWarningAnswer(kWarning);
    // The lambda reads the fixture's own member through this, so TearDown has to remove it before
    // the fixture is destroyed.
    desktop_seams().shift_held = [this] { return shift; };
  }
  void TearDown() override {
    desktop_seams().shift_held = nullptr;
    ForgetWarningAnswer(kWarning);
  }
  // Shows the real box and works it: checks the box when asked, picks a
  // remember mode, then presses a button.
  static ScriptedPrompter::Handler work(int button, bool check, int mode = 0) {
    // Captures by value, because the handler runs long after work() has returned, and the timer
    // inside it runs later still.
    return [=](const PromptRequest&, const std::function<int()>& show) {
      QTimer::singleShot(0, [=] {
        auto box = qobject_cast<CKDWarningBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto combo = qobject_cast<QComboBox*>(box->GetDlgItem(kIdRememberCombo));
        // The choice of how long to remember stays hidden, at its first entry, until the check box
        // is ticked.
        EXPECT_TRUE(combo->isHidden());
        EXPECT_EQ(combo->currentIndex(), 0);
        if (check) {
          static_cast<QCheckBox*>(box->GetDlgItem(kIdRememberCheck))->click();
          EXPECT_FALSE(combo->isHidden());
          combo->setCurrentIndex(mode);
        }
        static_cast<QPushButton*>(box->GetDlgItem(button))->click();
      });
      return show();
    };
  }
  bool shift = false;
};

TEST_F(WarningBox, RememberedAnswerEndsItUnseenAndShiftForgetsIt) {
  ScriptedPrompter script;
  script.handle(work(kIdNo, true, kRememberAlways));
  EXPECT_EQ(ShowWarningBox(nullptr, kWarning, "<p>Really?</p>", MB_YESNO), IDNO);
  EXPECT_EQ(script.asked().size(), 1u);
  std::string answer;
  ASSERT_TRUE(RecallWarningAnswer(kWarning, answer));
  // The stored answer is the code of the No button as decimal text.
  EXPECT_EQ(answer, "7");

  EXPECT_EQ(ShowWarningBox(nullptr, kWarning, "<p>Really?</p>", MB_YESNO), IDNO);
  EXPECT_EQ(script.asked().size(), 1u);  // not seen

  // With Shift held the box is shown in spite of the stored answer. Answering it without the tick
  // then deletes that answer.
  shift = true;
  script.handle(work(kIdYes, false));
  EXPECT_EQ(ShowWarningBox(nullptr, kWarning, "<p>Really?</p>", MB_YESNO), IDYES);
  EXPECT_EQ(script.asked().size(), 2u);
  EXPECT_FALSE(RecallWarningAnswer(kWarning, answer));
}

TEST_F(WarningBox, CancelRemembersNothingAndFormResultEndsIt) {
  ScriptedPrompter script;
  // The check box is ticked here, yet Cancel must leave nothing behind.
  script.handle(work(kIdCancel, true));
  EXPECT_EQ(ShowWarningBox(nullptr, kWarning, "<p>Really?</p>", MB_OKCANCEL),
            IDCANCEL);
  std::string answer;
  EXPECT_FALSE(RecallWarningAnswer(kWarning, answer));

  script.handle(work(kIdOk, true, kRememberThisRun));
  EXPECT_EQ(ShowWarningBox(nullptr, kWarning,
                           "<p><a href=\"form:dlg/res=21;checked\">keep</a></p>",
                           MB_OKCANCEL),
            21);
  ASSERT_TRUE(RecallWarningAnswer(kWarning, answer));
  // What is stored is the final result, 21 from the form link, and not the code of the OK button.
  EXPECT_EQ(answer, "21");
}

TEST_F(WarningBox, EmptyTextComesFromTheStringTable) {
  ScriptedPrompter script;
  script.answer(IDW_SERVER_MISMATCH, IDOK);
  // With an empty text the warning's number doubles as the number of the string to load.
  EXPECT_EQ(ShowWarningBox(nullptr, IDW_SERVER_MISMATCH, "", MB_OKCANCEL), IDOK);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, LoadMessageString(IDW_SERVER_MISMATCH));
  // Without this check two empty strings would pass the comparison above.
  EXPECT_FALSE(script.asked()[0].text.empty());
}

// ------------------------------------------------------------ errors

TEST(ErrorBox, EmptyStackWithoutTitleShowsNothing) {
  ScriptedPrompter script;
  clear_errors();
  // With nothing to report the call returns at once and does not reach the prompter.
  EXPECT_EQ(ShowErrorBox(nullptr), 1);
  EXPECT_TRUE(script.asked().empty());
  script.answer(1101, IDOK);
  add_error(1101, "Groceries");
  // The box takes its number from the error, 1101, and showing it empties the stack.
  EXPECT_EQ(ShowErrorBox(nullptr), IDOK);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_NE(script.asked()[0].text.find("Groceries"), std::string::npos);
  EXPECT_TRUE(no_errors());
  // Only a note is set here, with no error. The title alone is then enough to bring up a box,
  // under number 0, and the note must be gone afterwards.
  thread_errors().set_note(0, "https://example.org");
  script.answer(0, IDOK);
  EXPECT_EQ(ShowErrorBox(nullptr, "A title"), IDOK);
  EXPECT_NE(script.asked()[1].text.find("<H4>A title</H4>"), std::string::npos);
  EXPECT_EQ(thread_errors().note(0), nullptr);
}

TEST(ErrorBox, TheGuardTurnsEveryExceptionIntoOneBox) {
  ScriptedPrompter script;
  script.handle([](const PromptRequest&, const std::function<int()>&) { return IDOK; });
  // client_error keeps its own code, a failed DEMAND_MSG gives 1502 and runtime_error gives 1501.
  // The other rows, down to a thrown int, end in 2005.
  struct Case {
    const char* name;
    std::function<void()> fn;
    int code;
  } cases[] = {
      {"client_error", [] { throw client_error(1104, "Groceries"); }, 1104},
      {"demand_error", [] { DEMAND_MSG(false, "kept broken"); }, 1502},
      {"runtime_error", [] { throw std::runtime_error("boom"); }, 1501},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 2005},
      {"logic_error", [] { throw std::logic_error("odd"); }, 2005},
      {"int", [] { throw 5; }, 2005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.clear();
    // RunGuarded lets no exception out: it reports false after one, and true below, where the
    // function returns normally.
    EXPECT_FALSE(RunGuarded(nullptr, c.fn));
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].id, c.code);
    EXPECT_EQ(script.asked()[0].style, 48u);
    EXPECT_NE(script.asked()[0].text.find("Exception error"), std::string::npos);
    // The guard must also clear the stack, or the same error would be shown again by the next box.
    EXPECT_TRUE(no_errors());
  }
  script.clear();
  EXPECT_TRUE(RunGuarded(nullptr, [] {}));
  EXPECT_TRUE(script.asked().empty());
}

TEST(ErrorBox, IdleErrorsShowOnce) {
  ScriptedPrompter script;
  script.answer(1210, IDOK);
  add_error(1210);
  OnBackstopError();
  // The first call has shown the error and taken it off the stack, so the second finds nothing and
  // asks nothing.
  OnBackstopError();
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].caption, "Application backstop error");
  EXPECT_EQ(script.asked()[0].style, 48u);
  script.answer(1107, IDOK);
  // Brings up its box without the caller having added an error first.
  ReportFeatureNotReady();
  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[1].id, 1107);
}

}  // namespace
