// String ids of the grid's selection, scrolling and updates. Texts in
// strings-gridview.txt. One "inline constexpr int NAME = N;" per line (the
// table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDVIEW_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDVIEW_H_

inline constexpr int IDS_GRID_NOUN_COLUMN = 6;
inline constexpr int IDS_GRID_NOUN_CELL = 7;
inline constexpr int IDS_GRID_NOTHING = 8;
inline constexpr int IDS_GRID_SELECTED = 194;  // %s what is selected
inline constexpr int IDS_GRID_NOUN_LINE = 241;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDVIEW_H_
