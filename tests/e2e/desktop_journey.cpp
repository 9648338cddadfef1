// The README's first shared list on desktops: each user at an X server of
// their own with a window manager (two people, two screens), the programs
// worked with real X input (xdotool): the window brought forward by the
// window manager, the pointer moved to a control and clicked once the
// screen shows that window there on top, keys and text typed into whatever
// the X server gives them to. What the screens show is read back from the
// X servers: the windows' titles, and pictures of the screen (xwd) judged
// at the controls' places. It proves that activation, focus and key
// delivery work as they do on a desktop.
#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Einkauf am Samstag";
const std::string kChange = "Brot und Butter";
constexpr int kScreenW = 1280, kScreenH = 1024;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Polls until done holds, false after the deadline.
bool Within(const std::function<bool()>& done, int deadline_ms = kDeadlineMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > deadline_ms) return false;
    QThread::msleep(40);
  }
  return true;
}

// A screen as xwd writes it (ZPixmap, 24 or 32 bits a pixel); null when
// the data is not one.
QImage FromXwd(const QByteArray& d) {
  auto u32 = [&](int i) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + 4 * i;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
  };
  if (d.size() < 100 || u32(1) != 7 || u32(2) != 2) return {};
  const quint32 header = u32(0), w = u32(4), h = u32(5), msb = u32(7), bpp = u32(11), bpl = u32(12);
  const quint32 masks[3] = {u32(14), u32(15), u32(16)};
  const qint64 start = qint64(header) + qint64(u32(19)) * 12;
  if ((bpp != 24 && bpp != 32) || w == 0 || h == 0 || w > 16384 || h > 16384 ||
      start + qint64(bpl) * h > d.size() || masks[0] == 0 || masks[1] == 0 || masks[2] == 0)
    return {};
  QImage image(int(w), int(h), QImage::Format_RGB32);
  const int bytes = int(bpp / 8);
  for (quint32 y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const unsigned char*>(d.constData()) + start + qint64(bpl) * y;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
    for (quint32 x = 0; x < w; ++x) {
      const unsigned char* p = line + x * bytes;
      quint32 v = 0;
      for (int b = 0; b < bytes; ++b) v |= quint32(p[msb ? b : bytes - 1 - b]) << (8 * (bytes - 1 - b));
      int c[3];
      for (int k = 0; k < 3; ++k)
        c[k] = int((v & masks[k]) >> std::countr_zero(masks[k])) * 255 /
               int(masks[k] >> std::countr_zero(masks[k]));
      out[x] = qRgb(c[0], c[1], c[2]);
    }
  }
  return image;
}

// One person's screen: an X server of its own (Xvfb) with a window manager
// (openbox); both ended with the object.
class Desktop {
 public:
  // The programs a desktop needs that this machine lacks ("" when none).
  static std::string Missing() {
    std::string missing;
    for (const char* p : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xwd"})
      if (QStandardPaths::findExecutable(p).isEmpty())
        missing += std::string(missing.empty() ? "" : ", ") + p;
    return missing;
  }

  // A server or window manager that ends at its start (a display taken
  // meanwhile, a machine short of something for a moment) is started
  // again a few times; what the last one said is kept for the failure.
  Desktop() {
    if (!m_dir.isValid()) {
      m_why = "no temporary folder";
      return;
    }
    for (int attempt = 0; attempt < 3 && !m_up; ++attempt) {
      Stop();
      if (StartServer()) m_up = StartWindowManager();
    }
  }
  ~Desktop() { Stop(); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool up() const { return m_up; }
  // Why it did not come up, with the programs' last words.
  std::string why() const { return m_why; }
  std::string display() const { return m_display.toStdString(); }

  // An X program run on this screen to its end; its output, "" when it failed.
  std::string X(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      p.kill();
      p.waitForFinished(10000);
      return {};
    }
    return p.readAllStandardOutput().trimmed().toStdString();
  }

  // What the screen shows now, read from the X server.
  QImage Picture() const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start("xwd", {"-root", "-silent"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return FromXwd(p.readAllStandardOutput());
  }

 private:
  static constexpr int kStartMs = 30000;

  // Xvfb picks a free display itself and names it on descriptor 3.
  bool StartServer() {
    const QString named = m_dir.filePath("display");
    QFile::remove(named);
    // Their messages go to files: left in a pipe, they would stop them.
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(m_dir.filePath("xvfb.log"));
    m_server.start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 " +
                                         QString("%1x%2x24").arg(kScreenW).arg(kScreenH) + " 3>\"$0\"",
                               named});
    if (!m_server.waitForStarted(kStartMs)) {
      m_why = "Xvfb did not start: " + m_server.errorString().toStdString();
      return false;
    }
    const bool named_in_time = Within(
        [&] {
          QFile f(named);
          if (f.open(QIODevice::ReadOnly)) {
            const QByteArray n = f.readAll();
            if (n.endsWith('\n')) {
              m_display = ":" + QString::fromLatin1(n.trimmed());
              return true;
            }
          }
          return Gone(m_server);
        },
        kStartMs);
    if (named_in_time && !m_display.isEmpty()) return true;
    m_why = "Xvfb " + Ended(m_server) + " without naming a display; it said: " + Tail("xvfb.log");
    return false;
  }

