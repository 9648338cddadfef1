/*
 * Runs the program under test in a throwaway home directory and drives it from the test process
 * over a local socket. A Profile prepares directories, settings and environment, and App::Start
 * launches the process, connects, sends the scripts queued so far and then "go". From there
 * App::Call carries the traffic, one line of JSON out and one line back, and the other App methods
 * and free helpers build on it. Trouble is recorded as a gtest failure and callers get an empty or
 * false result, so a test runs on unless it checks. Answers to the program's questions must be
 * scripted before the action that raises them.
 */
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <fstream>
#include <set>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace e2e {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void Pause(int ms) {
  // The program works meanwhile; the test only polls.
  QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
  // processEvents returns as soon as no event is pending, so the sleep is what spaces out the
  // polls. A busy queue can make the whole pause last about twice ms.
  QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace

// ---------------------------------------------------------------- Profile

Profile::Profile(const std::string& name) {
  // mkdtemp replaces the six X in place, so it needs a writable buffer with its own terminating
  // NUL, not the string's const data.
  std::string tmpl = "/tmp/qn-e2e-" + name + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    // m_home stays empty here, and the destructor takes that as nothing to remove.
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  m_home = buf.data();
  for (const char* sub : {"config", "data", "runtime", "Documents"})
    std::filesystem::create_directories(m_home + "/" + sub);
  // The default mode replaces the permissions, leaving 0700, which the XDG rules demand of a
  // runtime directory.
  std::filesystem::permissions(m_home + "/runtime", std::filesystem::perms::owner_all);
}

Profile::~Profile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
}

// Starts from the test's own environment and overrides what would lead the program to the user's
// files. It is built anew at each call, so Opener, Display and Screen take effect for programs
// started after them.
QProcessEnvironment Profile::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", q(m_home));
  env.insert("XDG_CONFIG_HOME", q(config()));
  env.insert("XDG_DATA_HOME", q(data()));
  env.insert("XDG_RUNTIME_DIR", q(runtime()));
  env.insert("XDG_DOCUMENTS_DIR", q(documents()));
  env.insert("XDG_CACHE_HOME", q(m_home + "/cache"));
  // Nothing here creates this socket, so the program finds no session bus instead of joining the
  // one of the person running the tests.
  env.insert("DBUS_SESSION_BUS_ADDRESS", q("unix:path=" + runtime() + "/no-bus"));
  // App::Start connects to this same path; the two must change together.
  env.insert("QUARNEL_E2E_SOCKET", q(runtime() + "/e2e-driver"));
  // A platform set by Display or Screen wins, then the one the test itself runs under, then
  // offscreen.
  env.insert("QT_QPA_PLATFORM", !m_platform.empty() ? q(m_platform)
                                                    : qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen"));
  if (!m_display.empty()) env.insert("DISPLAY", q(m_display));
  // The profile's bin directory goes first, so its xdg-open is found before the system's, while
  // the rest of PATH still serves the script.
  if (!m_opener_dir.empty()) {
    env.insert("PATH", q(m_opener_dir) + ":" + env.value("PATH"));
    env.insert("QUARNEL_E2E_REAL_OPENER", "1");
  }
  // The test's proxies would take 127.0.0.1 elsewhere.
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.remove(v);
  return env;
}

