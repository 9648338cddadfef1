/*
 * Breaks text into paragraphs, lays each out with its own QTextLayout, and stacks the lines on one
 * running y. Measuring and drawing share that routine, so equal font, device, width, flags and
 * scale give the same line breaks. Callers pass widths and boxes in scaled units; the layout
 * itself works unscaled, so widths are divided by scale going in and results multiplied coming
 * out. The one-line functions stand apart and ignore the format flags.
 */
#include "client/kd/grid/TextBox.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "client/kd/grid/model/DrawAlign.h"

namespace {

// One paragraph per line end, each with its lines placed one under the
// other from y 0.
struct Layout {
  std::vector<std::unique_ptr<QTextLayout>> paragraphs;
  qreal width = 0;
  qreal height = 0;
};

// The "\r\n" pair goes first, or it would count as two line ends: "a\r\nb\r" gives "a", "b" and
// "". An empty text still gives one empty paragraph.
QStringList paragraphs_of(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.split(QLatin1Char('\n'));
}

void lay_out(Layout& out, const QFont& font, QPaintDevice* device,
             const QString& text, qreal width, unsigned flags) {
  const QFontMetricsF fm(font, device);
  QTextOption option;
  const bool wrap = (flags & (kTfWordBreak | kTfEditControl)) != 0 &&
                    (flags & kTfSingleLine) == 0;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                          : QTextOption::NoWrap);
  if (flags & kTfExpandTabs)
    option.setTabStopDistance(8 * fm.averageCharWidth());
  const unsigned align = flags & kTfAlignMask;
  option.setAlignment(align == kTfCenter  ? Qt::AlignHCenter
                      : align == kTfRight ? Qt::AlignRight
                                          : Qt::AlignLeft);
  // A zero or negative width is laid out as 1.
  const qreal line_width = std::max<qreal>(width, 1);
  qreal y = 0;
  for (const QString& p : paragraphs_of(text)) {
    auto layout = std::make_unique<QTextLayout>(p, font, device);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    bool any = false;
    for (QTextLine line = layout->createLine(); line.isValid();
         line = layout->createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(line_width);
      line.setPosition(QPointF(0, y));
      y += line.height();
      out.width = std::max(out.width, line.naturalTextWidth());
      any = true;
    }
    layout->endLayout();
    // A paragraph that yields no line still takes one line's height.
    if (!any) y += fm.lineSpacing();
    out.paragraphs.push_back(std::move(layout));
  }
  out.height = y;
}

}  // namespace

QSize TextBoxSize(const QFont& font, QPaintDevice* device, const QString& text,
                  int width, unsigned flags, double scale) {
  Layout l;
  lay_out(l, font, device, text, width / scale, flags);
  return {static_cast<int>(std::ceil(l.width * scale)),
          static_cast<int>(std::ceil(l.height * scale))};
}

QTextLine LayOutOneLine(QTextLayout& layout) {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  // No width was set on the line, so ending the layout gives it unlimited room.
  layout.endLayout();
  return line;
}

qreal TextLineWidth(const QFont& font, QPaintDevice* device, const QString& text) {
  QTextLayout layout(text, font, device);
  const QTextLine line = LayOutOneLine(layout);
  return line.isValid() ? line.naturalTextWidth() : 0;
}

void TextBoxDraw(QPainter& painter, const QFont& font, const QRect& box,
                 const QString& text, unsigned flags, double scale) {
  if (box.isEmpty()) return;
  Layout l;
  lay_out(l, font, painter.device(), text, box.width() / scale, flags);
  painter.save();
  // The clip is set before translate and scale, as box is in the painter's incoming coordinates.
  painter.setClipRect(box, Qt::IntersectClip);
  painter.translate(box.topLeft());
  if (scale != 1.0) painter.scale(scale, scale);
  for (const auto& p : l.paragraphs) p->draw(&painter, QPointF(0, 0));
  painter.restore();
}
