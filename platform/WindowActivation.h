// Bringing a window forward for another start of the program: the desktop
// gives that start an activation token (Wayland's XDG_ACTIVATION_TOKEN) or a
// startup id (X11's DESKTOP_STARTUP_ID, which carries the time of the user's
// click), and the window manager lets a window come forward with it even
// where it keeps windows from stealing the focus.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_PLATFORM_WINDOWACTIVATION_H_
#define QUARNEL_PLATFORM_WINDOWACTIVATION_H_

#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

// The time a startup id names after "_TIME" (X server milliseconds), 0 when
// it names none.
uint32_t StartupIdTime(std::string_view startup_id);

// Restores, raises and activates the window. With a token: on Wayland it is
// handed to the compositor with the activation request; on X11 the launch
// feedback of that startup id ends and the activation is asked with the
// time of the click that started it.
void ActivateWindow(QWidget* window, const std::string& token);

#endif  // QUARNEL_PLATFORM_WINDOWACTIVATION_H_
