// The list engine on a large list: loading a list file, full and incremental
// replay, saving, and a bare expat parse of the same file for comparison.
//
// The list: 100,000 rows x 20 columns made by a history of 10,000 updates
// (some of which move, delete and rename). QUARNEL_BENCH_ROWS and
// QUARNEL_BENCH_UPDATES make it smaller.
//
// Printed at the end:
//   load / bare parse   loading costs a small multiple of parsing alone
//   incremental / full  one new update costs in proportion to itself

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench/ratio_reporter.h"
#include "client/ccore/MList.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// The fixture makes a history in memory, writes it to a temporary file and loads that file into
// the list the benchmarks share. The parse and load benchmarks read the file, the two replays work
// on the loaded list, and the save writes that list over the file. The incremental replay
// lengthens the list for good, so a save after it writes the added updates as well.
constexpr int kCols = 20;

// An unset variable, text without a leading number, zero and negative values all give the
// fallback, since atoi returns 0 for text it cannot read.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

ID perm(uint32_t n) { return ID(n); }

// The sequence number also sets the time, one second per update, so a higher number is a later
// update. Every third one (3, 6, 9) is bob's.
std::unique_ptr<MUpdate> new_update(uint32_t seq) {
  return std::make_unique<MUpdate>(perm(seq), UTCtime(1150000000 + seq),
                                   seq % 3 ? "ann@example.com" : "bob@example.com");
}

// Indexed by column number modulo 4, as the switch in cell_text is; the two must stay in step so
// that cells suit their column's type. Column 1 is "int", column 4 "string".
const char* kTypes[] = {"string", "int", "num", "date"};

// Row 150 gives "50" in column 1 (1050 modulo 1000) and "53.25" in column 2; row 11 gives
// "2006-12-15" in column 3. The month is not padded: row 12 gives "2006-1-15".
std::string cell_text(int row, int col) {
  switch (col % 4) {
    case 1: return std::to_string(row * 7 % 1000);
    case 2: return std::to_string(row % 97) + ".25";
    case 3: return "2006-" + std::to_string(row % 12 + 1) + "-15";
    default: return "item " + std::to_string(row) + "/" + std::to_string(col);
  }
}

// No act of its own announces the row: it consists of one value act for each of the 20 columns.
void add_row(MUpdate& u, uint32_t row) {
  for (int c = 1; c <= kCols; ++c)
    u.add_act(std::make_unique<MActVal>(ValID(perm(row), perm(c)),
                                        cell_text(static_cast<int>(row), c)));
}

// The shared fixture: the file on disk, its bytes, a loaded list.
struct Fixture {
  std::string path;
  std::string bytes;
  std::unique_ptr<MList> list;
  // The next unused update number and, below, row number; the incremental replay advances both, so
  // each pass adds something new. With the default sizes they start at 10,001 and 100,001.
  uint32_t next_seq = 0;
  uint32_t next_row = 0;

