/*
 * Builds the widgets that edit a grid cell in place, one for text and two for pictures, and turns
 * what the user does in them into actions the grid hears. A key or mouse event first gets the
 * editor's own meaning; a key with none goes to the shared key mapper, and a resulting code leaves
 * through NotifyAction. Edits are reported separately through NotifyChange, and a modified flag
 * keeps the user's edits apart from text set by the program. A common base adds the tick and the
 * focus watch, which each editor attaches in its constructor and must detach in its destructor.
 * The picture editors keep their value as decimal text, so an empty cell stays distinct from 0.
 */
#include "client/kd/grid/KDGridEditors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/text/AppSettings.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KeyMapper.h"
#include "client/kd/grid/QtGridSeams.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

constexpr int kTickMs = 125;

// The steady clock keeps the repeat intervals right when the system time is changed.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
      .count();
}

// Feeds the key-down repeat counter; answers the grid's key.
int note_key(QKeyEvent* event) {
  const int key = GridKeyFromQt(event->key());
  grid_key_mapper().NoteKeyDown(key, now_ms(),
                                theAppSettings().double_click_time);
  return key;
}

// The editors' character repeat counter: the apostrophe typed twice in a
// row asks for the ditto.
struct CharRepeat {
  QChar last;
  int64_t at = 0;
  int count = 0;
  // Counts presses of one character that follow each other within the double-click time. With a
  // limit of 500 ms, presses at 0, 400 and 1000 ms give 1, 2 and 1, since each gap is measured
  // from the press before it.
  int Note(QChar c) {
    const int64_t t = now_ms();
    if (c == last && t - at <= theAppSettings().double_click_time) {
      ++count;
    } else {
      count = 1;
    }
    last = c;
    at = t;
    return count;
  }
  // Forgetting the character as well makes the next apostrophe count as a first one, so three
  // quick ones do not give two dittos.
  void Reset() { count = 0; last = QChar(); }
};
// One counter serves all text editors, so it outlives the single editor and carries over from one
// cell to the next.
CharRepeat& char_repeat() {
  static CharRepeat r;
  return r;
}

QRect to_qrect(const GRect& r) {
  return QRect(r.left, r.top, r.width(), r.height());
}
// The far edges are left plus width and top plus height, because QRect::right() and bottom() lie
// one pixel short of that: for left 10 and width 5, right() is 14 and the edge here is 15.
GRect to_grect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The pairs go first: replacing lone carriage returns before them would turn one "\r\n" into two
// line breaks.
std::string normalized_lines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text.toStdString();
}

}  // namespace

// Takes a copy of the style and settings as they are now; an editor made from it does not follow
// later changes.
EditorLook EditorLookFrom(CStyleBox& style) {
  EditorLook look;
  look.font = style.get_font(sk::ListFont);
  look.text = style.get_color(sk::EditorTextColor);
  look.back = style.get_color(sk::EditorBgColor);
  const StyleMargins m = style.get_margins(sk::ValMargins);
  look.margins = {m.left, m.top, m.right, m.bottom};
  look.dragout_x = theAppSettings().dragout_margin_x;
  look.dragout_y = theAppSettings().dragout_margin_y;
  return look;
}

// The widget owns the timer and is the context of both connections, so they end with it at the
// latest.
void EditorWidgetBase::AttachEditor(QWidget* widget, CellEditor* editor) {
  m_tick = new QTimer(widget);
  m_tick->setInterval(kTickMs);
  QObject::connect(m_tick, &QTimer::timeout, widget,
                   [editor] { editor->NotifyTick(); });
  m_tick->start();
  m_focus = QObject::connect(
      qApp, &QApplication::focusChanged, widget,
      [this, widget, editor](QWidget* old, QWidget* now) {
        if (old != widget || m_held || !widget->isVisible()) return;
        // The new focus widget is null when the focus leaves the application, which counts as
        // elsewhere. Any ancestor of the editor, from its parent up to the window, counts as the
        // grid.
        const bool to_grid = now != nullptr && now->isAncestorOf(widget);
        editor->NotifyAction(to_grid ? kEditFocusToGrid : kEditFocusElsewhere);
      });
}

