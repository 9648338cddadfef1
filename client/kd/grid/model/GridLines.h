// GridLines.h: the lines a grid shows from top to bottom, built from a
// query's tree of clusters.
//
// A line is a row of the set, a group caption, or a filler line below the
// last row into which a new row can be typed. Lines are compact tagged
// records in one vector (a list of 100,000 rows is 100,000 small records,
// not as many heap objects); a caption's details live in a side table.
// A row → line index is rebuilt with the lines, so RowToLine is O(1).
//
// Ownership: the lines point to the query's cluster sets and clusters
// (not owned) until the next build; the owner rebuilds them after every
// run or patch of the query.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLINES_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLINES_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TCluster;
class TClusterSet;

enum GridLineKind : int32_t {
  GLINE_NONE = 0,
  GLINE_ROW = 1,
  GLINE_EXTRA = 2,
  GLINE_CLUSTER = 3,
};

// One line: a kind and, for a row line, its row (for a caption, the index
// of its record), in four bytes: the kind in the top two bits, the data
// (-1 up to 2^29 - 1, far more rows than a list can hold) in the others.
class CKDGLine {
 public:
  CKDGLine() = default;
  CKDGLine(int kind, int data)
      : m_bits(static_cast<uint32_t>(kind) << kDataBits |
               (static_cast<uint32_t>(data) & kDataMask)) {}

  int Kind() const { return static_cast<int>(m_bits >> kDataBits); }
  bool IsRow() const { return Kind() == GLINE_ROW; }
  // The row of a row line, -1 for every other kind.
  int Row() const { return IsRow() ? data() : -1; }
  bool MatchesRow(int row) const { return IsRow() && data() == row; }
  // Sign-extended from its 30 bits.
  int data() const { return static_cast<int32_t>(m_bits << (32 - kDataBits)) >> (32 - kDataBits); }

 private:
  static constexpr int kDataBits = 30;
  static constexpr uint32_t kDataMask = (uint32_t{1} << kDataBits) - 1;
  uint32_t m_bits = static_cast<uint32_t>(GLINE_NONE) << kDataBits | kDataMask;
};
static_assert(sizeof(CKDGLine) == 4, "a grid line is four bytes");

// A group caption's details.
struct CKDGLineCluster {
  TClusterSet* set = nullptr;  // not owned
  TCluster* cluster = nullptr;  // not owned
  int caption_viewer = -1;     // index among the grid's caption viewers
  int count = 0;               // row lines shown under it
  bool open = true;
  bool openable = true;        // false for the group of new rows
  bool has_label = false;
  std::string label;
};

class CKDGLines {
 public:
  // Makes the caption viewer for a clustered set's field; answers its
  // index.
  using CaptionFn = std::function<int(int field)>;

  CKDGLines() = default;
  CKDGLines(const CKDGLines&) = delete;
  CKDGLines& operator=(const CKDGLines&) = delete;

  int size() const { return static_cast<int>(m_lines.size()); }
  // The line, or an empty line of kind 0 for an index out of range.
  const CKDGLine& Get(int line) const;
  // The caption record of a caption line; NULL for another line.
  CKDGLineCluster* Cluster(int line);
  const CKDGLineCluster* Cluster(int line) const;
  int ClusterLineCount() const { return static_cast<int>(m_clusters.size()); }
  // The first line showing the row; -1 when none.
  int RowToLine(int row) const;
  // The first caption line whose label equals the text; -1 when none.
  int FindClusterLine(const std::string& label) const;

  // Every line and caption dropped.
  void Clear();
  // Appends the lines of a set and its sub-sets, recursively: sub-sets
  // first, then a caption per cluster (none for an unclustered set) and
  // the cluster's rows. A struck set shows nothing unless show_struck; a
  // cluster whose label is in closed gets its caption only.
  // REQUIRES: set (demand failure "pClusterSet != NULL").
  void Build(TClusterSet* set, int depth, bool show_struck,
             const std::set<std::string>& closed, const CaptionFn& caption);
  void AppendExtra();
  // Removes the last line. REQUIRES: it is a filler line.
  void PopExtra();

 private:
  std::vector<CKDGLine> m_lines;
  std::vector<CKDGLineCluster> m_clusters;
  std::vector<int32_t> m_row_line;  // row → first line, -1
};

// A group label with the column number it holds ("S3:...", "W3:...",
// "G3:...") mapped through fn; fn answering -1 makes the label "" (its
// column is gone). Labels without a column number come back unchanged.
std::string RemapClusterLabel(const std::string& label,
                              const std::function<int(int)>& fn);

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLINES_H_
