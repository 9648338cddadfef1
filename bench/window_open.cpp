// Opening a large list the way a person does: the program's document host
// opens the file into a list window (document, frame, grid window with
// Qt's own text measurement, the list's saved view applied) and the grid
// is painted, offscreen. Against it, in the same run and interleaved, the
// engine's own open of the same file: the list loaded and its table set
// made over it. QUARNEL_BENCH_ROWS sets the rows (100,000 by default),
// QUARNEL_BENCH_ROUNDS the rounds (15 up to 200,000 rows, else 5).
//
// Two benchmarks: a first open in a fresh profile (no saved view) and a
// reopen with the view the last open saved. Printed at the end, for each:
// the medians of both times, their ratio (open to painted grid / engine
// open) and the spread of the rounds' own ratios, whole and its middle
// half.
//
// With QUARNEL_BENCH_MEMORY=engine or =window the program instead opens the
// list once that way, holds it, and prints the process's peak resident
// size (run each in a process of its own; QUARNEL_BENCH_FILE=path keeps
// the list file there for the next run to copy). With QUARNEL_BENCH_CSV=path it
// writes the same rows as CSV there and ends (bench/libreoffice_side_by_side.sh).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine_fixture.h"
#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/ListDir.h"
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

// The application, timing every paint event it delivers: what painting
// costs during an open, partial paints of a grid still measured included;
// and counting the paints of one grid.
class PaintTimingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::Paint) return QApplication::notify(receiver, event);
    const auto t0 = Clock::now();
    const bool done = QApplication::notify(receiver, event);
    paint_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ++paints;
    if (grid != nullptr && receiver->isWidgetType() &&
        (receiver == grid || grid->isAncestorOf(static_cast<QWidget*>(receiver))))
      ++grid_paints;
    return done;
  }
  double paint_ms = 0;
  int paints = 0;
  QWidget* grid = nullptr;
  int grid_paints = 0;
};

PaintTimingApp* g_app = nullptr;

const char* const kCities[] = {"Berlin", "Zürich", "Москва", "東京", "São Paulo",
                               "Lyon", "Kraków", "Αθήνα", "Oslo", "Wrocław"};

struct Col {
  const char* type;
  const char* viewer;
  const char* caption;
};
const Col kCols[] = {{"string", nullptr, "Name"}, {"string", nullptr, "City"},
                     {"int", nullptr, "Count"},   {"num", nullptr, "Price"},
                     {"date", nullptr, "Due"},    {"timepoint", nullptr, "Changed"},
                     {"string", nullptr, "Note"}, {"string", nullptr, "Owner"}};
constexpr int kColCount = 8;

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A moment of three years from 2005 on, seconds apart from row to row in
// no order: some thousand distinct days, both sides of summer time.
std::string timepoint_text(int r) {
  const int64_t s = int64_t(r) * 7919 * 13 % (3 * 365 * 86400);
  const int day = int(s / 86400), sec = int(s % 86400);
  const int year = 2005 + day / 365, yday = day % 365;
  const int month = yday / 31 + 1 > 12 ? 12 : yday / 31 + 1, mday = yday % 28 + 1;
  return std::to_string(year) + "-" + two(month) + "-" + two(mday) + "T" + two(sec / 3600) +
         ":" + two(sec / 60 % 60) + ":" + two(sec % 60);
}