void EditorWidgetBase::HideGivingFocusBack(QWidget* widget) {
  const bool had_focus = widget->hasFocus();
  QWidget* grid = widget->parentWidget();
  // The test is for the Tab bit of the policy, so ancestors with StrongFocus or WheelFocus qualify
  // and one that takes focus by click alone is passed over. The climb ends at the window at the
  // latest.
  while (grid != nullptr && !grid->isWindow() && !(grid->focusPolicy() & Qt::TabFocus))
    grid = grid->parentWidget();
  // The climb may have ended at a window that does not take Tab focus; then the focus is left for
  // Qt to place.
  if (grid != nullptr && !(grid->focusPolicy() & Qt::TabFocus)) grid = nullptr;
  // Focus first: hiding a focused widget hands the focus to the next one in
  // the window's chain, and the grid's keys would go there.
  if (had_focus && grid != nullptr) grid->setFocus(Qt::OtherFocusReason);
  widget->hide();
}

// Must run in the derived destructor. The CellEditor part is destroyed before the QWidget part,
// and a focus change raised while the QWidget goes would otherwise call into an editor that no
// longer exists.
void EditorWidgetBase::DetachEditor() {
  QObject::disconnect(m_focus);
  if (m_tick != nullptr) m_tick->stop();
}

// ---------------------------------------------------------------- text

CKDGTextEdit::CKDGTextEdit(QWidget* parent, const EditorLook& look,
                           int alignment, bool word_break)
    : QPlainTextEdit(parent),
      m_word_break(word_break),
      m_dragout_x(look.dragout_x),
      m_dragout_y(look.dragout_y) {
  setObjectName(QStringLiteral("celleditor"));
  // An explicit hide keeps the editor hidden even when its parent is shown later; ShowAndFocus is
  // what brings it up.
  hide();
  setFrameStyle(QFrame::NoFrame);
  // Without scroll bars, text that does not fit is handled by AutoGrow, which enlarges the editor.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFont(look.font);
  QPalette p = palette();
  p.setColor(QPalette::Base, look.back);
  p.setColor(QPalette::Window, look.back);
  p.setColor(QPalette::Text, look.text);
  setPalette(p);
  setAutoFillBackground(true);
  // Qt's default document margin would shift the text away from the cell's own margins and make
  // AutoGrow's sums too small, as they count m_margins alone.
  document()->setDocumentMargin(0);
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(alignment == kAlignRight    ? Qt::AlignRight
                      : alignment == kAlignCenter ? Qt::AlignHCenter
                                                  : Qt::AlignLeft);
  document()->setDefaultTextOption(option);
  SetWordBreak(word_break);
  SetMargins(look.margins);
  // Growth follows any change of the text, the program's included, while NotifyChange is kept for
  // the user's edits. The flag is needed because setPlainText emits textChanged too.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    AutoGrow();
    if (!m_setting_text && IsModified()) NotifyChange();
  });
  AttachEditor(this, this);
}

CKDGTextEdit::~CKDGTextEdit() { DetachEditor(); }

