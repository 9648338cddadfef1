// The local split of many timepoints asks the C library's zone code (which
// holds one process-wide lock per call) once per distinct day, not per
// value: a large list's measuring threads no longer queue there. The calls
// are counted by standing in for localtime_r and gmtime_r in this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "client/ccore/timemaker.h"

namespace {
std::atomic<long> g_zone_calls{0};
}

extern "C" std::tm* localtime_r(const std::time_t* t, std::tm* out) {
  using Fn = std::tm* (*)(const std::time_t*, std::tm*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "localtime_r"));
  ++g_zone_calls;
  return real(t, out);
}

extern "C" std::tm* gmtime_r(const std::time_t* t, std::tm* out) {
  using Fn = std::tm* (*)(const std::time_t*, std::tm*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "gmtime_r"));
  ++g_zone_calls;
  return real(t, out);
}

namespace {

TEST(SplitTimepoint, AsksTheZoneOncePerDayAndThread) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Four threads each split 20,000 timepoints over ten days, one of them
  // with a change of summer time (2006-03-26), both ways.
  constexpr int kThreads = 4, kValues = 20000, kDays = 10;
  const int64_t first = 1142985600;  // 2006-03-22T00:00:00Z
  const long before = g_zone_calls.load();
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&] {
      CalendarDate d;
      TimeOfDay tod;
      for (int i = 0; i < kValues; ++i) {
        const int64_t t = first + int64_t(i) * 7919 % (kDays * 86400);
        EXPECT_TRUE(split_timepoint(t, d, tod, false));
        EXPECT_TRUE(split_timepoint(t, d, tod, true));
      }
    });
  for (std::thread& t : threads) t.join();
  const long calls = g_zone_calls.load() - before;
  // Two asks per plain day, some twenty more for the day of the change.
  EXPECT_LE(calls, kThreads * (2 * kDays + 24)) << calls;
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
