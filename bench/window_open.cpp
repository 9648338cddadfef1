// Opening a large list the way a person does: the program's document host
// opens the file into a list window (document, frame, grid window with
// Qt's own text measurement, the list's saved view applied) and the grid
// is painted, offscreen. Against it, in the same run and interleaved, the
// engine's own open of the same file: the list loaded and its table set
// made over it. QUARNEL_BENCH_ROWS sets the rows (100,000 by default),
// QUARNEL_BENCH_ROUNDS the rounds (5).
//
// Printed at the end:
//   the medians of both times, and
//   open to painted grid / engine open    the median of the rounds' ratios
//
// With QUARNEL_BENCH_MEMORY=engine or =window the program instead opens the
// list once that way, holds it, and prints the process's peak resident
// size (run each in a process of its own; QUARNEL_BENCH_FILE=path keeps
// the list file there for the next run to copy). With QUARNEL_BENCH_CSV=path it
// writes the same rows as CSV there and ends (bench/libreoffice_side_by_side.sh).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_fixture.h"
#include "bench/ratio_reporter.h"
#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/VSpec.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDListDoc.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "platform/SettingsStore.h"
#include "tests/support/engine_services.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kCities[] = {"Berlin", "Zürich", "Москва", "東京", "São Paulo",
                               "Lyon", "Kraków", "Αθήνα", "Oslo", "Wrocław"};

struct Col {
  const char* type;
  const char* viewer;
  const char* caption;
};
const Col kCols[] = {{"string", nullptr, "Name"}, {"string", nullptr, "City"},
                     {"int", nullptr, "Count"},   {"num", nullptr, "Price"},
                     {"date", nullptr, "Due"},    {"string", nullptr, "Note"},
                     {"string", nullptr, "Code"}, {"int", "stars", "Stars"},
                     {"date", nullptr, "Done"},   {"string", nullptr, "Owner"}};
constexpr int kColCount = 10;

// Ten columns a list of a person's might hold: a name and a note that are
// distinct in every row, a city that recurs, numbers, dates, a rating.
std::vector<std::string> row_cells(int r) {
  return {"Person " + std::to_string(r),
          kCities[r % 10],
          std::to_string((r * 7919) % 100000),
          std::to_string(r % 1000) + "." + std::to_string(r % 100),
          "2006-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28),
          r % 50 == 0 ? "A longer note that runs on for a while, row " + std::to_string(r)
                      : "note " + std::to_string(r),
          "K-" + std::to_string(r % 977),
          std::to_string(r % 6),
          "2007-" + std::to_string(1 + r % 12) + "-1",
          r % 3 == 0 ? "me@example.com" : "ann@example.com"};
}

std::string list_file_text(int rows) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<list id=\"L9\" serverid=\"M1\" accountid=\"1\" ackseq=\"1\" "
                  "created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\">\n"
                  "<history>\n<update seq=\"S1\" time=\"2006-06-01T12:00:00\" "
                  "user=\"me@example.com\">\n<title>A large list</title>\n";
  for (int c = 0; c < kColCount; ++c) {
    x += "<col id=\"C" + std::to_string(c + 1) + "\" type=\"" + kCols[c].type + "\"";
    if (kCols[c].viewer != nullptr) x += std::string(" viewer=\"") + kCols[c].viewer + "\"";
    x += std::string(">") + kCols[c].caption + "</col>\n";
  }
  for (int r = 1; r <= rows; ++r) {
    const std::vector<std::string> cells = row_cells(r);
    for (int k = 0; k < kColCount; ++k)
      x += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(k + 1) + "\">" +
           html_escape(cells[static_cast<size_t>(k)]) + "</val>\n";
  }
  return x + "</update>\n</history>\n</list>\n";
}

