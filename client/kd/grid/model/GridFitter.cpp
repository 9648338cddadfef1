/*
 * Works out column widths for a grid of a given total width, and keeps the engines that measure
 * the columns' texts. A fit runs in order: Begin, one Add per column, then Fit, which measures the
 * adjustable columns through the caller's callback, applies one of four methods and returns the
 * widths in the order of the Adds. Separately, m_kept holds a ColumnWidths per field and viewer
 * kind, type and format. It survives Begin, so later fits can ask the same engines again; the Note
 * calls tell them what changed, and KeepColumns and ForgetColumns drop them.
 */
#include "client/kd/grid/model/GridFitter.h"

#include <algorithm>
#include <cstddef>

#include "client/kd/grid/model/KDTValViewer.h"
#include "core/ErrorContext.h"

namespace {
// A label wider than the values by this much (times the scale) is left to
// be cut rather than widening its column.
constexpr int kLabelSlack = 80;
}  // namespace

CKDGFitter::CKDGFitter() = default;

CKDGFitter::CKDGFitter(int scale, int min_width) { Begin(scale, min_width); }

CKDGFitter::~CKDGFitter() = default;

void CKDGFitter::Begin(int scale, int min_width) {
  m_entries.clear();
  m_rules.clear();
  m_scale = scale;
  m_min_width = min_width;
}

// The rule width is taken as given, without the scale. A locked column keeps its scaled width in
// every method; an adjustable one's matters just to AdjustToWidth, which starts from it, as the
// other methods overwrite it.
void CKDGFitter::Add(int width, bool locked, int rule_width) {
  Entry e;
  e.width = width * m_scale;
  e.adjustable = !locked;
  e.shares_extra = !locked;
  m_entries.push_back(e);
  m_rules.push_back(rule_width);
}

int CKDGFitter::fixed_width() const {
  int fixed = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (!m_entries[i].adjustable) fixed += m_entries[i].width;
    fixed += m_rules[i];
  }
  // Rules count between columns, not after the last: three rules of 1 add 2.
  if (!m_rules.empty()) fixed -= m_rules.back();
  return fixed;
}

void CKDGFitter::MeasureAll(const MeasureFn& measure) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.adjustable) continue;
    // Cleared first, so that without a callback a column measures 0 rather than keeping an earlier
    // fit's numbers.
    e.header = 0;
    e.m = ColumnMeasure();
    if (measure) measure(static_cast<int>(i), e.header, e.m);
  }
}

// At scale 1 with values 50 wide, a header of 100 gives 100; a header of 130 is 80 wider, no
// longer under the slack, and gives 50.
int CKDGFitter::Preferred(const Entry& e) const {
  if (e.header > e.m.full &&
      e.header - e.m.full < kLabelSlack * m_scale)
    return e.header;
  return e.m.full;
}

int CKDGFitter::Minimum(const Entry& e) const {
  int min = e.m.min;
  if (e.header > min && e.header - min < kLabelSlack * m_scale) min = e.header;
  return std::max(min, m_min_width);
}

// The remainder goes out one unit at a time from the left, so nothing is lost to rounding: 11 over
// three columns adds 4, 4 and 3.
void CKDGFitter::ShareExtra(int extra) {
  if (extra <= 0) return;
  int n = 0;
  for (const Entry& e : m_entries) n += e.shares_extra ? 1 : 0;
  if (n == 0) return;
  const int each = extra / n;
  int more = extra % n;
  for (Entry& e : m_entries) {
    if (!e.shares_extra) continue;
    e.width += each;
    if (more > 0) {
      ++e.width;
      --more;
    }
  }
}

