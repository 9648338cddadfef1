// The command, page and resource ids that the frames, heads and tool bars
// use, in a namespace of their own so that they meet no other table's
// names.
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

// Commands.
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileClose = 57602;
inline constexpr int kFileSave = 57603;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFilePrintDirect = 57608;
inline constexpr int kFilePrintPreview = 57609;
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditCut = 57635;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditUndo = 57643;
inline constexpr int kEditRedo = 57644;
inline constexpr int kAppAbout = 57664;
inline constexpr int kHelp = 57670;
inline constexpr int kEditClear = 278;
inline constexpr int kUndelete = 279;
inline constexpr int kDebugRedrawArea = 272;
inline constexpr int kGoto = 32780;
inline constexpr int kDitto = 269;
inline constexpr int kSelectAll = 296;
inline constexpr int kClearSelection = 297;
inline constexpr int kCheckUpdates = 32771;
inline constexpr int kCloseWindow = 32781;
inline constexpr int kGetListByRef = 32782;
inline constexpr int kListPost = 32784;
inline constexpr int kListRetrieve = 32785;
inline constexpr int kNothing32788 = 32788;
inline constexpr int kDebugTest = 32790;
inline constexpr int kTabs = 32832;
inline constexpr int kAckAll = 32833;
inline constexpr int kReset = 32836;
inline constexpr int kSaveAs = 32851;
inline constexpr int kGridSort = 35701;
inline constexpr int kGridRefresh = 35702;
inline constexpr int kGridFont = 35703;
inline constexpr int kAddNewColumn = 35921;
inline constexpr int kAddColumnStart = 35922;
inline constexpr int kLogo = 37000;
// The grid's own commands, forwarded to it.
inline constexpr int kGridFirst = 35700;
inline constexpr int kGridLast = 36399;
// The tool bar button that has no command of its own.
inline constexpr int kNoCommand = 61455;

}  // namespace fid

#endif  // QUARNEL_CLIENT_KD_DOCS_FRAMEIDS_H_
