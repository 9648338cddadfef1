/*
 * Keeps the set of accounts in memory, the account fields in an XML file and the passwords in a
 * CredentialStore keyed by account id. load() goes through read_accounts(), which joins each
 * element with its stored password; save() runs sync_password() for the accounts first and then
 * writes the file. Setters that record a server's answer end in save_answer(), while
 * add_new_account() and drop_account() leave writing the file to the caller. Only load() sets the
 * name that a plain save() writes to, so it has to come first.
 */
#include "client/ccore/Accounts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

#include "client/ccore/CredentialStore.h"
#include "client/ccore/EngineFolders.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace {

// The order must match the va_account_* enum, whose values index this table: "maxbody" is entry 9,
// and so is va_account_maxbody. A new attribute needs the same place in both, before the closing
// nullptr.
const char* const kAccountAttrs[] = {
    "id",       "name",     "serverid",  "serverurl", "username",
    "dispname", "password", "preferred", "checked",   "maxbody", nullptr};
const ElementGrammar* const kAccountsChildren[] = {&eg_account, nullptr};

// Takes the whole text or nothing: "12x" fails because p stops short of end, and a number beyond
// int32_t fails through ec. Zero is refused because it means "no id yet". On failure out keeps its
// value, which read_accounts() relies on.
bool parse_account_id(const char* text, int32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  int32_t value = 0;
  auto [p, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || p != end || value <= 0) return false;
  out = value;
  return true;
}

// A boolean reads false when it begins with "0".
bool read_bool(const char* text) { return text != nullptr && text[0] != '0'; }

// An absent attribute arrives as nullptr, from which a std::string must not be built.
std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

const ElementGrammar eg_account = {"account", kAccountAttrs, nullptr};
const ElementGrammar eg_accounts = {"accounts", nullptr, kAccountsChildren};

// ------------------------------------------------------------ Account

Account::~Account() { wipe_secret(password); }

bool Account::is_usable() const {
  return !serverurl.empty() && !username.empty() && !password.empty();
}

// ------------------------------------------------------------ AccountSet

AccountSet::AccountSet(CredentialStore* store) : m_store(store) {
  // The methods use m_store in either case; m_own_store just keeps the fallback store alive as
  // long as the set.
  if (m_store == nullptr) {
    m_own_store = std::make_unique<MemoryCredentialStore>();
    m_store = m_own_store.get();
  }
}

// Defined here because deleting m_own_store needs the complete CredentialStore type, which the
// header only declares.
AccountSet::~AccountSet() = default;

// Account 7 gets the key "quarnel-account-7". Stored passwords are found by this text alone, so
// another form would lose touch with them.
std::string AccountSet::password_key(int32_t id) {
  return std::string(kPasswordKeyPrefix) + std::to_string(id);
}

std::string AccountSet::resolve(const std::string& filename) {
  if (has_folder_part(filename) || !has_userdir()) return filename;
  return make_fullpath(get_userdir(), filename);
}

// The pointer refers to the Account itself and not to the vector's slot, so it survives later
// growth of m_accounts.
Account* AccountSet::find_account(int32_t id) const {
  for (const auto& a : m_accounts)
    if (a->id == id) return a.get();
  return nullptr;
}

bool AccountSet::read_accounts(const ElementTree& root,
                               bool& had_legacy_passwords) {
  // New accounts gather here and reach m_accounts after the loop, so a duplicate id has to be
  // looked for in both. Of two entries with id 3, the first one wins.
  std::vector<std::unique_ptr<Account>> read;
  int slot = root.childSlot(eg_account.name);
  for (ElementTree* e = slot >= 0 ? root.child(slot) : nullptr; e != nullptr;
       e = e->next()) {
    int32_t id = 0;
    bool taken = false;
    if (parse_account_id(e->attribute(va_account_id), id)) {
      taken = find_account(id) != nullptr;
      for (const auto& a : read) taken = taken || a->id == id;
    }
    // The id is still 0 when parse_account_id() refused the text.
    if (id == 0 || taken) {
      thread_log() << "ccore: skipping damaged account entry (id '"
                   << text_or_empty(e->attribute(va_account_id)) << "')\n";
      continue;
    }
    auto account = std::make_unique<Account>();
    account->id = id;
    account->name = text_or_empty(e->attribute(va_account_name));
    account->serverid = text_or_empty(e->attribute(va_account_serverid));
    account->serverurl = text_or_empty(e->attribute(va_account_serverurl));
    account->username = text_or_empty(e->attribute(va_account_username));
    account->dispname = text_or_empty(e->attribute(va_account_dispname));
    account->preferred = read_bool(e->attribute(va_account_preferred));
    account->checked = utctime_from_text(e->attribute(va_account_checked));
    // What the server said of itself: a damaged value is forgotten, to be
    // learned again.
    if (const char* limit = e->attribute(va_account_maxbody)) {
      const char* end = limit + std::strlen(limit);
      std::size_t value = 0;
      // A half-read number such as "500k" yields 0, as does one too large for size_t.
      auto [p, ec] = std::from_chars(limit, end, value);
      account->max_body = ec == std::errc() && p == end ? value : 0;
    }
    // nullptr means the attribute is absent, an empty string that it is there without a password.
    // Either non-null case raises the flag that makes load() rewrite the file.
    const char* legacy = e->attribute(va_account_password);
    if (legacy != nullptr && *legacy != '\0') {
      // An old file: the password moves into the store below.
      account->password = legacy;
      had_legacy_passwords = true;
    } else if (legacy != nullptr) {
      had_legacy_passwords = true;  // an empty attribute goes too
    }
    // A password from the file takes precedence; the store is asked only when the file gave none.
    if (account->password.empty()) {
      if (std::optional<std::string> pw = m_store->lookup(password_key(id))) {
        account->password = std::move(*pw);
        wipe_secret(*pw);
      }
    }
    // Derived, not read from the file: without a password it turns false, although a new Account
    // starts with true.
    account->has_password = !account->password.empty();
    read.push_back(std::move(account));
  }
  for (auto& a : read) m_accounts.push_back(std::move(a));
  return true;
}

