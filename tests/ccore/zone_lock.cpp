// The local split of many timepoints asks the C library's zone code (which
// holds one process-wide lock per call) once per distinct day, not per
// value, and a day one thread asked no other thread asks again: a large
// list's measuring threads no longer queue there. The calls are counted by
// standing in for localtime_r and gmtime_r in this program.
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

// Sets TZ to a zone for its life, then back.
struct ZoneScope {
  explicit ZoneScope(const char* zone) {
    const char* old_tz = std::getenv("TZ");
    had = old_tz != nullptr;
    if (had) saved = old_tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had = false;
  std::string saved;
};

TEST(SplitTimepoint, AsksTheZoneOncePerDayAndThread) {
  ZoneScope zone("Europe/Berlin");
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
}

// Days one thread split, with the end of summer time (2007-11-04), split
// again on three other threads, one after another: no more asks, and the
// same dates and times.
TEST(SplitTimepoint, ADayOneThreadAskedTheOthersDoNotAskAgain) {
  ZoneScope zone("America/New_York");
  constexpr int kValues = 5000, kDays = 6;
  const int64_t first = 1193875200;  // 2007-11-01T00:00:00Z
  auto split_all = [&](std::vector<std::string>& out) {
    CalendarDate d;
    TimeOfDay tod;
    for (int i = 0; i < kValues; ++i) {
      const int64_t t = first + int64_t(i) * 7919 % (kDays * 86400);
      EXPECT_TRUE(split_timepoint(t, d, tod, false));
      out.push_back(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                    std::to_string(d.day) + " " + std::to_string(tod.hour) + ":" +
                    std::to_string(tod.minute) + ":" + std::to_string(tod.second));
    }
  };
  std::vector<std::string> seen_first;
  long before = g_zone_calls.load();
  std::thread([&] { split_all(seen_first); }).join();
  EXPECT_GT(g_zone_calls.load(), before);
  before = g_zone_calls.load();
  for (int k = 0; k < 3; ++k) {
    std::vector<std::string> seen;
    std::thread([&] { split_all(seen); }).join();
    EXPECT_EQ(seen, seen_first);
  }
  EXPECT_EQ(g_zone_calls.load() - before, 0);
}

}  // namespace