// The same rows as CSV, for a spreadsheet to open side by side.
std::string csv_text(int rows) {
  std::string x;
  for (int c = 0; c < kColCount; ++c) x += std::string(c ? "," : "") + kCols[c].caption;
  x += "\n";
  for (int r = 1; r <= rows; ++r) {
    const std::vector<std::string> cells = row_cells(r);
    for (int k = 0; k < kColCount; ++k) {
      const std::string& v = cells[static_cast<size_t>(k)];
      x += k ? "," : "";
      x += v.find(',') != std::string::npos ? "\"" + v + "\"" : v;
    }
    x += "\n";
  }
  return x;
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field) {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

struct Fixture {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  BenchEngine engine{[this]() -> Config& { return *config; }};
  std::unique_ptr<CKDApp> app;
  std::string path;
  int rows = 0;

  Fixture() {
    settings = std::make_unique<SettingsStore>(engine.root + "/Quarnel.conf");
    config = std::make_unique<CRegConfig>(*settings);
    EngineServices s = test_support::engine_services_for([this] { return engine.accounts.get(); });
    s.config = [this]() -> Config& { return *config; };
    install_engine_services(std::move(s));
    std::ifstream catalog(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt");
    theSysCatalog().LoadText(std::string(std::istreambuf_iterator<char>(catalog), {}));
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    if (!vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR)) std::abort();
    app = std::make_unique<CKDApp>();
    app->SetDocumentHost(std::make_unique<KDFramesHost>());
    rows = bench_env("QUARNEL_BENCH_ROWS", 100000);
    path = engine.lists() + "large.qns";
    // A list file kept from an earlier run is copied, so that the peak
    // size of a memory run is not that of making the file.
    const char* kept = std::getenv("QUARNEL_BENCH_FILE");
    if (kept != nullptr && std::filesystem::exists(kept)) {
      std::filesystem::copy_file(kept, path);
    } else {
      bench_write_file(path, list_file_text(rows));
      if (kept != nullptr) std::filesystem::copy_file(path, kept);
    }
    if (std::getenv("QUARNEL_BENCH_MEMORY") != nullptr) return;
    // Opened and closed once: the list's view is saved as a person's is,
    // and every open below applies it.
    if (!OpenWindow()) std::abort();
    CloseWindows();
    std::fprintf(stderr, "list: %d rows\n", rows);
  }
  ~Fixture() {
    CloseWindows();
    app.reset();
  }

  // Open to painted grid; false when the open fails.
  bool OpenWindow() {
    if (!app->OpenDocumentFile(path) || any_errors()) return false;
    for (CKDFrame* f : CKDFrame::LiveFrames()) {
      if (dynamic_cast<CKDListFrame*>(f) == nullptr) continue;
      QApplication::processEvents();
      benchmark::DoNotOptimize(f->grab());
      return true;
    }
    return false;
  }
  void CloseWindows() {
    for (CKDFrame* f : CKDFrame::LiveFrames()) f->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double g_ratio = 0;
double g_engine_ms = 0;
double g_window_ms = 0;

// A B A B ...: the engine's open, then the window's, in each round, so that
// the shared machine's load falls on both alike.
void BM_OpenInterleaved(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> ratios, engine_ms, window_ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      KListClaim list = KListClaim::make_new();
      if (!list->load(f.path)) {
        state.SkipWithError("load failed");
        break;
      }
      KTSet set(*list);
      benchmark::DoNotOptimize(set.row_count());
      const auto t1 = Clock::now();
      engine_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    t0 = Clock::now();
    if (!f.OpenWindow()) {
      state.SkipWithError("open failed");
      break;
    }
    const auto t1 = Clock::now();
    window_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    f.CloseWindows();
    ratios.push_back(window_ms.back() / engine_ms.back());
  }
  g_ratio = median(ratios);
  g_engine_ms = median(engine_ms);
  g_window_ms = median(window_ms);
  state.counters["engine_ms"] = g_engine_ms;
  state.counters["window_ms"] = g_window_ms;
  state.counters["ratio"] = g_ratio;
}

// The peak resident size of this process holding the list one way.
int measure_memory(const std::string& how) {
  Fixture& f = fixture();
  const long before = status_kb("VmRSS:");
  auto report = [&] {
    std::printf("%s holding %d rows: peak resident %.0f MB (%.0f MB before the open)\n",
                how.c_str(), f.rows, status_kb("VmHWM:") / 1024.0, before / 1024.0);
    std::fflush(stdout);
  };
  if (how == "window") {
    if (!f.OpenWindow()) return 1;
    report();
    f.CloseWindows();
  } else {
    KListClaim list = KListClaim::make_new();
    if (!list->load(f.path)) return 1;
    KTSet set(*list);
    benchmark::DoNotOptimize(set.row_count());
    report();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  if (const char* csv = std::getenv("QUARNEL_BENCH_CSV")) {
    bench_write_file(csv, csv_text(bench_env("QUARNEL_BENCH_ROWS", 100000)));
    return 0;
  }
  if (const char* how = std::getenv("QUARNEL_BENCH_MEMORY")) return measure_memory(how);
  benchmark::RegisterBenchmark("BM_OpenInterleaved", BM_OpenInterleaved)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(bench_env("QUARNEL_BENCH_ROUNDS", 5))
      ->UseRealTime();
  int status = RunWithRatios(argc, argv, [] { fixture(); }, {});
  std::printf("open to painted grid: %.0f ms; engine open: %.0f ms (medians)\n", g_window_ms,
              g_engine_ms);
  std::printf("open to painted grid / engine open: %.3g\n", g_ratio);
  return status;
}
