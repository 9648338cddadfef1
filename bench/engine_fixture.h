// A private list engine for benchmarks: the calling thread's record and an
// engine in a temporary home (tests/support/engine_home.h) with account
// "Work" on server M1. Everything goes again, folder included, when the
// fixture does.
#ifndef QUARNEL_BENCH_ENGINE_FIXTURE_H_
#define QUARNEL_BENCH_ENGINE_FIXTURE_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/tls.h"
#include "tests/support/engine_home.h"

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

// The calling thread's record first, then the engine's home.
struct BenchThreadRecord {
  BenchThreadRecord() { begin_tls(std::make_unique<Tls>()); }
};

class BenchEngine {
 public:
  // config: the settings the engine reads (none: its defaults).
  explicit BenchEngine(std::function<Config&()> config = {})
      : home_(options(std::move(config))),
        root(home_.root),
        store(home_.store),
        accounts(home_.accounts) {}
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;

  std::string lists() const { return home_.listdir; }

 private:
  static test_support::EngineHome::Options options(std::function<Config&()> config) {
    test_support::EngineHome::Options o;
    o.prefix = "quarnel-bench";
    o.serverurl = "http://127.0.0.1:1/q";
    o.config = std::move(config);
    return o;
  }
  BenchThreadRecord thread_record_;
  test_support::EngineHome home_;

 public:
  const std::string& root;
  MemoryCredentialStore& store;
  std::unique_ptr<AccountSet>& accounts;
};

#endif  // QUARNEL_BENCH_ENGINE_FIXTURE_H_
