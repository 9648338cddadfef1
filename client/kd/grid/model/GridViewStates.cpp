// The view states per undo step and their shared vield sets.
#include "client/kd/grid/model/GridViewStates.h"

#include <algorithm>
#include <utility>

#include "core/ElementTree.h"

int GridViewStates::VieldSetCount() const {
  return static_cast<int>(std::count_if(
      m_sets.begin(), m_sets.end(),
      [](const auto& s) { return s != nullptr; }));
}

// Searches from the end, so the latest of several matching sets wins. make() runs only when none
// matches, which spares building a set that is already kept.
int GridViewStates::FindOrKeepVieldSet(
    const std::function<bool(const CKDGVieldState&)>& matches,
    const std::function<CKDGVieldState()>& make) {
  for (int i = static_cast<int>(m_sets.size()) - 1; i >= 0; --i) {
    const auto& set = m_sets[static_cast<size_t>(i)];
    if (set != nullptr && matches(*set)) return i;
  }
  auto set = std::make_unique<CKDGVieldState>(make());
  // A freed slot is reused.
  auto slot = std::find(m_sets.begin(), m_sets.end(), nullptr);
  if (slot != m_sets.end()) {
    *slot = std::move(set);
    return static_cast<int>(slot - m_sets.begin());
  }
  m_sets.push_back(std::move(set));
  return static_cast<int>(m_sets.size()) - 1;
}

// The map is ordered by step, so begin() is the lowest number, taken as the oldest. With steps 3,
// 4 and 5 noted and max 2, step 3 goes. A max below 1 counts as 1.
void GridViewStates::Note(int step, CKDGViewState state, int max) {
  m_states[step] = std::move(state);
  int excess = size() - std::max(1, max);
  if (excess <= 0) return;
  std::vector<int> freed;
  while (excess-- > 0) {
    freed.push_back(m_states.begin()->second.vield_state);
    m_states.erase(m_states.begin());
  }
  // Checked after all the erasures, so that a set shared by two dropped steps counts as unused.
  // The slot is emptied rather than erased, because the remaining states refer to their sets by
  // index.
  for (int set : freed) {
    if (set < 0 || static_cast<size_t>(set) >= m_sets.size()) continue;
    const bool used = std::any_of(
        m_states.begin(), m_states.end(),
        [set](const auto& kv) { return kv.second.vield_state == set; });
    if (!used) m_sets[static_cast<size_t>(set)].reset();
  }
}

const CKDGViewState* GridViewStates::Find(int step) const {
  auto it = step >= 0 ? m_states.find(step) : m_states.end();
  return it == m_states.end() ? nullptr : &it->second;
}

const CKDGVieldState* GridViewStates::VieldSet(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_sets.size()) return nullptr;
  return m_sets[static_cast<size_t>(index)].get();
}
