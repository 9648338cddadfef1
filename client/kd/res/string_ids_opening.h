// String ids of opening lists and of the template-elements dialog
// (strings-opening.txt).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_OPENING_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_OPENING_H_

inline constexpr int IDS_LIST_DOC_STRING = 128;    // "\n"-separated parts
inline constexpr int IDS_UNKNOWN_LIST = 49;        // %s the pair
inline constexpr int IDS_ITEM_COLUMN = 96;
inline constexpr int IDS_COPY_TITLED = 59;         // %s the escaped title
inline constexpr int IDS_LAST_UPDATE = 24;         // %s time, %s escaped poster
inline constexpr int IDS_FAILED_EMPTY_DOC = 61700;
inline constexpr int IDS_OPENING_LIST = 259;       // %s the title, while it is read

inline constexpr int IDW_OPEN_TEMPLATE = 75;       // answer 21: a new list from it
inline constexpr int IDW_MADE_LOCAL_COPY = 57;     // $title$ $copytitle$; answer 5 forgets
inline constexpr int IDW_NEEDS_RETRIEVE = 23;      // $title$ $update$
inline constexpr int IDW_OPEN_NEW = 191;           // $title$
inline constexpr int IDW_NEEDS_CLIPPED = 117;      // $title$
inline constexpr int IDW_OPEN_STOCK_TEMPLATE = 76; // $title$

inline constexpr int IDS_TYPE_NAMES = 2;           // one item per type code

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_OPENING_H_
