// utils.cpp: text helpers. The string section (comparison, case folding,
// natural order, identifiers), then names made from titles, path texts,
// and user specifications.
#include "core/utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ErrorContext.h"
#include "core/Regex.h"

namespace {

// A byte that does not start a valid UTF-8 sequence decodes to this plus
// the byte: above every code point, so such bytes order after characters
// and never equal one.
constexpr char32_t kRawByteBase = 0x110000;

// Decodes one character at `pos` and advances past it. Overlong forms,
// surrogates and values above U+10FFFF are invalid; an invalid sequence
// yields its first byte alone.
char32_t next_char(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return kRawByteBase + b0;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kRawByteBase + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kRawByteBase + b0;
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp >= kRawByteBase) {
    out += static_cast<char>(cp - kRawByteBase);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Byte length of the first `chars` characters of s (all of s when shorter).
size_t bytes_of_chars(std::string_view s, size_t chars) {
  size_t pos = 0;
  while (chars > 0 && pos < s.size()) {
    next_char(s, pos);
    --chars;
  }
  return pos;
}

size_t count_chars(std::string_view s) {
  size_t pos = 0, n = 0;
  while (pos < s.size()) {
    next_char(s, pos);
    ++n;
  }
  return n;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// Characters that belong to a word for copy_leading_word.
bool is_word_char(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '-' || c == '.';
  if (c >= kRawByteBase) return false;
  if (c < 0xC0) return false;  // Latin-1 controls, punctuation, symbols
  if (c == 0xD7 || c == 0xF7) return false;  // multiplication, division
  if (c < 0x100) return true;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  if (c >= 0xFF00 && c <= 0xFF20) return false;  // full-width punctuation
  if (c == 0xFEFF || c == 0x1680) return false;
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  return true;
}

int compare_folded(std::string_view a, std::string_view b) {
  size_t ai = 0, bi = 0;
  while (ai < a.size() && bi < b.size()) {
    const char32_t ca = fold_upper(next_char(a, ai));
    const char32_t cb = fold_upper(next_char(b, bi));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (ai < a.size()) return 1;
  if (bi < b.size()) return -1;
  return 0;
}

// Digit runs in natural_compare: by value, or digit by digit after a "0".
int compare_right(std::string_view a, std::string_view b) {
  int bias = 0;
  for (size_t i = 0;; ++i) {
    const bool da = i < a.size() && is_ascii_digit(a[i]);
    const bool db = i < b.size() && is_ascii_digit(b[i]);
    if (!da && !db) return bias;
    if (!da) return -1;
    if (!db) return 1;
    if (bias == 0 && a[i] != b[i]) bias = a[i] < b[i] ? -1 : 1;
  }
}

int compare_left(std::string_view a, std::string_view b) {
  for (size_t i = 0;; ++i) {
    const bool da = i < a.size() && is_ascii_digit(a[i]);
    const bool db = i < b.size() && is_ascii_digit(b[i]);
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return 1;
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
}

}  // namespace

// ---------------------------------------------------------------- strings

bool str_equal(NullableText a, NullableText b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  return a.view() == b.view();
}

bool str_iequal(NullableText a, NullableText b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  return compare_folded(a.view(), b.view()) == 0;
}

int str_icompare(NullableText a, NullableText b) {
  if (a.is_null() || b.is_null()) return b.is_null() - a.is_null();
  return compare_folded(a.view(), b.view());
}

std::unique_ptr<char[]> str_dup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  return copy;
}

char32_t fold_upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

std::string str_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) append_utf8(out, fold_upper(next_char(text, pos)));
  return out;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_blank(NullableText text) {
  const std::string_view v = text.view();
  return std::all_of(v.begin(), v.end(), is_white);
}

std::string_view trim_blanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_white(text[b])) ++b;
  while (e > b && is_white(text[e - 1])) --e;
  return text.substr(b, e - b);
}

namespace {
void replace_crlf(std::string& text, char with) {
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      text[out++] = with;
      ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}
}  // namespace

void crlf_to_lf(std::string& text) { replace_crlf(text, '\n'); }
void crlf_to_cr(std::string& text) { replace_crlf(text, '\r'); }

std::string crlf_to_lf_copy(std::string_view text) {
  std::string copy(text);
  crlf_to_lf(copy);
  return copy;
}

std::string lf_to_crlf_copy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string copy_leading_word(std::string_view text, size_t max_chars) {
  size_t pos = 0, end = 0, n = 0;
  while (n < max_chars && pos < text.size()) {
    if (!is_word_char(next_char(text, pos))) break;
    end = pos;
    ++n;
  }
  return std::string(text.substr(0, end));
}

