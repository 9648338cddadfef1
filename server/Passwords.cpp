/*
 * Limits how many slow password hashes run at once and decides logins on top of that.
 * Authenticator::check() first compares a keyed fingerprint with those already proven right or
 * wrong, then looks at the back-off windows, and only then asks the hasher for a slot;
 * note_success(), note_failure() and note_wrong() record the outcome for the next login. Each
 * class guards its state with its own mutex, and neither holds it while a hash runs.
 */
#include "server/Passwords.h"

#include <sodium.h>

#include <algorithm>
#include <vector>
#include <stdexcept>

namespace qserver {

namespace {

// sodium_init() may be called repeatedly: it returns 1 when the library is already set up, and
// only a negative value is a failure.
void need_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

// Failure records for names nobody used lately are dropped beyond this many,
// so that guessing many names cannot grow the table without bound.
constexpr std::size_t kMaxFailureRecords = 10000;
// A source that logged in within this many seconds is served first.
constexpr int64_t kTrustSeconds = 7 * 24 * 3600;
// Wrong passwords remembered per name, so that sending one again costs no
// slow hash.
constexpr std::size_t kRejectedPerName = 8;

}  // namespace

int64_t Authenticator::trust_seconds() { return kTrustSeconds; }

PwhashLimits default_pwhash_limits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHasher::PasswordHasher(PwhashLimits limits, int max_parallel, int max_waiting)
    : limits_(limits),
      parallel_(std::clamp(max_parallel, 1, 64)),
      max_waiting_(std::max(0, max_waiting)) {
  need_sodium();
}

// A trusted caller needs just a free slot. A stranger also needs that no trusted caller waits, and
// a suspect that nobody waits at all.
bool PasswordHasher::may_run(Caller caller) const {
  if (running_ >= parallel_) return false;
  if (caller == Caller::kTrusted) return true;
  return waiting_[0] == 0 && (caller == Caller::kStranger || waiting_[1] == 0);
}

// Mirrors the refusal test in enter(); the two must stay in step, or a decoy would answer
// differently from a real check.
bool PasswordHasher::full_for(Caller caller) const {
  int queue = caller == Caller::kTrusted ? 0 : 1;
  return !may_run(caller) && (caller == Caller::kSuspect || waiting_[queue] >= max_waiting_);
}

// Takes a slot, waiting if need be; each true result must be paired with leave(). With 4 slots and
// 4 waiting places, a fifth stranger waits and a ninth is refused. Suspects never wait, even when
// `bounded` is false.
bool PasswordHasher::enter(Caller caller, bool bounded) const {
  std::unique_lock lock(mu_);
  if (!may_run(caller)) {
    int queue = caller == Caller::kTrusted ? 0 : 1;
    if (caller == Caller::kSuspect || (bounded && waiting_[queue] >= max_waiting_)) return false;
    // Counted before the wait, so that may_run() holds back lower callers meanwhile. A waiting
    // stranger does not block itself, because its own test looks only at waiting_[0].
    ++waiting_[queue];
    cv_.wait(lock, [&] { return may_run(caller); });
    --waiting_[queue];
    // Strangers may have waited for this one to go first.
    if (queue == 0) cv_.notify_all();
  }
  ++running_;
  return true;
}

std::optional<bool> PasswordHasher::try_decoy(const std::string& decoy, std::string_view password,
                                              Caller caller) const {
  {
    std::lock_guard lock(mu_);
    // With 4 slots and 4 waiting places, (4 + 4) / 2 = 4 decoys may be under way; the maximum
    // keeps at least one possible.
    if (decoys_ >= std::max(1, (parallel_ + max_waiting_) / 2)) {
      if (full_for(caller)) return std::nullopt;
      return false;
    }
    ++decoys_;
  }
  // The lock is released first because try_verify() takes the same mutex. The result counts only
  // as busy or not busy.
  std::optional<bool> checked = try_verify(decoy, password, caller);
  {
    std::lock_guard lock(mu_);
    --decoys_;
  }
  if (!checked) return std::nullopt;
  return false;
}

void PasswordHasher::leave() const {
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  // All waiters are woken, since they wait for different conditions: a single wake-up could reach
  // a stranger that must still let a trusted caller go first.
  cv_.notify_all();
}

std::optional<std::string> PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  // An unbounded trusted caller is never refused, so the result of enter() needs no test.
  enter(Caller::kTrusted, false);
  if (hook_) hook_();
  int rc = crypto_pwhash_str(out, password.data(), password.size(), limits_.ops, limits_.mem);
  leave();
  if (rc != 0) return std::nullopt;
  return std::string(out);
}

