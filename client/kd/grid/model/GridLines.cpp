/*
 * Flattens a tree of row clusters into the grid's list of lines: a caption line for each cluster
 * of a set that isn't void, then its rows while it is open. A caption line's data indexes the
 * cluster records and a row line's data is the row, while a separate index leads from a row back
 * to its line. Build appends to all three, so Clear must come first when a list is made afresh.
 * Group labels carry the open or closed state from one build to the next, and RemapClusterLabel
 * adapts them when columns are renumbered.
 */
#include "client/kd/grid/model/GridLines.h"

#include <algorithm>
#include <cctype>

#include "client/ccore/TCluster.h"
#include "core/ErrorContext.h"

namespace {
const CKDGLine kEmptyLine;
}  // namespace

// An index out of range answers a shared empty line, so callers may read the result without a
// check.
const CKDGLine& CKDGLines::Get(int line) const {
  if (line < 0 || line >= size()) return kEmptyLine;
  return m_lines[static_cast<size_t>(line)];
}

CKDGLineCluster* CKDGLines::Cluster(int line) {
  const CKDGLine& l = Get(line);
  if (l.Kind() != GLINE_CLUSTER) return nullptr;
  return &m_clusters[static_cast<size_t>(l.data())];
}

const CKDGLineCluster* CKDGLines::Cluster(int line) const {
  return const_cast<CKDGLines*>(this)->Cluster(line);
}

int CKDGLines::RowToLine(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_row_line.size()) return -1;
  return m_row_line[static_cast<size_t>(row)];
}

// Closed groups are found too, since their caption lines stay in the list; of equal labels the
// topmost wins.
int CKDGLines::FindClusterLine(const std::string& label) const {
  for (int line = 0; line < size(); ++line) {
    const CKDGLine& l = m_lines[static_cast<size_t>(line)];
    if (l.Kind() != GLINE_CLUSTER) continue;
    const CKDGLineCluster& c = m_clusters[static_cast<size_t>(l.data())];
    if (c.has_label && c.label == label) return line;
  }
  return -1;
}

void CKDGLines::Clear() {
  m_lines.clear();
  m_clusters.clear();
  m_row_line.clear();
}

void CKDGLines::Build(TClusterSet* set, int depth, bool show_struck,
                      const std::set<std::string>& closed,
                      const CaptionFn& caption) {
  DEMAND_IN("CKDGrid::BuildLinesFromClusterSet", set != nullptr,
            "pClusterSet != NULL");
  if (depth == 0) {
    // Room for every line the tree could give, made once: grown line by
    // line, a large list's lines were held twice over while they moved.
    // Counted from the clusters' sizes alone: a pass over every row for
    // the largest one read a large list's rows once more than the build
    // itself (the row index grows below as rows come).
    size_t lines = 0;
    std::function<void(const TClusterSet&)> count = [&](const TClusterSet& s) {
      for (int i = 0; i < s.count_children(); ++i) count(*s.child(i));
      for (int i = 0; i < s.count_clusters(); ++i) lines += s.cluster(i)->m_rows.size() + 1;
    };
    count(*set);
    m_lines.reserve(m_lines.size() + lines + 1);
    m_row_line.reserve(lines);
  }
  // Children go first, so nested sets' lines stand above this set's own, and they are built even
  // when the struck set itself is then skipped.
  for (int i = 0; i < set->count_children(); ++i)
    Build(set->child(i), depth + 1, show_struck, closed, caption);
  if (set->count_clusters() == 0) return;
  if (set->kind() == TCLUSTER_STRUCK && !show_struck) return;
  int viewer = -1;
  if (set->value() != -1 && caption) viewer = caption(set->value());
  for (int i = 0; i < set->count_clusters(); ++i) {
    TCluster* cluster = set->cluster(i);
    int record = -1;
    bool open = true;
    if (set->kind() != TCLUSTER_VOID) {
      CKDGLineCluster c;
      c.set = set;
      c.cluster = cluster;
      c.caption_viewer = viewer;
      c.openable = set->kind() != TCLUSTER_NEW;
      c.has_label = cluster->get_key(*set, c.label);
      if (c.has_label) c.open = closed.count(c.label) == 0;
      open = c.open;
      // Kept as an index because a later push_back may move the records.
      record = static_cast<int>(m_clusters.size());
      m_clusters.push_back(std::move(c));
      m_lines.emplace_back(GLINE_CLUSTER, record);
    }
    // A closed group keeps its caption, but its rows get neither lines nor index entries and its
    // count stays 0.
    if (!open) continue;
    for (int32_t row : cluster->m_rows) {
      if (row >= 0) {
        if (static_cast<size_t>(row) >= m_row_line.size())
          m_row_line.resize(static_cast<size_t>(row) + 1, -1);
        int32_t& first = m_row_line[static_cast<size_t>(row)];
        // Taken before the append, so size() is the coming line's index; a row in several clusters
        // keeps its first line.
        if (first < 0) first = size();
      }
      m_lines.emplace_back(GLINE_ROW, row);
      if (record >= 0) ++m_clusters[static_cast<size_t>(record)].count;
    }
  }
}

void CKDGLines::AppendExtra() { m_lines.emplace_back(GLINE_EXTRA, -1); }

void CKDGLines::PopExtra() {
  DEMAND(!m_lines.empty() && m_lines.back().Kind() == GLINE_EXTRA);
  m_lines.pop_back();
}

std::string RemapClusterLabel(const std::string& label,
                              const std::function<int(int)>& fn) {
  // Letter, decimal column, colon.
  if (label.size() < 3 || !std::isalpha(static_cast<unsigned char>(label[0])))
    return label;
  size_t i = 1;
  bool negative = false;
  if (label[i] == '-') {
    negative = true;
    ++i;
  }
  const size_t digits = i;
  long long col = 0;
  while (i < label.size() && std::isdigit(static_cast<unsigned char>(label[i]))) {
    col = col * 10 + (label[i] - '0');
    // Stops before the number can outgrow the int passed to fn.
    if (col > 1000000000) return label;
    ++i;
  }
  if (i == digits || i >= label.size() || label[i] != ':') return label;
  const int mapped = fn(static_cast<int>(negative ? -col : col));
  // A column mapped to -1 drops the label; otherwise, with 12 mapped to 3, "s12:abc" becomes
  // "s3:abc".
  if (mapped == -1) return std::string();
  return label.substr(0, 1) + std::to_string(mapped) + label.substr(i);
}
