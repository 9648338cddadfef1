// String ids of the grid's painting and window (texts in
// strings-gridpaint.txt). One "inline constexpr int NAME = N;" per line
// (the table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDPAINT_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDPAINT_H_

inline constexpr int IDS_CLUSTER_EMPTY = 160;
inline constexpr int IDS_CLUSTER_DELETED = 168;
inline constexpr int IDS_CLUSTER_NEW = 172;
inline constexpr int IDS_GROUP_BUTTON_TIP = 258;
inline constexpr int IDS_CELL_CHECKED = 61800;
inline constexpr int IDS_CELL_UNCHECKED = 61801;
inline constexpr int IDS_CELL_OF = 61802;
inline constexpr int IDS_CELL_EDITOR_ROW = 61803;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDPAINT_H_
