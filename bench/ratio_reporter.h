// A console reporter that also keeps each benchmark's median real time
// over its repetitions, so that a program can print ratios between
// benchmarks of the same run; and the command-line defaults that make
// those repetitions interleaved.
#ifndef QUARNEL_BENCH_RATIO_REPORTER_H_
#define QUARNEL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians[run.run_name.str()] = t;
      } else {
        samples[run.run_name.str()].push_back(t);
      }
    }
  }
  // The ratio of two benchmarks' median times; 0 when either is missing.
  double ratio(const std::string& a, const std::string& b) const {
    const double ta = time_at(a), tb = time_at(b);
    return ta > 0 && tb > 0 ? ta / tb : 0;
  }
  // The median time of the first benchmark whose name starts with prefix
  // (names carry their settings, e.g. "/iterations:3"); 0 when none ran.
  double time_of(const std::string& prefix) const {
    for (const auto& [name, unused] : samples)
      if (name.rfind(prefix, 0) == 0) return time_at(name);
    for (const auto& [name, time] : medians)
      if (name.rfind(prefix, 0) == 0) return time;
    return 0;
  }
  // The median of a benchmark's repetitions by its name, whole or without
  // the settings after it ("BM_Open/1000" for "BM_Open/1000/min_time:0.200"):
  // the one the library reported when there is one, else that of the runs
  // seen.
  double time_at(const std::string& name) const {
    if (auto it = medians.find(name); it != medians.end()) return it->second;
    auto it = samples.find(name);
    if (it == samples.end()) {
      const std::string head = name + "/";
      for (const auto& [whole, time] : medians)
        if (whole.rfind(head, 0) == 0) return time;
      it = samples.lower_bound(head);
      if (it == samples.end() || it->first.rfind(head, 0) != 0) return 0;
    }
    if (it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
  }

 private:
  std::map<std::string, double> medians;
  std::map<std::string, std::vector<double>> samples;
};

// The command line with the defaults every ratio needs, unless it gives
// them itself: repetitions in random interleaving across the benchmarks,
// so that a shared machine's load falls on each alike, and the aggregates
// shown. REQUIRES: argv outlives the answer.
inline std::vector<char*> interleaved_args(int argc, char** argv, int repetitions = 5) {
  static std::string reps, inter = "--benchmark_enable_random_interleaving=true",
                           agg = "--benchmark_report_aggregates_only=true";
  reps = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](const char* prefix) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
    return false;
  };
  if (!given("--benchmark_repetitions")) args.push_back(reps.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(inter.data());
  if (!given("--benchmark_report_aggregates_only")) args.push_back(agg.data());
  args.push_back(nullptr);
  return args;
}

// Initialize with those defaults; false when the command line is wrong.
inline bool InitializeInterleaved(int argc, char** argv, int repetitions = 5) {
  static std::vector<char*> args;
  args = interleaved_args(argc, argv, repetitions);
  int n = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

// A ratio a benchmark program prints: the time of the benchmark named (by
// prefix) numerator over that of denominator.
struct BenchRatio {
  const char* label;
  const char* numerator;
  const char* denominator;
  int digits = 2;
};

// The usual main: runs the benchmarks the command line selects after setup,
// interleaved and repeated, then prints each ratio of medians whose
// denominator ran.
inline int RunWithRatios(int argc, char** argv, const std::function<void()>& setup,
                         std::initializer_list<BenchRatio> ratios) {
  if (!InitializeInterleaved(argc, argv)) return 1;
  if (setup) setup();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const BenchRatio& r : ratios) {
    const double num = reporter.time_of(r.numerator);
    const double den = reporter.time_of(r.denominator);
    if (den > 0) std::printf("%s: %.*f\n", r.label, r.digits, num / den);
  }
  benchmark::Shutdown();
  return 0;
}

#endif  // QUARNEL_BENCH_RATIO_REPORTER_H_