bool AccountSet::load(const std::string& filename) {
  // Set before anything can fail, so that a plain save() has a name even after a missing or
  // refused file.
  m_filename = filename;
  std::string path = resolve(filename);
  if (!file_exists(path)) return false;
  std::unique_ptr<ElementTree> doc = load_element_tree(eg_accounts, path, ".");
  ElementTree* root = ElementTree::child(doc.get(), 0);
  // Two cases meet here: no document at all, or a document without the expected root, for which
  // the error is set below.
  if (root == nullptr) {
    if (doc != nullptr) {
      const char* argv[] = {eg_accounts.name, "?"};
      set_error(std::make_unique<ErrorContext>(kErrWrongRoot, 2, argv));
    }
    bool parsed_wrong =
        doc != nullptr || thread_errors().last_code() != kErrSystem;
    thread_log() << "ccore: account file " << path << " refused\n";
    if (parsed_wrong) {
      // Kept whole beside, so that the next save cannot lose it.
      std::string aside = path + ".broken";
      // rename() replaces an earlier ".broken", so only the latest one is kept.
      if (::rename(path.c_str(), aside.c_str()) == 0)
        thread_log() << "ccore: moved it to " << aside << "\n";
    }
    return false;
  }
  bool legacy = false;
  read_accounts(*root, legacy);
  if (legacy) {
    thread_log() << "ccore: moving passwords out of " << path << "\n";
    // Uses the name remembered above. A failure does not fail load(), as the accounts are already
    // in memory.
    if (save()) {
      // The backup the rewrite made still holds the passwords.
      std::string bak = backup_name(path);
      // ENOENT is no failure: there was no backup to remove.
      if (::unlink(bak.c_str()) != 0 && errno != ENOENT)
        thread_log() << "ccore: couldn't remove " << bak << "\n";
    } else {
      thread_log() << "ccore: couldn't rewrite " << path
                   << " without its passwords\n";
    }
  }
  return true;
}

// Works both ways: clearing has_password makes the next save() remove a password stored earlier,
// even while the account still holds it in memory.
void AccountSet::sync_password(const Account& account) {
  std::string key = password_key(account.id);
  if (account.has_password && !account.password.empty()) {
    std::string label = "Quarnel password for " + account.name;
    if (!account.username.empty()) label += " (" + account.username + ")";
    if (!m_store->store(key, label, account.password))
      thread_log() << "ccore: couldn't keep the password of account "
                   << account.id << "\n";
  } else {
    m_store->remove(key);
  }
}

bool AccountSet::save(const std::string& filename) {
  // Saving under another name leaves m_filename as it is.
  const std::string& name = filename.empty() ? m_filename : filename;
  DEMAND_MSG(!name.empty(), "missing filename for account set");
  std::string path = resolve(name);

  for (const auto& a : m_accounts)
    if (!a->temporary) sync_password(*a);

  std::optional<SafeFile> file = safe_create(path);
  if (!file) return false;
  {
    // The inner block ends the tape's life before commit(), and a failed close is handed to the
    // file first.
    FileTape tape(file->file(), false);
    write_xml_declaration(tape);
    write_start_tag(tape, eg_accounts, nullptr, {ElementItem::newline()});
    for (const auto& a : m_accounts) {
      if (a->temporary) continue;
      // The password has no item here, which keeps it out of the file. A max_body of 0 becomes an
      // empty text, and read_accounts() reads an empty or absent value as 0.
      write_element(tape, eg_account, nullptr,
                    {ElementItem::integer(va_account_id, a->id),
                     {va_account_name, a->name},
                     {va_account_serverid, a->serverid},
                     {va_account_serverurl, a->serverurl},
                     {va_account_username, a->username},
                     {va_account_dispname, a->dispname},
                     ElementItem::boolean(va_account_preferred, a->preferred),
                     ElementItem::time(va_account_checked, a->checked),
                     {va_account_maxbody,
                      a->max_body != 0 ? std::to_string(a->max_body) : std::string()}});
    }
    write_end_tag(tape, eg_accounts);
    // EIO stands in when the tape failed without an error number.
    if (!tape.close()) file->fail(tape.error() != 0 ? tape.error() : EIO);
  }
  return file->commit();
}

