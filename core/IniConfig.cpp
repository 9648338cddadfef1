/*
 * Turns INI text into sections of name=value pairs and answers typed lookups and changes on them
 * under one mutex. Text is cut into lines, each line goes to a reader that remembers whether a
 * section is open, and the finished list replaces the held one in a single locked step. The typed
 * getters share one lookup that returns a raw pointer into the store, so they convert or copy
 * before the lock goes. The boolean and integer setters pass through the string setter, which
 * raises the modified flag; a load lowers it.
 */
#include "core/IniConfig.h"

#include <climits>
#include <utility>

#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

void log_line(const char* text) { log_or_stderr(text); }

// Collects sections line by line.
class IniReader {
 public:
  void line(std::string_view raw) {
    // Values are later handed out through c_str(), where an embedded NUL would cut them short.
    if (raw.find('\0') != std::string_view::npos) return;
    std::string converted;
    if (!is_valid_utf8(raw)) {
      // Decided line by line, so one Latin-1 line leaves its UTF-8 neighbours untouched. The
      // string must outlive raw and s, which point into it from here on.
      converted = latin1_to_utf8(raw);
      raw = converted;
    }
    std::string_view s = raw;
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
    if (s.empty() || s.front() == '#' || s.front() == ';') return;
    if (s.front() == '[') {
      std::string_view name = s.substr(1);
      size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      if (name.empty()) {
        // Without this, the pairs after "[]" would land in the section before it.
        m_in_section = false;
      } else {
        m_sections.emplace_back(std::string(name));
        m_in_section = true;
      }
      return;
    }
    if (!m_in_section) return;
    NameValuePair pair(s);
    // m_in_section is true only after an emplace_back, so back() has an element here.
    if (pair.is_valid()) m_sections.back().set(std::move(pair));
  }

  // Must be the last call on a reader: the list is moved out, while m_in_section may still say
  // that a section is open.
  std::vector<ConfigSection> take() { return std::move(m_sections); }

 private:
  std::vector<ConfigSection> m_sections;
  bool m_in_section = false;
};

// Feeds the lines of a text to the reader; lines end with LF, CR LF or CR.
void feed_lines(IniReader& reader, std::string_view text) {
  // Left in place, the mark would hide a "[" that opens the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t start = 0;
  // start may equal the size: "a\n" has size 2, the first pass moves start to 2, and the second
  // yields an empty line and stops.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(
        start, end == std::string_view::npos ? std::string_view::npos
                                             : end - start);
    if (line.size() <= kMaxIniLine) reader.line(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
}

}  // namespace

// ---------------------------------------------------------- NameValuePair

NameValuePair::NameValuePair(std::string_view line) {
  // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view name = trim_blanks(line.substr(0, eq));
  std::string_view value = trim_blanks(line.substr(eq + 1));
  if (name.empty() || value.empty()) return;
  m_name.assign(name);
  m_value.assign(value);
}

// Takes both parts untrimmed, and an empty value still makes a valid pair, unlike in a parsed
// line.
NameValuePair::NameValuePair(std::string name, std::string value)
    : m_name(std::move(name)), m_value(std::move(value)) {}

// ---------------------------------------------------------- ConfigSection

const NameValuePair* ConfigSection::find(const char* key) const {
  // A string_view must not be built from a null pointer.
  if (key == nullptr) return nullptr;
  return find(std::string_view(key));
}

const NameValuePair* ConfigSection::find(std::string_view key) const {
  for (const NameValuePair& p : m_pairs)
    if (str_iequal(p.name(), key)) return &p;
  return nullptr;
}

const char* ConfigSection::value(std::string_view key) const {
  const NameValuePair* p = find(key);
  return p != nullptr ? p->value().c_str() : nullptr;
}

bool ConfigSection::set(NameValuePair pair) {
  if (!pair.is_valid()) return false;
  for (NameValuePair& p : m_pairs) {
    if (str_iequal(p.name(), pair.name())) {
      if (p.value() == pair.value()) return false;
      // The pair keeps its place and the spelling of its first name: "Key=1" followed by "KEY=2"
      // leaves "Key" with 2.
      p.set_value(pair.value());
      return true;
    }
  }
  m_pairs.push_back(std::move(pair));
  return true;
}

std::vector<ConfigSection> parse_ini(std::string_view text) {
  IniReader reader;
  feed_lines(reader, text);
  return reader.take();
}

// -------------------------------------------------------------- IniConfig

IniConfig::IniConfig(std::string_view file_name) {
  // The result is dropped here; loaded() tells whether it worked.
  if (!file_name.empty()) load(file_name);
}

IniConfig::~IniConfig() {
  if (m_modified)
    log_line("ccore: destroying modified profile; changes lost\n");
}

