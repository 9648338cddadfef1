// Tape.cpp: text tapes. BaseTape keeps the segments (the first inside the
// object); OutTape adds writing, templates with numbered arguments and XML
// escaping, and reading from the front; FileTape and StrTape are its two
// sinks; the UTF-8 and Latin-1 conversions close the file.
#include "core/Tape.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// Frees a chain without recursing once per segment.
void free_chain(std::unique_ptr<TapeSegment> seg) {
  while (seg) seg = std::move(seg->next);
}

// Length of the UTF-8 sequence starting at s[0] when it is well-formed,
// else 0. n is the number of bytes available.
std::size_t legal_sequence(const unsigned char* s, std::size_t n,
                           char32_t* cp) {
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  char32_t v = b & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) v = (v << 6) | (s[i] & 0x3F);
  *cp = v;
  return len;
}

// The length a first byte announces, legal or not.
std::size_t announced_length(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  return 6;
}

const char* xml_escape(char c, XmlPlace place) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\t': return place == XmlPlace::attribute ? "&#9;" : nullptr;
    case '\n': return place == XmlPlace::attribute ? "&#10;" : nullptr;
    // Parsers turn a literal CR into LF, in text as in attributes.
    case '\r': return "&#13;";
    default: return nullptr;
  }
}

const char* html_escape_of(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------- BaseTape

BaseTape::BaseTape() : m_curseg(&m_intseg) {
  m_intseg.segcap = kSegmentSize;
  m_intseg.bytes = m_intbuf;
}

BaseTape::~BaseTape() { free_chain(std::move(m_intseg.next)); }

std::size_t BaseTape::length() const {
  std::size_t n = 0;
  for (const TapeSegment* s = &m_intseg; s != nullptr; s = s->next.get())
    n += s->segused;
  return n;
}

int BaseTape::segment_count() const {
  int n = 0;
  for (const TapeSegment* s = &m_intseg; s != nullptr; s = s->next.get()) ++n;
  return n;
}

const char* BaseTape::store(const char* text) {
  if (text == nullptr) return nullptr;
  return store(text, std::strlen(text));
}

const char* BaseTape::store(const char* bytes, std::size_t n) {
  if (bytes == nullptr && n == 0) return nullptr;
  std::size_t need = n + 1;
  TapeSegment* seg = nullptr;
  if (m_curseg->room() >= need) {
    seg = m_curseg;
  } else {
    for (TapeSegment* s = &m_intseg; s != nullptr; s = s->next.get()) {
      if (s->room() >= need) {
        seg = s;
        break;
      }
    }
  }
  if (seg == nullptr) {
    addseg(std::max(kSegmentSize, need));
    seg = m_curseg;
    DEMAND_IN("BaseTape::store", seg->room() >= need, "");
  }
  char* p = seg->bytes + seg->segused;
  if (n > 0) std::memcpy(p, bytes, n);
  p[n] = '\0';
  seg->segused += need;
  return p;
}

void BaseTape::reset() {
  free_chain(std::move(m_intseg.next));
  m_intseg.segused = 0;
  m_curseg = &m_intseg;
}

void BaseTape::dumpto(OutTape& log) const {
  for (const TapeSegment* s = &m_intseg; s != nullptr; s = s->next.get())
    if (s->segused > 0) log << std::string_view(s->bytes, s->segused);
}

void BaseTape::addseg(std::size_t cap) {
  if (cap == 0) cap = kSegmentSize;
  auto seg = std::make_unique<TapeSegment>();
  seg->owned = std::make_unique<char[]>(cap);
  seg->bytes = seg->owned.get();
  seg->segcap = cap;
  TapeSegment* last = m_curseg;
  while (last->next) last = last->next.get();
  last->next = std::move(seg);
  m_curseg = last->next.get();
}

void BaseTape::iputsome_across(const char* bytes, std::size_t n) {
  while (n > 0) {
    if (m_curseg->room() == 0) addseg();
    std::size_t room = m_curseg->room();
    if (room == 0)
      demand_failed(__FILE__, "BaseTape::iputsome", __DATE__, __LINE__,
                    "room > 0", "");
    std::size_t k = std::min(room, n);
    std::memcpy(m_curseg->bytes + m_curseg->segused, bytes, k);
    m_curseg->segused += k;
    bytes += k;
    n -= k;
    if (m_curseg->room() == 0) addseg();
  }
}

// ----------------------------------------------------------------- OutTape

void OutTape::reset() {
  BaseTape::reset();
  m_rdseg = &m_intseg;
  m_rdoff = 0;
}

void OutTape::putc(char c) { iputsome(&c, 1); }

void OutTape::puts(const char* text) {
  if (text != nullptr) iputsome(text, std::strlen(text));
}

void OutTape::putsome(const char* bytes, std::size_t n) {
  if (n > 0) iputsome(bytes, n);
}

OutTape& OutTape::operator<<(const char* text) {
  if (text == nullptr) return *this;
  return *this << std::string_view(text);
}

OutTape& OutTape::operator<<(std::string_view text) {
  if (text.empty()) return *this;
  iputsome(text.data(), text.size());
  if (text.back() == '\n') line_ended();
  return *this;
}

OutTape& OutTape::operator<<(char c) {
  putc(c);
  if (c == '\n') line_ended();
  return *this;
}

template <class Int>
OutTape& OutTape::put_number(Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  if (m_quote != '\0') putc(m_quote);
  iputsome(buf, static_cast<std::size_t>(res.ptr - buf));
  if (m_quote != '\0') putc(m_quote);
  return *this;
}

OutTape& OutTape::operator<<(int v) { return put_number(v); }
OutTape& OutTape::operator<<(long v) { return put_number(v); }
OutTape& OutTape::operator<<(long long v) { return put_number(v); }
OutTape& OutTape::operator<<(unsigned v) { return put_number(v); }
OutTape& OutTape::operator<<(unsigned long v) { return put_number(v); }
OutTape& OutTape::operator<<(unsigned long long v) { return put_number(v); }

OutTape& OutTape::operator<<(TapeOp op) {
  switch (op) {
    case TapeOp::endl:
      putc('\n');
      line_ended();
      break;
    case TapeOp::squote: m_quote = '\''; break;
    case TapeOp::dquote: m_quote = '"'; break;
    case TapeOp::noquote: m_quote = '\0'; break;
    default:
      demand_failed(__FILE__, "OutTape::operator <<", __DATE__, __LINE__, "",
                    "unexpected operator in tape");
  }
  return *this;
}

void OutTape::putquoted(const char* text) {
  if (m_quote != '\0') putc(m_quote);
  puts(text);
  if (m_quote != '\0') putc(m_quote);
}

void OutTape::putxmlchar(char c, XmlPlace place) {
  if (const char* esc = xml_escape(c, place)) {
    puts(esc);
    return;
  }
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return;
  putc(c);
}

void OutTape::putxmlstr(const char* text, XmlPlace place) {
  if (text != nullptr) putxmlstr(std::string_view(text), place);
}

namespace {
// An ASCII byte that goes out as it is.
constexpr bool xml_plain_byte(unsigned char c, XmlPlace place) {
  if (c >= 0x80) return false;
  if (c >= 0x20)
    return c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
  return place == XmlPlace::text && (c == '\t' || c == '\n');
}

// The same by table: saving a list scans every byte of every text.
struct XmlPlainTable {
  bool text[256];
  bool attribute[256];
  constexpr XmlPlainTable() : text(), attribute() {
    for (int c = 0; c < 256; ++c) {
      text[c] = xml_plain_byte(static_cast<unsigned char>(c), XmlPlace::text);
      attribute[c] = xml_plain_byte(static_cast<unsigned char>(c), XmlPlace::attribute);
    }
  }
};
constexpr XmlPlainTable kXmlPlain;

inline const bool* xml_plain_table(XmlPlace place) {
  return place == XmlPlace::text ? kXmlPlain.text : kXmlPlain.attribute;
}

inline bool xml_plain(unsigned char c, XmlPlace place) { return xml_plain_table(place)[c]; }

// Whether eight bytes are all printable ASCII other than the five that XML
// escapes (plain in either place); a word that fails goes byte by byte.
inline bool xml_plain_word(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  if ((w & kHighs) != 0) return false;
  // Below 0x80, adding 0x60 sets the high bit exactly from 0x20 up.
  if (((w + 0x6060606060606060ULL) & kHighs) != kHighs) return false;
  for (unsigned char c : {'"', '&', '\'', '<', '>'}) {
    const uint64_t x = w ^ (kOnes * c);
    if (((x - kOnes) & ~x & kHighs) != 0) return false;
  }
  return true;
}

// The end of the run of plain bytes from i.
inline std::size_t xml_plain_run(const unsigned char* u, std::size_t i, std::size_t n,
                                 const bool* plain) {
  for (;;) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, u + i, 8);
      if (!xml_plain_word(w)) break;
      i += 8;
    }
    const std::size_t stop = std::min(n, i + 8);
    while (i < stop && plain[u[i]]) ++i;
    if (i < stop || i == n) return i;
  }
}
}  // namespace