// Installs a shell script as the xdg-open the program will find. A second call overwrites the
// first script.
void Profile::Opener(const std::string& script) {
  m_opener_dir = m_home + "/bin";
  std::filesystem::create_directories(m_opener_dir);
  const std::string path = m_opener_dir + "/xdg-open";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is made executable.
  std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The display name needs the xcb platform with it, since offscreen would ignore DISPLAY. This
// replaces a platform set earlier by Screen.
void Profile::Display(const std::string& display) {
  m_display = display;
  m_platform = "xcb";
}

void Profile::Screen(int width, int height) {
  // The screen file is a feature of Qt's offscreen platform; a run on any other platform keeps its
  // real screen size.
  if (qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen") != "offscreen") return;
  const std::string path = m_home + "/screen.json";
  std::ofstream out(path);
  out << "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"e2e\", \"x\": 0, \"y\": 0, "
      << "\"width\": " << width << ", \"height\": " << height << ", \"logicalDpi\": 96}]}\n";
  m_platform = "offscreen:configfile=" + path;
}

// Appends to the settings file, so earlier settings stay. Two calls for the same section write its
// header twice.
void Profile::Setting(const std::string& section, const std::string& key,
                      const std::string& value) const {
  std::filesystem::create_directories(config() + "/ZEK Software");
  std::ofstream out(settings_file(), std::ios::app);
  out << "[" << section << "]\n" << key << "=" << value << "\n";
}

// ---------------------------------------------------------------- helpers

int CountColours(const QImage& image, QRect r) {
  std::set<QRgb> seen;
  // A null rectangle stands for the whole image. Clipping to the image keeps pixel() within
  // bounds, and an empty result counts 0 colours.
  if (r.isNull()) r = image.rect();
  r = r.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// Port 0 lets the system pick a free port. The probe closes on return, so the URL names a port
// where nothing listens any more.
std::string UnreachableServerUrl() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) ADD_FAILURE() << "no free port";
  return "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/quarnel";
}

// An empty result switches the picture checks off: TakePicture and CheckPicture return at once.
std::string ScreenshotDir() {
  return qEnvironmentVariable("QUARNEL_SCREENSHOT_DIR").toStdString();
}

std::string PicturePath(const std::string& name) {
  return ScreenshotDir() + "/journey-" + name + ".png";
}

namespace {

// Missing fields read as 0, so an absent rectangle becomes an empty one rather than an error.
QRect RectIn(const QJsonValue& v) {
  const QJsonObject r = v.toObject();
  return QRect(r["x"].toInt(), r["y"].toInt(), r["w"].toInt(), r["h"].toInt());
}

// The colour most of r shows (its background).
QRgb Commonest(const QImage& image, const QRect& r) {
  std::map<QRgb, int> count;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++count[image.pixel(x, y)];
  QRgb best = 0;
  int most = -1;
  // The comparison is strict and the map is ordered, so a tie goes to the lowest colour value. An
  // empty rectangle gives 0.
  for (const auto& [c, n] : count)
    if (n > most) std::tie(best, most) = std::pair(c, n);
  return best;
}

// Compares channel by channel and ignores alpha. With tolerance 8, a red of 100 matches 108 but
// not 109, whatever the other channels do.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Pixels of r near colour; with far, those far from it (text's ink on a
// background).
int Pixels(const QImage& image, const QRect& r, QRgb colour, bool far = false) {
  int n = 0;
  // The comparison with far flips the test: without it pixels within 8 count, with it those more
  // than 80 away in some channel. On white (255), grey 160 is 95 away and counts as ink, while a
  // faint antialiased grey 200 is 55 away and does not.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += Near(image.pixel(x, y), colour, far ? 80 : 8) != far;
  return n;
}

// What the picture of a grid's window must show where the grid paints it:
// ink in each visible caption, a selected line in the selection's fill, a
// revision stripe's colour in each cell that has one.
void ExpectGridPainted(const Shot& s, const QJsonObject& grid, const std::string& name) {
  // The grid reports positions relative to itself, while the picture starts at the frame's corner,
  // so the rectangles below are shifted by this origin.
  const QPoint origin(grid["in_frame"]["x"].toInt(), grid["in_frame"]["y"].toInt());
  const QRect heads = RectIn(grid["captions"]).translated(origin).intersected(s.image.rect());
  // ASSERT leaves this function alone, not the test; the caller carries on.
  ASSERT_FALSE(heads.isEmpty()) << name << ": the grid's captions lie outside the picture";
  for (const auto& v : grid["heads"].toArray()) {
    const QJsonObject h = v.toObject();
    // Blank captions have no ink to find. Below 12 pixels, the 6 taken off for the edges would
    // leave less than 6 to look at.
    if (h["name"].toString().trimmed().isEmpty() || h["w"].toInt() < 12) continue;
    // The inset keeps the heading's borders from counting as ink. With the origin at 4, x 10 and w
    // 50, the tested strip starts at 17 and is 44 wide.
    const QRect r = QRect(origin.x() + h["x"].toInt() + 3, heads.top() + 2, h["w"].toInt() - 6, heads.height() - 4)
                        .intersected(heads);
    if (r.isEmpty()) continue;
    // The commonest colour is taken as the background, so the test holds in any colour scheme; the
    // caption's letters must supply at least six strongly different pixels.
    EXPECT_GE(Pixels(s.image, r, Commonest(s.image, r), true), 6)
        << name << ": the caption \"" << h["name"].toString().toStdString() << "\" is not painted";
  }
  const QRgb selection = QColor(grid["selection_fill"].toString()).rgb();
  for (const auto& v : grid["shown_lines"].toArray()) {
    const QJsonObject line = v.toObject();
    // Lines partly outside the picture are tested by their visible part, less one pixel at each
    // edge for the grid lines.
    const QRect r = RectIn(line).translated(origin).intersected(s.image.rect()).adjusted(1, 1, -1, -1);
    if (r.isEmpty()) continue;
    // Judged by the commonest colour, so the text drawn over the fill does not disturb the result.
    if (line["selected"].toBool()) {
      EXPECT_TRUE(Near(Commonest(s.image, r), selection, 24))
          << name << ": the selected line " << line["line"].toInt() << " shows "
          << QColor(Commonest(s.image, r)).name().toStdString() << ", not the selection's "
          << QColor(selection).name().toStdString();
    }
    for (const auto& mv : line["marks"].toArray()) {
      const QJsonObject m = mv.toObject();
      // The mark gives the horizontal extent and the line the vertical one. A cell wholly outside
      // the visible line has no pixels to count and fails.
      const QRect cell = QRect(origin.x() + m["x"].toInt(), r.top(), m["w"].toInt(), r.height()).intersected(r);
      EXPECT_GE(Pixels(s.image, cell, QColor(m["colour"].toString()).rgb()), 3)
          << name << ": no revision stripe in line " << line["line"].toInt();
    }
  }
}

}  // namespace

Shot TakePicture(App& app, const std::string& name, const std::string& widget,
                 const std::vector<std::string>& shows) {
  // Without a picture directory none of the checks below run, including those on the window's
  // texts.
  if (ScreenshotDir().empty()) return {};
  Shot s = app.Screenshot(PicturePath(name), widget);
  EXPECT_TRUE(s.ok) << name;
  EXPECT_FALSE(s.geometry.isEmpty()) << name;
  EXPECT_EQ(s.image.size(), s.geometry.size()) << name << ": the window is not whole on the screen";
  EXPECT_GT(CountColours(s.image), 1) << name << " is blank";
  // EXPECT does not stop the function. The checks below map widget positions onto the picture,
  // which makes sense only when it covers the whole window.
  if (!s.ok || s.image.size() != s.geometry.size()) return s;
  // What the window shows as the picture was taken, read from its widgets.
  const Seen seen = app.Screen(widget);
  // A text on a grid line or in a pane may be part of a longer one; a caption, a title or any
  // other text must match exactly.
  for (const std::string& text : shows) {
    const bool on_a_line = std::any_of(seen.lines.begin(), seen.lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    });
    const bool a_caption = std::find(seen.captions.begin(), seen.captions.end(), text) != seen.captions.end();
    EXPECT_TRUE(seen.Shows(text) || on_a_line || a_caption || seen.title == text)
        << name << " does not show \"" << text << "\"\n" << seen.ToString();
  }
  // A frame's grid, painted as its state says.
  if (widget.rfind("frame:", 0) == 0 && widget.find(' ') == std::string::npos && s.screen) {
    const QJsonObject grid = app.Widget(widget + " grid");
    if (grid["ok"].toBool() && grid["visible"].toBool()) ExpectGridPainted(s, grid, name);
  }
  return s;
}