// Flexible columns start at the minimum width and the others take their preferred width. If that
// already uses up W, they stay so and the total may exceed W.
void CKDGFitter::FitToWidth(int W) {
  int space = W - fixed_width();
  int preferred_sum = 0;
  long long typical_sum = 0;
  for (Entry& e : m_entries) {
    if (!e.adjustable) continue;
    if (e.m.flexible) {
      e.width = m_min_width;
      preferred_sum += Preferred(e);
      typical_sum += std::max(0, e.m.typical);
    } else {
      e.width = Preferred(e);
      e.shares_extra = false;
    }
    space -= e.width;
  }
  if (space > 0) {
    if (space < preferred_sum) {
      // Typical widths of 0 (empty columns, no margins) give no proportion:
      // the space is then shared evenly below.
      if (typical_sum > 0) {
        // With a minimum of 40, a space of 300 and typical widths 100 and 200, the shares are 100
        // and 200. The columns grow by 60 and 160, and the 80 left is split evenly below, giving
        // 140 and 240. No column grows by more than its share, so space cannot go negative here.
        int given = 0;
        for (Entry& e : m_entries) {
          if (!e.adjustable || !e.m.flexible) continue;
          const int share = static_cast<int>(
              space * static_cast<long long>(std::max(0, e.m.typical)) /
              typical_sum);
          const int width = std::max(e.width, share);
          given += width - e.width;
          e.width = width;
        }
        space -= given;
      }
      DEMAND_IN("CKDGFitter::FitToWidth", space >= 0, "spaceleft >= 0");
    } else {
      for (Entry& e : m_entries) {
        if (!e.adjustable || !e.m.flexible) continue;
        const int width = Preferred(e);
        space -= width - e.width;
        e.width = width;
      }
    }
    ShareExtra(space);
  }
}

// Changes the current widths as little as W asks, instead of starting over as FitToWidth does.
void CKDGFitter::AdjustToWidth(int W) {
  int sum = 0;
  int flexible = 0;
  for (Entry& e : m_entries) {
    if (!e.adjustable) continue;
    sum += e.width;
    flexible += e.m.flexible ? 1 : 0;
  }
  int space = W - fixed_width();
  if (sum < space) {
    space -= sum;
    // One unit per entry per pass: the columns grow together.
    bool grew = true;
    while (grew && space >= 1) {
      grew = false;
      for (Entry& e : m_entries) {
        if (space < 1) break;
        if (!e.adjustable || e.width >= Preferred(e)) continue;
        ++e.width;
        --space;
        grew = true;
      }
    }
    // Every column has now reached its preferred width; what is left goes to the flexible ones, or
    // stays unused when there are none.
    if (space >= 1 && flexible >= 1) {
      for (Entry& e : m_entries) e.shares_extra = e.adjustable && e.m.flexible;
      ShareExtra(space);
    }
  } else if (sum > space) {
    int excess = sum - space;
    // The first pass stops at each column's Minimum, which may include its header; the second
    // takes flexible columns on down to m_min_width. Excess left after both remains, and the total
    // is wider than W.
    for (int floor_pass = 0; floor_pass < 2 && excess > 0; ++floor_pass) {
      bool took = true;
      while (took && excess > 0) {
        took = false;
        for (Entry& e : m_entries) {
          if (excess <= 0) break;
          if (!e.adjustable) continue;
          // Pictures and numbers cannot wrap: below their minimum they
          // would be cut, so the grid scrolls instead.
          const int floor =
              floor_pass == 0 || !e.m.flexible ? Minimum(e) : m_min_width;
          if (e.width <= floor) continue;
          --e.width;
          --excess;
          took = true;
        }
      }
    }
  }
}

// Like the start of FitToWidth, but the rest is split evenly among the flexible columns, whatever
// their contents.
void CKDGFitter::MinimumAndShare(int W) {
  int space = W - fixed_width();
  for (Entry& e : m_entries) {
    if (!e.adjustable) continue;
    if (e.m.flexible) {
      e.width = m_min_width;
    } else {
      e.width = Preferred(e);
      e.shares_extra = false;
    }
    space -= e.width;
  }
  ShareExtra(space);
}

std::vector<int> CKDGFitter::Fit(int method, int W, const MeasureFn& measure) {
  if (method < 0 || method > 3)
    DEMAND_IN("CKDGrid::FitVields", false, "unknown fitting method");
  MeasureAll(measure);
  switch (method) {
    // Method 0 ignores W and shows headers whole, even past the label slack.
    case 0:
      for (Entry& e : m_entries)
        if (e.adjustable) e.width = std::max(e.header, e.m.full);
      break;
    case 1:
      FitToWidth(W);
      break;
    case 2:
      AdjustToWidth(W);
      break;
    default:
      MinimumAndShare(W);
      break;
  }
  std::vector<int> out;
  out.reserve(m_entries.size());
  for (const Entry& e : m_entries) out.push_back(std::max(0, e.width));
  return out;
}

