/*
 * Shows small notices in the work-area corner beside the taskbar and takes them away after a set
 * time. ShowNotice finds the taskbar edge, places the window, works out where the slide starts and
 * animates pos. The display timer then leads to CloseNotice, or to the hold timer while the
 * pointer is inside. Closing slides the window back out and ends in close(), which deletes it. A
 * static list of guarded pointers records the notices, so that they can be counted or closed
 * together.
 */
#include "client/kd/ui/TrayNotice.h"

#include <algorithm>
#include <vector>

#include <QCloseEvent>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/ui/PaletteColours.h"
#include "platform/HtmlPane.h"

namespace {

std::vector<QPointer<CTrayMessageWnd>>& open_notices() {
  static std::vector<QPointer<CTrayMessageWnd>> notices;
  return notices;
}

// A QPointer turns null when its notice is deleted, so entries need no removal by the destructor;
// this sweeps out the null ones before the list is used.
void forget_closed() {
  auto& v = open_notices();
  v.erase(std::remove_if(v.begin(), v.end(), [](const auto& p) { return p.isNull(); }),
          v.end());
}

}  // namespace

TaskbarEdge GetTaskbarEdge(const QRect& screen, const QRect& work) {
  int left = work.left() - screen.left();
  int right = screen.right() - work.right();
  int top = work.top() - screen.top();
  int bottom = screen.bottom() - work.bottom();
  // Ties go to the bottom, then right, then top. Example: a 1920x1080 screen with a work area of
  // 1920x1040 at (0,0) gives bottom = 1079 - 1039 = 40 and 0 elsewhere, so the bottom edge.
  int most = std::max({left, right, top, bottom});
  if (most <= 0 || bottom == most) return kEdgeBottom;
  if (right == most) return kEdgeRight;
  if (top == most) return kEdgeTop;
  return kEdgeLeft;
}

QRect PlaceNotice(QSize size, const QRect& work, TaskbarEdge edge) {
  int w = size.width();
  int h = std::min(size.height(), work.height());
  switch (edge) {
    case kEdgeTop:
      // QRect::right() is left + width - 1, hence the + 1: in a work area 1920 wide from 0, a 200
      // wide notice starts at 1919 + 1 - 200 = 1720.
      return QRect(work.right() + 1 - w, work.top(), w, h);
    case kEdgeLeft:
      return QRect(work.left(), work.bottom() + 1 - h, w, h);
    case kEdgeBottom:
    case kEdgeRight:
    default:
      return QRect(work.right() + 1 - w, work.bottom() + 1 - h, w, h);
  }
}

QPoint NoticeSlideOrigin(const QRect& placed, TaskbarEdge edge, int mode) {
  const int w = placed.width();
  const int h = placed.height();
  const QPoint p = placed.topLeft();
  // The low four bits choose the direction; 0x11 slides just as 1 does.
  int kind = mode & 0x0F;
  if (kind == 1) {
    switch (edge) {
      case kEdgeBottom: return p + QPoint(0, h);   // slides up
      case kEdgeTop: return p - QPoint(0, h);      // slides down
      case kEdgeLeft: return p - QPoint(w, 0);     // slides right
      case kEdgeRight: return p + QPoint(w, 0);    // slides left
    }
  }
  if (kind == 2 || kind == 4 || kind == 8) {
    switch (edge) {
      case kEdgeBottom:
      case kEdgeRight: return p + QPoint(w, h);    // up and left
      case kEdgeTop: return p + QPoint(w, -h);     // down and left
      case kEdgeLeft: return p + QPoint(-w, h);    // up and right
    }
  }
  return p;
}

CTrayMessageWnd::CTrayMessageWnd(const std::string& html, int mode, int display_ms)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      mode_(mode),
      display_ms_(display_ms) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("qntraymsg"));
  setStyleSheet(QStringLiteral("#qntraymsg { background: palette(base); }"));
  auto* layout = new QVBoxLayout(this);
  // The one-pixel margin keeps the pane off the border that paintEvent draws.
  layout->setContentsMargins(1, 1, 1, 1);
  auto* pane = new HtmlPane(this);
  pane->setFrameShape(QFrame::NoFrame);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->document()->setDocumentMargin(6);
  pane->setOption(10, 1);
  pane->setHtmlText(html);
  // Fixing the pane at its drawn height makes sizeHint() fit the whole text, which matters because
  // the scroll bars are off.
  pane->setFixedSize(kWidth, pane->drawnSize(kWidth).height());
  layout->addWidget(pane);
  pane_ = pane;
  setAttribute(Qt::WA_StyledBackground);
  resize(sizeHint());
  display_timer_.setSingleShot(true);
  connect(&display_timer_, &QTimer::timeout, this, [this] { OnDisplayTimer(); });
  hold_timer_.setInterval(kHoldPollMs);
  connect(&hold_timer_, &QTimer::timeout, this, [this] { OnHoldTimer(); });
  open_notices().emplace_back(this);
}