// Looks at a picture already on disk, so whatever writes it, such as a box scripted with
// ScriptShot, must have run before.
void CheckPicture(const std::string& name) {
  if (ScreenshotDir().empty()) return;
  QImage image;
  ASSERT_TRUE(image.load(q(PicturePath(name)))) << name;
  EXPECT_GT(CountColours(image), 1) << name << " is blank";
}

// A file that cannot be opened reads as an empty string. WaitExit and AskedAtExit rely on this:
// empty text parses to an empty array.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// An empty title takes the first document. With no match the result is an empty object, whose
// fields then read as empty or 0.
QJsonObject FindDoc(const QJsonObject& state, const std::string& list_title) {
  for (const auto& d : state["docs"].toArray())
    if (list_title.empty() || d.toObject()["list_title"].toString() == q(list_title))
      return d.toObject();
  return {};
}

QJsonObject FindFrameOf(const QJsonObject& state, const std::string& kind) {
  QJsonObject found;
  for (const auto& f : state["frames"].toArray())
    if (f.toObject()["kind"].toString() == q(kind)) found = f.toObject();
  return found;
}

bool Asked(const QJsonObject& state, int prompt_id) {
  for (const auto& a : state["asked"].toArray())
    if (a.toObject()["id"].toInt() == prompt_id) return true;
  return false;
}

// Gives the position in the grid's vields array, or -1 when no name matches exactly.
int VieldOf(const QJsonObject& grid, const std::string& name) {
  const QJsonArray vields = grid["vields"].toArray();
  for (int v = 0; v < vields.size(); ++v)
    if (vields[v].toObject()["name"].toString().toStdString() == name) return v;
  return -1;
}

int LineWith(const QJsonObject& grid, const std::string& text) {
  const QJsonArray items = grid["items"].toArray();
  // The text must equal a whole tab-separated cell: "Tea" finds the line "1\tTea" but not "1\tTea
  // pot".
  for (int line = 0; line < items.size(); ++line)
    if (items[line].toString().split('\t').contains(QString::fromStdString(text))) return line;
  return -1;
}

