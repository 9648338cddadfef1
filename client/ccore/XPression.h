// XPression.h: the filter expressions of a query.
//
// An XPression is a sequence of operators run in order on an XStack for one
// row of a set; the value left on top decides whether the row is kept. The
// stack holds at most 16 entries, each a value that the stack may own (a
// result) or merely point at (a cell of the set, a shared value).
//
// Ownership: an XPression owns its operators; an XStack owns the values
// pushed as owned and deletes them when they are popped. Values pushed
// without ownership must outlive their entry (cells of the set while the
// row is evaluated, shared values).
//
// Threads: the user-interface thread only (operators keep no state between
// rows, but a set is not thread-safe).

#ifndef QUARNEL_CLIENT_CCORE_XPRESSION_H_
#define QUARNEL_CLIENT_CCORE_XPRESSION_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "client/ccore/TVal.h"
#include "core/Regex.h"

class TSet;

inline constexpr int XSTACKSIZE = 16;

class XStack {
 public:
  struct Entry {
    const TVal* value = nullptr;
    int type = tc_void;
    std::unique_ptr<TVal> owned;  // set when the stack owns the value
  };

  explicit XStack(const TSet* set) : m_set(set) {}
  XStack(const XStack&) = delete;
  XStack& operator=(const XStack&) = delete;

  const TSet* set() const { return m_set; }
  int row() const { return m_row; }
  void set_row(int row) { m_row = row; }
  int depth() const { return m_sp; }

  // REQUIRES: fewer than XSTACKSIZE entries ("stack overflow").
  void push(const TVal* value, int type);
  void push(std::unique_ptr<TVal> value, int type);
  // The n-th entry from the top, 0 being the top.
  // REQUIRES: n < depth() ("stack underflow").
  const Entry& get(int n) const;
  // Removes count entries from the top, deleting the values they own.
  // REQUIRES: count <= depth() ("stack underflow").
  void pop(int count = 1);
  // Empties the stack.
  void reset() { pop(m_sp); }

 private:
  const TSet* m_set;
  int m_row = -1;
  int m_sp = 0;
  std::array<Entry, XSTACKSIZE> m_entries;
};

class XOp {
 public:
  XOp() = default;
  virtual ~XOp() = default;
  XOp(const XOp&) = delete;
  XOp& operator=(const XOp&) = delete;

  virtual void exec(XStack& stack) const { (void)stack; }
};

// Operators that push an int result.
class XOpInt : public XOp {};
// Operators that push a string result.
class XOpString : public XOp {};

// Pushes the current row's value of an integer column; a missing value
// reads as 0.
class XOpIntField : public XOpInt {
 public:
  explicit XOpIntField(int col) : m_col(col) {}
  void exec(XStack& stack) const override;

 private:
  int m_col;
};

// Pushes the current row's value of a column, or the shared empty string
// when the cell has none.
class XOpStringField : public XOpString {
 public:
  explicit XOpStringField(int col) : m_col(col) {}
  void exec(XStack& stack) const override;

 private:
  int m_col;
};

// Replaces the top value by 1 when the pattern matches its text, else 0.
// The text of a string value is its own; any other value matches by its
// canonical text; no value is the empty text.
class XOpMatch : public XOpInt {
 public:
  // flags are PCRE2 compile options (Regex::kCaseless, ...).
  // Throws std::runtime_error when the pattern does not compile.
  XOpMatch(std::string_view pattern, uint32_t flags);
  void exec(XStack& stack) const override;

 private:
  Regex m_regex;
};

class XPression {
 public:
  XPression() = default;
  XPression(const XPression&) = delete;
  XPression& operator=(const XPression&) = delete;

  // Appends an operator, taking it.
  void add_op(std::unique_ptr<XOp> op);
  bool empty() const { return m_ops.empty(); }
  int size() const { return static_cast<int>(m_ops.size()); }
  // Deletes every operator.
  void clear() { m_ops.clear(); }

  // Runs every operator for the stack's current row and answers whether
  // the value left on top is true (a non-zero number, a non-empty text,
  // any other value). The stack is empty afterwards.
  // REQUIRES: the operators leave a value ("stack underflow").
  bool evaluate(XStack& stack) const;

 private:
  std::vector<std::unique_ptr<XOp>> m_ops;
};

#endif  // QUARNEL_CLIENT_CCORE_XPRESSION_H_
