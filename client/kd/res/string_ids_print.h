// String ids of printing (texts in strings-print.txt). One
// "inline constexpr int NAME = N;" per line (the table compiler reads this
// file).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_PRINT_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_PRINT_H_

inline constexpr int IDS_PRINT_PREPARING = 395;
inline constexpr int IDS_PRINT_PAGE = 396;
inline constexpr int IDS_PRINT_CANCELLED = 397;
inline constexpr int IDS_PRINT_CAPTION = 398;
inline constexpr int IDS_ERR_CANT_PRINT = 4120;
inline constexpr int IDS_ERR_CANT_WRITE_PRINT = 4121;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_PRINT_H_
