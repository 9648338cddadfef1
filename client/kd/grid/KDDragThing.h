// CKDDragThing: the picture a row drag carries over the grid, and the
// slide of a drop.
//
// The picture is a child of the grid's viewport that floats above the
// lines and the header (a window of its own could not be placed on every
// desktop). The grid draws the dragged line into it between BeginImage
// and EndImage; StartDrag shows it, MoveDrag moves it, EndDrag removes it.
//
// Animate plays a drop: a still picture of the band of lines slides by
// the animation's distance in its steps, one per timer tick, the strip it
// uncovers filled, while the dragged picture travels to its drop place.
// The grid has already moved the row meanwhile; when the slide ends the
// still goes and the real lines show. An EndDrag during the slide takes
// effect when it ends.
//
// Neither widget takes the mouse: it stays with the viewport.
//
// Ownership: the viewport owns both widgets; the drag thing deletes the
// still with itself.
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_KDDRAGTHING_H_
#define QUARNEL_CLIENT_KD_GRID_KDDRAGTHING_H_

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "client/kd/grid/model/GridHost.h"

class CKDDragThing : public QWidget {
 public:
  explicit CKDDragThing(QWidget* viewport);
  ~CKDDragThing() override;
  CKDDragThing(const CKDDragThing&) = delete;
  CKDDragThing& operator=(const CKDDragThing&) = delete;

  // A painter over a fresh picture of rect's size, its origin at the
  // picture's top left. Valid until EndImage.
  QPainter& BeginImage(const QRect& rect);
  void EndImage();
  // Shows the picture with its top left at (x, y) of the viewport.
  void StartDrag(int x, int y);
  void MoveDrag(int x, int y);
  // Hides or shows it again (only when there is a picture).
  void ShowDrag(bool show);
  // Gone, with its picture (after a running slide).
  void EndDrag();
  bool dragging() const { return !m_image.isNull(); }
  const QPixmap& image() const { return m_image; }

  // Plays the slide of band (a still of the viewport's band, taken before
  // the row moved); fill paints the uncovered strip. done runs once when
  // it ended.
  void Animate(const RowDropAnimation& animation, const QPixmap& band,
               const QColor& fill, std::function<void()> done);
  bool animating() const { return m_timer.isActive(); }
  // Ends a running slide at once (a new drag begins).
  void FinishAnimation();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Still;
  void Step();

  QPixmap m_image;
  std::optional<QPainter> m_painter;
  QPointer<Still> m_still;
  QTimer m_timer;
  RowDropAnimation m_animation;
  int m_step = 0;
  bool m_end_after = false;
  std::function<void()> m_done;
};

// The raised-and-sunken frame of the drag picture, on the sides asked for.
void DrawBumpEdge(QPainter& painter, const QRect& rect, bool left, bool top,
                  bool right, bool bottom);

#endif  // QUARNEL_CLIENT_KD_GRID_KDDRAGTHING_H_
