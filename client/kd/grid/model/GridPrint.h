// GridPrint.h: the grid on paper without a device: what a print job
// reads from the print style, the pagination of the lines (with the blank
// lines for handwritten additions), the page variables, and the job
// (GridPrintJob), which lays the grid's lines out on pages over what it
// asks of the grid (GridPrintTarget).
//
// The page renderer (kdgrid) draws what GridPrintJob::Begin laid out.
//
// Ownership: the grid holds its job and outlives it; the job owns its
// pages.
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

#include "client/kd/grid/model/GridGeom.h"

class CKDGLayout;
class CKDGLine;
class CKDGPrintLayout;
class GridDoc;
class LayoutStrip;
class Measurer;
class TSet;
struct CKDGVield;

// The print style's values a job needs.
struct PrintOptions {
  StyleMetrics metrics;
  int fill_last_page = 0;
  int min_extra_lines = 0;
  std::string header_html;
  std::string footer_html;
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

// What a print job asks of the grid it prints. Lines and vields are
// numbered as CKDGrid numbers them.
class GridPrintTarget {
 public:
  virtual ~GridPrintTarget() = default;
  virtual int LineCount() const = 0;
  virtual const CKDGLine& GetLine(int line) const = 0;
  virtual int VieldCount() const = 0;
  virtual CKDGVield& GetVield(int vield) const = 0;
  virtual int VieldToField(int vield) const = 0;
  // The set the viewers measure; NULL measures headers only.
  virtual const TSet* table() const = 0;
  virtual bool show_struck() const = 0;
  virtual void set_show_struck(bool on) = 0;
  virtual void RebuildLines(bool keep) = 0;
  // The height of a row for columns (row -1: an empty line), and of a
  // line by its kind, measured afresh with the style.
  virtual int MeasureRowHeight(int row, Measurer& measurer,
                               const LayoutStrip& columns,
                               const StyleMetrics& style) const = 0;
  virtual int MeasureLineHeight(int line, Measurer& measurer,
                                const LayoutStrip& columns,
                                const StyleMetrics& style) const = 0;
  // The rule below the line in the style.
  virtual int LineGap(int line, const StyleMetrics& style) const = 0;
};

// The grid while a print job runs: its options and pages, and whether
// struck rows showed before (printing leaves them out).
class GridPrintJob {
 public:
  // Both outlive the job.
  GridPrintJob(GridPrintTarget& grid, const GridDoc& doc);
  ~GridPrintJob();
  GridPrintJob(const GridPrintJob&) = delete;
  GridPrintJob& operator=(const GridPrintJob&) = delete;

  // Lays every line out on pages of page_size (print units) with the
  // print style's values, struck rows left out; false (and nothing left
  // switched) when progress cancelled.
  bool Begin(const PrintOptions& options, GSize page_size, Measurer& measurer,
             int64_t now, const PrintProgressFn& progress = nullptr);
  // Puts the screen back as it was; it runs again harmlessly.
  void End();

  bool printing() const { return m_printing; }
  // NULL while no job runs.
  const CKDGPrintLayout* layout() const { return m_layout.get(); }
  const PrintOptions& options() const { return m_options; }
  int PageCount() const;
  // The page's variables (the page alone without a layout).
  PrintPageVars PageVars(int page) const;
  // The vield's print header: its title in the header font and margins.
  int MeasureHeaderWidth(int vield, Measurer& measurer,
                         const StyleMetrics& style) const;

 private:
  GridPrintTarget& m_grid;
  const GridDoc& m_doc;
  bool m_printing = false;
  bool m_struck_before = false;
  std::unique_ptr<CKDGPrintLayout> m_layout;
  PrintOptions m_options;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDPRINT_H_
