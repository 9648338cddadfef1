/*
 * Holds the two hooks that the application supplies behind one mutex, and the log sink in an
 * atomic pointer. Callers take a copy of a hook under the lock and run the copy after releasing
 * it, so a hook may itself read or install hooks without a deadlock.
 */
#include "core/hooks.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
ErrorFormatHook& error_format_hook() {
  static ErrorFormatHook h;
  return h;
}
BuildNumberHook& build_number_hook() {
  static BuildNumberHook h;
  return h;
}
// Constant-initialised, so a sink that another file's static initialiser installs early is not
// overwritten by this definition later.
std::atomic<SyslogSink> g_syslog_sink{nullptr};

}  // namespace

void set_error_format_hook(ErrorFormatHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  error_format_hook() = std::move(hook);
}

std::optional<std::string> get_error_format(int code) {
  ErrorFormatHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = error_format_hook();
  }
  if (!hook) return std::nullopt;
  return hook(code);
}

ErrorFormatHook current_error_format_hook() {
  std::lock_guard<std::mutex> lock(hook_mutex());
  return error_format_hook();
}

BuildNumberHook current_build_number_hook() {
  std::lock_guard<std::mutex> lock(hook_mutex());
  return build_number_hook();
}

void set_build_number_hook(BuildNumberHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  build_number_hook() = std::move(hook);
}

std::string get_build_number() {
  BuildNumberHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = build_number_hook();
  }
  if (!hook) return "unknown";
  return hook();
}

void set_syslog_sink(SyslogSink sink) { g_syslog_sink.store(sink); }

void syslog_sink(int level, std::string_view text) {
  SyslogSink sink = g_syslog_sink.load();
  if (sink != nullptr) {
    sink(level, text);
    return;
  }
  // The precision bounds the print, since a string_view need not end in a NUL.
  std::fprintf(stderr, "syslog(%d): %.*s\n", level,
               static_cast<int>(text.size()), text.data());
}