// Runs a program in the profile without a driver connection and waits for it to end. Gives its
// exit code, -1 if it did not start or finish in time, or -2 if it crashed. The deadline applies
// to starting and to finishing separately.
int SecondStart(const Profile& profile, std::vector<std::string> argv, int deadline_ms) {
  if (argv.empty()) argv.push_back(QUARNEL_E2E_APP);
  // An empty first argument stands for the program under test, so callers can pass arguments
  // without knowing its path.
  if (argv[0].empty()) argv[0] = QUARNEL_E2E_APP;
  QProcessEnvironment env = profile.environment();
  // The profile's environment names the driver socket of the first program; this one must not take
  // it over.
  env.remove("QUARNEL_E2E_SOCKET");
  env.insert("QUARNEL_E2E_UNDRIVEN", "1");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(q(profile.home()));
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << q(argv[i]);
  p.start(q(argv[0]), args);
  if (!p.waitForStarted(deadline_ms)) return -1;
  if (!p.waitForFinished(deadline_ms)) {
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    // Waits for the killed process to be collected, so it is gone before p is destroyed.
    p.waitForFinished(kDeadlineMs);
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// Turns the Exec line of a desktop entry into the argument list a launcher would run, with target
// put in for the URL and file codes. If several lines start with Exec=, the last one counts;
// without any the result is empty.
std::vector<std::string> DesktopExec(const std::string& entry, const std::string& target) {
  std::string line;
  std::istringstream in(entry);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("Exec=", 0) == 0) line = l.substr(5);
  if (line.empty()) return {};
  // The value's own escapes first, then the quoting of the arguments.
  std::string value;
  // Unescaping comes before quoting because a backslash can pass through both. "\\$x" in the file
  // becomes "\$x" here, and the quoting below reduces that to the argument $x. A lone backslash at
  // the end is kept.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char c = line[++i];
      value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      value += line[i];
    }
  }
  std::vector<std::string> argv;
  std::string arg;
  // in_arg tells an empty quoted argument from no argument: a "" b gives three arguments, while
  // two spaces in a row add none.
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < value.size()) arg += value[++i];
      else arg += c;
      continue;
    }
    if (c == ' ') {
      if (in_arg) argv.push_back(arg);
      arg.clear();
      in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '"') quoted = true;
    else arg += c;
  }
  if (in_arg) argv.push_back(arg);
  // Field codes: whole arguments or inside one.
  std::vector<std::string> out;
  // With target t, --open=%u becomes --open=t and 100%% becomes 100%. Any other code is left out,
  // and a percent sign at the very end stays as it is.
  for (const std::string& a : argv) {
    if (a == "%u" || a == "%U" || a == "%f" || a == "%F") {
      out.push_back(target);
      continue;
    }
    std::string expanded;
    bool dropped = false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%' || i + 1 == a.size()) {
        expanded += a[i];
        continue;
      }
      const char code = a[++i];
      if (code == '%') expanded += '%';
      else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') expanded += target;
      else dropped = true;
    }
    // An argument made up of nothing but left-out codes disappears, while one written as "" stays,
    // because nothing was dropped from it.
    if (!expanded.empty() || !dropped) out.push_back(expanded);
  }
  return out;
}

// ---------------------------------------------------------------- App

App::App(Profile& profile) : m_profile(profile) {}

// A test that stops early must not leave the program running on a profile that is about to be
// deleted.
App::~App() {
  if (running()) Kill();
}

bool App::running() const {
  return m_process != nullptr && m_process->state() != QProcess::NotRunning;
}

qint64 App::pid() const { return m_process ? m_process->processId() : 0; }

