/*
 * Pairs unnamed fields with nearby captions by position and gives them the caption's text as
 * accessible name. One pass over the visible descendants sorts them into fields, captions and
 * fields that already have a buddy label; a second scores the captions for each remaining field
 * and takes the lowest score. Rectangles are mapped to root first, so widgets under different
 * parents can be compared.
 */
#include "client/kd/ui/FieldNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <climits>
#include <vector>

namespace {

// Farthest a caption sits from its field, in pixels.
constexpr int kLeftGap = 140;
// Measured from the caption's bottom to the field's top; kLeftGap is measured from its right edge
// to the field's left.
constexpr int kAboveGap = 16;

bool IsField(QWidget* w) {
  if (qobject_cast<QTextBrowser*>(w) != nullptr) return false;
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    // A combo box's or spin box's own edit is named with its owner.
    QWidget* p = line->parentWidget();
    // Without this the inner edit would count as a second field and get a name of its own.
    return qobject_cast<QComboBox*>(p) == nullptr && qobject_cast<QAbstractSpinBox*>(p) == nullptr;
  }
  return qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr ||
         qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
         qobject_cast<QAbstractItemView*>(w) != nullptr;
}

QString CaptionText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  return {};
}

}  // namespace

QString CaptionToName(const QString& caption) {
  QString text = Qt::mightBeRichText(caption)
                     ? QTextDocumentFragment::fromHtml(caption).toPlainText()
                     : caption;
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    // Skipping the mark and copying what follows turns "Save &As:" into "Save As:", and the colon
    // goes below. A lone "&" at the very end is kept.
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;  // "&&" is one "&"; "&x" marks x
    }
    out += text[i];
  }
  out = out.simplified();
  while (out.endsWith(u':') || out.endsWith(u' ')) out.chop(1);
  return out;
}

void NameFieldsByCaptions(QWidget* root) {
  if (root == nullptr) return;
  std::vector<QWidget*> fields;
  std::vector<QWidget*> captions;
  std::vector<QWidget*> buddies;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // Visible relative to root, so this also works while root itself is not yet shown.
    if (!w->isVisibleTo(root)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy() != nullptr)
      buddies.push_back(label->buddy());
    if (IsField(w)) fields.push_back(w);
    else if (!CaptionToName(CaptionText(w)).isEmpty()) captions.push_back(w);
  }
  const auto rect_of = [root](QWidget* w) {
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
  };
  for (QWidget* field : fields) {
    // A name set by hand or a buddy set elsewhere wins over guessing by position.
    if (!field->accessibleName().isEmpty()) continue;
    bool has_buddy = false;
    for (QWidget* b : buddies) has_buddy = has_buddy || b == field;
    if (has_buddy) continue;
    const QRect f = rect_of(field);
    QWidget* best = nullptr;
    int best_score = INT_MAX;
    for (QWidget* c : captions) {
      const QRect r = rect_of(c);
      int score = INT_MAX;
      // A tall field, such as a list, is matched by its top 24 pixels, so that a caption beside
      // its first row counts and one further down does not.
      const int first_row = f.top() + std::min(f.height(), 24);
      if (r.right() <= f.left() + 4 && f.left() - r.right() < kLeftGap &&
          r.center().y() >= f.top() - 4 && r.center().y() <= first_row + 4) {
        score = f.left() - r.right();
      } else if (qobject_cast<QLabel*>(c) != nullptr && r.bottom() <= f.top() + 4 &&
                 f.top() - r.bottom() < kAboveGap && std::abs(r.left() - f.left()) < 16) {
        // The 1000 puts captions above behind those on the left, whose scores stay below 140: a
        // label 130 to the left beats one 2 above, which scores 1002.
        score = 1000 + f.top() - r.bottom();
      }
      // Strictly less, so the first of equal captions wins and a score of INT_MAX selects nothing.
      if (score < best_score) {
        best_score = score;
        best = c;
      }
    }
    if (best == nullptr) continue;
    auto* label = qobject_cast<QLabel*>(best);
    // A label that already has a buddy keeps it, but can still give its text to another field.
    if (label != nullptr && label->buddy() == nullptr && label->parentWidget() == field->parentWidget()) {
      label->setBuddy(field);
      buddies.push_back(field);
    }
    field->setAccessibleName(CaptionToName(CaptionText(best)));
  }
}
