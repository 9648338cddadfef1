// DesktopSeams: the desktop's environment in one record, as EngineServices
// (client/ccore/ccore_hooks.h) is for the engine: the clock, whether Shift
// is held, where the pointer is and how a worker thread starts, which any
// part may ask and a test may replace. Everything else a part needs is
// handed in where it is made (the application as client/kd/net/DocsApp.h).
//
// A member left empty means the default:
//   clock              the system clock
//   shift_held         the keyboard's modifiers
//   cursor_pos         the pointer's position (QCursor::pos())
//   launch_thread      a std::thread on the worker's entry
//
// Who fills what: tests whatever they replace, emptying it again when they
// end; the application empties the clock as it goes.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_
#define QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_

#include <functional>
#include <thread>

#include <QPoint>

#include "core/utctime.h"

class CKDThread;

struct DesktopSeams {
  std::function<UTCtime()> clock;
  std::function<bool()> shift_held;
  std::function<QPoint()> cursor_pos;
  std::function<std::thread(CKDThread* thread)> launch_thread;
};

// The one record; a member is set or emptied in place.
inline DesktopSeams& desktop_seams() {
  static DesktopSeams seams;
  return seams;
}

#endif  // QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_