bool PasswordHasher::verify(const std::string& stored, std::string_view password) const {
  // A stored form must leave room for its closing NUL within crypto_pwhash_STRBYTES; others are
  // refused before a slot is taken.
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  enter(Caller::kTrusted, false);
  if (hook_) hook_();
  int rc = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size());
  leave();
  return rc == 0;
}

std::optional<bool> PasswordHasher::try_verify(const std::string& stored,
                                               std::string_view password, Caller caller) const {
  // Busy (nullopt) must stay distinct from wrong (false): check() counts a wrong password as a
  // failure but not a busy answer.
  if (!enter(caller, true)) return std::nullopt;
  bool ok = false;
  if (!stored.empty() && stored.size() < crypto_pwhash_STRBYTES) {
    if (hook_) hook_();
    ok = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  }
  leave();
  return ok;
}

Authenticator::Authenticator(const PasswordHasher& hasher, ThrottleSettings throttle)
    : hasher_(hasher), throttle_(throttle) {
  need_sodium();
  // The key is new in each process, so fingerprints from one run mean nothing in another.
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
  // The length goes in first to fix where the stored form ends; otherwise "ab" with "c" and "a"
  // with "bc" would give the same fingerprint.
  uint64_t n = stored.size();
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(password.data()), password.size());
  crypto_generichash_final(&st, out, sizeof out);
  sodium_memzero(&st, sizeof st);  // its buffer held the password
  std::string fp(reinterpret_cast<char*>(out), sizeof out);
  sodium_memzero(out, sizeof out);
  return fp;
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
  int64_t wait = std::max(left(failures_, key + '\0' + source, now), left(sources_, source, now));
  // The name's own window applies only to untrusted sources, as in check().
  if (!trusted(source, now)) wait = std::max(wait, left(names_, key, now));
  return wait;
}

void Authenticator::count(std::map<std::string, Failures>& table, const std::string& k, int free,
                          int max_backoff, int64_t now) {
  // A full table gives up the record whose last failure is oldest. A key already present needs no
  // room.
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
  // With 3 free failures and a maximum of 60, the fourth failure opens a window of 1 second, the
  // fifth 2, and the tenth 60 instead of 64. From 31 on, the shift is skipped.
  if (over > 0) {
    int64_t window =
        over >= 31 ? max_backoff : std::min<int64_t>(int64_t(1) << (over - 1), max_backoff);
    f.until = now + window;
  }
}

bool Authenticator::trusted(const std::string& source, int64_t now) const {
  auto it = trusted_.find(source);
  return it != trusted_.end() && now - it->second <= kTrustSeconds;
}

// Takes `trusted` from the caller, so that a login is counted by the same standing it was checked
// with.
void Authenticator::note_failure(const std::string& key, const std::string& source, bool trusted,
                                 int64_t now) {
  std::lock_guard lock(mu_);
  count(failures_, key + '\0' + source, throttle_.free_failures, throttle_.max_backoff, now);
  count(sources_, source, throttle_.source_free_failures, throttle_.max_backoff, now);
  if (!trusted) count(names_, key, throttle_.name_free_failures, throttle_.max_backoff, now);
  // The remembered login stays: a wrong password from elsewhere says nothing
  // about the right one.
}

void Authenticator::note_success(const std::string& key, const std::string& source,
                                 const std::string& fp, int64_t now) {
  std::lock_guard lock(mu_);
  // An empty fingerprint means that the remembered one was just matched and stays.
  if (!fp.empty()) verified_[key] = fp;
  // The pair is cleared; the source's count stays, or one good account
  // would reset it between guesses at others.
  failures_.erase(key + '\0' + source);
  if (trusted_.size() >= kMaxFailureRecords && !trusted_.count(source)) {
    auto oldest = std::min_element(trusted_.begin(), trusted_.end(),
                                   [](auto& a, auto& b) { return a.second < b.second; });
    trusted_.erase(oldest);
  }
  trusted_[source] = now;
}

void Authenticator::forget(const std::string& key) {
  std::lock_guard lock(mu_);
  verified_.erase(key);
  rejected_.erase(key);
}

void Authenticator::trust(const std::string& source, int64_t when) {
  std::lock_guard lock(mu_);
  // A full table ignores a new source here instead of dropping one, unlike note_success(), so
  // recalled logins never push out others.
  if (trusted_.size() >= kMaxFailureRecords && !trusted_.count(source)) return;
  auto [it, added] = trusted_.emplace(source, when);
  if (!added) it->second = std::max(it->second, when);
}

