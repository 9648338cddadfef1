#include "client/ccore/ccore_hooks.h"

#include <gtest/gtest.h>

#include "core/Config.h"

namespace {

class OneSetting : public Config {
 public:
  int get_int(std::string_view section, std::string_view key,
              int def) override {
    return section == "Settings" && key == "ExampleWidth" ? 30 : def;
  }
};

TEST(ShellHooks, NeutralUntilInstalledThenTheShells) {
  EXPECT_EQ(get_accountset(), nullptr);
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 24);
  EXPECT_EQ(get_client_string(170), "");

  OneSetting settings;
  auto* accounts = reinterpret_cast<AccountSet*>(&settings);  // only compared
  set_accountset_hook([&] { return accounts; });
  set_config_hook([&]() -> Config& { return settings; });
  set_client_string_hook([](int id) { return "string " + std::to_string(id); });
  EXPECT_EQ(get_accountset(), accounts);
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 30);
  EXPECT_EQ(get_client_string(170), "string 170");

  set_accountset_hook(nullptr);
  set_config_hook(nullptr);
  set_client_string_hook(nullptr);
  EXPECT_EQ(get_accountset(), nullptr);
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 24);
}

}  // namespace
