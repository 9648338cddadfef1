/*
 * Reads and writes the program's settings as text through a SettingsStore and converts to and from
 * numbers and booleans on the way. The integer and boolean getters go through get_integer, so they
 * agree on what counts as a number. get_string is the one getter that returns a bare pointer, and
 * it parks the text in a per-thread buffer owned by neither the store nor the caller. GetRegConfig
 * builds the shared instance, and InstallRegConfigHook hands it to the engine.
 */
#include "client/kd/text/RegConfig.h"

#include <atomic>
#include <charconv>
#include <unordered_map>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/res/strings.h"
#include "core/utils.h"
#include "platform/SettingsStore.h"

namespace {

// Serials are not reused, unlike object addresses, so a new object can't pick up buffers left
// under an older one's key.
std::atomic<uint64_t> g_next_serial{1};

// Per thread: object serial -> folded "section\nkey" -> last text read.
thread_local std::unordered_map<uint64_t,
                                std::unordered_map<std::string, std::string>>
    t_buffers;

// Upper-casing makes different spellings of a key share one buffer. The line feed keeps the two
// parts apart: "ab" + "c" and "a" + "bc" would otherwise give the same key.
std::string buffer_key(std::string_view section, std::string_view key) {
  std::string k = str_upper(section);
  k += '\n';
  k += str_upper(key);
  return k;
}

}  // namespace

CRegConfig::CRegConfig(SettingsStore& store)
    : store_(store), serial_(g_next_serial++) {}

CRegConfig::~CRegConfig() { t_buffers.erase(serial_); }

const char* CRegConfig::get_string(std::string_view section,
                                   std::string_view key, const char* def) {
  std::optional<std::string> v = store_.get(section, key);
  if (!v) return def;
  // References to unordered_map elements survive a rehash, so pointers returned for other keys
  // stay good when this adds a slot. Reading the same key again overwrites its text.
  std::string& slot = t_buffers[serial_][buffer_key(section, key)];
  slot = std::move(*v);
  return slot.c_str();
}

std::optional<std::string> CRegConfig::get_string_copy(
    std::string_view section, std::string_view key, const char* def) {
  std::optional<std::string> v = store_.get(section, key);
  if (v) return v;
  if (def == nullptr) return std::nullopt;
  return std::string(def);
}

std::optional<int> CRegConfig::get_integer(std::string_view section,
                                           std::string_view key) {
  std::optional<std::string> v = store_.get(section, key);
  if (!v) return std::nullopt;
  std::string_view text = trim_blanks(*v);
  // from_chars doesn't accept a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up: "12" is a number, "12px" is not. A number too large for int
  // sets ec and counts as missing as well.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

bool CRegConfig::get_bool(std::string_view section, std::string_view key,
                          bool def) {
  std::optional<int> v = get_integer(section, key);
  // Goes by number, not by word: "2" is true, "0" is false, and "yes" gives def.
  return v ? *v != 0 : def;
}

int CRegConfig::get_int(std::string_view section, std::string_view key,
                        int def) {
  return get_integer(section, key).value_or(def);
}

bool CRegConfig::set_string(std::string_view section, std::string_view key,
                            std::string_view value) {
  return store_.set(section, key, value);
}

bool CRegConfig::set_bool(std::string_view section, std::string_view key,
                          bool value) {
  return store_.set(section, key, value ? "1" : "0");
}

bool CRegConfig::set_int(std::string_view section, std::string_view key,
                         int value) {
  return store_.set(section, key, std::to_string(value));
}

bool CRegConfig::remove(std::string_view section, std::string_view key) {
  return store_.remove(section, key);
}

void CRegConfig::GetString(std::string_view section, std::string_view key,
                           std::string& out, std::string_view def) {
  std::optional<std::string> v = store_.get(section, key);
  // def is copied into a temporary before out changes, so def may view out's own text.
  out = v ? std::move(*v) : std::string(def);
}

void CRegConfig::GetString(std::string_view section, std::string_view key,
                           std::string& out, int def_id) {
  std::optional<std::string> v = store_.get(section, key);
  if (v) {
    out = std::move(*v);
    return;
  }
  // The string table is read only when the setting is missing; a setting stored as empty text is
  // returned empty.
  const char* text = LoadString(def_id);
  out = text != nullptr ? text : "";
}

CRegConfig& GetRegConfig() {
  // The store is made first and so is destroyed last, which keeps the constructor's rule that it
  // outlives the configuration.
  static SettingsStore store(SettingsStore::default_path());
  static CRegConfig config(store);
  return config;
}

void InstallRegConfigHook() {
  // Starts from the current services so that the other hooks are kept.
  EngineServices services = engine_services();
  services.config = []() -> Config& { return GetRegConfig(); };
  install_engine_services(std::move(services));
}
