/*
 * Small text tools for messages and labels: filling places in templates, escaping, plurals and
 * counts, splitting and searching lists, shortening text, and word lists from the string table.
 * Most work on UTF-8 bytes, and those that count or inspect characters do it through char_starts
 * and last_char. RememberColumnName combines several of them to extend the user's column-name
 * catalog. CStringListRes loads its string at first use and then keeps the split lines, which
 * DescribeVisitorPolicy and the shared word lists at the end rely on.
 */
#include "client/kd/text/TextHelpers.h"

#include <charconv>
#include <stdexcept>

#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"
#include "core/ElementTree.h"
#include "core/Regex.h"
#include "core/Tape.h"
#include "core/utils.h"

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets of the starts of the code points of text.
std::vector<size_t> char_starts(std::string_view text) {
  // Counts each byte that isn't a continuation byte, so the size of the result is the number of
  // characters.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if (!is_continuation(text[i])) starts.push_back(i);
  return starts;
}

// The last code point of text, 0 for an empty text.
char32_t last_char(std::string_view text, size_t* start = nullptr) {
  if (text.empty()) return 0;
  // Walks back over continuation bytes to the lead byte, then joins the payload bits. For C3 89,
  // extra is 1 and the mask 0x1F: 3 shifted by 6, plus 9, gives 0xC9. An empty text leaves *start
  // as it was.
  size_t i = text.size() - 1;
  while (i > 0 && is_continuation(text[i])) --i;
  if (start != nullptr) *start = i;
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> extra);
  for (size_t k = i + 1; k < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  return cp;
}

// Covers ASCII and the Latin-1 capitals; 0xD7 inside that range is the multiplication sign.
// Letters of other scripts count as not upper-case.
bool is_upper_letter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  return c >= 0xC0 && c <= 0xDE && c != 0xD7;
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text would match at every position and never finish.
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // Skips what was just inserted, so replacing "&" by "&amp;" ends. Neither what nor with may
    // view text itself, whose storage changes here.
    pos += with.size();
  }
}

void SubstituteElementAttributes(std::string& text, const ElementTree& element) {
  for (int i = 0; i < element.attributeCount(); ++i) {
    const char* name = element.attributeName(i);
    if (name == nullptr) continue;
    const char* value = element.attribute(i);
    // Unlike SubstituteEscaped, this inserts the value as it is. An attribute named "id" fills
    // "$id$", with empty text when it has no value.
    ReplaceAll(text, std::string("$") + name + "$", value != nullptr ? value : "");
  }
}

void SubstituteEscaped(std::string& text, std::string_view place,
                       std::string_view value) {
  ReplaceAll(text, place, EscapeXml(value));
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the "&" of an entity written here isn't escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string MakePlural(std::string_view noun, int count) {
  // A noun may carry its own plural after a slash: "child/children" gives "child" for 1 and
  // "children" otherwise. The rules below know just a final s and y, so other irregular nouns need
  // that form.
  size_t slash = noun.find('/');
  std::string singular(noun.substr(0, slash));
  if (count == 1) return singular;
  if (slash != std::string_view::npos && slash + 1 < noun.size())
    return std::string(noun.substr(slash + 1));
  size_t start = 0;
  // start is where the last character begins, so a final y can be cut off: "entry" becomes
  // "entries". The case of that character decides the case of the ending.
  char32_t last = last_char(singular, &start);
  if (last == 'S') return singular + "ES";
  if (last == 's') return singular + "es";
  if (last == 'Y') return singular.substr(0, start) + "IES";
  if (last == 'y') return singular.substr(0, start) + "ies";
  return singular + (is_upper_letter(last) ? "S" : "s");
}

std::string FormatCount(int count, std::string_view noun) {
  // 1 takes the singular, 0 takes a word from the string table in place of the digit, and other
  // counts, negative ones too, take the plural.
  if (count == 1) return "1 " + MakePlural(noun, 1);
  if (count != 0) return std::to_string(count) + " " + MakePlural(noun, count);
  const char* no = LoadString(IDS_COUNT_NONE);
  return std::string(no != nullptr ? no : "No") + " " + MakePlural(noun, 0);
}

