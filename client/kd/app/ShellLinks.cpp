/*
 * Turns texts from outside the program into what the shell can act on or show. ResolveLink sorts a
 * text into a path, a list or an error; its result starts as kError, so each early return after
 * add_error needs no further marking. MakeRecoveryItems and MakeCommandTip fill string resources
 * with values, and the recovery items escape theirs because they become HTML.
 */
#include "client/kd/app/ShellLinks.h"

#include <vector>

#include "client/ccore/Accounts.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"

namespace {

bool is_link_scheme(std::string_view text) {
  static constexpr std::string_view kScheme = "quarnel";
  // The scheme has 7 letters, so the colon sits at index 7; the length test comes first so that
  // text[7] exists.
  if (text.size() < 8 || text[7] != ':') return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::string fill_args(const char* tmpl, const std::string& a1, const std::string& a2) {
  StrTape tape;
  const char* argv[] = {a1.c_str(), a2.c_str()};
  tape.putwithargs(tmpl, 2, argv);
  return tape.take();
}

}  // namespace

LinkTarget ResolveLink(std::string_view text, const AccountSet* accounts) {
  LinkTarget t;
  if (!is_link_scheme(text)) {
    t.kind = LinkTarget::kPath;
    t.path = std::string(text);
    return t;
  }
  const std::string rest(text.substr(8));
  if (rest.rfind("//", 0) == 0) {
    // The last slash separates the id, so the address may hold slashes itself: in "//host/a/L12" p
    // is 8, the id text is "L12" and the server is "host/a". Requiring p > 1 rules out "//L12",
    // where the last slash is still one of the opening two.
    size_t p = rest.rfind('/');
    ID list;
    if (p > 1 && parse_whole_id(rest.c_str() + p + 1, 'L', list)) {
      std::string server = rest.substr(2, p - 2);
      // An empty address would match an account that has none.
      if (server.empty()) {
        add_error(kErrBadLink, rest.c_str());
        return t;
      }
      ID server_id = accounts != nullptr ? accounts->serverid_for_url(server) : ID();
      if (!server_id.is_valid()) {
        add_error(kErrNoAccountServer, server.c_str());
        return t;
      }
      t.kind = LinkTarget::kList;
      t.dest = DestID(server_id, list);
      return t;
    }
    add_error(kErrBadLink, rest.c_str());
    return t;
  }
  DestID dest(rest.c_str());
  // One valid half is not enough, as kList promises its users both.
  if (!dest.server.is_valid() || !dest.list.is_valid()) {
    add_error(kErrBadLink, rest.c_str());
    return t;
  }
  t.kind = LinkTarget::kList;
  t.dest = dest;
  return t;
}

std::string MakeRecoveryItems(std::string_view report) {
  std::string items;
  std::vector<std::string> lines;
  SplitLines(report, lines);
  for (const std::string& text : lines) {
    std::string_view line = text;
    if (line.empty()) continue;
    size_t c1 = line.find(',');
    if (c1 == std::string_view::npos) continue;
    size_t c2 = line.find(',', c1 + 1);
    std::string_view flag = line.substr(0, c1);
    // The id ends at the second comma, or at the end of the line if there is none. All that
    // follows belongs to the title, so "1,M1L2,Milk, eggs" keeps the title "Milk, eggs".
    std::string_view id = line.substr(c1 + 1, (c2 == std::string_view::npos ? line.size() : c2) - c1 - 1);
    std::string_view title = c2 == std::string_view::npos ? std::string_view() : line.substr(c2 + 1);
    std::string shown = (title.empty() || title == "-") ? LoadString(IDS_UNTITLED_LIST)
                                                        : std::string(title);
    const char* tmpl = LoadString(flag == "1" ? IDS_RECOVERED_OK : IDS_RECOVERED_FAILED);
    items += fill_args(tmpl, html_escape(id), html_escape(shown));
  }
  return items;
}

std::string MakeCommandTip(std::string_view prompt, bool enabled,
                           std::string_view reason) {
  // Without a line break find answers npos, and substr then takes the whole prompt.
  std::string tip(prompt.substr(0, prompt.find('\n')));
  if (!enabled && !reason.empty())
  {
    std::string why = LoadString(IDS_TIP_DISABLED);
    ReplaceAll(why, "$why$", reason);
    tip += why;
  }
  return tip;
}
