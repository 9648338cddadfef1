// Tape.cpp: text tapes. BaseTape keeps the segments (the first inside the
// object); OutTape adds writing, templates with numbered arguments and XML
// escaping, and reading from the front; FileTape and StrTape are its two
// sinks; the UTF-8 and Latin-1 conversions close the file.
#include "core/Tape.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr const char* xml_escape(char c, XmlPlace place) {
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
// What one ASCII byte becomes in XML: itself, its escape, or nothing (C0
// controls that XML cannot hold). Eight bytes, so that it is copied whole.
struct XmlOut {
  char bytes[8] = {};
  unsigned char len = 0;
};

struct XmlOutTable {
  XmlOut text[128];
  XmlOut attribute[128];
  constexpr XmlOutTable() : text(), attribute() {
    for (int c = 0; c < 128; ++c) {
      fill(text[c], static_cast<char>(c), XmlPlace::text);
      fill(attribute[c], static_cast<char>(c), XmlPlace::attribute);
    }
  }
  static constexpr void fill(XmlOut& out, char c, XmlPlace place) {
    if (const char* esc = xml_escape(c, place)) {
      while (esc[out.len] != '\0') {
        out.bytes[out.len] = esc[out.len];
        ++out.len;
      }
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
      out.bytes[0] = c;
      out.len = 1;
    }
  }
};
constexpr XmlOutTable kXmlOut;

// Sixteen bytes of text at a time: loaded, scanned and stored whole.
#if defined(__SSE2__)
using Block = __m128i;

