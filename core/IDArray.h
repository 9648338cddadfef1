// IDArray<T>: the elements a list addresses by identifier (rows, columns,
// updates). The identifiers the server assigned (numbers 1..n) come first,
// then the local identifiers the client made up before posting:
//   position p < permanent_count()      holds permanent number p+1,
//   position permanent_count() + k - 1  holds local number k.
//
// Identifiers are 32-bit: 0 is invalid, bit 31 marks a local identifier,
// bits 0-29 hold the number (every operation masks with 0x3FFFFFFF). A
// number of 0 is never in range, local or not. The functions take the raw
// value; an identifier class converts to it.
//
// Ownership: the IDArray owns its elements and deletes them when they are
// replaced, popped, cleared or when it is destroyed.
// Threads: no lock; one thread at a time.

#ifndef QUARNEL_CORE_IDARRAY_H_
#define QUARNEL_CORE_IDARRAY_H_

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/IndArray.h"

namespace idarray_detail {
inline constexpr std::uint32_t kLocalBit = 0x80000000u;
inline constexpr std::uint32_t kNumberMask = 0x3FFFFFFFu;

[[noreturn]] inline void fail(const char* element, const char* op,
                              const char* file, int line, const char* cond,
                              const char* message) {
  indarray_detail::fail_in("IDArray", element, op, file, line, cond, message);
}
}  // namespace idarray_detail

template <class T>
class IDArray {
 public:
  explicit IDArray(int initial = 0, int grow = -1) : m_items(initial, grow) {}
  ~IDArray() { m_items.delete_all(); }
  IDArray(const IDArray&) = delete;
  IDArray& operator=(const IDArray&) = delete;

  static std::uint32_t number_of(std::uint32_t id) {
    return id & idarray_detail::kNumberMask;
  }
  static bool is_local(std::uint32_t id) {
    return (id & idarray_detail::kLocalBit) != 0;
  }

  // Number of positions (permanent and local).
  int size() const { return m_items.size(); }
  int permanent_count() const { return m_perm; }
  int local_top() const { return m_localTop; }
  // The positions, for walking in order (slots may be NULL).
  const IndArray<T>& items() const { return m_items; }

  // The identifier of position p.
  std::uint32_t id_at(int p) const {
    if (p + 1 <= m_perm) return static_cast<std::uint32_t>(p + 1);
    return idarray_detail::kLocalBit |
           static_cast<std::uint32_t>(p + 1 - m_perm);
  }

  bool in_range(std::uint32_t id) const {
    std::uint32_t n = number_of(id);
    if (n == 0) return false;
    return is_local(id) ? n <= static_cast<std::uint32_t>(m_localTop)
                        : n <= static_cast<std::uint32_t>(m_perm);
  }

  // REQUIRES: in_range(id) ("ID out of range").
  int irpos(std::uint32_t id) const {
    if (!in_range(id))
      idarray_detail::fail(ArrayElement<T>::name, "irpos", __FILE__, __LINE__,
                           "in_range( id )", "ID out of range");
    int n = static_cast<int>(number_of(id));
    return is_local(id) ? m_perm + n - 1 : n - 1;
  }

  // REQUIRES: in_range(id).
  T* get(std::uint32_t id) const { return m_items.get(irpos(id)); }

  // NULL when the identifier is out of range.
  T* find(std::uint32_t id) const {
    if (!in_range(id)) return nullptr;
    int pos = irpos(id);
    return pos < m_items.size() ? m_items.get(pos) : nullptr;
  }

  T* last_local() const {
    if (m_localTop == 0) return nullptr;
    return find(idarray_detail::kLocalBit |
                static_cast<std::uint32_t>(m_localTop));
  }
  T* last() const {
    return m_items.empty() ? nullptr : m_items.get(m_items.size() - 1);
  }

  // The element of id, made (new T()) when missing; a permanent number
  // beyond permanent_count() first opens empty slots before the locals,
  // a local number beyond local_top() raises it.
  // REQUIRES: number_of(id) != 0.
  T* get_or_create(std::uint32_t id) {
    return m_items.get_or_create(open_position(id, "get_or_create", false));
  }

  // Stores element under id (taking ownership), deleting the one it
  // replaces. REQUIRES: number_of(id) != 0; a local number is at most
  // local_top() + 1.
  void put(std::uint32_t id, T* element) {
    m_items.replace(open_position(id, "put", true), element);
  }

  // Sets id to the next local identifier and returns its new element.
  // Id is the raw value or an identifier class with set(number, local).
  template <class Id>
  T* new_local(Id& id) {
    std::uint32_t raw = idarray_detail::kLocalBit |
                        static_cast<std::uint32_t>(m_localTop + 1);
    if constexpr (std::is_same_v<Id, std::uint32_t>)
      id = raw;
    else
      id.set(number_of(raw), true);
    return get_or_create(raw);
  }

  // Removes and deletes the element of local number local_top(), if any.
  void pop_local() {
    if (m_localTop <= 0) return;
    int pos = m_perm + m_localTop - 1;
    if (pos < m_items.size()) m_items.remove_and_delete(pos, true);
    --m_localTop;
  }

  // Deletes every element; no permanent or local identifiers remain.
  void clear() {
    m_items.clear_and_delete();
    m_perm = 0;
    m_localTop = 0;
  }

  // Deletes every local element.
  void clear_locals() {
    while (m_items.size() > m_perm) m_items.remove_and_delete(m_perm, true);
    m_localTop = 0;
  }

 private:
  int open_position(std::uint32_t id, const char* op, bool put) {
    std::uint32_t n = number_of(id);
    if (n == 0)
      idarray_detail::fail(ArrayElement<T>::name, op, __FILE__, __LINE__,
                           "number_of( id ) != 0", "ID out of range");
    int num = static_cast<int>(n);
    if (!is_local(id)) {
      // One reallocation for the whole gap, not one per slot.
      if (m_perm < num)
        reserve_for(static_cast<long long>(m_items.size()) + num - m_perm);
      while (m_perm < num) {
        m_items.insert(m_perm, nullptr);
        ++m_perm;
      }
      return num - 1;
    }
    reserve_for(static_cast<long long>(m_perm) + num);
    if (num > m_localTop) {
      if (put && num != m_localTop + 1)
        idarray_detail::fail(ArrayElement<T>::name, op, __FILE__, __LINE__,
                             "aval == m_localTop + 1", "");
      m_localTop = num;
    }
    return m_perm + num - 1;
  }

  // Room for `need` slots. The storage grows by half again at least, so
  // that elements added one by one cost in proportion to their number.
  void reserve_for(long long need) {
    if (need <= m_items.capacity()) return;
    long long cap = std::max(need + m_items.grow_step(),
                             static_cast<long long>(m_items.capacity()) * 3 / 2);
    cap = std::min<long long>(cap, indarray_detail::kMaxCapacity - 1);
    m_items.grow(static_cast<int>(std::max(need, cap)));
  }

  IndArray<T> m_items;
  int m_perm = 0;
  int m_localTop = 0;
};

#endif  // QUARNEL_CORE_IDARRAY_H_