std::string word_wrap(std::string_view text, int width, bool cut_long_words,
                      std::string_view separator) {
  const size_t w = static_cast<size_t>(std::max(width, 1));
  std::string out;
  size_t line = 0;  // characters on the current line
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    int newlines = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\n' || text[i] == '\r')) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() ||
                                                  text[i + 1] != '\n')))
        ++newlines;
      ++i;
    }
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' &&
           text[i] != '\r')
      ++i;
    std::string_view word = text.substr(start, i - start);
    size_t n = count_chars(word);

    if (!first && newlines >= 2) {
      out += separator;
      out += separator;
      line = 0;
    }
    first = false;
    // At the start of a line nothing is written before the word, so that a
    // long word never leaves an empty line above it.
    if (line > 0) {
      if (line + n + 1 > w) {
        out += separator;
        line = 0;
      } else {
        out += ' ';
        ++line;
      }
    }
    if (cut_long_words) {
      while (n > w) {
        const size_t bytes = bytes_of_chars(word, w);
        out += word.substr(0, bytes);
        out += separator;
        word.remove_prefix(bytes);
        n -= w;
      }
    }
    out += word;
    line += n;
  }
  return out;
}

GridShape measure_gridstr(std::string_view text) {
  GridShape shape;
  if (text.empty()) return shape;
  int fields = 1;
  for (char c : text) {
    if (c == '\r') {
      ++shape.rows;
      shape.columns = std::max(shape.columns, fields);
      fields = 1;
    } else if (c == '\t') {
      ++fields;
    }
  }
  shape.ends_with_cr = text.back() == '\r';
  if (!shape.ends_with_cr) {
    ++shape.rows;
    shape.columns = std::max(shape.columns, fields);
  }
  return shape;
}

int sliceup(std::string_view text, std::vector<std::string_view>& parts,
            char separator, bool stop_at_empty_rest, int min_count,
            std::string_view fill) {
  parts.clear();
  if (!(stop_at_empty_rest && text.empty())) {
    size_t start = 0;
    for (;;) {
      const size_t at = text.find(separator, start);
      if (at == std::string_view::npos) {
        parts.push_back(text.substr(start));
        break;
      }
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
      if (stop_at_empty_rest && start >= text.size()) break;
    }
  }
  const int found = static_cast<int>(parts.size());
  while (static_cast<int>(parts.size()) < min_count) parts.push_back(fill);
  return found;
}

