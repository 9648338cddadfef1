// CSubclassWnd: a hook on an existing widget's events, so that a helper
// (the auto-completer, the grid's tips) can see and take a widget's input
// without deriving from the widget's class.
//
// A hook is an event filter: several hooks on one widget run newest first,
// and a hook that takes an event (WindowProc answers true) keeps it from the
// older hooks and from the widget. Unhooking any one leaves the others as
// they were; destroying the widget unhooks them all.
//
// Ownership: the hook does not own its widget; the hook map holds no
// ownership either. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_SUBCLASSWND_H_
#define QUARNEL_CLIENT_KD_UI_SUBCLASSWND_H_

#include <vector>

#include <QObject>

class QEvent;
class QWidget;

class CSubclassWnd : public QObject {
 public:
  CSubclassWnd();
  // Unhooks.
  ~CSubclassWnd() override;
  CSubclassWnd(const CSubclassWnd&) = delete;
  CSubclassWnd& operator=(const CSubclassWnd&) = delete;

  // Hooks the widget (after unhooking from any earlier one); NULL unhooks.
  void HookWindow(QWidget* widget);
  QWidget* hooked() const { return widget_; }
  bool IsHooked() const { return widget_ != nullptr; }

  // The hooks of a widget, newest first (the hook map).
  static std::vector<CSubclassWnd*> HooksOf(const QWidget* widget);

 protected:
  // Sees each event of the hooked widget before the older hooks and the
  // widget; true takes it. The base passes everything on.
  virtual bool WindowProc(QEvent* event);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Unhook();

  QWidget* widget_ = nullptr;
  QMetaObject::Connection destroyed_;
};

#endif  // QUARNEL_CLIENT_KD_UI_SUBCLASSWND_H_