void SplitTrailingNumber(std::string_view name, std::string& base, int& number) {
  // Finds the last character that isn't a digit, which has to be a blank with digits after it.
  // "Amount 12" gives "Amount" and 12; "Amount12" and "12" stay whole with -1.
  size_t blank = name.find_last_not_of("0123456789");
  if (blank != std::string_view::npos && blank + 1 < name.size() &&
      name[blank] == ' ') {
    std::string_view digits = name.substr(blank + 1);
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too many for an int leave the name whole, with -1.
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      base = std::string(name.substr(0, blank));
      number = value;
      return;
    }
  }
  base = std::string(name);
  number = -1;
}

bool SplitAtChar(std::string_view text, std::string& left, std::string& right,
                 char ch) {
  // Splits at the first ch: "a=b=c" gives "a" and "b=c". The result tells "a" from "a=", which
  // both leave right empty. text must not view left, which is overwritten before right is read.
  size_t at = text.find(ch);
  if (at == std::string_view::npos) {
    left = std::string(text);
    right.clear();
    return false;
  }
  left = std::string(text.substr(0, at));
  right = std::string(text.substr(at + 1));
  return true;
}

int SplitLines(std::string_view text, std::vector<std::string>& array,
               int minimum) {
  int pieces = 0;
  size_t pos = 0;
  // A final line feed doesn't start another piece, but empty lines inside count: "a\n\nb\n" gives
  // three. Pieces are added after what array already holds; the return value counts just the new
  // ones, while minimum applies to the whole array.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    array.emplace_back(text.substr(pos, nl - pos));
    ++pieces;
    pos = nl + 1;
  }
  while (static_cast<int>(array.size()) < minimum) array.emplace_back();
  return pieces;
}

int FindLine(std::string_view list, std::string_view text, char separator,
             int* index) {
  std::string wanted(text);
  size_t pos = 0;
  // Compares whole pieces, not parts of them. In "Name\nDate\nSize", "Date" returns offset 5 with
  // index 1. Because pos may equal the list's size, an empty piece after a last separator is
  // looked at too.
  for (int i = 0; pos <= list.size(); ++i) {
    size_t end = list.find(separator, pos);
    if (end == std::string_view::npos) end = list.size();
    std::string piece(list.substr(pos, end - pos));
    if (str_iequal(piece.c_str(), wanted.c_str())) {
      if (index != nullptr) *index = i;
      return static_cast<int>(pos);
    }
    if (end == list.size()) break;
    pos = end + 1;
  }
  return -1;
}

void RememberColumnName(std::string_view type_name, std::string_view column_name,
                        const CTextCatalog& names, CTextCatalog& colnames) {
  std::string base;
  int number;
  // Drops the number first, so "Amount 2" and "Amount 3" are both learned once, as "Amount".
  SplitTrailingNumber(column_name, base, number);
  if (base.empty()) return;
  std::string offered = names.Lookup(type_name);
  std::string learned = colnames.Lookup(type_name);
  // Names already offered or learned aren't added, which keeps the entry free of duplicates.
  if (FindLine(offered, base) >= 0 || FindLine(learned, base) >= 0) return;
  // Keeps one name per line and the entry ending in a line feed, as the catalog's file format
  // needs. SetEntry marks colnames dirty; writing the file is left to a later Save.
  if (!learned.empty() && learned.back() != '\n') learned += '\n';
  learned += base;
  learned += '\n';
  colnames.SetEntry(type_name, learned);
}

void RememberColumnName(std::string_view type_name, std::string_view column_name) {
  RememberColumnName(type_name, column_name, theNamesCatalog(), theColNamesCatalog());
}

bool ElideText(std::string& text, int maximum) {
  std::vector<size_t> starts = char_starts(text);
  if (static_cast<int>(starts.size()) <= maximum) return false;
  // Leaves room for the three dots. With a maximum of 3 or less nothing is kept and the result is
  // just "...".
  int keep = maximum > 3 ? maximum - 3 : 0;
  std::string kept = text.substr(0, starts[keep]);
  size_t blank = kept.rfind(' ');
  if (blank != std::string::npos) {
    // Characters from the blank to the end of what is kept.
    int distance = keep - static_cast<int>(char_starts(kept.substr(0, blank)).size());
    // Cuts at the last blank when that loses fewer than five characters, blank included. "Annual
    // sales report" with maximum 12 keeps "Annual sa"; the distance is 9 - 6 = 3, so the result is
    // "Annual...". A longer word fragment is left in place.
    if (distance < 5) kept.resize(blank);
  }
  text = kept + "...";
  return true;
}