  bool StartWindowManager() {
    QProcessEnvironment env = Environment();
    env.insert("HOME", m_dir.path());
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    m_wm.setProcessEnvironment(env);
    m_wm.setStandardOutputFile(QProcess::nullDevice());
    m_wm.setStandardErrorFile(m_dir.filePath("openbox.log"));
    m_wm.start("openbox", {"--sm-disable"});
    if (!m_wm.waitForStarted(kStartMs)) {
      m_why = "openbox did not start: " + m_wm.errorString().toStdString();
      return false;
    }
    bool managing = false;
    Within(
        [&] {
          managing = X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
          return managing || Gone(m_wm);
        },
        kStartMs);
    if (!managing)
      m_why = "openbox on " + m_display.toStdString() + " " + Ended(m_wm) +
              " without managing the screen; it said: " + Tail("openbox.log") +
              "; Xvfb said: " + Tail("xvfb.log");
    return managing;
  }

  void Stop() {
    for (QProcess* p : {&m_wm, &m_server}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(10000)) p->kill();
      p->waitForFinished(10000);
    }
    m_display.clear();
  }

  // Whether a program has ended; its state is only brought up to date
  // when asked to wait, with no event loop here.
  static bool Gone(QProcess& p) {
    return p.state() == QProcess::NotRunning || p.waitForFinished(0);
  }

  static std::string Ended(const QProcess& p) {
    if (p.state() != QProcess::NotRunning) return "ran on";
    return p.exitStatus() == QProcess::CrashExit ? "crashed" : "ended with " + std::to_string(p.exitCode());
  }

  // The last lines a program wrote to its log here.
  std::string Tail(const QString& log) const {
    QFile f(m_dir.filePath(log));
    if (!f.open(QIODevice::ReadOnly)) return "(nothing)";
    const QByteArray all = f.readAll().trimmed();
    return all.isEmpty() ? "(nothing)" : all.right(600).toStdString();
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.remove("XAUTHORITY");
    return env;
  }

  QTemporaryDir m_dir;
  QProcess m_server, m_wm;
  QString m_display;
  bool m_up = false;
  std::string m_why;
};

// A person at a desktop working a program: the window manager brings a
// window forward, the pointer goes to a control, keys go where the X
// server sends them. A step a person could not take (the window not
// there, not made active, covered where the control is) fails the test.
class Person {
 public:
  Person(App& app, const Desktop& desk) : m_app(app), m_desk(desk) {}

  // The X window of the program that shows widget: its window's title
  // among the program's windows on the screen; "" after the deadline.
  std::string WindowOf(const std::string& widget) {
    const std::string title = m_app.Widget(widget)["title"].toString().toStdString();
    std::string id;
    Within([&] {
      const std::string ids = m_desk.X("xdotool", {"search", "--onlyvisible", "--pid",
                                                   QString::number(m_app.pid()), "--name", "."});
      for (const QString& i : q(ids).split('\n', Qt::SkipEmptyParts))
        if (m_desk.X("xdotool", {"getwindowname", i}) == title) return !(id = i.toStdString()).empty();
      return false;
    });
    if (id.empty()) ADD_FAILURE() << "no window titled \"" << title << "\" on the screen";
    return id;
  }

