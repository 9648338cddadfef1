// Admin.h: the account commands of quarnel-server (adduser, deluser, passwd).
//
// Passwords are read from a stream, never from the command line: one line, or
// asked twice without echo when the stream is a terminal. They are stored only
// as slow salted hashes.
//
// Plain functions; call them from the main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "server/Settings.h"

namespace qserver {

// Whether a text may name an account: 1..256 bytes of valid UTF-8 without
// white space or control characters.
bool is_valid_account_name(const std::string& name);

// Reads a password from `in` (prompting on `tty_out` when `in` is a
// terminal). nullopt with *error set when none was given.
std::optional<std::string> read_password(std::FILE* in, std::FILE* tty_out, std::string* error);

// Runs adduser, deluser or passwd against the settings' database; messages go
// to out and err. Returns the process exit code.
int run_account_command(const CommandLine& cl, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace qserver