// Launches the program, connects to its driver and lets it go. Gives true once the driver has
// accepted "go"; after a false, the process may still be running until Kill or the destructor ends
// it.
bool App::Start(const std::vector<std::string>& args) {
  std::error_code ec;
  // A profile can be started more than once. Files left by an earlier run would be read by
  // AskedAtExit and WaitExit as this run's.
  std::filesystem::remove(m_profile.runtime() + "/e2e-driver.asked", ec);
  std::filesystem::remove(m_profile.runtime() + "/e2e-driver.unused", ec);
  m_process = std::make_unique<QProcess>();
  m_process->setProcessEnvironment(m_profile.environment());
  m_process->setWorkingDirectory(q(m_profile.home()));
  m_process->setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList qargs;
  for (const auto& a : args) qargs << q(a);
  m_process->start(QUARNEL_E2E_APP, qargs);
  if (!m_process->waitForStarted(kDeadlineMs)) {
    ADD_FAILURE() << "the program did not start";
    return false;
  }
  const QString name = q(m_profile.runtime() + "/e2e-driver");
  m_socket = std::make_unique<QLocalSocket>();
  QElapsedTimer t;
  t.start();
  // The process may be up before its socket listens, so connecting is retried until it works, the
  // process ends or the deadline passes.
  while (true) {
    m_socket->connectToServer(name);
    if (m_socket->waitForConnected(1000)) break;
    if (!running() || t.elapsed() > kDeadlineMs) {
      ADD_FAILURE() << "the program's driver never answered";
      return false;
    }
    Pause(50);
  }
  // The scripts go in before "go", so the answers are in place for questions asked during startup.
  for (const QJsonObject& r : m_early) Call(r);
  m_early.clear();
  return Call({{"op", "go"}})["ok"].toBool();
}

// Sends one request and waits for its reply, recording any trouble as a test failure. An empty
// object means that no reply came; a refused request still returns the reply with its error.
QJsonObject App::Call(const QJsonObject& request) {
  if (m_socket == nullptr || m_socket->state() != QLocalSocket::ConnectedState) {
    // Scripts may be given before Start: they are queued and reported as accepted. Any other
    // request without a connection is a failure.
    if (request["op"].toString() == "script") {
      m_early.push_back(request);
      return {{"ok", true}};
    }
    ADD_FAILURE() << "the program is not running for " << request["op"].toString().toStdString();
    return {};
  }
  // Compact JSON escapes line breaks inside texts, so the newline added here is the only one and
  // marks the end of the request.
  m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
  m_socket->flush();
  QByteArray line;
  QElapsedTimer t;
  t.start();
  // A complete line already in the buffer is taken before the connection is checked, so a reply
  // sent just before the program closes still counts. The short waits let a lost connection or the
  // deadline be noticed.
  while (!m_socket->canReadLine()) {
    if (m_socket->state() != QLocalSocket::ConnectedState || t.elapsed() > kDeadlineMs) {
      ADD_FAILURE() << "no answer to " << request["op"].toString().toStdString();
      return {};
    }
    m_socket->waitForReadyRead(200);
  }
  line = m_socket->readLine();
  QJsonObject reply = QJsonDocument::fromJson(line).object();
  // Any reply can bring unscripted questions and faulty boxes, so they may be reported at a call
  // later than the one that caused them.
  for (const auto& u : reply["unscripted"].toArray())
    ADD_FAILURE() << "unscripted question " << u.toObject()["id"].toInt() << ": "
                  << u.toObject()["text"].toString().toStdString();
  for (const auto& f : reply["box_faults"].toArray())
    ADD_FAILURE() << f.toString().toStdString();
  if (!reply["ok"].toBool())
    ADD_FAILURE() << request["op"].toString().toStdString() << " failed: "
                  << reply["error"].toString().toStdString();
  return reply;
}

// The reply can be dropped because Call has already recorded a failed action.
void App::ActOn(const QJsonObject& request) { Call(request); }

void App::Run(int command, const std::string& frame, qint64 data) {
  ActOn({{"op", "run"}, {"cmd", command}, {"frame", q(frame)}, {"data", data}});
}

void App::Page(int page_id, const std::string& frame) {
  ActOn({{"op", "page"}, {"page", page_id}, {"frame", q(frame)}});
}

void App::Type(const std::string& widget, const std::string& text) {
  ActOn({{"op", "type"}, {"widget", q(widget)}, {"text", q(text)}});
}

void App::Click(const std::string& widget) { ActOn({{"op", "click"}, {"widget", q(widget)}}); }

void App::Activate(const std::string& widget) { ActOn({{"op", "activate"}, {"widget", q(widget)}}); }

void App::Place(const std::string& widget, const QRect& r) {
  ActOn({{"op", "place"}, {"widget", q(widget)}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()},
         {"h", r.height()}});
}

void App::ClickCell(const std::string& grid, int line, int vield, bool twice) {
  ActOn({{"op", "cell"}, {"widget", q(grid)}, {"line", line}, {"vield", vield}, {"double", twice}});
}

void App::Key(const std::string& widget, const std::string& key) {
  ActOn({{"op", "key"}, {"widget", q(widget)}, {"text", q(key)}});
}

void App::Drop(const std::string& widget, const std::vector<std::string>& paths) {
  QJsonArray list;
  for (const std::string& p : paths) list.append(q(p));
  ActOn({{"op", "drop"}, {"widget", q(widget)}, {"paths", list}});
}

