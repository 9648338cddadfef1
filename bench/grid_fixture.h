// The fixture every grid benchmark shares, and the ratios bench_grid prints
// at the end of its run.
//
// The list: 100,000 rows x 20 columns (names, notes of mixed length, dates,
// time points, numbers, amounts, counts, a star rating, e-mail addresses),
// every 20th row struck, made in memory as a KList and seen through a
// KTSet. QUARNEL_BENCH_ROWS sets another row count (1000000 for scale).
//
// A benchmark file adds its ratios with a GridRatio at namespace scope; the
// main prints each one as "label: numerator / denominator".
#ifndef QUARNEL_BENCH_GRID_FIXTURE_H_
#define QUARNEL_BENCH_GRID_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/VSpec.h"

// Column indexes of the fixture (two of each, the second at + 10).
enum GridFixtureCol : int {
  kGfName = 0,
  kGfNotes = 1,
  kGfDue = 2,
  kGfStamp = 3,
  kGfAmount = 4,
  kGfCount = 5,
  kGfRating = 6,
  kGfMail = 7,
  kGfCity = 8,
  kGfPrice = 9,
  kGfColumns = 20,
};

struct GridFixture {
  KListClaim list;
  std::unique_ptr<KTSet> set;
  VSpecSet viewers;  // the installed viewer file
  std::vector<int> cols;
  int rows = 0;

  // The one fixture, made on first use.
  static GridFixture& get();
};

struct GridRatio {
  std::string label;
  std::string numerator;
  std::string denominator;
};
std::vector<GridRatio>& grid_ratios();

struct AddGridRatio {
  AddGridRatio(std::string label, std::string numerator,
               std::string denominator) {
    grid_ratios().push_back(
        {std::move(label), std::move(numerator), std::move(denominator)});
  }
};

int bench_env_int(const char* name, int fallback);

#endif  // QUARNEL_BENCH_GRID_FIXTURE_H_
