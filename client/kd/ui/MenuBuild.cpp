/*
 * Fills the menus that offer lists from the directory, and maps web commands to addresses from the
 * settings. Each list menu starts with an anchor item whose id marks the menu and the start of its
 * id range: the anchor is removed and the rows get the ids after it. A Make...Query function sets
 * order and filter, first_rows picks the leading rows, and append_rows turns them into items and
 * registers which list each id stands for. CustomizeFileMenu rebuilds the pop-ups of the File menu
 * this way.
 */
#include "client/kd/ui/MenuBuild.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "client/ccore/DTSet.h"
#include "client/ccore/TQuery.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/MenuOps.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// Sorts on first_col in reverse, with titles in forward order to settle ties. Clearing first drops
// whatever the query held, so callers add their filter afterwards.
void sort_by(TQuery& query, int first_col) {
  query.clear();
  query.set_hide_struck(true);
  query.sort().add_sortfield(1, first_col, -1);
  query.sort().add_sortfield(1, kDirTitle, 1);
}

// The row's title as a menu shows it: "&" stays itself, no title reads as
// the untitled text.
std::string entry_text(const DTSet& dir, int row) {
  std::string title = dir.get_cell_text(row, kDirTitle);
  if (title.empty()) title = LoadString(IDS_UNTITLED_LIST);
  // Done after the fallback so that either text is covered: "R&D" becomes "R&&D", where a single
  // "&" would mark a shortcut letter.
  ReplaceAll(title, "&", "&&");
  return title;
}

// Registration is optional; without register_ref the menu looks the same but no id is tied to its
// list.
void register_entry(const MenuLists& lists, int id, const DestID& pair) {
  if (lists.register_ref) lists.register_ref(static_cast<unsigned>(id), pair.str());
}

// The query's first `count` rows in its order: the menus show only a few,
// so the rest of the directory is never put in order.
std::vector<int> first_rows(const DTSet& dir, const TQuery& query, std::size_t count) {
  std::vector<int> rows;
  XStack stack(&dir);
  for (int r = dir.first_row(); r >= 0; dir.next_row(r)) {
    if (query.hide_struck() && dir.get_row_state(r) != STATE_LIVE) continue;
    // An empty filter lets every row through and is not evaluated.
    if (!query.filter().empty()) {
      stack.set_row(r);
      if (!query.filter().evaluate(stack)) continue;
    }
    rows.push_back(r);
  }
  const auto less = [&](int a, int b) {
    const int c = dir.compare_rows(a, b, query.sort());
    // partial_sort does not keep the order of equal rows, so the row number decides and the menu
    // comes out the same each time.
    return c != 0 ? c < 0 : a < b;
  };
  // Fewer rows than count is normal; without the limit the middle iterator would pass the end.
  const std::size_t n = std::min(count, rows.size());
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n), rows.end(), less);
  rows.resize(n);
  return rows;
}

// Appends the query's rows from id on, up to kMenuListEntries, skipping
// pairs already in `seen`; answers how many were appended.
int append_rows(MenuModel& menu, int id, const TQuery& query, const MenuLists& lists,
                std::set<std::string>* seen) {
  int added = 0;
  // What `seen` skips comes on top of the entries shown.
  const std::size_t wanted = kMenuListEntries + (seen ? seen->size() : 0);
  // With a limit of 10 entries and 4 pairs seen, 14 rows are fetched; dropping those 4 still
  // leaves 10.
  for (int row : first_rows(*lists.dir, query, wanted)) {
    if (added == kMenuListEntries) break;
    const DestID pair = lists.dir->list_id_at(row);
    // The insert both tests and records the pair. A skipped row uses up no id, so the ids in the
    // menu stay consecutive.
    if (seen != nullptr && !seen->insert(pair.str()).second) continue;
    menu.Append(MenuItem::Command(id, entry_text(*lists.dir, row)));
    register_entry(lists, id, pair);
    ++id;
    ++added;
  }
  return added;
}

}  // namespace

void MakeRecentQuery(TQuery& query) { sort_by(query, kDirOpened); }

void MakeFrequentQuery(TQuery& query) { sort_by(query, kDirOpenct); }

void MakeTemplateQuery(TQuery& query) {
  sort_by(query, kDirOpened);
  // The operations run in the order added: the title is put on the stack, then matched against the
  // pattern.
  query.filter().add_op(std::make_unique<XOpStringField>(kDirTitle));
  query.filter().add_op(std::make_unique<XOpMatch>(LoadString(IDS_TEMPLATE_PATTERN), 0));
}

