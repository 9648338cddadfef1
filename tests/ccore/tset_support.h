// Helpers of the table-set tests: a small set whose rows the test writes
// directly, and a canonical text of a query's result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/TCluster.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"
#include "core/tls.h"
#include "tests/support/thread_record.h"

namespace tset_test {

class TablesTest : public test_support::WithThreadRecord {};

// A row of typed cells parsed from texts; NULL texts leave no value.
class TableRow : public TRow {
 public:
  TableRow(const std::vector<int>& types,
           const std::vector<std::optional<std::string>>& texts, int seq,
           int state, int flag)
      : TRow(state) {
    set_seq(seq);
    set_flag(flag);
    for (size_t c = 0; c < types.size(); ++c) {
      if (c < texts.size() && texts[c]) {
        m_texts.push_back(*texts[c]);
        m_cells.push_back(eval_str(*texts[c], types[c]));
      } else {
        m_texts.push_back(std::nullopt);
        m_cells.push_back(nullptr);
      }
    }
  }
  const TVal* get_cell(int col) const override {
    if (col < 0) return TRow::get_cell(col);
    return static_cast<size_t>(col) < m_cells.size()
               ? m_cells[static_cast<size_t>(col)].get()
               : nullptr;
  }
  const char* get_cell_text(int col) const override {
    if (col < 0) return TRow::get_cell_text(col);
    if (static_cast<size_t>(col) >= m_texts.size()) return nullptr;
    const auto& t = m_texts[static_cast<size_t>(col)];
    return t ? t->c_str() : "";
  }

 private:
  std::vector<std::optional<std::string>> m_texts;
  std::vector<std::unique_ptr<TVal>> m_cells;
};

// A set over rows the test keeps: each row has texts, a state, a flag and a
// sequence number (its position among rows not deleted, like a list).
class TableSet : public TSet {
 public:
  struct Source {
    std::vector<std::optional<std::string>> texts;
    int state = STATE_LIVE;
    int pos = 0;  // 0 for a deleted row
    int flag = 0;
  };

  explicit TableSet(std::vector<int> types) : m_types(std::move(types)) {
    m_col_count = static_cast<int>(m_types.size());
  }

  // Appends a row at the last position; answers its index.
  int add(std::vector<std::optional<std::string>> texts, int state = 0) {
    Source s;
    s.texts = std::move(texts);
    s.state = state;
    s.pos = live_count() + 1;
    m_src.push_back(std::move(s));
    int row = static_cast<int>(m_src.size()) - 1;
    put_row(row, new_row(row));
    return row;
  }
  // Moves a row to a position, shifting the others as a list does.
  void move(int row, int pos) {
    Source& s = m_src[static_cast<size_t>(row)];
    const int from = s.pos;
    for (Source& o : m_src) {
      if (&o == &s || o.pos == 0) continue;
      if (pos < from && o.pos >= pos && o.pos < from) ++o.pos;
      if (pos > from && o.pos > from && o.pos <= pos) --o.pos;
    }
    s.pos = pos;
    refresh_all();
  }
  // Sets one cell's text (NULL for no text) and takes the row again.
  void set_text(int row, int col, std::optional<std::string> text) {
    auto& texts = m_src[static_cast<size_t>(row)].texts;
    if (texts.size() <= static_cast<size_t>(col))
      texts.resize(static_cast<size_t>(col) + 1);
    texts[static_cast<size_t>(col)] = std::move(text);
    refresh(row);
  }
  void strike(int row) {
    m_src[static_cast<size_t>(row)].state = STATE_STRUCK;
    refresh(row);
  }
  void restore(int row) {
    m_src[static_cast<size_t>(row)].state = STATE_LIVE;
    refresh(row);
  }
  // Deletes a row: its slot empties, the rows after it close up.
  void remove(int row) {
    Source& s = m_src[static_cast<size_t>(row)];
    for (Source& o : m_src)
      if (o.pos > s.pos) --o.pos;
    s.pos = 0;
    s.state = STATE_DELETED;
    refresh_all();
  }
  const Source& source(int row) const {
    return m_src[static_cast<size_t>(row)];
  }
  int live_count() const {
    int n = 0;
    for (const Source& s : m_src) n += s.state != STATE_DELETED;
    return n;
  }

