// Passwords.h: password hashing and login checks of the list server.
//
// PasswordHasher makes and checks salted slow hashes (libsodium's
// crypto_pwhash_str; the stored text carries its own salt and limits, so
// hashes made with other limits still verify). A slow hash takes tens of
// megabytes, so only a few run at once.
//
// Authenticator decides a login from the stored hashes. It remembers, for this
// process only, a keyed fingerprint of each password it has verified (never
// the password), so that a client sending the same password again is let in
// at once, without a slow hash, whatever other clients do; the fingerprint is
// bound to the stored hash, so a changed password is never taken from it, and
// a failure elsewhere never drops it.
// Failures are counted per (name, source address), per source address, and
// per name from addresses not seen to log in lately. Repeated failures open a
// back-off window. During it, the pair, the source, or the name (to addresses
// not seen to log in) is not refused outright: one request a second is
// checked, at the lowest priority, on a slot nobody waits for, and the others
// are refused for now. A password found wrong for a name lately is refused
// again at once, without a slow hash, so a flood repeating wrong passwords
// never takes that one check from a right password behind the same address.
// A third party therefore cannot lock the owner out from other addresses,
// and guessing, over many names from one address or at one name from many,
// is slowed down all the same. Sources that logged in are remembered across
// restarts by the caller (trust()).
//
// Slow hashes run a few at a time. Sources that logged in lately are served
// first; a check that finds every slot and every waiting place of its kind
// taken is refused for now ("busy") instead of waiting, so a flood of logins
// holds at most those few threads. Checks of names that do not exist take
// at most half of them; beyond that such a login is refused at once as
// wrong, which it is, so a spray of invented names leaves room for the
// names that exist. The answer is the one a login already gives (wrong, or
// busy exactly when a real name's check would be busy); only its speed
// tells, while such a spray runs, that no hash was needed.
//
// Both classes are thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qserver {

struct PwhashLimits {
  unsigned long long ops;  // crypto_pwhash opslimit
  std::size_t mem;         // crypto_pwhash memlimit, bytes
};

// libsodium's interactive limits, the default.
PwhashLimits default_pwhash_limits();

class PasswordHasher {
 public:
  // REQUIRES: limits within libsodium's bounds (see Settings validation).
  // At most max_parallel hashes run at once and max_waiting more wait.
  explicit PasswordHasher(PwhashLimits limits, int max_parallel = 4, int max_waiting = 4);
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // The stored form of a password; nullopt when the hash could not be made
  // (out of memory).
  std::optional<std::string> hash(std::string_view password) const;

  // Whether the password matches a stored form. A malformed stored form
  // matches nothing.
  bool verify(const std::string& stored, std::string_view password) const;

  // Who asks for a check, in the order they are served.
  enum class Caller {
    kTrusted,   // a source that logged in lately: waits in a place of its own
    kStranger,  // waits behind trusted callers
    kSuspect,   // a source in back-off: runs only on a slot nobody waits for
  };
  // verify() when a slot, or a waiting place for the caller, is free;
  // nullopt (busy) at once otherwise.
  std::optional<bool> try_verify(const std::string& stored, std::string_view password,
                                 Caller caller = Caller::kStranger) const;
  // The check of a name that does not exist, against a decoy hash, so that
  // its answer takes as long as a real one. Such checks take at most half
  // of the slots and waiting places, so that a flood of invented names
  // leaves the rest to the names that exist. Nullopt (busy) exactly when a
  // real check by the same caller would be busy; false otherwise, at once
  // and without a hash when the decoys' half is taken.
  std::optional<bool> try_decoy(const std::string& decoy, std::string_view password,
                                Caller caller) const;

  // Tests: runs inside every slot, before the hash. REQUIRES: no check runs.
  void set_test_hook(std::function<void()> hook) { hook_ = std::move(hook); }
  // Tests: checks waiting for a slot now.
  int waiting() const {
    std::lock_guard lock(mu_);
    return waiting_[0] + waiting_[1];
  }

