// The program's settings: every section, key and default in one place.
//
// Readers go through get_config() (client/ccore/ccore_hooks.h), the
// application's CRegConfig. A text setting whose default is a string
// resource names it by def_id; one whose default depends on the folders
// (InviteMsgFile, Directories) has an empty default and the reader supplies
// it. The "Warnings" section holds the remembered warning answers
// (WarningAnswers); "Syslog" and "Tracer" belong to the core's logs.

#ifndef QUARNEL_CLIENT_KD_TEXT_SETTINGKEYS_H_
#define QUARNEL_CLIENT_KD_TEXT_SETTINGKEYS_H_

#include <string>

#include "client/kd/res/string_ids.h"

struct IntSetting {
  const char* section;
  const char* key;
  int def;
};
struct BoolSetting {
  const char* section;
  const char* key;
  bool def;
};
struct TextSetting {
  const char* section;
  const char* key;
  const char* def;  // used when def_id is 0
  int def_id;
};

namespace settings {
// Settings.
inline constexpr IntSetting kViewStateMax{"Settings", "ViewStateMax", 5};
inline constexpr TextSetting kTemplateDateFmt{"Settings", "TemplateDateFmt", "mm/dd/yyyy", 0};
inline constexpr IntSetting kDragoutMarginX{"Settings", "DragoutMarginX", 20};
inline constexpr IntSetting kDragoutMarginY{"Settings", "DragoutMarginY", 10};
inline constexpr IntSetting kAutosaveAfterIdle{"Settings", "AutosaveAfterIdle", 2000};
inline constexpr IntSetting kAutosaveAfterAny{"Settings", "AutosaveAfterAny", 30000};
inline constexpr BoolSetting kSplashScreen{"Settings", "SplashScreen", false};
inline constexpr BoolSetting kAcctWizStartup{"Settings", "AcctWizStartup", true};
inline constexpr BoolSetting kVersionCheckAuto{"Settings", "VersionCheckAuto", true};
inline constexpr BoolSetting kKeepInTray{"Settings", "KeepInTray", false};
inline constexpr BoolSetting kDebugMode{"Settings", "DebugMode", false};
inline constexpr BoolSetting kDebugMenu{"Settings", "DebugMenu", false};
inline constexpr BoolSetting kPlaySFX{"Settings", "PlaySFX", true};
inline constexpr BoolSetting kSaveAllViews{"Settings", "SaveAllViews", true};
inline constexpr BoolSetting kAutoExport{"Settings", "AutoExport", true};
// The desktop's address book; older settings kept two switches, for the
// books of another system, and either one on reads as this one on.
inline constexpr BoolSetting kEnableDesktopBook{"Settings", "EnableDesktopBook", true};
inline constexpr BoolSetting kEnableMAPIBook{"Settings", "EnableMAPIBook", true};
inline constexpr BoolSetting kEnableWABBook{"Settings", "EnableWABBook", true};
inline constexpr TextSetting kSupportEmail{"Settings", "SupportEmail", "", IDS_SUPPORT_ADDRESS};
inline constexpr TextSetting kInviteMsgFile{"Settings", "InviteMsgFile", "", 0};
inline constexpr IntSetting kMsgWrapWidth{"Settings", "MsgWrapWidth", 64};
// y in bits 8-15, x in bits 0-7.
inline constexpr IntSetting kTipOffset{"Settings", "TipOffset", (24 << 8) + 8};
inline constexpr IntSetting kAutoscrollRepeat{"Settings", "AutoscrollRepeat", 250};
inline constexpr IntSetting kAutoscrollAccelCt{"Settings", "AutoscrollAccelCt", 4};
inline constexpr IntSetting kAutoscrollMargin{"Settings", "AutoscrollMargin", 5};
inline constexpr IntSetting kAutoscrollLag{"Settings", "AutoscrollLag", 250};
inline constexpr IntSetting kMaxLabelsPerDropdown{"Settings", "MaxLabelsPerDropdown", 20};
inline constexpr IntSetting kMaxLabelsPerMenu{"Settings", "MaxLabelsPerMenu", 12};
inline constexpr IntSetting kExampleWidth{"Settings", "ExampleWidth", 24};
inline constexpr IntSetting kMaxDragWidth{"Settings", "MaxDragWidth", 600};
inline constexpr IntSetting kMaxDragHeight{"Settings", "MaxDragHeight", 50};
inline constexpr IntSetting kDragAnimSteps{"Settings", "DragAnimSteps", 6};
inline constexpr IntSetting kDragAnimTime{"Settings", "DragAnimTime", 50};
inline constexpr TextSetting kAutoscanTypes{"Settings", "AutoscanTypes", "0001000", 0};
inline constexpr IntSetting kPreviewPages{"Settings", "PreviewPages", 1};
// System.
inline constexpr TextSetting kLastVersionCheck{"System", "LastVersionCheck", "", 0};
inline constexpr IntSetting kVersionCheckDays{"System", "VersionCheckDays", 7};
// Directories (defaults made at start-up).
inline constexpr TextSetting kSystemDir{"Directories", "System", "", 0};
inline constexpr TextSetting kUserDir{"Directories", "User", "", 0};
inline constexpr TextSetting kListsDir{"Directories", "Lists", "", 0};
// Web.
inline constexpr TextSetting kVersionCheckURL{"Web", "VersionCheckURL", "", IDS_VERSION_CHECK_URL};
inline constexpr BoolSetting kAllowPlainPassword{"Web", "AllowPlainPassword", false};
// The Help menu's web pages: an empty address disables its item.
inline constexpr TextSetting kSiteURL{"Web", "SiteURL", "", IDS_WEB_MAIN};
inline constexpr TextSetting kForumsURL{"Web", "ForumsURL", "", IDS_WEB_FORUMS};
inline constexpr TextSetting kLiveSupportURL{"Web", "LiveSupportURL", "", IDS_WEB_LIVE_SUPPORT};
inline constexpr TextSetting kSupportMailURL{"Web", "SupportMailURL", "", IDS_WEB_SUPPORT_MAIL};
inline constexpr TextSetting kDownloadsURL{"Web", "DownloadsURL", "", IDS_WEB_DOWNLOADS};
inline constexpr TextSetting kFAQURL{"Web", "FAQURL", "", IDS_WEB_FAQ};
inline constexpr TextSetting kInviteURL{"Web", "InviteURL", "", IDS_WEB_INVITE};
// The page that tells of what newer clients put into a list; empty: the
// report names the entries without a link.
inline constexpr TextSetting kNewFeatureURL{"Web", "NewFeatureURL", "", 0};
// Where a missing message text is reported (an e-mail address); empty: the
// box asks nobody.
inline constexpr TextSetting kBugReportEmail{"Web", "BugReportEmail", "", 0};
// Debug.
inline constexpr BoolSetting kTraceRequests{"Debug", "TraceRequests", true};
// The section of the remembered warning answers.
inline constexpr const char* kWarningsSection = "Warnings";
}  // namespace settings

// The setting through get_config(), its default when missing.
int GetSetting(const IntSetting& s);
bool GetSetting(const BoolSetting& s);
std::string GetSetting(const TextSetting& s);

#endif  // QUARNEL_CLIENT_KD_TEXT_SETTINGKEYS_H_
