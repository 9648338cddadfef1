// What the column fitter measures a text column by: the widths of its
// cells' texts, kept row by row between fits and brought up to date by the
// row news, so that a fit after a small change measures only what changed.
//
// A column measured from nothing is read whole, in pieces on the
// measurer's threads, each distinct text measured about once; the columns
// of a large table that one fit measures are read in one run
// (ReadTogether). A column of few distinct texts keeps two bytes a row
// (the code of its text among the distinct ones), another two bytes of
// width a row and a folded key for each block of rows; the rows of a large
// column live in pages of their own, given back when let go. On paper
// every row is measured afresh.
//
// A cell's text is what the column's maker makes of its value, else the
// text as stored (Texts). The answers are always those of measuring every
// row afresh.
//
// Ownership: the grid's fitter owns one for each column it measures by its
// texts (GridFitter.h). The table and the maker are only used during a
// call.
//
// Threads: the user-interface thread calls every method. During Measure
// and ReadTogether, when the table allows concurrent reads
// (TSet::concurrent_reads) and the column is large, the measurer's helper
// threads read the table's cells, make texts, each with a maker of its own
// made from the column's type and format, and measure them with a meter of
// their own; the call returns after every helper is done. Between pieces
// the calling thread may let events run (MeasureProgress), which may bring
// row or style news (the Note calls) and change the table: a read that
// met news is not kept whole, and what it measured serves only by text.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_COLUMNWIDTHS_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_COLUMNWIDTHS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Measurer;
class TSet;
class TValMaker;
struct StyleMetrics;

// A column's measurement for the column fitter.
struct ColumnMeasure {
  bool flexible = false;
  int min = 0;
  int typical = 0;
  int full = 0;
  bool operator==(const ColumnMeasure&) const = default;
};

class ColumnWidths {
 public:
  // How the column's cells become texts: maker's text of a value (NULL:
  // the text as stored), format the format the maker took, which a
  // helper's maker takes too.
  struct Texts {
    TValMaker* maker = nullptr;
    const std::string* format = nullptr;
  };
  // One column of a ReadTogether run.
  struct Column {
    ColumnWidths* widths;
    int field;
    Texts texts;
  };

  ColumnWidths();
  ~ColumnWidths();
  ColumnWidths(const ColumnWidths&) = delete;
  ColumnWidths& operator=(const ColumnWidths&) = delete;

  // Flexible; minimum MinWidth; typical the mean and full the widest
  // width of the column's non-empty texts of live rows (NewFont for rows
  // with the "New" mark), each plus both horizontal ValMargins.
  ColumnMeasure Measure(const TSet& table, int field, const StyleMetrics& style,
                        Measurer& measurer, const Texts& texts);

  // Row by row news. A removed row is one whose slot now holds no row.
  void NoteRowChanged(int row);
  // Every row may have changed: the next measurement checks each row
  // against what it kept.
  void NoteAllRowsChanged();
  // Fonts or margins changed: everything kept is measured again.
  void NoteStyleChanged();
  // The times the kept widths were read whole, to make them or to check
  // every row; they go with the widths to who takes them. 0 while nothing
  // is kept.
  int WholeReads() const;

  // Reads the columns (two or more, each once) that a fit measures next
  // in one run of the measurer, for each one's Measure to take; a column's
  // widths are kept as soon as its reading is whole, so that only the
  // columns being read hold a reading. Columns whose widths are kept
  // already, or of small tables, are left to measure alone; nothing on
  // paper.
  static void ReadTogether(const std::vector<Column>& columns, const TSet& table,
                           Measurer& measurer);

 private:
  struct ColumnCache;
  struct DistinctPass;
  struct DistinctRead;
  struct ReadAhead;
  // Columns of at least this many rows are read in one run of the
  // measurer, by distinct texts.
  static constexpr int kBatchRows = 4096;

  // Measure reads the column whole (its widths are not kept yet).
  bool ReadsWhole(const TSet& table, int field) const;
  // Reads every row's cell once into pass, measuring each distinct
  // non-empty text of live rows about once; pass.slots stays -1 unless
  // every row was read without news of the rows or the style.
  void MeasureDistinct(const TSet& table, int field, Measurer& measurer, const Texts& texts,
                       DistinctPass& pass);
  // Runs the reads in one run of the measurer; true when each is whole.
  static bool RunDistinct(const std::vector<DistinctRead*>& reads, Measurer& measurer);
  static int ReadWorkers(const TSet& table, Measurer& measurer, size_t items);
  static ColumnMeasure MeasureAfresh(const TSet& table, int field, const StyleMetrics& style,
                                     Measurer& measurer, const Texts& texts);

  std::unique_ptr<ReadAhead> m_read_ahead;
  std::unique_ptr<ColumnCache> m_cache;
  // Counts the news of rows and of the style, also while nothing is kept:
  // a measurement that let events run knows whether its reading still holds.
  uint64_t m_row_news = 0;
  uint64_t m_style_news = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_COLUMNWIDTHS_H_
