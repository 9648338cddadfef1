// String ids of the column, sort and go-to-line dialogs, the about box, the
// log viewer and the options sheet (texts in strings-dialogs.txt).

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_DIALOGS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_DIALOGS_H_

// Log viewer.
inline constexpr int IDS_LOG_COLUMNS = 29;          // "\n"-separated
inline constexpr int IDS_LOG_SAVE_NAME = 30;        // strftime format
inline constexpr int IDS_LOG_FILE_FILTER = 31;
inline constexpr int IDS_LOG_APPEND_QUESTION = 32;
inline constexpr int IDS_LOG_MAIL_SUBJECT = 35;
inline constexpr int IDS_LOG_MAIL_SENT = 36;        // a warning id
inline constexpr int IDS_LOG_MESSAGE_CAPTION = 62;
inline constexpr int IDS_LOG_MAIL_BODY = 95;

// Options.
inline constexpr int IDS_LOG_LEVELS = 63;           // "None", then 0..7
inline constexpr int IDS_LOG_PROTOCOLS = 64;
inline constexpr int IDS_LOG_FOLDER_PROMPT = 65;

// About box.
inline constexpr int IDS_CLIENT_DESC = 80;

// Column dialogs.
inline constexpr int IDS_INSERT_POSITIONS = 94;     // first, then "%s"
inline constexpr int IDS_NAME_NEW_COLUMN = 98;
inline constexpr int IDS_CANCEL = 178;
inline constexpr int IDS_PARSE_INT = 61712;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_DIALOGS_H_
