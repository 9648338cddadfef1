// Refilling the File menu (templates, recent and frequent lists) from a
// directory of 10,000 lists, as each opening of the File or tray menu does,
// against a bare sort of the same titles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/kd/app/KDTrayIcon.h"
#include "client/kd/ui/MenuBuild.h"
#include "core/tls.h"
#include "tests/support/engine_services.h"

namespace {

// main fills a directory with made-up summaries, puts a DTSet over it and hands both to the
// benchmarks through the globals, which own neither. One benchmark builds and refills a menu from
// the set, the other copies and sorts the same titles, and main prints the quotient of the two.
constexpr int kLists = 10000;
ListDir* g_dir = nullptr;
DTSet* g_set = nullptr;
std::vector<std::string> g_titles;

void BM_CustomizeFileMenu(benchmark::State& state) {
  MenuLists lists;
  lists.dir = g_set;
  // Stands in for the program's registration: it takes the string and keeps nothing, so no table
  // grows from pass to pass.
  lists.register_ref = [](unsigned, std::string pair) { benchmark::DoNotOptimize(pair); };
  for (auto _ : state) {
    // A new model for each pass, so that the refill does not start from the entries of the last
    // one.
    MenuModel menu = TrayMenuModel();
    CustomizeFileMenu(menu, lists);
    benchmark::DoNotOptimize(menu.size());
  }
}

void BM_SortTitles(benchmark::State& state) {
  for (auto _ : state) {
    // The copy is timed with the sort; sorting g_titles itself would give later passes input
    // already in order.
    std::vector<std::string> titles = g_titles;
    std::sort(titles.begin(), titles.end());
    benchmark::DoNotOptimize(titles.data());
  }
}

}  // namespace

BENCHMARK(BM_CustomizeFileMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTitles)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  begin_tls(std::make_unique<Tls>());
  if (!InitializeInterleaved(argc, argv)) return 1;
  test_support::ScopedEngineServices services;
  auto dir = std::make_unique<ListDir>();
  // 7919 shares no factor with 10,000, so the title numbers are scattered without repeats: n = 1
  // gives "List 7919", n = 50 "Template 5950".
  for (int n = 1; n <= kLists; ++n) {
    auto s = std::make_unique<ListSummary>();
    s->server_id = ID(7);
    s->list_id = ID(static_cast<uint32_t>(n));
    // Every fiftieth a template; opened and open counts spread out.
    s->title = (n % 50 == 0 ? "Template " : "List ") + std::to_string((n * 7919) % kLists);
    s->opened = UTCtime(1000000 + (n * 104729) % 100000);
    // Counts run from 0 to 96 and repeat every 97 lists, so about a hundred lists tie on each.
    s->open_count = (n * 31) % 97;
    // Copied before the move below, which leaves s empty.
    g_titles.push_back(s->title);
    dir->add_summary(std::move(s));
  }
  g_dir = dir.get();
  auto set = std::make_unique<DTSet>(*dir);
  g_set = set.get();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("CustomizeFileMenu / sort of the titles: %.2f\n",
              reporter.ratio("BM_CustomizeFileMenu", "BM_SortTitles"));
  // The set refers to the directory, so it goes first, and both go before end_tls.
  set.reset();
  dir.reset();
  benchmark::Shutdown();
  end_tls();
  return 0;
}
