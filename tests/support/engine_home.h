// An engine started in a temporary home, for tests, benchmarks and fuzz
// targets: system, user and list folders under a fresh temporary folder, one
// account "Work" (password in an in-memory credential store) behind the
// engine's services, and an empty list directory.
//
// The object owns the folder and the account set; its destruction takes the
// directory and the services down again and removes the folder. One at a
// time per process: the engine's folders and services are process-wide.
// Needs the calling thread's record (tests/support/thread_record.h or
// begin_tls) before it is made.
#ifndef QUARNEL_TESTS_SUPPORT_ENGINE_HOME_H_
#define QUARNEL_TESTS_SUPPORT_ENGINE_HOME_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "tests/support/engine_services.h"
#include "tests/support/temp_dir.h"

namespace test_support {

class EngineHome {
 public:
  struct Options {
    std::string prefix = "quarnel-engine";
    // Where the temporary folder goes; empty for the system's.
    std::string base;
    std::string serverurl = "https://lists.example.com/q";
    // The settings the engine reads; none: its defaults.
    std::function<Config&()> config;
  };

  EngineHome() : EngineHome(Options{}) {}
  explicit EngineHome(const Options& options)
      : dir_(options.prefix, options.base),
        root(dir_.path()),
        userdir(root + "/user/"),
        listdir(root + "/lists/"),
        elsewhere(root + "/elsewhere/") {
    for (const auto& d : {userdir, listdir, elsewhere})
      std::filesystem::create_directory(d);
    set_systemdir(root);
    set_userdir(userdir);
    set_listfiledir(listdir);
    accounts = std::make_unique<AccountSet>(&store);
    EngineServices services = engine_services_for([this] { return accounts.get(); });
    services.config = options.config;
    install_engine_services(std::move(services));
    auto me = std::make_unique<Account>();
    me->name = "Work";
    me->serverurl = options.serverurl;
    me->serverid = "M1";
    me->username = "me@example.com";
    me->dispname = "Me";
    me->password = "s3cret";
    accounts->add_new_account(std::move(me));
    accounts->load(userdir + "accounts.xml");  // remembers the file's name
    set_syslistdir(std::make_unique<ListDir>());
  }

  ~EngineHome() {
    set_syslistdir(nullptr);
    install_engine_services({});
    accounts.reset();
  }
  EngineHome(const EngineHome&) = delete;
  EngineHome& operator=(const EngineHome&) = delete;

 private:
  TempDir dir_;  // first made, last removed

 public:
  const std::string root, userdir, listdir, elsewhere;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_ENGINE_HOME_H_
