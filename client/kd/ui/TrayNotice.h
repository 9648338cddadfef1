// Pop-up notices: a small borderless HTML window that slides out of the
// taskbar edge for a few seconds and stays while the pointer rests on it.
// The placement rules are plain functions; the window is thin over them.
//
// Ownership: a notice deletes itself when it closes. Threads: the
// user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_TRAYNOTICE_H_
#define QUARNEL_CLIENT_KD_UI_TRAYNOTICE_H_

#include <functional>
#include <string>

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

enum TaskbarEdge { kEdgeBottom = 1, kEdgeTop = 2, kEdgeLeft = 3, kEdgeRight = 4 };

// The edge where a screen's work area is inset the most (the panel's
// side); the bottom when it is not inset at all.
TaskbarEdge GetTaskbarEdge(const QRect& screen, const QRect& work_area);

// Where a notice of that size goes: cut to the work area's height, in the
// work-area corner next to the taskbar (bottom and right: bottom-right,
// top: top-right, left: bottom-left).
QRect PlaceNotice(QSize size, const QRect& work_area, TaskbarEdge edge);

// The position a notice at placed slides from when it shows (and to when
// it hides): mode 1 straight out of the taskbar edge, modes 2, 4 and 8
// diagonally (bottom and right: from down-right, top: from up-right, left:
// from down-left); bit 0x10 (roll) moves the same way. Mode 0: placed
// itself, no slide.
QPoint NoticeSlideOrigin(const QRect& placed, TaskbarEdge edge, int mode);

class CTrayMessageWnd : public QWidget {
 public:
  static constexpr int kWidth = 200;
  static constexpr int kAnimationMs = 200;
  static constexpr int kHoldPollMs = 50;

  // display_ms 0: stays until closed.
  CTrayMessageWnd(const std::string& html, int mode, int display_ms);
  ~CTrayMessageWnd() override;

  // Places the notice and slides it in.
  void ShowNotice();
  // Slides it out, then deletes it.
  void CloseNotice();

  bool holding() const { return hold_timer_.isActive(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The border, in the palette's boundary colour.
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnDisplayTimer();
  void OnHoldTimer();
  bool CursorInside() const;
  QRect WorkArea(TaskbarEdge* edge) const;

  int mode_;
  int display_ms_;
  bool hold_while_hovered_ = true;
  bool closing_ = false;
  QTimer display_timer_;  // the display time
  QTimer hold_timer_;     // polls the pointer while it rests on the notice
  QWidget* pane_ = nullptr;
};

// Makes and shows a notice (the document completion's report). False when
// the window cannot be made.
bool ShowTrayMessage(const std::string& html, int mode, int display_ms);
// Closes every notice still open (at shutdown).
void CloseTrayMessages();
// The notices open now.
int CountTrayMessages();

#endif  // QUARNEL_CLIENT_KD_UI_TRAYNOTICE_H_
