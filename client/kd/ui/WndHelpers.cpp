/*
 * Gathers independent helpers for widgets, most of them free functions. The edit helpers sort
 * widgets by class with qobject_cast, and the field validators build on them: read the text, check
 * it to a code, and on a nonzero code report it and select the text. Clipboard copies collect
 * their formats in one QMimeData before handing it over. DetectDrag runs a nested event loop until
 * its watcher has decided. The call trace shares a per-thread depth counter between its nested
 * objects.
 */
#include "client/kd/ui/WndHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSoundEffect>
#include <QStyleFactory>
#include <QTextEdit>
#include <QUrl>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"

namespace {


QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool has_selection(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->hasSelectedText();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
    return e->textCursor().hasSelection();
  if (auto* e = qobject_cast<const QTextEdit*>(w))
    return e->textCursor().hasSelection();
  return false;
}

}  // namespace

// ------------------------------------------------------------ edits

int GetEditKind(const QWidget* widget) {
  // The HTML pane is ruled out before the edit classes are tried, so it does not count as an edit
  // even if it matches one of them.
  if (widget == nullptr || qobject_cast<const HtmlPane*>(widget) != nullptr) return 0;
  if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
      qobject_cast<const QPlainTextEdit*>(widget) != nullptr)
    return 1;
  if (qobject_cast<const QTextEdit*>(widget) != nullptr) return 2;
  return 0;
}

bool CanCutEdit(const QWidget* widget) {
  return widget != nullptr && widget->isEnabled() && CanCopyEdit(widget);
}

bool CanCopyEdit(const QWidget* widget) {
  return GetEditKind(widget) != 0 && has_selection(widget);
}

void SelectAllEditText(QWidget* edit, bool collapse) {
  if (auto* e = qobject_cast<QLineEdit*>(edit)) {
    e->selectAll();
    // end(false) moves the caret without marking, which drops the selection just made.
    if (collapse) e->end(false);
    return;  // a line edit keeps its caret in view itself
  }
  // A generic lambda, because QPlainTextEdit and QTextEdit have the same methods here but no
  // common base that declares them.
  auto select = [collapse](auto* e) {
    e->selectAll();
    if (collapse) e->moveCursor(QTextCursor::End);
    e->ensureCursorVisible();
  };
  if (auto* e = qobject_cast<QPlainTextEdit*>(edit)) select(e);
  else if (auto* t = qobject_cast<QTextEdit*>(edit)) select(t);
}

std::string GetWindowTextString(const QWidget* widget) {
  if (widget == nullptr) return {};
  QString text;
  if (auto* e = qobject_cast<const QLineEdit*>(widget)) text = e->text();
  else if (auto* p = qobject_cast<const QPlainTextEdit*>(widget)) text = p->toPlainText();
  else if (auto* t = qobject_cast<const QTextEdit*>(widget)) text = t->toPlainText();
  else if (auto* b = qobject_cast<const QAbstractButton*>(widget)) text = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(widget)) text = l->text();
  else text = widget->windowTitle();
  return text.toStdString();
}

// ------------------------------------------------------------ clipboard

ClipboardCopy::ClipboardCopy() : data_(std::make_unique<QMimeData>()) {}
ClipboardCopy::~ClipboardCopy() = default;

void ClipboardCopy::Add(std::string_view text, std::string_view format) {
  // Commit leaves data_ null, so an Add after it starts a new, empty copy.
  if (!data_) data_ = std::make_unique<QMimeData>();
  if (format == "text/plain") {
    data_->setText(qs(text));
  } else {
    data_->setData(qs(format),
                   QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  }
}

bool ClipboardCopy::Commit() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // A second Commit with no Add between them also answers false, since the data has been given
  // away.
  if (clipboard == nullptr || !data_) return false;
  clipboard->setMimeData(data_.release());  // the clipboard owns it now
  return true;
}