void OutTape::putxmlstr(std::string_view text, XmlPlace place) {
  // Runs between bytes that need escaping go out in one call.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] >= 0x80 || xml_plain(s[i], place)) continue;
    putsome(text.data() + run, i - run);
    putxmlchar(static_cast<char>(s[i]), place);
    run = i + 1;
  }
  putsome(text.data() + run, n - run);
}

void OutTape::pututf8(const char* text) {
  if (text != nullptr) pututf8(std::string_view(text));
}

void OutTape::pututf8(std::string_view text) {
  if (is_valid_utf8(text)) {
    putsome(text.data(), text.size());
  } else {
    std::string u = latin1_to_utf8(text);
    putsome(u.data(), u.size());
  }
}

void OutTape::putxmlutf8(const char* text, XmlPlace place) {
  if (text != nullptr) putxmlutf8(std::string_view(text), place);
}

void OutTape::putxmlutf8(std::string_view text, XmlPlace place) {
  const bool* plain = xml_plain_table(place);
  // Most texts are ASCII that needs no escape: one write.
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = xml_plain_run(u, 0, n, plain);
  if (i == n) {
    putsome(text.data(), n);
    return;
  }
  // The plain prefix is ASCII: only the rest needs checking.
  std::string converted;
  if (!is_valid_utf8(text.substr(i))) {
    converted = latin1_to_utf8(text);
    text = converted;
    u = reinterpret_cast<const unsigned char*>(text.data());
    n = text.size();
    i = 0;
  }
  // Runs between characters that need escaping go out in one call.
  std::size_t run = 0;
  while (i < n) {
    const unsigned char c = u[i];
    if (plain[c]) {
      i = xml_plain_run(u, i, n, plain);
      continue;
    }
    if (c < 0x80) {
      putsome(text.data() + run, i - run);
      putxmlchar(static_cast<char>(c), place);
      run = ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = legal_sequence(u + i, n - i, &cp);
    // U+FFFE and U+FFFF are not XML characters: a reader would refuse them.
    if (cp == 0xFFFE || cp == 0xFFFF) {
      putsome(text.data() + run, i - run);
      run = i + len;
    }
    i += len;
  }
  putsome(text.data() + run, n - run);
}

void OutTape::puthtmlstr(std::string_view text) {
  for (char c : text) {
    if (const char* esc = html_escape_of(c))
      puts(esc);
    else
      putc(c);
  }
}

void OutTape::starttag(const char* name) {
  putc('<');
  puts(name);
  putc('>');
}

void OutTape::endtag(const char* name) {
  puts("</");
  puts(name);
  putc('>');
}

void OutTape::putwithargs(const char* tmpl, int argc, const char* const* argv,
                          const char* tag) {
  if ((argc == 0) != (argv == nullptr) || argc < 0)
    demand_failed(__FILE__, "OutTape::putwithargs", __DATE__, __LINE__,
                  "(argc == 0) == (argv == NULL)", "");
  if (tmpl == nullptr) return;
  auto place = [&](const char* value, bool valid) {
    if (tag != nullptr) starttag(tag);
    if (!valid)
      putc('?');
    else if (value != nullptr && tag != nullptr)
      puthtmlstr(value);
    else
      puts(value);
    if (tag != nullptr) endtag(tag);
  };
  for (const char* p = tmpl; *p != '\0';) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      std::size_t k = q ? static_cast<std::size_t>(q - p) : std::strlen(p);
      putsome(p, k);
      p += k;
      continue;
    }
    ++p;  // past '%'
    if (*p == '%') {
      putc('%');
      ++p;
      continue;
    }
    if (*p < '0' || *p > '9') {
      place(nullptr, false);
      continue;
    }
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
      if (n <= argc) n = n * 10 + (*p - '0');
      ++p;
    }
    if (n >= 1 && n <= argc)
      place(argv[n - 1], true);
    else
      place(nullptr, false);
  }
}

