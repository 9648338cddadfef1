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

PasswordHasher::PasswordHasher(PwhashLimits limits, int max_parallel)
    : limits_(limits), slots_(std::clamp(max_parallel, 1, 64)) {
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

int64_t Authenticator::backoff_left(const std::string& key, int64_t now) const {
  std::lock_guard lock(mu_);
  auto it = failures_.find(key);
  if (it == failures_.end() || it->second.until <= now) return 0;
  return it->second.until - now;
}

void Authenticator::note_failure(const std::string& key, int64_t now) {
  std::lock_guard lock(mu_);
  if (failures_.size() >= kMaxFailureRecords && !failures_.count(key)) {
    auto oldest = std::min_element(failures_.begin(), failures_.end(), [](auto& a, auto& b) {
      return a.second.last < b.second.last;
    });
    failures_.erase(oldest);
  }
  Failures& f = failures_[key];
  // A quiet spell of twice the longest window forgives old failures.
  if (f.last && now - f.last > 2 * int64_t(throttle_.max_backoff)) f = Failures{};
  ++f.count;
  f.last = now;
  int over = f.count - throttle_.free_failures;
  if (over > 0) {
    int64_t window = over >= 31 ? throttle_.max_backoff
                                : std::min<int64_t>(int64_t(1) << (over - 1), throttle_.max_backoff);
    f.until = now + window;
  }
  verified_.erase(key);
}

void Authenticator::forget(const std::string& key) {
  std::lock_guard lock(mu_);
  verified_.erase(key);
}

LoginResult Authenticator::check(const std::string& key, const std::optional<StoredLogin>& login,
                                 std::string_view password, int64_t now) {
  if (backoff_left(key, now) > 0) return LoginResult::throttled;
  if (login && !password.empty()) {
    std::string fp = fingerprint(login->hash, password);
    {
      std::lock_guard lock(mu_);
      auto it = verified_.find(key);
      if (it != verified_.end() && sodium_memcmp(it->second.data(), fp.data(), fp.size()) == 0)
        return LoginResult::ok;
    }
    if (hasher_.verify(login->hash, password)) {
      std::lock_guard lock(mu_);
      verified_[key] = fp;
      failures_.erase(key);
      return LoginResult::ok;
    }
    bool old = !login->old_hash.empty() && hasher_.verify(login->old_hash, password);
    note_failure(key, now);
    return old ? LoginResult::password_changed : LoginResult::refused;
  }
  if (!login) hasher_.verify(dummy_hash_, password);
  note_failure(key, now);
  return LoginResult::refused;
}

}  // namespace qserver