void CKDGTextEdit::SetWordBreak(bool on) {
  m_word_break = on;
  setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// The margins are kept as well as applied, since AutoGrow works from the outer size and has to
// take them off itself.
void CKDGTextEdit::SetMargins(const GMargins& m) {
  m_margins = m;
  setViewportMargins(m.left, m.top, m.right, m.bottom);
}

std::string CKDGTextEdit::GetText() const {
  return toPlainText().toStdString();
}

void CKDGTextEdit::SetText(const std::string& text) {
  // setPlainText leaves the document unmodified, so the flag is saved before and put back after.
  // It also clears the undo history: a text set here cannot be undone.
  const bool modified = IsModified();
  m_setting_text = true;
  setPlainText(QString::fromStdString(text));
  m_setting_text = false;
  SetModified(modified);
}

// Cut, Copy and Clear need a selection. An action not listed, Paste among them, is answered with
// false.
bool CKDGTextEdit::CanDo(int action) const {
  switch (action) {
    case kEditorCut:
    case kEditorCopy:
    case kEditorClear:
      return textCursor().hasSelection();
    case kEditorUndo:
      return document()->isUndoAvailable();
    case kEditorSelectAll:
      return true;
    default:
      return false;
  }
}

void CKDGTextEdit::Do(int action) {
  switch (action) {
    case kEditorCut:
      CutSelection();
      break;
    case kEditorCopy:
      CopySelection();
      break;
    case kEditorClear:
      textCursor().removeSelectedText();
      break;
    case kEditorUndo:
      if (document()->isUndoAvailable()) undo();
      break;
    case kEditorSelectAll:
      selectAll();
      break;
    default:
      break;
  }
}

void CKDGTextEdit::ReplaceSelection(const std::string& text) {
  // The text replaces the selection, or goes in at the caret when there is none. Unlike SetText it
  // stays undoable and counts as an edit.
  insertPlainText(QString::fromStdString(normalized_lines(QString::fromStdString(text))));
}

bool CKDGTextEdit::IsModified() const { return document()->isModified(); }
void CKDGTextEdit::SetModified(bool on) { document()->setModified(on); }

void CKDGTextEdit::ShowAndFocus() {
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void CKDGTextEdit::SetRect(const GRect& rect) { setGeometry(to_qrect(rect)); }
GRect CKDGTextEdit::Rect() const { return to_grect(geometry()); }

// A negative position means the end of the text and one too large is cut back to it. The document
// counts its closing paragraph mark, hence the minus 1: "abc" has 4 characters and length 3, so
// (0, -1) selects all of it and (-1, -1) puts the caret at the end. The caret lands at end, the
// anchor at start.
void CKDGTextEdit::SetSelection(int start, int end) {
  const int length = document()->characterCount() - 1;
  auto clamp = [&](int at) { return at < 0 ? length : std::min(at, length); };
  QTextCursor c(document());
  c.setPosition(clamp(start));
  c.setPosition(clamp(end), QTextCursor::KeepAnchor);
  setTextCursor(c);
  ensureCursorVisible();
}

// The position is in the parent's coordinates, unlike CaretX and CharFromPos, which use the
// editor's own. Without a parent it is the default point.
GPoint CKDGTextEdit::CaretPos() const {
  if (parentWidget() == nullptr) return {};
  const QPoint at = viewport()->mapTo(parentWidget(), cursorRect().topLeft());
  return {at.x(), at.y()};
}

int CKDGTextEdit::CaretX() const {
  return viewport()->mapTo(this, cursorRect().topLeft()).x();
}

int CKDGTextEdit::CharFromPos(int x, int y) const {
  // The viewport is inset by the margins, so the point must be moved into it first: with a left
  // margin of 4, x = 10 becomes 6.
  const QPoint at = viewport()->mapFrom(this, QPoint(x, y));
  return cursorForPosition(at).position();
}

void CKDGTextEdit::PlaceCaretAt(int x, int y) {
  setTextCursor(cursorForPosition(viewport()->mapFrom(this, QPoint(x, y))));
}

namespace {

// Tab moves between cells: it must not move the focus between widgets.
bool is_tab_press(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

}  // namespace

bool CKDGTextEdit::event(QEvent* event) {
  if (is_tab_press(event)) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  // A Redo the editor cannot take itself is the window's: the shortcut
  // goes on to its menu item, as an Undo goes to the document.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Redo) &&
      !document()->isRedoAvailable()) {
    event->ignore();
    return true;
  }
  return QPlainTextEdit::event(event);
}

// The order matters. Editing shortcuts come first, then keys that may leave the cell, then the
// double apostrophe, then the key mapper; what none of them took goes to QPlainTextEdit as typing
// or caret movement.
void CKDGTextEdit::keyPressEvent(QKeyEvent* event) {
  KeyMapper& keys = grid_key_mapper();
  const int key = note_key(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  int code = kEditNothing;
  int x = 0;
  const QTextCursor cursor = textCursor();
  const int length = document()->characterCount() - 1;
  // Runs on every way out of this handler, after MapNavigationKey where that is asked.
  auto done = [&] { keys.ClearConsumed(); };

  // The editor's own changes are undone first; once none are left, the same key undoes in the
  // document. The key is used up even when there is nothing to undo.
  if (event->matches(QKeySequence::Undo)) {
    if (document()->isUndoAvailable()) {
      undo();
    } else if (m_document_undo) {
      m_document_undo();
    }
    return done();
  }
  // Copy and Cut are taken here instead of by QPlainTextEdit so that the clipboard is checked and
  // a failure reported.
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    return done();
  }
  // Only an editor without a line break hands the paste to the grid. In the other cases the key
  // goes on, and a paste that reaches QPlainTextEdit ends in insertFromMimeData.
  if (event->matches(QKeySequence::Paste) && m_grid_paste &&
      !toPlainText().contains(QChar('\n')) && HoldsGridText()) {
    // Copied rows or columns fill cells from here, as the grid's Paste
    // does; the editor goes meanwhile (later, so this call may end).
    m_grid_paste();
    return done();
  }
  if (event->matches(QKeySequence::Cut)) {
    CutSelection();
    return done();
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ctrl) {
        code = shift ? kEditInsertBefore : kEditInsertAfter;
      } else if (shift || alt) {
        insertPlainText(QStringLiteral("\n"));
        return done();
      } else {
        code = kEditEnter;
      }
      break;
    case Qt::Key_Escape:
      code = kEditCancel;
      break;
    case Qt::Key_Left:
      // The start of the selection decides, not the caret. With "abc" fully selected, Left leaves
      // the cell because the start is 0, while Right stays and moves the caret; in an empty text
      // both leave.
      if (cursor.selectionStart() == 0) code = kEditLeft;
      break;
    case Qt::Key_Right:
      if (cursor.selectionStart() >= length) code = kEditRight;
      break;
    case Qt::Key_Up: {
      // A copy of the cursor tries the move, so the real caret stays put. The move fails on the
      // first line of the text, wrapped lines included, and only then, or with Ctrl, does the key
      // leave the cell.
      QTextCursor probe = cursor;
      if (ctrl || !probe.movePosition(QTextCursor::Up)) {
        code = kEditUp;
        // The caret's x goes along with the up and down codes; the other codes from this handler
        // carry 0.
        x = CaretX();
      }
      break;
    }
    case Qt::Key_Down: {
      QTextCursor probe = cursor;
      if (ctrl || !probe.movePosition(QTextCursor::Down)) {
        code = kEditDown;
        x = CaretX();
      }
      break;
    }
    case Qt::Key_A:
      if (ctrl) {
        selectAll();
        return done();
      }
      break;
    default:
      break;
  }
  // The first apostrophe is typed as usual. A second one in time is not typed: it asks for the
  // ditto and then for the move on. Any other key that has text breaks the pair, as ' a ' shows;
  // keys without text do not.
  if (code == kEditNothing && event->text() == QStringLiteral("'")) {
    if (char_repeat().Note(QChar('\'')) >= 2) {
      char_repeat().Reset();
      NotifyQuote();
      NotifyAction(kEditTabAfterDitto);
      return done();
    }
  } else if (!event->text().isEmpty()) {
    char_repeat().Note(event->text().at(0));
  }
  // Arrows that did not leave the cell above must move the caret, so they are kept from the
  // mapper, which could turn them into grid moves.
  const bool arrows = event->key() == Qt::Key_Left ||
                      event->key() == Qt::Key_Right ||
                      event->key() == Qt::Key_Up ||
                      event->key() == Qt::Key_Down;
  if (code == kEditNothing && !arrows) code = keys.MapNavigationKey(key, ctrl, shift);
  if (code != kEditNothing) {
    NotifyAction(code, x, 0);
  } else {
    QPlainTextEdit::keyPressEvent(event);
  }
  done();
}

bool CKDGTextEdit::HoldsGridText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  QString text = clipboard->text();
  // One closing line end or tab is dropped first, so a single copied cell does not pass for
  // several: "abc\r\n" gives false, "a\tb" gives true, and a text that starts with a quote gives
  // true.
  if (text.endsWith(QStringLiteral("\r\n"))) {
    text.chop(2);
  } else if (text.endsWith(QChar('\n')) || text.endsWith(QChar('\r')) ||
             text.endsWith(QChar('\t'))) {
    text.chop(1);
  }
  return text.startsWith(QChar('"')) || text.contains(QChar('\t')) ||
         text.contains(QChar('\n')) || text.contains(QChar('\r'));
}

void CKDGTextEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_tracking = true;
  QPlainTextEdit::mousePressEvent(event);
}

void CKDGTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_tracking = false;
  QPlainTextEdit::mouseReleaseEvent(event);
}

void CKDGTextEdit::mouseMoveEvent(QMouseEvent* event) {
  if (m_tracking) {
    const QPoint at = event->position().toPoint();
    // Selecting may stray outside the editor by the drag-out margins before it turns into a drag.
    // In an editor 100 wide with a margin of 20, x = 119 is still inside and 120 is out.
    const QRect keep = rect().adjusted(-m_dragout_x, -m_dragout_y, m_dragout_x,
                                       m_dragout_y);
    if (!keep.contains(at)) {
      // Tracking ends first, so one press reports at most one drag-out.
      m_tracking = false;
      NotifyAction(kEditDragOut, at.x(), at.y());
      return;
    }
  }
  QPlainTextEdit::mouseMoveEvent(event);
}

void CKDGTextEdit::wheelEvent(QWheelEvent* event) {
  // The grid scrolls: the event goes on to the parent.
  event->ignore();
}

// Paste and drop both arrive here, and only plain text is taken. Without any text the editor beeps
// and stays as it is.
void CKDGTextEdit::insertFromMimeData(const QMimeData* source) {
  const QString text = source != nullptr && source->hasText() ? source->text()
                                                              : QString();
  if (text.isEmpty()) {
    QApplication::beep();
    return;
  }
  insertPlainText(QString::fromStdString(normalized_lines(text)));
}

