// GridPrint.h: the grid on paper without a device: what a print job
// reads from the print style, the pagination of the lines (with the blank
// lines for handwritten additions) and the page variables.
//
// The page renderer (kdgrid) draws what CKDGrid::BeginPrinting laid out;
// see KDGrid.h for the grid's print calls.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPRINT_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPRINT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/kd/grid/model/StyleMetrics.h"

class CKDGLayout;
class CKDGPrintLayout;

// The print style's values a job needs.
struct PrintOptions {
  StyleMetrics metrics;
  int fill_last_page = 0;
  int min_extra_lines = 0;
  std::string header_html;
  std::string footer_html;
};

// The grid while a print job runs: its options and pages, and whether
// struck rows showed before (printing leaves them out).
struct GridPrintJob {
  bool printing = false;
  bool struck_before = false;
  std::unique_ptr<CKDGPrintLayout> layout;
  PrintOptions options;
};

// Called now and then while a long list is laid out; false cancels.
using PrintProgressFn = std::function<bool(int done, int total)>;

// Places lines 0 .. line_count - 1 on pages, each with its height and the
// gap after it; then, when blank lines are wanted, at least min_extra of
// them (which may start a page) and, with fill_last, as many more as the
// last page still takes. False when progress cancelled.
bool PaginateLines(CKDGLayout& layout, int line_count,
                   const std::function<int(int line, int& gap)>& height,
                   bool blank_lines, int blank_height, int min_extra,
                   bool fill_last, const PrintProgressFn& progress);

// The page's values of the header and footer variables.
struct PrintPageVars {
  int first_line = 0;  // 0-based
  int last_line = 0;
  int page = 0;        // 0-based
  int pages = 0;
  int64_t print_time = 0;  // UTC seconds
};

// "$firstitem$", "$lastitem$", "$page$", "$npages$" and "$printdate$"
// ("%A, %B %d, %Y" in local time) replaced, each value HTML-escaped.
std::string SubstitutePageVariables(const std::string& html,
                                    const PrintPageVars& vars);

// A value for a print variable: HTML-escaped, and its "$" written as an
// entity so that a later variable is never found inside it.
std::string PrintVariableValue(std::string_view value);

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPRINT_H_
