// utils.h: the small text helpers every layer uses.
//
// NULL-safe comparison, line-end conversion, splitting and measuring pasted
// grids of text, word wrapping, natural ordering, identifiers made from
// titles, name-to-number tables, path splitting and the recipient form of a
// user ("Display Name <address>").
//
// Text is UTF-8. Case folding covers ASCII and Latin-1 letters by code point
// and leaves every other character as it is; natural ordering compares code
// points; helpers that count "characters" count code points and never split
// a UTF-8 sequence. Bytes that are not valid UTF-8 are taken one by one and
// order after every character.
//
// Results are returned as std::string or as views into the caller's text;
// nothing here hands out memory that the caller must free by hand.
//
// Thread safety: every function is reentrant. A NameTable is immutable
// after construction and may be shared; PathParts and UserSpec belong to
// one thread at a time.

#ifndef QUARNEL_CORE_UTILS_H_
#define QUARNEL_CORE_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A text argument that may be absent: accepts a possibly-NULL C string, a
// std::string or a view, so that the NULL rules below hold for C callers.
class NullableText {
 public:
  NullableText(std::nullptr_t) {}
  NullableText(const char* text)
      : m_null(text == nullptr), m_view(text ? text : "") {}
  NullableText(const std::string& text) : m_null(false), m_view(text) {}
  NullableText(std::string_view text) : m_null(false), m_view(text) {}

  bool is_null() const { return m_null; }
  std::string_view view() const { return m_view; }

 private:
  bool m_null = true;
  std::string_view m_view;
};

// ---------------------------------------------------------------- strings

// Equal texts; two NULLs are equal; NULL never equals a text (not even "").
bool str_equal(NullableText a, NullableText b);
// The same with ASCII and Latin-1 letters folded.
bool str_iequal(NullableText a, NullableText b);
// Case-insensitive order by folded code point: -1, 0 or 1. NULL sorts
// before every text; two NULLs are equal.
int str_icompare(NullableText a, NullableText b);

// A heap copy that owns itself; NULL gives an empty pointer.
std::unique_ptr<char[]> str_dup(const char* text);

// The code point's upper-case form where it is an ASCII or Latin-1 letter
// that has one in Latin-1; every other code point unchanged.
char32_t fold_upper(char32_t c);
// The text with fold_upper applied to every character.
std::string str_upper(std::string_view text);

// White space: blank, tab, newline, vertical tab, form feed, CR.
bool is_white(char c);
// True for NULL and for a text of white space only.
bool is_blank(NullableText text);
// The text without white space at either end.
std::string_view trim_blanks(std::string_view text);

// In place: every CR LF becomes LF, respectively CR.
void crlf_to_lf(std::string& text);
void crlf_to_cr(std::string& text);
// Copies in which every CR LF becomes LF, respectively every LF that does
// not follow a CR becomes CR LF.
std::string crlf_to_lf_copy(std::string_view text);
std::string lf_to_crlf_copy(std::string_view text);

// The run of word characters at the start of the text, at most max_chars
// characters. Word characters are ASCII letters and digits, "-", ".", the
// Latin-1 letters and every character from U+0100 up except punctuation,
// symbols and spaces; a text "Smith, John" gives "Smith".
std::string copy_leading_word(std::string_view text, size_t max_chars);

// The text wrapped at `width` characters, lines joined by `separator`.
// Words are separated by blanks and single line ends; two or more line ends
// in a row are a paragraph break, written as two separators. A word longer
// than the width stands on a line of its own, or, with `cut_long_words`, is
// cut into pieces of `width` characters. A width below 1 counts as 1.
std::string word_wrap(std::string_view text, int width, bool cut_long_words,
                      std::string_view separator);

// The shape of a block of pasted text: rows are CR-separated lines (a last
// line without CR counts, an empty text has none), columns the most
// tab-separated fields of one line. Agrees with sliceup(text, '\r', true).
struct GridShape {
  int rows = 0;
  int columns = 0;
  bool ends_with_cr = false;
};
GridShape measure_gridstr(std::string_view text);

// Splits the text at each separator into `parts` (views into `text`; the
// vector is cleared first). With `stop_at_empty_rest`, an empty rest ends
// the split, so "a,b," gives two parts and "" none; without it they give
// three and one. When fewer than min_count parts were found, `fill` is
// appended until there are min_count. Returns the number of parts found.
int sliceup(std::string_view text, std::vector<std::string_view>& parts,
            char separator, bool stop_at_empty_rest = false,
            int min_count = 0, std::string_view fill = {});

// Natural order: white space is skipped, digit runs compare by value (a run
// that starts with "0" compares digit by digit, so "05" < "5"), everything
// else by code point, letters folded when `fold_case`. -1, 0 or 1.
int natural_compare(std::string_view a, std::string_view b,
                    bool fold_case = false);

// Writes at out a byte string whose order under memcmp (a string that is
// the start of another first) is natural_compare's order without case
// folding: two texts' strings are equal exactly where it gives 0, and no
// string is the start of another one unless they are equal, so that the
// strings of several values can be joined and compared whole. Answers the
// number of bytes written, at most natural_key_bound(text.size()).
size_t natural_key(std::string_view text, char* out);
constexpr size_t natural_key_bound(size_t text_bytes) { return 4 * text_bytes + 2; }