bool CopyTextToClipboard(std::string_view text, std::string_view format) {
  ClipboardCopy copy;
  copy.Add(text, format);
  return copy.Commit();
}

bool CopyTapeToClipboard(const OutTape& tape, std::string_view format) {
  return CopyTextToClipboard(tape.text(), format);
}

void InstallClipboardReader() {
  set_clipboard_reader([]() -> std::optional<std::string> {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // nullopt means there is no text to read; an empty text on the clipboard comes back as an
    // empty string instead.
    if (clipboard == nullptr) return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
  });
}

// ------------------------------------------------------------ drag

namespace {

// Filters the widget's events for DetectDrag. The first deciding event fixes the answer and quits
// loop_; later events pass through untouched.
class DragWatcher : public QObject {
 public:
  DragWatcher(QWidget* widget, QPoint start) : widget_(widget), start_(start) {}

  bool decided() const { return decided_; }
  bool drag() const { return drag_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != widget_ || decided_) return false;
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        QPoint d = me->position().toPoint() - start_;
        int dist = QApplication::startDragDistance();
        // Each axis is compared by itself and must exceed the distance: with a distance of 10, a
        // move of (10, 10) is not yet a drag and (11, 0) is. The moves are consumed, so the widget
        // does not act on them meanwhile.
        if (std::abs(d.x()) > dist || std::abs(d.y()) > dist) Decide(true);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        // The event belongs to its sender and does not outlive this call, so a copy is kept for
        // DetectDrag to post.
        release_ = std::make_unique<QMouseEvent>(
            QEvent::MouseButtonRelease, me->position(), me->scenePosition(),
            me->globalPosition(), me->button(), me->buttons(), me->modifiers());
        Decide(false);
        return true;
      }
      case QEvent::UngrabMouse:
      case QEvent::FocusOut:
      case QEvent::Hide:
        // Losing the grab, the focus or visibility ends the wait, which might otherwise see no
        // release. The widget still gets the event.
        Decide(false);
        return false;
      default:
        return false;
    }
  }

 public:
  std::unique_ptr<QMouseEvent> release_;
  QEventLoop loop_;

 private:
  void Decide(bool drag) {
    decided_ = true;
    drag_ = drag;
    loop_.quit();
  }

  QWidget* widget_;
  QPoint start_;
  bool decided_ = false;
  bool drag_ = false;
};

}  // namespace

bool DetectDrag(QWidget* widget, QPoint point) {
  if (widget == nullptr) return false;
  // The nested loop runs arbitrary handlers, and one of them may delete the widget.
  QPointer<QWidget> guard(widget);
  DragWatcher watcher(widget, point);
  widget->installEventFilter(&watcher);
  widget->grabMouse();
  // An event may have decided already during grabMouse(); quit() has no effect on a loop not yet
  // running, so exec() would then wait on.
  if (!watcher.decided()) watcher.loop_.exec();
  if (!guard) return watcher.drag();
  widget->releaseMouse();
  widget->removeEventFilter(&watcher);
  // The button-up still belongs to the widget.
  if (watcher.release_) QCoreApplication::postEvent(widget, watcher.release_.release());
  return watcher.drag();
}

// ------------------------------------------------------------ fonts

CFontDC::CFontDC(const QWidget* widget)
    : metrics_(widget != nullptr ? widget->fontMetrics()
                                 : QFontMetrics(QApplication::font())) {}

std::string CFontDC::FitListLabel(int width, std::string_view caption,
                                  const std::vector<std::string>& items) const {
  // The leading :: picks the free function; without it the name would find this method. The lambda
  // supplies the width measure in this font.
  return ::FitListLabel(width, caption, items, [this](std::string_view text) {
    return metrics_.horizontalAdvance(qs(text));
  });
}

// ------------------------------------------------------------ sounds

