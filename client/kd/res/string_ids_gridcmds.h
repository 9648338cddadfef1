// String ids of the grid's commands, menus and printing (texts in
// strings-gridcmds.txt). One "inline constexpr int NAME = N;" per line (the
// table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDCMDS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDCMDS_H_

inline constexpr int IDS_GRID_ADD_NEW_COLUMN = 3;
inline constexpr int IDS_GRID_NOTHING_SELECTED = 14;
inline constexpr int IDS_GRID_ENTER_NAME = 97;
inline constexpr int IDS_GRID_NO_COLUMN = 115;
inline constexpr int IDS_GRID_FLAG_COLUMN = 231;
inline constexpr int IDS_GRID_ITEM_NUMBER = 237;
inline constexpr int IDS_GRID_NODRAG_WARNING = 256;   // "@" catalog key
inline constexpr int IDS_GRID_NOCLUSTER_WARNING = 260;  // "@" catalog key
inline constexpr int IDS_GRID_SORT_COMMAND = 35701;
inline constexpr int IDS_GRID_REFRESH_COMMAND = 35702;
inline constexpr int IDS_GRID_FONT_COMMAND = 35703;
inline constexpr int IDS_GRID_PASTE_DROPPED = 36901;
inline constexpr int IDS_ERR_ROW_REFUSED = 5150;
inline constexpr int IDS_ERR_COLUMN_REFUSED = 5151;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDCMDS_H_
