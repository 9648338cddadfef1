// Small text helpers that every dialog and page shares: places between
// dollar signs, XML escaping, plurals and counts, splitting, elision, list
// labels, white space, the visitor policy's words, template names; and
// CStringListRes, a "\n"-separated list held in the string table.
//
// Text is UTF-8; "characters" are code points.
//
// Threads: all are plain functions of their arguments except where they
// name a global (the catalogs, the global lists), which belong to the
// user-interface thread; CStringListRes splits once under its own lock.

#ifndef QUARNEL_CLIENT_KD_TEXT_TEXTHELPERS_H_
#define QUARNEL_CLIENT_KD_TEXT_TEXTHELPERS_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CTextCatalog;
class ElementTree;
class OutTape;

// Every occurrence of what in text becomes with.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with);

// For each attribute of element, in order, every "$name$" becomes its value
// (empty for none). The values are put in as they are.
void SubstituteElementAttributes(std::string& text, const ElementTree& element);
// Every place ("$name$", given with its dollar signs) becomes the
// XML-escaped value.
void SubstituteEscaped(std::string& text, std::string_view place,
                       std::string_view value);

// "&" "<" ">" "'" and the double quote as "&amp;" "&lt;" "&gt;" "&apos;"
// "&quot;".
std::string EscapeXml(std::string_view text);

// noun is "singular" or "singular/plural". Count 1 gives the singular; else
// the explicit plural, or the singular with "s"/"es"/"ies" (upper-case
// forms after an upper-case letter).
std::string MakePlural(std::string_view noun, int count);
// "1 row", "5 rows", "No rows".
std::string FormatCount(int count, std::string_view noun);

// "Name 12" gives base "Name" and 12; a name without a blank and digits at
// its end gives the whole name and -1.
void SplitTrailingNumber(std::string_view name, std::string& base, int& number);
// Splits at the first ch; false (left the whole text, right empty) when
// there is none.
bool SplitAtChar(std::string_view text, std::string& left, std::string& right,
                 char ch);
// Appends the pieces between "\n" characters (a last piece without one
// too; an empty text adds nothing), then empty texts until the array holds
// minimum; returns the number of pieces.
int SplitLines(std::string_view text, std::vector<std::string>& array,
               int minimum = 0);
// The offset in list of the piece (between separators) equal to text,
// ignoring case, or -1; *index (when given) its position.
int FindLine(std::string_view list, std::string_view text, char separator = '\n',
             int* index = nullptr);

// Adds a column name the user gave (without a trailing " number") to the
// column-name catalog's entry for the type, unless that entry or the names
// catalog's entry already holds it as a line (ignoring case).
void RememberColumnName(std::string_view type_name, std::string_view column_name,
                        const CTextCatalog& names, CTextCatalog& colnames);
// The same on the application's catalogs.
void RememberColumnName(std::string_view type_name, std::string_view column_name);

// A text longer than maximum characters keeps maximum - 3 of them, cut back
// to its last blank when that is fewer than 5 characters from their end,
// and gets "..."; false (text unchanged) when it was not longer.
bool ElideText(std::string& text, int maximum);

// "caption (a, b...)": as many items as keep the width (by measure) below
// width, "..." while more follow; at least the bare caption.
using TextWidth = std::function<int(std::string_view)>;
std::string FitListLabel(int width, std::string_view caption,
                         const std::vector<std::string>& items,
                         const TextWidth& measure);

// Tabs and line feeds become blanks, except one at the start or after a
// blank, which is dropped (and counts as the character before the next).
void CollapseWhitespace(std::string& text);

// The words of a visitor access (codes 0 deny .. 3 allow; another code
// reads as 0): read; unless read is 0, ", " edit and ", " manage when that
// has a word.
std::string DescribeVisitorPolicy(int16_t read, int16_t edit, int16_t manage);

// Whether name holds the word "Template" (any case).
bool IsTemplateName(std::string_view name);

// The whole text of a tape.
std::string TapeToString(const OutTape& tape);

// A "\n"-separated list from the string table, split on first use and
// padded with empty texts to a minimum count.
class CStringListRes {
 public:
  // Split lazily.
  CStringListRes(int id, int minimum);
  // Split at once, from a text.
  CStringListRes(std::string_view text, int minimum);
  CStringListRes(const CStringListRes&) = delete;
  CStringListRes& operator=(const CStringListRes&) = delete;

  int GetCount() const;
  // Throws std::out_of_range outside 0..GetCount()-1.
  const std::string& GetAt(int index) const;
  const std::vector<std::string>& items() const;

 private:
  void split() const;

  int id_;  // 0 once split
  int minimum_;
  mutable std::once_flag once_;
  mutable std::vector<std::string> items_;
};

// The program's global lists.
const CStringListRes& AgeClusterNames();   // string 170, by date group
const CStringListRes& SortUpWords();       // string 238, by type code
const CStringListRes& SortDownWords();     // string 239, by type code
const CStringListRes& FlagSortWords();     // string 230
const CStringListRes& ClusterModeNames();  // string 240

#endif  // QUARNEL_CLIENT_KD_TEXT_TEXTHELPERS_H_