bool PlaySoundEffect(int sound_id) {
  if (!GetSetting(settings::kPlaySFX)) return false;
  QString source = QStringLiteral("qrc:/quarnel/sounds/%1.wav").arg(sound_id);
  // QFile reads resources by the ":" path, while the effect's URL needs "qrc:". An id with no
  // sound file ends here with false.
  if (!QFile::exists(QStringLiteral(":/quarnel/sounds/%1.wav").arg(sound_id)))
    return false;
  // Placed after both checks, so a switched-off setting or an unknown id still answers false
  // offscreen.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return true;
  // The effects die with the application: the audio back end they use is
  // gone once it has ended, before static objects are destroyed.
  static std::map<int, QPointer<QSoundEffect>> effects;
  auto& effect = effects[sound_id];
  // One effect is kept for each id and reused. The QPointer reads null if the application has
  // deleted it, and a new one is then made.
  if (!effect) {
    effect = new QSoundEffect(QCoreApplication::instance());
    effect->setSource(QUrl(source));
  }
  effect->play();
  return true;
}

// ------------------------------------------------------------ theme

void CUxTheme::DisableTheme(QWidget* widget) {
  if (widget == nullptr) return;
  // One style for every such control; setStyle does not take ownership.
  static QStyle* plain = QStyleFactory::create(QStringLiteral("Fusion"));
  if (plain != nullptr) widget->setStyle(plain);
}

// ------------------------------------------------------------ fields

int CheckPortText(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be digits: "80" passes, while "", "80 " and "+80" fail. "65536" parses but
  // is out of range, and a number too big for int fails through ec.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535)
    return kErrBadPort;
  return 0;
}

int CheckFolderText(std::string_view text, bool writable) {
  std::string dir = full_dir_path(text);
  if (dir_status(dir) == 0) return kErrFolderMissing;
  if (writable) {
    // Permission bits do not tell (root, read-only mounts, /proc): try.
    std::string probe = dir + ".qn-probe-XXXXXX";
    // mkostemp replaces the X's in probe with a unique name, so no existing file is touched, and
    // the same buffer then names the file to unlink.
    int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return kErrFolderNotWritable;
    ::close(fd);
    ::unlink(probe.c_str());
  }
  return 0;
}

void ReportFieldError(QLineEdit* edit, int code, const std::string& text) {
  ErrorStack errors;
  errors.add(code, text.c_str());
  // Without a field the error is still shown, just with no parent window.
  QWidget* parent = edit != nullptr ? edit->window() : nullptr;
  ShowErrorBox(parent, nullptr, &errors, LoadString(IDS_CHECK_INPUT),
               MB_ICONHAND | MB_OK);
  if (edit == nullptr) return;
  edit->setFocus();
  SelectAllEditText(edit, false);
}

bool ValidatePortField(QLineEdit* edit) {
  // A null field reads as empty text, which is reported as a bad port.
  std::string text = GetWindowTextString(edit);
  int code = CheckPortText(text);
  if (code != 0) ReportFieldError(edit, code, text);
  return code == 0;
}

bool ValidateFolderField(QLineEdit* edit, bool writable) {
  std::string text = GetWindowTextString(edit);
  // With writable set, each check briefly creates and removes a file in the folder.
  int code = CheckFolderText(text, writable);
  if (code != 0) ReportFieldError(edit, code, text);
  return code == 0;
}

// ------------------------------------------------------------ trace

namespace {
thread_local int g_trace_depth = 0;
}

CCallTrace::CCallTrace(std::string_view name) {
  // One space per open trace on this thread: a call inside two others is indented by two.
  std::string line(static_cast<size_t>(g_trace_depth > 0 ? g_trace_depth : 0), ' ');
  line.append(name);
  line += "()\n";
  log_or_stderr(line);
  // Raised after the line is written, so the outermost call starts at column 0 and its callees one
  // further in.
  ++g_trace_depth;
}

CCallTrace::~CCallTrace() { --g_trace_depth; }

int CCallTrace::depth() { return g_trace_depth; }
