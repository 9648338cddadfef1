// CTextCatalog: a text catalog, named entries of text kept in a plain file
// beside the program (the system messages, the column names offered per
// type, the sample texts) or in the user folder (the user's own column
// names); and the "@" message keys of the string table.
//
// File format, read line by line:
//  - a line beginning with "." starts an entry named by the rest of the
//    line, trimmed of white space (names are case-sensitive);
//  - a line beginning with "#" starts a comment: the lines up to the next
//    "." or "#" line belong to no entry;
//  - every other line, with its line end, is appended to the current
//    entry's text;
//  - an entry with an empty name is dropped; a later entry of a name
//    replaces an earlier one.
// Line ends LF, CR LF and CR all read as LF. A line longer than
// kMaxCatalogLine bytes keeps its first bytes, cut at a character; the rest
// of it is dropped. Text that is not UTF-8 is taken as Latin-1.
//
// Threads: a catalog belongs to the user-interface thread; loading a
// catalog from one thread and reading it from another needs the caller's
// lock.

#ifndef QUARNEL_CLIENT_KD_TEXT_TEXTCATALOG_H_
#define QUARNEL_CLIENT_KD_TEXT_TEXTCATALOG_H_

#include <map>
#include <string>
#include <string_view>

inline constexpr size_t kMaxCatalogLine = 2047;

class CTextCatalog {
 public:
  CTextCatalog() = default;
  CTextCatalog(const CTextCatalog&) = delete;
  CTextCatalog& operator=(const CTextCatalog&) = delete;

  // Clears the entries, takes LocalizeFileName(pattern) as the file name and
  // reads that file (a last line without a line end is read too). False
  // when it cannot be read; the catalog is then empty. Not dirty after.
  bool Load(std::string_view pattern);
  // The same parsing over a text in memory, except that a last piece
  // without a line end is not read. Clears the entries first.
  void LoadText(std::string_view text);

  // The entry's text with its line ends; empty when there is none.
  std::string Lookup(std::string_view name) const;
  // The same without trailing CR and LF.
  std::string LookupTrimmed(std::string_view name) const;
  bool Has(std::string_view name) const;

  void SetEntry(std::string_view name, std::string_view text);

  // With an empty name: writes the catalog's own file when dirty (true when
  // there is nothing to write). With a name: writes there. Each entry as
  // "." name, a line feed, then its text; the file is replaced atomically.
  // False when the file cannot be written.
  bool Save(std::string_view name = {});

  const std::string& file_name() const { return file_name_; }
  bool dirty() const { return dirty_; }
  size_t size() const { return entries_.size(); }
  const std::map<std::string, std::string, std::less<>>& entries() const {
    return entries_;
  }

 private:
  void parse(std::string_view text, bool read_last_piece);

  std::string file_name_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool dirty_ = false;
};

// pattern with "%s" formatted with the user's language id
// (user_language_id(), core/fileutils.h), or with "0409" when that file does
// not exist; a pattern without "%s" unchanged.
std::string LocalizeFileName(std::string_view pattern);

// The application's four catalogs (loaded at start-up).
CTextCatalog& theSysCatalog();       // "qnsys-%s.txt", system folder
CTextCatalog& theNamesCatalog();     // "qnnames-%s.txt", system folder
CTextCatalog& theSamplesCatalog();   // "qnsamples-%s.txt", system folder
CTextCatalog& theColNamesCatalog();  // "colnames.txt", user folder

// The system catalog's entry; empty when none.
std::string LoadSysMessage(std::string_view name);
// String id's text; when it is "@" and a key, the system catalog's entry
// of that key, or the missing-message text naming the key when the catalog
// has none. Empty when the string table has no such id.
std::string LoadMessageString(int id);
// LoadMessageString with "$emailclient$" replaced by the name of the
// desktop's mail program (MailProgramName, escaped).
std::string LoadMessageWithMailClient(int id);

#endif  // QUARNEL_CLIENT_KD_TEXT_TEXTCATALOG_H_