// ---------------------------------------------------------------- names

// An ASCII letter, an ASCII digit, "-" or "_".
bool is_name_char(char32_t c);
// Every character is a name character (true for "").
bool is_identifier(std::string_view text);
// An ASCII identifier made from a title: blanks are dropped and make the
// next letter or digit upper-case; , ; : ' and the double quote are
// dropped; letters, digits, "-" and "_" are kept; any other character
// becomes one "-". At most 100 characters. "My shopping list" gives
// "MyShoppingList", "Q&A" gives "Q-A".
std::string make_identifier(std::string_view title);

// An integer as text, formatted with a printf format of one integer
// conversion (flags and width allowed, as in "%d", "%05d", "%x").
// REQUIRES: such a format (a demand failure otherwise).
class IntStr {
 public:
  explicit IntStr(int value, const char* format = "%d");
  const char* c_str() const { return m_text; }
  operator const char*() const { return m_text; }

 private:
  char m_text[32];
};

// Whether `value` is in the vector; `where` is set to its first place.
bool vector_find(const std::vector<int>& vector, int value,
                 std::vector<int>::const_iterator& where);
// The first index of `value`, -1 when absent.
int vector_index(const std::vector<int>& vector, int value);
// Appends the text unless an equal one (byte equality) is present.
void add_unique_string(std::vector<std::string>& vector, std::string_view text);

// One entry of a NameTable's source array; an array ends with a NULL name.
struct NameTableEntry {
  const char* name;
  int value;
};

// An immutable map from names (byte order, case-sensitive) to integers.
class NameTable {
 public:
  // From an array ended by a NULL name.
  explicit NameTable(const NameTableEntry* pairs);
  NameTable(std::initializer_list<NameTableEntry> pairs);
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // False for NULL or an unknown name; `value` is set only when found.
  bool find(NullableText name, int& value) const;
  // As find, but a negative value counts as unknown.
  bool lookup(NullableText name, int& value) const;
  int value_or(NullableText name, int fallback) const;
  // The first name in name order that has the value; NULL when none.
  const char* name_of(int value) const;

 private:
  void add(const char* name, int value);
  std::map<std::string, int, std::less<>> m_map;
};

// The tables the list engine and the grid share: pseudo-column keys,
// alignment names and clustering modes.
const NameTable& pseudo_column_names();
const NameTable& alignment_names();
const NameTable& cluster_mode_names();

// ---------------------------------------------------------------- paths

// A path split into folder, name and extension, with parts that can be
// replaced and the path rebuilt. Paths use "/"; a path that starts with
// exactly two slashes ("//server/share/...") is a network path, whose
// server and share are kept apart from the folder. There are no drives;
// drive() is always empty.
class PathParts {
 public:
  PathParts() = default;
  explicit PathParts(NullableText path) { split(path); }

  // False for NULL (nothing changes). Otherwise the parts of the path:
  // folder with its trailing "/", name, and extension from the last "." of
  // the last component (with the dot; a name that starts with "." and has
  // no other dot has no extension).
  bool split(NullableText path);

  void set_name(std::string_view name);
  // The extension including its dot; one is added when missing.
  void set_ext(std::string_view ext);
  // Takes the server, share and folder of another path.
  void set_folder(std::string_view path);

  // The full path, rebuilt first when a part was replaced.
  const std::string& get_path();

  const std::string& drive() const { return m_drive; }
  const std::string& dir() const { return m_dir; }
  const std::string& name() const { return m_name; }
  const std::string& ext() const { return m_ext; }
  const std::string& server() const { return m_server; }
  const std::string& share() const { return m_share; }

 private:
  bool m_rebuild = false;
  std::string m_path;
  std::string m_drive;
  std::string m_dir;
  std::string m_name;
  std::string m_ext;
  std::string m_server;
  std::string m_share;
};

// ---------------------------------------------------------------- users

// One person: an e-mail address and a display name, either may be empty.
// The text form is the address alone, or the display name followed by the
// address in angle brackets; format() then parse() gives back the same
// name and address.
class UserSpec {
 public:
  UserSpec() = default;
  UserSpec(std::string_view address, std::string_view name)
      : m_address(address), m_name(name) {}

  const std::string& address() const { return m_address; }
  const std::string& name() const { return m_name; }
  void set_address(std::string_view address) { m_address = address; }
  void set_name(std::string_view name) { m_name = name; }
  // Takes both texts over without copying them.
  void adopt(std::string&& address, std::string&& name) {
    m_address = std::move(address);
    m_name = std::move(name);
  }
  void assign(const UserSpec& other) { *this = other; }

  // The display name when not empty, else the address.
  const std::string& display_name() const;

  // Reads a typed text: "Name <address>", "\"Last, First\" [address]" or a
  // bare address. A backslash takes the next character literally, quotes
  // make their content literal, runs of white space become one blank.
  // False when no valid address is found; the fields are then unchanged.
  bool parse(std::string_view text);

  // The text form. The name is quoted when it holds any of the characters
  // < > @ , ; [ ] and backslash, or white space other than single blanks
  // between words; double quotes and backslashes in it are escaped with a
  // backslash.
  std::string format() const;

 private:
  std::string m_address;
  std::string m_name;
};

#endif  // QUARNEL_CORE_UTILS_H_
