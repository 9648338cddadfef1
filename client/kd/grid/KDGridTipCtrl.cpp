#include "client/kd/grid/KDGridTipCtrl.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <map>

#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"

std::string CKDGridTipCtrl::GetTipText() { return m_grid.mouse().GetHoverTipText(); }

namespace {

constexpr int kSize = 32;

// Black with a white edge, to show on any background.
void DrawShape(QPainter& p, const QPolygon& shape) {
  p.setPen(Qt::white);
  p.setBrush(Qt::black);
  p.drawPolygon(shape);
}

// The pointer every selection cursor shares, its tip at (1, 1).
void DrawPointer(QPainter& p) {
  DrawShape(p, QPolygon({QPoint(1, 1), QPoint(1, 17), QPoint(5, 13),
                         QPoint(8, 20), QPoint(10, 19), QPoint(7, 12),
                         QPoint(12, 12)}));
}

// A plus: Ctrl adds to the selection.
void DrawPlus(QPainter& p, int x, int y) {
  p.fillRect(x - 2, y - 5, 5, 11, Qt::white);
  p.fillRect(x - 5, y - 2, 11, 5, Qt::white);
  p.fillRect(x - 1, y - 4, 3, 9, Qt::black);
  p.fillRect(x - 4, y - 1, 9, 3, Qt::black);
}

// A small frame of cells: Shift spans a range.
void DrawRange(QPainter& p, int x, int y) {
  p.setPen(Qt::white);
  p.setBrush(Qt::white);
  p.drawRect(x - 1, y - 1, 12, 10);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(x, y, 10, 8);
  p.drawLine(x + 5, y, x + 5, y + 8);
  p.drawLine(x, y + 4, x + 10, y + 4);
}

QCursor Draw(int id) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  int hot_x = 1;
  int hot_y = 1;
  switch (id) {
    case kCursorMargin: {
      // A thick arrow pointing right, at the cell it selects.
      DrawShape(p, QPolygon({QPoint(2, 7), QPoint(10, 7), QPoint(10, 3),
                             QPoint(17, 10), QPoint(10, 17), QPoint(10, 13),
                             QPoint(2, 13)}));
      hot_x = 17;
      hot_y = 10;
      break;
    }
    case kCursorSeq: {
      // Up and down: the row can be dragged to another place.
      DrawShape(p, QPolygon({QPoint(8, 1), QPoint(14, 7), QPoint(10, 7),
                             QPoint(10, 17), QPoint(14, 17), QPoint(8, 23),
                             QPoint(2, 17), QPoint(6, 17), QPoint(6, 7),
                             QPoint(2, 7)}));
      hot_x = 8;
      hot_y = 12;
      break;
    }
    case kCursorAddCell:
      DrawPointer(p);
      DrawPlus(p, 17, 18);
      break;
    case kCursorExtendCells:
      DrawPointer(p);
      DrawRange(p, 13, 16);
      break;
    default:  // kCursorAddRange
      DrawPointer(p);
      DrawRange(p, 13, 16);
      DrawPlus(p, 25, 25);
      break;
  }
  p.end();
  return QCursor(pixmap, hot_x, hot_y);
}

}  // namespace

const QCursor& GridCursorFor(int id) {
  // Never freed: cursors destroyed after the application object are unsafe.
  static auto* cursors = new std::map<int, QCursor>();
  auto it = cursors->find(id);
  if (it != cursors->end()) return it->second;
  QCursor c;
  switch (id) {
    case kCursorSizeColumn: c = QCursor(Qt::SplitHCursor); break;
    case kCursorHand: c = QCursor(Qt::PointingHandCursor); break;
    case kCursorDrag: c = QCursor(Qt::DragMoveCursor); break;
    case kCursorNoDrop: c = QCursor(Qt::ForbiddenCursor); break;
    case kCursorIBeam: c = QCursor(Qt::IBeamCursor); break;
    case kCursorMargin:
    case kCursorSeq:
    case kCursorAddCell:
    case kCursorExtendCells:
    case kCursorAddRange: c = Draw(id); break;
    default: c = QCursor(Qt::ArrowCursor); break;
  }
  return cursors->emplace(id, c).first->second;
}