std::string FitListLabel(int width, std::string_view caption,
                         const std::vector<std::string>& items,
                         const TextWidth& measure) {
  // The caption alone is the fallback and isn't measured, so it comes back even when it is too
  // wide.
  std::string best(caption);
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += items[i];
    // Each round adds one item, with dots while more follow: "Lists (A...)", then "Lists (A, B)".
    // The last label narrower than width wins.
    std::string label = std::string(caption) + " (" + joined +
                        (i + 1 < items.size() ? "..." : "") + ")";
    if (measure(label) >= width) break;
    best = std::move(label);
  }
  return best;
}

void CollapseWhitespace(std::string& text) {
  std::string out;
  out.reserve(text.size());
  char prev = '\0';
  bool at_start = true;
  for (char c : text) {
    if (c == '\t' || c == '\n') {
      if (at_start || prev == ' ') {
        prev = c;
        at_start = false;
        continue;
      }
      c = ' ';
    }
    out += c;
    prev = c;
    at_start = false;
  }
  text = std::move(out);
}

std::string DescribeVisitorPolicy(int16_t read, int16_t edit, int16_t manage) {
  // Three groups of four words: read at 0 to 3, edit at 4 to 7, manage at 8 to 11. The minimum of
  // 12 pads a short resource, so the lookups below can't run past the end.
  static const CStringListRes words(IDS_VISITOR_POLICY, 12);
  // A code outside 0 to 3 is treated as 0.
  auto code = [](int16_t c) { return c >= 0 && c <= 3 ? c : 0; };
  std::string out = words.GetAt(code(read));
  // With read 0 the other two rights are left out. Read 1, edit 2, manage 0 joins words 1 and 6,
  // and word 8 if it isn't empty.
  if (code(read) != 0) {
    out += ", ";
    out += words.GetAt(4 + code(edit));
    const std::string& m = words.GetAt(8 + code(manage));
    if (!m.empty()) {
      out += ", ";
      out += m;
    }
  }
  return out;
}

bool IsTemplateName(std::string_view name) {
  // Compiled once, at the first call; later calls reuse that pattern.
  static const Regex pattern(LoadString(IDS_TEMPLATE_PATTERN));
  return pattern.matches(name);
}

std::string TapeToString(const OutTape& tape) { return tape.text(); }

CStringListRes::CStringListRes(int id, int minimum) : id_(id), minimum_(minimum) {}

CStringListRes::CStringListRes(std::string_view text, int minimum)
    : id_(0), minimum_(minimum) {
  // Splits at once, as the viewed text may be gone later. It also uses up once_, so that split()
  // won't load string 0 and add its lines to these items.
  std::call_once(once_, [&] { SplitLines(text, items_, minimum_); });
}

void CStringListRes::split() const {
  // call_once lets several threads make the first access together. A missing string counts as
  // empty and still gets minimum empty items.
  std::call_once(once_, [this] {
    const char* text = LoadString(id_);
    SplitLines(text != nullptr ? text : "", items_, minimum_);
  });
}

int CStringListRes::GetCount() const {
  split();
  return static_cast<int>(items_.size());
}

const std::string& CStringListRes::GetAt(int index) const {
  split();
  // Throws instead of returning a default, so callers rely on the minimum or check GetCount()
  // first.
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw std::out_of_range("string list index " + std::to_string(index));
  return items_[index];
}

const std::vector<std::string>& CStringListRes::items() const {
  split();
  return items_;
}

const CStringListRes& AgeClusterNames() {
  // With minimum 0 there is no padding, so the number of names is just what the string holds.
  static const CStringListRes list(IDS_AGE_CLUSTERS, 0);
  return list;
}
const CStringListRes& SortUpWords() {
  // Padded to ten, so indexes 0 to 9 work even with a shorter string.
  static const CStringListRes list(IDS_SORT_UP_WORDS, 10);
  return list;
}
const CStringListRes& SortDownWords() {
  static const CStringListRes list(IDS_SORT_DOWN_WORDS, 10);
  return list;
}
const CStringListRes& FlagSortWords() {
  static const CStringListRes list(IDS_FLAG_SORT_WORDS, 2);
  return list;
}
const CStringListRes& ClusterModeNames() {
  static const CStringListRes list(IDS_CLUSTER_MODES, 8);
  return list;
}
