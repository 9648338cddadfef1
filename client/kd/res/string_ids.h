// String ids: the one place where code names the ids of the string table
// (client/kd/res/strings.txt). Every constant here must have a text there,
// or the build fails.
//
// Keep one "inline constexpr int NAME = N;" per line (the table compiler
// reads this file). Add new ids in the group of the piece that uses them.

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_H_

// Error texts: an error code's message format is kErrorFormatBase + code.
constexpr int kErrorFormatBase = 3000;

// Application shell.
inline constexpr int IDS_MISSING_MESSAGE = 25;
inline constexpr int IDS_SUPPORT_ADDRESS = 34;
inline constexpr int IDS_VERSION_CHECK_URL = 99;
inline constexpr int IDS_NO_MAIL_PROGRAM = 169;
inline constexpr int IDS_APP_NAME = 177;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_H_
