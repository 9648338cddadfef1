#include "core/ids.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace {

char* next_buffer() {
  thread_local char buffers[32][ID::kTextSize];
  thread_local int next = 0;
  char* b = buffers[next];
  next = (next + 1) % 32;
  return b;
}

// Writes one identifier's text at `out` and returns the end (the NUL).
char* put_id(char* out, ID id, char letter) {
  if (id == 0) throw std::runtime_error("attempt to make invalid ID");
  if (id.is_local()) *out++ = 'T';
  *out++ = letter;
  // Room for 10 digits and the NUL (kTextSize).
  char* end = std::to_chars(out, out + 10, id.number()).ptr;
  *end = '\0';
  return end;
}

// A pair's text: the two identifiers one after the other.
const char* put_pair(char* buffer, ID first, char first_letter, ID second,
                     char second_letter) {
  char* b = buffer ? buffer : next_buffer();
  put_id(put_id(b, first, first_letter), second, second_letter);
  return b;
}

}  // namespace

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
  if (!id.is_valid() || end == nullptr || *end != '\0') return false;
  out = id;
  return true;
}
