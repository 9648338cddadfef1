// Reading hostile or unusual list documents: the cost must follow the size
// of the input, flat per MiB or per user.
//
//   unknown attributes   one element with 1, 4 and 16 MiB of distinct
//                        unknown attribute names
//   unknown children     10,000 and 40,000 distinct unknown children of
//                        the history
//   users                10,000 and 100,000 user acts, then undoing one
//   long attribute       one attribute value of 8 MiB (and 1 MiB)
//
// Printed at the end: for each, the time per MiB (or per user) of the
// largest size over that of the smallest; near 1 means linear.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>


#include "client/ccore/MList.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

std::string document(const std::string& updates, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<list id=\"L1\" serverid=\"M1\"><history>\n" +
         updates + extra + "</history></list>\n";
}

std::string update(const std::string& acts) {
  return "<update seq=\"S1\" time=\"2006-06-27T14:05:09\" user=\"a@b.c\">\n" +
         acts + "</update>\n";
}

std::string unknown_attributes(size_t bytes) {
  std::string acts = "<row id=\"R1\" state=\"0\"";
  for (int i = 0; acts.size() < bytes; ++i)
    acts += " x" + std::to_string(i) + "=\"1\"";
  return document(update(acts + "/>\n"));
}

std::string unknown_children(int n) {
  std::string extra;
  for (int i = 0; i < n; ++i) extra += "<x" + std::to_string(i) + "/>\n";
  return document(update("<title>t</title>\n"), extra);
}

std::string users(int n) {
  std::string acts;
  for (int i = 0; i < n; ++i)
    acts += "<user name=\"u" + std::to_string(i) +
            "@example.com\" disp=\"User\" role=\"editor\"/>\n";
  return document(update(acts));
}

std::string long_attribute(size_t bytes) {
  return document(update("<owner name=\"" + std::string(bytes, 'o') + "\"/>\n"));
}

void read_into(MList& list, const std::string& doc) {
  OutTape in;
  in.puts(doc);
  TapeTransIO io(&in, nullptr);
  if (!read_list(list, io, ListSource::file, "bench.qns")) {
    std::fprintf(stderr, "bench: document refused\n");
    std::abort();
  }
}

void setup() {
  static const bool done = [] {
    begin_tls(std::make_unique<Tls>());
    return true;
  }();
  (void)done;
  clear_errors();
}

// Reads doc per iteration; `units` per read for the rate counter.
void read_loop(benchmark::State& state, const std::string& doc, double units,
               const char* unit) {
  setup();
  for (auto _ : state) {
    MList list;
    read_into(list, doc);
    benchmark::DoNotOptimize(list.count_users());
  }
  state.counters[unit] = benchmark::Counter(
      units, benchmark::Counter::kIsIterationInvariantRate |
                 benchmark::Counter::kInvert);
}

void BM_UnknownAttributes(benchmark::State& state) {
  size_t mib = static_cast<size_t>(state.range(0));
  read_loop(state, unknown_attributes(mib * kMiB), static_cast<double>(mib),
            "per MiB");
}

void BM_UnknownChildren(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  read_loop(state, unknown_children(n), n, "per child");
}

void BM_Users(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  read_loop(state, users(n), n, "per user");
}

void BM_LongAttribute(benchmark::State& state) {
  size_t mib = static_cast<size_t>(state.range(0));
  read_loop(state, long_attribute(mib * kMiB), static_cast<double>(mib),
            "per MiB");
}

// Undoing the newest user act of a list of n users, and applying it again.
void BM_UndoUser(benchmark::State& state) {
  setup();
  int n = static_cast<int>(state.range(0));
  MList list;
  read_into(list, users(n));
  MUpdate* u = list.open_working_update();
  for (auto _ : state) {
    u->add_act(std::make_unique<MActUser>("u1@example.com", "Again", role_reader));
    list.apply_act(u->act(u->count_acts() - 1));
    std::unique_ptr<MAct> act = u->pop_act();
    list.unapply_act(act.get());
  }
  state.counters["per undo"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate |
             benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_UnknownAttributes)->Arg(1)->Arg(4)->Arg(16)
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnknownChildren)->Arg(10000)->Arg(40000)
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Users)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LongAttribute)->Arg(1)->Arg(8)
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UndoUser)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!InitializeInterleaved(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Time per unit of the larger size over that of the smaller.
  auto per_unit = [&](const char* name, int large, int small) {
    std::string a = std::string(name) + "/" + std::to_string(large);
    std::string b = std::string(name) + "/" + std::to_string(small);
    const char* iters = std::string(name) == "BM_UndoUser" ? "" : "/iterations:2";
    double r = reporter.ratio(a + iters, b + iters);
    if (std::string(name) != "BM_UndoUser") r *= static_cast<double>(small) / large;
    if (r > 0) std::printf("%s per unit, %d over %d: %.2f\n", name, large, small, r);
  };
  per_unit("BM_UnknownAttributes", 16, 1);
  per_unit("BM_UnknownChildren", 40000, 10000);
  per_unit("BM_Users", 100000, 10000);
  per_unit("BM_LongAttribute", 8, 1);
  per_unit("BM_UndoUser", 100000, 10000);
  benchmark::Shutdown();
  return 0;
}
