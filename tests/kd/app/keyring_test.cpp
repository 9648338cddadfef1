// Passwords stored while the desktop's keyring takes its time or refuses:
// the window keeps painting, and a refusal is told in words. Runs under
// tests/support/with_secret_stub.sh, with QUARNEL_SECRET_STUB naming how
// the stub Secret Service behaves ("slow": 3 s to take a password;
// "refuse": refuses every one after 1 s).
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "client/ccore/Accounts.h"
#include "client/kd/app/KeyringNotice.h"
#include "client/kd/res/string_ids_keyring.h"
#include "core/jsyslog.h"
#include "platform/BoxStyle.h"
#include "platform/SecretCredentialStore.h"
#include "tests/kd/prompter_script.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window that notes when it last painted and the longest wait between
// two paints.
class PaintWatch : public QWidget {
 public:
  int paints = 0;
  Clock::duration longest_gap{};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), paints % 2 ? Qt::white : Qt::gray);
    Clock::time_point now = Clock::now();
    if (paints++ > 0) longest_gap = std::max(longest_gap, now - m_last);
    m_last = now;
  }

 private:
  Clock::time_point m_last;
};

TEST(Keyring, TheWindowPaintsWhileTheKeyringAnswers) {
  const char* mode = std::getenv("QUARNEL_SECRET_STUB");
  if (mode == nullptr) GTEST_SKIP() << "runs under with_secret_stub.sh";
  const bool refuse = std::string(mode) == "refuse";

  ScriptedPrompter prompter;
  prompter.answer(IDS_KEYRING_STORE_FAILED, IDOK);
  SecretCredentialStore secrets;
  ASSERT_TRUE(secrets.service_available());
  CKeyringNotice notice(secrets, [](const std::string& key) {
    return key == AccountSet::password_key(1) ? std::string("Team <lists>") : std::string();
  });
  AccountSet set(&secrets);
  auto fresh = std::make_unique<Account>();
  fresh->name = "Team <lists>";
  fresh->username = "a@example.com";
  fresh->serverurl = "https://lists.example.com/";
  fresh->password = "pw-slow";
  Account* a = set.add_new_account(std::move(fresh));
  ASSERT_EQ(a->id, 1);

  PaintWatch window;
  window.resize(200, 100);
  window.show();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &window, [&] { window.update(); });
  ticker.start(20);
  QTest::qWait(100);

  std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/accounts.xml";
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(set.save(file));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  // The session has it while the keyring answers.
  EXPECT_EQ(secrets.lookup(AccountSet::password_key(1)), "pw-slow");
  int before = window.paints;
  window.longest_gap = {};

  Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline &&
         !(secrets.flush(std::chrono::milliseconds(0)) &&
           (!refuse || !prompter.asked().empty())))
    QTest::qWait(20);
  QTest::qWait(100);
  Clock::duration took = Clock::now() - start;

  // Painted all along: at least every other tick, never a gap of note.
  EXPECT_GT(window.paints - before, took / std::chrono::milliseconds(40));
  EXPECT_LT(window.longest_gap, std::chrono::milliseconds(500));
  EXPECT_GT(took, std::chrono::milliseconds(800));  // the keyring did take its time

  SecretCredentialStore next_run;
  if (refuse) {
    ASSERT_EQ(prompter.asked().size(), 1u);
    const PromptRequest& box = prompter.asked()[0];
    EXPECT_EQ(box.id, IDS_KEYRING_STORE_FAILED);
    EXPECT_NE(box.text.find("\"Team &lt;lists&gt;\""), std::string::npos) << box.text;
    // The service's own words go to the log, not to the person.
    EXPECT_EQ(box.text.find("The keyring refused to keep the password"), std::string::npos)
        << box.text;
    EXPECT_NE(box.text.find("couldn't keep the password"), std::string::npos) << box.text;
    bool logged = false;
    for (const jsyslog_entry_t& e : jsyslog_entries())
      logged |= e.text.find("The keyring refused to keep the password") != std::string::npos;
    EXPECT_TRUE(logged) << "the keyring's reason is not in the log";
    EXPECT_NE(box.text.find("asked for it again the next time"), std::string::npos) << box.text;
    EXPECT_EQ(secrets.lookup(AccountSet::password_key(1)), "pw-slow");
    EXPECT_EQ(next_run.lookup(AccountSet::password_key(1)), std::nullopt);
  } else {
    EXPECT_TRUE(prompter.asked().empty());
    EXPECT_GT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(next_run.lookup(AccountSet::password_key(1)), "pw-slow");
    // A removal also leaves the window alone, and reaches the keyring.
    set.drop_account(1);
    EXPECT_EQ(secrets.lookup(AccountSet::password_key(1)), std::nullopt);
    EXPECT_TRUE(secrets.flush(std::chrono::seconds(5)));
    EXPECT_EQ(next_run.lookup(AccountSet::password_key(1)), std::nullopt);
  }
  std::filesystem::remove(file);
}

}  // namespace
