// Without a Secret Service the store keeps passwords for the session only.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/SecretCredentialStore.h"

namespace {

class NoSecretService : public ::testing::Environment {
 public:
  void SetUp() override {
    // Before anything talks to D-Bus: a bus that is not there.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarnel-no-bus", 1);
    ::unsetenv("DISPLAY");
  }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NoSecretService);

TEST(SecretStoreFallback, KeepsPasswordsInMemoryForTheSession) {
  SecretCredentialStore store;
  EXPECT_FALSE(store.service_available());
  EXPECT_FALSE(store.persistent());
  ASSERT_TRUE(store.store("quarnel-account-1", "Quarnel", "session only"));
  EXPECT_EQ(store.lookup("quarnel-account-1"), "session only");
  EXPECT_TRUE(store.remove("quarnel-account-1"));
  EXPECT_EQ(store.lookup("quarnel-account-1"), std::nullopt);

  ASSERT_TRUE(store.store("quarnel-account-2", "Quarnel", "gone next run"));
  SecretCredentialStore next_run;
  EXPECT_EQ(next_run.lookup("quarnel-account-2"), std::nullopt);
}

}  // namespace
