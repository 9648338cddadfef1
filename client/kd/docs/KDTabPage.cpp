/*
 * Gives the pages of a document window their background, size, delayed rebuilding, keyboard focus
 * and edit tracking. A rebuild request sets one pending flag, which either a queued event or the
 * next showEvent consumes. Focus keys lead to MoveFocus, which steps through TabStops or calls the
 * leave handler at either end. For list pages, WatchEdits connects the edits to OnEditChanged,
 * which marks the document modified; a property that SetEditText sets on the edit keeps the
 * program's own writes from counting as the user's.
 */
#include "client/kd/docs/KDTabPage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextDocument>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/HelpTopics.h"
#include "client/kd/ui/PaletteColours.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/docs/KDListDoc.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// The page's own queued regeneration (it dies with the page).
const QEvent::Type kRegenEvent = static_cast<QEvent::Type>(QEvent::User + 0x71);

class RegenEvent : public QEvent {
 public:
  explicit RegenEvent(intptr_t argument) : QEvent(kRegenEvent), argument(argument) {}
  intptr_t argument;
};

// Both are dynamic properties kept on the edit widget itself: the first says that its change
// signal is connected, the second that SetEditText is writing to it now.
const char* const kWatchedProperty = "qnPageWatched";
const char* const kSettingProperty = "qnPageSetting";

}  // namespace

CKDTabPage::CKDTabPage(int template_id, QWidget* parent)
    : CKDDialog(parent), m_template_id(template_id) {
  // A page is a child pane, never a window of its own.
  setWindowFlags(Qt::Widget);
  ApplyBackground();
  setAutoFillBackground(true);
}

// Starts from the application's palette and not from the page's own, so a repeated call after a
// palette change does not build on colours adjusted earlier.
void CKDTabPage::ApplyBackground() {
  // White is the light desktop's page; a dark desktop keeps its own.
  QPalette pal = QApplication::palette();
  m_background = PaneBackground(pal, Qt::white);
  pal.setColor(QPalette::Window, m_background);
  // A desktop's link blue is often drawn for a light page.
  for (auto group : {QPalette::Active, QPalette::Inactive})
    for (auto role : {QPalette::WindowText, QPalette::Link, QPalette::LinkVisited})
      pal.setColor(group, role, WithContrast(pal.color(group, role), m_background, kTextContrast));
  setPalette(pal);
}

CKDTabPage::~CKDTabPage() = default;

// The choice rests on the object name of the top-level window, so renaming the "qnlist" window
// would send its pages to the overview topic.
std::string CKDTabPage::HelpTopic() const {
  return std::string(window()->objectName() == QLatin1String("qnlist") ? help::kLists
                                                                        : help::kOverview);
}

int CKDTabPage::GetPageHeight() const { return sizeHint().height(); }

void CKDTabPage::RegenContent(intptr_t) {}

void CKDTabPage::SetTemplateSize(int du_width, int du_height) {
  m_template_du = QSize(du_width, du_height);
  updateGeometry();
}

QSize CKDTabPage::sizeHint() const {
  // A default QSize is -1 by -1 and so invalid, which is how a page without a template size falls
  // back to its layout.
  if (m_template_du.isValid()) {
    DialogUnits u = units();
    return {u.x(m_template_du.width()), u.y(m_template_du.height())};
  }
  return CKDDialog::sizeHint();
}

// While a request is pending, later ones are dropped together with their arguments. A hidden page
// only keeps the flag, not the argument, so its rebuild in showEvent gets 0.
void CKDTabPage::RequestRegen(intptr_t argument) {
  if (m_regen_pending) return;
  m_regen_pending = true;
  if (isVisible()) QCoreApplication::postEvent(this, new RegenEvent(argument));
}

bool CKDTabPage::event(QEvent* event) {
  if (event->type() == kRegenEvent) {
    // A page hidden and shown again before the queued event arrives has already rebuilt in
    // showEvent; the cleared flag then makes the event do nothing.
    if (m_regen_pending) {
      RegenContent(static_cast<RegenEvent*>(event)->argument);
      // Cleared only after the rebuild, so a RequestRegen made from inside RegenContent is ignored
      // and cannot start an endless series.
      m_regen_pending = false;
    }
    return true;
  }
  if (event->type() == QEvent::ApplicationPaletteChange) ApplyBackground();
  return CKDDialog::event(event);
}

void CKDTabPage::showEvent(QShowEvent* event) {
  // Not the dialog's: that one would centre the page over its parent.
  QWidget::showEvent(event);
  if (m_regen_pending) {
    RegenContent(0);
    m_regen_pending = false;
  }
}

std::vector<QWidget*> CKDTabPage::TabStops() const {
  std::vector<QWidget*> stops;
  // The focus chain is a ring through the whole window, so the walk ends on coming back to the
  // page, and widgets outside the page are filtered out.
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    // Visibility is tested relative to the page, so the stops can be listed even while the page
    // itself is hidden.
    if (!isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled()) continue;
    // A widget with a focus proxy passes its focus on to another widget, so counting it would make
    // Tab stop twice at the same place.
    if (w->focusProxy() != nullptr) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == 0) continue;
    stops.push_back(w);
  }
  return stops;
}

