// Functions the core calls but the application supplies. The application
// installs its hooks at start-up, before it starts other threads; tests
// install their own. Without a hook the core answers a neutral default.
//
// Threads: the getters may be called from any thread; installing a hook is
// safe at any time but meant for start-up.

#ifndef QUARNEL_CORE_HOOKS_H_
#define QUARNEL_CORE_HOOKS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The message format of an error code, "%1", "%2" ... marking the
// arguments; nullopt when the application has none for the code.
using ErrorFormatHook = std::function<std::optional<std::string>(int code)>;
// Passing an empty function removes the hook.
void set_error_format_hook(ErrorFormatHook hook);
// nullopt without a hook.
std::optional<std::string> get_error_format(int code);
// The installed hook itself (empty when none).
ErrorFormatHook current_error_format_hook();

// The build label printed in failed-demand texts.
using BuildNumberHook = std::function<std::string()>;
void set_build_number_hook(BuildNumberHook hook);
// "unknown" without a hook.
std::string get_build_number();
BuildNumberHook current_build_number_hook();

// The event log's entry point, installed by the event log. Demand failures
// and expect() write at level 2 (Critical). Without a sink the line goes to
// stderr. A sink must not call back into demand failures on failure.
using SyslogSink = void (*)(int level, std::string_view text);
void set_syslog_sink(SyslogSink sink);  // nullptr removes it
void syslog_sink(int level, std::string_view text);

#endif  // QUARNEL_CORE_HOOKS_H_
