/*
 * Turns mouse positions during a drag into repeated single steps of a grid's scroll bars. Start
 * reads the settings and arms the scroller, Track works out directions and a base interval from
 * each mouse position, and OnTimer scrolls and starts the single-shot timer again. Ticks therefore
 * go on while the mouse rests in the margin, until Track sees it leave or Stop is called.
 */
#include "client/kd/ui/DragScroller.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "client/kd/base/SettingKeys.h"
#include "core/tls.h"

CDragscroller::CDragscroller() {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CDragscroller::~CDragscroller() { Stop(); }

void CDragscroller::Start(QAbstractScrollArea* grid) {
  grid_ = grid;
  client_ = grid != nullptr ? grid->viewport()->rect() : QRect();
  repeat_ms_ = GetSetting(settings::kAutoscrollRepeat);
  accel_count_ = GetSetting(settings::kAutoscrollAccelCt);
  margin_ = GetSetting(settings::kAutoscrollMargin);
  lag_ms_ = GetSetting(settings::kAutoscrollLag);
  active_ = true;
}

void CDragscroller::Start(QAbstractScrollArea* grid, const QRect& area) {
  Start(grid);
  // Must follow Start(grid), which sets client_ to the whole viewport.
  client_ = area;
}

void CDragscroller::Track(int x, int y) {
  if (!active_) return;
  int dirs = 0;
  // Depth into the margin, growing past the edge: with top 0 and margin 5, y = 2 gives 3 and y =
  // -10 gives 15.
  int vdepth = client_.top() + margin_ - y;
  if (vdepth > 0) {
    dirs |= kUp;
  } else {
    vdepth = y + margin_ - (client_.y() + client_.height());
    if (vdepth > 0) dirs |= kDown;
    else vdepth = 0;
  }
  int hdepth = client_.left() + margin_ - x;
  if (hdepth > 0) {
    dirs |= kLeft;
  } else {
    hdepth = x + margin_ - (client_.x() + client_.width());
    if (hdepth > 0) dirs |= kRight;
    else hdepth = 0;
  }
  dirs_ = dirs;
  if (dirs != 0) {
    // A running timer is left alone, or steady mouse movement would keep restarting the lag and
    // put off the scroll.
    if (!timer_.isActive()) timer_.start(lag_ms_);
    interval_ms_ = std::max(1, repeat_ms_ - 2 * (vdepth + hdepth));
  } else {
    timer_.stop();
    // Zero matches no real direction, so the first tick after coming back resets the acceleration
    // count.
    last_dirs_ = 0;
  }
}

void CDragscroller::OnTimer() {
  if (!active_) return;
  if (grid_ != nullptr) {
    if (dirs_ & kUp)
      grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (dirs_ & kDown)
      grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (dirs_ & kLeft)
      grid_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (dirs_ & kRight)
      grid_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  int delay = interval_ms_;
  if (dirs_ == last_dirs_) {
    ++same_count_;
    // With an interval of 220 and accel_count_ 4, the fifth repeat in one direction waits 220 * 2
    // / 5 = 88 ms, the sixth 73.
    if (same_count_ > accel_count_) delay = std::max(1, interval_ms_ * 2 / same_count_);
  } else {
    same_count_ = 0;
    last_dirs_ = dirs_;
  }
  thread_log() << "kd: next tick in " << delay << "\n";
  timer_.start(delay);
}

void CDragscroller::Stop() {
  if (!active_) return;
  // No timer may outlive the drag, or the next drag would never start one.
  timer_.stop();
  active_ = false;
  grid_ = nullptr;
}
