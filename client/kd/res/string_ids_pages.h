// String ids of the directory pages, the list pages and their two dialogs
// (texts in strings-pages.txt).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_PAGES_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_PAGES_H_

// Updates page.
inline constexpr int IDS_UPDATES_STATUS = 42;     // "New from\nUpdated by"
inline constexpr int IDS_UPDATES_REPORT = 43;     // $errors$ $checked$ $account$ $currows$ $oldrows$
inline constexpr int IDS_UPDATES_NEVER_CHECKED = 44;
inline constexpr int IDS_UPDATES_LIST_ROW = 45;   // $status$ and $key$ of every column
inline constexpr int IDS_UPDATES_NO_ROWS = 46;
inline constexpr int IDS_UPDATES_ERRORS = 51;     // $errnoun$ $errrows$
inline constexpr int IDS_UPDATES_ERROR_ROW = 52;  // $errmsg$ $expl$
inline constexpr int IDS_UPDATES_ERROR_NOUN = 53;
inline constexpr int IDS_UPDATES_REMOVED = 36402;     // %1 the title
inline constexpr int IDS_UPDATES_REMOVED_BY = 36403;  // %1 the title, %2 who
inline constexpr int IDS_UPDATES_LEFT_ROW = 36404;    // $text$

// Publishing page and its dialogs.
inline constexpr int IDS_MESSAGE_READY = 109;
inline constexpr int IDS_NOT_YET_KNOWN = 110;

// Users page.
inline constexpr int IDW_REMOVE_SELF = 118;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_PAGES_H_