inline Block load_block(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The last `left` bytes of a text (0 < left < 16), zeros after them,
// without reading past the text.
inline Block load_tail(const unsigned char* p, std::size_t left) {
  uint64_t lo = 0, hi = 0;
  if (left >= 8) {
    std::memcpy(&lo, p, 8);
    if (left > 8) {
      std::memcpy(&hi, p + left - 8, 8);
      hi >>= 8 * (16 - left);
    }
  } else if (left >= 4) {
    // Two loads that may overlap: the common bytes are the same.
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + left - 4, 4);
    lo = a | (uint64_t{b} << (8 * (left - 4)));
  } else {
    lo = p[0];
    if (left > 1) lo |= uint64_t{p[1]} << 8;
    if (left > 2) lo |= uint64_t{p[2]} << 16;
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

inline void store_block(char* out, Block v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Bit k is set when byte k is ASCII other than itself in XML (an escape, a
// dropped control), or, with utf8, the byte 0xEF, which begins the two
// code points XML cannot hold (U+FFFE, U+FFFF).
// With `high` every byte from 0x80 up is special instead.
inline unsigned special_mask(Block v, XmlPlace place, bool utf8, bool high) {
  auto eq = [&](int c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); };
  // v <= 0x1F, unsigned; signed it takes the bytes from 0x80 up too.
  __m128i m = high ? _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))
                   : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  if (place == XmlPlace::text) m = _mm_andnot_si128(_mm_or_si128(eq('\t'), eq('\n')), m);
  // '&' and '\'' differ in bit 0 only, '<' and '>' in bit 1.
  const __m128i amp_apos =
      _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
  const __m128i lt_gt =
      _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
  m = _mm_or_si128(m, _mm_or_si128(eq('"'), _mm_or_si128(amp_apos, lt_gt)));
  if (utf8 && !high) m = _mm_or_si128(m, eq(0xEF));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// Bit k is set when byte k is from 0x80 up.
inline unsigned high_mask(Block v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#else
struct Block {
  unsigned char b[16];
};

inline Block load_block(const unsigned char* p) {
  Block v;
  std::memcpy(v.b, p, 16);
  return v;
}

inline Block load_tail(const unsigned char* p, std::size_t left) {
  Block v{};
  std::memcpy(v.b, p, left);
  return v;
}

inline void store_block(char* out, const Block& v) { std::memcpy(out, v.b, 16); }

inline unsigned special_mask(const Block& v, XmlPlace place, bool utf8, bool high) {
  const XmlOut* out = place == XmlPlace::text ? kXmlOut.text : kXmlOut.attribute;
  unsigned m = 0;
  for (unsigned k = 0; k < 16; ++k) {
    const unsigned char c = v.b[k];
    if (c >= 0x80 ? high || (utf8 && c == 0xEF)
                  : out[c].len != 1 || out[c].bytes[0] != static_cast<char>(c))
      m |= 1u << k;
  }
  return m;
}

inline unsigned high_mask(const Block& v) {
  unsigned m = 0;
  for (unsigned k = 0; k < 16; ++k)
    if (v.b[k] >= 0x80) m |= 1u << k;
  return m;
}
#endif

// Where the first byte from 0x80 up is; n when there is none.
std::size_t first_high(const unsigned char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t left = n - i;
    const unsigned h = high_mask(left >= 16 ? load_block(s + i) : load_tail(s + i, left));
    if (h != 0) return i + static_cast<unsigned>(__builtin_ctz(h));
  }
  return n;
}

// The byte 0xEF at p leads a sequence of three in valid UTF-8. U+FFFE and
// U+FFFF are not XML characters (a reader would refuse them) and go.
// Answers the bytes written at out.
inline std::size_t put_ef_sequence(const unsigned char* p, char* out) {
  if (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
  std::memcpy(out, p, 3);
  return 3;
}

// One step of escaping s[i..n): the next 16 bytes (or the last ones) go
// to out as far as they are plain, then the first special character as
// XML wants it. Advances i and out; writes at most 6 bytes for each byte
// taken, and may scribble up to kStepRoom bytes past out.
// With `check` the UTF-8 is checked as it goes: false, with nothing taken,
// at a sequence that is not UTF-8. Without it, REQUIRES with utf8: s is
// valid UTF-8.
// REQUIRES: i < n.
constexpr std::size_t kStepRoom = 24;

template <bool check>
inline bool escape_step(const unsigned char* s, std::size_t n, std::size_t& i, char*& out,
                        const XmlOut* table, XmlPlace place, bool utf8) {
  const std::size_t left = n - i;
  const Block v = left >= 16 ? load_block(s + i) : load_tail(s + i, left);
  unsigned special = special_mask(v, place, utf8, check);
  // Past the text the block holds zeros: controls, masked off.
  if (left < 16) special &= (1u << left) - 1;
  store_block(out, v);
  if (special == 0) {
    const std::size_t k = left < 16 ? left : 16;
    out += k;
    i += k;
    return true;
  }
  const unsigned k = static_cast<unsigned>(__builtin_ctz(special));
  out += k;
  i += k;
  const unsigned char c = s[i];
  if (c < 0x80) {
    std::memcpy(out, table[c].bytes, sizeof table[c].bytes);
    out += table[c].len;
    ++i;
  } else if (check) {
    char32_t cp = 0;
    const std::size_t len = legal_sequence(s + i, n - i, &cp);
    if (len == 0) return false;
    // U+FFFE and U+FFFF are not XML characters: a reader would refuse them.
    if (cp != 0xFFFE && cp != 0xFFFF) {
      std::memcpy(out, s + i, len);
      out += len;
    }
    i += len;
  } else {
    // Only 0xEF of UTF-8 is special among the bytes from 0x80 up.
    out += put_ef_sequence(s + i, out);
    i += 3;
  }
  return true;
}

inline const XmlOut* xml_table(XmlPlace place) {
  return place == XmlPlace::text ? kXmlOut.text : kXmlOut.attribute;
}
}  // namespace

void OutTape::putxmlstr(std::string_view text, XmlPlace place) {
  put_escaped(text, place, false);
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
  put_escaped(text, place, true);
}

char* OutTape::put_xml_at(char* out, std::string_view text, XmlPlace place) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const XmlOut* const table = xml_table(place);
  std::size_t i = 0;
  while (i < text.size())
    if (!escape_step<true>(s, text.size(), i, out, table, place, true)) return nullptr;
  return out;
}

// Saving a list goes through here for every text: 16 bytes are scanned at
// once and written straight into the segment. When the text may not fit in
// what the segment has left, its last few bytes go the plain way, so that
// segments fill as they would byte by byte.
void OutTape::put_escaped(std::string_view text, XmlPlace place, bool utf8) {
  std::string converted;
  if (utf8) {
    if (char* room = room_for(xml_room(text.size()))) {
      if (char* end = put_xml_at(room, text, place)) {
        wrote(end);
        return;
      }
    }
    if (!is_valid_utf8(text)) {
      converted = latin1_to_utf8(text);
      text = converted;
    }
  }
  const XmlOut* const table = xml_table(place);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    TapeSegment* seg = m_curseg;
    if (seg->room() < kStepRoom) {
      const unsigned char c = s[i];
      if (c < 0x80) {
        iputsome(table[c].bytes, table[c].len);
        ++i;
      } else if (utf8 && c == 0xEF) {
        char seq[3];
        iputsome(seq, put_ef_sequence(s + i, seq));
        i += 3;
      } else {
        iputsome(reinterpret_cast<const char*>(s + i), 1);
        ++i;
      }
      continue;
    }
    char* out = seg->bytes + seg->segused;
    char* const stop = seg->bytes + seg->segcap - kStepRoom;
    while (i < n && out <= stop) escape_step<false>(s, n, i, out, table, place, utf8);
    seg->segused = static_cast<std::size_t>(out - seg->bytes);
  }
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

// The writing thread of a write-behind tape. The tape hands it one full
// buffer at a time and swaps in the spare; the thread alone touches the
// file until it ends.
struct FileTape::Behind {
  std::FILE* file;
  std::unique_ptr<char[]> spare;  // the buffer handed over, being written
  std::mutex mutex;
  std::condition_variable changed;
  const char* job = nullptr;  // bytes to write; nullptr while idle
  std::size_t job_size = 0;
  bool stop = false;
  int error = 0;         // errno of the first failure
  off_t hinted = 0;      // where the system was asked to write up to
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return job != nullptr || stop; });
      if (job == nullptr) return;
      const char* bytes = job;
      const std::size_t n = job_size;
      lock.unlock();
      const int err = error != 0 ? 0 : write(bytes, n);
      lock.lock();
      if (err != 0) error = err;
      job = nullptr;
      changed.notify_all();
    }
  }

  int write(const char* bytes, std::size_t n) {
    errno = 0;
    if (std::fwrite(bytes, 1, n, file) != n) return errno ? errno : EIO;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    // Only a hint: a file that cannot take it is synced whole at the end.
    const int fd = ::fileno(file);
    const off_t now = ::lseek(fd, 0, SEEK_CUR);
    if (now > hinted) {
      ::sync_file_range(fd, hinted, now - hinted, SYNC_FILE_RANGE_WRITE);
      hinted = now;
    }
    return 0;
  }

  // The error so far, once the thread is idle.
  int wait_idle() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return job == nullptr; });
    return error;
  }

  void hand(const char* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    job = bytes;
    job_size = n;
    changed.notify_all();
  }

  int finish() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return job == nullptr; });
      stop = true;
      changed.notify_all();
    }
    thread.join();
    return error;
  }
};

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
      end_behind();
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
  end_behind();
}

