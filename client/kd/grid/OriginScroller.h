// OriginScroller: middle-button automatic scrolling. A marker sits where
// the middle button was pressed; while it is shown, each timer tick asks
// the owner to move the first visible line by a delta that grows with the
// pointer's distance above or below the marker. A click or Esc ends it.
//
// The marker is a small child widget of the window it scrolls; it grabs
// the mouse and the keyboard while it runs.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_ORIGINSCROLLER_H_
#define QUARNEL_CLIENT_KD_GRID_ORIGINSCROLLER_H_

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>

class OriginScroller : public QWidget {
 public:
  // Pixels around the marker in which nothing scrolls.
  static constexpr int kDeadZone = 10;
  static constexpr int kTickMs = 50;

  // update(delta) moves the first visible line by delta lines; end() runs
  // once when scrolling stops.
  OriginScroller(QWidget* parent, std::function<void(int)> update,
                 std::function<void()> end = {});
  ~OriginScroller() override;

  // Shows the marker at origin (parent coordinates) and starts.
  void Start(const QPoint& origin);
  void Stop();
  bool running() const { return m_timer.isActive(); }

  // The line delta for a pointer dy pixels below the marker (negative
  // above): 0 in the dead zone, then one more line for every further 24
  // pixels.
  static int DeltaFor(int dy);
  // One tick with the pointer at pos (parent coordinates); tests call it
  // directly.
  void Tick(const QPoint& pos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(int)> m_update;
  std::function<void()> m_end;
  QPoint m_origin;
  QTimer m_timer;
};

#endif  // QUARNEL_CLIENT_KD_GRID_ORIGINSCROLLER_H_
