// The page and resource ids that the frames, heads and tool bars use, in a
// namespace of their own so that they meet no other table's names. Their
// commands are in client/kd/base/command_ids.h.
#ifndef QUARNEL_CLIENT_KD_DOCS_FRAMEIDS_H_
#define QUARNEL_CLIENT_KD_DOCS_FRAMEIDS_H_

namespace fid {

// Page templates.
inline constexpr int kDirMyLists = 207;
inline constexpr int kDirUpdates = 208;
inline constexpr int kListSummary = 216;
inline constexpr int kListUsers = 217;
inline constexpr int kListPublish = 362;

// Tool bars and their bitmaps.
inline constexpr int kToolBarBase = 127;
inline constexpr int kToolBarList = 128;
inline constexpr int kToolBarDir = 129;
inline constexpr int kTabPieces = 137;

}  // namespace fid

#endif  // QUARNEL_CLIENT_KD_DOCS_FRAMEIDS_H_
