/*
 * Floats a picture over a viewport while something is dragged, and on the drop slides it and a
 * snapshot of the rows into place. The picture is painted between BeginImage and EndImage, then
 * shown by StartDrag, moved by MoveDrag and dropped by EndDrag. Animate hands control to a
 * repeating timer whose ticks run Step until the last one calls the completion callback. Both
 * widgets let mouse events through to what lies beneath.
 */
#include "client/kd/grid/KDDragThing.h"

#include <QPaintEvent>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

// The band as it looked before the drop, shifted by the slide so far.
class CKDDragThing::Still : public QWidget {
 public:
  explicit Still(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Holds because paintEvent fills the whole rectangle first; the strip the shifted band
    // uncovers shows m_fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }
  void Set(const QPixmap& band, const QColor& fill) {
    m_band = band;
    m_fill = fill;
    m_offset = 0;
  }
  void SetOffset(int offset) {
    m_offset = offset;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), m_fill);
    p.drawPixmap(0, m_offset, m_band);
  }

 private:
  QPixmap m_band;
  QColor m_fill;
  int m_offset = 0;
};

CKDDragThing::CKDDragThing(QWidget* viewport) : QWidget(viewport) {
  setObjectName(QStringLiteral("dragthing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  m_still = new Still(viewport);
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
}

// The still is a child of the viewport, not of this widget, so it needs its own delete; the
// pointer is null if the viewport destroyed it first.
CKDDragThing::~CKDDragThing() { delete m_still.data(); }

QPainter& CKDDragThing::BeginImage(const QRect& rect) {
  FinishAnimation();
  // A painter must let go of the pixmap before that pixmap is replaced.
  m_painter.reset();
  // At least 1 by 1, since an empty pixmap is null and StartDrag would ignore it.
  m_image = QPixmap(std::max(1, rect.width()), std::max(1, rect.height()));
  m_image.fill(Qt::transparent);
  m_painter.emplace(&m_image);
  return *m_painter;
}

void CKDDragThing::EndImage() { m_painter.reset(); }

void CKDDragThing::StartDrag(int x, int y) {
  if (m_image.isNull()) return;
  setGeometry(x, y, m_image.width(), m_image.height());
  raise();
  show();
}

void CKDDragThing::MoveDrag(int x, int y) { move(x, y); }

void CKDDragThing::ShowDrag(bool show) {
  if (!m_image.isNull()) setVisible(show);
}

void CKDDragThing::EndDrag() {
  if (animating()) {
    // The slide still needs the picture, so the last Step does the clean-up.
    m_end_after = true;
    return;
  }
  m_painter.reset();
  hide();
  m_image = QPixmap();
}

void CKDDragThing::Animate(const RowDropAnimation& a, const QPixmap& band,
                           const QColor& fill, std::function<void()> done) {
  FinishAnimation();
  m_animation = a;
  m_step = 0;
  m_end_after = false;
  m_done = std::move(done);
  m_still->Set(band, fill);
  m_still->setGeometry(a.band.left, a.band.top, a.band.width(),
                       a.band.height());
  m_still->show();
  m_still->raise();
  // Raised after the still, so the picture stays above the sliding band.
  raise();
  m_timer.start(std::max(0, a.step_ms));
}

// Runs the remaining steps at once, so the completion callback is still called.
void CKDDragThing::FinishAnimation() {
  while (animating()) Step();
}

void CKDDragThing::Step() {
  const RowDropAnimation& a = m_animation;
  const int steps = std::max(1, a.steps);
  ++m_step;
  const bool last = m_step >= steps;
  // With distance -50, step_px 20 and steps 3 the offsets are -20, -40, -50: the last step lands
  // exactly, whatever step_px gives.
  const int moved = last ? std::abs(a.distance)
                         : std::min(std::abs(a.distance), m_step * a.step_px);
  m_still->SetOffset(a.distance < 0 ? -moved : moved);
  move(a.image_from.x + (a.image_to.x - a.image_from.x) * m_step / steps,
       a.image_from.y + (a.image_to.y - a.image_from.y) * m_step / steps);
  if (!last) return;
  m_timer.stop();
  m_still->hide();
  m_still->Set(QPixmap(), QColor());
  if (m_end_after) EndDrag();
  m_end_after = false;
  // Moved out before the call, so the callback may set a new m_done by starting another animation.
  if (std::function<void()> done = std::move(m_done)) done();
}

void CKDDragThing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, m_image);
}

void DrawBumpEdge(QPainter& p, const QRect& r, bool left, bool top,
                  bool right, bool bottom) {
  const QPalette pal;
  const auto ring = [&](const QRect& q, const QColor& top_left,
                        const QColor& bottom_right) {
    // Bottom and right come last and own the corners they share with top and left.
    if (top) p.fillRect(q.left(), q.top(), q.width(), 1, top_left);
    if (left) p.fillRect(q.left(), q.top(), 1, q.height(), top_left);
    if (bottom) p.fillRect(q.left(), q.bottom(), q.width(), 1, bottom_right);
    if (right) p.fillRect(q.right(), q.top(), 1, q.height(), bottom_right);
  };
  // Raised outside, sunken inside; an inner ring keeps to the sides drawn.
  ring(r, pal.color(QPalette::Midlight), pal.color(QPalette::Shadow));
  const QRect inner = r.adjusted(left ? 1 : 0, top ? 1 : 0, right ? -1 : 0,
                                 bottom ? -1 : 0);
  ring(inner, pal.color(QPalette::Dark), pal.color(QPalette::Light));
}
