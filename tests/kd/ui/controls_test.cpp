// Small controls and widget helpers, on the offscreen platform.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "client/kd/ui/SmallControls.h"
#include "client/kd/ui/WndHelpers.h"
#include "core/ErrorContext.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"

namespace {

// Fixture for tests that need widgets and the thread's error stack. The application object and the
// Tls record are made once for the suite, and only where none exists yet; neither is deleted here.
class Controls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because QApplication keeps referring to argc and argv after this function has
    // returned.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  }
  // The error stack outlives a single test, so a leftover error would upset later checks of
  // no_errors() and last_error_code().
  void SetUp() override { clear_errors(); }
};

TEST_F(Controls, PortAndFolderFields) {
  struct Case { const char* text; int code; };
  // The whole text must be a number from 1 to 65535. Both limits are tried from both sides, and
  // 12x fails although it starts with a valid number.
  const Case ports[] = {{"0", 1115},  {"65536", 1115}, {"abc", 1115},
                        {"", 1115},   {"12x", 1115},   {"-1", 1115},
                        {"1", 0},     {"65535", 0},    {"8080", 0}};
  for (const Case& c : ports) EXPECT_EQ(CheckPortText(c.text), c.code) << c.text;

  // mkdtemp writes the name it chose over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char tmpl[] = "/tmp/qfld-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  EXPECT_EQ(CheckFolderText(dir, true), 0);
  EXPECT_EQ(CheckFolderText(dir + "/", false), 0);
  EXPECT_EQ(CheckFolderText(dir + "/missing", false), 1113);
  // Not even root can make a file here.
  EXPECT_EQ(CheckFolderText("/proc", false), 0);
  // The second argument also asks that files can be made in the folder. A missing folder and one
  // that refuses files have different codes, 1113 and 1114.
  EXPECT_EQ(CheckFolderText("/proc", true), 1114);

  // A field that fails is reported in a box of its own and selected.
  struct Recorder : Prompter {
    int box(const PromptRequest& r, const std::function<int()>&) override {
      ids.push_back(r.id);
      caption = r.caption;
      return IDOK;
    }
    std::vector<int> ids;
    std::string caption;
  } recorder;
  // The former prompter is kept and put back at the end, because recorder is a local object and
  // must not be called after this test.
  Prompter* old = set_prompter(&recorder);
  QLineEdit port;
  port.setText("65536");
  EXPECT_FALSE(ValidatePortField(&port));
  EXPECT_EQ(recorder.ids, std::vector<int>{1115});
  EXPECT_EQ(recorder.caption, "Please check your input");
  // The rejected text is selected whole, so the next typing replaces it.
  EXPECT_EQ(port.selectedText(), "65536");
  EXPECT_TRUE(no_errors());  // the thread's own stack is untouched
  port.setText("8080");
  EXPECT_TRUE(ValidatePortField(&port));
  QLineEdit folder;
  folder.setText(QString::fromStdString(dir + "/missing"));
  EXPECT_FALSE(ValidateFolderField(&folder, false));
  EXPECT_EQ(recorder.ids.back(), 1113);
  set_prompter(old);
  std::filesystem::remove_all(dir);
}

TEST_F(Controls, EditKindsAndSelection) {
  QLineEdit line;
  QTextEdit rich;
  QWidget plain;
  EXPECT_EQ(GetEditKind(&line), 1);
  EXPECT_EQ(GetEditKind(&rich), 2);
  EXPECT_EQ(GetEditKind(&plain), 0);
  EXPECT_EQ(GetEditKind(nullptr), 0);
  HtmlPane pane;  // a text browser, yet no edit: like the HTML control
  EXPECT_EQ(GetEditKind(&pane), 0);

  line.setText("hello");
  EXPECT_FALSE(CanCopyEdit(&line));
  SelectAllEditText(&line, false);
  EXPECT_TRUE(CanCopyEdit(&line));
  EXPECT_TRUE(CanCutEdit(&line));
  // A disabled field keeps its selection, which can still be copied. Cutting would change the text
  // and is refused.
  line.setEnabled(false);
  EXPECT_TRUE(CanCopyEdit(&line));
  EXPECT_FALSE(CanCutEdit(&line));
  SelectAllEditText(&line, true);  // collapsed: nothing selected, caret at end
  EXPECT_FALSE(CanCopyEdit(&line));
  EXPECT_EQ(line.cursorPosition(), 5);
  EXPECT_EQ(GetWindowTextString(&line), "hello");
  // Labels are measured in the widget's own font.
  CFontDC dc(&line);
  std::string wide = dc.FitListLabel(10000, "Lists", {"a", "b"});
  EXPECT_EQ(wide, "Lists (a, b)");
  // At width 1 only the start of the label is checked, since rfind from position 0 can match
  // nowhere else.
  EXPECT_EQ(dc.FitListLabel(1, "Lists", {"a", "b"}).rfind("Lists", 0), 0u);
}