std::string OutTape::text() const {
  std::string out;
  const TapeSegment* s = m_rdseg;
  std::size_t off = m_rdoff;
  std::size_t total = 0;
  for (const TapeSegment* t = s; t != nullptr; t = t->next.get())
    total += t->segused;
  out.reserve(total - std::min(total, off));
  for (; s != nullptr; s = s->next.get(), off = 0)
    if (s->segused > off) out.append(s->bytes + off, s->segused - off);
  return out;
}

std::string OutTape::take() {
  std::string out = text();
  reset();
  return out;
}

std::size_t OutTape::getsome(char* buffer, std::size_t n) {
  std::size_t copied = 0;
  while (copied < n) {
    TapeSegment* seg = m_rdseg;
    if (seg->segused > m_rdoff) {
      std::size_t k = std::min(n - copied, seg->segused - m_rdoff);
      std::memcpy(buffer + copied, seg->bytes + m_rdoff, k);
      m_rdoff += k;
      copied += k;
      continue;
    }
    if (seg == m_curseg || !seg->next) break;
    TapeSegment* next = seg->next.get();
    if (seg != &m_intseg) {
      // Everything between the first segment and the read segment has been
      // freed, so the read segment hangs off the first one.
      m_intseg.next = std::move(seg->next);
    }
    m_rdseg = next;
    m_rdoff = 0;
  }
  return copied;
}

