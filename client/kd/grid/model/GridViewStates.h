// GridViewStates.h: what the grid shows at each undo step, kept to show it
// again after an undo or redo: the editor's cell, the selections and the
// vields' saved states, the steps' equal vield states shared in one kept
// set. Only the newest steps stay, and a set no kept step uses is freed.
//
// Ownership: a plain value; the grid holds one and says what matches.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIEWSTATES_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIEWSTATES_H_

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/Boolset.h"

class ElementTree;

// What the grid notes per undo step to show it again: the editor's cell,
// the saved vields' set (an index into the kept sets) and the selections.
struct CKDGViewState {
  int line = -1;
  int vield = -1;
  int vield_state = -1;
  Boolset rows;
  Boolset columns;
  BoolsetGrid cells;
};
// One kept set of saved vield states.
using CKDGVieldState = std::vector<std::unique_ptr<ElementTree>>;

class GridViewStates {
 public:
  int size() const { return static_cast<int>(m_states.size()); }
  bool Has(int step) const { return m_states.count(step) != 0; }
  // The vield sets still kept.
  int VieldSetCount() const;

  // The index of the newest kept set that matches; else of make()'s set,
  // kept in the first freed slot or at the end.
  int FindOrKeepVieldSet(
      const std::function<bool(const CKDGVieldState&)>& matches,
      const std::function<CKDGVieldState()>& make);
  // The state of step, replacing an older one; then the oldest steps go
  // until at most max (at least 1) stay, and the sets only they used.
  void Note(int step, CKDGViewState state, int max);
  // NULL when the step was not noted (or went).
  const CKDGViewState* Find(int step) const;
  // NULL when freed or out of range.
  const CKDGVieldState* VieldSet(int index) const;

 private:
  std::map<int, CKDGViewState> m_states;
  std::vector<std::unique_ptr<CKDGVieldState>> m_sets;  // NULL: freed
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIEWSTATES_H_
