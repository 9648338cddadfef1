// SettingsStore: the program's settings file, text values by section and
// key, standing in for the per-user registry key of the original program.
//
// The file is an INI file (QSettings' INI format), by default
// $XDG_CONFIG_HOME/ZEK Software/Quarnel.conf, editable by hand. Every set
// and remove is written through at once (Qt replaces the file atomically);
// the file is made 0600 in a 0700 folder before the first write. Section
// and key lookups ignore case, as the registry did: a set to a key that
// exists in another case rewrites that key.
//
// Threads: every method takes the store's lock; any thread may call.

#ifndef QUARNEL_PLATFORM_SETTINGSSTORE_H_
#define QUARNEL_PLATFORM_SETTINGSSTORE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

class SettingsStore {
 public:
  // Opens (but does not yet create) the file at path.
  explicit SettingsStore(std::string path);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // $XDG_CONFIG_HOME (else $HOME/.config) + "/ZEK Software/Quarnel.conf".
  static std::string default_path();

  const std::string& path() const { return path_; }

  // The value's text; nullopt when the key is missing. A value that Qt
  // reads as a list (an unquoted comma typed by hand) is joined again
  // with ",".
  std::optional<std::string> get(std::string_view section,
                                 std::string_view key) const;
  // Writes the value and the file. False when the file could not be
  // written (the value is then not kept either).
  bool set(std::string_view section, std::string_view key,
           std::string_view value);
  // Deletes the value; true when it was there and the file was written.
  bool remove(std::string_view section, std::string_view key);

 private:
  // Both REQUIRE mu_ held. The stored key ("Section/Key") that matches
  // ignoring case, or the given spelling when none does.
  std::string find_key(std::string_view section, std::string_view key) const;
  bool prepare_file();
  bool write_through();

  const std::string path_;
  mutable std::mutex mu_;
  std::unique_ptr<QSettings> settings_;
  bool prepared_ = false;
};

#endif  // QUARNEL_PLATFORM_SETTINGSSTORE_H_