// Eight columns a list of a person's might hold: a name and a note that are
// distinct in every row, a city that recurs, numbers, a date, the moment of
// a change, an owner.
std::vector<std::string> row_cells(int r) {
  return {"Person " + std::to_string(r),
          kCities[r % 10],
          std::to_string((r * 7919) % 100000),
          std::to_string(r % 1000) + "." + std::to_string(r % 100),
          "2006-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28),
          timepoint_text(r),
          r % 50 == 0 ? "A longer note that runs on for a while, row " + std::to_string(r)
                      : "note " + std::to_string(r),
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

// Gives what the process freed back to the system, its free blocks joined
// first: the next open's rows then lie side by side in fresh pages, as in
// a program that has just started.
void ReleaseFreedMemory() { malloc_trim(0); }

struct Fixture {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  BenchEngine engine{[this]() -> Config& { return *config; }};
  std::unique_ptr<CKDApp> app;
  std::string path;
  std::string view_path;  // the list's saved view, which a fresh profile lacks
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
    app->SetDocumentHost(std::make_unique<KDFramesHost>(app->docs_app()));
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
    {
      KListClaim list = KListClaim::make_new();
      if (!list->load(path)) std::abort();
      view_path = make_view_filename(list->get_destid());
    }
    // Opened and closed once: the list's view is saved as a person's is,
    // and a reopen applies it.
    if (!OpenWindow()) std::abort();
    CloseWindows();
    if (!std::filesystem::exists(view_path)) std::abort();
    std::fprintf(stderr, "list: %d rows\n", rows);
  }
  ~Fixture() {
    CloseWindows();
    app.reset();
  }

  // Open to painted grid, as the window paints it on the screen (no
  // picture taken of it besides); false when the open fails.
  bool OpenWindow() {
    if (!app->OpenDocumentFile(path) || any_errors()) return false;
    for (CKDFrame* f : CKDFrame::LiveFrames()) {
      auto* frame = dynamic_cast<CKDListFrame*>(f);
      if (frame == nullptr || frame->grid_pane() == nullptr) continue;
      g_app->grid = frame->grid_pane()->widget();
      g_app->grid_paints = 0;
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      do {
        QApplication::processEvents();
      } while (g_app->grid_paints == 0 && Clock::now() < deadline);
      g_app->grid = nullptr;
      return g_app->grid_paints > 0;
    }
    return false;
  }
  void CloseWindows() {
    for (CKDFrame* f : CKDFrame::LiveFrames()) f->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseFreedMemory();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The value below which a share q of the sorted values lies, between two
// neighbours.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(at);
  return i + 1 < v.size() ? v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

struct OpenFigures {
  double engine_ms = 0, window_ms = 0, low = 0, high = 0, q1 = 0, q3 = 0;
  double paint_ms = 0, paints = 0;  // medians of the rounds'
};
OpenFigures g_fresh, g_saved;

// A B, B A, A B ...: the engine's open and the window's in each round, the
// one that goes first taking turns, so that the shared machine's load and
// warm caches fall on both alike. After each open, untimed, what it freed
// goes back to the system (ReleaseFreedMemory): each open meets the heap a
// program's first open of the list meets, not the scattered free blocks of
// a million rows let go just before, which slowed the rounds after them
// unevenly.
// Arg 0: a first open in a fresh profile (the list's saved view removed
// first); 1: a reopen that applies the view the last open saved.
void BM_OpenInterleaved(benchmark::State& state) {
  Fixture& f = fixture();
  const bool saved = state.range(0) != 0;
  std::vector<double> ratios, engine_ms, window_ms, paint_ms, paints;
  auto engine_open = [&] {
    {
      const auto t0 = Clock::now();
      KListClaim list = KListClaim::make_new();
      if (!list->load(f.path)) return false;
      KTSet set(*list);
      benchmark::DoNotOptimize(set.row_count());
      engine_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    ReleaseFreedMemory();
    return true;
  };
  auto window_open = [&] {
    std::error_code gone;
    if (!saved) std::filesystem::remove(f.view_path, gone);
    if (saved != std::filesystem::exists(f.view_path)) {
      state.SkipWithError("view state not as the round needs");
      return false;
    }
    g_app->paint_ms = 0;
    g_app->paints = 0;
    const auto t0 = Clock::now();
    if (!f.OpenWindow()) {
      state.SkipWithError("open failed");
      return false;
    }
    window_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    paint_ms.push_back(g_app->paint_ms);
    paints.push_back(g_app->paints);
    f.CloseWindows();
    return true;
  };
  bool engine_first = true;
  for (auto _ : state) {
    if (engine_first && !engine_open()) {
      state.SkipWithError("load failed");
      break;
    }
    if (!window_open()) break;
    if (!engine_first && !engine_open()) {
      state.SkipWithError("load failed");
      break;
    }
    engine_first = !engine_first;
    ratios.push_back(window_ms.back() / engine_ms.back());
  }
  OpenFigures& out = saved ? g_saved : g_fresh;
  out.engine_ms = median(engine_ms);
  out.window_ms = median(window_ms);
  out.paint_ms = median(paint_ms);
  out.paints = median(paints);
  if (!ratios.empty()) {
    out.low = *std::min_element(ratios.begin(), ratios.end());
    out.high = *std::max_element(ratios.begin(), ratios.end());
    out.q1 = quantile(ratios, 0.25);
    out.q3 = quantile(ratios, 0.75);
  }
  state.counters["engine_ms"] = out.engine_ms;
  state.counters["window_ms"] = out.window_ms;
  state.counters["ratio"] = out.engine_ms > 0 ? out.window_ms / out.engine_ms : 0;
}

void print_open(const char* what, const OpenFigures& o) {
  if (o.engine_ms <= 0) return;
  std::printf("%s: open to painted grid %.0f ms, engine open %.0f ms (medians)\n", what,
              o.window_ms, o.engine_ms);
  std::printf("%s: open to painted grid / engine open: %.2f (rounds %.2f to %.2f, middle half "
              "%.2f to %.2f)\n",
              what, o.window_ms / o.engine_ms, o.low, o.high, o.q1, o.q3);
  std::printf("%s: paint events during the open: %.0f, %.1f ms, %.1f%% of it (medians)\n",
              what, o.paints, o.paint_ms, 100 * o.paint_ms / o.window_ms);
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
  PaintTimingApp qapp(argc, argv);
  g_app = &qapp;
  if (const char* csv = std::getenv("QUARNEL_BENCH_CSV")) {
    bench_write_file(csv, csv_text(bench_env("QUARNEL_BENCH_ROWS", 100000)));
    return 0;
  }
  if (const char* how = std::getenv("QUARNEL_BENCH_MEMORY")) return measure_memory(how);
  for (int saved : {0, 1})
    benchmark::RegisterBenchmark(saved ? "BM_OpenInterleaved/saved_view" : "BM_OpenInterleaved/fresh",
                                 BM_OpenInterleaved)
        ->Arg(saved)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench_env("QUARNEL_BENCH_ROUNDS",
                               bench_env("QUARNEL_BENCH_ROWS", 100000) <= 200000 ? 15 : 5))
        ->UseRealTime();
  // Each benchmark interleaves its two opens round by round itself.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_open("fresh profile", g_fresh);
  print_open("saved view", g_saved);
  return 0;
}
