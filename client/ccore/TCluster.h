// TCluster.h: the groups ("clusters") in which a grid shows the rows of a
// query.
//
// After a query has filtered and sorted the rows of a set, TSet::cluster_rows
// groups them by the query's clustering mode into a tree: the query's root
// set (kind TCLUSTER_ROOT) holds one child set of the mode's kind, followed
// by a TCLUSTER_STRUCK set when struck rows were met; TQuery::patch_add_row
// may add a TCLUSTER_NEW set at the end. Each set holds clusters in display
// order; each cluster an ordered vector of row indexes. A cluster's key is
// the text by which the grid remembers whether the user closed it.
//
// Modes (the query's mode word) and what they build:
//   0 nothing        TCLUSTER_VOID       TCluster
//   1 equal values   TCLUSTER_BREAK      TClusterBreak
//   2 first word     TCLUSTER_WORD       TClusterWord
//   3 age            TCLUSTER_DATEGROUP  TClusterDateGroup
//   4 year           TCLUSTER_YEAR       TClusterDateSpace
//   5 quarter        TCLUSTER_QUARTER    TClusterDateSpace
//   6 month          TCLUSTER_MONTH      TClusterDateSpace
//   7 week           TCLUSTER_WEEK       TClusterDateSpace
//
// Ownership: a set owns its clusters and child sets; a cluster owns its
// value or word. The grid keeps pointers to sets and clusters until the
// next run or patch of the query.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_TCLUSTER_H_
#define QUARNEL_CLIENT_CCORE_TCLUSTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/TVal.h"
#include "client/ccore/timemaker.h"

class OutTape;

enum ClusterSetKind : int32_t {
  TCLUSTER_INVALID = 0,
  TCLUSTER_ROOT = 1,
  TCLUSTER_VOID = 2,
  TCLUSTER_STRUCK = 3,
  TCLUSTER_NEW = 4,
  TCLUSTER_BREAK = 5,
  TCLUSTER_WORD = 6,
  TCLUSTER_DATEGROUP = 7,
  TCLUSTER_YEAR = 8,
  TCLUSTER_QUARTER = 9,
  TCLUSTER_MONTH = 10,
  TCLUSTER_WEEK = 11,
};

// Clustering modes.
enum ClusterMode : int32_t {
  kClusterNone = 0,
  kClusterBreak = 1,
  kClusterWord = 2,
  kClusterAge = 3,
  kClusterYear = 4,
  kClusterQuarter = 5,
  kClusterMonth = 6,
  kClusterWeek = 7,
};
inline constexpr int kClusterModeCount = 8;

// The dump name of a kind; "TCLUSTER??" for the date-space kinds and
// unknown ones.
const char* cluster_kind_name(int kind);

// Keys are cut to this many characters.
inline constexpr size_t kClusterKeyChars = 31;

class TClusterSet;

// A plain group of rows; it has no key.
class TCluster {
 public:
  TCluster() = default;
  virtual ~TCluster() = default;
  TCluster(const TCluster&) = delete;
  TCluster& operator=(const TCluster&) = delete;

  // The key under which the grid remembers the cluster's open state; false
  // when the cluster has none.
  virtual bool get_key(const TClusterSet& set, std::string& key) const;

  std::vector<int32_t> m_rows;
};

// The struck rows; key "D".
class TClusterStruck : public TCluster {
 public:
  bool get_key(const TClusterSet& set, std::string& key) const override;
};

// Rows with equal values; key "S<col>:" and the value's canonical text.
class TClusterBreak : public TCluster {
 public:
  // Keeps a copy of value; NULL for the group of rows without a value.
  explicit TClusterBreak(const TVal* value);
  bool get_key(const TClusterSet& set, std::string& key) const override;
  const TVal* value() const { return m_value.get(); }

 private:
  std::unique_ptr<TVal> m_value;
};

// Rows whose text starts with the same word; key "W<col>:" and the word.
class TClusterWord : public TCluster {
 public:
  explicit TClusterWord(std::string word) : m_word(std::move(word)) {}
  bool get_key(const TClusterSet& set, std::string& key) const override;
  const std::string& word() const { return m_word; }

 private:
  std::string m_word;
};

// Rows of one relative date group (DateGroup, 0..22); key "G<col>:<code>".
class TClusterDateGroup : public TCluster {
 public:
  explicit TClusterDateGroup(int code) : m_code(code) {}
  bool get_key(const TClusterSet& set, std::string& key) const override;
  int code() const { return m_code; }

 private:
  int m_code;
};

// Rows of one year, quarter, month or week; holds the date of the group's
// first row. Keys: year "S<col>:<y>", quarter "S<col>:<y>-Q<q>", month
// "S<col>:<y>-<m>", week "S<col>:<y>-<w>".
class TClusterDateSpace : public TCluster {
 public:
  explicit TClusterDateSpace(const CalendarDate& date) : m_date(date) {}
  bool get_key(const TClusterSet& set, std::string& key) const override;
  const CalendarDate& date() const { return m_date; }

 private:
  CalendarDate m_date;
};

// Where a row sits in a cluster tree.
struct TClusterPlace {
  TClusterSet* set = nullptr;
  int cluster = -1;  // index in set->clusters
  int index = -1;    // index in the cluster's rows
};

class TClusterSet {
 public:
  // value is the clustering column, -1 for the root, void, struck and new
  // sets.
  TClusterSet(int kind, int value, TClusterSet* parent = nullptr)
      : m_kind(kind), m_value(value), m_parent(parent) {}
  TClusterSet(const TClusterSet&) = delete;
  TClusterSet& operator=(const TClusterSet&) = delete;

  int kind() const { return m_kind; }
  int value() const { return m_value; }
  TClusterSet* parent() const { return m_parent; }

  int count_clusters() const { return static_cast<int>(m_clusters.size()); }
  // REQUIRES: 0 <= i < count_clusters().
  TCluster* cluster(int i) const { return m_clusters.at(i).get(); }
  int count_children() const { return static_cast<int>(m_children.size()); }
  // REQUIRES: 0 <= i < count_children().
  TClusterSet* child(int i) const { return m_children.at(i).get(); }

  // Appends, taking ownership; answers the added object.
  TCluster* add_cluster(std::unique_ptr<TCluster> cluster);
  // REQUIRES: 0 <= i <= count_clusters().
  TCluster* insert_cluster(int i, std::unique_ptr<TCluster> cluster);
  // REQUIRES: 0 <= i < count_clusters().
  std::unique_ptr<TCluster> take_cluster(int i);
  // REQUIRES: 0 <= i < count_children().
  void remove_child(int i);
  TClusterSet* add_child(int kind, int value);
  // Deletes every cluster and child set.
  void clear();

  // Depth first: the set's own clusters in order, then its child sets.
  std::optional<TClusterPlace> find_row(int32_t row);
  // Removes the row from the cluster that holds it; a cluster left empty
  // is removed (its set stays). False when no cluster holds the row.
  bool remove_row(int32_t row);
  // Appends the row to the struck cluster of the root that holds this set,
  // creating the struck set and its cluster when needed.
  void add_struck_row(int32_t row);

  // Logs the tree below this set, one line per set.
  void dump(int indent = 0) const;
  void dump(OutTape& tape, int indent) const;

 private:
  int m_kind;
  int m_value;
  TClusterSet* m_parent;
  std::vector<std::unique_ptr<TCluster>> m_clusters;
  std::vector<std::unique_ptr<TClusterSet>> m_children;
};

#endif  // QUARNEL_CLIENT_CCORE_TCLUSTER_H_
