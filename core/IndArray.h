// IndArray<T>: the growable array of pointers to T that the whole program
// uses, with bounds-checked access, append, insert, remove and "put into the
// first free slot".
//
// Ownership: an IndArray does NOT own its elements; its destructor frees the
// slot storage only. A class that owns the elements calls the deleting
// operations (delete_all in its destructor, clear_and_delete, replace,
// remove_and_delete), or uses OwningIndArray, which deletes them itself.
// Elements are deleted with `delete`, texts (IndArray<const char>) with
// `delete[]`: make them with new_array_text.
//
// Every element class names itself for the failure texts, at global scope
// next to its declaration:
//   QUARNEL_ARRAY_ELEMENT(MUser);         // get_or_create makes one element
//   QUARNEL_ARRAY_ELEMENT_FILLED(MRow);   // get_or_create fills holes below
//
// Invariants: 0 <= size() <= capacity(); every slot at or beyond size() is
// NULL. A negative index is a demand failure in every operation.
//
// Threads: no lock; one thread at a time.

#ifndef QUARNEL_CORE_INDARRAY_H_
#define QUARNEL_CORE_INDARRAY_H_

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ErrorContext.h"

template <class T>
inline constexpr bool array_element_undeclared = false;

// Trait naming an element class. Declare it with the macros below.
template <class T>
struct ArrayElement {
  static_assert(array_element_undeclared<T>,
                "declare the element class with QUARNEL_ARRAY_ELEMENT(T) "
                "or QUARNEL_ARRAY_ELEMENT_FILLED(T)");
};

#define QUARNEL_ARRAY_ELEMENT(T)                         \
  template <>                                            \
  struct ArrayElement<T> {                               \
    static constexpr const char* name = "class " #T;     \
    static constexpr bool fill_down = false;             \
  }
#define QUARNEL_ARRAY_ELEMENT_FILLED(T)                  \
  template <>                                            \
  struct ArrayElement<T> {                               \
    static constexpr const char* name = "class " #T;     \
    static constexpr bool fill_down = true;              \
  }

template <>
struct ArrayElement<const char> {
  static constexpr const char* name = "char const";
  static constexpr bool fill_down = false;
};