  // widget's window brought forward and given the keys by the window
  // manager, as a click on its title bar does: the X server's active
  // window, and the program's keys in that window.
  std::string Front(const std::string& widget) {
    const std::string id = WindowOf(widget);
    if (id.empty()) return {};
    const std::string title = m_app.Widget(widget)["title"].toString().toStdString();
    m_desk.X("xdotool", {"windowactivate", "--sync", q(id)});
    if (!Within([&] { return m_desk.X("xdotool", {"getactivewindow"}) == id; }, 20000)) {
      ADD_FAILURE() << "the window manager did not activate \"" << title << "\"";
      return {};
    }
    if (!m_app.WaitFor([&](const QJsonObject& s) {
          return s["focus"]["window"].toString().toStdString() == title;
        }, "the keys in \"" + title + "\"", 20000))
      return {};
    return id;
  }

  // A click (times in a row: a double click) at a point of the screen in
  // widget's window, once the pointer there is over that window.
  bool ClickAt(const std::string& widget, int x, int y, int times = 1) {
    const std::string id = Front(widget);
    if (id.empty()) return false;
    // Without --sync, which waits for a move that never comes when the
    // pointer is there already; the look below waits for it instead.
    m_desk.X("xdotool", {"mousemove", QString::number(x), QString::number(y)});
    const std::string frame = FrameOf(id);
    const std::string here = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
    std::string under;
    if (!Within([&] {
          under = m_desk.X("xdotool", {"getmouselocation", "--shell"});
          const QString top = q(under).section("WINDOW=", 1).section('\n', 0, 0);
          return under.starts_with(here) && (top == q(id) || top == q(frame));
        }, 10000)) {
      ADD_FAILURE() << "at " << x << "," << y << " the screen does not show " << widget
                    << "'s window on top: " << under;
      return false;
    }
    m_desk.X("xdotool", {"click", "--repeat", QString::number(times), "--delay", "80", "1"});
    return true;
  }

  // The window manager's frame around the X window id (decimal, as
  // xdotool names windows); it counts as the window under the pointer.
  std::string FrameOf(const std::string& id) {
    const QString tree = q(m_desk.X("xwininfo", {"-id", q(id), "-tree"}));
    const QString parent = tree.section("Parent window id: ", 1).section(' ', 0, 0);
    bool ok = false;
    const qulonglong frame = parent.toULongLong(&ok, 16);
    return ok ? std::to_string(frame) : std::string();
  }

  // A click in the middle of widget, which the screen must show painted.
  bool Click(const std::string& widget) {
    const QJsonObject w = m_app.Widget(widget);
    const QJsonObject g = w["global"].toObject();
    if (!w["visible"].toBool() || !w["enabled"].toBool() || g["w"].toInt() <= 0) {
      ADD_FAILURE() << widget << " is hidden or greyed";
      return false;
    }
    if (!Painted(widget)) return false;
    return ClickAt(widget, g["x"].toInt() + g["w"].toInt() / 2, g["y"].toInt() + g["h"].toInt() / 2);
  }

  // The tab of that text in a tab bar clicked where it shows.
  bool ClickTab(const std::string& bar, const std::string& text) {
    for (const auto& tv : m_app.Widget(bar)["tabs"].toArray()) {
      const QJsonObject t = tv.toObject();
      if (t["text"].toString().toStdString() != text) continue;
      const QJsonObject g = t["global"].toObject();
      return ClickAt(bar, g["x"].toInt() + g["w"].toInt() / 2, g["y"].toInt() + g["h"].toInt() / 2);
    }
    ADD_FAILURE() << "no tab " << text << " in " << bar;
    return false;
  }

  // Keys and text to the active window, as the X server delivers them.
  void Keys(const std::string& keys) { m_desk.X("xdotool", {"key", "--delay", "50", q(keys)}); }
  void Text(const std::string& text) { m_desk.X("xdotool", {"type", "--delay", "30", q(text)}); }

  // A field clicked, which then has the keys; its text chosen with Ctrl+A
  // and text typed over it, which the field then shows.
  bool Fill(const std::string& field, const std::string& text) {
    if (!Click(field) || !HasKeys(field)) return false;
    Keys("ctrl+a");
    Text(text);
    return m_app.WaitFor([&](const QJsonObject&) {
      return m_app.Widget(field)["text"].toString().toStdString() == text;
    }, "the typed text in " + field);
  }