void FileTape::set_write_behind() {
  if (m_write_behind || m_intseg.segused != 0) return;
  m_buffer = std::make_unique_for_overwrite<char[]>(kBehindSize);
  m_intseg.bytes = m_buffer.get();
  m_intseg.segcap = kBehindSize;
  m_write_behind = true;
}

void FileTape::end_behind() noexcept {
  if (!m_behind) return;
  try {
    const int err = m_behind->finish();
    if (err != 0 && m_error == 0) m_error = err;
  } catch (...) {
    if (m_error == 0) m_error = EIO;
  }
  m_behind.reset();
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
  end_behind();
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
  if (m_write_behind && !m_behind) {
    try {
      auto behind = std::make_unique<Behind>();
      behind->file = m_file;
      behind->spare = std::make_unique_for_overwrite<char[]>(m_intseg.segcap);
      behind->thread = std::thread(&Behind::run, behind.get());
      m_behind = std::move(behind);
    } catch (...) {
      m_write_behind = false;  // written here, as without
    }
  }
  if (m_behind) {
    if (const int err = m_behind->wait_idle()) {
      m_error = err;
      return;
    }
    // The full buffer goes to the thread; the spare takes its place.
    m_behind->hand(m_buffer.get(), used);
    std::swap(m_buffer, m_behind->spare);
    m_intseg.bytes = m_buffer.get();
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
  // Most texts are ASCII: skipped a block at a time.
  for (std::size_t i = first_high(s, n); i < n;) {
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
