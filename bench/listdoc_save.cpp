// Saving a large list from its document (100,000 rows x 20 columns), with
// "Settings"/"AutoExport" off and on, side by side in one run.
// QUARNEL_BENCH_ROWS makes the list smaller.
//
// Printed at the end:
//   save with export / save without   the export beside the list costs a
//                                     small multiple of the save itself

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/RegConfig.h"
#include "client/kd/docs/KDListDoc.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "platform/SettingsStore.h"

namespace {

constexpr int kCols = 20;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string list_file_text(int rows) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<list id=\"L9\" serverid=\"M1\" accountid=\"1\" "
                  "created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\">\n"
                  "<history>\n<update seq=\"S1\" time=\"2006-06-01T12:00:00\" "
                  "user=\"me@example.com\">\n<title>A large list</title>\n";
  for (int c = 1; c <= kCols; ++c)
    x += "<col id=\"C" + std::to_string(c) + "\" type=\"string\">Column " + std::to_string(c) +
         "</col>\n";
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= kCols; ++c)
      x += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(c) + "\">row " +
           std::to_string(r) + ", value " + std::to_string(c) + "</val>\n";
  return x + "</update>\n</history>\n</list>\n";
}

struct Fixture {
  std::string root;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  std::unique_ptr<CKDListDoc> doc;

  Fixture() {
    begin_tls(std::make_unique<Tls>());
    char tmpl[] = "/tmp/quarnel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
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
    accounts->add_new_account(std::move(me));
    settings = std::make_unique<SettingsStore>(root + "/Quarnel.conf");
    config = std::make_unique<CRegConfig>(*settings);
    EngineServices services;
    services.accountset = [this] { return accounts.get(); };
    services.config = [this]() -> Config& { return *config; };
    services.client_string = [](int) { return std::string(); };
    install_engine_services(std::move(services));
    set_syslistdir(std::make_unique<ListDir>());

    const std::string path = root + "/lists/large.qns";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string text = list_file_text(env_int("QUARNEL_BENCH_ROWS", 100000));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    doc = std::make_unique<CKDListDoc>();
    if (!doc->OnOpenDocument(path)) std::abort();
    std::fprintf(stderr, "list: %d rows, %d columns\n", doc->list()->count_rows(),
                 doc->list()->count_cols());
  }
  ~Fixture() {
    doc.reset();
    set_syslistdir(nullptr);
    install_engine_services({});
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One edit, then Save Checkpoint's save.
void save(benchmark::State& state, bool export_on) {
  Fixture& f = fixture();
  f.config->set_bool("Settings", "AutoExport", export_on);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.doc->list()->set_cell_text(n % f.doc->list()->count_rows(), 0, "edit " + std::to_string(n));
    ++n;
    state.ResumeTiming();
    if (!f.doc->OnSaveDocument() || any_errors()) {
      state.SkipWithError("save failed");
      break;
    }
  }
}

void BM_SaveWithoutExport(benchmark::State& state) { save(state, false); }
void BM_SaveWithExport(benchmark::State& state) { save(state, true); }

}  // namespace

BENCHMARK(BM_SaveWithoutExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveWithExport)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double without = reporter.time_of("BM_SaveWithoutExport");
  double with = reporter.time_of("BM_SaveWithExport");
  if (without > 0) std::printf("save with export / save without: %.2f\n", with / without);
  benchmark::Shutdown();
  return 0;
}