void App::Link(const std::string& widget, const std::string& href) {
  ActOn({{"op", "link"}, {"widget", q(widget)}, {"text", q(href)}});
}

void App::Clipboard(const std::string& text) { Call({{"op", "clipboard"}, {"text", q(text)}}); }

std::vector<std::string> App::DropDown(int command, const std::string& frame) {
  std::vector<std::string> out;
  QJsonObject r = Call({{"op", "dropdown"}, {"cmd", command}, {"frame", q(frame)}});
  for (const auto& e : r["entries"].toArray()) out.push_back(e.toString().toStdString());
  return out;
}

// Same request as DropDown; the extra "entry" is what makes it a choice instead of a listing.
void App::ChooseDropDown(int command, const std::string& entry, const std::string& frame) {
  ActOn({{"op", "dropdown"}, {"cmd", command}, {"frame", q(frame)}, {"entry", q(entry)}});
}

void App::Menu(const std::string& frame, const std::string& title, const std::string& item) {
  ActOn({{"op", "menu"}, {"frame", q(frame)}, {"title", q(title)}, {"item", q(item)}});
}

// Unlike Key, names no widget.
void App::Press(const std::string& keys) { ActOn({{"op", "press"}, {"text", q(keys)}}); }

void App::Write(const std::string& text) { ActOn({{"op", "write"}, {"text", q(text)}}); }

void App::Script(int id, int button, int default_button) {
  Call({{"op", "script"}, {"id", id}, {"button", button}, {"default", default_button}});
}

// LogMessages uses this mode to have a dialog stay open while the test works in it.
void App::ScriptShow(int id) { Call({{"op", "script"}, {"id", id}, {"mode", "show"}}); }

void App::ScriptShot(int id, int button, const std::string& png) {
  Call({{"op", "script"}, {"id", id}, {"mode", "shot"}, {"button", button}, {"shot", q(png)}});
}

// Not a "script" request, so Call does not queue it: the program must already be running.
void App::ShootNotice(const std::string& png) {
  Call({{"op", "shootnotice"}, {"path", q(png)}});
}

void App::ScriptPaths(int id, const FileChoice& choice) {
  QJsonArray a;
  for (const auto& p : choice.paths) a.append(q(p));
  Call({{"op", "script"}, {"id", id}, {"mode", "paths"}, {"paths", a},
        {"folder", q(choice.folder)}, {"proposed", q(choice.proposed)}});
}

QJsonObject App::State() { return Call({{"op", "state"}}); }

QJsonObject App::Command(int command, const std::string& frame) {
  return Call({{"op", "command"}, {"cmd", command}, {"frame", q(frame)}});
}

QJsonObject App::Widget(const std::string& widget) {
  return Call({{"op", "widget"}, {"widget", q(widget)}});
}

std::vector<std::string> App::Texts(const std::string& widget) {
  std::vector<std::string> out;
  for (const auto& t : Call({{"op", "texts"}, {"widget", q(widget)}})["texts"].toArray())
    out.push_back(t.toString().toStdString());
  return out;
}

Seen App::Screen(const std::string& widget) {
  const QJsonObject r = Call({{"op", "screen"}, {"widget", q(widget)}});
  EXPECT_TRUE(r["ok"].toBool()) << "no window for " << widget;
  Seen out;
  out.title = r["title"].toString().toStdString();
  out.status = r["status"].toString().toStdString();
  for (const auto& t : r["texts"].toArray()) out.texts.push_back(t.toString().toStdString());
  for (const auto& t : r["panes"].toArray()) out.panes.push_back(t.toString().toStdString());
  const QJsonArray grids = r["grids"].toArray();
  // The first grid alone supplies captions and lines. Lines with nothing but tabs are left out, so
  // a position in lines is not a line number in the grid, and an empty list means a grid without
  // text.
  if (!grids.isEmpty()) {
    const QJsonObject g = grids.first().toObject();
    for (const auto& c : g["captions"].toArray()) out.captions.push_back(c.toString().toStdString());
    for (const auto& l : g["lines"].toArray())
      if (!l.toString().remove('\t').isEmpty()) out.lines.push_back(l.toString().toStdString());
  }
  return out;
}

