// String ids of the menus, tips, completion, the user picker and mail
// (texts in strings-menus.txt). One "inline constexpr int NAME = N;" per
// line (the table compiler reads this file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_MENUS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_MENUS_H_

inline constexpr int IDS_PICKER_PEOPLE = 36801;  // label over the user list
// The label when the desktop's address books are offered below it.
inline constexpr int IDS_PICKER_PEOPLE_AND_BOOKS = 36802;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_MENUS_H_
