// The grid on paper: pagination, the print job's fit and the page
// variables.
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridFitter.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/GridVield.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// How many lines between progress calls.
constexpr int kProgressStep = 1000;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since that matches at every position.
void replace_all(std::string& text, const std::string& what,
                 const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// Answers false when progress cancels, leaving the pages placed so far in the layout for the
// caller to drop.
bool PaginateLines(CKDGLayout& layout, int line_count,
                   const std::function<int(int line, int& gap)>& height,
                   bool blank_lines, int blank_height, int min_extra,
                   bool fill_last, const PrintProgressFn& progress) {
  layout.ClearPages();
  layout.NewPage();
  // Lives outside the loop because the blank lines at the end are placed with the gap of the last
  // real line, or 0 when there was none.
  int gap = 0;
  for (int line = 0; line < line_count; ++line) {
    if (progress && line % kProgressStep == 0 && !progress(line, line_count))
      return false;
    const int h = height(line, gap);
    layout.PlaceLine(line, h, gap);
  }
  // A blank line without height would use up no space, and the filling loop below could run
  // forever.
  if (blank_lines && blank_height > 0) {
    int line = line_count;
    // Blank lines are numbered on from the real ones: after 40 lines (0 to 39), a min_extra of 3
    // places 40, 41 and 42. They may open a new page, and it is then that page which gets filled.
    for (int placed = 0; placed < min_extra; ++placed)
      layout.PlaceLine(line++, blank_height, gap);
    // The page is full once one more blank line no longer fits on it.
    while (fill_last &&
           layout.TestFitOnPage(blank_height) == LayoutStrip::kFits)
      layout.PlaceLine(line++, blank_height, gap);
  }
  if (progress && !progress(line_count, line_count)) return false;
  return true;
}

std::string SubstitutePageVariables(const std::string& html,
                                    const PrintPageVars& vars) {
  std::string text = html;
  // Lines and pages count from 0 inside and from 1 on paper.
  replace_all(text, "$firstitem$", std::to_string(vars.first_line + 1));
  replace_all(text, "$lastitem$", std::to_string(vars.last_line + 1));
  replace_all(text, "$page$", std::to_string(vars.page + 1));
  replace_all(text, "$npages$", std::to_string(vars.pages));
  if (text.find("$printdate$") != std::string::npos) {
    const time_t t = static_cast<time_t>(vars.print_time);
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[128] = {0};
    strftime(buffer, sizeof buffer, "%A, %B %d, %Y", &local);
    replace_all(text, "$printdate$", PrintVariableValue(buffer));
  }
  return text;
}

// The dollar is replaced after html_escape, which would otherwise escape the ampersand of "&#36;"
// again. A value holding "$page$" becomes "&#36;page&#36;", so it is printed as text and not taken
// for a variable.
std::string PrintVariableValue(std::string_view value) {
  std::string text = html_escape(value);
  replace_all(text, "$", "&#36;");
  return text;
}

GridPrintJob::GridPrintJob(GridPrintTarget& grid, const GridDoc& doc)
    : m_grid(grid), m_doc(doc) {}

GridPrintJob::~GridPrintJob() = default;

int GridPrintJob::MeasureHeaderWidth(int vield, Measurer& measurer,
                                     const StyleMetrics& style) const {
  return measurer.advance(sk::HeaderFont,
                          m_doc.GetColumnTitle(m_grid.VieldToField(vield))) +
         style.val_margins_h();
}

bool GridPrintJob::Begin(const PrintOptions& options, GSize page_size,
                         Measurer& measurer, int64_t now,
                         const PrintProgressFn& progress) {
  GridPrintTarget& g = m_grid;
  // A job still running must restore the struck rows before show_struck is read below; otherwise
  // they would be noted as hidden and stay so after printing.
  End();
  m_printing = true;
  m_options = options;
  m_layout = std::make_unique<CKDGPrintLayout>();
  // Struck rows are never printed.
  m_struck_before = g.show_struck();
  if (m_struck_before) {
    g.set_show_struck(false);
    g.RebuildLines(true);
  }
  const StyleMetrics& style = m_options.metrics;
  CKDGPrintLayout& layout = *m_layout;
  layout.BeginPrint(page_size, style, now);
  // The fit writes its own widths: the screen's vields stay as they are.
  CKDGFitter fitter(kPrintScale, style.min_width);
  // Width of the rule beside a column: 1 is a single pen, 2 a double line, anything else none. The
  // fitter and AddColumn both take it from here, so the fitted widths and the placed columns
  // agree.
  auto rule = [&](int r) {
    return r == 1 ? style.col_pen : r == 2 ? style.dbl_line_width : 0;
  };
  for (int v = 0; v < g.VieldCount(); ++v) {
    const CKDGVield& vield = g.GetVield(v);
    fitter.Add(vield.width, vield.lock, rule(vield.rule));
  }
  const TSet* table = g.table();
  // Fits the columns into the width between the layout's column start and end. Without a table
  // just the header is measured and the cell measure stays at its defaults.
  const std::vector<int> widths = fitter.Fit(
      1, layout.columns.end() - layout.columns.start(),
      [&](int v, int& header, ColumnMeasure& m) {
        header = MeasureHeaderWidth(v, measurer, style);
        m = ColumnMeasure();
        if (table != nullptr)
          m = fitter.MeasureColumn(*table, g.VieldToField(v), g.GetVield(v).viewer(), style,
                                   measurer);
      });
  // Columns go in before pagination, because the line heights are measured against layout.columns.
  for (int v = 0; v < g.VieldCount(); ++v)
    layout.AddColumn(v, widths[static_cast<size_t>(v)],
                     rule(g.GetVield(v).rule));
  // Blank lines are as high as row -1, and are printed only if the document can take new rows and
  // the options ask for them.
  const bool ok = PaginateLines(
      layout, g.LineCount(),
      [&](int line, int& gap) {
        gap = g.LineGap(line, style);
        return g.MeasureLineHeight(line, measurer, layout.columns, style);
      },
      m_doc.CanAddRows() &&
          (options.fill_last_page != 0 || options.min_extra_lines > 0),
      g.MeasureRowHeight(-1, measurer, layout.columns, style),
      options.min_extra_lines, options.fill_last_page != 0, progress);
  // Cancelling undoes the whole start: End drops the partial pages and shows struck rows again, so
  // PageCount is back to 0.
  if (!ok) {
    thread_log() << "kd: " << "printing cancelled while laying out pages"
                 << "\n";
    End();
  }
  return ok;
}

// Does nothing when no job runs, so repeated calls are harmless. Struck rows are switched on
// again, with a rebuild of the lines, only if they were shown before Begin and are still hidden.
void GridPrintJob::End() {
  if (!m_printing) return;
  m_printing = false;
  m_layout.reset();
  if (m_struck_before && !m_grid.show_struck()) {
    m_grid.set_show_struck(true);
    m_grid.RebuildLines(true);
  }
}

int GridPrintJob::PageCount() const {
  return m_layout ? m_layout->PageCount() : 0;
}

// For a page the layout does not have, the line range keeps its defaults while the page count and
// print time are still filled in. The page number is passed through unchecked.
PrintPageVars GridPrintJob::PageVars(int page) const {
  PrintPageVars vars;
  if (m_layout) {
    if (const CKDGPage* p = m_layout->Page(page)) {
      vars.first_line = p->first_line;
      vars.last_line = p->last_line;
    }
    vars.pages = m_layout->PageCount();
    vars.print_time = m_layout->print_time;
  }
  vars.page = page;
  return vars;
}