bool IniConfig::load(std::string_view file_name) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the attempt, so after a failure loaded() is false even though the old
    // sections are still held.
    m_loaded = false;
    name = file_name.empty() ? m_file_name : std::string(file_name);
  }
  if (name.empty()) {
    log_line("ccore: null configuration file name?\n");
    return false;
  }

  // Read and parsed outside the lock. A missing file is the caller's to
  // report; any other failure (read_file puts it on the stack) must not
  // read as an empty file.
  std::string text;
  if (read_file(name, text) != ReadStatus::kOk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later load() without a name then fails too, until a load by name succeeds.
    m_file_name.clear();
    return false;
  }
  std::vector<ConfigSection> sections = parse_ini(text);

  std::lock_guard<std::mutex> lock(m_mutex);
  // Has to run before m_modified is reset, since it reads that flag to warn about lost changes.
  clear_locked();
  m_sections = std::move(sections);
  m_file_name = full_path(name);
  m_modified = false;
  m_loaded = true;
  return true;
}

// Leaves m_file_name alone, so a later load() without a name goes back to the file loaded before.
void IniConfig::load_text(std::string_view text) {
  std::vector<ConfigSection> sections = parse_ini(text);
  std::lock_guard<std::mutex> lock(m_mutex);
  clear_locked();
  m_sections = std::move(sections);
  m_modified = false;
  m_loaded = true;
}

void IniConfig::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  clear_locked();
}

void IniConfig::clear_locked() {
  if (m_modified)
    log_line("ccore: clearing modified profile; changes lost?\n");
  m_sections.clear();
}

bool IniConfig::loaded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loaded;
}

bool IniConfig::modified() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_modified;
}

std::string IniConfig::file_name() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file_name;
}

std::vector<ConfigSection> IniConfig::sections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sections;
}

const char* IniConfig::lookup(std::string_view section,
                              std::string_view key) const {
  // The first section of that name decides alone: a key found only in a second section of the same
  // name gives nullptr.
  for (const ConfigSection& s : m_sections)
    if (str_iequal(s.name(), section)) return s.value(key);
  return nullptr;
}

const char* IniConfig::get_string(std::string_view section,
                                  std::string_view key, const char* def) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const char* v = lookup(section, key);
  return v != nullptr ? v : def;
}

std::optional<std::string> IniConfig::get_string_copy(std::string_view section,
                                                      std::string_view key,
                                                      const char* def) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const char* v = lookup(section, key);
  if (v == nullptr) v = def;
  if (v == nullptr) return std::nullopt;
  // The copy is made before the lock is released, so a concurrent change cannot touch it.
  return std::string(v);
}

bool IniConfig::get_bool(std::string_view section, std::string_view key,
                         bool def) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const char* v = lookup(section, key);
  if (v == nullptr) return def;
  if (str_iequal(v, "TRUE")) return true;
  if (str_iequal(v, "FALSE")) return false;
  // Other text, such as "1" or "yes", counts as no answer.
  return def;
}

int IniConfig::get_int(std::string_view section, std::string_view key,
                       int def) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const char* v = lookup(section, key);
  if (v == nullptr) return def;
  // Leading white space and a sign, then digits up to the first other
  // character; no digit gives 0. Out-of-range values are clamped.
  const char* p = v;
  while (is_white(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Capping inside the loop keeps n * 10 from overflowing on long digit runs. The cap is one
    // above INT_MAX so that "-2147483648" reaches 2147483648 and negates to exactly INT_MIN;
    // without the sign, the check below lowers it to INT_MAX.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

bool IniConfig::set_string(std::string_view section, std::string_view key,
                           std::string_view value) {
  NameValuePair pair{std::string(key), std::string(value)};
  // Refused before the section search, so an empty key never leaves an empty section behind.
  if (!pair.is_valid()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  ConfigSection* target = nullptr;
  for (ConfigSection& s : m_sections) {
    if (str_iequal(s.name(), section)) {
      target = &s;
      break;
    }
  }
  // The pointer into the vector holds only until the next insertion, and none follows before its
  // use.
  if (target == nullptr) target = &m_sections.emplace_back(std::string(section));
  bool changed = target->set(std::move(pair));
  // Only ever raised here: setting the old value back still leaves the config modified.
  if (changed) m_modified = true;
  return changed;
}

bool IniConfig::set_bool(std::string_view section, std::string_view key,
                         bool value) {
  // set_string takes the mutex, which is not recursive, so this must not hold it already.
  return set_string(section, key, value ? "TRUE" : "FALSE");
}

bool IniConfig::set_int(std::string_view section, std::string_view key,
                        int value) {
  return set_string(section, key, std::to_string(value));
}
