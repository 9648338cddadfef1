// GuiMetrics: desktop metrics that the original read from the system.
//
// Threads: user-interface thread (Qt's style hints live there).

#ifndef QUARNEL_PLATFORM_GUIMETRICS_H_
#define QUARNEL_PLATFORM_GUIMETRICS_H_

// The double-click time in milliseconds: the desktop's, or 400 when no
// QGuiApplication exists.
int double_click_time_ms();

#endif  // QUARNEL_PLATFORM_GUIMETRICS_H_