bool CKDGTextEdit::CopySelection() {
  QString text = textCursor().selectedText();
  // selectedText() marks line breaks with Unicode separators instead of "\n"; other programs would
  // not read those as line ends.
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  text.replace(QChar::LineSeparator, QChar('\n'));
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard != nullptr) clipboard->setText(text);
  // setText() returns no result, so the clipboard is read back to learn whether it took the text.
  if (clipboard == nullptr || clipboard->text() != text) {
    add_error(kErrClipboard);
    if (m_report) m_report();
    return false;
  }
  return true;
}

bool CKDGTextEdit::CutSelection() {
  // A failed copy leaves the selection in place, so text is not lost when the clipboard refuses
  // it.
  if (!textCursor().hasSelection() || !CopySelection()) return false;
  textCursor().removeSelectedText();
  return true;
}

// Makes the editor larger when its text no longer fits and otherwise leaves its size alone; it
// does not shrink again when text is deleted.
void CKDGTextEdit::AutoGrow() {
  QString text = toPlainText();
  if (text.isEmpty()) return;
  // The space gives a last empty line something to measure, so the editor grows as soon as the
  // line break is typed.
  if (text.endsWith(QChar('\n'))) text += QChar(' ');
  // The formatting rectangle from the editor's own size: while it is still
  // hidden (its text set before it shows) the viewport has not yet taken
  // the cell's size, and a growth measured against it would shrink the
  // editor to a part of the cell.
  const QRect fmt(0, 0, std::max(0, width() - m_margins.left - m_margins.right),
                  std::max(0, height() - m_margins.top - m_margins.bottom));
  const QFontMetrics fm(font());
  const int flags = Qt::TextExpandTabs | (m_word_break ? Qt::TextWordWrap : 0);
  // The height is practically unlimited while the width is that of the cell: with word wrap the
  // text is broken there and grows downwards, without it the result may be wider.
  const QRect need =
      fm.boundingRect(QRect(0, 0, std::max(1, fmt.width()), INT_MAX / 4), flags,
                      text);
  if (need.width() <= fmt.width() && need.height() <= fmt.height()) return;
  int width = fmt.width();
  // Ten average characters of spare width save a resize at each key. A text of 180 pixels in a
  // room of 100, with characters of 7, gives 180 + 70 = 250, and the margins are added after.
  if (need.width() > fmt.width())
    width = need.width() + 10 * fm.averageCharWidth();
  width += m_margins.left + m_margins.right;
  const int height =
      std::max(need.height(), fmt.height()) + m_margins.top + m_margins.bottom;
  resize(width, height);
  NotifyResize(width, height);
}

void CKDGTextEdit::Dispose() {
  HideGivingFocusBack(this);
  deleteLater();
}

// ---------------------------------------------------------------- pictures

CKDImageSetEdit::CKDImageSetEdit(QWidget* parent, const EditorLook& look,
                                 const ImageSetDesc& desc)
    : QWidget(parent), m_desc(desc), m_back(look.back) {
  setObjectName(QStringLiteral("celleditor"));
  hide();
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // The sizes come from the pictures themselves.
  const ImageStrip& pic = GridPicture(m_desc.pic, m_desc.images);
  // The sizes go into the editor's own copy of the description; the viewer's stays unchanged.
  m_desc.pic_width = pic.image_size().width();
  m_desc.pic_height = pic.image_size().height();
  m_desc.back_width = m_desc.back_height = 0;
  if (!m_desc.back.empty()) {
    // The back strip has two images: 0 is drawn before the pictures and 1 after them. A width of 0
    // means there is no back, which is what PaintPictures tests.
    const ImageStrip& back = GridPicture(m_desc.back, 2);
    if (!back.empty()) {
      m_desc.back_width = back.image_size().width();
      m_desc.back_height = back.image_size().height();
    }
  }
  m_desc.sized = true;
  AttachEditor(this, this);
}

