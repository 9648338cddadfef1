// The Secret Service backend against a real Secret Service: a private
// session bus and a GNOME Keyring on it, unlocked with a throwaway password,
// under a temporary HOME, so the user's own keyring is never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ccore/Accounts.h"
#include "core/tls.h"
#include "platform/SecretCredentialStore.h"

namespace {

namespace fs = std::filesystem;

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Starts argv with stdin and stdout on the given descriptors (-1: none);
// the child gets SIGTERM when this process ends.
pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_in = ::open("/dev/null", O_RDONLY);
    int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(in_fd >= 0 ? in_fd : null_in, 0);
    ::dup2(out_fd >= 0 ? out_fd : null_out, 1);
    ::dup2(null_out, 2);
    // Only 0, 1 and 2: a pipe end left open here would keep stdin from
    // ever ending.
    ::closefrom(3);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Reads one line from fd within the time-out; empty on failure.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// True when pid ended with status 0 within the time-out.
bool wait_ok(pid_t pid, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

class PrivateKeyring : public ::testing::Environment {
 public:
  static bool ready() { return s_ready; }
  static const std::string& why() { return s_why; }

  void SetUp() override {
    std::string bus = find_program("dbus-daemon");
    std::string keyring = find_program("gnome-keyring-daemon");
    if (bus.empty() || keyring.empty()) {
      s_why = "dbus-daemon or gnome-keyring-daemon is not installed";
      return;
    }
    char tmpl[] = "/tmp/quarnel-keyring-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      s_why = "no temporary folder";
      return;
    }
    m_home = tmpl;
    for (const char* var : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                            "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      ::setenv(var, m_home.c_str(), 1);
    ::unsetenv("DISPLAY");

    int out[2];
    if (::pipe(out) != 0) return;
    m_bus = spawn({bus, "--session", "--nofork", "--nopidfile",
                   "--address=unix:path=" + m_home + "/bus", "--print-address=1"},
                  -1, out[1]);
    ::close(out[1]);
    std::string address = read_line(out[0], 5000);
    ::close(out[0]);
    if (address.empty()) {
      s_why = "the private session bus did not start";
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    int in[2];
    if (::pipe(in) != 0) return;
    pid_t daemon = spawn({keyring, "--unlock", "--components=secrets"}, in[0], -1);
    ::close(in[0]);
    const char password[] = "throwaway-test-keyring";
    ssize_t written = ::write(in[1], password, sizeof password - 1);
    ::close(in[1]);
    if (written <= 0 || !wait_ok(daemon, 15000)) {
      s_why = "gnome-keyring-daemon did not start on the private bus";
      return;
    }
    s_ready = true;
  }

  void TearDown() override {
    // The test's own bus connection must not end the program when the bus
    // goes away.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
    if (m_bus > 0) {
      ::kill(m_bus, SIGTERM);
      ::waitpid(m_bus, nullptr, 0);
    }
    if (!m_home.empty()) {
      // The keyring leaves with its bus; give it a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::error_code ec;
      fs::remove_all(m_home, ec);
    }
  }

 private:
  pid_t m_bus = -1;
  std::string m_home;
  static inline bool s_ready = false;
  static inline std::string s_why = "not started";
};

const auto* const g_keyring =
    ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

// Locks the private keyring's default collection, as a screen lock or the
// user would. Unlocking it again needs a prompt, which nobody answers here.
bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  bool locked = false;
  if (service != nullptr) {
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (collection != nullptr) {
      GList* objects = g_list_append(nullptr, collection);
      secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
      g_list_free(objects);
      locked = secret_collection_get_locked(collection);
      g_object_unref(collection);
    }
    g_object_unref(service);
  }
  g_clear_error(&error);
  return locked;
}

class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateKeyring::ready())
      GTEST_SKIP() << "no Secret Service here: " << PrivateKeyring::why();
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  }
};

