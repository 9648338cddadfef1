// String ids of the desktop keyring's notices (texts in
// strings-keyring.txt). One "inline constexpr int NAME = N;" per line.

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_KEYRING_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_KEYRING_H_

inline constexpr int IDS_KEYRING_STORE_FAILED = 4590;  // $account$ $why$

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_KEYRING_H_
