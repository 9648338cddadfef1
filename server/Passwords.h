// Passwords.h: password hashing and login checks of the list server.
//
// PasswordHasher makes and checks salted slow hashes (libsodium's
// crypto_pwhash_str; the stored text carries its own salt and limits, so
// hashes made with other limits still verify). A slow hash takes tens of
// megabytes, so only a few run at once.
//
// Authenticator decides a login from the stored hashes. It remembers, for this
// process only, a keyed fingerprint of each password it has verified, so that a
// client sending the same password again is not hashed again; the fingerprint
// is bound to the stored hash, so a changed password is never taken from it.
// Failures are counted per (name, source address) and per source address;
// repeated failures open a back-off window during which that pair, or that
// source, is refused for now without looking at the password. A third party
// therefore cannot lock the owner out from another address, and guessing
// over many names from one address is slowed down all the same.
//
// Slow hashes run a few at a time; a check that finds every slot and every
// waiting place taken is refused for now ("busy") instead of waiting, so a
// flood of logins holds at most those few threads.
//
// Both classes are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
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

  // verify() when a slot or a waiting place is free; nullopt (busy) at once
  // otherwise.
  std::optional<bool> try_verify(const std::string& stored, std::string_view password) const;

  // Tests only: called by try_verify while it holds its place, before the
  // check, so that a test can keep the place taken as long as it needs.
  void set_admitted_hook_for_test(std::function<void()> hook) { admitted_hook_ = std::move(hook); }

 private:
  PwhashLimits limits_;
  int admit_;
  mutable std::atomic<int> admitted_{0};
  mutable std::counting_semaphore<64> slots_;
  std::function<void()> admitted_hook_;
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

  // Seconds left in the back-off of a name from a source, or of the source
  // (the longer; 0 when none).
  int64_t backoff_left(const std::string& key, const std::string& source, int64_t now) const;

  // Drops what is remembered for a name (after its password changed).
  void forget(const std::string& key);

 private:
  struct Failures {
    int count = 0;
    int64_t until = 0;  // refused before this time
    int64_t last = 0;
  };
  std::string fingerprint(const std::string& stored, std::string_view password) const;
  void note_failure(const std::string& key, const std::string& source, int64_t now);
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
  std::map<std::string, Failures> failures_;  // name key, NUL, source
  std::map<std::string, Failures> sources_;
};

}  // namespace qserver
