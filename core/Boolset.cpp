/*
 * Stores sets of bit numbers in 32-bit words that grow on demand, and grids of such sets with one
 * per row. Word 0 holds the bits from -32 to -1, so negative numbers need no separate storage.
 * Walking goes through next, which looks for the first bit after a given position; first is next
 * from just before the start, and the grid's next relies on the row's. Setting creates words and
 * rows, while clearing and reading leave the storage size alone.
 */
#include "core/Boolset.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {
// REQUIRES: bit >= -32. Wide arithmetic: bits near INT_MAX must not wrap.
size_t word_of(int bit) {
  // The shift by 32 puts bit -32 in word 0 and bit 0 in word 1; bit 37 gives 69 >> 5 = 2.
  return static_cast<size_t>((static_cast<int64_t>(bit) + 32) >> 5);
}
// The & works for negative bits too: -1 & 31 is 31, the top of word 0.
uint32_t mask_of(int bit) { return 1u << (bit & 31); }
// The top word holds INT_MAX: its bit number must not overflow on the way.
int bit_of(size_t word, int pos) {
  // Inverse of word_of and mask_of: word 2, position 5 gives 64 - 32 + 5 = 37.
  return static_cast<int>(static_cast<int64_t>(word) * 32 - 32 + pos);
}
}  // namespace

bool Boolset::set(int bit, bool value) {
  DEMAND_IN("Boolset::set", bit >= kLowestBit, "bit below the set's range");
  const size_t w = word_of(bit);
  if (w >= m_words.size()) {
    // A bit past the end is already off, so clearing it must not grow the set.
    if (!value) return false;
    m_words.resize(w + 1, 0);
  }
  const uint32_t was = m_words[w];
  if (value)
    m_words[w] |= mask_of(bit);
  else
    m_words[w] &= ~mask_of(bit);
  // True when the bit changed, not when it is on.
  return m_words[w] != was;
}

bool Boolset::test(int bit) const {
  if (bit < kLowestBit) return false;
  const size_t w = word_of(bit);
  return w < m_words.size() && (m_words[w] & mask_of(bit)) != 0;
}

// Swapping with an empty vector also frees the memory, which vector::clear() need not do.
void Boolset::clear() { std::vector<uint32_t>().swap(m_words); }

bool Boolset::equals(const Boolset& other) const {
  // A set with no words equals just another with no words. Turning a bit on and off again leaves a
  // zero word behind, so such a set differs from a new one. Between two sets that have words,
  // missing trailing words count as zero.
  if (m_words.empty() || other.m_words.empty())
    return m_words.empty() && other.m_words.empty();
  const std::vector<uint32_t>& shorter =
      m_words.size() <= other.m_words.size() ? m_words : other.m_words;
  const std::vector<uint32_t>& longer =
      m_words.size() <= other.m_words.size() ? other.m_words : m_words;
  for (size_t i = 0; i < longer.size(); ++i) {
    const uint32_t a = i < shorter.size() ? shorter[i] : 0u;
    if (a != longer[i]) return false;
  }
  return true;
}

bool Boolset::any() const {
  for (uint32_t w : m_words)
    if (w != 0) return true;
  return false;
}

int Boolset::count() const {
  int n = 0;
  for (uint32_t w : m_words) n += std::popcount(w);
  return n;
}

bool Boolset::first(int& bit) const {
  int b = kLowestBit - 1;
  if (!next(b)) return false;
  bit = b;
  return true;
}

bool Boolset::next(int& bit) const {
  // No bit can follow INT_MAX, and bit + 1 would overflow below.
  if (bit == INT_MAX) return false;
  const int from = bit < kLowestBit ? kLowestBit : bit + 1;
  size_t w = word_of(from);
  if (w >= m_words.size()) return false;
  // Masks off the bits before from in its own word: for 37, ~0u << 5 keeps positions 5 to 31.
  uint32_t word = m_words[w] & (~0u << (from & 31));
  for (;;) {
    if (word != 0) {
      bit = bit_of(w, std::countr_zero(word));
      return true;
    }
    if (++w >= m_words.size()) return false;
    word = m_words[w];
  }
}

bool Boolset::bounds(int& low, int& high) const {
  int lo = 0;
  if (!first(lo)) return false;
  for (size_t w = m_words.size(); w-- > 0;) {
    if (m_words[w] != 0) {
      // The highest set position: for the word 0x28, countl_zero is 26 and 31 - 26 = 5. Neither
      // output is written when the set has no bits on.
      high = bit_of(w, 31 - std::countl_zero(m_words[w]));
      low = lo;
      return true;
    }
  }
  return false;
}

