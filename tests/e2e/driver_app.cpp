// quarnel_e2e_app: the real program (RunQuarnel, as `quarnel` starts) with
// a driver inside, for the end-to-end journeys. The driver listens on the
// local socket named by QUARNEL_E2E_SOCKET and takes one JSON object per
// line; every answer is one JSON object per line (see README.md here).
// Start-up waits for "go", so that the test can script the questions that
// start-up asks. Every question goes through the driver's prompter: a
// question nobody scripted is answered Cancel and reported to the test.
//
// Requests are handled in order from the event queue, so a request that
// comes while a modal dialog runs is handled in the dialog's loop. Actions
// (run, type, click, key, link) answer before they act.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListKinds.h"
#include "client/ccore/ListSummary.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/docs/AccountWizard.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListDocTemplate.h"
#include "client/kd/app/KDProgram.h"
#include "client/kd/docs/KDToolBar.h"
#include "core/jsyslog.h"
#include "platform/CommandRunner.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"
#include "tests/support/clipped_texts.h"

namespace {

// How long a file dialog's folder listing may take on a busy machine.
constexpr int kListingMs = 20000;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Desktop programs that would leave the test (a browser, a mail program)
// are recorded instead of run.
class DriverRunner : public CommandRunner {
 public:
  CommandResult run(const std::string& program,
                    const std::vector<std::string>& args, int timeout_ms,
                    bool wait, size_t max_output) override {
    if (program == "xdg-open" || program == "xdg-email") {
      std::string line = program;
      for (const auto& a : args) line += " " + a;
      launched.push_back(line);
      // A profile with an opener of its own has it run for real.
      if (program == "xdg-open" && !qEnvironmentVariableIsEmpty("QUARNEL_E2E_REAL_OPENER"))
        return CommandRunner::run(program, args, timeout_ms, wait, max_output);
      CommandResult r;
      r.started = true;
      r.finished = wait;
      r.exit_code = 0;
      return r;
    }
    return CommandRunner::run(program, args, timeout_ms, wait, max_output);
  }
  std::vector<std::string> launched;
};

struct Answer {
  enum Mode { kButton, kShow, kShot, kPaths } mode = kButton;
  int button = 0;
  int default_button = 0;  // the button the box must have as its default (0: any)
  std::string shot;
  std::vector<std::string> paths;
  // What a file dialog must show as it opens: its folder (empty: any) and
  // the name its field proposes.
  std::string folder;
  std::string proposed;
};

class Driver;

class DriverPrompter : public Prompter {
 public:
  explicit DriverPrompter(Driver& driver) : m_driver(driver) {}
  int box(const PromptRequest& request,
          const std::function<int()>& show) override;
  std::vector<std::string> paths(
      const PromptRequest& request,
      const std::function<std::vector<std::string>()>& show) override;

