// The grid on paper: pagination, the print fit and the page variables.
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridFitter.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// How many lines between progress calls.
constexpr int kProgressStep = 1000;

// Replaces in place and searches on after the inserted text, so a replacement that holds the
// searched text is not expanded again. The searched text must not be empty: find would match at
// every position and the loop would never end.
void replace_all(std::string& text, const std::string& what,
                 const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// Places the lines in order on fresh pages. When progress returns false the pages made so far stay
// in the layout, and the caller has to drop them, as BeginPrinting does through EndPrinting.
bool PaginateLines(CKDGLayout& layout, int line_count,
                   const std::function<int(int line, int& gap)>& height,
                   bool blank_lines, int blank_height, int min_extra,
                   bool fill_last, const PrintProgressFn& progress) {
  layout.ClearPages();
  layout.NewPage();
  int gap = 0;
  for (int line = 0; line < line_count; ++line) {
    if (progress && line % kProgressStep == 0 && !progress(line, line_count))
      return false;
    // The callback fills in gap for this line, so it must run before PlaceLine. The blank lines
    // below reuse the gap of the last line, or 0 when there was none.
    const int h = height(line, gap);
    layout.PlaceLine(line, h, gap);
  }
  if (blank_lines && blank_height > 0) {
    int line = line_count;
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

// The line and page numbers in vars count from 0 and are printed from 1, while pages is a count
// and goes in unchanged.
std::string SubstitutePageVariables(const std::string& html,
                                    const PrintPageVars& vars) {
  std::string text = html;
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

// The dollar sign is coded after the escaping, or the ampersand of its code would be escaped too.
// Coding it keeps a value that contains text like $page$ from being read as a variable later.
std::string PrintVariableValue(std::string_view value) {
  std::string text = html_escape(value);
  replace_all(text, "$", "&#36;");
  return text;
}

int CKDGrid::MeasurePrintHeaderWidth(int vield, Measurer& measurer,
                                     const StyleMetrics& style) const {
  return measurer.advance(sk::HeaderFont,
                          m_doc.GetColumnTitle(VieldToField(vield))) +
         style.val_margins_h();
}

bool CKDGrid::BeginPrinting(const PrintOptions& options, GSize page_size,
                            Measurer& measurer, int64_t now,
                            const PrintProgressFn& progress) {
  // A print job still open is ended first. It may have hidden the struck rows, and struck_before
  // would otherwise record that hidden state as the user's setting.
  EndPrinting();
  m_print.printing = true;
  m_print.options = options;
  m_print.layout = std::make_unique<CKDGPrintLayout>();
  // Struck rows are never printed.
  m_print.struck_before = m_show_struck;
  if (m_show_struck) {
    m_show_struck = false;
    RebuildLines(true);
  }
  const StyleMetrics& style = m_print.options.metrics;
  CKDGPrintLayout& layout = *m_print.layout;
  layout.BeginPrint(page_size, style, now);
  // The fit writes its own widths: the screen's vields stay as they are.
  CKDGFitter fitter(kPrintScale, style.min_width);
  // Turns a vield's rule kind into a width: 1 is a single pen, 2 a double line, anything else no
  // rule.
  auto rule = [&](int r) {
    return r == 1 ? style.col_pen : r == 2 ? style.dbl_line_width : 0;
  };
  for (const auto& v : m_vields) fitter.Add(v->width, v->lock, rule(v->rule));
  const std::vector<int> widths = fitter.Fit(
      1, layout.columns.end() - layout.columns.start(),
      [&](int v, int& header, ColumnMeasure& m) {
        header = MeasurePrintHeaderWidth(v, measurer, style);
        m = ColumnMeasure();
        // Without a table the column keeps an empty measure, and only its header has a measured
        // width.
        if (m_table != nullptr)
          m = fitter.MeasureColumn(*m_table, VieldToField(v), GetVield(v).viewer(), style,
                                   measurer);
      });
  for (int v = 0; v < VieldCount(); ++v)
    layout.AddColumn(v, widths[static_cast<size_t>(v)], rule(GetVield(v).rule));
  // Blank lines are asked for only when the document can take new rows, and their height is that
  // of row -1, which stands for no existing row.
  const bool ok = PaginateLines(
      layout, LineCount(),
      [&](int line, int& gap) {
        gap = style.pen_width(GetLinePenKey(GetLine(line).Kind()));
        return MeasureLineHeight(line, measurer, layout.columns, style);
      },
      m_doc.CanAddRows() && (options.fill_last_page != 0 || options.min_extra_lines > 0),
      MeasureRowHeight(-1, measurer, layout.columns, style),
      options.min_extra_lines, options.fill_last_page != 0, progress);
  if (!ok) {
    thread_log() << "kd: " << "printing cancelled while laying out pages" << "\n";
    EndPrinting();
  }
  return ok;
}

// Does nothing when no job is open, so it can be called twice. The struck rows come back only if
// this job hid them and nothing has shown them since.
void CKDGrid::EndPrinting() {
  if (!m_print.printing) return;
  m_print.printing = false;
  m_print.layout.reset();
  if (m_print.struck_before && !m_show_struck) {
    m_show_struck = true;
    RebuildLines(true);
  }
}

int CKDGrid::PrintPageCount() const {
  return m_print.layout ? m_print.layout->PageCount() : 0;
}

// A page the layout does not have leaves the line numbers at their defaults, but the page number
// is still filled in.
std::string CKDGrid::SubstitutePrintVariables(const std::string& html,
                                              int page) const {
  PrintPageVars vars;
  if (m_print.layout) {
    if (const CKDGPage* p = m_print.layout->Page(page)) {
      vars.first_line = p->first_line;
      vars.last_line = p->last_line;
    }
    vars.pages = m_print.layout->PageCount();
    vars.print_time = m_print.layout->print_time;
  }
  vars.page = page;
  return SubstitutePageVariables(html, vars);
}
