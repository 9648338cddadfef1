/*
 * Decides whether a row passes a filter by running operators in order on a small value stack. The
 * caller sets the row on the stack before evaluate(); field operators push cells of that row, a
 * match replaces the top by 1 or 0, and the final top is read as true or false. An entry may
 * borrow or own its value, and readers use the same pointer in both cases.
 */
#include "client/ccore/XPression.h"

#include "client/ccore/TSet.h"
#include "core/ErrorContext.h"

// ---------------------------------------------------------------- stack

void XStack::push(const TVal* value, int type) {
  DEMAND_MSG((m_sp < XSTACKSIZE), "stack overflow");
  Entry& e = m_entries[static_cast<size_t>(m_sp++)];
  e.value = value;
  e.type = type;
  e.owned.reset();
}

void XStack::push(std::unique_ptr<TVal> value, int type) {
  DEMAND_MSG((m_sp < XSTACKSIZE), "stack overflow");
  Entry& e = m_entries[static_cast<size_t>(m_sp++)];
  // Taken before the move below, which empties the parameter.
  e.value = value.get();
  e.type = type;
  e.owned = std::move(value);
}

const XStack::Entry& XStack::get(int n) const {
  DEMAND_MSG((n >= 0 && n < m_sp), "stack underflow");
  // With three entries, get(0) reads slot 2 and get(2) reads slot 0.
  return m_entries[static_cast<size_t>(m_sp - 1 - n)];
}

void XStack::pop(int ct) {
  DEMAND_MSG((ct >= 0 && ct <= m_sp), "stack underflow");
  while (ct-- > 0) {
    Entry& e = m_entries[static_cast<size_t>(--m_sp)];
    e.owned.reset();
    e.value = nullptr;
    e.type = tc_void;
  }
}

// ---------------------------------------------------------------- operators

void XOpIntField::exec(XStack& stack) const {
  const TVal* value = stack.set()->get_cell(stack.row(), m_col);
  if (value == nullptr) value = &emptyval_from_typecode(tc_int);
  stack.push(value, tc_int);
}

void XOpStringField::exec(XStack& stack) const {
  const TVal* value = stack.set()->get_cell(stack.row(), m_col);
  if (value == nullptr) value = &emptyval_from_typecode(tc_string);
  // The tag is tc_string whatever the cell holds; XOpMatch and is_true() go by the value's own
  // type instead.
  stack.push(value, tc_string);
}

XOpMatch::XOpMatch(std::string_view pattern, uint32_t flags)
    : m_regex(pattern, flags, true) {}

void XOpMatch::exec(XStack& stack) const {
  const TVal* value = stack.get(0).value;
  bool hit;
  if (value == nullptr) {
    hit = m_regex.matches("");
  } else if (value->get_type() == tc_string) {
    const char* text = static_cast<const TValString*>(value)->text();
    hit = m_regex.matches(text ? text : "");
  } else {
    hit = m_regex.matches(value->get_text());
  }
  // The match has to be finished by now, because popping deletes a value the stack owns.
  stack.pop(1);
  stack.push(std::make_unique<TValInt>(hit ? 1 : 0), tc_int);
}

// ---------------------------------------------------------------- expression

void XPression::add_op(std::unique_ptr<XOp> op) {
  if (op) m_ops.push_back(std::move(op));
}

namespace {

bool is_true(const TVal* value) {
  if (value == nullptr) return false;
  switch (value->get_type()) {
    case tc_int:
      return static_cast<const TValInt*>(value)->value() != 0;
    case tc_num:
      return static_cast<const TValNum*>(value)->value() != 0;
    case tc_string: {
      const char* text = static_cast<const TValString*>(value)->text();
      // The text "0" counts as true, whereas the integer 0 is false.
      return text != nullptr && *text != '\0';
    }
    case tc_void:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool XPression::evaluate(XStack& stack) const {
  // Whatever a previous row left behind must not leak into this one.
  stack.reset();
  for (const auto& op : m_ops) op->exec(stack);
  // Entries below the top have no say. The answer is taken before the reset, which may delete the
  // value.
  bool keep = is_true(stack.get(0).value);
  stack.reset();
  return keep;
}
