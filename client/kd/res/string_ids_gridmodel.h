// String ids of the grid's model (lines, vields, sorting, definition).
// Texts in strings-gridmodel.txt. One "inline constexpr int NAME = N;"
// per line (the table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDMODEL_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDMODEL_H_

inline constexpr int IDS_GRID_SORT_NONE = 4;
inline constexpr int IDS_GRID_SORT_HIDDEN = 5;
inline constexpr int IDS_GRID_COLPOS_WARNING = 119;  // "@" catalog key
inline constexpr int IDS_GRID_UNNAMED_COLUMN = 212;  // %d column number
inline constexpr int IDS_GRID_HIDE_UNNAMED = 213;    // %s the column's title

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDMODEL_H_
