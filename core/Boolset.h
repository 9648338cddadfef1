// Boolset.h: growable bit sets that reach below zero, and sparse grids of
// them: the grid's cell, row and column selections.
//
// A Boolset holds bits from -32 up (the negative bits carry the grid's
// pseudo-columns, such as -4 for the sequence column). Bit b lives in word
// (b + 32) >> 5: word 0 holds the bits -32..-1, word 1 the bits 0..31, and
// so on. The words grow only when a bit is set beyond them and shrink only
// with clear().
//
// A BoolsetGrid is a sparse column of Boolset rows, indexed from 0; a
// missing row holds no bits. It owns its rows.
//
// Threads: values owned by their holders; no locks.

#ifndef QUARNEL_CORE_BOOLSET_H_
#define QUARNEL_CORE_BOOLSET_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "core/IndArray.h"

class Boolset {
 public:
  static constexpr int kLowestBit = -32;

  Boolset() = default;
  Boolset(const Boolset&) = default;
  Boolset& operator=(const Boolset&) = default;

  // Sets or clears a bit; true when it changed. Clearing a bit beyond the
  // words changes and allocates nothing.
  // REQUIRES: bit >= kLowestBit (a demand failure otherwise).
  bool set(int bit, bool value = true);
  // False beyond the words and below kLowestBit.
  bool test(int bit) const;
  // Frees the words.
  void clear();

  // Equal when both hold no words, or both hold words, the common words are
  // equal and the longer one's further words are zero. A set without words
  // and a set of zero words are not equal.
  bool equals(const Boolset& other) const;

  bool any() const;
  int count() const;
  // The lowest set bit; false when none.
  bool first(int& bit) const;
  // The lowest set bit above `bit`; false when none (bit unchanged).
  bool next(int& bit) const;
  // The lowest and highest set bits; false when none.
  bool bounds(int& low, int& high) const;

  // -1 when the set holds no words.
  int last_word_index() const { return static_cast<int>(m_words.size()) - 1; }

 private:
  std::vector<uint32_t> m_words;
};

QUARNEL_ARRAY_ELEMENT(Boolset);

class BoolsetGrid {
 public:
  BoolsetGrid() = default;
  BoolsetGrid(const BoolsetGrid& other);
  // Deletes every row, then puts a copy of each row of other.
  BoolsetGrid& operator=(const BoolsetGrid& other);

  // Sets or clears a cell; true when it changed. Clearing a cell of a
  // missing row does nothing; setting one creates the row.
  // REQUIRES: row >= 0 and column >= Boolset::kLowestBit (demand failures;
  // the grid is unchanged).
  bool set(int row, int column, bool value = true);
  // False for a missing (or negative) row.
  bool test(int row, int column) const;

  bool any() const;
  int count() const;
  bool row_any(int row) const;
  bool column_any(int column) const;

  // The cells in row-major order: rows ascending, columns ascending within
  // a row. False when there is none (further).
  bool first(int& row, int& column) const;
  bool next(int& row, int& column) const;

  // Puts `set` as the row, deleting the row it replaces. A NULL set makes
  // the row missing.
  // REQUIRES: row >= 0.
  void set_row(int row, std::unique_ptr<Boolset> set);
  // The row, NULL when missing.
  const Boolset* row(int row) const;
  // Number of row slots (missing rows included).
  int row_count() const { return m_rows.size(); }

  // Deletes every row; the storage stays.
  void clear() { m_rows.clear_and_delete(); }

  // Over the rows both reach: both missing, or both present and equal as
  // Boolsets. Over the rows only the longer reaches: missing or empty.
  bool equals(const BoolsetGrid& other) const;

  // A check line to the thread's log: the set cells as "(row,column) " and
  // their count, or that none is set.
  void dump(const char* name) const;

 private:
  OwningIndArray<Boolset> m_rows{0, 8};
};

#endif  // QUARNEL_CORE_BOOLSET_H_