// The rows go to the end of the menu, not to the anchor's place, so items meant to follow them
// must be appended after this call. A menu without the anchor is left alone; without a directory
// it only loses the anchor.
void FillListMenu(MenuModel& menu, int anchor, TQuery& query, const MenuLists& lists) {
  const int pos = FindMenuItem(menu, anchor);
  if (pos < 0) return;
  menu.Remove(static_cast<std::size_t>(pos));
  if (lists.dir == nullptr) return;
  append_rows(menu, anchor + 1, query, lists, nullptr);
}

void BuildNewListMenu(MenuModel& menu, const MenuLists& lists) {
  const int pos = FindMenuItem(menu, cmd::kNewListAnchor);
  if (pos < 0) return;
  // Inserted at the anchor's position, the blank list stands ahead of the templates and is there
  // even without a directory.
  menu.Insert(static_cast<std::size_t>(pos),
              MenuItem::Command(cmd::kNewBlankList, LoadString(IDS_BLANK_LIST_ITEM)));
  TQuery templates;
  MakeTemplateQuery(templates);
  FillListMenu(menu, cmd::kNewListAnchor, templates, lists);
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(cmd::kAboutTemplates, LoadString(IDS_CMD_ABOUT_TEMPLATES)));
}

void CustomizeFileMenu(MenuModel& file_menu, const MenuLists& lists) {
  thread_log() << "kd: CustomizeFileMenu()\n";
  const int anchors[] = {cmd::kNewListAnchor, cmd::kRecentAnchor, cmd::kFrequentAnchor};
  for (int n = 0; n < 3; ++n) {
    // A menu without the n-th pop-up has none after it either.
    int seen = 0;
    MenuModel* sub = nullptr;
    // Only pop-ups advance seen: for n = 1 the first pop-up compares 0 and raises it to 1, and the
    // second one matches.
    for (std::size_t i = 0; i < file_menu.size() && sub == nullptr; ++i)
      if (file_menu.at(i).is_popup() && seen++ == n) sub = file_menu.at(i).sub.get();
    if (sub == nullptr) break;
    DeleteAllMenuItems(*sub);
    // A fresh anchor with no text replaces the old content, so the function can run again on a
    // menu it has already filled.
    sub->Append(MenuItem::Command(anchors[n], std::string()));
    if (n == 0) {
      BuildNewListMenu(*sub, lists);
    } else {
      TQuery query;
      if (n == 1) MakeRecentQuery(query);
      else MakeFrequentQuery(query);
      FillListMenu(*sub, anchors[n], query, lists);
    }
  }
  // Runs last, when it is settled which pop-ups stayed empty.
  GrayEmptyPopups(file_menu);
}

void BuildOpenListMenu(MenuModel& menu, const MenuLists& lists) {
  const int pos = FindMenuItem(menu, cmd::kOpenAnchor);
  if (pos < 0) return;
  menu.Remove(static_cast<std::size_t>(pos));
  if (lists.dir == nullptr) return;
  std::set<std::string> seen;
  TQuery recent;
  MakeRecentQuery(recent);
  int id = cmd::kOpenAnchor + 1;
  // The frequent lists continue the numbering: after 3 recent ones they start at the anchor plus
  // 4. Up to twice kMenuListEntries ids after the anchor may be taken, so no other command may lie
  // there.
  id += append_rows(menu, id, recent, lists, &seen);
  // An empty directory gets no separator either.
  if (id == cmd::kOpenAnchor + 1) return;
  menu.Append(MenuItem::Separator());
  TQuery frequent;
  MakeFrequentQuery(frequent);
  append_rows(menu, id, frequent, lists, &seen);
  // When every frequent list is already among the recent ones, nothing follows the separator and
  // it is taken off again.
  RemoveTrailingMenuSeparator(menu);
}

std::string WebItemAddress(int command) {
  switch (command) {
    case cmd::kWebForums: return GetSetting(settings::kForumsURL);
    case cmd::kWebLiveSupport: return GetSetting(settings::kLiveSupportURL);
    case cmd::kWebSupportMail: return GetSetting(settings::kSupportMailURL);
    case cmd::kWebDownloads: return GetSetting(settings::kDownloadsURL);
    case cmd::kWebInvite: return GetSetting(settings::kInviteURL);
    case cmd::kWebFAQ: return GetSetting(settings::kFAQURL);
    // The range test comes after the named commands, so it catches only the rest of the web range;
    // a command outside it gives an empty address.
    default:
      // The site itself and the items past the FAQ.
      if (command >= cmd::kWebFirst && command <= cmd::kWebLast) return GetSetting(settings::kSiteURL);
      return {};
  }
}
