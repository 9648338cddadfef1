// Accounts: what the program needs to talk to a list server for the user.
//
// An Account holds the server's address, the user's name and password, and
// the server's identifier and largest request once the server has told them. The one AccountSet of
// the process (get_accountset(), client/ccore/ccore_hooks.h) holds them all;
// it is loaded at start-up from "accounts.xml" in the user folder and saved
// whenever accounts change. Request threads work on copies of an Account.
//
// Passwords never go into the account file, its ".bak" or the log: they
// live in a CredentialStore under kPasswordKeyPrefix plus the account id,
// written whenever the set is saved and read when it is loaded. A password
// that an old file still holds in its "password" attribute is moved into the
// store at load, and the file is rewritten at once without it (its ".bak"
// removed). Temporary accounts (the account dialog's transient copy for a
// server check) are never saved, nor are their passwords; neither is a
// password the user chose not to remember (has_password false).
//
// The account file is one element per account. Losing it would cut the
// user off from every server, so a damaged entry (no usable id, or an id
// taken already) is skipped and logged, and a file that does not parse is
// refused whole, with its error on the thread's stack, and moved aside to
// ".broken" so that a later save cannot lose it.
//
// Ownership: the set owns its accounts; pointers it hands out stay valid
// until the account is dropped or the set destroyed. The set uses its
// CredentialStore without owning it unless it made its own.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_ACCOUNTS_H_
#define QUARNEL_CLIENT_CCORE_ACCOUNTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/ccore/ErrorCodes.h"
#include "core/ElementTree.h"
#include "core/ids.h"
#include "core/utctime.h"

class CredentialStore;

extern const ElementGrammar eg_accounts;
extern const ElementGrammar eg_account;
enum {
  va_account_id,
  va_account_name,
  va_account_serverid,
  va_account_serverurl,
  va_account_username,
  va_account_dispname,
  va_account_password,
  va_account_preferred,
  va_account_checked,
  va_account_maxbody,
};

class Account {
 public:
  Account() = default;
  // Copies every field (request threads work on copies).
  Account(const Account&) = default;
  Account& operator=(const Account&) = default;
  // Wipes the password's bytes.
  ~Account();

  // Server address, user name and password all present.
  bool is_usable() const;

  int32_t id = 0;          // 0 until the set gives one; unique in the set
  std::string name;        // as the user sees it
  std::string serverid;    // "M" and the number; empty until known
  std::string serverurl;
  std::string username;    // the user's e-mail address
  std::string dispname;
  std::string password;
  bool preferred = false;
  // The password may be used without asking; cleared when the server
  // refuses it or the user chose not to remember it.
  bool has_password = true;
  bool temporary = false;  // never saved
  UTCtime checked;         // last summary request the server answered
  int32_t list_count = 0;  // directory summaries naming it; not stored
  // The server's largest request body, 0 until its serverinfo or a 413
  // tells; kept in the account file, so that the first large request of a
  // later run is refused before it is sent.
  std::size_t max_body = 0;
};

class AccountSet {
 public:
  static constexpr const char* kPasswordKeyPrefix = "quarnel-account-";

  // store: where passwords are kept; nullptr makes the set keep them in a
  // store of its own, for the life of the set.
  explicit AccountSet(CredentialStore* store = nullptr);
  ~AccountSet();
  AccountSet(const AccountSet&) = delete;
  AccountSet& operator=(const AccountSet&) = delete;

  // Remembers filename as given and appends the accounts of the file (a
  // relative name is taken inside the user folder when that is set).
  // False when the file does not exist (no error), or when it cannot be
  // read or parsed (the error on the thread's stack; nothing appended).
  bool load(const std::string& filename);
  // Writes the file (atomically; the old one stays as ".bak") under
  // filename, or the remembered name when empty, after putting every
  // remembered password into the credential store. False, with the error
  // on the thread's stack, when the file could not be written; the old
  // file is then as it was.
  // REQUIRES: a name ("missing filename for account set").
  bool save(const std::string& filename = {});

  const std::string& filename() const { return m_filename; }
  CredentialStore& credentials() { return *m_store; }

  int count() const { return static_cast<int>(m_accounts.size()); }
  // REQUIRES: 0 <= i < count().
  Account* account_at(int i) const { return m_accounts.at(i).get(); }
  Account* find_account(int32_t id) const;

  // Gives the account 1 + the highest id among the accounts and
  // `listed_top`, the highest id the directory's summaries name
  // (ListDir::top_account_id), so that an id lists still name is never
  // reused, and takes it. The caller saves.
  // REQUIRES: account->id == 0 ("new account already has an id").
  Account* add_new_account(std::unique_ptr<Account> account,
                           int32_t listed_top = 0);
  // Removes the account and its stored password; logs when there is none.
  void drop_account(int32_t id);

  // Each account's list_count becomes the number of entries naming it in
  // `list_accounts`, the account id of every summary of the directory
  // (ListDir::account_ids).
  void count_lists(const std::vector<int32_t>& list_accounts);
  // The account with the latest checked time, the earlier one of equal
  // times; nullptr for an empty set.
  Account* most_recent_account() const;
  // The id of the one account whose serverid is the text of serverid or
  // whose address is serverurl (exact); 0 when serverid is invalid, when
  // none matches or when several do.
  int32_t find_account_id(ID serverid, std::string_view serverurl) const;
  // The server id of the first account with that exact address; invalid
  // when there is none (or it has none).
  ID serverid_for_url(std::string_view serverurl) const;

  // A server named itself. Stores the text in the account when it had no
  // server id yet and saves the set (when it has a file name). True when
  // the account now has that server id (or there is no such account). An
  // account that knows another server id keeps it: error kErrAccountServer
  // and false.
  bool update_serverid_for(int32_t account_id, std::string_view serverid);
  // Stores the time in the account (when it exists) and saves the set
  // (when it has a file name).
  void set_checked(int32_t account_id, UTCtime time);
  // Stores the server's largest request body in the account (when it
  // exists) and saves the set when that changed it (and it has a file name).
  void set_max_body(int32_t account_id, std::size_t limit);

  static std::string password_key(int32_t id);

 private:
  // The path of a file name: relative names inside the user folder.
  static std::string resolve(const std::string& filename);
  // save() of what a server answer changed; only logs when the set has no
  // file name yet.
  void save_answer();
  // Brings the store in line with the account's password.
  void sync_password(const Account& account);
  bool read_accounts(const ElementTree& root, bool& had_legacy_passwords);

  std::vector<std::unique_ptr<Account>> m_accounts;
  std::string m_filename;
  std::unique_ptr<CredentialStore> m_own_store;
  CredentialStore* m_store;
};

#endif  // QUARNEL_CLIENT_CCORE_ACCOUNTS_H_