// ---------------------------------------------------------------- columns

const CKDGFitter::Kept* CKDGFitter::Find(const CKDTValViewer& viewer, int field) const {
  for (const Kept& k : m_kept)
    if (k.field == field && k.kind == viewer.kind() && k.type == viewer.type() &&
        k.format == viewer.format())
      return &k;
  return nullptr;
}

// The engine is held by pointer, so the result stays valid when m_kept grows; ReadTogether relies
// on this while it collects several. Null means the viewer has no column texts, or nothing is kept
// and make is false.
ColumnWidths* CKDGFitter::Engine(const CKDTValViewer& viewer, int field, bool make) {
  if (!viewer.HasColumnTexts()) return nullptr;
  if (const Kept* k = Find(viewer, field)) return k->widths.get();
  if (!make) return nullptr;
  m_kept.push_back({field, viewer.kind(), viewer.type(), viewer.format(),
                    std::make_unique<ColumnWidths>()});
  return m_kept.back().widths.get();
}

ColumnMeasure CKDGFitter::MeasureColumn(const TSet& table, int field, CKDTValViewer& viewer,
                                        const StyleMetrics& style, Measurer& measurer) {
  ColumnWidths* widths = Engine(viewer, field, true);
  if (widths == nullptr) return viewer.MeasureColumn(table, field, style, measurer);
  return widths->Measure(table, field, style, measurer, viewer.ColumnTexts());
}

void CKDGFitter::ReadTogether(const std::vector<std::pair<CKDTValViewer*, int>>& columns,
                              const TSet& table, Measurer& measurer) {
  std::vector<ColumnWidths::Column> text_columns;
  for (const auto& [viewer, field] : columns)
    if (ColumnWidths* widths = Engine(*viewer, field, true))
      text_columns.push_back({widths, field, viewer->ColumnTexts()});
  ColumnWidths::ReadTogether(text_columns, table, measurer);
}

void CKDGFitter::NoteRowChanged(int row) {
  for (Kept& k : m_kept) k.widths->NoteRowChanged(row);
}

// One field may have several engines, for different viewers or formats; each is told.
void CKDGFitter::NoteCellChanged(int row, int field) {
  for (Kept& k : m_kept)
    if (k.field == field) k.widths->NoteRowChanged(row);
}

void CKDGFitter::NoteAllRowsChanged() {
  for (Kept& k : m_kept) k.widths->NoteAllRowsChanged();
}

void CKDGFitter::NoteStyleChanged(int field) {
  for (Kept& k : m_kept)
    if (k.field == field) k.widths->NoteStyleChanged();
}

void CKDGFitter::NoteStyleChanged() {
  for (Kept& k : m_kept) k.widths->NoteStyleChanged();
}

// Columns without an engine get none here. Find's pointers serve as indexes into m_kept, which
// must not change until the marking is done.
void CKDGFitter::KeepColumns(const std::vector<std::pair<const CKDTValViewer*, int>>& columns) {
  std::vector<bool> wanted(m_kept.size());
  for (const auto& [viewer, field] : columns)
    if (const Kept* k = Find(*viewer, field)) wanted[static_cast<size_t>(k - m_kept.data())] = true;
  size_t kept = 0;
  for (size_t i = 0; i < m_kept.size(); ++i)
    if (wanted[i]) {
      // Closes the gaps in order: with the second of three unwanted, the third moves into its
      // place and the tail is erased.
      if (i != kept) m_kept[kept] = std::move(m_kept[i]);
      ++kept;
    }
  m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(kept), m_kept.end());
}

void CKDGFitter::ForgetColumns() { m_kept.clear(); }

int CKDGFitter::WholeReads(const CKDTValViewer& viewer, int field) const {
  const Kept* k = Find(viewer, field);
  return k != nullptr ? k->widths->WholeReads() : 0;
}
