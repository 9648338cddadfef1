// String ids of the grid's pictures and viewers (texts in strings-grid.txt).
// One "inline constexpr int NAME = N;" per line (the table compiler reads
// this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRID_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRID_H_

inline constexpr int IDS_DROP_MARKER_IMAGE = 263;   // "%d,%d,%d" width, x, y
inline constexpr int IDS_GROUP_BUTTON_IMAGE = 270;  // image width

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRID_H_