Account* AccountSet::add_new_account(std::unique_ptr<Account> account,
                                     int32_t listed_top) {
  DEMAND_MSG(account != nullptr && account->id == 0,
             "new account already has an id");
  // With accounts 2 and 5 and a listed_top of 7 the new id is 8; an empty set with a negative
  // listed_top gives 1. Temporary accounts count too.
  int32_t top = std::max<int32_t>(listed_top, 0);
  for (const auto& a : m_accounts) top = std::max(top, a->id);
  account->id = top + 1;
  m_accounts.push_back(std::move(account));
  return m_accounts.back().get();
}

void AccountSet::drop_account(int32_t id) {
  for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
    if ((*it)->id != id) continue;
    // A temporary account never had a password stored. Erasing then frees the Account, so pointers
    // to it end here.
    if (!(*it)->temporary) m_store->remove(password_key(id));
    m_accounts.erase(it);
    return;
  }
  thread_log() << "ccore: can't find account with id " << id << " to drop\n";
}

// Ids without an account are ignored: for {3, 3, 9} and a sole account 3, its count becomes 2.
void AccountSet::count_lists(const std::vector<int32_t>& list_accounts) {
  for (auto& a : m_accounts) a->list_count = 0;
  for (int32_t id : list_accounts)
    if (Account* a = find_account(id)) ++a->list_count;
}

Account* AccountSet::most_recent_account() const {
  Account* best = nullptr;
  for (const auto& a : m_accounts)
    if (best == nullptr || a->checked > best->checked) best = a.get();
  return best;
}

// An account that matches by both id and address counts once. Two accounts on one server make two
// matches and give 0, since neither can be preferred.
int32_t AccountSet::find_account_id(ID serverid,
                                    std::string_view serverurl) const {
  if (!serverid.is_valid()) return 0;
  std::string text = serverid.str('M');
  int32_t found = 0;
  int matches = 0;
  for (const auto& a : m_accounts) {
    if (a->serverid == text || a->serverurl == serverurl) {
      found = a->id;
      ++matches;
    }
  }
  return matches == 1 ? found : 0;
}

ID AccountSet::serverid_for_url(std::string_view serverurl) const {
  for (const auto& a : m_accounts) {
    if (a->serverurl != serverurl) continue;
    ID id;
    // The first account with the address decides: if its id is empty, unreadable or local, later
    // ones are not tried.
    if (!parse_whole_id(a->serverid.c_str(), 'M', id) || id.is_local())
      return ID();
    return id;
  }
  return ID();
}

bool AccountSet::update_serverid_for(int32_t account_id,
                                     std::string_view serverid) {
  Account* a = find_account(account_id);
  if (a == nullptr || a->serverid == serverid) return true;
  if (!a->serverid.empty()) {
    // A string_view need not end in a null character, and argv needs C strings, so the text is
    // copied.
    std::string answered(serverid);
    const char* argv[] = {a->name.c_str(), a->serverid.c_str(),
                          answered.c_str()};
    set_error(std::make_unique<ErrorContext>(kErrAccountServer, 3, argv));
    return false;
  }
  a->serverid.assign(serverid);
  // The result of the save does not change the answer: the id is set in memory either way.
  if (!a->temporary) save_answer();
  return true;
}

void AccountSet::set_checked(int32_t account_id, UTCtime time) {
  Account* a = find_account(account_id);
  if (a == nullptr) return;
  a->checked = time;
  if (!a->temporary) save_answer();
}

void AccountSet::set_max_body(int32_t account_id, std::size_t limit) {
  Account* a = find_account(account_id);
  // An unchanged limit returns early, which spares a rewrite of the file for each repeated answer.
  if (a == nullptr || a->max_body == limit) return;
  a->max_body = limit;
  if (!a->temporary) save_answer();
}

void AccountSet::save_answer() {
  // A server answer must not trip the missing-name demand of save().
  if (m_filename.empty()) {
    thread_log() << "ccore: account set has no file - not saved\n";
    return;
  }
  save();
}
