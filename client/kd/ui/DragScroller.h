// CDragscroller: scrolls a grid by lines while the mouse drags near (or
// past) the edges of its viewport, faster the deeper the mouse is in the
// margin and faster again once it has stayed in one direction a while.
//
// The grid is any QAbstractScrollArea; its scroll bars take one line step
// per tick. The settings "Settings"/"AutoscrollRepeat", "AutoscrollAccelCt",
// "AutoscrollMargin" and "AutoscrollLag" are read at each Start.
//
// Ownership: the scroller does not own the grid, and forgets it when the
// grid goes. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_DRAGSCROLLER_H_
#define QUARNEL_CLIENT_KD_UI_DRAGSCROLLER_H_

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QAbstractScrollArea;

class CDragscroller : public QObject {
 public:
  enum Direction { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

  CDragscroller();
  ~CDragscroller() override;
  CDragscroller(const CDragscroller&) = delete;
  CDragscroller& operator=(const CDragscroller&) = delete;

  void Start(QAbstractScrollArea* grid);
  // Scrolls near the edges of area (viewport coordinates) instead of the
  // whole viewport's.
  void Start(QAbstractScrollArea* grid, const QRect& area);
  // The mouse at (x, y) in the viewport's coordinates, while dragging.
  void Track(int x, int y);
  // Stops the timer (the next Start and Track begin afresh).
  void Stop();

  // One tick of the timer: scrolls and sets the next delay.
  void OnTimer();

  bool active() const { return active_; }
  bool ticking() const { return timer_.isActive(); }
  // The delay the timer runs with now (ms).
  int next_delay() const { return timer_.interval(); }
  int directions() const { return dirs_; }

 private:
  QPointer<QAbstractScrollArea> grid_;
  QRect client_;
  int repeat_ms_ = 250;
  int accel_count_ = 4;
  int margin_ = 5;
  int lag_ms_ = 250;
  bool active_ = false;
  QTimer timer_;
  int dirs_ = 0;
  int last_dirs_ = 0;
  int interval_ms_ = 0;
  int same_count_ = 0;
};

#endif  // QUARNEL_CLIENT_KD_UI_DRAGSCROLLER_H_
