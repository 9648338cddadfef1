/*
 * Paints gradients, rules along a rectangle's right side, reduced pictures for paper and single
 * images of a strip. Both rule functions settle the pen width with width_of and leave the exact
 * columns to pen_band. Printing is a pair of calls around the caller's own drawing:
 * BeginPrintBitmap hands out the painter to use, EndPrintBitmap stretches the result onto the
 * page, and the PrintBitmap holder carries the state between them.
 */
#include "client/kd/ui/KDDrawHelp.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <algorithm>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/Measurer.h"
#include "core/ErrorContext.h"

namespace {

// A line as a Windows pen of width w draws it at x: the columns
// x - w / 2 ... x - w / 2 + w - 1, from y0 up to y1 (not included).
void pen_band(QPainter& painter, int x, int w, int y0, int y1) {
  if (w < 1 || y1 <= y0) return;
  painter.save();
  QPen pen = painter.pen();
  pen.setWidth(w);
  // QPen's default square cap would lengthen the line by half its width at both ends; the flat cap
  // stops it at y0 and y1.
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The centre of the band: x 10 and w 3 give 10 - 1 + 1.5 = 10.5, covering columns 9 to 11; w 2
  // gives 10, covering 9 and 10.
  const qreal mid = x - w / 2 + w / 2.0;
  painter.drawLine(QLineF(mid, y0, mid, y1));
  painter.restore();
}

int width_of(const QPainter& painter, int pen_width) {
  return pen_width > 0 ? pen_width : std::max(1, painter.pen().width());
}

}  // namespace

void DrawGradientRect(QPainter& painter, const QRect& rect,
                      const StyleFill& fill, bool vertical) {
  int segs = 0;
  while (segs < StyleFill::kMaxSegments && fill.segments[segs].part != 0)
    ++segs;
  // The colour after the last part is read below as segments[segs], so segs must stay inside the
  // array.
  DEMAND_IN("DrawGradientRect", segs < StyleFill::kMaxSegments,
            "nSegs < MAX_GRSEGS");
  if (segs == 0) {
    painter.fillRect(rect, fill.base);
    return;
  }
  const QPointF from = rect.topLeft();
  const QPointF to = vertical ? QPointF(rect.left(), rect.top() + rect.height())
                              : QPointF(rect.left() + rect.width(), rect.top());
  QLinearGradient g(from, to);
  qreal at = 0;
  for (int k = 0; k < segs; ++k) {
    g.setColorAt(at, fill.segments[k].color);
    // Parts 30 and 20 put colour 0 at 0, colour 1 at 0.3 and colour 2 at 1.0: the last segment
    // runs to the end whatever its part says.
    at = k + 1 == segs ? 1.0 : std::min<qreal>(1.0, at + fill.segments[k].part / 100.0);
  }
  g.setColorAt(1.0, fill.segments[segs].color);
  painter.fillRect(rect, g);
}

void DrawVerticalRule(QPainter& painter, const QRect& rect, int pen_width) {
  const int w = width_of(painter, pen_width);
  // Adding w / 2 cancels the shift in pen_band: left 10, width 50 and w 3 pass 61, which covers
  // columns 60 to 62.
  pen_band(painter, rect.left() + rect.width() + w / 2, w, rect.top(),
           rect.top() + rect.height());
}

void DrawDoubleRule(QPainter& painter, const QRect& rect, int width,
                    int pen_width, bool paper) {
  const int w = width_of(painter, pen_width);
  const int x = rect.left() + rect.width();
  const int y0 = rect.top(), y1 = rect.top() + rect.height();
  // The strip is filled before the rules are drawn, or the fill would cover them.
  if (!paper)
    painter.fillRect(QRect(x, y0, width, y1 - y0), painter.background());
  pen_band(painter, x + w / 2, w, y0, y1);
  pen_band(painter, x + width - w / 2 - 1, w, y0, y1);
}

// ---------------------------------------------------------------- paper

PrintBitmap::~PrintBitmap() {
  // A holder destroyed before EndPrintBitmap drops its picture; nothing reaches the page.
  if (m_painter) m_painter->end();
}

QPainter& BeginPrintBitmap(PrintBitmap& holder, QPainter& painter,
                           const QRect& rect, bool paper) {
  DEMAND(!holder.active());
  // The holder stays inactive here, which makes the matching EndPrintBitmap a no-op, so callers
  // can pair the calls in both cases.
  if (!paper) return painter;
  // At least one pixel each way, since a null image cannot be painted on: at a scale of 15, 3000
  // by 10 becomes 200 by 1.
  const QSize size(std::max(1, rect.width() / kPrintScale),
                   std::max(1, rect.height() / kPrintScale));
  // Only the address is kept, so the page's painter must live until EndPrintBitmap.
  holder.m_target = &painter;
  holder.m_rect = rect;
  holder.m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  const QBrush& bg = painter.background();
  // A new QImage has undefined pixels, so it is filled even when the painter has no background
  // brush.
  holder.m_image.fill(bg.style() == Qt::NoBrush ? QColor(Qt::white)
                                                : bg.color());
  holder.m_painter = std::make_unique<QPainter>(&holder.m_image);
  return *holder.m_painter;
}

void EndPrintBitmap(PrintBitmap& holder) {
  if (!holder.m_painter) return;
  holder.m_painter->end();
  holder.m_painter.reset();
  holder.m_target->drawImage(holder.m_rect, holder.m_image);
  holder.m_image = QImage();
  holder.m_target = nullptr;
}

// ---------------------------------------------------------------- images

bool ImageStrip::load(int bitmap_id, int count) {
  return load(QImage(QStringLiteral(":/quarnel/images/%1.png").arg(bitmap_id)),
              count);
}

bool ImageStrip::load(const QImage& picture, int count) {
  *this = ImageStrip();
  if (picture.isNull() || count < 1) return false;
  m_pixmap = QPixmap::fromImage(picture);
  m_pixmap.setMask(
      m_pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF), Qt::MaskInColor));
  m_count = count;
  // Integer division: a picture 100 wide cut in 3 gives images of 33, and its last column is not
  // used.
  m_size = QSize(m_pixmap.width() / count, m_pixmap.height());
  return true;
}

void ImageStrip::draw(QPainter& painter, int index, int x, int y) const {
  // An empty strip has count 0, so this test also rejects every index on it.
  if (index < 0 || index >= m_count) return;
  painter.drawPixmap(x, y, m_pixmap, index * m_size.width(), 0,
                     m_size.width(), m_size.height());
}

QPixmap ImageStrip::image(int index) const {
  if (index < 0 || index >= m_count) return {};
  return m_pixmap.copy(index * m_size.width(), 0, m_size.width(),
                       m_size.height());
}

bool CreateImageListFromBitmap(ImageStrip& strip, QSize& size, int bitmap_id,
                               int count) {
  const bool ok = strip.load(bitmap_id, count);
  // After a failed load the strip has been reset, so size becomes an invalid QSize.
  size = strip.image_size();
  return ok;
}