 private:
  // False (busy) when the caller may not wait; `bounded` false waits always.
  bool enter(Caller caller, bool bounded) const;
  // Whether a bounded enter() would say busy now. REQUIRES: mu_ held.
  bool full_for(Caller caller) const;
  bool may_run(Caller caller) const;  // REQUIRES: mu_ held
  void leave() const;

  PwhashLimits limits_;
  int parallel_;
  int max_waiting_;
  std::function<void()> hook_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int running_ = 0;
  mutable int waiting_[2] = {0, 0};  // trusted, strangers
  mutable int decoys_ = 0;  // decoy checks running or waiting
};

// What the server knows of an account when it checks a login.
struct StoredLogin {
  std::string hash;      // current password's stored form
  std::string old_hash;  // the password before the last change, or empty
};

enum class LoginResult {
  ok,
  refused,           // unknown user or wrong password
  password_changed,  // the password that was valid before the last change
  throttled,         // too many recent failures for this name from this source
  busy,              // no slot to check the password; try again shortly
};

struct ThrottleSettings {
  int free_failures = 3;          // failures of one (name, source) before the back-off
  int max_backoff = 60;           // seconds; the window doubles up to this
  int source_free_failures = 20;  // failures from one source, over all names
  int name_free_failures = 20;    // failures of one name from sources not seen to log in
};

class Authenticator {
 public:
  Authenticator(const PasswordHasher& hasher, ThrottleSettings throttle);
  Authenticator(const Authenticator&) = delete;
  Authenticator& operator=(const Authenticator&) = delete;

  // Checks a login for the folded name; `login` is empty for an unknown name
  // (which still costs one slow hash, so that names cannot be told apart by
  // time). `now` is in seconds.
  // `source` is the client's address.
  LoginResult check(const std::string& key, const std::string& source,
                    const std::optional<StoredLogin>& login, std::string_view password,
                    int64_t now);

  // Seconds left in the back-off of a name from a source, of the source, or
  // of the name to a source not seen to log in (the longest; 0 when none).
  int64_t backoff_left(const std::string& key, const std::string& source, int64_t now) const;

  // Drops what is remembered for a name (after its password changed).
  void forget(const std::string& key);

  // A source seen to log in at `when` (what an earlier run remembered), so
  // that it is served first again after a restart.
  void trust(const std::string& source, int64_t when);
  // How long a source that logged in stays served first, in seconds.
  static int64_t trust_seconds();

 private:
  struct Failures {
    int count = 0;
    int64_t until = 0;  // refused before this time
    int64_t last = 0;
    int64_t probe = 0;  // the last slow hash of a source in back-off
  };
  std::string fingerprint(const std::string& stored, std::string_view password) const;
  void note_failure(const std::string& key, const std::string& source, bool trusted, int64_t now);
  void note_success(const std::string& key, const std::string& source, const std::string& fp,
                    int64_t now);
  bool trusted(const std::string& source, int64_t now) const;  // REQUIRES: mu_ held
  // Whether the password (its fingerprint) was found wrong for the name
  // lately. REQUIRES: mu_ held.
  bool known_wrong(const std::string& key, const std::string& fp) const;
  void note_wrong(const std::string& key, const std::string& fp);
  static void count(std::map<std::string, Failures>& table, const std::string& k, int free,
                    int max_backoff, int64_t now);
  static int64_t left(const std::map<std::string, Failures>& table, const std::string& k,
                      int64_t now);

  const PasswordHasher& hasher_;
  ThrottleSettings throttle_;
  unsigned char key_[32];
  std::string dummy_hash_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> verified_;  // name key -> fingerprint
  std::map<std::string, std::deque<std::string>> rejected_;  // name key -> wrong ones, newest last
  std::map<std::string, Failures> failures_;  // name key, NUL, source
  std::map<std::string, Failures> sources_;
  std::map<std::string, Failures> names_;     // failures from sources not trusted
  std::map<std::string, int64_t> trusted_;    // source -> its last login
};

}  // namespace qserver
