// String ids of the list document and its request tasks
// (strings-listdoc.txt).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_LISTDOC_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_LISTDOC_H_

// Numbers for looking up the list document's texts in the string table. LoadString takes just the
// number, so one used here can't also serve a different text in another area's header. The notes
// beside the constants name the places a caller must fill, so a text and its callers have to
// change together.
inline constexpr int IDS_UNTITLED_LIST_TITLE = 1;
inline constexpr int IDS_NEW_LIST_TITLE = 38;
inline constexpr int IDS_UNTITLED_TEMPLATE = 17;
inline constexpr int IDS_TEMPLATE_WORD = 150;
inline constexpr int IDS_LOCAL_COPY_TITLE = 61;  // %s the title

inline constexpr int IDS_REASON_ALL_POSTED = 11;
inline constexpr int IDS_REASON_ALL_SAVED = 13;
inline constexpr int IDS_REASON_NOT_POSTED = 15;
inline constexpr int IDS_REASON_ALL_ACKNOWLEDGED = 16;
inline constexpr int IDS_REASON_STOCK_TEMPLATE = 79;
inline constexpr int IDS_REASON_READER = 116;
inline constexpr int IDS_READER_KEEPS_CHANGES = 36401;  // %1 the title

inline constexpr int IDW_NEEDS_POST = 27;              // $title$
inline constexpr int IDW_LOCAL_WITH_USERS = 28;        // $title$
inline constexpr int IDW_LOCAL_WITH_VISITORS = 107;    // $title$
inline constexpr int IDW_RESIGN = 60;                  // $title$
inline constexpr int IDW_UNDO_SAVED = 219;             // $title$
inline constexpr int IDW_LOST_NEW = 164;               // $title$
inline constexpr int IDW_UNKNOWNS = 81;                // $elmsgs$
// The arguments aren't interchangeable: the first two go in encoded and the third escaped.
inline constexpr int IDS_UNKNOWN_ITEM = 82;            // %1 %2 encoded, %3 escaped

// Texts for one operation can differ in their arguments: %1 and $account$ are noted here, none for
// IDS_POST_FAILED, so code that picks by outcome must fill each text's own places.
inline constexpr int IDS_POST_OK = 251;                // %1, $account$
inline constexpr int IDS_POST_FAILED = 246;
inline constexpr int IDS_GET_OK = 249;
inline constexpr int IDS_GET_FAILED = 244;             // %1, $account$
inline constexpr int IDS_GET_NOTHING = 242;
inline constexpr int IDS_UPDATE_OK = 253;
inline constexpr int IDS_UPDATE_FAILED = 248;
inline constexpr int IDS_UPDATE_NOTHING = 112;
inline constexpr int IDS_UPDATE_PARTIAL = 113;
inline constexpr int IDS_POST_CANCELLED = 254;
inline constexpr int IDS_GET_CANCELLED = 257;
inline constexpr int IDS_UPDATE_REPLACED = 36405;      // %1 how many
inline constexpr int IDS_UPDATE_INTO_DELETED = 36406;  // %1 how many

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_LISTDOC_H_