bool Authenticator::known_wrong(const std::string& key, const std::string& fp) const {
  auto it = rejected_.find(key);
  if (it == rejected_.end()) return false;
  // sodium_memcmp() takes the same time wherever the bytes differ. The caller must hand in a
  // non-empty fingerprint, as an empty one would match any entry.
  for (const std::string& r : it->second)
    if (sodium_memcmp(r.data(), fp.data(), fp.size()) == 0) return true;
  return false;
}

void Authenticator::note_wrong(const std::string& key, const std::string& fp) {
  std::lock_guard lock(mu_);
  // A full table drops the name that sorts first, not the oldest. Within one name, the oldest of 8
  // fingerprints goes.
  if (rejected_.size() >= kMaxFailureRecords && !rejected_.count(key))
    rejected_.erase(rejected_.begin());
  std::deque<std::string>& seen = rejected_[key];
  if (seen.size() >= kRejectedPerName) seen.pop_front();
  seen.push_back(fp);
}

LoginResult Authenticator::check(const std::string& key, const std::string& source,
                                 const std::optional<StoredLogin>& login,
                                 std::string_view password, int64_t now) {
  // Stays empty for an unknown name or an empty password; the steps below rely on that.
  std::string fp;
  if (login && !password.empty()) {
    fp = fingerprint(login->hash, password);
    bool known;
    {
      std::lock_guard lock(mu_);
      auto it = verified_.find(key);
      known = it != verified_.end() && sodium_memcmp(it->second.data(), fp.data(), fp.size()) == 0;
    }
    if (known) {
      // No throttle refuses a password already proven right.
      note_success(key, source, {}, now);
      return LoginResult::ok;
    }
  }
  bool trust;
  bool wrong_again = false;
  PasswordHasher::Caller caller = PasswordHasher::Caller::kStranger;
  {
    std::lock_guard lock(mu_);
    trust = trusted(source, now);
    if (trust) caller = PasswordHasher::Caller::kTrusted;
    if (!fp.empty() && known_wrong(key, fp)) {
      // Wrong before, wrong again: a flood of it costs no slow hash.
      wrong_again = true;
    } else {
      // In back-off (the pair, the source, or the name to strangers), a
      // request is still heard, one a second, on a slot nobody waits for:
      // a right password from behind the address gets in, and guessing stays
      // as slow as the back-off makes it.
      std::vector<Failures*> waiting;
      // The pointers remain valid because the lock is held and std::map does not move its entries.
      auto in_backoff = [&](std::map<std::string, Failures>& table, const std::string& k) {
        auto it = table.find(k);
        if (it != table.end() && it->second.until > now) waiting.push_back(&it->second);
      };
      in_backoff(failures_, key + '\0' + source);
      in_backoff(sources_, source);
      if (!trust) in_backoff(names_, key);
      if (!waiting.empty()) {
        // All records are tested before any is stamped, so a request refused by one does not use
        // up another's turn. After a check at second 100, a second one at 100 is throttled and one
        // at 101 is heard.
        for (const Failures* f : waiting)
          if (f->probe >= now) return LoginResult::throttled;
        for (Failures* f : waiting) f->probe = now;
        // Replaces even kTrusted: a trusted source in back-off gets no waiting place.
        caller = PasswordHasher::Caller::kSuspect;
      }
    }
  }
  // Handled outside the block above, because note_failure() locks mu_ itself.
  if (wrong_again) {
    note_failure(key, source, trust, now);
    return LoginResult::refused;
  }
  if (login && !password.empty()) {
    std::optional<bool> right = hasher_.try_verify(login->hash, password, caller);
    if (!right) return LoginResult::busy;
    if (*right) {
      note_success(key, source, fp, now);
      return LoginResult::ok;
    }
    bool old = !login->old_hash.empty() &&
               hasher_.try_verify(login->old_hash, password, caller).value_or(false);
    // The previous password is not remembered as wrong, so that a client repeating it can again be
    // told of the change.
    if (!old) note_wrong(key, fp);
    note_failure(key, source, trust, now);
    return old ? LoginResult::password_changed : LoginResult::refused;
  }
  // An unknown name goes through a decoy check, and a busy answer is not counted as a failure. An
  // account with an empty password needs no hash and is refused below.
  if (!login && !hasher_.try_decoy(dummy_hash_, password, caller)) return LoginResult::busy;
  note_failure(key, source, trust, now);
  return LoginResult::refused;
}

}  // namespace qserver
