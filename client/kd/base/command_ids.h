// The desktop's command ids, each named once: the menus, tool bars, tray
// menu and accelerators send them, the frames, the grid and the
// application carry them out. The numbers are kept as they are: the
// string tables (a command's prompt is the string of its id), the help
// pages (0x10000 + id) and the end-to-end tests rely on them.
//
// Threads: any; plain constants.
#ifndef QUARNEL_CLIENT_KD_UI_COMMAND_IDS_H_
#define QUARNEL_CLIENT_KD_UI_COMMAND_IDS_H_

namespace cmd {

// ------------------------------------------------------------ file
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileClose = 57602;
inline constexpr int kFileSave = 57603;
inline constexpr int kFilePrintSetup = 57606;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFilePrintDirect = 57608;
inline constexpr int kFilePrintPreview = 57609;
inline constexpr int kSaveAs = 32851;
inline constexpr int kCloseWindow = 32781;
inline constexpr int kGetListByRef = 32782;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;

// ------------------------------------------------------------ edit
inline constexpr int kEditCut = 57635;
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditDelete = 278;
inline constexpr int kEditUndelete = 279;
inline constexpr int kEditDitto = 269;
inline constexpr int kEditUndo = 57643;
inline constexpr int kEditRedo = 57644;
inline constexpr int kEditSelectAll = 296;
inline constexpr int kEditClearSelection = 297;
inline constexpr int kEditGoto = 32780;
inline constexpr int kAddNewColumn = 35921;

// ------------------------------------------------------------ view
inline constexpr int kTabs = 32832;
inline constexpr int kReset = 32836;
inline constexpr int kResetSort = 32838;

// ------------------------------------------------------------ the grid's
// The grid's own commands lie in [kGridFirst, kGridLast]; a frame
// forwards them to its grid.
inline constexpr int kGridFirst = 35700;
inline constexpr int kGridLast = 36399;
inline constexpr int kViewSort = 35701;
inline constexpr int kViewRefresh = 35702;
inline constexpr int kViewFont = 35703;
inline constexpr int kViewGroupingLines = 35801;
inline constexpr int kViewDeletedItems = 35802;
inline constexpr int kViewHideColumn = 35803;
inline constexpr int kViewRestoreColumn = 35804;
inline constexpr int kViewOpenAllGroups = 35805;
inline constexpr int kViewCloseAllGroups = 35806;
// The column menu: its first entry is the placeholder the grid replaces
// as the menu opens.
inline constexpr int kSortAscending = 35810;
inline constexpr int kSortDescending = 35811;
inline constexpr int kGroupByFirst = 35812;
inline constexpr int kGroupByLast = 35829;
inline constexpr int kOriginallyEntered = 35830;
inline constexpr int kShowAsFirst = 35831;
inline constexpr int kShowAsLast = 35849;
inline constexpr int kRename = 35861;
inline constexpr int kAlignCenter = 35863;
inline constexpr int kAlignLeft = 35864;
inline constexpr int kAlignRight = 35865;
inline constexpr int kFit = 35866;
inline constexpr int kShrink = 35867;
inline constexpr int kLock = 35868;
inline constexpr int kHide = 35869;
inline constexpr int kShowHiddenFirst = 35870;
inline constexpr int kShowHiddenLast = 35899;
inline constexpr int kDeleteColumn = 35920;
// The add-column drop-down's first entry ("START") and the columns after.
inline constexpr int kInsertColumnFirst = 35922;
inline constexpr int kInsertColumnLast = 35999;

// ------------------------------------------------------------ lists
inline constexpr int kCheckUpdates = 32771;
inline constexpr int kGetHeadersOnly = 306;
inline constexpr int kGetUpdatedLists = 308;
inline constexpr int kListPost = 32784;
inline constexpr int kListRetrieve = 32785;
inline constexpr int kAckOne = 32834;
inline constexpr int kAckAll = 32833;
inline constexpr int kUnacknowledge = 32835;
inline constexpr int kResignKeepCopy = 313;

// ------------------------------------------------------------ application
inline constexpr int kMyLists = 32774;
inline constexpr int kAccounts = 32787;
inline constexpr int kOptions = 281;
inline constexpr int kViewLog = 302;
inline constexpr int kViewAppFiles = 303;
inline constexpr int kViewListFiles = 312;
inline constexpr int kCheckVersion = 359;
inline constexpr int kQuickAccountSetup = 332;
// Opens the list of the last "list:" link (CKDAppLinks::SetLinkedList).
inline constexpr int kOpenLinkedList = 32850;
// Commands only "app:" links name (AppCommandNames).
inline constexpr int kCopyWebUrl = 32800;
inline constexpr int kGenSample = 32801;
inline constexpr int kChangeRef = 32802;

// ------------------------------------------------------------ help
inline constexpr int kHelpOverview = 301;
inline constexpr int kHelp = 57670;
// The web items open an address from the "Web" settings; the Help menu
// shows 315-322, the range reaches 330.
inline constexpr int kWebFirst = 315;
inline constexpr int kWebSite = 315;
inline constexpr int kWebNews = 316;
inline constexpr int kWebForums = 317;
inline constexpr int kWebLiveSupport = 318;
inline constexpr int kWebSupportMail = 319;
inline constexpr int kWebDownloads = 320;
inline constexpr int kWebInvite = 321;
inline constexpr int kWebFAQ = 322;
inline constexpr int kWebLast = 330;

// ------------------------------------------------------------ debugging
inline constexpr int kDebugShowRedrawArea = 272;
inline constexpr int kDebugTest = 32790;
// A menu command that does nothing on purpose.
inline constexpr int kNothing32788 = 32788;

// ------------------------------------------------------------ dynamic
// The list pop-ups are filled as they open, each entry with an id after
// its anchor's (kMenuListEntries at most, client/kd/MenuBuild.h).
inline constexpr int kNewBlankList = 36500;
inline constexpr int kNewListAnchor = 36501;    // template entries after it
inline constexpr int kNewListLast = 36590;      // the last template entry
inline constexpr int kAboutTemplates = 36599;
inline constexpr int kRecentAnchor = 36400;     // recently opened after it
inline constexpr int kFrequentAnchor = 36450;   // frequently opened after it
inline constexpr int kOpenAnchor = 36600;       // the Open drop-down's after it
inline constexpr int kOpenLast = 36699;

// ------------------------------------------------------------ tool bar
// The logo at the tool bar's end, and the button with no command of its
// own.
inline constexpr int kLogo = 37000;
inline constexpr int kNoCommand = 61455;

}  // namespace cmd

#endif  // QUARNEL_CLIENT_KD_UI_COMMAND_IDS_H_
