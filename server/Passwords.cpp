#include "server/Passwords.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace qserver {

namespace {

void need_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

// Failure records for names nobody used lately are dropped beyond this many,
// so that guessing many names cannot grow the table without bound.
constexpr std::size_t kMaxFailureRecords = 10000;

}  // namespace

PwhashLimits default_pwhash_limits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHasher::PasswordHasher(PwhashLimits limits, int max_parallel, int max_waiting)
    : limits_(limits),
      admit_(std::clamp(max_parallel, 1, 64) + std::max(0, max_waiting)),
      slots_(std::clamp(max_parallel, 1, 64)) {
  need_sodium();
}

std::optional<std::string> PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  slots_.acquire();
  int rc = crypto_pwhash_str(out, password.data(), password.size(), limits_.ops, limits_.mem);
  slots_.release();
  if (rc != 0) return std::nullopt;
  return std::string(out);
}

bool PasswordHasher::verify(const std::string& stored, std::string_view password) const {
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  slots_.acquire();
  int rc = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size());
  slots_.release();
  return rc == 0;
}

std::optional<bool> PasswordHasher::try_verify(const std::string& stored,
                                               std::string_view password) const {
  if (admitted_.fetch_add(1) >= admit_) {
    admitted_.fetch_sub(1);
    return std::nullopt;
  }
  if (admitted_hook_) admitted_hook_();
  bool ok = verify(stored, password);
  admitted_.fetch_sub(1);
  return ok;
}

Authenticator::Authenticator(const PasswordHasher& hasher, ThrottleSettings throttle)
    : hasher_(hasher), throttle_(throttle) {
  need_sodium();
  randombytes_buf(key_, sizeof key_);
  // A hash of a random password, checked for unknown names.
  unsigned char pw[16];
  randombytes_buf(pw, sizeof pw);
  dummy_hash_ = hasher_.hash(std::string_view(reinterpret_cast<char*>(pw), sizeof pw)).value_or("");
}

std::string Authenticator::fingerprint(const std::string& stored, std::string_view password) const {
  unsigned char out[32];
  crypto_generichash_state st;
  crypto_generichash_init(&st, key_, sizeof key_, sizeof out);
  uint64_t n = stored.size();
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(password.data()), password.size());
  crypto_generichash_final(&st, out, sizeof out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

int64_t Authenticator::left(const std::map<std::string, Failures>& table, const std::string& k,
                            int64_t now) {
  auto it = table.find(k);
  if (it == table.end() || it->second.until <= now) return 0;
  return it->second.until - now;
}

int64_t Authenticator::backoff_left(const std::string& key, const std::string& source,
                                    int64_t now) const {
  std::lock_guard lock(mu_);
  return std::max(left(failures_, key + '\0' + source, now), left(sources_, source, now));
}

void Authenticator::count(std::map<std::string, Failures>& table, const std::string& k, int free,
                          int max_backoff, int64_t now) {
  if (table.size() >= kMaxFailureRecords && !table.count(k)) {
    auto oldest = std::min_element(table.begin(), table.end(), [](auto& a, auto& b) {
      return a.second.last < b.second.last;
    });
    table.erase(oldest);
  }
  Failures& f = table[k];
  // A quiet spell of twice the longest window forgives old failures.
  if (f.last && now - f.last > 2 * int64_t(max_backoff)) f = Failures{};
  ++f.count;
  f.last = now;
  int over = f.count - free;
  if (over > 0) {
    int64_t window =
        over >= 31 ? max_backoff : std::min<int64_t>(int64_t(1) << (over - 1), max_backoff);
    f.until = now + window;
  }
}

void Authenticator::note_failure(const std::string& key, const std::string& source, int64_t now) {
  std::lock_guard lock(mu_);
  count(failures_, key + '\0' + source, throttle_.free_failures, throttle_.max_backoff, now);
  count(sources_, source, throttle_.source_free_failures, throttle_.max_backoff, now);
  verified_.erase(key);
}

void Authenticator::forget(const std::string& key) {
  std::lock_guard lock(mu_);
  verified_.erase(key);
}

LoginResult Authenticator::check(const std::string& key, const std::string& source,
                                 const std::optional<StoredLogin>& login,
                                 std::string_view password, int64_t now) {
  if (backoff_left(key, source, now) > 0) return LoginResult::throttled;
  if (login && !password.empty()) {
    std::string fp = fingerprint(login->hash, password);
    {
      std::lock_guard lock(mu_);
      auto it = verified_.find(key);
      if (it != verified_.end() && sodium_memcmp(it->second.data(), fp.data(), fp.size()) == 0)
        return LoginResult::ok;
    }
    std::optional<bool> right = hasher_.try_verify(login->hash, password);
    if (!right) return LoginResult::busy;
    if (*right) {
      std::lock_guard lock(mu_);
      verified_[key] = fp;
      // The pair is cleared; the source's count stays, or one good account
      // would reset it between guesses at others.
      failures_.erase(key + '\0' + source);
      return LoginResult::ok;
    }
    bool old = !login->old_hash.empty() && hasher_.verify(login->old_hash, password);
    note_failure(key, source, now);
    return old ? LoginResult::password_changed : LoginResult::refused;
  }
  if (!login && !hasher_.try_verify(dummy_hash_, password)) return LoginResult::busy;
  note_failure(key, source, now);
  return LoginResult::refused;
}

}  // namespace qserver
