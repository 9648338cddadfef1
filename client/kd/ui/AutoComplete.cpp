/*
 * Turns typing in a line edit into a pick list and an accepted pick back into text. OnEditChange
 * finds the token at the caret, has FillCandidates fill the list and shows it under the token;
 * from then until the list closes, WindowProc gets the edit's events first and leads to Accept,
 * DeleteCandidate or CloseList. Token bounds are kept in UTF-16 units from the last search, and
 * Accept relies on them still matching the text. The combo box at the end works separately,
 * completing in place from its items.
 */
#include "client/kd/ui/AutoComplete.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include "client/kd/ui/PaletteColours.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes of the UTF-8 sequence that starts with c (1 for a stray byte).
std::size_t utf8_length(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// The edit's positions count UTF-16 units, FindToken's count bytes.
int bytes_before(const QString& text, int units) {
  return static_cast<int>(text.left(units).toUtf8().size());
}
// The way back from FindToken's byte offsets: in "é; bo" the token starts at byte 4 but at unit 3,
// since "é" takes two bytes and one unit. bytes must fall on a character boundary.
int units_before(const std::string& text, int bytes) {
  return static_cast<int>(QString::fromUtf8(text.data(), bytes).size());
}

}  // namespace

// ------------------------------------------------------------- CAcListBox

CAcListBox::CAcListBox(QLineEdit* edit)
    : QListWidget(nullptr), edit_(edit) {
  // The focus has to stay in the edit: typing goes on there, and WindowProc closes the list on
  // FocusOut.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // The style sheet in ShowAtCaret selects by this name; change both together.
  setObjectName(QStringLiteral("qnaclist"));
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, Qt reports moves only while a button is down, and mouseMoveEvent could not
  // follow the pointer.
  setMouseTracking(true);
  setFont(edit->font());
}

// Keeps the width and takes the first row's height for all rows. The 2 extra pixels are the
// frame's top and bottom lines: 9 items of 18 pixels give 5 * 18 + 2 = 92.
void CAcListBox::Resize() {
  const int rows = std::min(count(), kMaxRows);
  const int row_height = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
  resize(width(), rows * row_height + 2);
}

// index counts UTF-16 units, as token_start_ does. The items must be in place before the call,
// because both width and height are measured from them.
void CAcListBox::ShowAtCaret(int index) {
  // The light blue frame is darkened on a light desktop to stand out from
  // the page it drops over; the palette may have changed since the last show.
  const QString frame = QStringLiteral("QListWidget#qnaclist { border: 1px solid %1; }")
                            .arg(BoundaryColour(edit_->palette(), QColor(kFrameColor)).name());
  // Setting a style sheet makes Qt restyle the widget, so an unchanged one is left alone.
  if (styleSheet() != frame) setStyleSheet(frame);
  const QFontMetrics fm(font());
  int widest = 0;
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(item(i)->text()));
  const int w = std::clamp(widest + 2 * fm.averageCharWidth(), kMinWidth, kMaxWidth);

  const QRect edit_rect(edit_->mapToGlobal(QPoint(0, 0)), edit_->size());
  const QFontMetrics efm(edit_->font());
  const int char_x = edit_->contentsRect().left() + edit_->textMargins().left() + 2 +
                     efm.horizontalAdvance(edit_->text().left(index));
  int x = edit_rect.left() + char_x;
  // QRect::right() is the last pixel inside, hence the + 1. With an edit 200 wide at 100, a token
  // at 250 and a list 120 wide, the overflow is 250 + 120 - 300 = 70 and the list moves to 180. A
  // list wider than the edit starts at the edit's left side and sticks out on the right.
  const int overflow = x + w - (edit_rect.right() + 1);
  if (overflow > 0) x -= overflow;
  x = std::max(x, edit_rect.left());
  resize(w, height());
  Resize();
  move(x, edit_rect.bottom() + 1 + 2);
  show();
  shown_ = true;
}

void CAcListBox::Close() {
  hide();
  shown_ = false;
}

void CAcListBox::mouseMoveEvent(QMouseEvent* event) {
  // The row under the mouse is the selection.
  if (QListWidgetItem* it = itemAt(event->position().toPoint())) setCurrentItem(it);
  QListWidget::mouseMoveEvent(event);
}