void CKDTabPage::MoveFocus(bool backwards) {
  std::vector<QWidget*> stops = TabStops();
  if (stops.empty()) {
    LeavePage(backwards);
    return;
  }
  QWidget* focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < static_cast<int>(stops.size()); ++i) {
    // The focus may sit in an inner widget of a stop, such as the line edit of a combo box; that
    // counts as being at the stop.
    if (focus != nullptr && (stops[i] == focus || stops[i]->isAncestorOf(focus))) {
      at = i;
      break;
    }
  }
  const int last = static_cast<int>(stops.size()) - 1;
  // When the focus is at none of the stops, Tab enters at the first and Shift+Tab at the last.
  if (at < 0) {
    stops[backwards ? last : 0]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return;
  }
  // Wrapping round the page hands the focus out of it instead.
  if ((!backwards && at == last) || (backwards && at == 0)) {
    LeavePage(backwards);
    return;
  }
  stops[at + (backwards ? -1 : 1)]->setFocus(backwards ? Qt::BacktabFocusReason
                                                       : Qt::TabFocusReason);
}

void CKDTabPage::LeavePage(bool backwards) {
  if (m_on_leave) m_on_leave(*this, backwards);
}

// Returns true even when the focus leaves the page, so that Qt does not also move it by its own
// rule.
bool CKDTabPage::focusNextPrevChild(bool next) {
  MoveFocus(!next);
  return true;
}

void CKDTabPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only controls that take Enter themselves (multi-line edits) keep
      // it; they never pass it here.
      MoveFocus(false);
      event->accept();
      return;
    case Qt::Key_Escape:
      event->accept();  // a page never closes
      return;
    default:
      // Goes to QWidget and not to CKDDialog, so the dialog's key handling does not apply to a
      // page; QWidget ignores the key, which lets it travel on to the parent.
      QWidget::keyPressEvent(event);
  }
}

void CKDTabPage::SetEditText(QWidget* edit, const std::string& text) {
  const QString q = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  // setPlainText emits textChanged while it runs, and OnEditChanged returns early as long as this
  // property is true.
  edit->setProperty(kSettingProperty, true);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    line->setText(q);
    line->setModified(false);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
    plain->setPlainText(q);
    plain->document()->setModified(false);
  }
  edit->setProperty(kSettingProperty, false);
}

// Reading clears the modified flag, so a second call returns false until the user edits again. On
// false, text is left as it was, and a widget of another type always gives false.
bool CKDTabPage::GetEditTextIfModified(QWidget* edit, std::string& text) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    if (!line->isModified()) return false;
    text = line->text().toStdString();
    line->setModified(false);
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
    if (!plain->document()->isModified()) return false;
    text = plain->toPlainText().toStdString();
    plain->document()->setModified(false);
    return true;
  }
  return false;
}

// ------------------------------------------------------------ page bases

void CKDDirPage::SetDocument(CKDDirDoc* document) {
  m_doc = document;
  m_attached = true;
}

void CKDListPage::SetDocument(CKDListDoc* document) {
  if (m_doc != nullptr) thread_log() << "kd: list page changes to new document\n";
  m_doc = document;
  m_attached = true;
}

// The closing announcement clears m_attached but leaves m_doc as it is; OnEditChanged tests both,
// so edits made after it no longer mark the document. An announcement hint without an Anno is
// ignored.
void CKDListPage::OnDocUpdate(int hint, const Anno* anno) {
  switch (hint) {
    case kHintRefresh:
    case kHintReplaced:
      RefreshFromDocument();
      break;
    case kHintAnno:
      if (anno == nullptr) break;
      if (anno->code == kAnnoChanged) RefreshFromDocument();
      else if (anno->code == kAnnoReleasedListed) m_attached = false;
      break;
    default:
      break;
  }
}

bool CKDListPage::CopyToClipboard(const std::string& text) {
  if (CopyTextToClipboard(text)) return true;
  // The display handler takes no arguments, so the error has to be recorded before it is called.
  add_error(kErrClipboard);
  if (m_show_errors) m_show_errors();
  return false;
}

void CKDListPage::showEvent(QShowEvent* event) {
  WatchEdits();
  CKDTabPage::showEvent(event);
}

// Can be called repeatedly: the watched property keeps an edit from being connected twice, which
// matters because each showEvent calls it. Line edits use textEdited, which setText does not emit;
// plain text edits have only textChanged, which fires for program changes too.
void CKDListPage::WatchEdits() {
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->property(kWatchedProperty).toBool()) continue;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      w->setProperty(kWatchedProperty, true);
      connect(line, &QLineEdit::textEdited, this, [this, w] { OnEditChanged(w); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      w->setProperty(kWatchedProperty, true);
      connect(plain, &QPlainTextEdit::textChanged, this, [this, w] { OnEditChanged(w); });
    }
  }
}

void CKDListPage::OnEditChanged(QWidget* edit) {
  if (!m_attached || m_doc == nullptr) return;
  if (edit->property(kSettingProperty).toBool()) return;
  // The signal alone is not enough: the edit's own modified flag must be set as well. This method
  // only ever sets the document's flag and never clears it.
  bool modified = false;
  if (auto* line = qobject_cast<QLineEdit*>(edit)) modified = line->isModified();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) modified = plain->document()->isModified();
  if (modified) m_doc->SetModifiedFlag(true);
}
