// The grid's keyboard state: the key-down repeat counter (Home and End
// pressed twice or three times in a row go further), the navigation codes
// that keys map to, and the modifiers a key has already used up.
//
// The grid and its in-place editors share one mapper (grid_key_mapper()),
// so a Ctrl that chose Ctrl+Page Up is not also read as "add to the
// selection" by whoever moves the focus next. Times come from the caller's
// clock (GridHost::NowMs), so tests drive it with a fake one.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_KEYMAPPER_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_KEYMAPPER_H_

#include <cstdint>

// The keys the mapper knows. Other keys are any other int (the window
// passes them on offset by kGridKeyOther so they never collide).
enum GridKey : int {
  kGridKeyNone = 0,
  kGridKeyLeft = 1,
  kGridKeyRight,
  kGridKeyUp,
  kGridKeyDown,
  kGridKeyPageUp,
  kGridKeyPageDown,
  kGridKeyHome,
  kGridKeyEnd,
  kGridKeyTab,
  kGridKeyBacktab,  // Shift+Tab as some keyboards send it
  kGridKeyOther = 0x1000,
};

// Navigation codes; the editors send the same numbers as action codes.
enum NavCode : int {
  kNavNone = 0,
  kNavLeft = 4,
  kNavRight = 5,
  kNavUp = 6,
  kNavDown = 7,
  kNavPageUp = 8,
  kNavPageDown = 9,
  kNavTop = 10,        // Ctrl+Page Up
  kNavBottom = 11,     // Ctrl+Page Down
  kNavFirstVield = 12,
  kNavLastVield = 13,
  kNavFirstCell = 14,  // first line and first vield
  kNavLastCell = 15,
  kNavPrevVield = 16,  // Shift+Tab
  kNavNextVield = 17,  // Tab
  kNavAddColumn = 22,  // Ctrl+Tab
};

// GetSelectModifiers bits.
enum SelectModifier : int {
  kSelectCtrl = 1,
  kSelectShift = 2,
};

class KeyMapper {
 public:
  KeyMapper() = default;
  KeyMapper(const KeyMapper&) = delete;
  KeyMapper& operator=(const KeyMapper&) = delete;

  // Counts a key press: the same key again within double_click_ms of its
  // last press adds one, anything else starts again at 1. Answers the
  // count.
  int NoteKeyDown(int key, int64_t now_ms, int double_click_ms);
  int repeat_count() const { return m_count; }

  // The navigation code of a key with the modifiers down (kNavNone for a
  // key without one). Home and End read the repeat count: the first press
  // does nothing, the second goes to the first (last) vield, the third to
  // the first (last) cell and starts the count again. A modifier that
  // changed the code is marked consumed.
  int MapNavigationKey(int key, bool ctrl, bool shift);

  // kSelectCtrl and kSelectShift for the modifiers down and not consumed.
  int GetSelectModifiers(bool ctrl, bool shift) const;
  bool ctrl_consumed() const { return m_ctrl_consumed; }
  bool shift_consumed() const { return m_shift_consumed; }
  void ClearConsumed() { m_ctrl_consumed = m_shift_consumed = false; }
  // Forgets the last key and the marks.
  void Reset();

 private:
  int m_last_key = kGridKeyNone;
  int64_t m_last_ms = 0;
  int m_count = 0;
  bool m_ctrl_consumed = false;
  bool m_shift_consumed = false;
};

// The one mapper of the process.
KeyMapper& grid_key_mapper();

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_KEYMAPPER_H_
