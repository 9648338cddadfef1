// The ids the journeys work the program by: prompts (the string or page
// id a question goes through the prompter with), wizard pages, controls
// and commands, as the program's own headers name them.
#ifndef QUARNEL_TESTS_E2E_JOURNEY_IDS_H_
#define QUARNEL_TESTS_E2E_JOURNEY_IDS_H_

#include <string>

namespace e2e::ids {

// The account wizard: its prompt is its first page.
inline constexpr int kWizard = 228;
inline constexpr int kPageStart = 228;
inline constexpr int kPageStartSniff = 326;
inline constexpr int kPageCheckMail = 230;
inline constexpr int kPageDetails = 231;
inline constexpr int kPageCheckFailed = 232;
inline constexpr int kPageFinish = 235;
inline constexpr int kPageCancelled = 236;
inline constexpr int kChecking = 325;  // the account check's dialog
inline constexpr int kRadioHaveAccount = 1090;
inline constexpr int kRadioNoAccount = 1092;
inline constexpr int kNoStartupCheck = 1099;
inline constexpr int kEmailEdit = 1089;
inline constexpr int kPasswordEdit = 1094;
inline constexpr int kServerEdit = 1088;
inline const std::string kBack = "#12323";
inline const std::string kNext = "#12324";
inline const std::string kFinish = "#12325";
inline const std::string kOk = "#1";
inline const std::string kCancel = "#2";

// Commands, pages and controls of the windows.
inline constexpr int kCmdNewBlankList = 36500;
inline constexpr int kCmdOptions = 281;
inline constexpr int kCmdViewLog = 302;
inline constexpr int kCmdAccounts = 32787;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileClose = 57602;
inline constexpr int kSaveAs = 32851;
inline constexpr int kCmdOpenList = 57601;
inline constexpr int kOpenListDialog = 40;
inline constexpr int kCmdCloseWindow = 32781;
inline constexpr int kPageUpdates = 208;
inline constexpr int kUpdatesPane = 1013;
inline constexpr int kPageSummary = 216;
inline constexpr int kTitleEdit = 1037;
inline constexpr int kCmdPost = 32784;
inline constexpr int kCmdRetrieve = 32785;
inline constexpr int kCmdGetListByRef = 32782;
inline constexpr int kCmdCheckUpdates = 32771;
inline constexpr int kCmdFileNew = 57600;  // the tool bar's New, with its drop-down
inline constexpr int kCmdAddNewColumn = 35921;
inline constexpr int kEditUndo = 57643;
inline constexpr int kEditRedo = 57644;
// The recovery report is a box without a string id.
inline constexpr int kRecoveryReport = 0;
inline constexpr int kSaveCopyDialog = 55;
inline constexpr int kOptionsSheet = 214;
inline constexpr int kLogDialog = 224;
inline constexpr int kLogSaveDialog = 31;
inline constexpr int kLogAppendQuestion = 32;
inline constexpr int kLogFileLevel = 1063;
inline constexpr int kLogFolder = 1014;
inline constexpr int kLogList = 1076;
inline constexpr int kSaveLog = 1072;

// Lists from templates: the template elements dialog and its boxes, the
// add-column dialog, the warnings of opening a template.
inline constexpr int kWhatTemplateDialog = 222;
inline constexpr int kWhatUsers = 1060;
inline constexpr int kWhatStructure = 1057;
inline constexpr int kWhatData = 1058;
inline constexpr int kWhatRemember = 1061;
inline constexpr int kAddColumnDialog = 354;
inline constexpr int kAddColumnKind = 1062;
inline constexpr int kAddColumnName = 1063;
inline constexpr int kAddColumnAdd = 1100;
inline constexpr int kAddColumnPosition = 1064;
// The grid's sort dialog: its first key and that key's directions.
inline constexpr int kCmdSort = 35701;
inline constexpr int kSortDialog = 223;
inline constexpr int kSortFirstKey = 1062;
inline constexpr int kSortFirstAscending = 1065;
inline constexpr int kSortFirstDescending = 1066;
// Closing a posted list with changes asks whether to post them.
inline constexpr int kNeedsPostQuestion = 27;
inline constexpr int kOpenTemplateWarning = 75;
inline constexpr int kAnswerNewFromTemplate = 21;

// Lists shared through the server: the directory's and the list's
// commands, the Updates page and the questions of opening and resigning.
inline constexpr int kCmdGetHeadersOnly = 306;
inline constexpr int kCmdAckOne = 32834;
inline constexpr int kCmdAckAll = 32833;
inline constexpr int kCmdResignKeepCopy = 313;
inline constexpr int kOpenNewWarning = 191;
inline constexpr int kNeedsRetrieveQuestion = 23;
inline constexpr int kResignWarning = 60;

// The account dialogs.
inline constexpr int kCheckAccount = 204;
inline constexpr int kManageAccounts = 205;
inline constexpr int kEditAccount = 209;
inline constexpr int kRemoveAccountQuestion = 235;
inline constexpr int kAccountNew = 1038;
inline constexpr int kAccountEdit = 1015;
inline constexpr int kAccountRemove = 1041;
inline constexpr int kAccountCheck = 139;
inline constexpr int kEditName = 1018;
inline constexpr int kEditServer = 1021;
inline constexpr int kEditUser = 1022;
inline constexpr int kEditDisplay = 1023;
inline constexpr int kEditPassword = 1019;
inline constexpr int kEditPasswordAgain = 1020;
inline constexpr int kCheckPane = 1002;
inline constexpr int kAskPassword = 226;
inline constexpr int kAskPasswordEdit = 1014;
inline constexpr int kAskPasswordRemember = 1081;

// What a failed request says (the error box's prompt is the error code).
inline constexpr int kErrUnknownList = 101;
inline constexpr int kErrCantReachServer = 1002;
inline constexpr int kErrCancelled = 1004;
inline constexpr int kErrBadLink = 1005;
inline constexpr int kErrNoAccountOnServer = 1006;
inline constexpr int kErrPasswordChanged = 112;
inline constexpr int kErrReaderCantUpdate = 102;
inline constexpr int kChangeAllQuestion = 114;

// A list window's Users and Publishing pages.
inline constexpr int kPageUsers = 217;
inline constexpr int kPagePublish = 362;
inline constexpr int kManagersEdit = 1033;
inline constexpr int kEditorsEdit = 1031;
inline constexpr int kReadersEdit = 1035;
inline constexpr int kManagersButton = 1034;
inline constexpr int kEditorsButton = 1032;
inline constexpr int kReadersButton = 1036;
inline constexpr int kUsersPane = 1111;
inline constexpr int kPublishCheck = 1099;
inline constexpr int kReadLevel = 1062;
inline constexpr int kEditLevel = 1063;
inline constexpr int kManageLevel = 1064;
inline constexpr int kVisitorsPane = 1110;
inline constexpr int kWebPane = 1112;
inline constexpr int kCmdCopyWebUrl = 32800;
inline constexpr int kCmdCopyInvitation = 32801;
inline constexpr int kRemoveSelfQuestion = 118;
inline constexpr int kWebUrlCopied = 33403;  // the box after Copy web address
inline constexpr int kMessageText = 365;     // the invitation's dialog
inline constexpr int kMessageTextEdit = 1014;
inline constexpr int kWebNameDialog = 366;  // Change web name
inline constexpr int kWebNameEdit = 1014;
// Why a command is off.
inline constexpr int kReasonNotEditor = 116;

// The address book's user picker.
inline constexpr int kSelectUsers = 161;

// Get List by Reference.
inline constexpr int kGetListDialog = 211;
inline constexpr int kGetListEmail = 1027;
inline constexpr int kGetListRefName = 1026;

inline std::string control(int id) { return "#" + std::to_string(id); }

}  // namespace e2e::ids

#endif  // QUARNEL_TESTS_E2E_JOURNEY_IDS_H_
