/*
 * Builds the one in-memory list the grid benchmarks run on and keeps the ratios to be printed
 * after the run. The first call of GridFixture::get() loads the viewers, adds the columns, fills
 * the rows from cell_text and then puts a KTSet over the list; later calls return the same object.
 * The generator's fixed seed gives repeated runs the same texts.
 */
#include "bench/grid_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"

namespace {

// Read in step with kViewers and the cases of cell_text, by column % 10: column 15 is kind 5, a
// tc_int with the "int" viewer and texts from 0 to 4999.
const int kTypes[10] = {tc_string, tc_string, tc_date, tc_timepoint, tc_num,
                        tc_int,    tc_int,    tc_email, tc_string,  tc_num};
const char* const kViewers[10] = {"text",  "text",   "date",  "timepoint",
                                  "numgrouped", "int", "stars", "email",
                                  "text",  "currency"};
const char* const kWords[] = {"alpha",   "bravo", "charlie", "delta",
                              "echo",    "foxtrot", "golf",  "hotel",
                              "india",   "juliet", "kilo",   "lima",
                              "mike",    "november", "oscar", "papa",
                              "quebec",  "romeo",  "sierra", "tango"};

std::string words(std::mt19937& rng, unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % 20];
  }
  return s;
}

std::string cell_text(std::mt19937& rng, int kind) {
  auto R = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  switch (kind) {
    case kGfName: return words(rng, 1 + R(2)) + " " + std::to_string(R(1000));
    // About 28% of the notes are empty: a quarter by the first draw, and 1 in 25 of the rest
    // because R(25) can be 0.
    case kGfNotes: return R(4) == 0 ? std::string() : words(rng, R(25));
    case kGfDue:
      return std::to_string(2000 + R(20)) + "-" + std::to_string(1 + R(12)) +
             "-" + std::to_string(1 + R(28));
    case kGfStamp: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "20%02u-%02u-%02uT%02u:%02u:00", R(20),
                    1 + R(12), 1 + R(28), R(24), R(60));
      return buf;
    }
    case kGfAmount: return std::to_string(R(10000000)) + "." + std::to_string(R(100));
    case kGfCount: return std::to_string(R(5000));
    case kGfRating: return std::to_string(R(6));
    case kGfMail: return kWords[R(20)] + std::string("@example.com");
    case kGfCity: return words(rng, 1);
    default: return std::to_string(R(100000)) + ".5";
  }
}

}  // namespace

int bench_env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  // Unset, non-numeric, zero and negative values all give the fallback.
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::vector<GridRatio>& grid_ratios() {
  // A local static, so that an AddGridRatio at namespace scope can push here whatever order the
  // files' statics are made in.
  static std::vector<GridRatio> ratios;
  return ratios;
}

GridFixture& GridFixture::get() {
  static GridFixture* fixture = [] {
    // Never deleted, so that static bench objects holding references to it can still be destroyed
    // at exit.
    auto* f = new GridFixture;
    f->rows = bench_env_int("QUARNEL_BENCH_ROWS", 100000);
    if (!f->viewers.load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR))
      std::abort();
    f->list = KListClaim::make_new();
    KList& l = *f->list;
    l.set_temp(true);
    for (int c = 0; c < kGfColumns; ++c)
      f->cols.push_back(l.add_col(kTypes[c % 10], kViewers[c % 10],
                                  "Column " + std::to_string(c), -1));
    std::mt19937 rng(24);
    std::vector<std::string> texts(kGfColumns);
    for (int r = 0; r < f->rows; ++r) {
      for (int c = 0; c < kGfColumns; ++c) texts[c] = cell_text(rng, c % 10);
      l.add_row_with_values(f->cols, texts);
    }
    for (int r = 0; r < f->rows; r += 20) l.set_row_state(r, STATE_STRUCK);
    l.wrap_working_update();
    f->set = std::make_unique<KTSet>(l);
    std::fprintf(stderr, "grid fixture: %d rows x %d columns\n",
                 f->set->row_count(), kGfColumns);
    return f;
  }();
  return *fixture;
}