  // The program's focus is on widget, in the X server's active window.
  bool HasKeys(const std::string& widget) {
    const QJsonObject w = m_app.Widget(widget);
    return m_app.WaitFor([&](const QJsonObject& s) {
      return s["focus"]["id"].toInt() == w["id"].toInt() && s["focus"]["name"] == w["name"] &&
             s["focus"]["window"] == w["title"];
    }, "the keys in " + widget, 20000);
  }

  // The screen shows something at widget's place: more than one colour
  // there, as its text or frame draws (a window the X server never got
  // painted stays one colour); false (a failure) after a deadline.
  bool Painted(const std::string& widget) {
    const QJsonObject g = m_app.Widget(widget)["global"].toObject();
    return PaintedAt(QRect(g["x"].toInt(), g["y"].toInt(), g["w"].toInt(), g["h"].toInt()), widget);
  }
  bool PaintedAt(QRect r, const std::string& what) {
    r = r.intersected(QRect(0, 0, kScreenW, kScreenH));
    int colours = 0;
    const bool ok = Within([&] {
      const QImage screen = m_desk.Picture();
      colours = screen.isNull() || r.isEmpty() ? 0 : CountColours(screen, r);
      return colours > 1;
    }, 30000);
    if (!ok)
      ADD_FAILURE() << "the screen shows " << what << " at " << r.x() << "," << r.y() << " "
                    << r.width() << "x" << r.height() << " in " << colours << " colour(s): not painted";
    return ok;
  }

  // The title the X server shows for the window of widget.
  std::string TitleOnScreen(const std::string& widget) {
    const std::string id = WindowOf(widget);
    return id.empty() ? std::string() : m_desk.X("xdotool", {"getwindowname", q(id)});
  }

 private:
  App& m_app;
  const Desktop& m_desk;
};

// One person at their desktop: a profile whose program shows there, the
// program, and the person's hands on it.
struct User {
  User(const std::string& name, const Desktop& desk) : app(On(profile, desk, name)), hands(app, desk) {}
  static Profile& On(std::optional<Profile>& p, const Desktop& desk, const std::string& name) {
    p.emplace(name);
    p->Display(desk.display());
    return *p;
  }
  std::optional<Profile> profile;
  App app;
  Person hands;
};

// The first start, and its account set-up by hand: "Yes, I have already
// signed up", Next, Next, the address, server and password, Next, Finish.
void FirstStart(App& app, Person& hands, const ListServerFixture& server, const std::string& user) {
  app.ScriptShow(ids::kWizard);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));
  ASSERT_TRUE(hands.Click(ids::control(ids::kRadioHaveAccount)));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) {
    return app.Widget(ids::control(ids::kRadioHaveAccount))["checked"].toBool();
  }, "\"Yes, I have already signed up\" chosen"));
  ASSERT_TRUE(hands.Click(ids::kNext));
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCheckMail));
  ASSERT_TRUE(hands.Click(ids::kNext));
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageDetails));
  ASSERT_TRUE(hands.Fill(ids::control(ids::kEmailEdit), user));
  ASSERT_TRUE(hands.Fill(ids::control(ids::kServerEdit), server.url()));
  ASSERT_TRUE(hands.Fill(ids::control(ids::kPasswordEdit), server.password(user)));
  app.ScriptShow(ids::kChecking);
  ASSERT_TRUE(hands.Click(ids::kNext));
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageFinish));
  ASSERT_TRUE(hands.Click(ids::kFinish));
  ASSERT_TRUE(app.WaitIdle());
  const QJsonArray accounts = app.State()["accounts"].toArray();
  ASSERT_EQ(accounts.size(), 1);
  EXPECT_EQ(accounts[0].toObject()["username"].toString().toStdString(), user);
  EXPECT_TRUE(accounts[0].toObject()["has_password"].toBool());
}

