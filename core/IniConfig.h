// IniConfig.h: settings read from an INI-style text file.
//
// IniConfig implements the Config interface over a file of sections and
// name=value pairs; the program reads list reference files (".qnr") and the
// clipboard's account section through it. There is no way to write a file
// back: values set in memory are lost with the object (which logs so).
//
// Syntax (IniConfig::load):
//  - Lines end with LF, CR LF or CR. White space at the start of a line is
//    skipped; an empty line, or one starting with "#" or ";", carries
//    nothing. A UTF-8 byte-order mark at the start of the file is skipped.
//  - "[name]" opens a section named by the text up to the next "]" (or the
//    end of the line); the rest of the line is ignored. "[]" opens no
//    section: the lines after it up to the next section are ignored. A
//    second section of the same name is a separate section; lookups find
//    the first.
//  - Any other line inside a section is a pair: the name is the text before
//    the first "=", the value everything after it, both trimmed of white
//    space. A line without "=", with an empty name or an empty value is
//    ignored. A name already in the section (ignoring case) takes the new
//    value. Pairs before the first section are ignored.
//  - A line longer than kMaxIniLine bytes, or holding a NUL byte, is
//    ignored whole: it never turns into several lines.
//  - Text that is not valid UTF-8 is taken as Latin-1 and converted.
// Section and key lookups ignore case (ASCII and Latin-1 letters); values
// are compared exactly.
//
// Thread safety: IniConfig holds a lock, so any thread may read and set.
// get_string() returns a pointer into the store that stays valid only until
// the next set, clear or load; a thread that may race with such a change
// uses get_string_copy().
// NameValuePair and ConfigSection are plain values without a lock.

#ifndef QUARNEL_CORE_INICONFIG_H_
#define QUARNEL_CORE_INICONFIG_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Config.h"

// Longest line that the reader takes; longer lines are skipped whole.
constexpr size_t kMaxIniLine = 64 * 1024;

// One name=value pair.
class NameValuePair {
 public:
  // Splits a line at its first "=" and trims both parts. When either part
  // is missing or empty, both stay empty and is_valid() is false.
  explicit NameValuePair(std::string_view line);
  NameValuePair(std::string name, std::string value);

  bool is_valid() const { return !m_name.empty(); }
  const std::string& name() const { return m_name; }
  const std::string& value() const { return m_value; }
  void set_value(std::string value) { m_value = std::move(value); }

 private:
  std::string m_name;
  std::string m_value;
};

// The pairs of one section, in file order.
class ConfigSection {
 public:
  explicit ConfigSection(std::string name) : m_name(std::move(name)) {}

  const std::string& name() const { return m_name; }
  const std::vector<NameValuePair>& pairs() const { return m_pairs; }

  // The pair of that key (ignoring case); nullptr when none or when key is
  // nullptr. The pointer is valid until the section changes.
  const NameValuePair* find(const char* key) const;
  const NameValuePair* find(std::string_view key) const;
  // The value of that key; nullptr when none.
  const char* value(std::string_view key) const;

  // Takes the pair. Returns false when a pair of that name already holds an
  // equal value (nothing changes); true when the pair replaced another value
  // or was appended. An invalid pair is dropped and false returned.
  bool set(NameValuePair pair);

 private:
  std::vector<NameValuePair> m_pairs;
  std::string m_name;
};

// Parses INI text held in memory into sections (the syntax above). Used for
// the clipboard's account section and by IniConfig.
std::vector<ConfigSection> parse_ini(std::string_view text);

class IniConfig : public Config {
 public:
  // Empty; loads the file at once when a non-empty name is given.
  explicit IniConfig(std::string_view file_name = {});
  // Logs "destroying modified profile; changes lost" when values were set
  // since loading.
  ~IniConfig() override;
  IniConfig(const IniConfig&) = delete;
  IniConfig& operator=(const IniConfig&) = delete;

  // Reads the file (the last one loaded when the name is empty). True when
  // the file was read whole. A file that does not exist only gives false
  // (callers report their own error); any other failure (no right, a
  // folder, a read error, a file beyond read_file's size limit) also puts
  // a system error on the thread's stack.
  // On failure the sections held stay as they were and the stored file
  // name is dropped.
  bool load(std::string_view file_name = {});

  // Takes the sections of INI text held in memory, as load() would.
  void load_text(std::string_view text);

  // Deletes every section; logs "clearing modified profile; changes lost?"
  // when values were set since loading.
  void clear();

  bool loaded() const;
  bool modified() const;
  // The full path of the file last loaded; empty when none.
  std::string file_name() const;
  // A copy of the sections, in file order.
  std::vector<ConfigSection> sections() const;

  // Config. get_string: the value of the key in the first section of that
  // name, else def. get_bool: "TRUE" or "FALSE" in any case, else def.
  // get_int: optional white space and sign, then the digits up to the first
  // other character (0 without a digit, clamped to the int range); def when
  // the key is missing. set_string creates the section when it is missing;
  // set_bool stores "TRUE" or "FALSE", set_int the decimal text. A setter
  // that changes a value marks the config modified.
  const char* get_string(std::string_view section, std::string_view key,
                         const char* def = nullptr) override;
  std::optional<std::string> get_string_copy(
      std::string_view section, std::string_view key,
      const char* def = nullptr) override;
  bool get_bool(std::string_view section, std::string_view key,
                bool def) override;
  int get_int(std::string_view section, std::string_view key,
              int def) override;
  bool set_string(std::string_view section, std::string_view key,
                  std::string_view value) override;
  bool set_bool(std::string_view section, std::string_view key,
                bool value) override;
  bool set_int(std::string_view section, std::string_view key,
               int value) override;

 private:
  // REQUIRES: m_mutex held. nullptr when the key is absent.
  const char* lookup(std::string_view section, std::string_view key) const;
  void clear_locked();

  mutable std::mutex m_mutex;
  std::vector<ConfigSection> m_sections;
  bool m_loaded = false;
  bool m_modified = false;
  std::string m_file_name;
};

#endif  // QUARNEL_CORE_INICONFIG_H_