int natural_compare(std::string_view a, std::string_view b, bool fold_case) {
  // Identical leading bytes compare equal in either text. The walk below
  // starts after the last of them that is an ASCII character outside digit
  // and white-space runs, where both texts are in the same state.
  const size_t common = static_cast<size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                    b.begin())
          .first -
      a.begin());
  if (common == a.size() && common == b.size()) return 0;
  size_t start = common;
  while (start > 0) {
    const char c = a[start - 1];
    if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_digit(c) && !is_white(c))
      break;
    --start;
  }
  size_t ai = start, bi = start;
  for (;;) {
    while (ai < a.size() && is_white(a[ai])) ++ai;
    while (bi < b.size() && is_white(b[bi])) ++bi;
    const bool a_end = ai >= a.size();
    const bool b_end = bi >= b.size();
    if (!a_end && !b_end && is_ascii_digit(a[ai]) && is_ascii_digit(b[bi])) {
      const int r = (a[ai] == '0' || b[bi] == '0')
                        ? compare_left(a.substr(ai), b.substr(bi))
                        : compare_right(a.substr(ai), b.substr(bi));
      if (r != 0) return r;
      // Runs that compare equal are identical: step over them whole, so
      // that long digit runs in a cell cost linear, not quadratic, time.
      while (ai < a.size() && is_ascii_digit(a[ai])) ++ai, ++bi;
      continue;
    }
    if (a_end && b_end) return 0;
    if (a_end) return -1;
    if (b_end) return 1;
    char32_t ca = next_char(a, ai);
    char32_t cb = next_char(b, bi);
    if (fold_case) {
      ca = fold_upper(ca);
      cb = fold_upper(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

size_t natural_key(std::string_view s, char* const out) {
  // A zero byte is written as 0 0xFF and the end as 0 0, so that the end
  // sorts before any character and no key is the start of another. No
  // piece writes more than 4 bytes for each byte it reads.
  char* o = out;
  auto put = [&](unsigned char b) {
    *o++ = static_cast<char>(b);
    if (b == 0) *o++ = '\xFF';
  };
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Valid UTF-8 orders by code point as it stands; a stray byte is
      // written as the code point next_char gives it, in the same form.
      const size_t at = i;
      const char32_t cp = next_char(s, i);
      if (cp < kRawByteBase) {
        for (size_t j = at; j < i; ++j) *o++ = s[j];
      } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
      }
      continue;
    }
    if (is_white(static_cast<char>(c))) {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') {
      put(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
    const size_t len = j - i;
    if (c == '0') {
      // Digit by digit, a shorter run first: the digits, then a byte
      // below every digit.
      for (size_t k = i; k < j; ++k) *o++ = s[k];
      *o++ = '\x01';
    } else {
      // By value: the length first, in a byte from '1' to '9' so that the
      // run still sorts among other characters as its first digit does
      // and after runs that start with '0'.
      if (len <= 8) {
        *o++ = static_cast<char>('0' + len);
      } else {
        *o++ = '9';
        for (int k = 7; k >= 0; --k) put(static_cast<unsigned char>(len >> (8 * k)));
      }
      for (size_t k = i; k < j; ++k) *o++ = s[k];
    }
    i = j;
  }
  *o++ = '\0';
  *o++ = '\0';
  return static_cast<size_t>(o - out);
}

// ---------------------------------------------------------------- names

bool is_name_char(char32_t c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

bool is_identifier(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_name_char(static_cast<unsigned char>(c));
  });
}

std::string make_identifier(std::string_view title) {
  constexpr size_t kMaxLength = 100;
  std::string out;
  bool upper_next = false;
  size_t pos = 0;
  while (pos < title.size() && out.size() < kMaxLength) {
    const char32_t c = next_char(title, pos);
    if (c < 0x80 && is_white(static_cast<char>(c))) {
      upper_next = true;
    } else if (c == ',' || c == ';' || c == ':' || c == '\'' || c == '"') {
      // dropped
    } else if (is_ascii_alnum(c)) {
      char ch = static_cast<char>(c);
      if (upper_next && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
      out += ch;
      upper_next = false;
    } else if (c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '-';
    }
  }
  return out;
}

namespace {
// One integer conversion, flags, width and precision allowed; "%%" free.
bool is_int_format(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == '\0' || !std::strchr("diouxX", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}
}  // namespace

IntStr::IntStr(int value, const char* format) {
  DEMAND_IN("IntStr::IntStr", format != nullptr && is_int_format(format),
            "not an integer format");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(m_text, sizeof m_text, format, value);
#pragma GCC diagnostic pop
}

bool vector_find(const std::vector<int>& vector, int value,
                 std::vector<int>::const_iterator& where) {
  where = std::find(vector.begin(), vector.end(), value);
  return where != vector.end();
}

int vector_index(const std::vector<int>& vector, int value) {
  const auto it = std::find(vector.begin(), vector.end(), value);
  return it == vector.end() ? -1 : static_cast<int>(it - vector.begin());
}

void add_unique_string(std::vector<std::string>& vector,
                       std::string_view text) {
  if (std::find(vector.begin(), vector.end(), text) == vector.end())
    vector.emplace_back(text);
}

NameTable::NameTable(const NameTableEntry* pairs) {
  for (; pairs != nullptr && pairs->name != nullptr; ++pairs)
    add(pairs->name, pairs->value);
}

NameTable::NameTable(std::initializer_list<NameTableEntry> pairs) {
  for (const NameTableEntry& p : pairs)
    if (p.name != nullptr) add(p.name, p.value);
}

void NameTable::add(const char* name, int value) {
  // The first entry of a duplicated name wins, as a lookup in the array.
  m_map.emplace(name, value);
}

bool NameTable::find(NullableText name, int& value) const {
  if (name.is_null()) return false;
  const auto it = m_map.find(name.view());
  if (it == m_map.end()) return false;
  value = it->second;
  return true;
}

bool NameTable::lookup(NullableText name, int& value) const {
  int v = 0;
  if (!find(name, v) || v < 0) return false;
  value = v;
  return true;
}

int NameTable::value_or(NullableText name, int fallback) const {
  int v = fallback;
  return find(name, v) ? v : fallback;
}

const char* NameTable::name_of(int value) const {
  for (const auto& [name, v] : m_map)
    if (v == value) return name.c_str();
  return nullptr;
}

const NameTable& pseudo_column_names() {
  static const NameTable table{
      {"extra", -2}, {"fake", -3}, {"seq", -4}, {"newmark", -5}};
  return table;
}

const NameTable& alignment_names() {
  static const NameTable table{{"left", 1}, {"center", 2}, {"right", 4}};
  return table;
}

const NameTable& cluster_mode_names() {
  static const NameTable table{{"none", 0},  {"break", 1},   {"word", 2},
                               {"age", 3},   {"year", 4},    {"quarter", 5},
                               {"month", 6}, {"week", 7}};
  return table;
}

// ---------------------------------------------------------------- paths

bool PathParts::split(NullableText path) {
  if (path.is_null()) return false;
  m_path = std::string(path.view());
  m_rebuild = false;
  m_drive.clear();
  m_server.clear();
  m_share.clear();
  std::string_view rest = path.view();
  if (rest.size() > 2 && rest[0] == '/' && rest[1] == '/' && rest[2] != '/') {
    rest.remove_prefix(2);
    const size_t s1 = rest.find('/');
    m_server = std::string(rest.substr(0, s1));
    rest = s1 == std::string_view::npos ? std::string_view() : rest.substr(s1 + 1);
    const size_t s2 = rest.find('/');
    m_share = std::string(rest.substr(0, s2));
    rest = s2 == std::string_view::npos ? std::string_view() : rest.substr(s2);
  }
  const size_t slash = rest.rfind('/');
  const size_t file_at = slash == std::string_view::npos ? 0 : slash + 1;
  m_dir = std::string(rest.substr(0, file_at));
  const std::string_view file = rest.substr(file_at);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    m_name = std::string(file);
    m_ext.clear();
  } else {
    m_name = std::string(file.substr(0, dot));
    m_ext = std::string(file.substr(dot));
  }
  return true;
}

void PathParts::set_name(std::string_view name) {
  m_name = std::string(name);
  m_rebuild = true;
}

void PathParts::set_ext(std::string_view ext) {
  std::string e;
  if (!ext.empty() && ext[0] != '.') e.push_back('.');
  e.append(ext);
  m_ext = std::move(e);
  m_rebuild = true;
}

void PathParts::set_folder(std::string_view path) {
  PathParts other(path);
  m_drive = other.m_drive;
  m_server = other.m_server;
  m_share = other.m_share;
  m_dir = other.m_dir;
  m_rebuild = true;
}

const std::string& PathParts::get_path() {
  if (!m_rebuild) return m_path;
  std::string path = m_drive;
  if (!m_server.empty()) {
    path += "//";
    path += m_server;
    path += '/';
    path += m_share;
    if (m_dir.empty() || m_dir[0] != '/') path += '/';
  }
  path += m_dir;
  if (!m_dir.empty() && m_dir.back() != '/') path += '/';
  path += m_name;
  path += m_ext;
  m_path = std::move(path);
  m_rebuild = false;
  return m_path;
}

// ---------------------------------------------------------------- users

const std::string& UserSpec::display_name() const {
  return m_name.empty() ? m_address : m_name;
}

bool UserSpec::parse(std::string_view text) {
  std::string outside, inside;
  bool in_bracket = false, bracket_seen = false, quoted = false;
  bool pending_blank = false;
  char close = 0;
  auto put = [&](char c) {
    std::string& target = in_bracket ? inside : outside;
    if (pending_blank && !target.empty()) target += ' ';
    pending_blank = false;
    target += c;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 < text.size()) put(text[++i]);
    } else if (quoted) {
      if (c == '"')
        quoted = false;
      else
        put(c);
    } else if (c == '"') {
      quoted = true;
    } else if (is_white(c)) {
      pending_blank = true;
    } else if (!in_bracket && !bracket_seen && (c == '<' || c == '[')) {
      in_bracket = true;
      close = c == '<' ? '>' : ']';
      pending_blank = false;
    } else if (in_bracket && c == close) {
      in_bracket = false;
      bracket_seen = true;
      pending_blank = false;
    } else {
      put(c);
    }
  }
  if (!inside.empty() || !is_email_address(outside)) {
    if (!is_email_address(inside)) return false;
    m_address = std::move(inside);
    m_name = std::move(outside);
    return true;
  }
  m_address = std::move(outside);
  m_name.clear();
  return true;
}

std::string UserSpec::format() const {
  if (m_name.empty()) return m_address;
  bool quote = m_name.find_first_of("<>@,;[]\\") != std::string::npos;
  // White space that parse() would fold: at either end, doubled, or other
  // than a blank.
  for (size_t i = 0; i < m_name.size() && !quote; ++i) {
    if (!is_white(m_name[i])) continue;
    quote = m_name[i] != ' ' || i == 0 || i + 1 == m_name.size() ||
            is_white(m_name[i + 1]);
  }
  std::string out;
  if (quote) out += '"';
  for (char c : m_name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  if (quote) out += '"';
  if (!m_address.empty()) {
    out += " <";
    out += m_address;
    out += '>';
  }
  return out;
}