CKDImageSetEdit::~CKDImageSetEdit() { DetachEditor(); }

int CKDImageSetEdit::GetValue() const {
  // Reading stops at the first character that is not part of a number: "12ab" gives 12 and an
  // empty text 0. Callers that must tell empty from 0 test GetText() as well.
  return static_cast<int>(std::strtol(m_text.c_str(), nullptr, 10));
}

void CKDImageSetEdit::SetValue(int value) {
  // An empty text also reads as 0, so without the first test setting 0 in an empty editor would do
  // nothing.
  if (!m_text.empty() && value == GetValue()) return;
  m_text = std::to_string(value);
  update();
}

void CKDImageSetEdit::UserChanged() {
  // The flag is set before the notice, so a receiver that asks IsModified() already gets true.
  m_modified = true;
  NotifyChange();
}

void CKDImageSetEdit::SetText(const std::string& text) {
  m_text = text;
  update();
}

void CKDImageSetEdit::ShowAndFocus() {
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void CKDImageSetEdit::SetRect(const GRect& rect) {
  setGeometry(to_qrect(rect));
}
GRect CKDImageSetEdit::Rect() const { return to_grect(geometry()); }

bool CKDImageSetEdit::event(QEvent* event) {
  if (is_tab_press(event)) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QWidget::event(event);
}

bool CKDImageSetEdit::ReportNavigationKey(QKeyEvent* event) {
  KeyMapper& keys = grid_key_mapper();
  const int key = note_key(event);
  const int code =
      keys.MapNavigationKey(key, event->modifiers() & Qt::ControlModifier,
                            event->modifiers() & Qt::ShiftModifier);
  keys.ClearConsumed();
  if (code == kEditNothing) return false;
  NotifyAction(code);
  return true;
}

// The x is where the back's left piece starts, or the first picture when there is no back;
// PictureAt adds the back's width itself. With 100 pixels and 60 needed, centring gives 20 and
// right alignment 40. Pictures that are too wide start at 0.
QPoint CKDImageSetEdit::PicturesOrigin() const {
  const int spare = std::max(0, width() - m_desc.NeededWidth());
  int x = 0;
  if (m_desc.align == kAlignCenter) x += spare / 2;
  if (m_desc.align == kAlignRight) x += spare;
  return {x, std::max(0, (height() - m_desc.pic_height) / 2)};
}

// With strip set, the number says how many pictures are lit: image 3 is a lit one and 2 an unlit
// one, so 3 of 5 draws 3 3 3 2 2. Otherwise it is the index of the single image to draw.
void CKDImageSetEdit::PaintPictures(int lit_or_image, bool strip) {
  QPainter painter(this);
  painter.fillRect(rect(), m_back);
  QPoint at = PicturesOrigin();
  int x = at.x();
  const bool back = m_desc.back_width > 0;
  const ImageStrip& backs = GridPicture(m_desc.back, 2);
  const int back_top = std::max(0, (height() - m_desc.back_height) / 2);
  if (back) {
    backs.draw(painter, 0, x, back_top);
    x += m_desc.back_width;
  }
  const ImageStrip& pics = GridPicture(m_desc.pic, m_desc.images);
  if (strip) {
    for (int i = 0; i < m_desc.count; ++i)
      pics.draw(painter, i < lit_or_image ? 3 : 2, x + i * m_desc.pic_width,
                at.y());
  } else {
    pics.draw(painter, lit_or_image, x, at.y());
  }
  if (back) backs.draw(painter, 1, x + m_desc.pic_width * m_desc.count, back_top);
}

void CKDImageSetEdit::Dispose() {
  HideGivingFocusBack(this);
  deleteLater();
}

// ---------------------------------------------------------------- strip

CKDStripEdit::CKDStripEdit(QWidget* parent, const EditorLook& look,
                           const ImageSetDesc& desc)
    : CKDImageSetEdit(parent, look, desc) {}

int CKDStripEdit::PictureAt(int x, int y) const {
  if (y < 0 || y >= height()) return -1;
  // With the origin at 0, a back of 4 and 5 pictures of 16, x = 3 gives 0, x = 20 gives picture 2
  // and x = 84 gives INT_MAX. Callers take 1 to count as a hit.
  const int rel = x - PicturesOrigin().x() - m_desc.back_width;
  if (rel < 0) return 0;
  if (m_desc.pic_width <= 0) return INT_MAX;
  const int pic = rel / m_desc.pic_width + 1;
  return pic > m_desc.count ? INT_MAX : pic;
}

// Spreads the range evenly over the pictures: for 0 to 10 and 5 pictures, 3 lit give 6. The
// division drops the fraction, so with 3 pictures 1 lit gives 3. The wider product keeps large
// ranges from overflowing, and count must not be 0.
int CKDStripEdit::ValueFor(int lit) const {
  return m_desc.min + static_cast<int>(static_cast<int64_t>(lit) *
                                       (m_desc.max - m_desc.min) / m_desc.count);
}

// Compares the numbers of lit pictures, not the values, so a value that lies between two steps is
// kept when the number would stay the same.
void CKDStripEdit::SetLit(int lit) {
  if (lit == m_desc.LitCount(GetValue())) return;
  SetValue(ValueFor(lit));
  UserChanged();
}

void CKDStripEdit::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  const QChar c = t.isEmpty() ? QChar() : t.at(0);
  const int lit = m_desc.LitCount(GetValue());
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    NotifyAction(kEditEnter);
  } else if (event->key() == Qt::Key_Escape) {
    // A digit sets the number of lit pictures outright, and one above the count is ignored. These
    // keys change the value but do not commit it; Enter or a move does.
    NotifyAction(kEditCancel);
  } else if (c.isDigit()) {
    const int n = c.digitValue();
    if (n <= m_desc.count) SetLit(n);
  } else if (event->key() == Qt::Key_Backspace || c == QChar('-')) {
    SetLit(std::max(0, lit - 1));
  } else if (c == QChar(' ') && m_desc.count == 1) {
    SetLit(lit == 0 ? 1 : 0);
  } else if (c == QChar(' ') || c == QChar('+')) {
    SetLit(std::min(m_desc.count, lit + 1));
  } else {
    ReportNavigationKey(event);
  }
}

