// Config: the one interface through which settings are read and written,
// a string, a boolean or an integer by section and key, the getters with a
// default. The application's settings file and the INI reader implement it;
// the trace stream and the event log are configured through it, and tests
// hand in small in-memory ones.
//
// The base class stores nothing: the string getters answer NULL whatever
// the default, the other getters the default, and the setters report no
// change. Section and key lookups of the implementations ignore case.
//
// Threads: an instance is used by one thread at a time unless the
// implementation says otherwise.

#ifndef QUARNEL_CORE_CONFIG_H_
#define QUARNEL_CORE_CONFIG_H_

#include <optional>
#include <string>
#include <string_view>

class Config {
 public:
  Config() = default;
  virtual ~Config() = default;
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // The value as a text owned by the configuration (valid until the value
  // changes or the configuration dies), or def when the key is missing.
  virtual const char* get_string(std::string_view section,
                                 std::string_view key,
                                 const char* def = nullptr) {
    (void)section, (void)key, (void)def;
    return nullptr;
  }
  // A copy of get_string; nullopt where that gives NULL.
  virtual std::optional<std::string> get_string_copy(
      std::string_view section, std::string_view key,
      const char* def = nullptr) {
    const char* v = get_string(section, key, def);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
  virtual bool get_bool(std::string_view section, std::string_view key,
                        bool def) {
    (void)section, (void)key;
    return def;
  }
  virtual int get_int(std::string_view section, std::string_view key,
                      int def) {
    (void)section, (void)key;
    return def;
  }

  // Each setter returns true when the stored value changed.
  virtual bool set_string(std::string_view section, std::string_view key,
                          std::string_view value) {
    (void)section, (void)key, (void)value;
    return false;
  }
  virtual bool set_bool(std::string_view section, std::string_view key,
                        bool value) {
    (void)section, (void)key, (void)value;
    return false;
  }
  virtual bool set_int(std::string_view section, std::string_view key,
                       int value) {
    (void)section, (void)key, (void)value;
    return false;
  }
};

#endif  // QUARNEL_CORE_CONFIG_H_
