// The Updates page's report over a directory of flagged lists (1,000 and
// 10,000, half found by the latest check), beside the bare query that
// finds and orders the same rows, in one run.
//
// Printed at the end:
//   report / query at 10,000      what filling the rows adds to the query
//   report 10,000 / report 1,000  about 10 when the report costs in
//                                 proportion to its rows

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/engine_fixture.h"
#include "bench/ratio_reporter.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/PageRules.h"
#include "platform/SettingsStore.h"

namespace {

constexpr int64_t kChecked = 1'200'000'000;

struct Fixture {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  BenchEngine engine{[this]() -> Config& { return *config; }};
  std::unique_ptr<CKDDirDoc> doc;
  int size = 0;

  Fixture() {
    settings = std::make_unique<SettingsStore>(engine.root + "/Quarnel.conf");
    config = std::make_unique<CRegConfig>(*settings);
    engine.accounts->find_account(1)->checked = UTCtime(kChecked);
    std::ifstream in(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt", std::ios::binary);
    theSysCatalog().LoadText(std::string(std::istreambuf_iterator<char>(in), {}) + "\n");
  }
  ~Fixture() {
    if (doc) doc->DeleteContents();
  }

  // A directory of n new-marked lists (and as many seen ones the query
  // leaves out), and its document.
  CKDDirDoc& at(int n) {
    if (size == n) return *doc;
    if (doc) doc->DeleteContents();
    doc.reset();
    set_syslistdir(std::make_unique<ListDir>());
    for (int i = 1; i <= 2 * n; ++i) {
      auto s = std::make_unique<ListSummary>();
      s->server_id = ID(1);
      s->list_id = ID(static_cast<uint32_t>(i));
      s->account_id = 1;
      s->title = "List <" + std::to_string(i) + ">";
      s->updater = "ann@example.com";
      s->is_new = i % 2 == 0;
      s->open_count = i % 3;
      s->checked = UTCtime(i % 4 == 0 ? kChecked : kChecked - 3600);
      s->updated = UTCtime(kChecked - i);
      s->rows = i;
      syslistdir().add_summary(std::move(s));
    }
    doc = std::make_unique<CKDDirDoc>();
    if (!doc->OnNewDocument()) std::abort();
    size = n;
    return *doc;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Report(benchmark::State& state) {
  CKDDirDoc& doc = fixture().at(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = dirpages::UpdatesReport(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Query(benchmark::State& state) {
  CKDDirDoc& doc = fixture().at(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    TQuery query;
    query.filter().add_op(std::make_unique<XOpIntField>(kColNewmark));
    query.sort().add_sortfield(1, kDirChecked, -1);
    query.sort().add_sortfield(1, kDirUpdated, -1);
    query.sort().add_sortfield(1, kDirTitle, 1);
    doc.RunQuery(query, 0);
    rows = query.rows().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_Report)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, [] { fixture(); },
                       {{"report / query at 10,000", "BM_Report/10000", "BM_Query/10000"},
                        {"report 10,000 / report 1,000", "BM_Report/10000",
                         "BM_Report/1000"}});
}
