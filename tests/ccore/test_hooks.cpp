/*
 * Checks that the engine services are looked up afresh on use: with an empty set installed they
 * give neutral answers, with a filled set they answer through its callbacks, and a second empty
 * set brings the neutral answers back. The installed set is shared state, so the order of the
 * install calls is what the test is about.
 */
#include "client/ccore/ccore_hooks.h"

#include <gtest/gtest.h>

#include "client/ccore/TSet.h"
#include "core/Config.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

class OneSetting : public Config {
 public:
  int get_int(std::string_view section, std::string_view key,
              int def) override {
    return section == "Settings" && key == "ExampleWidth" ? 30 : def;
  }
};

TEST(EngineServices, NeutralUntilInstalledThenTheShells) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  install_engine_services({});
  EXPECT_EQ(get_accountset(), nullptr);
  // With no config service the caller's own default, 24, comes back; the 30 seen later can only
  // come from OneSetting.
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 24);
  // A display string has no neutral answer: the failure names the service.
  try {
    get_client_string(2);
    ADD_FAILURE() << "no demand failure";
  } catch (const demand_error& e) {
    EXPECT_NE(std::string(e.message()).find("client_string"), std::string::npos)
        << e.message();
  }

  OneSetting settings;
  auto* accounts = reinterpret_cast<AccountSet*>(&settings);  // only compared
  EngineServices s;
  s.accountset = [&] { return accounts; };
  s.config = [&]() -> Config& { return settings; };
  s.client_string = [](int id) { return "string " + std::to_string(id); };
  s.build_number = [] { return std::string("15"); };
  install_engine_services(s);
  EXPECT_EQ(get_accountset(), accounts);
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 30);
  EXPECT_EQ(get_client_string(170), "string 170");
  EXPECT_EQ(get_build_number(), "15");
  // Nothing was cached: a title read now follows the installed service.
  EXPECT_EQ(pseudo_col_title(kColSeq), "string 2");
  s.client_string = [](int) { return std::string("later"); };
  install_engine_services(s);
  EXPECT_EQ(pseudo_col_title(kColSeq), "later");

  // The callbacks capture locals of this test by reference, so they must be replaced before those
  // locals go away.
  install_engine_services({});
  EXPECT_EQ(get_accountset(), nullptr);
  EXPECT_EQ(get_config().get_int("Settings", "ExampleWidth", 24), 24);
  EXPECT_EQ(get_build_number(), "unknown");
}

}  // namespace
