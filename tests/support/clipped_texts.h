// The layout check: every text a window shows must be shown whole. Walks a
// widget tree and, for each visible label, button, check box, radio button,
// tool button with text and combo box, compares the room the widget gives
// its text (the style's contents rectangle, less what a parent cuts off)
// with what the text needs in the widget's own font. A test fails on a
// clipped text instead of a user meeting it.
//
//   std::vector<test_support::ClippedText> cut = test_support::FindClippedTexts(dialog);
//   EXPECT_TRUE(cut.empty()) << test_support::DescribeClippedTexts(cut);
//
// Widgets that are hidden (a page not showing, a closed tab) are skipped:
// show each page and call it again. Header-only, for tests/kd and the
// journeys (tests/e2e) alike. Threads: the user-interface thread.
#ifndef QUARNEL_TESTS_SUPPORT_CLIPPED_TEXTS_H_
#define QUARNEL_TESTS_SUPPORT_CLIPPED_TEXTS_H_

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace test_support {

struct ClippedText {
  std::string widget;  // class, object name or control id, window title
  std::string text;    // the text that does not fit
  QSize needed;        // what the text needs
  QSize room;          // what the widget gives it
};

namespace clipped_detail {

// What a parent leaves of the widget: its rectangle in its own
// coordinates, cut by every ancestor up to the window.
inline QRect visible_part(const QWidget* w) {
  QRect r = w->rect();
  QPoint offset;
  for (const QWidget* p = w; p != nullptr && !p->isWindow(); p = p->parentWidget()) {
    offset += p->pos();
    const QWidget* parent = p->parentWidget();
    if (parent == nullptr) break;
    r &= parent->rect().translated(-offset);
  }
  return r;
}

// The room cut by what the parents hide.
inline QRect cut(const QWidget* w, const QRect& room) { return room & visible_part(w); }

inline std::string describe(const QWidget* w) {
  std::string out = w->metaObject()->className();
  bool ok = false;
  int id = w->property("quarnelControlId").toInt(&ok);
  if (!w->objectName().isEmpty()) out += " \"" + w->objectName().toStdString() + "\"";
  else if (ok && id != 0) out += " #" + std::to_string(id);
  if (const QWidget* win = w->window())
    out += " in \"" + win->windowTitle().toStdString() + "\"";
  return out;
}

// The size of a plain or rich text in a font, wrapped at width (< 0: not).
inline QSize text_size(const QString& text, const QFont& font, bool rich, bool mnemonic,
                       int wrap_width) {
  if (rich) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    if (wrap_width >= 0) {
      doc.setTextWidth(wrap_width);
      return QSize(static_cast<int>(doc.idealWidth() + 0.999),
                   static_cast<int>(doc.size().height() + 0.999));
    }
    return QSize(static_cast<int>(doc.idealWidth() + 0.999),
                 static_cast<int>(doc.size().height() + 0.999));
  }
  QFontMetrics fm(font);
  int flags = Qt::TextExpandTabs | (mnemonic ? Qt::TextShowMnemonic : 0);
  if (wrap_width >= 0)
    return fm.boundingRect(QRect(0, 0, std::max(1, wrap_width), 100000),
                           flags | Qt::TextWordWrap, text).size();
  return fm.size(flags, text);
}

// Letters may reach a pixel past the rectangle without being cut.
constexpr int kSlack = 1;

inline void check(std::vector<ClippedText>& out, const QWidget* w, const QString& text,
                  QSize needed, QRect room) {
  if (needed.width() <= room.width() + kSlack && needed.height() <= room.height() + kSlack)
    return;
  out.push_back({describe(w), text.toStdString(), needed, room.size()});
}

inline void check_label(std::vector<ClippedText>& out, const QLabel* l) {
  if (l->text().isEmpty()) return;
  const bool rich = l->textFormat() == Qt::RichText ||
                    (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
  QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
  int indent = l->indent();
  if (indent < 0 && l->frameWidth() > 0) indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) room.setWidth(room.width() - indent);
  room = cut(l, room);
  QSize needed = text_size(l->text(), l->font(), rich, l->buddy() != nullptr,
                           l->wordWrap() ? room.width() : -1);
  check(out, l, l->text(), needed, room);
}

inline void check_button(std::vector<ClippedText>& out, const QAbstractButton* b) {
  if (b->text().isEmpty()) return;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(b) != nullptr) element = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<const QRadioButton*>(b) != nullptr) element = QStyle::SE_RadioButtonContents;
  QRect room;
  int icon = 0;
  int icon_above = 0;
  if (auto t = qobject_cast<const QToolButton*>(b)) {
    if (t->toolButtonStyle() == Qt::ToolButtonIconOnly ||
        (t->toolButtonStyle() == Qt::ToolButtonFollowStyle && !b->icon().isNull()))
      return;  // the text is the tip's
    room = b->rect().adjusted(3, 3, -3, -3);
    if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !b->icon().isNull())
      icon = b->iconSize().width() + 4;
    // A text under its picture has the room the picture leaves.
    if (t->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !b->icon().isNull())
      icon_above = b->iconSize().height();
  } else {
    room = b->style()->subElementRect(element, &opt, b);
    if (element == QStyle::SE_PushButtonContents && !b->icon().isNull())
      icon = b->iconSize().width() + 4;
  }
  room = cut(b, room);
  QSize needed = text_size(b->text(), b->font(), false, true, -1);
  needed.rwidth() += icon;
  // The box beside a check box's text is outside its contents rectangle;
  // the text is drawn on a line centred in it.
  needed.setHeight(QFontMetrics(b->font()).ascent() + QFontMetrics(b->font()).descent() +
                  icon_above);
  check(out, b, b->text(), needed, room);
}