// Texts must match exactly, while a pane need only contain the text. Captions and grid lines are
// not looked at; TakePicture tests those itself.
bool Seen::Shows(const std::string& text) const {
  for (const std::string& t : texts)
    if (t == text) return true;
  for (const std::string& p : panes)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

std::string Seen::ToString() const {
  std::string s = "title \"" + title + "\", status \"" + status + "\"\ntexts:";
  for (const std::string& t : texts) s += " [" + t + "]";
  s += "\npanes:";
  for (const std::string& p : panes) s += " [" + p + "]";
  s += "\ncolumns:";
  for (const std::string& c : captions) s += " [" + c + "]";
  s += "\nlines:";
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

Shot App::Screenshot(const std::string& png, const std::string& widget) {
  QJsonObject r = Call({{"op", "shot"}, {"widget", q(widget)}, {"path", q(png)}});
  Shot s;
  // The program writes the file and the test loads it back from the same path. A refused request
  // skips the load, so an older picture there is not mistaken for a new one.
  s.ok = r["ok"].toBool() && s.image.load(q(png));
  QJsonObject g = r["geometry"].toObject();
  s.geometry = QRect(g["x"].toInt(), g["y"].toInt(), g["w"].toInt(), g["h"].toInt());
  s.screen = r["screen"].toBool();
  s.title = r["title"].toString();
  s.cls = r["class"].toString();
  return s;
}

// Polls the state until done accepts it. Gives false, with a failure recorded, if the program
// ends, the connection fails or time runs out; the last state goes into the message for the
// timeout.
bool App::WaitFor(const std::function<bool(const QJsonObject&)>& done,
                  const std::string& what, int deadline_ms) {
  QElapsedTimer t;
  t.start();
  QJsonObject last;
  while (t.elapsed() < deadline_ms) {
    if (!running()) {
      ADD_FAILURE() << "the program ended while waiting for " << what;
      return false;
    }
    last = State();
    // Empty means that Call got no reply and has already recorded why.
    if (last.isEmpty()) return false;
    if (done(last)) return true;
    Pause(30);
  }
  ADD_FAILURE() << "gave up waiting for " << what << "; last state: "
                << QJsonDocument(last).toJson().toStdString();
  return false;
}

bool App::WaitIdle(int deadline_ms) {
  return WaitFor([](const QJsonObject& s) { return s["idle"].toBool(); }, "idle", deadline_ms);
}

bool App::WaitModal(int prompt_id, int page, int deadline_ms) {
  return WaitFor(
      [&](const QJsonObject& s) {
        QJsonObject m = s["modal"].toObject();
        // Page 0 accepts any page of the dialog.
        return m["prompt"].toInt() == prompt_id && (page == 0 || m["page"].toInt() == page);
      },
      "modal " + std::to_string(prompt_id) + (page ? " page " + std::to_string(page) : ""),
      deadline_ms);
}

// Gives the exit code, -1 if there is no process or it is still running at the deadline, or -2
// after a crash. May be called again after the program has ended.
int App::WaitExit(int deadline_ms) {
  if (m_process == nullptr) return -1;
  // The state is checked first because waitForFinished returns false for a process that has
  // already finished.
  if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(deadline_ms))
    return -1;
  // Without the socket, a later Call queues scripts for the next Start and reports other requests
  // as failures.
  m_socket.reset();
  if (m_process->exitStatus() != QProcess::NormalExit) return -2;
  // What the script held for questions the program never asked.
  const std::string unused = ReadFile(m_profile.runtime() + "/e2e-driver.unused");
  for (const auto& u : QJsonDocument::fromJson(QByteArray::fromStdString(unused)).array())
    ADD_FAILURE() << "scripted but never asked: question "
                  << u.toObject()["id"].toInt() << " (" << u.toObject()["mode"].toString().toStdString() << ")";
  std::error_code ec;
  // Removed so that a second WaitExit does not report the same scripts again.
  std::filesystem::remove(m_profile.runtime() + "/e2e-driver.unused", ec);
  return m_process->exitCode();
}

// Reads the list the program leaves on disk, so it works after the connection is gone. The file
// stays until the next Start, and a second call reports its faults again.
QJsonArray App::AskedAtExit() const {
  const std::string text = ReadFile(m_profile.runtime() + "/e2e-driver.asked");
  const QJsonArray asked = QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
  // What was wrong with a box the program showed after its last call.
  for (const auto& a : asked)
    for (const auto& f : a.toObject()["faults"].toArray())
      ADD_FAILURE() << f.toString().toStdString();
  return asked;
}

void App::ExpectCleanEnd() {
  // A journey ends with no box left open over its windows (a notice goes
  // by itself) and no error in the event log.
  const QJsonObject st = State();
  for (const auto& w : st["windows"].toArray()) {
    const QString cls = w.toObject()["class"].toString();
    const QString name = w.toObject()["name"].toString();
    if (cls != "CKDDirFrame" && cls != "CKDListFrame" && name != "qntraymsg")
      ADD_FAILURE() << "left open at the end: " << cls.toStdString() << " "
                    << name.toStdString() << " \""
                    << w.toObject()["title"].toString().toStdString() << "\"";
  }
  for (const auto& e : st["log_errors"].toArray())
    ADD_FAILURE() << "in the event log: " << e.toString().toStdString();
}

namespace {

// The window a person ends the program from: the directory's while it
// shows, else the newest list's.
std::string ExitFrame(const QJsonObject& state) {
  const QJsonObject dir = FindFrameOf(state, "dir");
  return !dir.isEmpty() && dir["visible"].toBool() ? "dir" : "list";
}

}  // namespace

// For a program that has already ended, just collects its exit code; otherwise leaves through the
// menu, with the checks made there.
int App::Quit() {
  if (!running()) return WaitExit(0);
  return ExitThroughMenu(*this, ExitFrame(State()));
}

// SIGKILL gives the program no chance to save or tidy up. The process object is kept, so a later
// WaitExit reports -2.
void App::Kill() {
  if (!running()) return;
  ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
  m_process->waitForFinished(kDeadlineMs);
  m_socket.reset();
}

void ClickTab(App& app, const std::string& frame, const std::string& text) {
  // The person works in that window: it comes to the front first.
  if (!frame.empty()) app.Activate("frame:" + frame);
  app.Call({{"op", "tab"}, {"frame", q(frame)}, {"text", q(text)}});
}

// As in ClickTab, the frame comes to the front first; an empty name skips that step.
void ClickTool(App& app, const std::string& frame, int command) {
  if (!frame.empty()) app.Activate("frame:" + frame);
  app.Call({{"op", "tool"}, {"frame", q(frame)}, {"cmd", command}});
}

void ClickLink(App& app, const std::string& widget, const std::string& href) {
  app.Call({{"op", "clicklink"}, {"widget", q(widget)}, {"href", q(href)}});
}

void ExpectNoClippedTexts(App& app, const std::string& widget) {
  for (const std::string& cut : Clipped(app, widget)) ADD_FAILURE() << cut;
}

// Takes a path of any depth, where App::Menu takes one title and one item.
void MenuPath(App& app, const std::string& frame, const std::vector<std::string>& path) {
  QJsonArray items;
  for (const std::string& p : path) items.append(q(p));
  app.Call({{"op", "menupath"}, {"frame", q(frame)}, {"path", items}});
}

std::vector<std::string> Clipped(App& app, const std::string& widget) {
  std::vector<std::string> out;
  for (const auto& c : app.Call({{"op", "clipped"}, {"widget", q(widget)}})["clipped"].toArray())
    out.push_back(c.toString().toStdString());
  return out;
}

std::vector<std::string> LogMessages(App& app, const std::string& frame) {
  std::vector<std::string> out;
  // Must come before the menu click, or the dialog would count as an unscripted question.
  app.ScriptShow(ids::kLogDialog);
  app.Menu(frame, "Tools", "View Log");
  if (!app.WaitModal(ids::kLogDialog)) return out;
  // Drops the first three tab-separated fields and keeps the rest, later tabs included:
  // "a\tb\tc\td\te" gives "d\te".
  for (const auto& e : app.Widget(ids::control(ids::kLogList))["items"].toArray())
    out.push_back(e.toString().section('\t', 3).toStdString());
  app.Click(ids::kOk);
  // Lets the dialog finish closing before the caller's next action.
  app.WaitIdle();
  return out;
}

int ExitThroughMenu(App& app, const std::string& frame) {
  if (!app.running()) return app.WaitExit(0);
  // Checked while the program still runs, since its windows and event log cannot be asked for
  // afterwards.
  app.ExpectCleanEnd();
  app.Menu(frame, "File", "Exit");
  const int code = app.WaitExit();
  // A program that ignored the exit is ended here so that it does not outlive the test; the caller
  // still gets -1.
  if (code == -1) app.Kill();
  return code;
}

// Waits for the state to report the title, then checks that the window shows it and that its grid
// has no text. A false means the title did not come; a failed check after that is recorded but
// still gives true.
bool ExpectNewListTitled(App& app, const std::string& title, Seen* seen) {
  const bool titled = app.WaitFor([&](const QJsonObject& s) {
    return FindFrameOf(s, "list")["title"].toString().toStdString() == title + " - Quarnel";
  }, "the window titled as typed");
  if (!titled) return false;
  const Seen shown = app.Screen("frame:list");
  EXPECT_EQ(shown.title, title + " - Quarnel");
  EXPECT_TRUE(shown.Shows(title)) << shown.ToString();
  EXPECT_TRUE(shown.lines.empty()) << shown.ToString();
  // Filled only once the title has appeared; otherwise the caller's object is left untouched.
  if (seen != nullptr) *seen = shown;
  return true;
}

}  // namespace e2e
