/*
 * Carries out one account command and turns its outcome into messages and an exit code. The name
 * is checked and turned into a key before the database is opened. A deletion then needs a single
 * write, while adding an account or changing a password first looks the account up, then reads and
 * hashes the password, and writes last. No transaction is open while someone types, so the result
 * of the final write, not the earlier lookup, decides whether the command succeeded.
 */
#include "server/Admin.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include "core/utctime.h"
#include "server/Names.h"
#include "server/Passwords.h"
#include "server/Store.h"

namespace qserver {

namespace {

constexpr std::size_t kMaxPassword = 1024;

std::optional<std::string> read_line(std::FILE* in) {
  std::string s;
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    // One byte past the limit is kept, so a line of 3000 letters comes back as 1025 bytes and
    // read_password can tell it from one of exactly 1024.
    if (s.size() > kMaxPassword) continue;  // refused below; keep reading the line
    s.push_back(static_cast<char>(c));
  }
  // End of input before any byte gives nullopt, a blank line gives an empty string, and a last
  // line without a newline still counts.
  if (!any) return std::nullopt;
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Turns terminal echo off for its lifetime.
class NoEcho {
 public:
  explicit NoEcho(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &old_) == 0) {
      termios t = old_;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // TCSAFLUSH also discards input typed but not yet read. on_ stays false if either call
      // fails, so the destructor restores only settings that were really changed.
      on_ = tcsetattr(fd_, TCSAFLUSH, &t) == 0;
    }
  }
  ~NoEcho() {
    if (on_) tcsetattr(fd_, TCSAFLUSH, &old_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  int fd_;
  termios old_{};
  bool on_ = false;
};

}  // namespace

bool is_valid_account_name(const std::string& name) {
  if (name.empty() || name.size() > 256 || !is_clean_utf8(name)) return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, and every
  // non-ASCII name would be refused.
  for (char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

std::optional<std::string> read_password(std::FILE* in, std::FILE* tty_out, std::string* error) {
  std::optional<std::string> pw;
  if (isatty(fileno(in))) {
    // Lives until the end of this block, so echo comes back on the mismatch return too. The user's
    // Enter is not echoed either, hence the newlines printed by hand.
    NoEcho quiet(fileno(in));
    std::fputs("Password: ", tty_out);
    std::fflush(tty_out);
    pw = read_line(in);
    std::fputs("\nAgain: ", tty_out);
    std::fflush(tty_out);
    auto again = read_line(in);
    std::fputs("\n", tty_out);
    if (pw && again && *pw != *again) {
      *error = "the passwords differ";
      return std::nullopt;
    }
  } else {
    pw = read_line(in);
  }
  if (!pw || pw->empty()) {
    *error = "no password given on standard input";
    return std::nullopt;
  }
  if (pw->size() > kMaxPassword) {
    *error = "the password is longer than 1024 bytes";
    return std::nullopt;
  }
  return pw;
}

// Exit code 2 means unusable input (name, texts or password), 1 a refusal or failure while
// carrying out the command, 0 success.
int run_account_command(const CommandLine& cl, std::FILE* in, std::FILE* out, std::FILE* err) {
  const ServerSettings& s = cl.settings;
  if (!is_valid_account_name(cl.user)) {
    std::fprintf(err, "quarnel-server: '%s' is not a usable account name\n", cl.user.c_str());
    return 2;
  }
  if (!is_clean_utf8(cl.dispname) || !is_clean_utf8(cl.email)) {
    std::fprintf(err, "quarnel-server: the display name and e-mail address must be UTF-8 text\n");
    return 2;
  }
  std::string key = name_key(cl.user);
  try {
    auto store = Store::open(s.database, s.server_id, 1);
    if (cl.action == CommandLine::Action::deluser) {
      bool gone = false;
      store->write([&](Txn& t) { gone = t.delete_account(key); });
      if (!gone) {
        std::fprintf(err, "quarnel-server: no account '%s'\n", cl.user.c_str());
        return 1;
      }
      std::fprintf(out, "account '%s' deleted\n", cl.user.c_str());
      return 0;
    }

    // Asked before the password, so that nobody types one for a command that cannot work.
    bool exists = false;
    store->read([&](Txn& t) { exists = t.account(key).has_value(); });
    if (cl.action == CommandLine::Action::adduser && exists) {
      std::fprintf(err, "quarnel-server: account '%s' exists already\n", cl.user.c_str());
      return 1;
    }
    if (cl.action == CommandLine::Action::passwd && !exists) {
      std::fprintf(err, "quarnel-server: no account '%s'\n", cl.user.c_str());
      return 1;
    }
    std::string why;
    auto password = read_password(in, stderr, &why);
    if (!password) {
      std::fprintf(err, "quarnel-server: %s\n", why.c_str());
      return 2;
    }
    PasswordHasher hasher(s.pwhash, 1);
    auto hash = hasher.hash(*password);
    // Wiped before the result is looked at, so a failed hash passes through here as well.
    sodium_memzero(password->data(), password->size());
    if (!hash) {
      std::fprintf(err, "quarnel-server: cannot hash the password (out of memory?)\n");
      return 1;
    }
    bool done = false;
    if (cl.action == CommandLine::Action::adduser) {
      AccountRecord a;
      a.name = cl.user;
      a.key = key;
      // The name "ann@x" gives the display name "ann"; without an @, find returns npos and substr
      // takes the whole name.
      a.dispname = !cl.dispname.empty() ? cl.dispname : cl.user.substr(0, cl.user.find('@'));
      a.email = !cl.email.empty() ? cl.email
                : cl.user.find('@') != std::string::npos ? cl.user
                                                         : std::string();
      a.hash = *hash;
      a.created = UTCtime::now().value();
      store->write([&](Txn& t) { done = t.insert_account(a); });
    } else {
      store->write([&](Txn& t) { done = t.set_password(key, *hash); });
    }
    // Another process may have added or removed the account while the password was typed; the
    // write then reports false.
    if (!done) {
      std::fprintf(err, "quarnel-server: account '%s' changed meanwhile; try again\n",
                   cl.user.c_str());
      return 1;
    }
    std::fprintf(out, "%s '%s'\n",
                 cl.action == CommandLine::Action::adduser ? "account added:" : "password changed for",
                 cl.user.c_str());
    return 0;
  } catch (const StoreError& e) {
    // Store errors from opening, reading or writing all end here; other exceptions pass on to the
    // caller.
    std::fprintf(err, "quarnel-server: %s\n", e.what());
    return 1;
  }
}

}  // namespace qserver