CTrayMessageWnd::~CTrayMessageWnd() = default;

void CTrayMessageWnd::paintEvent(QPaintEvent*) {
  // The style sheet gives this window base as its window colour: the
  // boundary is taken from the palette it was given.
  QPainter painter(this);
  painter.setPen(BoundaryColour(QApplication::palette(this)));
  // An outline reaches one pixel past the rectangle's width and height, so it is shrunk by one to
  // stay inside the window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QRect CTrayMessageWnd::WorkArea(TaskbarEdge* edge) const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    *edge = kEdgeBottom;
    return QRect(0, 0, 800, 600);
  }
  *edge = GetTaskbarEdge(screen->geometry(), screen->availableGeometry());
  return screen->availableGeometry();
}

void CTrayMessageWnd::ShowNotice() {
  TaskbarEdge edge;
  QRect work = WorkArea(&edge);
  QRect placed = PlaceNotice(sizeHint(), work, edge);
  resize(placed.size());
  QPoint origin = NoticeSlideOrigin(placed, edge, mode_);
  // Moved before show(), so the window does not flash at its final place before sliding.
  move(origin);
  show();
  if (origin != placed.topLeft()) {
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kAnimationMs);
    slide->setStartValue(origin);
    slide->setEndValue(placed.topLeft());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
  }
  // The time runs from the start of the slide, so the slide is part of it.
  if (display_ms_ != 0) display_timer_.start(display_ms_);
}

void CTrayMessageWnd::CloseNotice() {
  // A second call during the slide out would otherwise start another animation.
  if (closing_) return;
  closing_ = true;
  display_timer_.stop();
  hold_timer_.stop();
  TaskbarEdge edge;
  WorkArea(&edge);
  QPoint away = NoticeSlideOrigin(geometry(), edge, mode_);
  if (isVisible() && away != pos()) {
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kAnimationMs);
    // With no start value set, the animation begins at the window's current position.
    slide->setEndValue(away);
    connect(slide, &QPropertyAnimation::finished, this, [this] { close(); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  close();
}

void CTrayMessageWnd::closeEvent(QCloseEvent* event) {
  // close() can also come from outside CloseNotice, so the timers are stopped here too.
  closing_ = true;
  display_timer_.stop();
  hold_timer_.stop();
  event->accept();
}

bool CTrayMessageWnd::CursorInside() const {
  const auto& cursor = desktop_seams().cursor_pos;
  QPoint p = cursor ? cursor() : QCursor::pos();
  return frameGeometry().contains(p);
}

void CTrayMessageWnd::OnDisplayTimer() {
  if (hold_while_hovered_ && CursorInside()) {
    hold_timer_.start();
    return;
  }
  CloseNotice();
}

void CTrayMessageWnd::OnHoldTimer() {
  // The notice goes at the first poll that finds the pointer outside, with no fresh display time.
  if (CursorInside()) return;
  hold_timer_.stop();
  CloseNotice();
}

bool ShowTrayMessage(const std::string& html, int mode, int display_ms) {
  auto* notice = new CTrayMessageWnd(html, mode, display_ms);
  notice->ShowNotice();
  return true;
}

void CloseTrayMessages() {
  forget_closed();
  // Copy first: closing deletes, and deletion edits the list.
  std::vector<QPointer<CTrayMessageWnd>> notices = open_notices();
  for (auto& n : notices)
    if (n) {
      n->close();
      // close() on a WA_DeleteOnClose widget only schedules the deletion; deleting here works
      // without a running event loop.
      delete n.data();
    }
  forget_closed();
}

int CountTrayMessages() {
  forget_closed();
  return static_cast<int>(open_notices().size());
}