// Where the screen shows the cell of a grid's line under the caption
// vield; null when the grid does not show it. line one past the last: a
// strip of the empty space below the rows, where a click makes a new row's
// line.
QRect CellOnScreen(App& app, const std::string& grid_name, int line, const std::string& vield) {
  const QJsonObject grid = app.Widget(grid_name);
  const QJsonObject g = grid["global"].toObject();
  int left = -1, width = 0;
  for (const auto& hv : grid["heads"].toArray())
    if (hv.toObject()["name"].toString().toStdString() == vield) {
      left = hv.toObject()["x"].toInt();
      width = hv.toObject()["w"].toInt();
    }
  if (left < 0) return {};
  const int x = g["x"].toInt() + left;
  const QJsonArray shown = grid["shown_lines"].toArray();
  for (const auto& lv : shown) {
    const QJsonObject l = lv.toObject();
    if (l["line"].toInt() == line) return QRect(x, g["y"].toInt() + l["y"].toInt(), width, l["h"].toInt());
  }
  if (line != grid["lines"].toInt()) return {};
  const QJsonObject c = grid["captions"].toObject();
  const QJsonObject last = shown.isEmpty() ? QJsonObject() : shown.last().toObject();
  const int below = shown.isEmpty() ? c["y"].toInt() + c["h"].toInt() : last["y"].toInt() + last["h"].toInt();
  return QRect(x, g["y"].toInt() + below, width, 10);
}

