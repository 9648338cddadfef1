// String ids of the documents (client/kd/docs/): the document base and the
// directory document. Texts in strings-docs.txt.
#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_DOCS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_DOCS_H_

inline constexpr int IDS_ALREADY_UNDERWAY = 12;
inline constexpr int IDS_ALL_UP_TO_DATE = 47;
inline constexpr int IDS_COLUMN_N = 166;          // %d the column index plus 1
inline constexpr int IDS_DIR_DOC_TITLE = 184;
inline constexpr int IDS_SUMMARY_NOTHING_NEW = 243;  // $account$
inline constexpr int IDS_SUMMARY_FAILED = 245;
inline constexpr int IDS_RESIGN_FAILED = 247;     // %1 the list's name
inline constexpr int IDS_SUMMARY_UPDATED = 250;
inline constexpr int IDS_RESIGNED = 252;          // %1 the list's name

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_DOCS_H_