// ---------------------------------------------------------------- FileTape

FileTape::FileTape(std::FILE* file, bool close_file)
    : m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)), m_file(file), m_close_file(close_file) {
  m_intseg.bytes = m_buffer.get();
  m_intseg.segcap = kBufferSize;
  if (m_file == nullptr) m_error = EBADF;
}

FileTape::~FileTape() {
  try {
    if (m_file != nullptr) {
      flush_buffer();
      if (m_close_file && std::fclose(m_file) != 0 && m_error == 0)
        m_error = errno ? errno : EIO;
      m_file = nullptr;
    } else if (m_intseg.segused > 0 && m_error == 0) {
      m_error = EBADF;  // output after close() went nowhere
    }
    if (m_error != 0 && !m_reported) {
      std::string line = "core: file tape write failed: ";
      line += std::strerror(m_error);
      line += '\n';
      log_or_stderr(line);
    }
  } catch (...) {
  }
}

bool FileTape::close() {
  m_reported = true;
  if (m_file == nullptr) {
    if (m_intseg.segused > 0) {
      m_intseg.segused = 0;
      if (m_error == 0) m_error = EBADF;
    }
    return m_error == 0;
  }
  flush_buffer();
  if (std::fflush(m_file) != 0 && m_error == 0) m_error = errno ? errno : EIO;
  if (m_close_file && std::fclose(m_file) != 0 && m_error == 0)
    m_error = errno ? errno : EIO;
  m_file = nullptr;
  return m_error == 0;
}

void FileTape::addseg(std::size_t cap) {
  if (m_curseg != &m_intseg)
    demand_failed(__FILE__, "FileTape::addseg", __DATE__, __LINE__,
                  "m_curseg == &m_intseg", "");
  if (cap > m_intseg.segcap)
    demand_failed(__FILE__, "FileTape::addseg", __DATE__, __LINE__,
                  "cap <= m_intseg.segcap", "");
  flush_buffer();
}

void FileTape::flush_buffer() {
  std::size_t used = m_intseg.segused;
  m_intseg.segused = 0;
  if (used == 0) return;
  if (m_error != 0) return;  // after a failure nothing more is written
  if (m_file == nullptr) {
    m_error = EBADF;
    return;
  }
  errno = 0;
  std::size_t written = std::fwrite(m_intseg.bytes, 1, used, m_file);
  if (written != used) m_error = errno ? errno : EIO;
}

// ----------------------------------------------------------------- StrTape

const char* StrTape::str() {
  if (m_curseg == &m_intseg && m_rdseg == &m_intseg && m_rdoff == 0 &&
      m_intseg.segused < m_intseg.segcap) {
    m_intseg.bytes[m_intseg.segused] = '\0';
    return m_intseg.bytes;
  }
  m_copy = text();
  return m_copy.c_str();
}

void StrTape::reset() {
  OutTape::reset();
  std::string().swap(m_copy);
}

// ------------------------------------------------------------------ UTF-8

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() + latin1.size() / 4);
  for (char ch : latin1) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i++]);
      continue;
    }
    char32_t cp = 0;
    std::size_t len = legal_sequence(s + i, n - i, &cp);
    if (len == 0) {
      out += static_cast<char>(0xFD);
      i += std::min(announced_length(s[i]), n - i);
      continue;
    }
    out += static_cast<char>(cp <= 0xFF ? cp : 0xFD);
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = legal_sequence(s + i, n - i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_or_latin1(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return latin1_to_utf8(text);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* esc = html_escape_of(c))
      out += esc;
    else
      out += c;
  }
  return out;
}
