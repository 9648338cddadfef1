/*
 * Turns identifiers into text and back. Writing goes through ID::write_to, and a pair chains two
 * writes by handing the end of the first to the second; parsing chains the same way through the
 * returned position. The value an ID holds before a parse selects strict or lenient handling, so
 * set_lenient() must come before each lenient parse.
 */
#include "core/ids.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

char* next_buffer() {
  thread_local char buffers[32][ID::kTextSize];
  thread_local int next = 0;
  char* b = buffers[next];
  next = (next + 1) % 32;
  return b;
}

// The decimal digits of v at out; answers the end. A saved list writes two
// identifiers for every cell, so this goes by pairs of digits.
char* put_decimal(char* out, uint32_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  static constexpr uint32_t kPowers[] = {1,       10,       100,       1000,      10000,
                                         100000,  1000000,  10000000,  100000000, 1000000000};
  // The number of digits from the number of bits: log10(2) is about
  // 1233 / 4096, one too many at most.
  const int t = ((32 - __builtin_clz(v | 1)) * 1233) >> 12;
  // For 999, 10 bits give t = 3, and 999 < 1000 takes one off, so len is 3; 1000 also has 10 bits
  // but keeps len 4.
  const int len = t + 1 - (v < kPowers[t] ? 1 : 0);
  char* end = out + len;
  char* p = end;
  // Fills from the right, two digits a step: 12345 writes "45", then "23", and leaves 1 for the
  // single-digit case.
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(p - 2, kPairs + 2 * v, 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return end;
}

// Writes one identifier's text at `out` and returns the end (the NUL).
char* put_id(char* out, ID id, char letter) {
  out = id.write_to(out, letter);
  *out = '\0';
  return out;
}

// A pair's text: the two identifiers one after the other.
const char* put_pair(char* buffer, ID first, char first_letter, ID second,
                     char second_letter) {
  char* b = buffer ? buffer : next_buffer();
  // The second identifier starts on the NUL of the first, which leaves one joined text.
  put_id(put_id(b, first, first_letter), second, second_letter);
  return b;
}

}  // namespace

char* ID::write_to(char* out, char letter) const {
  if (m_value == 0) throw std::runtime_error("attempt to make invalid ID");
  if (is_local()) *out++ = 'T';
  *out++ = letter;
  return put_decimal(out, number());
}

const char* ID::make_str(char* buffer, char letter) const {
  char* b = buffer ? buffer : next_buffer();
  put_id(b, *this, letter);
  return b;
}

std::string ID::str(char letter) const {
  char b[kTextSize];
  return make_str(b, letter);
}

const char* ID::parse(const char* text, char letter) {
  // Has to be read before m_value is cleared. The request is used up by this parse.
  const bool lenient = m_value == kLenient;
  m_value = 0;
  const char* p = text;
  if (p != nullptr) {
    bool local = false;
    if (*p == 'T') {
      local = true;
      ++p;
    }
    if (*p == letter && letter != '\0') {
      ++p;
      // 64 bits hold the one step past the range, at most 1073741823 * 10 + 9, before counting
      // stops.
      uint64_t number = 0;
      bool digits = false;
      while (*p >= '0' && *p <= '9') {
        // Stop counting once past the range; every digit is still read.
        if (number <= kMaxNumber) number = number * 10 + (*p - '0');
        digits = true;
        ++p;
      }
      if (digits && number != 0 && number <= kMaxNumber)
        set(static_cast<uint32_t>(number), local);
    }
  }
  if (!lenient) check(text);
  return p;
}

void ID::check(const char* text) const {
  if (m_value == 0)
    throw std::runtime_error(std::string("improper ID format - ") +
                             (text ? text : "NULL"));
}

DestID::DestID(const char* text) {
  // Each ID consults only its own value, so both need the mark. A null text passes through both
  // parses and leaves both parts 0.
  server.set_lenient();
  list.set_lenient();
  parse(text);
}

const char* DestID::parse(const char* text) {
  const char* p = server.parse(text, 'M');
  return list.parse(p, 'L');
}

const char* DestID::make_str(char* buffer) const {
  return put_pair(buffer, server, 'M', list, 'L');
}

std::string DestID::str() const {
  char b[ID::kTextSize];
  return make_str(b);
}

ValID::ValID(const char* text) { parse(text); }

const char* ValID::parse(const char* text) {
  const char* p = row.parse(text, 'R');
  return column.parse(p, 'C');
}

char* ValID::write_to(char* out) const {
  return column.write_to(row.write_to(out, 'R'), 'C');
}

const char* ValID::make_str(char* buffer) const {
  return put_pair(buffer, row, 'R', column, 'C');
}

std::string ValID::str() const {
  char b[ID::kTextSize];
  return make_str(b);
}

bool parse_whole_id(const char* text, char letter, ID& out) {
  if (text == nullptr) return false;
  ID id;
  id.set_lenient();
  const char* end = id.parse(text, letter);
  // The end test refuses trailing text: "R12x" parses as row 12 but stops at the "x".
  if (!id.is_valid() || end == nullptr || *end != '\0') return false;
  out = id;
  return true;
}
