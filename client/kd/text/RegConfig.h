// CRegConfig: the application's Config, over the settings file
// (SettingsStore), with the rules the program's settings always had:
//  - a boolean is an integer other than 0; set_bool writes 1 or 0;
//  - a missing value, or one that is not a decimal integer, gives the
//    getter's default;
//  - remove() deletes a value (what writing NULL did);
//  - sections and keys ignore case.
// get_config() (client/ccore/ccore_hooks.h) returns the one instance once
// InstallRegConfigHook() has run.
//
// Threads: any thread may call. The text get_string returns is kept per
// thread and per key: it stays valid on the calling thread until that
// thread reads the same key again or the configuration dies.

#ifndef QUARNEL_CLIENT_KD_TEXT_REGCONFIG_H_
#define QUARNEL_CLIENT_KD_TEXT_REGCONFIG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Config.h"

class SettingsStore;

class CRegConfig : public Config {
 public:
  // REQUIRES: store outlives this object.
  explicit CRegConfig(SettingsStore& store);
  ~CRegConfig() override;

  const char* get_string(std::string_view section, std::string_view key,
                         const char* def = nullptr) override;
  std::optional<std::string> get_string_copy(
      std::string_view section, std::string_view key,
      const char* def = nullptr) override;
  bool get_bool(std::string_view section, std::string_view key,
                bool def) override;
  int get_int(std::string_view section, std::string_view key,
              int def) override;

  // Each setter returns true when the value was written.
  bool set_string(std::string_view section, std::string_view key,
                  std::string_view value) override;
  bool set_bool(std::string_view section, std::string_view key,
                bool value) override;
  bool set_int(std::string_view section, std::string_view key,
               int value) override;
  // True when a value was there and is now gone.
  bool remove(std::string_view section, std::string_view key);

  // The value into out, def when missing.
  void GetString(std::string_view section, std::string_view key,
                 std::string& out, std::string_view def = {});
  // The value into out, the text of string resource def_id when missing.
  void GetString(std::string_view section, std::string_view key,
                 std::string& out, int def_id);

  SettingsStore& store() { return store_; }

 private:
  std::optional<int> get_integer(std::string_view section,
                                 std::string_view key);

  SettingsStore& store_;
  const uint64_t serial_;  // names this object's per-thread buffers
};

// The application's one configuration, on SettingsStore::default_path(),
// made at first use.
CRegConfig& GetRegConfig();
// Makes get_config() answer GetRegConfig().
void InstallRegConfigHook();

#endif  // QUARNEL_CLIENT_KD_TEXT_REGCONFIG_H_
