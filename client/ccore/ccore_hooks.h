// ccore_hooks.h: the three services the list engine takes from the
// application shell.
//
// The shell installs its hooks at start-up, before it starts other threads;
// tests install their own. Without a hook the engine gets a neutral answer:
// no account set, a configuration that stores nothing, and empty client
// strings.
//
// Threads: the getters may be called from any thread once the hooks are in;
// installing a hook is meant for start-up (and test set-up) only.
#ifndef QUARNEL_CCORE_CCORE_HOOKS_H_
#define QUARNEL_CCORE_CCORE_HOOKS_H_

#include <functional>
#include <string>

class AccountSet;
class Config;

// The one set of accounts; NULL without a hook.
using AccountSetHook = std::function<AccountSet*()>;
void set_accountset_hook(AccountSetHook hook);  // an empty function removes it
AccountSet* get_accountset();

// The application's settings. Without a hook, a Config that stores nothing
// and answers every default.
using ConfigHook = std::function<Config&()>;
void set_config_hook(ConfigHook hook);
Config& get_config();

// A client string by resource id: the directory's column titles and the
// titles of the "seq" and "flag" columns. "" without a hook.
using ClientStringHook = std::function<std::string(int id)>;
void set_client_string_hook(ClientStringHook hook);
std::string get_client_string(int id);

#endif  // QUARNEL_CCORE_CCORE_HOOKS_H_
