// How long the user has been idle: an application event filter that
// notes the time of every key event and of every mouse event at a new
// spot (a pointer that rests, or clicks in place, is no input). The frames
// use it to keep automatic checkpoints out of the user's way.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_INPUTHOOKS_H_
#define QUARNEL_CLIENT_KD_UI_INPUTHOOKS_H_

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPoint>

class InputIdleTracker : public QObject {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds, monotonic

  explicit InputIdleTracker(Clock clock = {});

  int64_t MsSinceLastInput() const;
  // Notes input now (also what the filter calls).
  void Touch();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Clock clock_;
  int64_t last_input_;
  QPoint last_pos_{-1, -1};
  bool has_pos_ = false;
};

// Installs one tracker on the application (again: nothing more).
void InstallInputHooks();
// Removes and deletes it.
void RemoveInputHooks();
// Milliseconds since the last input; 0 while no hooks are installed.
int64_t GetMsSinceLastInput();

#endif  // QUARNEL_CLIENT_KD_UI_INPUTHOOKS_H_