 private:
  Driver& m_driver;
};

class Driver : public QObject {
 public:
  explicit Driver(QObject* parent) : QObject(parent), m_prompter(*this) {
    s_offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    set_prompter(&m_prompter);
    set_command_runner(&m_runner);
    HtmlPane::setOpener([this](const std::string& url) {
      m_runner.launched.push_back("open " + url);
    });
    // Pop-up notices last a few seconds: each is recorded as it shows.
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (s_offscreen && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                        event->type() == QEvent::WindowActivate))
      StandInForWindowManager(watched, event->type());
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("qntraymsg")) {
      if (auto w = qobject_cast<QWidget*>(watched); w != nullptr && w->isWindow()) {
        QString text;
        for (QWidget* c : w->findChildren<QWidget*>())
          if (auto pane = IsHtmlControl(c)) text = pane->toPlainText();
        w->setProperty("e2eNotice", static_cast<int>(m_notices.size()));
        m_notices.append(QJsonObject{{"text", text}, {"geometry", Rect(w->frameGeometry())}});
        NoteNoticeOnScreen(w);
        if (!m_notice_shot.empty()) ShootNotice(w, std::exchange(m_notice_shot, {}));
      }
    } else if (event->type() == QEvent::Move &&
               watched->objectName() == QLatin1String("qntraymsg")) {
      if (auto w = qobject_cast<QWidget*>(watched); w != nullptr && w->isWindow())
        NoteNoticeOnScreen(w);
    }
    return QObject::eventFilter(watched, event);
  }

  // Offscreen, no window manager gives the activation back when a menu or
  // a window closes: as a desktop's manager does, a closed menu gives it to
  // the window it was opened over, a closed window to the one last shown or
  // activated that still shows, so that keys go on to the window in front.
  void StandInForWindowManager(QObject* watched, QEvent::Type type) {
    auto w = qobject_cast<QWidget*>(watched);
    if (w == nullptr || !w->isWindow() || w->windowType() == Qt::ToolTip) return;
    const bool popup = w->windowType() == Qt::Popup;
    s_stack.removeAll(nullptr);
    if (w->testAttribute(Qt::WA_ShowWithoutActivating) || w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
      // A window shown without taking the activation (a completion list):
      // the offscreen platform activates whatever it shows but a tooltip,
      // so its platform window (not the widget) is one, before it shows.
      if (type == QEvent::Show && w->windowHandle() != nullptr)
        w->windowHandle()->setFlags((w->windowHandle()->flags() & ~Qt::WindowType_Mask) | Qt::ToolTip);
      return;
    }
    if (type == QEvent::Show && popup) {
      m_active_before[w] = QApplication::activeWindow();
      return;
    }
    if (type == QEvent::Show || type == QEvent::WindowActivate) {
      if (!popup) {
        s_stack.removeAll(w);
        s_stack.append(w);
      }
      return;
    }
    QPointer<QWidget> before = popup ? m_active_before.take(w) : nullptr;
    s_stack.removeAll(w);
    // Once what the closing set off has shown its windows.
    QTimer::singleShot(0, this, [this, before] {
      QWidget* active = QApplication::activeWindow();
      if (active != nullptr && active->isVisible()) return;
      QPointer<QWidget> next = before;
      if (!next || !next->isVisible())
        for (const QPointer<QWidget>& t : s_stack)
          if (t && t->isVisible()) next = t;
      if (next && next->isVisible()) next->activateWindow();
    });
  }

  // A notice slides in from beyond the screen's edge: where it first stood
  // wholly inside the work area is where it was read.
  void NoteNoticeOnScreen(QWidget* w) {
    bool ok = false;
    const int index = w->property("e2eNotice").toInt(&ok);
    if (!ok || index < 0 || index >= m_notices.size() || w->screen() == nullptr) return;
    QJsonObject record = m_notices[index].toObject();
    if (record.contains("on_screen") ||
        !w->screen()->availableGeometry().contains(w->frameGeometry()))
      return;
    record["on_screen"] = Rect(w->frameGeometry());
    m_notices[index] = record;
  }

  ~Driver() override {
    set_prompter(nullptr);
    set_command_runner(nullptr);
    HtmlPane::setOpener(nullptr);
    // What was asked, for a test whose program ended by itself.
    if (!m_name.isEmpty()) {
      QFile out(m_name + ".asked");
      if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QJsonDocument(m_asked).toJson(QJsonDocument::Compact));
      QFile unused(m_name + ".unused");
      if (unused.open(QIODevice::WriteOnly | QIODevice::Truncate))
        unused.write(QJsonDocument(Unused()).toJson(QJsonDocument::Compact));
    }
  }

  bool Listen(const QString& name) {
    m_name = name;
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name)) return false;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* s = m_server.nextPendingConnection()) {
        m_socket = s;
        connect(s, &QLocalSocket::readyRead, this, [this, s] { OnRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] {
          // The test went away: nothing more will be scripted.
          if (m_socket == s) std::fprintf(stderr, "e2e driver: test disconnected\n");
        });
      }
    });
    return true;
  }

  // Serves requests until "go" (false after the deadline).
  bool WaitForGo() {
    QElapsedTimer t;
    t.start();
    while (!m_go && t.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return m_go;
  }
  // Start-up is over: the program may be idle from here on.
  void SetStarted() { m_started = true; }
  // The application the program made; the driver outlives it, and its port
  // tells when it is gone.
  void SetApp(CKDApp& app) {
    m_app = &app;
    m_app_port = app.docs_app();
  }
  CKDApp* app() const { return m_app_port && m_app_port->present() ? m_app : nullptr; }

  // ---- the prompter's side

  // The scripted answers no question took.
  QJsonArray Unused() const {
    static const char* const kModes[] = {"button", "show", "shot", "paths"};
    QJsonArray out;
    for (const auto& [id, answers] : m_answers)
      for (const Answer& a : answers)
        out.append(QJsonObject{{"id", id}, {"mode", kModes[a.mode]}, {"button", a.button}});
    return out;
  }
  bool Take(int id, Answer& answer) {
    auto it = m_answers.find(id);
    if (it == m_answers.end() || it->second.empty()) return false;
    answer = it->second.front();
    it->second.pop_front();
    return true;
  }
  void Unscripted(const PromptRequest& r) {
    std::fprintf(stderr, "e2e driver: unscripted question %d: %s\n", r.id,
                 r.text.c_str());
    m_unscripted.append(QJsonObject{{"id", r.id}, {"text", q(r.text)},
                                    {"caption", q(r.caption)}});
  }
  // The question's place in "asked".
  int Asked(const PromptRequest& r) {
    m_asked.append(QJsonObject{{"id", r.id}, {"text", q(r.text)},
                               {"caption", q(r.caption)}, {"kind", r.kind}});
    m_prompts.push_back(r.id);
    return static_cast<int>(m_asked.size()) - 1;
  }
  void Answered() { m_prompts.pop_back(); }
  // The answer the question at that place in "asked" got.
  void RecordAnswer(int place, int button) {
    if (place < 0 || place >= m_asked.size()) return;
    QJsonObject asked = m_asked.at(place).toObject();
    asked["answer"] = button;
    m_asked.replace(place, asked);
  }

  // Shows the box, photographs it once it is on the screen, then ends it.
  int ShowAndShoot(int place, const PromptRequest& r, const Answer& a,
                   const std::function<int()>& show) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(50);
    int seen = 0;
    bool clicked = false;
    QObject::connect(timer.get(), &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr || !w->isVisible() || w->windowHandle() == nullptr ||
          !w->windowHandle()->isExposed())
        return;
      if (++seen < 4) return;  // a few rounds of painting first
      timer->stop();
      ReadBox(place, r, w);
      QJsonObject shot = Photograph(w, a.shot);
      m_shots.append(shot);
      clicked = ClickAnswer(place, r, a, w);
    });
    timer->start();
    const int code = show();
    if (clicked && code != a.button)
      BoxFault(place, r, QStringLiteral("ended with %1, not the answer %2").arg(code).arg(a.button));
    return code;
  }

  // ---- boxes shown and answered as a person answers them

  // What a box's button ends it with: its control id for the program's own
  // boxes, the standard button of a Qt box, else its caption.
  static int ButtonCode(QAbstractButton* b) {
    static const std::pair<int, const char*> kCaptions[] = {
        {IDOK, "OK"},         {IDCANCEL, "Cancel"}, {IDABORT, "Abort"},
        {IDRETRY, "Retry"},   {IDIGNORE, "Ignore"}, {IDYES, "Yes"},
        {IDNO, "No"},         {IDCLOSE, "Close"},   {IDHELP, "Help"}};
    if (auto box = qobject_cast<QMessageBox*>(b->window())) {
      switch (box->standardButton(b)) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Abort: return IDABORT;
        case QMessageBox::Retry: return IDRETRY;
        case QMessageBox::Ignore: return IDIGNORE;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Close: return IDCLOSE;
        default: break;
      }
    }
    const int id = ControlId(b);
    for (const auto& [code, caption] : kCaptions)
      if (id == code) return code;
    const QString text = b->text().remove('&');
    for (const auto& [code, caption] : kCaptions)
      if (text == QLatin1String(caption)) return code;
    return 0;
  }

  // The push buttons a box shows, in their order on the screen.
  static std::vector<QPushButton*> BoxButtons(QWidget* box) {
    std::vector<QPushButton*> out;
    for (QPushButton* b : box->findChildren<QPushButton*>())
      if (b->isVisibleTo(box)) out.push_back(b);
    std::sort(out.begin(), out.end(), [box](QPushButton* x, QPushButton* y) {
      const QPoint a = x->mapTo(box, QPoint()), b = y->mapTo(box, QPoint());
      return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    return out;
  }

  // A fault of a box, reported to the test at its next call and kept with
  // the question in "asked".
  void BoxFault(int place, const PromptRequest& r, const QString& what) {
    const QString text = QStringLiteral("box %1 \"%2\": %3").arg(r.id).arg(q(r.caption), what);
    std::fprintf(stderr, "e2e driver: %s\n", qPrintable(text));
    m_box_faults.append(text);
    if (place < 0 || place >= m_asked.size()) return;
    QJsonObject asked = m_asked.at(place).toObject();
    QJsonArray faults = asked["faults"].toArray();
    faults.append(text);
    asked["faults"] = faults;
    m_asked.replace(place, asked);
  }

  // What the box shows, kept with its question: its texts, its buttons and
  // its default; every clipped text is a fault.
  void ReadBox(int place, const PromptRequest& r, QWidget* box) {
    QStringList texts;
    for (QWidget* c : box->findChildren<QWidget*>()) {
      if (!c->isVisibleTo(box)) continue;
      if (auto pane = IsHtmlControl(c)) texts << pane->toPlainText().trimmed();
      else if (auto l = qobject_cast<QLabel*>(c); l != nullptr && !l->text().isEmpty())
        texts << (Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                                                 : l->text());
    }
    texts.removeAll(QString());
    QJsonArray buttons;
    int default_code = 0;
    for (QPushButton* b : BoxButtons(box)) {
      buttons.append(QJsonObject{{"text", b->text().remove('&')}, {"code", ButtonCode(b)}});
      if (b->isDefault()) default_code = ButtonCode(b);
    }
    if (place >= 0 && place < m_asked.size()) {
      QJsonObject asked = m_asked.at(place).toObject();
      asked["shown"] = QJsonObject{{"title", box->windowTitle()},
                                   {"texts", QJsonArray::fromStringList(texts)},
                                   {"buttons", buttons},
                                   {"default", default_code}};
      m_asked.replace(place, asked);
    }
    if (texts.isEmpty() && !r.text.empty()) BoxFault(place, r, "shows no text");
    for (const test_support::ClippedText& cut : test_support::FindClippedTexts(box))
      BoxFault(place, r,
               QStringLiteral("clipped text \"%1\" in %2 (needs %3x%4, has %5x%6)")
                   .arg(q(cut.text), q(cut.widget))
                   .arg(cut.needed.width()).arg(cut.needed.height())
                   .arg(cut.room.width()).arg(cut.room.height()));
  }

  // Whether a file dialog's list holds every entry of the folder it shows.
  static bool ListingShown(QFileDialog* dlg) {
    auto* model = dlg->findChild<QFileSystemModel*>();
    if (model == nullptr) return true;
    const QString folder = dlg->directory().absolutePath();
    const QModelIndex root = model->index(folder);
    if (!root.isValid()) return false;
    QStringList listed;
    for (int i = 0; i < model->rowCount(root); ++i) listed << model->fileName(model->index(i, 0, root));
    const QDir dir(folder);
    // Files its name filter leaves out are not listed at all.
    const bool filtered = !model->nameFilterDisables() && !model->nameFilters().isEmpty();
    for (const QString& name : dir.entryList(model->filter() | QDir::NoDotAndDotDot)) {
      if (filtered && QFileInfo(dir.filePath(name)).isFile() && !QDir::match(model->nameFilters(), name))
        continue;
      if (!listed.contains(name)) return false;
    }
    return true;
  }

  // Runs show; once its window is up (a new modal window, shown and
  // exposed) calls on_shown with it from the box's own loop. False when no
  // window came.
  static bool WhenShown(const std::function<void()>& show,
                        const std::function<void(QWidget*)>& on_shown) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr || w == before || !w->isVisible() || w->windowHandle() == nullptr ||
          !w->windowHandle()->isExposed())
        return;
      timer.stop();
      seen = true;
      on_shown(w);
    });
    timer.start();
    show();
    return seen;
  }

  // The box built and shown for real, read, and ended by a click on the
  // button of the scripted answer (an answer no button gives, a choice in
  // the box's text, by its default button).
  int ShowAndClick(int place, const PromptRequest& r, const Answer& a,
                   const std::function<int()>& show) {
    int code = IDCANCEL;
    bool clicked = false;
    const bool shown = WhenShown([&] { code = show(); }, [&](QWidget* box) {
      ReadBox(place, r, box);
      clicked = ClickAnswer(place, r, a, box);
    });
    if (!shown) BoxFault(place, r, "was asked but never showed");
    else if (clicked && code != a.button)
      BoxFault(place, r, QStringLiteral("ended with %1, not the answer %2").arg(code).arg(a.button));
    return code;
  }

  // The button of the answer clicked where it shows (an answer no button
  // gives, a choice in the box's text, by its default button); false, with
  // the box rejected, when there is none to click.
  bool ClickAnswer(int place, const PromptRequest& r, const Answer& a, QWidget* box) {
    QPushButton* target = nullptr;
    QPushButton* fallback = nullptr;
    QStringList captions;
    for (QPushButton* b : BoxButtons(box)) {
      captions << b->text().remove('&');
      if (target == nullptr && ButtonCode(b) == a.button) target = b;
      if (b->isDefault()) fallback = b;
    }
    if (a.default_button != 0 &&
        (fallback == nullptr || ButtonCode(fallback) != a.default_button))
      BoxFault(place, r,
               QStringLiteral("its default button is \"%1\", not the one of answer %2")
                   .arg(fallback != nullptr ? fallback->text().remove('&') : QString("none"))
                   .arg(a.default_button));
    const bool standard = a.button >= IDOK && a.button <= IDCONTINUE;
    if (target == nullptr && !standard) target = fallback;
    QString why;
    if (target == nullptr || !target->isEnabled() || !WhereShown(target, target->rect().center(), &why, nullptr)) {
      BoxFault(place, r,
               QStringLiteral("no %1button for answer %2 (it shows: %3)%4")
                   .arg(target != nullptr ? "clickable " : "")
                   .arg(a.button)
                   .arg(captions.join(", "), why.isEmpty() ? QString() : ": " + why));
      if (auto dlg = qobject_cast<QDialog*>(box)) dlg->reject();
      else box->close();
      return false;
    }
    ClickWhereShown(target, target->rect().center(), &why);
    return true;
  }

  // A file dialog shown for real: its folder and proposed name read and
  // checked, then the names typed into its field and Enter pressed, as a
  // person chooses; no paths: its Cancel clicked.
  std::vector<std::string> ShowAndChoose(int place, const PromptRequest& r, const Answer& a,
                                         const std::function<std::vector<std::string>()>& show) {
    std::vector<std::string> out;
    const bool shown = WhenShown([&] { out = show(); }, [&](QWidget* w) {
      auto dlg = qobject_cast<QFileDialog*>(w);
      QLineEdit* field = dlg != nullptr ? dlg->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (field == nullptr) {
        BoxFault(place, r, QStringLiteral("a %1 showed, not a file dialog with a name field")
                               .arg(w->metaObject()->className()));
        w->close();
        return;
      }
      const QString folder = dlg->directory().absolutePath();
      const QString proposed = field->text();
      if (place >= 0 && place < m_asked.size()) {
        QJsonObject asked = m_asked.at(place).toObject();
        asked["shown"] = QJsonObject{{"title", dlg->windowTitle()}, {"folder", folder}, {"name", proposed}};
        m_asked.replace(place, asked);
      }
      if (!a.folder.empty() && QFileInfo(folder).canonicalFilePath() != QFileInfo(q(a.folder)).canonicalFilePath())
        BoxFault(place, r, QStringLiteral("it opens in %1, not in %2").arg(folder, q(a.folder)));
      // A proposed name that holds the time is given as a pattern ("quarnel*.log").
      QStringList parts = q(a.proposed).split('*');
      for (QString& part : parts) part = QRegularExpression::escape(part);
      const QRegularExpression name_rule(QRegularExpression::anchoredPattern(parts.join(".*")));
      if (a.proposed.empty() ? !proposed.isEmpty() : !name_rule.match(proposed).hasMatch())
        BoxFault(place, r, QStringLiteral("its field proposes \"%1\", not \"%2\"").arg(proposed, q(a.proposed)));
      QString why;
      if (a.paths.empty()) {
        QPushButton* cancel = nullptr;
        for (QPushButton* b : BoxButtons(dlg))
          if (b->text().remove('&') == QLatin1String("Cancel")) cancel = b;
        if (cancel == nullptr || !ClickWhereShown(cancel, cancel->rect().center(), &why)) {
          BoxFault(place, r, "its Cancel cannot be clicked: " + why);
          dlg->reject();
        }
        return;
      }
      // A name in the folder it shows goes in alone, another with its path;
      // several go in quoted, as the field takes them.
      QStringList names;
      for (const std::string& p : a.paths) {
        const QFileInfo file(q(p));
        names << (QFileInfo(file.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()
                      ? file.fileName()
                      : file.absoluteFilePath());
      }
      const QString typed = names.size() == 1 ? names.first() : '"' + names.join("\" \"") + '"';
      // A person reads the folder's files in the dialog before typing a
      // name there. The listing comes from a thread of the dialog's own,
      // and one that comes after the typing selects the proposed file over
      // the typed name; on a busy machine it comes late.
      (void)QTest::qWaitFor([&] { return ListingShown(dlg); }, kListingMs);
      // A desktop makes a new modal dialog the active window; its field has
      // the focus only then, and the dialog follows the typing only in a
      // field with the focus.
      ActivateForClick(dlg);
      TypeInto(field, typed);
      if (dlg->focusWidget() != field) {
        BoxFault(place, r, "its name field has not the keys");
        dlg->reject();
        return;
      }
      // Enter takes the name (a first Enter may close the completer's list,
      // which the dialog's folder model may bring up late). Each Enter goes
      // to the dialog or its list only, and the next waits until the dialog
      // has had the time to close.
      auto ours = [dlg](QWidget* k) {
        if (k == nullptr) return false;
        if (k->window() == QApplication::activePopupWidget()) return true;
        return k->window() == dlg;
      };
      bool asked_before = false;
      bool retype = false;
      for (int n = 0; n < 5 && dlg->isVisible(); ++n) {
        (void)QTest::qWaitFor([&] { return ours(KeyTarget()) || !dlg->isVisible(); }, 2000);
        if (!dlg->isVisible() || !ours(KeyTarget())) break;
        // The folder's listing arrives from a thread of its own and puts the
        // proposed file's name back into the field when it selects it: a
        // person who saw that would type the name again.
        if ((retype || field->text() != typed) && QApplication::activePopupWidget() == nullptr) {
          retype = false;
          // The dialog takes a typed name over the file it selected only
          // from a field with the focus, which it has once it is the active
          // window again after its own box.
          ActivateForClick(dlg);
          TypeInto(field, typed);
          continue;
        }
        // The dialog's own question (a name that exists, say) opens inside
        // the key press: it is read and answered No, and the name typed
        // again. A folder listing that came after the typing selects the
        // proposed file under the typed name, and the dialog takes the
        // selection: a person told so types the name again; asked twice is a
        // fault.
        QTimer own_box;
        own_box.setInterval(50);
        QObject::connect(&own_box, &QTimer::timeout, dlg, [&] {
          for (QMessageBox* box : dlg->findChildren<QMessageBox*>()) {
            if (!box->isVisible()) continue;
            if (asked_before)
              BoxFault(place, r, "it asked \"" + box->text() + "\" for the name " + typed);
            asked_before = true;
            retype = true;
            box->reject();
          }
        });
        own_box.start();
        QTest::keyClick(KeyTarget(), Qt::Key_Return);
        (void)QTest::qWaitFor([&] { return !dlg->isVisible(); }, 1000);
        own_box.stop();
      }
      if (dlg->isVisible()) {
        BoxFault(place, r, "Enter did not take the name " + typed);
        dlg->reject();
      }
    });
    if (!shown) BoxFault(place, r, "was asked but never showed");
    QStringList chose, want;
    for (const std::string& p : out) chose << QDir::cleanPath(q(p));
    for (const std::string& p : a.paths) want << QDir::cleanPath(q(p));
    if (shown && chose != want)
      BoxFault(place, r, QStringLiteral("it chose [%1], not [%2]").arg(chose.join(", "), want.join(", ")));
    return out;
  }

  // A box the test works itself: read (and checked for clipped texts) as
  // it first shows.
  int ShowAndRead(int place, const PromptRequest& r, const std::function<int()>& show) {
    int code = IDCANCEL;
    WhenShown([&] { code = show(); }, [&](QWidget* box) { ReadBox(place, r, box); });
    return code;
  }

 private:
  void OnRead(QLocalSocket* s) {
    m_buffer += s->readAll();
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
      QByteArray line = m_buffer.left(nl);
      m_buffer.remove(0, nl + 1);
      QPointer<QLocalSocket> sp(s);
      QTimer::singleShot(0, this, [this, sp, line] {
        if (!sp) return;
        try {
          Handle(*sp, line);
        } catch (...) {
          // Nothing may leave through the event loop.
          Reply(*sp, {{"ok", false}, {"error", "the request threw: " + QString::fromUtf8(line)}});
        }
      });
    }
  }

  void Reply(QLocalSocket& s, QJsonObject reply) {
    if (!m_unscripted.isEmpty()) {
      reply["unscripted"] = m_unscripted;
      m_unscripted = QJsonArray();
    }
    if (!m_box_faults.isEmpty()) reply["box_faults"] = std::exchange(m_box_faults, {});
    s.write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n");
    s.flush();
  }

  // Answers, then runs act counted as pending.
  void Act(QLocalSocket& s, const std::function<void()>& act) {
    Reply(s, {{"ok", true}});
    if (!m_started && QApplication::activeModalWidget() == nullptr)
      std::fprintf(stderr, "e2e driver: an action during start-up\n");
    ++m_pending;
    RunGuardedAct(act);
    --m_pending;
  }

  static void RunGuardedAct(const std::function<void()>& act) {
    try {
      act();
    } catch (...) {
      std::fprintf(stderr, "e2e driver: an action threw\n");
    }
  }

  void Handle(QLocalSocket& s, const QByteArray& line) {
    QJsonObject r = QJsonDocument::fromJson(line).object();
    const QString op = r["op"].toString();
    if (HandlePersonOps(s, op, r)) return;
    if (op == "go") {
      m_go = true;
      Reply(s, {{"ok", true}});
    } else if (op == "script") {
      Answer a;
      const QString mode = r["mode"].toString();
      a.mode = mode == "show"    ? Answer::kShow
               : mode == "shot"  ? Answer::kShot
               : mode == "paths" ? Answer::kPaths
                                 : Answer::kButton;
      a.button = r["button"].toInt();
      a.default_button = r["default"].toInt();
      a.shot = r["shot"].toString().toStdString();
      for (const auto& p : r["paths"].toArray()) a.paths.push_back(p.toString().toStdString());
      a.folder = r["folder"].toString().toStdString();
      a.proposed = r["proposed"].toString().toStdString();
      m_answers[r["id"].toInt()].push_back(a);
      Reply(s, {{"ok", true}});
    } else if (op == "shootnotice") {
      m_notice_shot = r["path"].toString().toStdString();
      Reply(s, {{"ok", true}});
    } else if (op == "clipboard") {
      QGuiApplication::clipboard()->setText(r["text"].toString());
      Reply(s, {{"ok", true}});
    } else if (op == "state") {
      Reply(s, State());
    } else if (op == "widget") {
      QWidget* w = Find(r["widget"].toString());
      Reply(s, w ? Describe(w) : QJsonObject{{"ok", false}, {"error", "no such widget"}});
    } else if (op == "texts") {
      QWidget* w = r["widget"].toString().isEmpty() ? TopWindow() : Find(r["widget"].toString());
      QStringList texts;
      if (w != nullptr) CollectTexts(w, texts);
      Reply(s, {{"ok", w != nullptr}, {"texts", QJsonArray::fromStringList(texts)}});
    } else if (op == "screen") {
      QWidget* w = r["widget"].toString().isEmpty() ? TopWindow() : Find(r["widget"].toString());
      Reply(s, w != nullptr ? Screen(w->window()) : QJsonObject{{"ok", false}});
    } else if (op == "shot") {
      QWidget* w = r["widget"].toString().isEmpty() ? TopWindow() : Find(r["widget"].toString());
      if (w == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no window to photograph"}});
        return;
      }
      QJsonObject shot = Photograph(w, r["path"].toString().toStdString());
      shot["ok"] = shot["saved"].toBool();
      Reply(s, shot);
    } else if (op == "run") {
      const int cmd = r["cmd"].toInt();
      const QString frame = r["frame"].toString();
      const qint64 data = r["data"].toInteger();
      Act(s, [=, this] {
        CKDApp* app = this->app();
        if (app == nullptr) return;
        if (frame != "app") {
          if (CKDFrame* f = FindFrame(frame); f != nullptr && f->OnCommand(cmd, data)) return;
        }
        app->OnAppCommand(cmd);
      });
    } else if (op == "command") {
      CKDFrame* f = FindFrame(r["frame"].toString());
      if (f == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no such frame"}});
        return;
      }
      const int cmd = r["cmd"].toInt();
      const CommandState c = f->UpdateCommand(cmd);
      CKDApp* app = this->app();
      if (app != nullptr && c.reason_id != 0) app->SetDisabledReason(cmd, c.reason_id);
      Reply(s, {{"ok", true},
                {"enabled", c.enabled},
                {"checked", c.checked},
                {"reason", c.reason_id},
                {"tip", app != nullptr ? q(app->GetCommandTip(cmd, c.enabled)) : QString()}});
    } else if (op == "page") {
      const int page = r["page"].toInt();
      const QString frame = r["frame"].toString();
      Act(s, [=] {
        if (CKDFrame* f = FindFrame(frame)) f->SelectHeadPage(page, false);
      });
    } else if (op == "type" || op == "click" || op == "key" || op == "link") {
      QPointer<QWidget> w = Find(r["widget"].toString());
      if (w == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no such widget: " + r["widget"].toString()}});
        return;
      }
      const QString text = r["text"].toString();
      Act(s, [=, this] {
        if (!w) return;
        if (op == "type") TypeInto(w, text);
        if (op == "click") {
          // A press and release at its middle, on what the screen shows there.
          QString why;
          if (!ClickWhereShown(w, w->rect().center(), &why))
            m_box_faults.append(QStringLiteral("clicking %1 \"%2\" (%3): %4")
                                    .arg(w->metaObject()->className(), w->objectName(),
                                         TextOf(w).remove('&'), why));
        }
        if (op == "key") {
          // The key goes where the keys go, once the focus is where the
          // step says it is.
          QKeySequence seq = QKeySequence::fromString(text);
          QWidget* focus = w->window()->focusWidget();
          const QString step = QStringLiteral("key %1 for %2 \"%3\": ")
                                   .arg(text, w->metaObject()->className(), w->objectName());
          if (focus == nullptr || (focus != w && focus->focusProxy() != w && w->focusProxy() != focus)) {
            m_box_faults.append(step + QStringLiteral("the focus is on %1").arg(
                                           focus != nullptr ? QStringLiteral("%1 \"%2\"").arg(
                                                                  focus->metaObject()->className(), focus->objectName())
                                                            : QStringLiteral("nothing")));
          } else if (!w->window()->isActiveWindow()) {
            QWidget* active = QApplication::activeWindow();
            m_box_faults.append(step + QStringLiteral("its window is not the active one (%1 is)")
                                           .arg(active != nullptr ? QStringLiteral("%1 \"%2\"").arg(
                                                                        active->metaObject()->className(), active->windowTitle())
                                                                  : QStringLiteral("none")));
          } else if (!seq.isEmpty()) {
            QTest::keyClick(focus, seq[0].key(), seq[0].keyboardModifiers());
          }
        }
        if (op == "link") {
          if (auto pane = IsHtmlControl(w)) pane->activateLink(text.toStdString());
        }
      });
    } else if (op == "menu") {
      // A menu of a frame's menu bar opened by its title, then its item
      // of that text clicked, as a person picks it.
      auto frame = qobject_cast<QMainWindow*>(Find("frame:" + r["frame"].toString()));
      QAction* top = nullptr;
      const QString title = r["title"].toString(), item = r["item"].toString();
      if (frame != nullptr)
        for (QAction* a : frame->menuBar()->actions())
          if (a->menu() != nullptr && a->text().remove('&') == title) top = a;
      if (top == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no menu " + title + " in frame " + r["frame"].toString()}});
        return;
      }
      QPointer<QMenuBar> bar = frame->menuBar();
      Act(s, [this, bar, top, title, item] {
        if (!bar) return;
        bar->setActiveAction(top);
        QMenu* menu = top->menu();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
          if (!a->isSeparator() && a->text().section('\t', 0, 0).remove('&') == item) chosen = a;
        if (chosen == nullptr || !chosen->isEnabled() || !menu->isVisible()) {
          m_box_faults.append(QStringLiteral("menu %1: %2 \"%3\"")
                                  .arg(title, chosen == nullptr ? "no entry" : "greyed or hidden entry", item));
          menu->hide();
          return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      });
    } else if (op == "drop") {
      // Files dropped on the middle of a widget, as a file manager's drag
      // ends there: the window gets the drag's enter, move and drop.
      QPointer<QWidget> w = Find(r["widget"].toString());
      if (w == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no such widget: " + r["widget"].toString()}});
        return;
      }
      QList<QUrl> urls;
      for (const auto& p : r["paths"].toArray()) urls << QUrl::fromLocalFile(p.toString());
      Act(s, [this, w, urls] {
        if (!w || w->window()->windowHandle() == nullptr) return;
        QWindow* window = w->window()->windowHandle();
        const QPointF at = QPointF(w->mapTo(w->window(), w->rect().center()));
        QMimeData data;
        data.setUrls(urls);
        // A file manager offers to copy or move, and proposes a move while
        // Shift is held: what the program takes is recorded.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(window, &drop);
        const Qt::DropAction taken = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        m_drops.append(taken == Qt::CopyAction ? "copy" : taken == Qt::MoveAction ? "move"
                       : taken == Qt::LinkAction ? "link" : "none");
      });
    } else if (op == "cell") {
      // A click (or a double click) in the middle of a grid's cell.
      QPointer<QWidget> w = Find(r["widget"].toString());
      auto* grid = dynamic_cast<GridWidget*>(w.data());
      // One past the last line: the empty space below the rows, where a
      // click makes a line for a new row.
      if (grid != nullptr && r["line"].toInt() == grid->grid().LineCount())
        grid->grid().EnsureLine(r["line"].toInt());
      GRect cell;
      if (grid == nullptr ||
          !grid->grid().GetCellRect(r["line"].toInt(), r["vield"].toInt(), cell)) {
        Reply(s, {{"ok", false}, {"error", "no such cell on the screen in " + r["widget"].toString()}});
        return;
      }
      const QPoint at((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
      const bool twice = r["double"].toBool();
      Act(s, [this, w, at, twice] {
        if (!w) return;
        QWidget* port = static_cast<GridWidget*>(w.data())->viewport();
        QString why;
        if (!WhereShown(port, at, &why, nullptr)) {
          m_box_faults.append(QStringLiteral("the cell at %1,%2 of %3: %4")
                                  .arg(at.x()).arg(at.y()).arg(w->objectName(), why));
          return;
        }
        // The pointer comes to the cell first, as a hand on the mouse does.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), port->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        // A press in the active window gives the grid the focus, as the
        // window system's press does and QTest's leaves out.
        ActivateForClick(port);
        if (w->window()->isActiveWindow()) w->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
        if (!twice || !w) return;
        // What a window system sends for the second press of a double
        // click: a double-click event in its place, then the release.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), port->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &dbl);
        if (w) QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
      });
    } else if (op == "activate") {
      // A window made the active one, as a window manager does when the
      // window above it closes (the offscreen platform does not).
      QPointer<QWidget> w = Find(r["widget"].toString());
      if (w == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no such widget: " + r["widget"].toString()}});
        return;
      }
      // On a real X server activation arrives later; a key pressed before
      // it would find no active window and miss the window's shortcuts.
      Act(s, [w] {
        if (w == nullptr) return;
        if (!MakeActive(w->window()))
          std::fprintf(stderr, "e2e driver: the window did not become active\n");
      });
    } else if (op == "place") {
      // A window moved and sized, as a user drags it.
      QPointer<QWidget> w = Find(r["widget"].toString());
      if (w == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no such widget: " + r["widget"].toString()}});
        return;
      }
      const QRect to(r["x"].toInt(), r["y"].toInt(), r["w"].toInt(), r["h"].toInt());
      Act(s, [w, to] {
        if (w) w->window()->setGeometry(to);
      });
    } else if (op == "dropdown") {
      // The drop-down of a tool bar button, filled as it is when its arrow
      // is pressed; with an entry, that entry is chosen.
      QMenu* menu = DropDownOf(r["frame"].toString(), r["cmd"].toInt());
      if (menu == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no drop-down for that command"}});
        return;
      }
      Q_EMIT menu->aboutToShow();
      QJsonArray entries;
      QAction* chosen = nullptr;
      const QString entry = r["entry"].toString();
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const QString text = a->text().section('\t', 0, 0).remove('&');
        entries.append(text);
        if (!entry.isEmpty() && text == entry && a->isEnabled()) chosen = a;
      }
      if (entry.isEmpty()) {
        Reply(s, {{"ok", true}, {"entries", entries}});
        return;
      }
      if (chosen == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no enabled entry " + entry}, {"entries", entries}});
        return;
      }
      // The button's arrow pressed, as a person opens the drop-down; the
      // entry clicked once the menu shows (the press runs the menu's loop).
      QPointer<QToolButton> button = DropDownButtonOf(r["frame"].toString(), r["cmd"].toInt());
      QPointer<QMenu> shown(menu);
      Act(s, [this, button, shown, entry] {
        if (!button || !shown) return;
        auto* chooser = new QTimer(this);
        chooser->setInterval(20);
        QElapsedTimer waited;
        waited.start();
        connect(chooser, &QTimer::timeout, this, [this, chooser, shown, entry, waited] {
          if (shown && !shown->isVisible() && waited.elapsed() < 5000) return;
          chooser->stop();
          chooser->deleteLater();
          if (!shown) return;
          if (!shown->isVisible()) {
            m_box_faults.append("the drop-down's arrow opens no menu");
            return;
          }
          for (QAction* a : shown->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() &&
                a->text().section('\t', 0, 0).remove('&') == entry) {
              const QPoint at = shown->actionGeometry(a).center();
              QTest::mouseMove(shown, at);
              QTest::mouseClick(shown, Qt::LeftButton, {}, at);
              return;
            }
          m_box_faults.append("the drop-down shows no entry " + entry);
          shown->close();
        });
        chooser->start();
        const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
        QString why;
        if (!ClickWhereShown(button, QPoint(button->width() - std::max(2, arrow / 2), button->height() / 2), &why)) {
          m_box_faults.append("the drop-down's arrow: " + why);
          chooser->stop();
          chooser->deleteLater();
        }
      });
    } else if (op == "quit") {
      Act(s, [this] {
        if (CKDApp* app = this->app()) app->CloseMainWindow();
      });
    } else if (op == "press" || op == "write") {
      HandleKeyboard(s, op, r["text"].toString());
    } else {
      Reply(s, {{"ok", false}, {"error", "unknown op " + op}});
    }
  }

  // ---- the keyboard alone: keys go where the window system sends them

  // The widget that takes a key now: an open pop-up menu, else the focus
  // widget, else the modal or active window.
  static QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget())
      return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    if (QWidget* f = QApplication::focusWidget()) return f;
    return TopWindow();
  }

  void HandleKeyboard(QLocalSocket& s, const QString& op, const QString& text) {
    if (KeyTarget() == nullptr) {
      Reply(s, {{"ok", false}, {"error", "no widget takes keys"}});
      return;
    }
    if (op == "press" && QKeySequence::fromString(text).isEmpty()) {
      Reply(s, {{"ok", false}, {"error", "not a key: " + text}});
      return;
    }
    Act(s, [op, text] {
      // A person types into the window in front; while the window system
      // is still moving the activation (a box just closed), wait for it.
      // A modal box takes the keys in any case.
      if (!QTest::qWaitFor(
              [] {
                return QApplication::activePopupWidget() || QApplication::activeWindow() ||
                       QApplication::activeModalWidget();
              },
              3000))
        std::fprintf(stderr, "e2e driver: a key with no active window: %s\n", qPrintable(text));
      if (op == "press") {
        // Each key of the sequence ("Alt+E, A") to whatever has the focus
        // by then.
        const QKeySequence seq = QKeySequence::fromString(text);
        for (int i = 0; i < seq.count(); ++i)
          if (QWidget* w = KeyTarget())
            QTest::keyClick(w, seq[i].key(), seq[i].keyboardModifiers());
        return;
      }
      for (uint cp : text.toUcs4()) {
        QWidget* w = KeyTarget();
        if (w == nullptr) return;
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        if (cp < 0x80 && QChar(cp).isPrint()) {
          QTest::keyClick(w, ch.at(0).toLatin1());
          continue;
        }
        const int key = 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
        QApplication::sendEvent(w, &press);
        if (QWidget* again = KeyTarget()) QApplication::sendEvent(again, &release);
      }
    });
  }

  // Fields get the text typed; a list box or tabs choose the entry of that
  // text.
  // Text typed as a person types it. A field that has not the keys is
  // clicked where it shows; then Ctrl+A takes its text, and each character
  // goes to it as a key. A closed combo box is opened with a click and its
  // entry clicked; a tab bar's tab is clicked. A field a person cannot
  // reach, or one a click gives no keys, fails the test at the next call.
  void TypeInto(QWidget* w, const QString& text) {
    auto fault = [&](const QString& what) {
      m_box_faults.append(QStringLiteral("typing \"%1\" into %2 \"%3\": %4")
                              .arg(text, w->metaObject()->className(), w->objectName(), what));
    };
    QString why;
    if (auto c = qobject_cast<QComboBox*>(w); c != nullptr && !c->isEditable()) {
      // Opened with a click where it shows, the entry chosen in its list
      // by the arrow keys and Enter (a click in a list that has just opened
      // may be taken as the opening click's release).
      const int i = c->findText(text);
      if (i < 0) return fault("no such entry");
      if (!ClickWhereShown(c, c->rect().center(), &why)) return fault(why);
      QPointer<QAbstractItemView> list = c->view();
      if (!QTest::qWaitFor([list] { return list && list->isVisible(); }, 5000) || !list)
        return fault("a click opens no list");
      const int from = list->currentIndex().isValid() ? list->currentIndex().row() : 0;
      for (int n = from; n != i; n += i > from ? 1 : -1)
        QTest::keyClick(KeyTarget(), i > from ? Qt::Key_Down : Qt::Key_Up);
      QTest::keyClick(KeyTarget(), Qt::Key_Return);
      if (list && list->isVisible()) return fault("Enter leaves its list open");
      if (c->currentIndex() != i) return fault("the keys chose " + c->currentText());
      return;
    }
    QTabBar* bar = qobject_cast<QTabBar*>(w);
    if (auto tabs = qobject_cast<QTabWidget*>(w)) bar = tabs->tabBar();
    if (bar != nullptr) {
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i).remove('&') == text) {
          if (!ClickWhereShown(bar, bar->tabRect(i).center(), &why)) fault(why);
          return;
        }
      return fault("no such tab");
    }
    QWidget* field = w;
    if (auto c = qobject_cast<QComboBox*>(w); c != nullptr && c->lineEdit() != nullptr)
      field = c->lineEdit();
    // An editable combo box takes the keys for its line.
    const auto has_keys = [w, field] {
      QWidget* f = field->window()->focusWidget();
      return f != nullptr && (f == field || f == w);
    };
    if (!has_keys()) {
      if (!ClickWhereShown(field, field->rect().center(), &why)) return fault(why);
      if (!has_keys()) return fault("a click gives it no keys");
    }
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
    // Key events that carry each character (QTest's typing knows ASCII only).
    for (uint cp : text.toUcs4()) {
      const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
      const int key = cp < 0x80 && QChar(cp).isLetterOrNumber() ? QChar(cp).toUpper().unicode() : 0;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
      QApplication::sendEvent(field, &press);
      QApplication::sendEvent(field, &release);
    }
  }

  // A click at a point of target, given to whatever a person's click there
  // lands on: target itself or a part of it (a scroll area's viewport).
  // False, with why, when target is hidden, greyed, off the screen, behind
  // a modal window or covered there (by a widget of its own window or by
  // another window, as the screen shows them).
  static bool ClickWhereShown(QWidget* target, const QPoint& at, QString* why) {
    QWidget* hit = nullptr;
    if (!WhereShown(target, at, why, &hit)) return false;
    const QPoint local = hit->mapFromGlobal(target->mapToGlobal(at));
    ActivateForClick(hit);
    QTest::mouseMove(hit, local);
    QTest::mouseClick(hit, Qt::LeftButton, {}, local);
    return true;
  }

  // The widget the screen shows at a point. Offscreen windows have no
  // stacking of their own: the stand-in's stands in (pop-ups and notices
  // over the windows, these by their last show or activation).
  static QWidget* WidgetAt(const QPoint& global) {
    if (!s_offscreen) return QApplication::widgetAt(global);
    QList<QWidget*> order;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && (t->windowType() == Qt::Popup || t->windowType() == Qt::ToolTip ||
                             t->windowFlags().testFlag(Qt::WindowStaysOnTopHint)))
        order << t;
    for (auto it = s_stack.crbegin(); it != s_stack.crend(); ++it)
      if (*it && (*it)->isVisible()) order << it->data();
    for (QWidget* t : order) {
      if (!t->frameGeometry().contains(global)) continue;
      QWidget* child = t->childAt(t->mapFromGlobal(global));
      return child != nullptr ? child : t;
    }
    return nullptr;
  }

  // A click in a window that is not the active one makes it active first,
  // as a desktop's window manager does; a synthetic click never reaches it.
  static void ActivateForClick(QWidget* target) {
    QWidget* win = target->window();
    if (win->windowType() == Qt::Popup || win->isActiveWindow()) return;
    if (!MakeActive(win))
      std::fprintf(stderr, "e2e driver: a clicked window did not become active\n");
  }

  // Raises and activates a window. An X server ignores a focus request
  // stamped before its last focus change, and the driver's events carry no
  // X time: when another program took the focus meanwhile, the request is
  // made again with the server's current time, as a window manager would.
  // A window shown a moment ago is focused only once the X server has
  // mapped it, which on a busy machine can take a while: the request is made
  // again until it takes, within the deadline.
  static bool MakeActive(QWidget* win) {
    win->raise();
    win->activateWindow();
    if (QTest::qWaitForWindowActive(win, 2000)) return true;
    if (s_offscreen) return QTest::qWaitForWindowActive(win, 28000);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 28000) {
      // Without a window manager another program's window may lie over it.
      win->raise();
      if (QTest::qWaitFor([win] { return win->windowHandle() != nullptr && win->windowHandle()->isExposed(); }, 500))
        QProcess::execute("xdotool", {"windowfocus", QString::number(win->winId())});
      if (QTest::qWaitForWindowActive(win, 2000)) return true;
    }
    return false;
  }

  // Whether a person can click target at a point; hit: the widget the
  // screen shows there (target or a part of it).
  static bool WhereShown(QWidget* target, const QPoint& at, QString* why, QWidget** hit) {
    const QPoint global = target->mapToGlobal(at);
    QWidget* modal = QApplication::activeModalWidget();
    if (!target->isVisible()) *why = "it is not shown";
    else if (!target->isEnabled()) *why = "it is greyed";
    else if (!target->visibleRegion().contains(at)) *why = "that part of it is not on the screen";
    else if (QGuiApplication::screenAt(global) == nullptr) *why = "it lies off the screen";
    else if (modal != nullptr && modal != target->window() && !modal->isAncestorOf(target))
      *why = QStringLiteral("the modal window \"%1\" blocks it").arg(modal->windowTitle());
    if (!why->isEmpty()) return false;
    QWidget* there = WidgetAt(global);
    // On a real X server a window shown a moment ago may not be mapped yet.
    if (there == nullptr && !s_offscreen)
      (void)QTest::qWaitFor([&] { return (there = WidgetAt(global)) != nullptr; }, 10000);
    if (there == nullptr) {
      *why = "nothing of the program shows at its place";
      return false;
    }
    if (there != target && !target->isAncestorOf(there)) {
      *why = QStringLiteral("a %1 \"%2\" of \"%3\" lies over it")
                 .arg(there->metaObject()->className(), there->objectName(),
                      there->window()->windowTitle());
      return false;
    }
    if (hit != nullptr) *hit = there;
    return true;
  }

  // The frame named: "dir", "list" (the newest list window), "list:N" (the
  // N-th, oldest first); empty: the active one, else the newest.
  static CKDFrame* FindFrame(const QString& name) {
    const auto& frames = CKDFrame::LiveFrames();
    std::vector<CKDFrame*> live;
    for (CKDFrame* f : frames)
      if (!f->closing()) live.push_back(f);
    if (name == "dir") {
      for (CKDFrame* f : live)
        if (dynamic_cast<CKDDirFrame*>(f)) return f;
      return nullptr;
    }
    if (name.startsWith("list")) {
      std::vector<CKDFrame*> lists;
      for (CKDFrame* f : live)
        if (dynamic_cast<CKDListFrame*>(f)) lists.push_back(f);
      if (lists.empty()) return nullptr;
      if (name == "list") return lists.back();
      const int n = name.mid(5).toInt();
      return n >= 0 && n < static_cast<int>(lists.size()) ? lists[n] : nullptr;
    }
    for (CKDFrame* f : live)
      if (f->isActiveWindow()) return f;
    return live.empty() ? nullptr : live.back();
  }

  static QToolButton* DropDownButtonOf(const QString& frame, int command) {
    CKDFrame* f = FindFrame(frame);
    return f != nullptr && f->tool_bar() != nullptr ? f->tool_bar()->ButtonOf(command) : nullptr;
  }

  static QMenu* DropDownOf(const QString& frame, int command) {
    QToolButton* b = DropDownButtonOf(frame, command);
    return b != nullptr ? b->menu() : nullptr;
  }

  // The window a request without a widget means: the modal one, else the
  // active one, else the newest frame.
  static QWidget* TopWindow() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    if (QWidget* a = QApplication::activeWindow()) return a;
    return FindFrame({});
  }

  static bool Matches(QWidget* w, const QString& name) {
    if (name.startsWith('#')) return ControlId(w) == name.mid(1).toInt();
    if (name.startsWith("class:")) return w->inherits(name.mid(6).toLatin1().constData());
    if (name.startsWith("tool:")) {
      // A tool bar's button by the command it runs.
      auto b = qobject_cast<QToolButton*>(w);
      return b != nullptr && b->defaultAction() != nullptr &&
             b->defaultAction()->data().toInt() == name.mid(5).toInt();
    }
    if (name.startsWith("text:")) {
      auto b = qobject_cast<QAbstractButton*>(w);
      return b != nullptr && b->text().remove('&') == name.mid(5);
    }
    return w->objectName() == name;
  }

  // A widget by "#control-id", "text:Button text", "class:QClassName" or
  // object name ("frame:"
  // and a frame name for a frame itself), looked for in the modal window
  // first, then the active window, then every visible window.
  static QWidget* Find(const QString& name) {
    std::vector<QWidget*> roots;
    if (name.startsWith("frame:")) {
      const int blank = name.indexOf(' ');
      QWidget* frame = FindFrame(name.mid(6, blank < 0 ? -1 : blank - 6));
      if (blank < 0 || frame == nullptr) return frame;
      // "frame:NAME widget": the widget inside that frame.
      return FindIn(frame, name.mid(blank + 1));
    }
    if (QWidget* m = QApplication::activeModalWidget()) roots.push_back(m);
    if (QWidget* a = QApplication::activeWindow()) roots.push_back(a);
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) roots.push_back(t);
    // A shown one anywhere before a hidden one: another window's page may
    // hold the same control out of sight.
    for (QWidget* root : roots)
      if (QWidget* w = FindIn(root, name); w != nullptr && w->isVisible()) return w;
    for (QWidget* root : roots)
      if (QWidget* w = FindIn(root, name)) return w;
    return nullptr;
  }

  // root or its first visible descendant that matches, else the first
  // hidden one.
  static QWidget* FindIn(QWidget* root, const QString& name) {
    if (Matches(root, name)) return root;
    QWidget* hidden = nullptr;
    for (QWidget* c : root->findChildren<QWidget*>()) {
      if (!Matches(c, name)) continue;
      if (c->isVisible()) return c;
      if (hidden == nullptr) hidden = c;
    }
    return hidden;
  }

  static QString TextOf(QWidget* w) {
    if (auto e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
    if (auto e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return w->windowTitle();
  }

  static QJsonObject Rect(const QRect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
  }

  static QJsonObject Describe(QWidget* w) {
    QJsonObject o{{"ok", true},
                  {"class", w->metaObject()->className()},
                  {"name", w->objectName()},
                  {"id", ControlId(w)},
                  {"text", TextOf(w)},
                  {"title", w->window()->windowTitle()},
                  {"visible", w->isVisible()},
                  {"enabled", w->isEnabled()},
                  {"tip", w->toolTip()},
                  {"geometry", Rect(w->geometry())},
                  {"global", Rect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))}};
    if (auto b = qobject_cast<QAbstractButton*>(w)) o["checked"] = b->isChecked();
    if (w->isWindow()) {
      // The window's controls that Tab can reach ("class#id name"), as
      // FocusId names the focus.
      QJsonArray stops;
      for (QWidget* c : w->findChildren<QWidget*>())
        if (c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) != 0 &&
            c->focusProxy() == nullptr && c->window() == w)
          stops.append(QString::fromLatin1(c->metaObject()->className()) + "#" +
                       QString::number(ControlId(c)) + " " + c->objectName());
      o["stops"] = stops;
    }
    if (auto bar = qobject_cast<QTabBar*>(w)) {
      // Where each tab shows on the screen.
      QJsonArray tabs;
      for (int i = 0; i < bar->count(); ++i)
        tabs.append(QJsonObject{{"text", bar->tabText(i).remove('&')},
                                {"global", Rect(QRect(bar->mapToGlobal(bar->tabRect(i).topLeft()),
                                                      bar->tabRect(i).size()))}});
      o["tabs"] = tabs;
    }
    if (auto e = qobject_cast<QLineEdit*>(w)) o["readonly"] = e->isReadOnly();
    if (auto e = qobject_cast<QTextEdit*>(w)) o["readonly"] = e->isReadOnly();
    if (auto p = IsHtmlControl(w)) o["html"] = q(p->htmlText());
    if (auto a = qobject_cast<QAbstractScrollArea*>(w)) {
      // Whether a person must scroll to read it all.
      const QScrollBar* bar = a->verticalScrollBar();
      o["vscroll"] = bar != nullptr && bar->isVisible() && bar->maximum() > 0;
    }
    if (auto g = dynamic_cast<GridWidget*>(w)) {
      // The grid's columns as shown, and its focus.
      CKDGrid& grid = g->grid();
      QJsonArray vields;
      for (int v = 0; v < grid.VieldCount(); ++v) {
        int left = 0, right = 0;
        grid.GetVieldExtent(v, left, right);
        vields.append(QJsonObject{{"name", q(grid.GetVieldName(v))}, {"width", right - left}});
      }
      o["vields"] = vields;
      o["lines"] = grid.LineCount();
      // Each line's cells as shown, joined by tabs ("items", as for a list).
      QJsonArray items;
      for (int line = 0; line < grid.LineCount() && line < 2000; ++line) {
        const int row = grid.LineToRow(line);
        QStringList cells;
        for (int v = 0; v < grid.VieldCount(); ++v)
          cells << (row >= 0 ? q(grid.GetCellText(row, grid.VieldToField(v))) : QString());
        items.append(cells.join('\t'));
      }
      o["items"] = items;
      // The vields of each line that show a revision stripe.
      // Of those, the ones in the colour of others' new updates, and the tip
      // a pointer resting on each marked cell shows.
      // And the lines drawn struck through (deleted rows).
      QJsonArray stripes, fresh, tips, struck;
      for (int line = 0; line < grid.LineCount() && line < 2000; ++line) {
        const int row = grid.LineToRow(line);
        if (row >= 0 && grid.doc().GetRowState(row) == STATE_STRUCK) struck.append(line);
        QJsonArray marked, news;
        QJsonObject tip;
        for (int v = 0; v < grid.VieldCount() && row >= 0; ++v) {
          int key = 0;
          if (!grid.paint_state().GetRevisionColor(row, grid.VieldToField(v), key)) continue;
          marked.append(v);
          if (key == sk::NewBgColor) news.append(v);
          tip[QString::number(v)] = q(grid.GetCellTipText(row, grid.VieldToField(v)));
        }
        stripes.append(marked);
        fresh.append(news);
        tips.append(tip);
      }
      o["stripes"] = stripes;
      o["fresh"] = fresh;
      o["tips"] = tips;
      o["struck"] = struck;
      o["focus"] = QJsonObject{{"line", grid.selection().focus_line()}, {"vield", grid.selection().focus_vield()}};
      // Where the column captions show: in the grid, and the grid's place
      // in its window's frame (a picture from the screen starts there).
      o["captions"] = Rect(QRect(g->viewport()->geometry().topLeft(),
                                 QSize(g->viewport()->width(), g->metrics().header_height)));
      QWidget* top = w->window();
      const QPoint at = w->mapTo(top, QPoint(0, 0)) + top->geometry().topLeft() -
                        top->frameGeometry().topLeft();
      o["in_frame"] = QJsonObject{{"x", at.x()}, {"y", at.y()}};
      // What it paints where, in its viewport, for a picture's checks: each
      // visible vield's caption, each visible line (selected or not, with
      // the colours of its revision stripes) and the fill of a selection.
      const QPoint port = g->viewport()->geometry().topLeft();
      QJsonArray heads, shown;
      const int first_v = std::max(0, grid.first_visible_vield());
      const int last_v = std::min(grid.VieldCount() - 1, grid.last_visible_vield());
      for (int v = first_v; v <= last_v; ++v) {
        int left = 0, right = 0;
        grid.GetVieldExtent(v, left, right);
        heads.append(QJsonObject{{"name", q(grid.GetVieldName(v))}, {"x", port.x() + left}, {"w", right - left}});
      }
      for (int line = std::max(0, grid.first_line()); line <= std::min(grid.LineCount() - 1, grid.last_line()); ++line) {
        GRect r;
        if (!grid.GetLineRect(line, r)) continue;
        const int row = grid.LineToRow(line);
        QJsonArray marks;
        for (int v = first_v; v <= last_v && row >= 0; ++v) {
          int key = 0;
          GRect cell;
          if (grid.paint_state().GetRevisionColor(row, grid.VieldToField(v), key) && grid.GetCellRect(line, v, cell))
            marks.append(QJsonObject{{"colour", g->style().get_color(key).name()},
                                     {"x", port.x() + cell.left}, {"w", cell.right - cell.left}});
        }
        shown.append(QJsonObject{{"line", line},
                                 {"x", port.x() + r.left}, {"y", port.y() + r.top},
                                 {"w", r.right - r.left}, {"h", r.bottom - r.top},
                                 {"selected", grid.selection().rows().test(line)},
                                 {"marks", marks}});
      }
      o["heads"] = heads;
      o["shown_lines"] = shown;
      o["selection_fill"] =
          g->style().get_color(grid.paint_state().active() ? sk::SelectedBgColor : sk::NoFocusSelBgColor).name();
    }
    if (auto v = qobject_cast<QAbstractItemView*>(w); v != nullptr && v->model() != nullptr) {
      // Rows as their cells joined by tabs.
      QJsonArray items;
      const QAbstractItemModel* m = v->model();
      for (int r = 0; r < m->rowCount() && r < 2000; ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->data(m->index(r, c)).toString();
        items.append(cells.join('\t'));
      }
      o["items"] = items;
    }
    if (auto c = qobject_cast<QComboBox*>(w)) {
      // A combo box's entries, as its list shows them.
      QJsonArray items;
      for (int i = 0; i < c->count(); ++i) items.append(c->itemText(i));
      o["items"] = items;
    }
    return o;
  }

  static void CollectTexts(QWidget* root, QStringList& out) {
    for (QWidget* c : root->findChildren<QWidget*>()) {
      if (!c->isVisible()) continue;
      QString t;
      if (qobject_cast<QLineEdit*>(c) || qobject_cast<QTextEdit*>(c) ||
          qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QLabel*>(c) ||
          qobject_cast<QAbstractButton*>(c))
        t = TextOf(c);
      if (!t.isEmpty()) out << t;
    }
  }

  // What a person sees in a window: its title, its status bar, the texts of
  // its visible labels, buttons, edits and combo boxes (rich text as plain
  // text), the HTML panes' plain text, and each visible grid's visible
  // vields' captions and the cells of its lines on screen.
  static QJsonObject Screen(QWidget* window) {
    QJsonObject o{{"ok", true}, {"title", window->windowTitle()}};
    if (auto f = dynamic_cast<CKDFrame*>(window); f != nullptr && f->status_label() != nullptr)
      o["status"] = f->status_label()->text();
    QJsonArray texts, panes, grids;
    for (QWidget* c : window->findChildren<QWidget*>()) {
      if (!c->isVisible()) continue;
      if (auto pane = IsHtmlControl(c)) {
        panes.append(pane->toPlainText().trimmed());
      } else if (auto g = dynamic_cast<GridWidget*>(c)) {
        CKDGrid& grid = g->grid();
        QJsonArray captions, lines;
        const int first_v = std::max(0, grid.first_visible_vield());
        const int last_v = std::min(grid.VieldCount() - 1, grid.last_visible_vield());
        for (int v = first_v; v <= last_v; ++v) captions.append(q(grid.GetVieldName(v)));
        const int last = std::min(grid.LineCount() - 1, grid.last_line());
        for (int line = std::max(0, grid.first_line()); line <= last; ++line) {
          const int row = grid.LineToRow(line);
          QStringList cells;
          for (int v = first_v; v <= last_v; ++v)
            cells << (row >= 0 ? q(grid.GetCellText(row, grid.VieldToField(v))) : QString());
          lines.append(cells.join('\t'));
        }
        grids.append(QJsonObject{{"name", c->objectName()}, {"captions", captions}, {"lines", lines}});
      } else if (qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c) ||
                 qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c)) {
        QString t = TextOf(c);
        if (qobject_cast<QLabel*>(c) && Qt::mightBeRichText(t))
          t = QTextDocumentFragment::fromHtml(t).toPlainText();
        if (!t.isEmpty() && c->objectName() != QLatin1String("status")) texts.append(t);
      }
    }
    o["texts"] = texts;
    o["panes"] = panes;
    o["grids"] = grids;
    return o;
  }

  // Once the notice has slid in: under a real X server the whole screen
  // (the notice over the windows), else the notice alone.
  void ShootNotice(QWidget* notice, const std::string& path) {
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    QPointer<QWidget> w(notice);
    auto seen = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, w, seen, path] {
      if (w == nullptr) {
        timer->deleteLater();
        m_shots.append(QJsonObject{{"path", q(path)}, {"saved", false}});
        return;
      }
      if (!w->isVisible() || w->windowHandle() == nullptr || !w->windowHandle()->isExposed())
        return;
      // Past the slide-in and a few rounds of painting.
      if (++*seen * 50 < CTrayMessageWnd::kAnimationMs + 150) return;
      timer->stop();
      timer->deleteLater();
      QImage image;
      QRect area = w->frameGeometry();
      const bool screen = QGuiApplication::platformName() == "xcb" && w->screen() != nullptr;
      if (screen) {
        area = w->screen()->geometry();
        image = w->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
      } else {
        image = w->grab().toImage();
      }
      QDir().mkpath(QFileInfo(q(path)).absolutePath());
      m_shots.append(QJsonObject{{"path", q(path)},
                                 {"saved", image.save(q(path))},
                                 {"screen", screen},
                                 {"geometry", Rect(area)},
                                 {"notice", Rect(w->frameGeometry())},
                                 {"width", image.width()},
                                 {"height", image.height()}});
    });
    timer->start();
  }

  // Saves w's picture as path; under a real X server the screen where the
  // window stands, so that what lies over it shows too.
  static bool HasTwoColours(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != first) return true;
    return false;
  }

  static QJsonObject Photograph(QWidget* w, const std::string& path) {
    QWidget* top = w->window();
    QApplication::processEvents();
    QImage image;
    QRect frame = top->frameGeometry();
    const bool screen = QGuiApplication::platformName() == "xcb";
    if (screen && top->screen() != nullptr) {
      // A window just shown reaches the screen a moment later, most of all
      // under load: grab until something of it is drawn, within a deadline.
      QElapsedTimer t;
      t.start();
      for (;;) {
        frame = top->frameGeometry();
        image = top->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        if (HasTwoColours(image) || t.elapsed() > 10000) break;
        QTest::qWait(50);
      }
    } else {
      image = w->grab().toImage();
    }
    QDir().mkpath(QFileInfo(q(path)).absolutePath());
    const bool saved = !path.empty() && image.save(q(path));
    return {{"path", q(path)},
            {"saved", saved},
            {"screen", screen},
            {"title", top->windowTitle()},
            {"class", top->metaObject()->className()},
            {"geometry", Rect(frame)},
            {"width", image.width()},
            {"height", image.height()}};
  }

  QJsonObject State() {
    QJsonObject st{{"ok", true}, {"pending", m_pending}};
    CKDApp* app = this->app();
    int threads = 0;
    if (app != nullptr)
      for (int i = 0; i < app->ThreadSlots(); ++i)
        if (app->ThreadAt(i) != nullptr) ++threads;
    st["threads"] = threads;
    if (QWidget* m = QApplication::activeModalWidget()) {
      QJsonObject modal{{"class", m->metaObject()->className()},
                        {"title", m->windowTitle()},
                        {"prompt", m_prompts.empty() ? 0 : m_prompts.back()}};
      if (auto sheet = dynamic_cast<CKDWizardSheet*>(m); sheet && sheet->active_page())
        modal["page"] = sheet->active_page()->template_id();
      st["modal"] = modal;
    }
    st["started"] = m_started;
    // An open menu: its entries and the one the keys are on.
    if (auto menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      QJsonArray entries, greyed;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        entries.append(a->text().section('\t', 0, 0).remove('&'));
        if (!a->isEnabled()) greyed.append(entries.last());
      }
      st["menu"] = QJsonObject{{"title", menu->title().remove('&')},
                               {"entries", entries},
                               {"greyed", greyed},
                               {"active", menu->activeAction() != nullptr
                                              ? menu->activeAction()->text().section('\t', 0, 0).remove('&')
                                              : QString()}};
    }
    if (QWidget* f = QApplication::focusWidget())
      st["focus"] = QJsonObject{{"class", f->metaObject()->className()},
                                {"name", f->objectName()},
                                {"id", ControlId(f)},
                                {"window", f->window()->windowTitle()}};
    st["idle"] = m_started && m_pending == 0 && threads == 0 && !st.contains("modal");
    QJsonArray windows;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (!t->isVisible()) continue;
      windows.append(QJsonObject{{"class", t->metaObject()->className()},
                                 {"name", t->objectName()},
                                 {"title", t->windowTitle()},
                                 {"modal", t->isModal()},
                                 {"geometry", Rect(t->frameGeometry())}});
    }
    st["windows"] = windows;
    QJsonArray frames;
    for (CKDFrame* f : CKDFrame::LiveFrames()) {
      if (f->closing()) continue;
      QJsonObject fo{{"kind", dynamic_cast<CKDDirFrame*>(f) ? "dir" : "list"},
                     {"title", f->windowTitle()},
                     {"visible", f->isVisible()},
                     {"active", f->isActiveWindow()}};
      if (CKDHead* h = f->head(); h != nullptr && h->shown_page() >= 0 && h->Page(h->shown_page()))
        fo["page"] = h->Page(h->shown_page())->template_id();
      if (f->document() != nullptr) fo["path"] = q(f->document()->GetPathName());
      if (f->status_label() != nullptr) fo["status"] = f->status_label()->text();
      // Where the window and its status bar are on the screen.
      fo["frame"] = Rect(f->frameGeometry());
      fo["inner"] = Rect(f->geometry());
      if (QStatusBar* bar = f->findChild<QStatusBar*>(); bar != nullptr && bar->isVisible())
        fo["statusbar"] = Rect(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
      frames.append(fo);
    }
    st["frames"] = frames;
    QJsonArray docs;
    if (auto* host = app != nullptr ? dynamic_cast<KDListDocHost*>(&app->documents()) : nullptr) {
      CKDDocManager& open = host->list_template().documents();
      for (int i = 0; i < open.Count(); ++i)
        if (auto d = dynamic_cast<CKDListDoc*>(open.At(i))) docs.append(DescribeDoc(*d));
    }
    st["docs"] = docs;
    if (app != nullptr) {
      QJsonArray accounts;
      AccountSet& set = app->accounts();
      for (int i = 0; i < set.count(); ++i) {
        Account* a = set.account_at(i);
        accounts.append(QJsonObject{
            {"id", a->id},
            {"name", q(a->name)},
            {"username", q(a->username)},
            {"serverurl", q(a->serverurl)},
            {"dispname", q(a->dispname)},
            {"has_password", a->has_password},
            {"checked", !a->checked.is_never()},
            {"in_store", set.credentials().lookup(AccountSet::password_key(a->id)).has_value()}});
      }
      st["accounts"] = accounts;
      if (auto host = dynamic_cast<KDFramesHost*>(&app->documents())) {
        QJsonArray rows;
        // Start-up may not have made the directory yet.
        CKDDirDoc* dir = current_listdir() != nullptr ? host->directory() : nullptr;
        if (dir != nullptr && dir->dir() != nullptr) {
          ListDir* ld = dir->dir();
          for (int row = 0; row < ld->count_slots(); ++row) {
            ListSummary* s = ld->summary_at(row);
            if (s == nullptr) continue;
            const DestID pair = s->get_destid();
            rows.append(QJsonObject{{"title", q(s->title)},
                                    {"pair", pair.is_ok() ? q(pair.str()) : QString()},
                                    {"filename", q(s->filename)},
                                    {"local", s->is_local()},
                                    {"account", s->account_id},
                                    {"is_new", s->is_new},
                                    {"template", s->template_value},
                                    {"rows", s->rows},
                                    {"cols", s->cols},
                                    {"updater", q(s->updater)},
                                    {"active", s->active}});
          }
          st["recovery"] = q(dir->GetRecoveryReport());
        }
        st["dir"] = rows;
      }
    }
    st["asked"] = m_asked;
    st["unused"] = Unused();
    st["shots"] = m_shots;
    st["notices"] = m_notices;
    if (QScreen* screen = QGuiApplication::primaryScreen())
      st["screen"] = Rect(screen->availableGeometry());
    st["clipboard"] = QGuiApplication::clipboard()->text();
    QJsonArray launched;
    for (const auto& l : m_runner.launched) launched.append(q(l));
    st["launched"] = launched;
    st["drops"] = m_drops;
    // What the event log holds at the error levels and above.
    QJsonArray log_errors;
    for (const jsyslog_entry_t& e : jsyslog_entries())
      if (e.level <= kLogError) log_errors.append(q(e.text));
    st["log_errors"] = log_errors;
    return st;
  }

  static QJsonObject DescribeDoc(CKDListDoc& d) {
    QJsonObject o{{"path", q(d.GetPathName())},
                  {"title", q(d.GetTitle())},
                  {"list_title", q(d.GetListTitle())},
                  {"modified", d.IsModified()},
                  {"posted", d.IsPosted()},
                  {"undo", d.GetUndoLevel()},
                  {"redo", d.GetRedoLevel()}};
    if (d.list() == nullptr) return o;
    const DestID pair = d.list()->get_destid();
    o["pair"] = pair.is_ok() ? q(pair.str()) : QString();
    o["weburl"] = q(d.GetWebUrl());
    o["my_role"] = d.GetMyRole();
    QJsonArray users;
    for (int i = 0; i < d.GetUserCount(); ++i) {
      const MUser& u = d.GetUser(i);
      users.append(QJsonObject{{"name", q(u.name)}, {"disp", q(u.disp)}, {"role", u.role}});
    }
    o["users"] = users;
    o["unread"] = d.list()->count_updates().unread;
    std::vector<int> cols;
    d.GetAllColumns(cols);
    QJsonArray titles;
    for (int c : cols) titles.append(q(d.GetColumnTitle(c)));
    o["columns"] = titles;
    QJsonArray rows;
    for (int row = d.FirstLiveRow(); row >= 0;) {
      QJsonArray cells;
      for (int c : cols) cells.append(q(d.GetCellText(row, c)));
      rows.append(cells);
      if (!d.NextLiveRow(row)) break;
    }
    o["rows"] = rows;
    return o;
  }

  // ---- more of what a person does: a submenu's entry, a head page's
  // tab, a tool button; and the layout check of a window

  static void ClosePopups() {
    for (int n = 0; n < 8; ++n)
      if (QWidget* p = QApplication::activePopupWidget()) p->close();
  }

  // Whether op is one of these; it is answered then.
  bool HandlePersonOps(QLocalSocket& s, const QString& op, const QJsonObject& r) {
    if (op == "menupath") {
      // The menu bar's menu opened by its title, each submenu on the way
      // opened by a click on its entry, the last entry clicked.
      auto frame = qobject_cast<QMainWindow*>(Find("frame:" + r["frame"].toString()));
      const QStringList path = r["path"].toVariant().toStringList();
      QAction* top = nullptr;
      if (frame != nullptr && !path.isEmpty())
        for (QAction* a : frame->menuBar()->actions())
          if (a->menu() != nullptr && a->text().remove('&') == path.first()) top = a;
      if (top == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no menu " + path.value(0) + " in frame " + r["frame"].toString()}});
        return true;
      }
      QPointer<QMenuBar> bar = frame->menuBar();
      Act(s, [this, bar, top, path] {
        if (!bar) return;
        bar->setActiveAction(top);
        QMenu* menu = top->menu();
        for (int i = 1; i < path.size(); ++i) {
          QAction* chosen = nullptr;
          for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible() &&
                a->text().section('\t', 0, 0).remove('&') == path[i])
              chosen = a;
          if (chosen == nullptr || !chosen->isEnabled() || !menu->isVisible()) {
            m_box_faults.append(QStringLiteral("menu %1: %2 \"%3\"")
                                    .arg(path.mid(0, i).join(" > "),
                                         chosen == nullptr ? "no entry" : "greyed or hidden entry",
                                         path[i]));
            ClosePopups();
            return;
          }
          const QPoint at = menu->actionGeometry(chosen).center();
          QTest::mouseMove(menu, at);
          QTest::mouseClick(menu, Qt::LeftButton, {}, at);
          if (i + 1 == path.size()) return;
          QMenu* sub = chosen->menu();
          if (sub == nullptr || !QTest::qWaitFor([sub] { return sub->isVisible(); }, 3000)) {
            m_box_faults.append(QStringLiteral("menu %1: \"%2\" opens no submenu")
                                    .arg(path.mid(0, i).join(" > "), path[i]));
            ClosePopups();
            return;
          }
          menu = sub;
        }
      });
      return true;
    }
    if (op == "clicklink") {
      ClickLinkIn(s, r["widget"].toString(), r["href"].toString());
      return true;
    }
    if (op == "tab") {
      // The tab of that text clicked in a frame's head, or in the modal or
      // active window (a dialog's) when no frame is named; a head folded
      // away (View, Tabs) shows no tab to click.
      const QString name = r["frame"].toString();
      QPointer<QWidget> root = name.isEmpty() ? TopWindow() : FindFrame(name);
      if (root == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no window " + name}});
        return true;
      }
      const QString text = r["text"].toString();
      Act(s, [this, root, text] {
        if (!root) return;
        QTabBar* bar = nullptr;
        int index = -1;
        for (QTabBar* b : root->window()->findChildren<QTabBar*>())
          for (int i = 0; i < b->count(); ++i)
            if (b->tabText(i).remove('&') == text && (bar == nullptr || b->isVisible())) {
              bar = b;
              index = i;
            }
        QString fault;
        if (bar == nullptr) fault = "no tab";
        else if (!bar->isVisible() || !bar->visibleRegion().intersects(bar->tabRect(index)))
          fault = "the tab is not on the screen";
        else if (!bar->isEnabled() || !bar->isTabEnabled(index)) fault = "greyed tab";
        if (!fault.isEmpty()) {
          m_box_faults.append(QStringLiteral("tab %1 \"%2\"").arg(fault, text));
          return;
        }
        QString why;
        if (!ClickWhereShown(bar, bar->tabRect(index).center(), &why))
          m_box_faults.append(QStringLiteral("tab \"%1\": %2").arg(text, why));
      });
      return true;
    }
    if (op == "tool") {
      // The frame's tool bar button of a command clicked once it is lit (the
      // frame updates its buttons on a timer, as a person waits for one to
      // light up), left of a drop-down's arrow.
      const QString name = r["frame"].toString();
      QPointer<CKDFrame> frame = FindFrame(name);
      if (frame == nullptr) {
        Reply(s, {{"ok", false}, {"error", "no frame " + name}});
        return true;
      }
      const int command = r["cmd"].toInt();
      Act(s, [this, frame, command] {
        QPointer<QToolButton> b =
            frame && frame->tool_bar() != nullptr ? frame->tool_bar()->ButtonOf(command) : nullptr;
        QString fault;
        if (b == nullptr) fault = "no tool button for command";
        else if (!b->isVisible() || b->visibleRegion().isEmpty()) fault = "hidden tool button for command";
        else if (!QTest::qWaitFor([b] { return !b || b->isEnabled(); }, 20000) || !b)
          fault = "greyed tool button for command";
        if (!fault.isEmpty()) {
          m_box_faults.append(QStringLiteral("%1 %2").arg(fault).arg(command));
          return;
        }
        QString why;
        if (!ClickWhereShown(b, QPoint(b->height() / 2, b->height() / 2), &why))
          m_box_faults.append(QStringLiteral("tool button for command %1: %2").arg(command).arg(why));
      });
      return true;
    }
    if (op == "clipped") {
      // The layout check over a window as it shows now. The status bar's
      // message is a passing report, which a narrow window cuts as any
      // desktop program's does (its notice shows it whole); a text left no
      // room at all lies in a pane folded away (the head after Tabs): a
      // person sees none of it, not a part.
      QWidget* w = r["widget"].toString().isEmpty() ? TopWindow() : Find(r["widget"].toString());
      QJsonArray cuts;
      if (w != nullptr)
        for (const test_support::ClippedText& cut : test_support::FindClippedTexts(w->window())) {
          if (cut.room.isEmpty() || cut.widget.rfind("QLabel \"status\"", 0) == 0) continue;
          cuts.append(QStringLiteral("clipped text \"%1\" in %2 (needs %3x%4, has %5x%6)")
                          .arg(q(cut.text), q(cut.widget))
                          .arg(cut.needed.width()).arg(cut.needed.height())
                          .arg(cut.room.width()).arg(cut.room.height()));
        }
      Reply(s, {{"ok", w != nullptr}, {"clipped", cuts}});
      return true;
    }
    return false;
  }

  // "clicklink": a click on the link of that href in an HTML pane, where
  // its text stands (scrolled into view first, as a person scrolls to it);
  // a pane without that link fails the test at the next call.
  void ClickLinkIn(QLocalSocket& s, const QString& widget, const QString& href) {
    QPointer<QWidget> w = Find(widget);
    if (IsHtmlControl(w) == nullptr) {
      Reply(s, {{"ok", false}, {"error", "no HTML pane " + widget}});
      return;
    }
    Act(s, [this, w, href] {
      auto pane = w ? IsHtmlControl(w) : nullptr;
      if (pane == nullptr) return;
      int at = -1;
      for (QTextBlock b = pane->document()->begin(); b.isValid() && at < 0; b = b.next())
        for (auto f = b.begin(); !f.atEnd() && at < 0; ++f)
          if (f.fragment().charFormat().anchorHref() == href)
            at = f.fragment().position() + f.fragment().length() / 2;
      if (at < 0 || !pane->isVisible()) {
        m_box_faults.append(QStringLiteral("no link \"%1\" shown in the pane").arg(href));
        return;
      }
      QTextCursor c(pane->document());
      c.setPosition(at);
      const QTextCursor keep = pane->textCursor();
      pane->setTextCursor(c);
      pane->ensureCursorVisible();
      pane->setTextCursor(keep);
      const QPoint point = pane->cursorRect(c).center();
      if (!pane->viewport()->rect().contains(point) || pane->anchorAt(point) != href) {
        m_box_faults.append(QStringLiteral("the link \"%1\" is not where its text shows").arg(href));
        return;
      }
      QString why;
      if (!ClickWhereShown(pane->viewport(), point, &why))
        m_box_faults.append(QStringLiteral("the link \"%1\": %2").arg(href, why));
    });
  }

  QLocalServer m_server;
  QString m_name;
  QPointer<QLocalSocket> m_socket;
  QByteArray m_buffer;
  bool m_go = false;
  bool m_started = false;
  CKDApp* m_app = nullptr;
  std::shared_ptr<CKDDocsApp> m_app_port;
  int m_pending = 0;
  std::map<int, std::deque<Answer>> m_answers;
  std::vector<int> m_prompts;
  QJsonArray m_unscripted;
  QJsonArray m_box_faults;  // what was wrong with a box shown, for the next reply
  QJsonArray m_asked;
  QJsonArray m_shots;
  QJsonArray m_notices;
  QJsonArray m_drops;  // the action each drop was taken as
  std::string m_notice_shot;  // the next notice's picture
  static inline bool s_offscreen = false;
  QHash<QWidget*, QPointer<QWidget>> m_active_before;  // per menu shown
  // Windows by their last show or activation, newest last (offscreen).
  static inline QList<QPointer<QWidget>> s_stack;
  DriverPrompter m_prompter;
  DriverRunner m_runner;
};

