// Enter Password against a real Secret Service (run by with_keyring.sh on
// a session bus of its own): a remembered password reaches the keyring, one
// used once does not, and neither reaches the account file.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "client/kd/text/RegConfig.h"
#include "client/kd/docs/AccountDlgs.h"
#include "platform/SecretCredentialStore.h"
#include "tests/kd/docs/account_fixture.h"

namespace {

class AccountSecrets : public qtest::AccountFixture {};

TEST_F(AccountSecrets, OnlyARememberedPasswordReachesTheKeyring) {
  if (std::getenv("QUARNEL_SECRET_SERVICE_TEST") == nullptr)
    GTEST_SKIP() << "runs under with_keyring.sh";
  SecretCredentialStore secrets;
  ASSERT_TRUE(secrets.service_available());
  AccountSet set(&secrets);
  set.load(dir / "accounts.xml");
  EngineServices services = test_support::engine_services_for([&] { return &set; });
  services.config = []() -> Config& { return GetRegConfig(); };
  install_engine_services(std::move(services));
  start_server();
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remember" : "once");
    auto fresh = std::make_unique<Account>();
    fresh->name = "Team";
    fresh->serverurl = server_url();
    fresh->username = "a@example.com";
    fresh->has_password = false;
    Account* a = set.add_new_account(std::move(fresh));
    prompter.on(kTemplateAskPassword, [&](CKDDialog& ask) {
      qobject_cast<QLineEdit*>(ask.GetDlgItem(kIdPasswordEdit))->setText("pw-a");
      auto* keep = qobject_cast<QCheckBox*>(ask.GetDlgItem(kIdPasswordRemember));
      EXPECT_EQ(keep->text(), "Remember this password for future use");
      keep->setChecked(remember);
      QTest::mouseClick(qobject_cast<QPushButton*>(ask.GetDlgItem(kIdOk)), Qt::LeftButton);
    });
    EXPECT_NE(run_check(a->id).find("accepted the"), std::string::npos);
    // A store of its own has no session copy: what it finds is the keyring's.
    ASSERT_TRUE(secrets.flush(std::chrono::seconds(10)));
    SecretCredentialStore other;
    std::optional<std::string> kept = other.lookup(AccountSet::password_key(a->id));
    EXPECT_EQ(kept, remember ? std::optional<std::string>("pw-a") : std::nullopt);
    EXPECT_EQ(dir.read("accounts.xml").find("pw-a"), std::string::npos);
    set.drop_account(a->id);
  }
  EXPECT_TRUE(qtest::pump_until([&] { return qtest::table_empty(*app); }));
  install_engine_services({});
}

}  // namespace
