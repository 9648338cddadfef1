/*
 * Turns user names, references and titles into the forms the server compares and puts in web
 * addresses, and tests whether a text may be used as one. The functions keep no state and do not
 * call each other. They work on bytes, so a character beyond ASCII is seen as its separate UTF-8
 * bytes.
 */
#include "server/Names.h"

namespace qserver {

std::string name_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else if (c == 0xC3 && i + 1 < name.size()) {
      // U+00C0..U+00DE (except U+00D7, the multiplication sign) are the
      // Latin-1 capitals; in UTF-8 they are C3 80..C3 9E.
      unsigned char d = static_cast<unsigned char>(name[i + 1]);
      // Only the second byte changes: C3 89 (E acute) becomes C3 A9. The key thus stays as long as
      // the name.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(d));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool is_valid_ref(std::string_view ref) {
  if (ref.empty() || ref.size() > kMaxRefLength || ref.front() == '.') return false;
  for (char ch : ref) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string ref_stem(std::string_view title) {
  std::string out;
  bool gap = false;
  for (char ch : title) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      // The '-' is added before this test, so the text may now be 33 bytes long or end in '-'; the
      // loop below trims both.
      if (out.size() >= 32) break;
      out.push_back(static_cast<char>(c));
    } else {
      gap = true;
    }
  }
  while (out.size() > 32 || (!out.empty() && out.back() == '-')) out.pop_back();
  if (out.empty()) out = "list";
  return out;
}

bool is_clean_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone lets some wrong forms through: E0 80 80 gives cp 0, below 0x800, which
    // is an overlong form.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string url_escape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Escaping goes byte by byte: E acute (C3 A9) becomes %C3%A9 and '/' becomes %2F, so the
    // result stays one path segment.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace qserver
