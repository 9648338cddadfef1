// The help topics: every name a window, dialog, pane link or Help menu
// command gives to ShowHelpTopic, and the page of the System folder's "help"
// that holds it. One table, so that the names and the pages cannot drift
// apart; windows and dialogs name their topic (CKDDialog::HelpTopic).
//
// Threads: any.

#ifndef QUARNEL_CLIENT_KD_UI_HELPTOPICS_H_
#define QUARNEL_CLIENT_KD_UI_HELPTOPICS_H_

#include <string>
#include <string_view>

namespace help {

inline constexpr std::string_view kIndex = "index";
inline constexpr std::string_view kOverview = "overview";
inline constexpr std::string_view kLists = "lists";
inline constexpr std::string_view kSharing = "sharing";
inline constexpr std::string_view kAccounts = "accounts";
inline constexpr std::string_view kTemplates = "templates";
inline constexpr std::string_view kTroubleshooting = "troubleshooting";

// The topic of a Help menu command (the Overview and About Templates
// items), as its context number: 0x10000 + the command, in decimal.
std::string CommandTopic(int command);

// The page file of topic: a name above or a command's context number;
// anything else gives the contents page, "index.html".
std::string PageOf(std::string_view topic);

}  // namespace help

#endif  // QUARNEL_CLIENT_KD_UI_HELPTOPICS_H_
