/*
 * Draws the grid's column header and turns mouse gestures on it into listener calls. Item data is
 * a copy of the grid's vields, so it has to be rebuilt or updated after they change; painting, hit
 * testing and divider search then all walk the same widths from the left. A press picks a mode
 * (divider track, or press that may become a drag), moves advance it, and the release reports the
 * result. The header itself changes no column: width, order and selection are left to the
 * listener.
 */
#include "client/kd/grid/KDGHeader.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"

namespace {

QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

CKDGHeader::CKDGHeader(CKDGrid& grid, QWidget* parent)
    : QWidget(parent), m_grid(grid) {
  // Without tracking, Qt sends moves only while a button is down, and the hot item and the divider
  // cursor would not follow the mouse.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to cover every pixel of the exposed area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_sort_images.load(280, 4);
  m_sort_size = m_sort_images.image_size();
}

CKDGHeader::~CKDGHeader() = default;

void CKDGHeader::set_style(CStyleBox* style) {
  m_style = style;
  // The cached blank width belongs to the old style's font; -1 makes space_width measure again.
  m_space_width = -1;
  update();
}

// Width of two blanks, measured once per style. Without a style it answers 0 and leaves the cache
// unset, so a later style still gets measured.
int CKDGHeader::space_width() {
  if (m_space_width < 0 && m_style != nullptr)
    m_space_width =
        2 * QFontMetrics(m_style->get_font(sk::HeaderFont)).horizontalAdvance(' ');
  return std::max(0, m_space_width);
}

CKDGHeader::Item CKDGHeader::MakeItem(int vield) const {
  Item item;
  const CKDGVield& v = m_grid.GetVield(vield);
  // The item includes its rule's width, so item edges match the column plus its separator, not the
  // bare vield width.
  item.width = v.width + m_grid.GetRuleWidth(v.rule);
  item.text = m_grid.GetVieldName(vield);
  item.align = v.viewer().GetAlignment();
  item.rule = v.rule;
  int place = 0, direction = 0;
  // Only the first sort key shows a mark; columns sorted at later places keep image -1.
  if (m_grid.GetSortPosition(vield, place, direction) && place == 0)
    item.image = direction > 0 ? 0 : 1;
  return item;
}

void CKDGHeader::RebuildItems() {
  m_items.clear();
  m_total = 0;
  for (int i = 0; i < m_grid.VieldCount(); ++i) {
    m_items.push_back(MakeItem(i));
    m_total += m_items.back().width;
  }
  UpdateFiller();
  // The hot index may point past the end once vields are gone.
  if (m_hot >= item_count()) m_hot = -1;
  update();
}

// Drops the old filler and appends one for the space left. m_total counts vield items only: with
// widths 100 and 80 in a 300 pixel header the filler gets 120. When the vields already reach the
// right edge there is no filler, so callers can't assume the last item is one.
void CKDGHeader::UpdateFiller() {
  const int vields = m_grid.VieldCount();
  if (static_cast<int>(m_items.size()) > vields)
    m_items.resize(static_cast<size_t>(vields));
  const int rest = width() - m_total;
  if (rest > 0) {
    Item& filler = m_items.emplace_back();
    filler.width = rest;
    filler.text.assign(1, ' ');
    filler.rule = kFillerRule;
  }
}

void CKDGHeader::UpdateItem(int i) {
  if (i < 0 || i >= m_grid.VieldCount() || i >= item_count()) return;
  Item& item = m_items[static_cast<size_t>(i)];
  // m_total is a running sum, so the old width has to come off before the item is replaced; the
  // filler is then fitted to the new sum.
  m_total -= item.width;
  item = MakeItem(i);
  m_total += item.width;
  UpdateFiller();
  update();
}

QRect CKDGHeader::ItemRect(int i) const {
  if (i < 0 || i >= item_count()) return {};
  int x = 0;
  for (int k = 0; k < i; ++k) x += m_items[static_cast<size_t>(k)].width;
  return QRect(x, 0, m_items[static_cast<size_t>(i)].width, height());
}

void CKDGHeader::InvalidateItem(int i) {
  const QRect r = ItemRect(i);
  if (!r.isEmpty()) update(r);
}

int CKDGHeader::ItemAt(int x) const {
  int left = 0;
  for (int i = 0; i < item_count(); ++i) {
    const int w = m_items[static_cast<size_t>(i)].width;
    // Half-open ranges give a shared edge to the right-hand item, and an item of width 0 is never
    // hit.
    if (x >= left && x < left + w) return i;
    left += w;
  }
  return -1;
}

bool CKDGHeader::HitTestItem(const QPoint& point, int& i) const {
  i = -1;
  if (point.y() < 0 || point.y() >= height()) return false;
  const int at = ItemAt(point.x());
  if (at < 0 || m_items[static_cast<size_t>(at)].rule == kFillerRule) return false;
  i = at;
  return true;
}

int CKDGHeader::DividerAt(int x) const {
  int right = 0;
  int found = -1;
  for (int i = 0; i < item_count(); ++i) {
    const Item& item = m_items[static_cast<size_t>(i)];
    if (item.rule == kFillerRule) break;
    right += item.width;
    // The search goes on after a match, so the rightmost divider in reach wins. With right edges
    // at 100 and 106, x = 103 is within 4 of both and yields the second item. This also lets a
    // column of width 0 be grabbed and pulled open again.
    if (std::abs(x - right) <= kDividerGrip) found = i;
  }
  return found;
}

int CKDGHeader::MeasureItemWidth(int i) {
  if (i < 0 || i >= item_count() || m_style == nullptr) return 0;
  const Item& item = m_items[static_cast<size_t>(i)];
  const QFontMetrics fm(m_style->get_font(sk::HeaderFont));
  // space_width is already two blanks, so doubling it gives the four.
  int w = fm.horizontalAdvance(qstr(item.text)) + 2 * space_width();
  if (item.image >= 0) w += m_sort_size.width();
  return w;
}

// Adds the mouse's travel to the item's current width, so the offset at which the divider was
// grabbed is kept: width 100, pressed at 98, now at 128 gives 130. This holds only while the item
// keeps its width during the track; a resize in between would count the travel twice.
int CKDGHeader::TrackWidth(const QPoint& p) const {
  return std::max(0, ItemRect(m_press_item).width() + p.x() - m_press_point.x());
}

void CKDGHeader::SetHot(int hot) {
  if (hot == m_hot) return;
  const int old = m_hot;
  m_hot = hot;
  // Either value may be -1 or -2; ItemRect answers an empty rectangle for those and nothing is
  // repainted.
  InvalidateItem(old);
  InvalidateItem(hot);
}

void CKDGHeader::DrawItem(int i, QPainter& painter, const QRect& rect) {
  if (m_style == nullptr || i < 0 || i >= item_count()) return;
  CStyleBox& style = *m_style;
  const Item& item = m_items[static_cast<size_t>(i)];
  if (item.rule == kFillerRule) {
    painter.fillRect(rect, style.get_color(sk::FakeBgColor));
    return;
  }
  const bool hot = i == m_hot && m_mode != Mode::kTrack;
  const bool focused = m_grid.paint_state().active();
  int fill = hot ? sk::HeaderHiFill : sk::HeaderFill;
  // Comes after the hot choice, so a selected column keeps its selection fill under the mouse.
  if (focused && m_grid.selection().columns().test(i)) fill = sk::HeaderSelFill;
  DrawGradientRect(painter, rect, style.get_fill(fill), true);

  // QRect::right() is one less than left + width; this is the exclusive edge, and it moves left
  // past the rule so that the label stays clear of it.
  int right = rect.left() + rect.width();
  if (item.rule == 1) {
    const QPen& pen = style.get_pen(sk::ColPen);
    // The pen is centred on its line, so it is set back by half its width: width 1 draws at right
    // - 1, width 3 at right - 2.
    const int cut = std::max(1, pen.width()) / 2 + 1;
    DrawPenLineV(painter, pen, right - cut, rect.top(), rect.bottom() + 1);
    right -= cut;
  } else if (item.rule == 2) {
    const QPen& pen = style.get_pen(sk::SeqPen);
    const int dbl = style.get_int(sk::DblLineWidth);
    DrawPenLineV(painter, pen, right - dbl, rect.top(), rect.bottom() + 1);
    DrawPenLineV(painter, pen, right - 1, rect.top(), rect.bottom() + 1);
    right -= dbl;
  }
  if (focused && m_grid.selection().focus_line() < 0 && m_grid.selection().focus_vield() == i)
    DrawFocusRect(painter, QRect(rect.left(), 0, right - rect.left(),
                                 rect.height() + 1));

  QRect box(rect.left(), rect.top(), right - rect.left(), rect.height());
  style.deflate_rect(box, sk::ValMargins);
  if (box.width() <= 0 || box.height() <= 0) return;
  const QFont& font =
      style.get_font(hot ? sk::HeaderFontEmph : sk::HeaderFont);
  const QFontMetrics fm(font);
  const QString label = qstr(item.text);
  const int image_w = item.image >= 0 ? m_sort_size.width() : 0;
  // Label and sort mark are aligned as one block, the label at its left and the mark at its right
  // end.
  const int block_w = fm.horizontalAdvance(label) + image_w;
  unsigned flags = kArClip | kArCenterV;
  if (item.align == kAlignCenter) flags |= kArCenterH;
  else if (item.align == kAlignRight) flags |= kArRight;
  const QRect block = AlignRect(box, block_w, fm.height(), flags);
  painter.save();
  painter.setClipRect(box);
  painter.setFont(font);
  painter.setPen(style.get_color(hot ? sk::HeaderHiTextColor
                                     : sk::HeaderTextColor));
  painter.drawText(QRect(block.left(), block.top(), block.width() - image_w,
                         block.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   label);
  if (item.image >= 0) {
    const int x = block.left() + block.width() - image_w;
    const int y = rect.top() + (rect.height() - m_sort_size.height()) / 2;
    // Images 0 and 1 are the normal marks, 2 and 3 the hot ones in the same order.
    m_sort_images.draw(painter, item.image + (hot ? 2 : 0), x, y);
  }
  painter.restore();
}

void CKDGHeader::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (m_style == nullptr) {
    painter.fillRect(event->rect(), palette().window());
    return;
  }
  int x = 0;
  for (int i = 0; i < item_count(); ++i) {
    const QRect r(x, 0, m_items[static_cast<size_t>(i)].width, height());
    x += r.width();
    if (r.intersects(event->rect())) DrawItem(i, painter, r);
  }
  if (x < width())
    painter.fillRect(QRect(x, 0, width() - x, height()),
                     m_style->get_color(sk::FakeBgColor));
  if (m_mode == Mode::kDrag && m_drop_x >= 0)
    painter.fillRect(QRect(m_drop_x - 1, 0, 3, height()),
                     m_style->get_color(sk::HeaderHiTextColor));
}

void CKDGHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateFiller();
}

void CKDGHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  m_press_point = p;
  // Dividers are tested before items, since their grip zone overlaps the items on both sides.
  const int divider = DividerAt(p.x());
  if (divider >= 0) {
    m_mode = Mode::kTrack;
    m_press_item = divider;
    update();
    if (m_listener)
      m_listener->OnHeaderBeginTrack(divider, ItemRect(divider).width());
    return;
  }
  int i = -1;
  if (HitTestItem(p, i)) {
    m_mode = Mode::kPress;
    m_press_item = i;
  }
}

void CKDGHeader::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  switch (m_mode) {
    case Mode::kTrack:
      if (m_listener)
        m_listener->OnHeaderTrack(m_press_item, TrackWidth(p));
      return;
    case Mode::kPress:
      // Smaller movements stay a press, so a slightly shaky click is still reported as a click.
      // Once past the distance, the same move falls through and places the drop mark.
      if ((p - m_press_point).manhattanLength() >=
          QApplication::startDragDistance())
        m_mode = Mode::kDrag;
      else
        return;
      [[fallthrough]];
    case Mode::kDrag: {
      int i = -1;
      // The fixed height keeps the drag going when the mouse strays above or below the header.
      // Left of the header means the first position; the filler or anything beyond means the last.
      if (!HitTestItem(QPoint(p.x(), height() / 2), i))
        i = p.x() < 0 ? 0 : m_grid.VieldCount() - 1;
      const QRect r = ItemRect(std::max(0, i));
      // The dragged column ends up at the target's position, so moving right puts it behind the
      // target: of A, B, C, dropping A on C gives B, C, A and the mark stands at C's right edge.
      // Moving left puts it in front.
      m_drop_x = i > m_press_item ? r.left() + r.width() : r.left();
      update();
      return;
    }
    case Mode::kNone: {
      int i = -1;
      SetHot(HitTestItem(p, i) ? i : -1);
      setCursor(DividerAt(p.x()) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
      return;
    }
  }
}

