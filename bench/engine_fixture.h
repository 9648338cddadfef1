// A private list engine for benchmarks: the calling thread's record, user
// and list folders under a fresh temporary folder, one account ("Work" on
// server M1), the engine's services and a list directory. Everything goes
// again, folder included, when the fixture does.
#ifndef QUARNEL_BENCH_ENGINE_FIXTURE_H_
#define QUARNEL_BENCH_ENGINE_FIXTURE_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"

// A positive number from the environment, else fallback.
inline int bench_env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Writes text to path whole; aborts when it cannot.
inline void bench_write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

class BenchEngine {
 public:
  // config: the settings the engine reads (none: its defaults).
  explicit BenchEngine(std::function<Config&()> config = {}) {
    begin_tls(std::make_unique<Tls>());
    char dir[] = "/tmp/quarnel-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    root = dir;
    for (const char* d : {"/user", "/lists"}) std::filesystem::create_directory(root + d);
    set_systemdir(root + "/");
    set_userdir(root + "/user/");
    set_listfiledir(root + "/lists/");
    accounts = std::make_unique<AccountSet>(&store);
    auto me = std::make_unique<Account>();
    me->name = "Work";
    me->serverurl = "http://127.0.0.1:1/q";
    me->serverid = "M1";
    me->username = "me@example.com";
    me->dispname = "Me";
    me->password = "s3cret";
    accounts->add_new_account(std::move(me));
    EngineServices services;
    services.accountset = [this] { return accounts.get(); };
    if (config) services.config = std::move(config);
    services.client_string = [](int) { return std::string(); };
    install_engine_services(std::move(services));
    set_syslistdir(std::make_unique<ListDir>());
  }
  ~BenchEngine() {
    set_syslistdir(nullptr);
    install_engine_services({});
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;

  std::string lists() const { return root + "/lists/"; }

  std::string root;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;
};

#endif  // QUARNEL_BENCH_ENGINE_FIXTURE_H_
