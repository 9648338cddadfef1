/*
 * Brings a widget's window to the front and, when a token is given, passes on the proof that the
 * user asked for it. On Wayland the token goes to Qt through the environment. On X11 two kinds of
 * client message are sent to the root window over Qt's own xcb connection: one ends the launch
 * feedback, the other asks for activation with the time read from the token. Missing atoms, root
 * window or connection make the X11 steps end quietly, after Qt's ordinary activation request.
 */
#include "platform/WindowActivation.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

namespace {

// Waits for the server's reply, which xcb allocates with malloc and the caller must free. The 0
// lets the server create an atom that does not exist yet.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                            nullptr);
  if (r == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

xcb_window_t root_of(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // Takes the root of the first screen in the setup data.
  return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The startup-notification "remove" message for the id, in 20-byte pieces
// to the root window, as the freedesktop.org startup-notification protocol
// sends it.
void end_launch_feedback(xcb_connection_t* c, const std::string& id) {
  std::string text = "remove: ID=\"";
  for (char ch : id) {
    // A quote or backslash inside the id would otherwise end or distort the quoted value.
    if (ch == '"' || ch == '\\') text += '\\';
    text += ch;
  }
  text += '"';
  // The zero byte is sent too and marks the end of the message. A 30-character id without escapes
  // makes 12 + 30 + 2 = 44 bytes, sent as pieces of 20, 20 and 4.
  text += '\0';
  const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
  const xcb_window_t root = root_of(c);
  if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return;
  for (size_t at = 0; at < text.size(); at += 20) {
    // Zeroed for each piece, so the unused bytes of a short last piece are zero.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 8;
    ev.window = root;
    ev.type = at == 0 ? begin : more;
    std::memcpy(ev.data.data8, text.data() + at, std::min<size_t>(20, text.size() - at));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
  }
}

// _NET_ACTIVE_WINDOW from an application (source 1) at the click's time.
void ask_activation(xcb_connection_t* c, xcb_window_t window, uint32_t time) {
  const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  const xcb_window_t root = root_of(c);
  if (active == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = active;
  ev.data.data32[0] = 1;
  ev.data.data32[1] = time;
  ev.data.data32[2] = XCB_WINDOW_NONE;
  // These masks on the root window are how the request reaches the window manager.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

}  // namespace

// Only digits may follow the last "_TIME": "host_TIME345" gives 345, while "host_TIME" and
// "host_TIME12x" give 0.
uint32_t StartupIdTime(std::string_view startup_id) {
  const size_t at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  uint64_t t = 0;
  size_t i = at + 5;
  if (i >= startup_id.size()) return 0;
  for (; i < startup_id.size(); ++i) {
    const char ch = startup_id[i];
    if (ch < '0' || ch > '9') return 0;
    t = t * 10 + static_cast<uint64_t>(ch - '0');
    // Tested after each digit, so t stays far from 64-bit overflow. 4294967295 is accepted and
    // 4294967296 gives 0.
    if (t > 0xFFFFFFFFu) return 0;
  }
  return static_cast<uint32_t>(t);
}

void ActivateWindow(QWidget* window, const std::string& token) {
  if (window == nullptr) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  QWindow* handle = window->windowHandle();
  // A widget without a native window of its own has no handle to activate.
  if (handle == nullptr) return;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) {
    // Qt hands this token to the compositor's activation and forgets it.
    if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    handle->requestActivate();
    return;
  }
  handle->requestActivate();
  if (platform != QLatin1String("xcb") || token.empty()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr) return;
  end_launch_feedback(c, token);
  // An id without a usable time still ends the launch feedback; only the timed request is skipped.
  if (const uint32_t time = StartupIdTime(token); time != 0)
    ask_activation(c, static_cast<xcb_window_t>(handle->winId()), time);
  // xcb buffers requests, so without the flush the messages could wait for later traffic.
  xcb_flush(c);
}