inline void check_combo(std::vector<ClippedText>& out, const QComboBox* c) {
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = c->isEditable();
  opt.frame = c->hasFrame();
  QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                          QStyle::SC_ComboBoxEditField, c);
  room = cut(c, room);
  // What the field can show: each entry the user may choose (an editable
  // field scrolls what is typed, but shows the chosen entry from its start).
  for (int i = 0; i < c->count(); ++i) {
    QString text = c->itemText(i);
    if (text.isEmpty()) continue;
    QSize needed = text_size(text, c->font(), false, false, -1);
    if (!c->itemIcon(i).isNull()) needed.rwidth() += c->iconSize().width() + 4;
    needed.setHeight(QFontMetrics(c->font()).ascent() + QFontMetrics(c->font()).descent());
    check(out, c, text, needed, room);
  }
}

}  // namespace clipped_detail

// Every text under root (root included) that its widget cuts; empty when
// each is shown whole. Only widgets that are showing count.
inline std::vector<ClippedText> FindClippedTexts(const QWidget* root) {
  std::vector<ClippedText> out;
  if (root == nullptr) return out;
  std::vector<const QWidget*> widgets{root};
  for (const QWidget* w : root->findChildren<QWidget*>()) widgets.push_back(w);
  for (const QWidget* w : widgets) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    if (auto l = qobject_cast<const QLabel*>(w)) clipped_detail::check_label(out, l);
    else if (auto b = qobject_cast<const QAbstractButton*>(w)) clipped_detail::check_button(out, b);
    else if (auto c = qobject_cast<const QComboBox*>(w)) clipped_detail::check_combo(out, c);
  }
  return out;
}

// One line a clipped text: where, the text, needed and given sizes.
inline std::string DescribeClippedTexts(const std::vector<ClippedText>& cut) {
  std::string s;
  for (const ClippedText& c : cut)
    s += c.widget + ": \"" + c.text + "\" needs " + std::to_string(c.needed.width()) + "x" +
         std::to_string(c.needed.height()) + ", has " + std::to_string(c.room.width()) + "x" +
         std::to_string(c.room.height()) + "\n";
  return s;
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_CLIPPED_TEXTS_H_