int DriverPrompter::box(const PromptRequest& request,
                        const std::function<int()>& show) {
  const int place = m_driver.Asked(request);
  struct Pop {
    Driver& d;
    ~Pop() { d.Answered(); }
  } pop{m_driver};
  Answer a;
  int answer = IDCANCEL;
  if (!m_driver.Take(request.id, a)) m_driver.Unscripted(request);
  else if (a.mode == Answer::kShow) answer = m_driver.ShowAndRead(place, request, show);
  else if (a.mode == Answer::kShot) answer = m_driver.ShowAndShoot(place, request, a, show);
  else answer = m_driver.ShowAndClick(place, request, a, show);
  m_driver.RecordAnswer(place, answer);
  return answer;
}

std::vector<std::string> DriverPrompter::paths(
    const PromptRequest& request,
    const std::function<std::vector<std::string>()>& show) {
  const int place = m_driver.Asked(request);
  struct Pop {
    Driver& d;
    ~Pop() { d.Answered(); }
  } pop{m_driver};
  Answer a;
  if (!m_driver.Take(request.id, a)) {
    m_driver.Unscripted(request);
    return {};
  }
  return m_driver.ShowAndChoose(place, request, a, show);
}

}  // namespace

int main(int argc, char** argv) {
  // A second start in a profile whose program runs (what the desktop entry
  // starts with a file or link): the program as it is, with no driver.
  if (const char* undriven = std::getenv("QUARNEL_E2E_UNDRIVEN"); undriven != nullptr && *undriven)
    return RunQuarnel(argc, argv);
  const char* socket = std::getenv("QUARNEL_E2E_SOCKET");
  if (socket == nullptr || *socket == '\0') {
    std::fprintf(stderr, "quarnel_e2e_app: QUARNEL_E2E_SOCKET is not set\n");
    return 2;
  }
  // The driver belongs to the Qt application, so that it outlives every
  // question of shutdown.
  Driver* driver = nullptr;
  return RunQuarnel(
      argc, argv,
      [&](CKDApp& app) {
        driver = new Driver(qApp);
        driver->SetApp(app);
        if (!driver->Listen(QString::fromUtf8(socket)) || !driver->WaitForGo()) {
          std::fprintf(stderr, "quarnel_e2e_app: no test connected to %s\n", socket);
          std::exit(3);
        }
      },
      [&](CKDApp&) { driver->SetStarted(); });
}