// The key goes through WindowProc to Accept, which only hides the list, so this object still
// exists when sendEvent returns.
void CAcListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && currentItem() != nullptr) {
    // The edit's hook accepts, as for a pick by key.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit_, &enter);
  }
}

// --------------------------------------------------------- CAutoCompleter

CAutoCompleter::CAutoCompleter() = default;

CAutoCompleter::~CAutoCompleter() = default;

// The old list holds a pointer to the old edit, so it is dropped here and OnEditChange builds a
// new one on demand. After a null edit, OnEditChange returns at once.
void CAutoCompleter::Attach(QLineEdit* edit) {
  CloseList();
  list_.reset();
  edit_ = edit;
  HookWindow(edit);
  token_start_ = token_length_ = 0;
}

// One pass over the bytes, restarting the token at each separator before the caret and stopping at
// the first one at or after it. For "ann; bo" with the caret at 7, the ";" at 3 moves begin to 4,
// the blank moves it to 5, and the result is start 5, length 2. An unclosed quote runs to the end
// of the text.
void CAutoCompleter::FindToken(std::string_view text, std::string_view separators, int caret,
                               int& start, int& length) const {
  std::size_t pos = 0;
  std::size_t begin = 0;
  // Blanks since the last other character. They are taken off the length at the end, while any
  // later character resets the count, so blanks inside a token stay.
  std::size_t trailing = 0;
  bool at_start = true;
  bool quoting = false;
  const std::size_t n = text.size();
  std::size_t end = n;
  auto non_blank = [&] {
    at_start = false;
    trailing = 0;
  };
  while (pos < n) {
    const char c = text[pos];
    if (c == '"') {
      quoting = !quoting;
      non_blank();
      ++pos;
    } else if (c == '\\') {
      // The escaped character goes with it, whatever it is.
      non_blank();
      ++pos;
      if (pos < n) pos += utf8_length(static_cast<unsigned char>(text[pos]));
      // A sequence cut short at the end of the text would otherwise carry pos past n.
      pos = std::min(pos, n);
    } else if (!quoting && is_blank(c)) {
      // Leading blanks move begin along instead of being counted, so a token of blanks alone gets
      // length 0, not a negative one.
      if (at_start) begin = pos + 1;
      else ++trailing;
      ++pos;
    } else if (!quoting && separators.find(c) != std::string_view::npos) {
      if (static_cast<int>(pos) >= caret) {
        end = pos;
        break;
      }
      begin = pos + 1;
      at_start = true;
      trailing = 0;
      ++pos;
    } else {
      non_blank();
      ++pos;
    }
  }
  start = static_cast<int>(begin);
  length = static_cast<int>(end - begin - trailing);
}

// With this empty body the list never opens; a derived class supplies the candidates.
void CAutoCompleter::FillCandidates(CAcListBox&, const std::string&, int) {}

void CAutoCompleter::Forget(const std::string&) {}

void CAutoCompleter::CloseList() {
  if (list_) list_->Close();
}

void CAutoCompleter::OnEditChange() {
  // setText clears the modified flag, so text put in by the program opens no list.
  if (edit_ == nullptr || !edit_->hasFocus() || !edit_->isModified()) return;
  const QString qtext = edit_->text();
  if (qtext.isEmpty()) {
    CloseList();
    return;
  }
  const std::string text = qtext.toStdString();
  const int caret = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  int start = 0;
  int length = 0;
  FindToken(text, kSeparators, bytes_before(qtext, caret), start, length);
  token_start_ = units_before(text, start);
  token_length_ = units_before(text, start + length) - token_start_;
  const std::string token = text.substr(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(length));
  // Typing on after a search that found nothing does not search again.
  if (!dropped() && !failed_token_.empty() && token.rfind(failed_token_, 0) == 0) return;
  if (!list_) list_ = std::make_unique<CAcListBox>(edit_);
  list_->clear();
  if (!token.empty()) FillCandidates(*list_, token, CAcListBox::kMaxRows);
  if (list_->count() > 0) {
    failed_token_.clear();
    list_->setCurrentRow(0);
    list_->ShowAtCaret(token_start_);
  } else {
    // An empty token is stored as empty, which turns the skip above off for the next change.
    failed_token_ = token;
    CloseList();
  }
}

