// The grid's key mapping: navigation codes, the repeat counter on a fake
// clock and the modifiers a key uses up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/kd/grid/model/KeyMapper.h"

namespace {

// Plays key presses with made-up times into a KeyMapper and compares the navigation code and the
// modifiers left for selecting. Every press in the table goes through the same four calls, and
// their order matters: old marks are cleared, the press is noted for the repeat count, the key is
// mapped, and only then are the modifiers read, because mapping is what uses them up. The second
// test leaves out the clearing to show how long a mark lasts.
constexpr int kDoubleClick = 500;

struct Press {
  int key;
  bool ctrl;
  bool shift;
  // The gap is measured from the press before, not from the first of the run: Home at 0, 400 and
  // 800 counts as three, although 800 is more than 500 from the start. A gap of 501 begins a new
  // run.
  int64_t at_ms;
  int code;       // expected navigation code
  // Leaves out a modifier the key has used up: Ctrl+Shift+End expects Shift alone.
  int modifiers;  // expected GetSelectModifiers with the same keys down
};

struct Sequence {
  const char* name;
  std::vector<Press> presses;
};

TEST(KeyMapperTest, MapsKeysAndCountsRepeats) {
  const Sequence sequences[] = {
      {"Home once does nothing",
       {{kGridKeyHome, false, false, 0, kNavNone, 0}}},
      {"Home twice within the time goes to the first vield, three times to "
       "the first cell, and the count starts again",
       {{kGridKeyHome, false, false, 0, kNavNone, 0},
        {kGridKeyHome, false, false, 400, kNavFirstVield, 0},
        {kGridKeyHome, false, false, 800, kNavFirstCell, 0},
        {kGridKeyHome, false, false, 900, kNavNone, 0},
        {kGridKeyHome, false, false, 1000, kNavFirstVield, 0}}},
      {"Home again after the double-click time counts as a first press",
       {{kGridKeyHome, false, false, 0, kNavNone, 0},
        {kGridKeyHome, false, false, 501, kNavNone, 0},
        {kGridKeyHome, false, false, 900, kNavFirstVield, 0}}},
      {"another key between breaks the run",
       {{kGridKeyHome, false, false, 0, kNavNone, 0},
        {kGridKeyDown, false, false, 50, kNavDown, 0},
        {kGridKeyHome, false, false, 100, kNavNone, 0}}},
      {"End the same way",
       {{kGridKeyEnd, false, false, 0, kNavNone, 0},
        {kGridKeyEnd, false, false, 100, kNavLastVield, 0},
        {kGridKeyEnd, false, false, 200, kNavLastCell, 0}}},
      {"Ctrl+Home and Ctrl+End go to the corners at once and use up Ctrl",
       {{kGridKeyHome, true, false, 0, kNavFirstCell, 0},
        {kGridKeyEnd, true, true, 5000, kNavLastCell, kSelectShift}}},
      {"Ctrl+Page Up uses up Ctrl, so the selection does not grow",
       {{kGridKeyPageUp, true, false, 0, kNavTop, 0},
        {kGridKeyPageDown, true, false, 5000, kNavBottom, 0}}},
      {"plain moves keep both modifiers",
       {{kGridKeyPageUp, false, true, 0, kNavPageUp, kSelectShift},
        {kGridKeyDown, true, true, 5000, kNavDown, kSelectCtrl | kSelectShift},
        {kGridKeyLeft, false, false, 9000, kNavLeft, 0}}},
      {"Tab, Shift+Tab and Ctrl+Tab",
       {{kGridKeyTab, false, false, 0, kNavNextVield, 0},
        {kGridKeyTab, false, true, 5000, kNavPrevVield, 0},
        {kGridKeyTab, true, false, 9000, kNavAddColumn, 0}}},
      {"a key without a code changes no mark",
       {{kGridKeyOther + 'A', true, true, 0, kNavNone,
         kSelectCtrl | kSelectShift}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    // A new mapper for each sequence, so no repeat count carries over from the one before.
    KeyMapper mapper;
    for (size_t i = 0; i < s.presses.size(); ++i) {
      SCOPED_TRACE(i);
      const Press& p = s.presses[i];
      mapper.ClearConsumed();
      mapper.NoteKeyDown(p.key, p.at_ms, kDoubleClick);
      EXPECT_EQ(mapper.MapNavigationKey(p.key, p.ctrl, p.shift), p.code);
      EXPECT_EQ(mapper.GetSelectModifiers(p.ctrl, p.shift), p.modifiers);
    }
  }
}

TEST(KeyMapperTest, ConsumedMarksLastUntilCleared) {
  KeyMapper mapper;
  mapper.NoteKeyDown(kGridKeyPageDown, 0, kDoubleClick);
  // The code itself is not needed here; the call is made for its side effect of using up Ctrl.
  mapper.MapNavigationKey(kGridKeyPageDown, true, false);
  // An editor asks later in the same key press: still used up.
  EXPECT_EQ(mapper.GetSelectModifiers(true, false), 0);
  mapper.ClearConsumed();
  EXPECT_EQ(mapper.GetSelectModifiers(true, false), kSelectCtrl);
}

}  // namespace
