// What the user-interface thread does with a large list: reading the
// getlist answer that brings it (100,000 rows x 4 columns), and writing its
// automatic checkpoint. QUARNEL_BENCH_ROWS makes the list smaller.
//
// Printed at the end, each against a reference measured in the same run:
//   getlist answer / bare parse   reading the answer into an open list
//                                 costs a small multiple of parsing it
//   checkpoint / bare write       a checkpoint costs a small multiple of
//                                 writing its bytes to a file

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench/engine_fixture.h"
#include "bench/ratio_reporter.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/KList.h"
#include "client/ccore/KListEngine.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

constexpr int kCols = 4;

// The list element of a permanent list M1L<id>: one update with the
// columns and every row.
std::string list_element(int id, int rows, bool from_file) {
  std::string x = "<list id=\"L" + std::to_string(id) + "\" serverid=\"M1\" ";
  if (from_file) x += "accountid=\"1\" ";
  x += "created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\">\n"
       "<history>\n<update seq=\"S1\" time=\"2006-06-01T12:00:00\" "
       "user=\"me@example.com\">\n<title>A large list</title>\n";
  for (int c = 1; c <= kCols; ++c)
    x += "<col id=\"C" + std::to_string(c) + "\" type=\"string\">Column " +
         std::to_string(c) + "</col>\n";
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= kCols; ++c)
      x += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(c) +
           "\">row " + std::to_string(r) + " value " + std::to_string(c) +
           "</val>\n";
  x += "</update>\n</history>\n</list>\n";
  return x;
}

struct Fixture {
  BenchEngine engine;
  std::string answer, list_file;
  KListClaim open;  // the list whose checkpoint is written

  Fixture() {
    const int rows = bench_env("QUARNEL_BENCH_ROWS", 100000);
    // The answer brings L8, not the checkpoint's L9, which stays open for
    // the whole run: a pair that is open already is refused.
    answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<response id=\"M1\" access=\"OK\" time=\"2006-06-27T14:05:09\" "
             "protover=\"1\">\n<getlist_result result=\"OK\" mark=\"1\">\n" +
             list_element(8, rows, false) + "</getlist_result>\n</response>\n";
    list_file = engine.lists() + "large.qns";
    bench_write_file(list_file,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + list_element(9, rows, true));
    open = KListClaim::make_new();
    if (!open->load(list_file)) std::abort();
    std::fprintf(stderr, "answer: %zu bytes, %d rows, %d columns\n",
                 answer.size(), open->count_rows(), open->count_cols());
  }
  ~Fixture() { open.reset(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BareParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {},
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    if (XML_Parse(parser, f.answer.data(), static_cast<int>(f.answer.size()),
                  1) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.answer.size()));
}

// A fetch by reference into a new temporary list, as opening a list by
// its reference does.
void BM_GetlistAnswer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    KListClaim list = KListClaim::make_new();
    list->set_temp(true);
    auto req = std::make_unique<MRequest>();
    req->set_account(*f.engine.accounts->find_account(1));
    req->add_op(std::make_unique<MOpGetlist>(list.get(), "large", false));
    OutTape body;
    req->write_request(body);
    req->set_submitted();
    state.ResumeTiming();
    req->handle_response(f.answer, true);
    state.PauseTiming();
    if (req->op_at(0)->state() != MOp::result_ok ||
        list->count_rows() != f.open->count_rows()) {
      state.SkipWithError("the answer was not taken");
      break;  // the timer may not be resumed after an error
    }
    req.reset();
    list.reset();
    clear_errors();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.answer.size()));
}

void BM_BareWrite(benchmark::State& state) {
  Fixture& f = fixture();
  StrTape t;
  write_list(*f.open, t);
  const std::string bytes = t.take();
  const std::string path = f.engine.root + "/user/bare.out";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) !=
                      static_cast<ssize_t>(bytes.size()))
      state.SkipWithError("write failed");
    ::fsync(fd);
    ::close(fd);
  }
}

// One edit, then the checkpoint the program writes for it.
void BM_Checkpoint(benchmark::State& state) {
  Fixture& f = fixture();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.open->set_cell_text(n % f.open->count_rows(), 0, "edit " + std::to_string(n));
    ++n;
    state.ResumeTiming();
    if (!f.open->autosave()) state.SkipWithError("checkpoint failed");
  }
}

}  // namespace

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetlistAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, [] { fixture(); },
                       {{"getlist answer / bare parse", "BM_GetlistAnswer", "BM_BareParse"},
                        {"checkpoint / bare write", "BM_Checkpoint", "BM_BareWrite"}});
}
