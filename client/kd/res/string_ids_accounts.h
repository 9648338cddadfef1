// String ids of the account dialogs and the account wizard (texts in
// strings-accounts.txt). One "inline constexpr int NAME = N;" per line.

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_ACCOUNTS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_ACCOUNTS_H_

inline constexpr int IDS_THIS_ACCOUNT = 54;
inline constexpr int IDS_NO_ACCOUNT_YET = 83;
inline constexpr int IDS_INVALID_EMAIL = 84;
inline constexpr int IDS_REALLY_CANCEL_SETUP = 85;
inline constexpr int IDS_ACCOUNT_AT_QUARNEL = 86;      // %s display name
inline constexpr int IDS_WIZ_BADLOGIN = 87;
inline constexpr int IDS_WIZ_NO_EXPLANATION = 88;
inline constexpr int IDS_WIZ_NOSERVER = 89;            // $expl$
inline constexpr int IDS_REALLY_NEW_ACCOUNT = 90;
inline constexpr int IDS_DEFAULT_SERVER = 91;
inline constexpr int IDS_WIZ_FINISH = 92;              // $dispname$
inline constexpr int IDS_WIZ_PWCHANGED = 93;
inline constexpr int IDS_EDIT_ACCOUNT_TITLE = 174;
inline constexpr int IDS_ENTER_ACCOUNT_TITLE = 175;
inline constexpr int IDS_CREATE_ACCOUNT_TITLE = 176;
inline constexpr int IDS_ACCOUNT_COLUMNS = 180;        // "\n"-separated
inline constexpr int IDS_CHOOSE_REPLACEMENT_TITLE = 181;
inline constexpr int IDS_NEED_ACCOUNT_NAME = 185;
inline constexpr int IDS_PASSWORDS_DIFFER = 186;
inline constexpr int IDS_NEED_PASSWORD_AGAIN = 187;
inline constexpr int IDS_NEED_SERVER_ADDRESS = 188;
inline constexpr int IDS_NEED_USER_ID = 189;
inline constexpr int IDS_MANAGE_ACCOUNTS_TITLE = 217;
inline constexpr int IDS_OK = 234;
inline constexpr int IDS_REALLY_REMOVE_ACCOUNT = 235;  // %1 account name

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_ACCOUNTS_H_
