#include "client/ccore/ccore_hooks.h"

#include <utility>

#include "core/Config.h"

namespace {
AccountSetHook g_accountset;
ConfigHook g_config;
ClientStringHook g_client_string;
}  // namespace

void set_accountset_hook(AccountSetHook hook) {
  g_accountset = std::move(hook);
}
AccountSet* get_accountset() {
  return g_accountset ? g_accountset() : nullptr;
}

void set_config_hook(ConfigHook hook) { g_config = std::move(hook); }
Config& get_config() {
  static Config neutral;
  return g_config ? g_config() : neutral;
}

void set_client_string_hook(ClientStringHook hook) {
  g_client_string = std::move(hook);
}
std::string get_client_string(int id) {
  return g_client_string ? g_client_string(id) : std::string();
}
