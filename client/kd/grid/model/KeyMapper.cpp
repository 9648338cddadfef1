/*
 * Turns key presses into navigation codes. NoteKeyDown has to run before MapNavigationKey for each
 * press, since Home and End pick their code from the count it leaves. MapNavigationKey in turn
 * records which modifiers it spent, and GetSelectModifiers leaves those out until ClearConsumed or
 * Reset.
 */
#include "client/kd/grid/model/KeyMapper.h"

int KeyMapper::NoteKeyDown(int key, int64_t now_ms, int double_click_ms) {
  // A clock that has stepped back fails the last test, so a negative gap never passes as a quick
  // repeat.
  if (key == m_last_key && m_count > 0 && now_ms - m_last_ms <= double_click_ms &&
      now_ms >= m_last_ms) {
    ++m_count;
  } else {
    m_count = 1;
  }
  m_last_key = key;
  m_last_ms = now_ms;
  return m_count;
}

int KeyMapper::MapNavigationKey(int key, bool ctrl, bool shift) {
  int code = kNavNone;
  bool used_ctrl = false;
  bool used_shift = false;
  switch (key) {
    case kGridKeyLeft: code = kNavLeft; break;
    case kGridKeyRight: code = kNavRight; break;
    case kGridKeyUp: code = kNavUp; break;
    case kGridKeyDown: code = kNavDown; break;
    case kGridKeyPageUp:
      code = ctrl ? kNavTop : kNavPageUp;
      used_ctrl = ctrl;
      break;
    case kGridKeyPageDown:
      code = ctrl ? kNavBottom : kNavPageDown;
      used_ctrl = ctrl;
      break;
    case kGridKeyHome:
    case kGridKeyEnd: {
      const bool home = key == kGridKeyHome;
      if (ctrl) {
        code = home ? kNavFirstCell : kNavLastCell;
        used_ctrl = true;
      } else if (m_count == 2) {
        code = home ? kNavFirstVield : kNavLastVield;
      } else if (m_count >= 3) {
        code = home ? kNavFirstCell : kNavLastCell;
        // With the count at 0 the next press cannot extend the run, however quick: a fourth Home
        // counts as 1 and maps to nothing.
        m_count = 0;
      }
      break;
    }
    case kGridKeyTab:
      // Ctrl wins over Shift, so with both down Shift stays unconsumed.
      if (ctrl) {
        code = kNavAddColumn;
        used_ctrl = true;
      } else if (shift) {
        code = kNavPrevVield;
        used_shift = true;
      } else {
        code = kNavNextVield;
      }
      break;
    case kGridKeyBacktab:
      code = kNavPrevVield;
      used_shift = shift;
      break;
    default:
      break;
  }
  if (code != kNavNone) {
    // Marks accumulate over calls; a later key that uses no modifier does not clear them.
    m_ctrl_consumed = m_ctrl_consumed || used_ctrl;
    m_shift_consumed = m_shift_consumed || used_shift;
  }
  return code;
}

int KeyMapper::GetSelectModifiers(bool ctrl, bool shift) const {
  return (ctrl && !m_ctrl_consumed ? kSelectCtrl : 0) |
         (shift && !m_shift_consumed ? kSelectShift : 0);
}

void KeyMapper::Reset() {
  m_last_key = kGridKeyNone;
  m_last_ms = 0;
  m_count = 0;
  ClearConsumed();
}

KeyMapper& grid_key_mapper() {
  static KeyMapper mapper;
  return mapper;
}