// Does a whole click at once, which the mouse handlers split between press and release. With 3
// lit, a click on picture 3 leaves 2, on 5 gives 5 and on 1 gives 1.
void CKDStripEdit::ClickAt(int x, int y) {
  const int pic = PictureAt(x, y);
  if (pic < 1 || pic > m_desc.count) return;
  const int lit = m_desc.LitCount(GetText().empty() ? 0 : GetValue());
  SetValue(ValueFor(pic == lit ? lit - 1 : pic));
  UserChanged();
  NotifyAction(kEditCommitStay);
}

void CKDStripEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const int pic = PictureAt(at.x(), at.y());
  if (pic < 1 || pic > m_desc.count) return;
  // Kept for the drag: moving above or below the editor brings this value back.
  m_value_at_press = GetValue();
  const int lit = m_desc.LitCount(m_value_at_press);
  const int now = pic == lit ? lit - 1 : pic;
  SetValue(ValueFor(now));
  thread_log() << "kd: " << "setting val for pic=" << pic << "; was " << lit
               << "; windowtext is " << GetText() << "\n";
  UserChanged();
  m_button_down = true;
}

void CKDStripEdit::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int pic = PictureAt(at.x(), at.y());
  // To the right of the last picture nothing changes, since INT_MAX fails the first test. To the
  // left of the first one the result is 0 lit, so a drag can clear the strip. The second test
  // limits the work to moves onto another picture.
  if (pic <= m_desc.count && pic != m_hovered) {
    m_hovered = pic;
    if (m_button_down && m_desc.count > 1) {
      const int before = GetValue();
      SetValue(pic < 0 ? m_value_at_press : ValueFor(pic));
      if (GetValue() != before) UserChanged();
    }
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void CKDStripEdit::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only after a press that hit a picture; the value is reported during the drag
  // but committed here.
  if (event->button() != Qt::LeftButton || !m_button_down) return;
  m_button_down = false;
  thread_log() << "kd: " << " lbutton up - val is " << GetText() << "\n";
  NotifyAction(kEditCommitStay);
}

void CKDStripEdit::paintEvent(QPaintEvent*) {
  // Empty is drawn with none lit; its reading as 0 could light some pictures when the range starts
  // below 0.
  PaintPictures(GetText().empty() ? 0 : m_desc.LitCount(GetValue()), true);
}

// ---------------------------------------------------------------- cell

CKDCellEdit::CKDCellEdit(QWidget* parent, const EditorLook& look,
                         const ImageSetDesc& desc)
    : CKDImageSetEdit(parent, look, desc) {}