  int get_col_type(int col) const override {
    if (col >= 0 && static_cast<size_t>(col) < m_types.size())
      return m_types[static_cast<size_t>(col)];
    return TSet::get_col_type(col);
  }
  bool get_row_flag(int row) const override {
    return row >= 0 && static_cast<size_t>(row) < m_src.size() &&
           m_src[static_cast<size_t>(row)].flag != 0;
  }
  bool set_row_flag(int row, bool flag) override {
    if (row < 0 || static_cast<size_t>(row) >= m_src.size()) return false;
    m_src[static_cast<size_t>(row)].flag = flag ? 1 : 0;
    refresh(row);
    return true;
  }
  using TSet::put_row;

 protected:
  void rebuild_set() override { refresh_all(); }
  std::unique_ptr<TRow> new_row(int index) override {
    const Source& s = m_src[static_cast<size_t>(index)];
    if (s.state == STATE_DELETED) return nullptr;
    return std::make_unique<TableRow>(m_types, s.texts, s.pos, s.state, s.flag);
  }
  int source_row_count() const override {
    return static_cast<int>(m_src.size());
  }

 private:
  void refresh(int row) { put_row(row, new_row(row)); }
  void refresh_all() {
    for (size_t i = 0; i < m_src.size(); ++i) refresh(static_cast<int>(i));
  }

  std::vector<int> m_types;
  std::vector<Source> m_src;
};

inline std::string rows_text(const std::vector<int32_t>& rows) {
  std::string s;
  for (int32_t r : rows) {
    if (!s.empty()) s += ',';
    s += std::to_string(r);
  }
  return s;
}

// The tree as text: one line per set ("kind value"), then per cluster its
// key (or "-") and rows. Empty clusters, and struck or new sets without
// rows, are left out: the grid shows nothing for them.
inline void tree_text(const TClusterSet& set, std::string& out, int depth = 0) {
  for (int i = 0; i < set.count_children(); ++i) {
    const TClusterSet& child = *set.child(i);
    if (child.kind() == TCLUSTER_STRUCK || child.kind() == TCLUSTER_NEW) {
      bool any = false;
      for (int c = 0; c < child.count_clusters(); ++c)
        any = any || !child.cluster(c)->m_rows.empty();
      if (!any && child.count_children() == 0) continue;
    }
    out += std::string(static_cast<size_t>(depth) * 2, ' ') +
           cluster_kind_name(child.kind()) + " " + std::to_string(child.kind()) +
           " col " + std::to_string(child.value()) + "\n";
    for (int c = 0; c < child.count_clusters(); ++c) {
      const TCluster& cl = *child.cluster(c);
      if (cl.m_rows.empty()) continue;
      std::string key;
      if (!cl.get_key(child, key)) key = "-";
      out += std::string(static_cast<size_t>(depth) * 2 + 2, ' ') + key + " [" +
             rows_text(cl.m_rows) + "]\n";
    }
    tree_text(child, out, depth + 1);
  }
}
inline std::string tree_text(const TQuery& q) {
  std::string s;
  tree_text(q.root(), s);
  return s;
}

// The keys of the clusters of the root's first set.
inline std::vector<std::string> keys_of(const TQuery& q) {
  std::vector<std::string> keys;
  if (q.root().count_children() == 0) return keys;
  const TClusterSet& set = *q.root().child(0);
  for (int c = 0; c < set.count_clusters(); ++c) {
    std::string key;
    if (!set.cluster(c)->get_key(set, key)) key = "-";
    keys.push_back(key);
  }
  return keys;
}

}  // namespace tset_test