BoolsetGrid::BoolsetGrid(const BoolsetGrid& other) { *this = other; }

BoolsetGrid& BoolsetGrid::operator=(const BoolsetGrid& other) {
  // Without this, clearing the rows would destroy the source of the copy.
  if (this == &other) return *this;
  m_rows.clear_and_delete();
  for (int r = 0; r < other.m_rows.size(); ++r) {
    if (const Boolset* row = other.m_rows.get(r))
      m_rows.set(r, new Boolset(*row));
  }
  return *this;
}

bool BoolsetGrid::set(int row, int column, bool value) {
  DEMAND_IN("BoolsetGrid::set", row >= 0, "row index out of range");
  DEMAND_IN("BoolsetGrid::set", column >= Boolset::kLowestBit,
            "bit below the set's range");
  // Clearing does not create a row: a missing one has nothing on, so the answer is false.
  if (!value) {
    Boolset* r = row < m_rows.size() ? m_rows.get(row) : nullptr;
    return r != nullptr && r->set(column, false);
  }
  return m_rows.get_or_create(row)->set(column, true);
}

const Boolset* BoolsetGrid::row(int row) const {
  return row >= 0 && row < m_rows.size() ? m_rows.get(row) : nullptr;
}

bool BoolsetGrid::test(int row, int column) const {
  const Boolset* r = this->row(row);
  return r != nullptr && r->test(column);
}

bool BoolsetGrid::any() const {
  for (const Boolset* r : m_rows)
    if (r != nullptr && r->any()) return true;
  return false;
}

int BoolsetGrid::count() const {
  int n = 0;
  for (const Boolset* r : m_rows)
    if (r != nullptr) n += r->count();
  return n;
}

bool BoolsetGrid::row_any(int row) const {
  const Boolset* r = this->row(row);
  return r != nullptr && r->any();
}

bool BoolsetGrid::column_any(int column) const {
  for (const Boolset* r : m_rows)
    if (r != nullptr && r->test(column)) return true;
  return false;
}

bool BoolsetGrid::first(int& row, int& column) const {
  int r = -1, c = 0;
  if (!next(r, c)) return false;
  row = r;
  column = c;
  return true;
}

// A negative row starts before the first cell.
bool BoolsetGrid::next(int& row, int& column) const {
  int r = row < 0 ? 0 : row;
  int c = row < 0 ? Boolset::kLowestBit - 1 : column;
  // The given column counts in the starting row only; each later row is searched from its lowest
  // bit.
  for (; r < m_rows.size(); ++r, c = Boolset::kLowestBit - 1) {
    const Boolset* set = m_rows.get(r);
    if (set != nullptr && set->next(c)) {
      row = r;
      column = c;
      return true;
    }
  }
  return false;
}

void BoolsetGrid::set_row(int row, std::unique_ptr<Boolset> set) {
  DEMAND_IN("BoolsetGrid::set_row", row >= 0, "row index out of range");
  // The grid takes over the set, so release() gives up the caller's pointer.
  m_rows.replace(row, set.release());
}

bool BoolsetGrid::equals(const BoolsetGrid& other) const {
  const int common = std::min(m_rows.size(), other.m_rows.size());
  for (int r = 0; r < common; ++r) {
    const Boolset* a = m_rows.get(r);
    const Boolset* b = other.m_rows.get(r);
    // Within the common rows, a missing row and a present one with no bits on are different. Past
    // the shorter grid's end they count the same, and only a bit that is on makes the grids
    // unequal.
    if ((a == nullptr) != (b == nullptr)) return false;
    if (a != nullptr && !a->equals(*b)) return false;
  }
  const BoolsetGrid& longer = m_rows.size() > common ? *this : other;
  for (int r = common; r < longer.m_rows.size(); ++r) {
    const Boolset* a = longer.m_rows.get(r);
    if (a != nullptr && a->any()) return false;
  }
  return true;
}

void BoolsetGrid::dump(const char* name) const {
  std::string line = "ccore: grid ";
  int listed = 0;
  int r = -1, c = 0;
  while (next(r, c)) {
    if (listed == 0) {
      line += name ? name : "";
      line += " has ";
    }
    line += "(" + std::to_string(r) + "," + std::to_string(c) + ") ";
    ++listed;
  }
  if (listed == 0) {
    line += "does not have any on\n";
  } else {
    // The two numbers come by separate ways, count() over the words and listed from walking with
    // next, so a mismatch in the log shows that they disagree.
    line += " -- " + std::to_string(count()) + " on; we expect " +
            std::to_string(listed) + "\n";
  }
  log_or_stderr(line);
}