void CKDCellEdit::Step(int value) {
  // A value out of range is dropped, not cut back to the limit, so the callers may pass one step
  // too far.
  if (value < m_desc.min || value > m_desc.max) return;
  if (!GetText().empty() && value == GetValue()) return;
  SetValue(value);
  UserChanged();
}

void CKDCellEdit::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  const QChar c = t.isEmpty() ? QChar() : t.at(0);
  // Empty counts as one below the minimum, so plus gives the minimum itself, while minus falls out
  // of range and Step drops it.
  const int value = GetText().empty() ? m_desc.min - 1 : GetValue();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    NotifyAction(kEditEnter);
  } else if (event->key() == Qt::Key_Escape) {
    NotifyAction(kEditCancel);
  } else if (c.isDigit()) {
    // The digit is the value itself and is not appended: 1 followed by 2 gives 2.
    Step(c.digitValue());
  } else if (event->key() == Qt::Key_Backspace || c == QChar('-')) {
    Step(value - 1);
  } else if (c == QChar(' ') && m_desc.max - m_desc.min == 1) {
    // A check box: Space toggles it and the value is in at once.
    Step(NextValue());
    if (IsModified()) NotifyAction(kEditCommitStay);
  } else if (c == QChar(' ') || c == QChar('+')) {
    Step(value + 1);
  } else {
    ReportNavigationKey(event);
  }
}

// For a check box of 0 and 1, empty gives 1, 1 gives 0 and 0 gives 1. In a larger set empty gives
// the minimum, and at the maximum the result is one too high, which Step drops, so clicks do not
// wrap around.
int CKDCellEdit::NextValue() const {
  const bool empty = GetText().empty();
  if (m_desc.max - m_desc.min == 1)
    return !empty && GetValue() == m_desc.max ? m_desc.min : m_desc.max;
  return empty ? m_desc.min : GetValue() + 1;
}

void CKDCellEdit::ClickAt(int, int) {
  Step(NextValue());
  if (IsModified()) NotifyAction(kEditCommitStay);
}

void CKDCellEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Step(NextValue());
  m_button_down = true;
  QWidget::mousePressEvent(event);
}

void CKDCellEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_button_down = false;
  QWidget::mouseReleaseEvent(event);
}

void CKDCellEdit::paintEvent(QPaintEvent*) {
  int image = 0;
  if (!GetText().empty()) {
    const int v = GetValue();
    // Image 0 stands for empty, 1 for a value below the range and 2 for one above it; the values
    // themselves start at 3. With a minimum of 0, the value 2 draws image 5.
    image = v < m_desc.min ? 1 : v > m_desc.max ? 2 : v - m_desc.min + 3;
  }
  PaintPictures(image, false);
}

// ---------------------------------------------------------------- factory

QtEditorFactory::QtEditorFactory(QWidget* parent, const EditorLook& look)
    : m_parent(parent), m_look(look) {}

// Returns null when the parent widget is gone, when the kind is unknown, or when a picture editor
// is asked for with a viewer that has no image set. For text, locked becomes the word-break flag,
// so such an editor wraps instead of widening.
CellEditor* QtEditorFactory::CreateEditor(EditorKind kind,
                                          const CKDTValViewer& viewer,
                                          const GRect& rect, bool locked) {
  if (m_parent == nullptr) return nullptr;
  CellEditor* editor = nullptr;
  switch (kind) {
    case kEditorText: {
      auto* e = new CKDGTextEdit(m_parent, m_look, viewer.GetAlignment(), locked);
      // The callbacks are copied into the editor here; setting others on the factory later affects
      // only editors made after that.
      e->SetDocumentUndo(m_document_undo);
      e->SetGridPaste(m_grid_paste);
      e->SetErrorReporter(m_report);
      editor = e;
      break;
    }
    case kEditorStrip:
    case kEditorCell: {
      const auto* images = dynamic_cast<const CKDTValImageSetViewer*>(&viewer);
      if (images == nullptr) return nullptr;
      const ImageSetDesc& desc = images->GetImageSetDescription();
      if (kind == kEditorStrip) {
        editor = new CKDStripEdit(m_parent, m_look, desc);
      } else {
        editor = new CKDCellEdit(m_parent, m_look, desc);
      }
      break;
    }
    default:
      return nullptr;
  }
  // The rectangle is set before the caller can set a text, so AutoGrow measures against the cell's
  // size.
  editor->SetRect(rect);
  return editor;
}