TEST_F(Controls, ClipboardKeepsUtf8) {
  InstallClipboardReader();
  ASSERT_TRUE(CopyTextToClipboard("caf\xC3\xA9 \xE2\x82\xAC\r\nx"));
  // Passing true keeps the carriage return; the plain call below turns CR LF into LF. The fallback
  // "?" makes a missing text fail the comparison.
  EXPECT_EQ(get_clipboard_text(true).value_or("?"), "caf\xC3\xA9 \xE2\x82\xAC\r\nx");
  EXPECT_EQ(get_clipboard_text().value_or("?"), "caf\xC3\xA9 \xE2\x82\xAC\nx");
  // Several formats travel in one copy.
  ClipboardCopy copy;
  copy.Add("a\tb");
  copy.Add("<b>a</b>", "text/html");
  ASSERT_TRUE(copy.Commit());
  // The entry added without a format is the one read back as plain text; the HTML entry does not
  // displace it.
  EXPECT_EQ(get_clipboard_text().value_or("?"), "a\tb");
}

TEST_F(Controls, ClickIsNoDragAndKeepsItsRelease) {
  QWidget w;
  w.resize(200, 200);
  w.show();
  struct Spy : QObject {
    int releases = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonRelease) ++releases;
      return false;
    }
  } spy;
  // A small move, then the release: no drag.
  QPoint p(50, 50);
  // Posted events wait in the queue, so DetectDrag finds them without a real mouse. The queue owns
  // them, hence the bare new. This move is one pixel each way from p.
  QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseMove, QPointF(51, 51),
      QPointF(51, 51), QPointF(51, 51), Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(51, 51),
      QPointF(51, 51), QPointF(51, 51), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  EXPECT_FALSE(DetectDrag(&w, p));
  // Installed only after DetectDrag has returned, so the release counted is one still delivered to
  // the widget afterwards. If DetectDrag swallowed it, the count would be 0.
  w.installEventFilter(&spy);
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.releases, 1);

  // Measured from the platform's own drag distance, so the move is far enough whatever that
  // setting is.
  int far = QApplication::startDragDistance() + 3;
  QPointF q(50 + far, 50);
  QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseMove, q, q, q,
      Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
  EXPECT_TRUE(DetectDrag(&w, p));
}

TEST_F(Controls, SplashRegionSkipsTheKeyColour) {
  QImage all(8, 4, QImage::Format_RGB32);
  all.fill(QColor(255, 0, 255));
  EXPECT_TRUE(RegionWithoutColor(all, QColor(255, 0, 255)).isEmpty());
  all.setPixel(2, 1, qRgb(0, 0, 0));
  all.setPixel(3, 1, qRgb(0, 0, 0));
  QRegion r = RegionWithoutColor(all, QColor(255, 0, 255));
  // The two black pixels lie side by side and give one rectangle, 2 wide and 1 high.
  EXPECT_EQ(r, QRegion(2, 1, 2, 1));

  // Made on the heap because the splash screen deletes itself after Hide, as the guard below
  // shows.
  auto* splash = new CSplashScreenEx;
  ASSERT_TRUE(splash->Create(nullptr, "", 0, CSplashScreenEx::kCenterScreen));
  QPixmap key(10, 10);
  key.fill(QColor(255, 0, 255));
  ASSERT_TRUE(splash->SetBitmap(key, 255, 0, 255));
  EXPECT_TRUE(splash->region().isEmpty());
  // The program's own picture shows its card and hides the magenta corners.
  ASSERT_TRUE(splash->SetBitmap(138, 255, 0, 255));
  EXPECT_FALSE(splash->region().isEmpty());
  EXPECT_FALSE(splash->region().contains(QPoint(0, 0)));
  EXPECT_TRUE(splash->region().contains(QPoint(splash->width() / 2, splash->height() / 2)));
  QPointer<CSplashScreenEx> guard(splash);
  splash->Show();
  splash->Hide();
  // Sends the pending deferred deletes by hand, as no event loop is running here to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(LoadImageResource(9999).isNull());
}

