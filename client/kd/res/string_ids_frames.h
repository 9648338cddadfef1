// String ids of the frames, heads and tool bars (client/kd/docs/). Texts
// in strings-frames.txt.
#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_FRAMES_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_FRAMES_H_

inline constexpr int IDS_PROGRESS_CONNECTING = 18;
inline constexpr int IDS_PROGRESS_ERROR = 19;
inline constexpr int IDS_PROGRESS_SUBMITTING = 20;
inline constexpr int IDS_PROGRESS_COMPLETE = 21;
inline constexpr int IDS_PROGRESS_PANE = 22;  // blanks that make the pane wide
inline constexpr int IDS_TAB_UPDATES = 41;
inline constexpr int IDS_SAVE_COPY_TITLE = 55;
inline constexpr int IDS_SAVE_COPY_FILTER = 56;
inline constexpr int IDS_TAB_PUBLISHING = 106;
inline constexpr int IDS_TAB_SUMMARY = 215;
inline constexpr int IDS_TAB_USERS = 216;

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_FRAMES_H_