  Fixture() {
    begin_tls(std::make_unique<Tls>());
    int rows = env_int("QUARNEL_BENCH_ROWS", 100000);
    int updates = env_int("QUARNEL_BENCH_UPDATES", 10000);
    // Serves only to produce the file; the benchmarks get a list read back from it.
    MList made;
    made.set_destid(perm(1), perm(42));
    auto first = new_update(1);
    first->add_act(std::make_unique<MActTitle>("A large list"));
    for (int c = 1; c <= kCols; ++c) {
      auto col = std::make_unique<MActCol>(perm(c));
      col->set_name("Column " + std::to_string(c));
      col->set_type(std::string(kTypes[c % 4]));
      first->add_act(std::move(col));
    }
    made.add_update(std::move(first));
    uint32_t row = 0;
    for (int k = 0; k < updates - 1; ++k) {
      auto u = new_update(static_cast<uint32_t>(k) + 2);
      // Spreads the rows evenly: with the default sizes the first pass goes up to row 10 (100,000
      // / 9,999) and the last exactly to 100,000. The wide type keeps the product from overflowing
      // at larger settings. With a single update the loop does not run, so there is no division by
      // zero.
      long long upto = static_cast<long long>(rows) * (k + 1) / (updates - 1);
      while (row < upto) add_row(*u, ++row);
      // First true at k = 49, when 500 rows exist: row 250 is deleted, row 166 moved with 100 as
      // its target, column 10 renamed and row 125 edited. The bound on row keeps the divided
      // numbers above zero, as ids here start at 1.
      if (k % 50 == 49 && row > 10) {  // now and then: edits
        u->add_act(std::make_unique<MActRow>(perm(row / 2), MRow::deleted));
        u->add_act(std::make_unique<MActRow>(perm(row / 3), MActRow::kNoState,
                                             static_cast<int>(row / 5)));
        auto col = std::make_unique<MActCol>(perm(k % kCols + 1));
        col->set_name("Renamed " + std::to_string(k));
        u->add_act(std::move(col));
        u->add_act(std::make_unique<MActVal>(ValID(perm(row / 4), perm(1)),
                                             "edited"));
      }
      made.add_update(std::move(u));
    }
    // Called once after the last update, not after each one.
    made.refresh_updates();
    next_seq = static_cast<uint32_t>(updates) + 1;
    next_row = row + 1;

    // The process id keeps the files of runs at the same time apart.
    path = (std::filesystem::temp_directory_path() /
            ("quarnel-bench-" + std::to_string(::getpid()) + ".qns"))
               .string();
    if (!write_list_file(made, path)) std::abort();
    // Later only the length of this text is used, as the byte count behind the throughput figures.
    StrTape t;
    write_list(made, t);
    bytes = t.take();
    list = std::make_unique<MList>();
    if (!read_list_file(*list, path)) std::abort();
    std::fprintf(stderr, "list file: %zu bytes, %d rows, %d columns, %d acts\n",
                 bytes.size(), list->count_rows(), list->count_cols(),
                 list->count_acts());
  }
  ~Fixture() {
    std::remove(path.c_str());
    // Removing a file that does not exist merely returns an error, so the backup needs no check.
    std::remove((path + ".bak").c_str());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BareParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The empty handlers make expat call out for each element and text, so the baseline includes
    // those calls.
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {},
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    bool ok = true;
    for (;;) {
      // Reading straight into expat's own buffer saves a copy.
      void* buf = XML_GetBuffer(parser, 4096);
      size_t n = std::fread(buf, 1, 4096, file);
      // A short read marks the end. A file of exactly 8,192 bytes takes a third read of 0 bytes,
      // and that empty last piece finishes the parse.
      bool last = n < 4096;
      if (XML_ParseBuffer(parser, static_cast<int>(n), last) != XML_STATUS_OK) {
        ok = false;
        break;
      }
      if (last) break;
    }
    std::fclose(file);
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.bytes.size()));
}

void BM_Load(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto list = std::make_unique<MList>();
    if (!read_list_file(*list, f.path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(list->count_rows());
    state.PauseTiming();  // freeing is not loading
    // Errors are cleared here so that those of one load do not carry over into the next.
    clear_errors();
    list.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.bytes.size()));
}

void BM_FullReplay(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.list->regenerate();
    benchmark::DoNotOptimize(f.list->count_rows());
  }
}

// One new update from another member: a new row and a changed cell.
void BM_IncrementalReplay(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Making the update is timed along with adding and replaying it.
    auto u = new_update(f.next_seq++);
    add_row(*u, f.next_row++);
    u->add_act(std::make_unique<MActVal>(ValID(perm(7), perm(3)), "changed"));
    f.list->add_update(std::move(u));
    f.list->refresh_updates();
  }
}

void BM_Save(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!write_list_file(*f.list, f.path)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.bytes.size()));
}

}  // namespace

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullReplay)->Unit(benchmark::kMillisecond)->Iterations(3);
// The 200 passes lengthen a default history of 10,000 updates by 2 per cent, so the last pass
// works on nearly the same list as the first.
BENCHMARK(BM_IncrementalReplay)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, [] { fixture(); },
                       {{"load / bare parse", "BM_Load", "BM_BareParse"},
                        {"incremental / full replay", "BM_IncrementalReplay",
                         "BM_FullReplay", 6}});
}
