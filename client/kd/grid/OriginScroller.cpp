/*
 * Runs automatic scrolling from a marker widget. Start places the marker, grabs the input and
 * starts a timer; each tick reads the pointer's position, turns its height relative to the origin
 * into lines and hands them to the update callback. Stop undoes all this and calls the end
 * callback.
 */
#include "client/kd/grid/OriginScroller.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace {
constexpr int kSize = 24;
constexpr int kPixelsPerLine = 24;
}  // namespace

OriginScroller::OriginScroller(QWidget* parent, std::function<void(int)> update,
                               std::function<void()> end)
    : QWidget(parent), m_update(std::move(update)), m_end(std::move(end)) {
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  hide();
  m_timer.setInterval(kTickMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
    // The pointer is polled, so scrolling goes on while the mouse rests. It is mapped to the
    // parent because m_origin is in the parent's coordinates.
    Tick(parentWidget()->mapFromGlobal(QCursor::pos()));
  });
}

OriginScroller::~OriginScroller() = default;

void OriginScroller::Start(const QPoint& origin) {
  m_origin = origin;
  move(origin - QPoint(kSize / 2, kSize / 2));
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  grabMouse(Qt::SizeVerCursor);
  grabKeyboard();
  m_timer.start();
}

void OriginScroller::Stop() {
  // A second Stop, or one before any Start, returns here, so the end callback runs once per run.
  if (!m_timer.isActive() && isHidden()) return;
  m_timer.stop();
  releaseMouse();
  releaseKeyboard();
  hide();
  if (m_end) m_end();
}

int OriginScroller::DeltaFor(int dy) {
  const int distance = std::abs(dy) - kDeadZone;
  if (distance <= 0) return 0;
  // At 11 pixels the distance is 1 and the result 1 line; at 34 it is 24, giving 2. The sign is
  // put back afterwards, so -34 gives -2.
  const int lines = 1 + distance / kPixelsPerLine;
  return dy < 0 ? -lines : lines;
}

void OriginScroller::Tick(const QPoint& pos) {
  const int delta = DeltaFor(pos.y() - m_origin.y());
  if (delta != 0 && m_update) m_update(delta);
}

void OriginScroller::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkGray, 1));
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawEllipse(QRectF(0.5, 0.5, kSize - 1, kSize - 1));
  p.setBrush(Qt::darkGray);
  const qreal c = kSize / 2.0;
  p.drawPolygon(QPolygonF({QPointF(c, 3), QPointF(c - 4, 8), QPointF(c + 4, 8)}));
  p.drawPolygon(QPolygonF({QPointF(c, kSize - 3), QPointF(c - 4, kSize - 8),
                           QPointF(c + 4, kSize - 8)}));
  p.drawEllipse(QPointF(c, c), 1.5, 1.5);
}

void OriginScroller::mousePressEvent(QMouseEvent* event) {
  event->accept();
  Stop();
}

void OriginScroller::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape) Stop();
}