TEST(Desktop, FirstSharedListFromTheWizardToTheSecondUsersPostComingBack) {
  if (const std::string missing = Desktop::Missing(); !missing.empty())
    GTEST_SKIP() << "no desktop to run on, missing: " << missing
                 << " (scripts/install-deps.sh installs them)";
  Desktop da, db;
  ASSERT_TRUE(da.up()) << "no X server with a window manager came up: " << da.why();
  ASSERT_TRUE(db.up()) << "no X server with a window manager came up: " << db.why();
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  const std::string alice = ListServerFixture::kUserA, bob = ListServerFixture::kUserB;

  // Alice: the account set-up, then New List (Ctrl+N), its title on the
  // Summary, Bob under Editors on the Users page, Post on the tool bar.
  User ua("a", da);
  App& a = ua.app;
  Person& ha = ua.hands;
  FirstStart(a, ha, server, alice);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(ha.Front("frame:dir").empty());
  ha.Keys("ctrl+n");
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["focus"]["id"].toInt() == ids::kTitleEdit &&
           s["focus"]["window"].toString().endsWith("[New List] - Quarnel");
  }, "the new list's title field taking the keys"));
  ha.Text(kTitle);
  ASSERT_TRUE(ExpectNewListTitled(a, kTitle));
  EXPECT_EQ(ha.TitleOnScreen("frame:list"), kTitle + " - Quarnel");
  ASSERT_TRUE(ha.ClickTab("frame:list class:QTabBar", "Users"));
  ASSERT_TRUE(ha.Fill("frame:list " + ids::control(ids::kEditorsEdit), bob));
  ASSERT_TRUE(ha.Click("frame:list tool:" + std::to_string(ids::kCmdPost)));
  // The status bar and a pop-up say so.
  auto posted_notice = [](const QJsonObject& s) {
    for (const auto& n : s["notices"].toArray())
      if (n.toObject()["text"].toString().contains(q("'" + kTitle + "' posted successfully")))
        return n.toObject();
    return QJsonObject();
  };
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    const QJsonObject doc = FindDoc(s, kTitle);
    return s["idle"].toBool() && doc["posted"].toBool() && !doc["modified"].toBool() &&
           posted_notice(s).contains("on_screen");
  }, "Alice's list posted, the pop-up in"));
  {
    const Seen seen = a.Screen("frame:list");
    EXPECT_EQ(seen.status.rfind("'" + kTitle + "' posted successfully", 0), 0u) << seen.ToString();
    const QJsonObject at = posted_notice(a.State())["on_screen"].toObject();
    EXPECT_TRUE(ha.PaintedAt(QRect(at["x"].toInt(), at["y"].toInt(), at["w"].toInt(), at["h"].toInt()),
                             "the pop-up"));
  }
  const std::string pair = FindDoc(a.State(), kTitle)["pair"].toString().toStdString();
  EXPECT_EQ(RoleIn(FindDoc(a.State(), kTitle), bob), kRoleEditor);

  // Bob, at his own screen: his account set up as Alice's was, Check
  // Updates on the tool bar, "New from" Alice on the Updates page, a double
  // click on the list's row in My Lists; his change typed into the list's
  // new row and posted.
  User ub("b", db);
  App& b = ub.app;
  Person& hb = ub.hands;
  FirstStart(b, hb, server, bob);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hb.Click("frame:dir tool:" + std::to_string(ids::kCmdCheckUpdates)));
  ASSERT_TRUE(b.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && !DirRow(s, kTitle).isEmpty() &&
           FindFrameOf(s, "dir")["page"].toInt() == ids::kPageUpdates;
  }, "Alice's list in Bob's directory, the Updates page forward"));
  {
    const Seen seen = b.Screen("frame:dir");
    EXPECT_TRUE(seen.Shows("New from " + alice)) << seen.ToString();
    EXPECT_TRUE(seen.Shows(kTitle)) << seen.ToString();
  }
  const QRect row = CellOnScreen(b, "frame:dir grid", LineWith(b.Widget("frame:dir grid"), kTitle), "Title");
  ASSERT_FALSE(row.isNull()) << "My Lists shows no line of " << kTitle;
  ASSERT_TRUE(hb.PaintedAt(row, "the list's line in My Lists"));
  ASSERT_TRUE(hb.ClickAt("frame:dir", row.center().x(), row.center().y(), 2));
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDocByPair(s, pair).isEmpty() && !FindFrameOf(s, "list").isEmpty();
  }, "the list open in Bob's window"));
  EXPECT_EQ(hb.TitleOnScreen("frame:list"), kTitle + " - Quarnel");
  {
    const QJsonObject grid = b.Widget("frame:list grid");
    const QRect cell = CellOnScreen(b, "frame:list grid", grid["lines"].toInt(), "Item");
    ASSERT_FALSE(cell.isNull()) << "no Item column";
    ASSERT_TRUE(hb.ClickAt("frame:list", cell.center().x(), cell.center().y()));
    ASSERT_TRUE(b.WaitFor([&](const QJsonObject&) {
      return b.Widget("frame:list celleditor")["visible"].toBool();
    }, "the cell editor in the new row"));
    ASSERT_TRUE(hb.HasKeys("frame:list celleditor"));
    hb.Text(kChange);
    hb.Keys("Return");
  }
  ASSERT_TRUE(b.WaitFor([](const QJsonObject& s) {
    return RowTexts(FindDoc(s, kTitle)).size() == 1;
  }, "Bob's change in his list"));
  ASSERT_TRUE(hb.Click("frame:list tool:" + std::to_string(ids::kCmdPost)));
  ASSERT_TRUE(b.WaitFor([](const QJsonObject& s) {
    const QJsonObject doc = FindDoc(s, kTitle);
    return s["idle"].toBool() && !doc["modified"].toBool() &&
           doc["rows"][0].toArray().toVariantList().contains(q(kChange));
  }, "Bob's change posted"));
  EXPECT_EQ(b.Screen("frame:list").status, "'" + kTitle + "' updated successfully");

  // Alice: Check Updates in My Lists brings Bob's change into her list,
  // which shows it on her screen.
  ASSERT_TRUE(ha.Click("frame:dir tool:" + std::to_string(ids::kCmdCheckUpdates)));
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() &&
           FindDoc(s, kTitle)["rows"][0].toArray().toVariantList().contains(q(kChange));
  }, "Bob's change in Alice's list"));
  ASSERT_FALSE(ha.Front("frame:list").empty());
  {
    const Seen seen = a.Screen("frame:list");
    EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string& l) {
      return l.find(kChange) != std::string::npos;
    })) << seen.ToString();
  }
  {
    // The change's cell painted on her screen.
    const QRect cell =
        CellOnScreen(a, "frame:list grid", LineWith(a.Widget("frame:list grid"), kChange), "Item");
    ASSERT_FALSE(cell.isNull()) << "Alice's grid shows no line of " << kChange;
    EXPECT_TRUE(ha.PaintedAt(cell, "Bob's change in Alice's list"));
  }

  // Each ends the program through File, Exit, by keys: Alt+F, then Up to
  // the menu's last entry, Return.
  for (auto [app, hands] : {std::pair{&b, &hb}, std::pair{&a, &ha}}) {
    app->ExpectCleanEnd();
    ASSERT_FALSE(hands->Front("frame:dir").empty());
    hands->Keys("alt+f");
    ASSERT_TRUE(app->WaitFor([](const QJsonObject& s) {
      return s["menu"]["title"].toString().remove('&') == "File";
    }, "the File menu open"));
    hands->Keys("Up");
    ASSERT_TRUE(app->WaitFor([](const QJsonObject& s) {
      return s["menu"]["active"].toString().remove('&').startsWith("Exit");
    }, "Exit chosen in the File menu"));
    hands->Keys("Return");
    EXPECT_EQ(app->WaitExit(), 0);
  }
}

}  // namespace
}  // namespace e2e
