#include "client/kd/grid/model/GridFitter.h"

#include <algorithm>

#include "core/ErrorContext.h"

namespace {
// A label wider than the values by this much (times the scale) is left to
// be cut rather than widening its column.
constexpr int kLabelSlack = 80;
}  // namespace

CKDGFitter::CKDGFitter(int scale, int min_width)
    : m_scale(scale), m_min_width(min_width) {}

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
  if (!m_rules.empty()) fixed -= m_rules.back();
  return fixed;
}

void CKDGFitter::MeasureAll(const MeasureFn& measure) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.adjustable) continue;
    e.header = 0;
    e.m = ColumnMeasure();
    if (measure) measure(static_cast<int>(i), e.header, e.m);
  }
}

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
    if (space >= 1 && flexible >= 1) {
      for (Entry& e : m_entries) e.shares_extra = e.adjustable && e.m.flexible;
      ShareExtra(space);
    }
  } else if (sum > space) {
    int excess = sum - space;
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
