// What the address-book tests share: a list whose users the books change,
// and the settings, user list and catalog text the books read, fresh for
// each test.
#ifndef QUARNEL_TESTS_KD_PEOPLE_ADDRBOOK_FIXTURE_H_
#define QUARNEL_TESTS_KD_PEOPLE_ADDRBOOK_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/kd/people/KDAddrBook.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/people/UserList.h"
#include "core/ErrorContext.h"
#include "platform/SettingsStore.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/support/engine_services.h"

// Keeps a list's users in memory and logs role changes as text, and rebuilds the shared state the
// books read before each test. SetUp hooks a fresh config into the engine services, reloads the
// user list and catalog, and closes the address book; TearDown closes it again and withdraws the
// services while the config still exists. SetUser only logs, so users stays as the test set it.
class FakeList : public CAddrBookTarget {
 public:
  std::vector<AddrBookUser> users;
  std::vector<std::string> set_calls;
  std::vector<AddrBookUser> CurrentUsers() const override { return users; }
  void SetUser(const UserSpec& user, int role) override {
    set_calls.push_back(user.format() + "=" + std::to_string(role));
  }
};

class AddrBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
    store = std::make_unique<SettingsStore>(dir / "Quarnel.conf");
    config = std::make_unique<CRegConfig>(*store);
    EngineServices services = test_support::engine_services_for();
    services.config = [this]() -> Config& { return *config; };
    install_engine_services(std::move(services));
    // No such file has been written, and loading a missing file leaves the user list empty.
    theUserList().Load(dir / "none.txt");
    theSysCatalog().LoadText(".NOADDRESS\n<P><b>$dispname$</b> has no e-mail address.</P>\n");
    CloseAddrBook();
  }
  void TearDown() override {
    CloseAddrBook();
    install_engine_services({});
    clear_errors();
  }
  TestDir dir;
  std::unique_ptr<SettingsStore> store;
  // Built on *store, so it is declared after it and destroyed before it.
  std::unique_ptr<CRegConfig> config;
};

#endif  // QUARNEL_TESTS_KD_PEOPLE_ADDRBOOK_FIXTURE_H_
