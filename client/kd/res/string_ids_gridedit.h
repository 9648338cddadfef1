// String ids of the grid's in-place editing and mouse (texts in
// strings-gridedit.txt). One "inline constexpr int NAME = N;" per line (the
// table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDEDIT_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDEDIT_H_

inline constexpr int IDS_CHANGEALL_QUESTION = 114;  // "@" catalog key
inline constexpr int IDS_STRUCK_NOT_EDITABLE = 61810;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_GRIDEDIT_H_