// A NUL-terminated new[] copy, the form IndArray<const char> deletes.
inline const char* new_array_text(std::string_view text) {
  char* p = new char[text.size() + 1];
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

namespace indarray_detail {
// Capacities at or above this fail as out of memory.
inline constexpr int kMaxCapacity = 1 << 30;

template <class T>
void destroy(T* p) {
  if constexpr (std::is_same_v<std::remove_cv_t<T>, char>)
    delete[] p;
  else
    delete p;
}

// A demand failure named "<array><<element>>::<op>", e.g.
// "IndArray<class MRow>::get".
[[noreturn]] inline void fail_in(const char* array, const char* element,
                                 const char* op, const char* file, int line,
                                 const char* cond, const char* message) {
  std::string func = std::string(array) + "<" + element + ">::" + op;
  demand_failed(file, func.c_str(), __DATE__, line, cond, message);
}
}  // namespace indarray_detail

template <class T>
class IndArray {
 public:
  // Capacity `initial` (the grow step when 0); grow step `grow` (8 when
  // negative). All slots NULL.
  explicit IndArray(int initial = 0, int grow = -1) {
    m_grow = grow < 0 ? 8 : grow;
    int cap = initial > 0 ? initial : m_grow;
    grow_to(cap);
  }
  ~IndArray() = default;

  IndArray(const IndArray&) = delete;
  IndArray& operator=(const IndArray&) = delete;
  IndArray(IndArray&& other) noexcept
      : m_items(std::move(other.m_items)),
        m_count(std::exchange(other.m_count, 0)),
        m_grow(other.m_grow) {
    other.m_items.clear();
  }
  IndArray& operator=(IndArray&& other) noexcept {
    if (this != &other) {
      m_items = std::move(other.m_items);
      other.m_items.clear();
      m_count = std::exchange(other.m_count, 0);
      m_grow = other.m_grow;
    }
    return *this;
  }

  int size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  int capacity() const { return static_cast<int>(m_items.size()); }
  int grow_step() const { return m_grow; }

  // REQUIRES: 0 <= i < size() (demand failure).
  T* get(int i) const {
    if (i < 0 || i >= m_count) fail_range("get", __LINE__);
    return m_items[i];
  }
  T* operator[](int i) const { return get(i); }

  // Iteration over the slots 0..size()-1 (slots may be NULL).
  T* const* begin() const { return m_items.data(); }
  T* const* end() const { return m_items.data() + m_count; }

  // Stores p at size(); returns its index.
  int add(T* p) {
    int i = m_count;
    reach(i);
    m_items[i] = p;
    m_count = i + 1;
    return i;
  }

  // Stores p in the first NULL slot below size(), else adds it.
  int add_in_free_slot(T* p) {
    for (int i = 0; i < m_count; ++i) {
      if (m_items[i] == nullptr) {
        m_items[i] = p;
        return i;
      }
    }
    return add(p);
  }

  // Extends size() to i+1 when needed, stores p at i and returns what was
  // there (NULL for an empty slot).
  T* set(int i, T* p) {
    check_index(i, "set", __LINE__);
    extend(i);
    return std::exchange(m_items[i], p);
  }

  // set, then deletes the displaced element.
  void replace(int i, T* p) {
    check_index(i, "replace", __LINE__);
    T* old = set(i, p);
    if (old != p) indarray_detail::destroy(old);
  }

  // For i < size(): size() grows by one and p goes to i; the elements from
  // i up move one place up, or with move_last only the element at i moves,
  // to the new last place. For i >= size(): set(i, p).
  void insert(int i, T* p, bool move_last = false) {
    check_index(i, "insert", __LINE__);
    if (i >= m_count) {
      set(i, p);
      return;
    }
    reach(m_count);
    if (move_last) {
      m_items[m_count] = m_items[i];
    } else {
      std::move_backward(m_items.begin() + i, m_items.begin() + m_count,
                         m_items.begin() + m_count + 1);
    }
    m_items[i] = p;
    ++m_count;
  }

  // Removes and returns the element at i; later elements move down, or
  // with move_last the last element fills the hole. NULL (and no change)
  // for i >= size().
  T* remove(int i, bool move_last = false) {
    check_index(i, "remove", __LINE__);
    if (i >= m_count) return nullptr;
    T* p = m_items[i];
    int last = m_count - 1;
    if (move_last) {
      m_items[i] = m_items[last];
    } else {
      std::move(m_items.begin() + i + 1, m_items.begin() + m_count,
                m_items.begin() + i);
    }
    m_items[last] = nullptr;
    m_count = last;
    return p;
  }

  void remove_and_delete(int i, bool move_last = false) {
    indarray_detail::destroy(remove(i, move_last));
  }

  // Extends size() to i+1 when needed; returns the element at i and leaves
  // its slot NULL.
  T* take(int i) {
    check_index(i, "take", __LINE__);
    extend(i);
    return std::exchange(m_items[i], nullptr);
  }

  // Removes and returns the last element; NULL when empty.
  T* pop() { return m_count == 0 ? nullptr : remove(m_count - 1); }

  int count_used() const {
    return static_cast<int>(std::count_if(
        m_items.begin(), m_items.begin() + m_count,
        [](T* p) { return p != nullptr; }));
  }

  // Extends size() to i+1 when needed and returns the element at i, made
  // with `new T()` when the slot is NULL. For a FILLED element class the
  // NULL slots below i, down to the first non-NULL one, are filled too.
  T* get_or_create(int i) {
    check_index(i, "get_or_create", __LINE__);
    extend(i);
    if (m_items[i] == nullptr) m_items[i] = new T();
    if constexpr (ArrayElement<T>::fill_down) {
      for (int j = i - 1; j >= 0 && m_items[j] == nullptr; --j)
        m_items[j] = new T();
    }
    return m_items[i];
  }

  // Deletes every element; size() 0; the storage stays.
  void clear_and_delete() {
    for (int i = 0; i < m_count; ++i)
      indarray_detail::destroy(std::exchange(m_items[i], nullptr));
    m_count = 0;
  }

  // Deletes every element and frees the storage (capacity 0).
  void delete_all() {
    clear_and_delete();
    std::vector<T*>().swap(m_items);
  }

  // Reallocates to capacity n. REQUIRES: n >= size().
  void grow(int n) {
    if (n < m_count) fail_range("grow", __LINE__);
    grow_to(n);
  }

 private:
  [[noreturn]] void fail_range(const char* op, int line) const {
    indarray_detail::fail_in("IndArray", ArrayElement<T>::name, op, __FILE__,
                             line, "", "IndArray subscript out of range");
  }
  void check_index(int i, const char* op, int line) const {
    if (i < 0) fail_range(op, line);
  }
  void grow_to(int n) {
    if (n >= indarray_detail::kMaxCapacity) throw std::bad_alloc();
    std::vector<T*> items(static_cast<std::size_t>(n), nullptr);
    std::copy(m_items.begin(), m_items.begin() + m_count, items.begin());
    m_items.swap(items);
  }
  // Makes index i reachable (capacity > i).
  void reach(int i) {
    if (i >= capacity()) {
      long long want = static_cast<long long>(i) + 1 + m_grow;
      if (want >= indarray_detail::kMaxCapacity) throw std::bad_alloc();
      grow_to(static_cast<int>(want));
    }
  }
  void extend(int i) {
    if (i >= m_count) {
      reach(i);
      m_count = i + 1;
    }
  }

  std::vector<T*> m_items;  // size() is the capacity
  int m_count = 0;
  int m_grow = 8;
};

// An IndArray that owns its elements and deletes them when destroyed.
template <class T>
class OwningIndArray : public IndArray<T> {
 public:
  using IndArray<T>::IndArray;
  ~OwningIndArray() { this->delete_all(); }
  OwningIndArray(OwningIndArray&&) noexcept = default;
  OwningIndArray& operator=(OwningIndArray&& other) noexcept {
    if (this != &other) {
      this->delete_all();
      IndArray<T>::operator=(std::move(other));
    }
    return *this;
  }
};

#endif  // QUARNEL_CORE_INDARRAY_H_
