/*
 * Reads named texts from catalog files, keeps them in a sorted map and writes them back. Load and
 * LoadText both fill the map through parse; SetEntry changes it and marks it dirty, and Save turns
 * it back into the file format. Four shared catalogs start empty and have to be loaded before
 * lookups find anything. LoadMessageString ties the string table to the system catalog by
 * following "@" keys.
 */
#include "client/kd/text/TextCatalog.h"

#include "client/kd/base/SettingKeys.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/utils.h"

namespace {

// The first max bytes of a line, cut back to the start of a character.
std::string_view cut_line(std::string_view line) {
  // When the first dropped byte, line[n], is a UTF-8 continuation byte, the cut would split a
  // character, so n moves back to that character's start. With a three-byte character at 2046 to
  // 2048, n goes from 2047 to 2046. In Latin-1 such bytes are whole characters, so nothing moves.
  if (line.size() <= kMaxCatalogLine) return line;
  size_t n = kMaxCatalogLine;
  if (is_valid_utf8(line)) {
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  }
  return line.substr(0, n);
}

}  // namespace

void CTextCatalog::parse(std::string_view text, bool read_last_piece) {
  std::string* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      // A last piece without a line end may be incomplete; LoadText leaves it out, Load reads it.
      if (!read_last_piece) break;
      end = text.size();
    }
    std::string line = utf8_or_latin1(cut_line(text.substr(pos, end - pos)));
    pos = end;
    if (pos < text.size()) {
      // Steps over CR LF as one line end; otherwise the LF would add an empty line to the entry.
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
    if (!line.empty() && line[0] == '.') {
      std::string name(trim_blanks(std::string_view(line).substr(1)));
      if (name.empty()) {
        current = nullptr;
      } else {
        // Map nodes don't move, so the pointer stays good while later entries are added. Clearing
        // makes a repeated name replace the earlier text instead of adding to it.
        current = &entries_[name];
        current->clear();
      }
    } else if (!line.empty() && line[0] == '#') {
      current = nullptr;
    } else if (current != nullptr) {
      *current += line;
      *current += '\n';
    }
  }
}

bool CTextCatalog::Load(std::string_view pattern) {
  entries_.clear();
  dirty_ = false;
  // Set before the read, so that Save() without a name has its target even after a failed load.
  file_name_ = LocalizeFileName(pattern);
  std::string bytes;
  if (read_file(file_name_, bytes) != ReadStatus::kOk) return false;
  parse(bytes, true);
  return true;
}

void CTextCatalog::LoadText(std::string_view text) {
  entries_.clear();
  parse(text, false);
}

std::string CTextCatalog::Lookup(std::string_view name) const {
  // The map's transparent comparison lets a string_view be searched without building a string.
  auto it = entries_.find(name);
  return it != entries_.end() ? it->second : std::string();
}

std::string CTextCatalog::LookupTrimmed(std::string_view name) const {
  std::string text = Lookup(name);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool CTextCatalog::Has(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

// The text should end with a line feed, since Save writes the next ".name" straight after it.
// Lines in it that begin with "." or "#" would be read back as an entry or a comment.
void CTextCatalog::SetEntry(std::string_view name, std::string_view text) {
  entries_[std::string(name)] = std::string(text);
  dirty_ = true;
}

bool CTextCatalog::Save(std::string_view name) {
  std::string target;
  if (name.empty()) {
    if (!dirty_) return true;
    target = file_name_;
  } else {
    target = std::string(name);
  }
  if (target.empty()) return false;
  std::string bytes;
  // Entries come out in name order. Comments were dropped by parse, so a saved file no longer has
  // them.
  for (const auto& [key, text] : entries_) {
    bytes += '.';
    bytes += key;
    bytes += '\n';
    bytes += text;
  }
  if (!safe_write_file(target, bytes)) return false;
  // An export to another file leaves the catalog dirty, as its own file still lacks the changes.
  if (name.empty() || target == file_name_) dirty_ = false;
  return true;
}

std::string LocalizeFileName(std::string_view pattern) {
  size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  auto with = [&](std::string_view lang) {
    std::string out(pattern.substr(0, at));
    out += lang;
    out += pattern.substr(at + 2);
    return out;
  };
  std::string name = with(user_language_id());
  if (file_exists(name)) return name;
  // The fallback isn't checked for existence; a missing file shows up when the caller reads it.
  return with("0409");
}

CTextCatalog& theSysCatalog() {
  static CTextCatalog c;
  return c;
}
CTextCatalog& theNamesCatalog() {
  static CTextCatalog c;
  return c;
}
CTextCatalog& theSamplesCatalog() {
  static CTextCatalog c;
  return c;
}
CTextCatalog& theColNamesCatalog() {
  static CTextCatalog c;
  return c;
}

std::string LoadSysMessage(std::string_view name) {
  return theSysCatalog().Lookup(name);
}

std::string LoadMessageString(int id) {
  const char* text = LoadString(id);
  if (text == nullptr) return std::string();
  if (text[0] != '@') return text;
  std::string key = text + 1;
  std::string message = LoadSysMessage(key);
  // Lookup gives empty text for a missing entry, so an entry that exists but is empty gets the
  // missing-message text too.
  if (!message.empty()) return message;
  const char* missing = LoadString(IDS_MISSING_MESSAGE);
  const char* bugs = LoadString(IDS_BUGS_LINK);
  std::string out = missing != nullptr ? missing : "";
  ReplaceAll(out, "%s", EscapeXml(key));
  // No report address set up: no link that leads nowhere.
  std::string mail = GetSetting(settings::kBugReportEmail);
  std::string link;
  // These characters could end the link's attribute or add fields to the mail address, so such a
  // setting gives no link at all.
  if (bugs != nullptr && !mail.empty() && mail.find_first_of("<>\"&?\r\n") == std::string::npos) {
    link = bugs;
    ReplaceAll(link, "$bugmail$", EscapeXml(mail));
  }
  ReplaceAll(out, "$bugslink$", link);
  return out;
}

std::string LoadMessageWithMailClient(int id) {
  std::string text = LoadMessageString(id);
  // The message is HTML, so the program's name is escaped before it goes in.
  ReplaceAll(text, "$emailclient$", EscapeXml(MailProgramName()));
  return text;
}