void CKDGHeader::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  const Mode mode = m_mode;
  const int item = m_press_item;
  // The state is cleared before the listener is called, so a listener that rebuilds or queries the
  // header finds it idle.
  m_mode = Mode::kNone;
  m_press_item = -1;
  m_drop_x = -1;
  update();
  if (m_listener == nullptr || item < 0) return;
  switch (mode) {
    case Mode::kTrack: {
      // TrackWidth reads m_press_item, which was just cleared, so it is put back for this one
      // call.
      m_press_item = item;
      const int width = TrackWidth(p);
      m_press_item = -1;
      m_listener->OnHeaderEndTrack(item, width);
      return;
    }
    case Mode::kPress:
      m_listener->OnHeaderItemClick(item, event->modifiers());
      return;
    case Mode::kDrag: {
      int order = -1;
      if (!HitTestItem(QPoint(p.x(), height() / 2), order))
        order = p.x() < 0 ? 0 : m_grid.VieldCount() - 1;
      m_listener->OnHeaderEndDrag(item, std::clamp(order, 0, std::max(0, m_grid.VieldCount() - 1)));
      return;
    }
    case Mode::kNone:
      return;
  }
}

void CKDGHeader::mouseDoubleClickEvent(QMouseEvent* event) {
  const int divider = DividerAt(event->position().toPoint().x());
  if (event->button() == Qt::LeftButton && divider >= 0 && m_listener) {
    // The release that follows a double-click then finds no mode and no pressed item, and reports
    // nothing.
    m_mode = Mode::kNone;
    m_listener->OnHeaderDividerDblClick(divider);
    return;
  }
  // Qt sends a double-click in place of the second press; handling it as a press keeps fast
  // repeated clicks and drags working.
  mousePressEvent(event);
}

void CKDGHeader::leaveEvent(QEvent* event) {
  SetHot(-2);
  QWidget::leaveEvent(event);
}
