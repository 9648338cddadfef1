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

#include "bench/engine_fixture.h"
#include "bench/ratio_reporter.h"
#include "client/ccore/KList.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/docs/KDListDoc.h"
#include "core/ErrorContext.h"
#include "platform/SettingsStore.h"

namespace {

// The fixture writes a list file with a single update, opens it as a document and keeps it open
// for the whole run. Both benchmarks go through save, which edits one cell off the clock and times
// OnSaveDocument; they differ only in the AutoExport setting. They share the one document, so
// edits add up from one to the other.
constexpr int kCols = 20;

// Cells are named by row and column, both counted from 1: row 2, column 3 is "R2C3". The text goes
// in unescaped, which holds because the generated words contain no markup characters.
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
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  // The callback reads config when it is called, not when it is made. config is still null while
  // the engine is constructed, since its settings file lies under engine.root and so has to come
  // later.
  BenchEngine engine{[this]() -> Config& { return *config; }};
  std::unique_ptr<CKDListDoc> doc;

  Fixture() {
    settings = std::make_unique<SettingsStore>(engine.root + "/Quarnel.conf");
    config = std::make_unique<CRegConfig>(*settings);
    const std::string path = engine.lists() + "large.qns";
    bench_write_file(path, list_file_text(bench_env("QUARNEL_BENCH_ROWS", 100000)));
    doc = std::make_unique<CKDListDoc>();
    if (!doc->OnOpenDocument(path)) std::abort();
    std::fprintf(stderr, "list: %d rows, %d columns\n", doc->list()->count_rows(),
                 doc->list()->count_cols());
  }
  // The document goes first, while the engine, config and settings it was opened with still exist.
  ~Fixture() { doc.reset(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One edit, then Save Checkpoint's save.
void save(benchmark::State& state, bool export_on) {
  // The first call builds the file and opens the document; it stands before the loop, so it is not
  // timed.
  Fixture& f = fixture();
  // Each benchmark sets the value for itself, so neither depends on which ran before.
  f.config->set_bool("Settings", "AutoExport", export_on);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Walks down the first column, one row for each pass: "edit 0" in row 0, "edit 1" in row 1.
    // The remainder keeps the index valid when the list has fewer rows than there are passes.
    f.doc->list()->set_cell_text(n % f.doc->list()->count_rows(), 0, "edit " + std::to_string(n));
    ++n;
    state.ResumeTiming();
    // A save that returns true but leaves an error recorded counts as failed too.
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
  return RunWithRatios(argc, argv, [] { fixture(); },
                       {{"save with export / save without", "BM_SaveWithExport",
                         "BM_SaveWithoutExport"}});
}
