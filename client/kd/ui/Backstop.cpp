/*
 * Turns exceptions from user-interface code into error boxes. RunGuarded picks a reporter by
 * exception type; each reporter first puts the error on the error stack and then shows a box,
 * which takes its message from there. OnBackstopError pushes nothing, as its errors are already
 * waiting.
 */
#include "client/kd/ui/Backstop.h"

#include <QApplication>
#include <QWidget>

#include <new>
#include <stdexcept>
#include <string>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/utils.h"

namespace {

constexpr unsigned kBackstopStyle = 48;  // MB_ICONEXCLAMATION | MB_OK

// Passes no message of its own, so the error must be recorded before the call.
void show_exception(QWidget* parent) {
  ShowErrorBox(parent, LoadString(IDS_EXCEPTION_ERROR), nullptr, {},
               kBackstopStyle);
}

// At most 256 characters, never a split character.
std::string cut_message(const char* message) {
  std::string text = message != nullptr ? message : "";
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. With 300 two-byte
    // characters, the 257th starts at byte 512 and the text is cut there.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++chars > 256) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

// The catch clauses go from derived to base, since the first match wins. An empty fn throws
// std::bad_function_call, which is reported as a std::exception.
bool RunGuarded(QWidget* parent, const std::function<void()>& fn) {
  // Nothing a handler throws may reach the event loop. The box shows once
  // the handler's frames are gone.
  try {
    fn();
    return true;
  } catch (const client_error& e) {
    ReportClientError(parent, e);
  } catch (const demand_error& e) {
    ReportDemandError(parent, e);
  } catch (const std::runtime_error& e) {
    ReportRuntimeError(parent, e);
  } catch (const std::bad_alloc&) {
    ReportMfcException(parent, "out of memory");
  } catch (const std::exception& e) {
    ReportMfcException(parent, e.what());
  } catch (...) {
    ReportMfcException(parent, "unknown exception");
  }
  return false;
}

void ReportRuntimeError(QWidget* parent, const std::exception& error) {
  add_error(kErrException, error.what());
  show_exception(parent);
}

void ReportDemandError(QWidget* parent, const demand_error& error) {
  add_error(kErrDemand, error.message());
  show_exception(parent);
}

void ReportClientError(QWidget* parent, const client_error& error) {
  // The exception carries a whole error context, which is taken over instead of being built from a
  // code and a message.
  set_error(error.context());
  show_exception(parent);
}

void ReportMfcException(QWidget* parent, const char* message) {
  add_error(kErrFrameworkException, cut_message(message).c_str());
  show_exception(parent);
}

void OnBackstopError(QWidget* parent) {
  QWidget* focus = QApplication::focusWidget();
  // The focus widget's top-level window is used, so the box belongs to the dialog the user is
  // working in.
  QWidget* owner = focus != nullptr ? focus->window() : parent;
  ShowErrorBox(owner, nullptr, nullptr, LoadString(IDS_BACKSTOP_CAPTION),
               kBackstopStyle);
}

void ReportFeatureNotReady(QWidget* parent) {
  add_error(kErrNotReady);
  ShowErrorBox(parent);
}