TEST_F(Controls, NumericEditChangesTextOnce) {
  CNumericEdit edit;
  QSignalSpy spy(&edit, &QLineEdit::textChanged);
  edit.SetValue(42);
  // The text would stay the same, so this second call must send no textChanged signal.
  edit.SetValue(42);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(edit.text(), "42");
  edit.SetFormat("%05d");
  // The value is unchanged but its text is not, so it is written again in the new format. A format
  // passed with the call, as below, goes before the one that was set.
  edit.SetValue(42);
  EXPECT_EQ(edit.text(), "00042");
  edit.SetValue(7, "[%d]");
  EXPECT_EQ(edit.text(), "[7]");
}

TEST_F(Controls, VersionShortcutsTraceAndFolders) {
  CModuleVersion v;
  EXPECT_FALSE(v.GetFileVersionInfo("libother.so"));
  EXPECT_EQ(v.GetValue("FileVersion"), "");
  ASSERT_TRUE(v.GetFileVersionInfo());
  // Compared with a literal, so a change of the program's version has to be made here too.
  EXPECT_EQ(v.GetValue("FileVersion"), "1.0.15.1");
  EXPECT_EQ(v.GetValue("NoSuchValue"), "");

  char tmpl[] = "/tmp/qlnk-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // The link's target is relative and does not exist. Resolving joins it to the link's own folder
  // and does not ask whether the file is there.
  std::filesystem::create_symlink("lists/a.qns", dir + "/a link");
  std::string target;
  EXPECT_TRUE(ResolveShortcut(dir + "/a link", target));
  EXPECT_EQ(target, dir + "/lists/a.qns");
  // One path does not exist and the other is a plain folder. Both must empty the target left by
  // the good call; the errors are cleared in each round so that an old 2003 cannot pass for a new
  // one.
  for (const char* bad : {"/x.LNK", "/plain"}) {
    std::string path = dir + bad;
    if (std::string(bad) == "/plain") std::filesystem::create_directory(path);
    clear_errors();
    EXPECT_FALSE(ResolveShortcut(path, target));
    EXPECT_EQ(target, "");
    EXPECT_EQ(last_error_code(), 2003);
  }
  clear_errors();

  // The browser starts on the pre-selected folder without its slash, is
  // asked through the prompter, and answers only folders.
  struct FolderAnswer : Prompter {
    std::vector<std::string> paths(const PromptRequest& r,
                                   const std::function<std::vector<std::string>()>&) override {
      kinds.push_back(r.kind);
      return answer;
    }
    std::vector<int> kinds;
    std::vector<std::string> answer;
  } folders;
  Prompter* old = set_prompter(&folders);
  CDirDialog dlg;
  dlg.m_strSelDir = dir + "/";
  EXPECT_EQ(dlg.StartFolder(), dir);
  folders.answer = {dir};
  EXPECT_TRUE(dlg.DoBrowse(nullptr));
  EXPECT_EQ(dlg.m_strPath, dir);
  EXPECT_EQ(folders.kinds, std::vector<int>{PromptRequest::kFolder});
  folders.answer = {dir + "/x.lnk"};  // not a folder
  EXPECT_FALSE(dlg.DoBrowse(nullptr));
  dlg.m_strInitDir = dir + "/gone";  // no such root: not even asked
  EXPECT_FALSE(dlg.DoBrowse(nullptr));
  EXPECT_EQ(folders.kinds.size(), 2u);
  set_prompter(old);
  std::filesystem::remove_all(dir);

  // The depth follows the lifetime of the trace objects, which is why the two below get a scope of
  // their own.
  EXPECT_EQ(CCallTrace::depth(), 0);
  {
    CCallTrace outer("Outer");
    CCallTrace inner("Inner");
    EXPECT_EQ(CCallTrace::depth(), 2);
  }
  EXPECT_EQ(CCallTrace::depth(), 0);
  EXPECT_TRUE(PlaySoundEffect(kSoundNotice));  // offscreen: silent
  // A sound that stays silent still counts as played, but this number is refused.
  EXPECT_FALSE(PlaySoundEffect(1));
}

}  // namespace
