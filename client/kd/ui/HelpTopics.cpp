/*
 * Maps a help topic to its page file by a linear search of one table. A topic matches by its name
 * or, for entries with a menu command, by that command's context number written as text.
 */
#include "client/kd/ui/HelpTopics.h"

#include <utility>

#include "client/kd/base/command_ids.h"

namespace help {

namespace {

constexpr int kContextBase = 0x10000;

struct Entry {
  std::string_view topic;
  int command;  // the Help menu item that opens it; 0 for none
  const char* page;
};

constexpr Entry kTopics[] = {
    {kIndex, 0, "index.html"},
    {kOverview, cmd::kHelpOverview, "overview.html"},
    {kLists, 0, "lists.html"},
    {kSharing, 0, "sharing.html"},
    {kAccounts, 0, "accounts.html"},
    {kTemplates, cmd::kAboutTemplates, "templates.html"},
    {kTroubleshooting, 0, "troubleshooting.html"},
};

}  // namespace

// Command 100, for example, gives "65636".
std::string CommandTopic(int command) { return std::to_string(kContextBase + command); }

std::string PageOf(std::string_view topic) {
  for (const Entry& e : kTopics) {
    if (e.topic == topic) return e.page;
    // Entries with command 0 have no menu item and match by name alone.
    if (e.command != 0 && CommandTopic(e.command) == topic) return e.page;
  }
  return "index.html";
}

}  // namespace help