TEST_F(SecretStore, KeepsReplacesAndRemovesEntriesInTheService) {
  SecretCredentialStore store;
  ASSERT_TRUE(store.service_available());
  EXPECT_TRUE(store.persistent());
  ASSERT_TRUE(store.store("quarnel-test-1", "Quarnel test", "pä55 wörd €"));
  EXPECT_EQ(store.lookup("quarnel-test-1"), "pä55 wörd €");
  ASSERT_TRUE(store.flush(std::chrono::seconds(10)));

  // Another store (another run) finds it: it is in the service.
  SecretCredentialStore other;
  EXPECT_EQ(other.lookup("quarnel-test-1"), "pä55 wörd €");
  EXPECT_EQ(other.lookup("quarnel-test-2"), std::nullopt);

  ASSERT_TRUE(store.store("quarnel-test-1", "Quarnel test", "second"));
  ASSERT_TRUE(store.flush(std::chrono::seconds(10)));
  EXPECT_EQ(other.lookup("quarnel-test-1"), "second");
  EXPECT_TRUE(store.remove("quarnel-test-1"));
  EXPECT_EQ(store.lookup("quarnel-test-1"), std::nullopt);
  ASSERT_TRUE(store.flush(std::chrono::seconds(10)));
  EXPECT_EQ(other.lookup("quarnel-test-1"), std::nullopt);
  EXPECT_TRUE(store.remove("quarnel-test-1"));  // nothing there: fine
}

TEST_F(SecretStore, AccountPasswordsSurviveARestartWithoutTheFile) {
  std::string file = fs::temp_directory_path() / "quarnel-secret-accounts.xml";
  {
    SecretCredentialStore store;
    AccountSet set(&store);
    auto a = std::make_unique<Account>();
    a->name = "Keyring";
    a->username = "me@example.com";
    a->serverurl = "https://lists.example.com/";
    a->password = "kept-in-keyring";
    set.add_new_account(std::move(a));
    ASSERT_TRUE(set.save(file));
  }
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("kept-in-keyring"), std::string::npos);

  SecretCredentialStore store;
  AccountSet set(&store);
  ASSERT_TRUE(set.load(file));
  ASSERT_EQ(set.count(), 1);
  EXPECT_EQ(set.account_at(0)->password, "kept-in-keyring");
  set.drop_account(set.account_at(0)->id);
  EXPECT_EQ(store.lookup(AccountSet::password_key(1)), std::nullopt);
  ASSERT_TRUE(store.flush(std::chrono::seconds(10)));
  EXPECT_EQ(SecretCredentialStore().lookup(AccountSet::password_key(1)), std::nullopt);
  fs::remove(file);
  fs::remove(file + ".bak");
}

// Last in the file: the keyring stays locked for the rest of the process.
TEST_F(SecretStore, ALockedCollectionKeepsThePasswordForTheSession) {
  SecretCredentialStore store;
  ASSERT_TRUE(store.service_available());
  ASSERT_TRUE(store.store("quarnel-test-before", "Quarnel test", "stored before"));
  ASSERT_TRUE(store.flush(std::chrono::seconds(10)));
  ASSERT_TRUE(lock_default_collection());

  std::string refused;
  store.set_failure_handler([&](const std::string& key, const std::string&) { refused = key; });
  EXPECT_TRUE(store.store("quarnel-test-locked", "Quarnel test", "while locked"));
  EXPECT_EQ(store.lookup("quarnel-test-locked"), "while locked");
  EXPECT_TRUE(store.flush(std::chrono::seconds(10)));
  EXPECT_EQ(refused, "quarnel-test-locked");
  store.set_failure_handler(nullptr);
  // Not in the service: another run asks again.
  SecretCredentialStore other;
  EXPECT_EQ(other.lookup("quarnel-test-locked"), std::nullopt);
  EXPECT_NE(other.lookup("quarnel-test-before"), "stored before");
}

}  // namespace
