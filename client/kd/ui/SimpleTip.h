// CSimpleTipCtrl: one tracking tip at a time, for a menu item while a menu
// is open (the command's tip from the application) or for whatever its
// owner asks (the grid's cell tips, through GetTipText).
//
// The tip is a frameless tool-tip window of our own rather than QToolTip,
// which hides itself on timers and clamps positions: a tracking tip stays
// until it is hidden and goes exactly where it is put.
//
// Ownership: the owner widget owns the control (QObject parent); the
// control owns its tip window. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_SIMPLETIP_H_
#define QUARNEL_CLIENT_KD_UI_SIMPLETIP_H_

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QMenu;
class QWidget;

class CSimpleTipCtrl : public QObject {
 public:
  // The tip of a menu command: (command id, enabled) -> text. None by
  // default: whoever makes the control gives the application's.
  using TipSource = std::function<std::string(int command, bool enabled)>;

  // The text that stands for "ask GetTipText when the tip shows".
  static constexpr const char* kDeferredText = "*";
  // Where MoveOffscreen puts a visible tip.
  static constexpr int kOffscreen = -4000;
  // Offset of a menu item's tip from the item's top right corner.
  static constexpr int kMenuTipDx = 10;
  static constexpr int kMenuTipDy = 5;

  explicit CSimpleTipCtrl(QObject* owner);
  ~CSimpleTipCtrl() override;
  CSimpleTipCtrl(const CSimpleTipCtrl&) = delete;
  CSimpleTipCtrl& operator=(const CSimpleTipCtrl&) = delete;

  // Stores the text and the place (-1, -1: the mouse cursor plus the
  // "Settings"/"TipOffset" offsets). Delayed: shows after the reshow delay
  // when a tip is visible, else after the initial delay; else at once.
  void ShowTip(const std::string& text, bool delayed, int x = -1, int y = -1);
  // Hides a shown tip and drops a pending one.
  void HideTip();
  // A visible tip goes to (kOffscreen, kOffscreen); it still counts as shown.
  void MoveOffscreen();

  // Menu tips for menu and its sub-menus as they are realized: hovering a
  // command shows its tip beside the item, a pop-up entry hides it, a
  // separator moves it away, the mouse leaving the menu or closing it
  // hides it.
  void AttachMenu(QMenu* menu);
  // What hovering does; action NULL or an unknown id shows nothing.
  void OnMenuSelect(QAction* action, QMenu* menu);
  void SetTipSource(TipSource source) { source_ = std::move(source); }

  // The delays in ms; by default the style's tip wake-up delay, and a fifth
  // of it to move from one tip to the next.
  void SetDelays(int initial_ms, int reshow_ms);
  int initial_delay() const { return initial_ms_; }
  int reshow_delay() const { return reshow_ms_; }

  bool shown() const { return shown_; }
  bool pending() const { return timer_.isActive(); }
  // The text and place of the shown tip (the tip window's).
  std::string shown_text() const;
  QPoint shown_pos() const;

 protected:
  // The text a "*" tip shows; by default the stored text.
  virtual std::string GetTipText() { return text_; }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Show();
  QLabel& window();

  TipSource source_;
  std::string text_;
  int x_ = -1;
  int y_ = -1;
  int initial_ms_;
  int reshow_ms_;
  bool shown_ = false;
  QTimer timer_;
  std::unique_ptr<QLabel> window_;
  QPointer<QAction> last_action_;
};

#endif  // QUARNEL_CLIENT_KD_UI_SIMPLETIP_H_