// With "bob" picked for the token at 5, length 2, "ann; bo" becomes "ann; bob; ", ready for the
// next entry.
void CAutoCompleter::Accept() {
  QListWidgetItem* item = list_ ? list_->currentItem() : nullptr;
  if (item != nullptr && edit_ != nullptr) {
    edit_->setSelection(token_start_, token_length_);
    // insert() replaces the selection as one undoable step.
    edit_->insert(item->text() + QString::fromUtf8(kAcceptSuffix.data(),
                                                   static_cast<int>(kAcceptSuffix.size())));
  }
  CloseList();
}

void CAutoCompleter::DeleteCandidate() {
  const int row = list_->currentRow();
  if (row < 0) return;
  const std::string text = list_->item(row)->text().toStdString();
  // takeItem hands the item over to the caller, so it must be deleted here; the text was copied
  // before that.
  delete list_->takeItem(row);
  Forget(text);
  if (list_->count() == 0) {
    CloseList();
    return;
  }
  // The next candidate moves up into the selection; after deleting the last row, the new last one
  // is selected.
  list_->setCurrentRow(std::min(row, list_->count() - 1));
  list_->Resize();
}

bool CAutoCompleter::WindowProc(QEvent* event) {
  if (!dropped()) return false;
  switch (event->type()) {
    case QEvent::FocusOut:
      CloseList();
      return false;
    case QEvent::Wheel:
      // Item views handle the wheel on their viewport, not on the outer widget.
      QApplication::sendEvent(list_->viewport(), event);
      return true;
    case QEvent::ShortcutOverride: {
      // Enter and Tab belong to the drop-down while it shows.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
          key->key() == Qt::Key_Tab) {
        // Accepting the override makes Qt deliver the key as a normal KeyPress, handled below,
        // instead of firing a shortcut.
        event->accept();
        return true;
      }
      return false;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
          // Returning false lets the caret move in the edit; the list has to go because the caret
          // may leave the token whose bounds were stored.
          CloseList();
          return false;
        case Qt::Key_Up:
          // Up on the first row leaves the list; on a lower row it moves the selection like the
          // other keys.
          if (list_->currentRow() <= 0) {
            CloseList();
            return true;
          }
          [[fallthrough]];
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
          // The list never has the focus, so it gets navigation keys only as copies, sent without
          // modifiers.
          QKeyEvent copy(QEvent::KeyPress, key->key(), Qt::NoModifier);
          QApplication::sendEvent(list_.get(), &copy);
          return true;
        }
        case Qt::Key_Delete:
          DeleteCandidate();
          return true;
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
          Accept();
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// ------------------------------------------------------- CComboCompletion

CComboCompletion::CComboCompletion(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Making a combo box editable gives it Qt's own completer, which would compete with
  // OnEditUpdate. lineEdit() too exists only after setEditable.
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
  lineEdit()->installEventFilter(this);
  connect(lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& typed) { OnEditUpdate(typed); });
}

// The filter sees the key before the line edit does, so complete_ is set by the time textEdited
// reaches OnEditUpdate.
bool CComboCompletion::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Deleting must not be undone by completing again.
    complete_ = key != Qt::Key_Delete && key != Qt::Key_Backspace;
  }
  return QComboBox::eventFilter(watched, event);
}

void CComboCompletion::OnEditUpdate(const QString& typed) {
  if (!complete_) return;
  QLineEdit* edit = lineEdit();
  // Read before setText below, which moves the caret and drops the selection.
  const int sel_start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
  const int sel_end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
  const int found = findText(typed, Qt::MatchStartsWith);
  if (found < 0) return;  // the text and the caret stay as typed
  setCurrentIndex(found);
  // setText does not emit textEdited, so this does not call back into OnEditUpdate.
  edit->setText(itemText(found));
  const int length = static_cast<int>(typed.size());
  // Typing "ba" with an item "Bach" selects "ch" (from 2, length 2), so the next key replaces it.
  // A caret inside the typed text stays where it was.
  if (sel_end < length)
    edit->setSelection(sel_start, sel_end - sel_start);
  else
    edit->setSelection(length, static_cast<int>(edit->text().size()) - length);
}
