// ListDir.cpp: the engine's globals (folders, the one directory, start-up
// and shutdown), then the directory: its slots and lookups, following the
// open lists, applying server summaries, its file, and at start-up the
// folder scans and the recovery of automatic checkpoints.
#include "client/ccore/ListDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "client/ccore/KList.h"
#include "client/ccore/xmllist.h"
#include "core/ElementHandler.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/fileutils.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// Null ends the array. It holds addresses only, so it may name grammars that are defined further
// down.
const ElementGrammar* const kListdirChildren[] = {&eg_include, &eg_exclude,
                                                  &eg_summary, nullptr};

// Empty until the matching setter runs. The getters stop the program on an empty value instead of
// handing out a wrong folder, so the folders must be set before the directory is loaded or
// scanned.
std::optional<std::string> g_systemdir;
std::optional<std::string> g_userdir;
std::optional<std::string> g_listfiledir;
std::unique_ptr<ListDir> g_listdir;

// Uses lstat because stat would follow the link and describe its target. A path that can't be
// examined counts as no link.
bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string pair_text(const DestID& pair) {
  return pair.is_ok() ? pair.str() : std::string("no destid");
}

// The folder of a file path, with its trailing "/".
std::string folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return full_dir_path("");
  return full_dir_path(path.substr(0, slash + 1));
}

// Both paths are made canonical, so links and ".." don't mislead the text comparison, and both end
// in "/", so "/lists2" is not taken to lie inside "/lists". A folder counts as inside itself.
bool inside_folder(const std::string& folder, const std::string& parent) {
  std::string f = canonical_file_path(folder);
  std::string p = canonical_file_path(parent);
  if (f.empty() || p.empty()) return false;
  if (f.back() != '/') f += '/';
  if (p.back() != '/') p += '/';
  return f.compare(0, p.size(), p) == 0;
}

// Strips line ends at both ends but leaves spaces, which may belong to a path: a line end, "/a b"
// and another line end give "/a b".
std::string trim_line_ends(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  size_t start = text.find_first_not_of("\r\n");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// What the directory file held, applied only once it parsed whole.
struct ListdirContent {
  std::vector<scandir_t> dirs;
  std::vector<std::unique_ptr<ElementTree>> summaries;
};

// Collects the children of the root element into the content object and touches no directory.
// Summaries are kept as trees for load to import later; include and exclude elements become folder
// entries in file order.
class EHlistdir : public ElementHandler {
 public:
  explicit EHlistdir(ListdirContent& content) : m_content(content) {}

  std::unique_ptr<ElementHandler> createChild(const char* name) override {
    for (const ElementGrammar* g : {&eg_summary, &eg_include, &eg_exclude})
      if (std::strcmp(name, g->name) == 0)
        return std::make_unique<TreeElementHandler>(name, g, nullptr);
    return std::make_unique<UnknownElementHandler>();
  }

  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override {
    if (auto* tree = dynamic_cast<TreeElementHandler*>(child.get())) {
      // The tree is taken out before the child is handed to the base at the end, since the child
      // is moved away there.
      std::unique_ptr<ElementTree> node = tree->takeTree();
      if (node && node->is_a(eg_summary)) {
        m_content.summaries.push_back(std::move(node));
      } else if (node) {
        // An element without text counts as an empty path, and an empty path adds no folder.
        std::string path = trim_line_ends(node->text() ? node->text() : "");
        if (!path.empty())
          m_content.dirs.push_back({node->is_a(eg_include), path});
      }
    }
    ElementHandler::endChild(std::move(child), name);
  }

 private:
  ListdirContent& m_content;
};

class EHlistdirRoot : public EHroot {
 public:
  explicit EHlistdirRoot(ListdirContent& content) : m_content(content) {}
  std::unique_ptr<ElementHandler> createDocumentHandler(const char*) override {
    return std::make_unique<EHlistdir>(m_content);
  }
  const char* rootName() const override { return eg_listdir.name; }

 private:
  ListdirContent& m_content;
};

}  // namespace

const ElementGrammar eg_include = {"include", nullptr, nullptr};
const ElementGrammar eg_exclude = {"exclude", nullptr, nullptr};
const ElementGrammar eg_listdir = {"listdir", nullptr, kListdirChildren};

// ------------------------------------------------------------ globals

void set_systemdir(std::string_view dir) { g_systemdir = full_dir_path(dir); }
void set_userdir(std::string_view dir) { g_userdir = full_dir_path(dir); }
void set_listfiledir(std::string_view dir) {
  g_listfiledir = full_dir_path(dir);
}

const std::string& get_systemdir() {
  DEMAND_MSG(g_systemdir.has_value(),
             "trying to get global systemdir before it's assigned");
  return *g_systemdir;
}
const std::string& get_userdir() {
  DEMAND_MSG(g_userdir.has_value(),
             "trying to get global userdir before it's assigned");
  return *g_userdir;
}
const std::string& get_listfiledir() {
  DEMAND_MSG(g_listfiledir.has_value(),
             "trying to get global listfiledir before it's assigned");
  return *g_listfiledir;
}
bool has_userdir() { return g_userdir.has_value(); }

ListDir& syslistdir() {
  DEMAND_MSG(g_listdir != nullptr,
             "trying to get global syslistdir before it's assigned");
  return *g_listdir;
}
ListDir* current_listdir() { return g_listdir.get(); }

// Gives 0 when there is no directory, where syslistdir would stop the program.
int32_t current_top_account_id() {
  return g_listdir != nullptr ? g_listdir->top_account_id() : 0;
}
// A plain move assignment would store the new pointer before destroying the old object. With the
// reset first, current_listdir gives null while the old directory's destructor runs.
void set_syslistdir(std::unique_ptr<ListDir> dir) {
  // The old directory goes first, so that lists it unlinks see no other.
  g_listdir.reset();
  g_listdir = std::move(dir);
}

// The folders must be set before this call, as the scan in startup reads them. The directory
// object is made before the write check and taken away again if the check fails, so after a false
// result current_listdir gives null.
bool ccore_startup(EngineServices services) {
  install_engine_services(std::move(services));
  set_syslistdir(std::make_unique<ListDir>());
  if (!can_write_listfiledir()) {
    thread_log() << "ccore: can't create files in " << get_listfiledir()
                 << "\n";
    set_syslistdir(nullptr);
    return false;
  }
  syslistdir().startup();
  return true;
}

// The directory is saved while the user folder is still known, and the folders are cleared last. A
// failed save is logged but does not hold up the shutdown.
void ccore_shutdown() {
  if (g_listdir != nullptr && !g_listdir->save())
    thread_log() << "ccore: couldn't save the list directory\n";
  g_listdir.reset();
  g_systemdir.reset();
  g_userdir.reset();
  g_listfiledir.reset();
}

int compare_client_version(std::string_view text) {
  static const int kMine[4] = {1, 0, 15, 1};
  int theirs[4] = {0, 0, 0, 0};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 4 && p < end; ++i) {
    unsigned value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc()) break;
    theirs[i] = static_cast<int>(std::min(value, 255u));
    p = next;
    if (p < end && *p == '.') ++p;
    else break;
  }
  for (int i = 0; i < 4; ++i)
    if (theirs[i] != kMine[i]) return theirs[i] < kMine[i] ? -1 : 1;
  return 0;
}

std::string make_view_filename(const DestID& pair) {
  return get_userdir() + pair.str() + ".qnl";
}

// Entries are matched to files by comparing path text, so one file must have one spelling. The
// weak form also works when the last parts of the path don't exist yet; on an error the plain full
// path is used.
std::string canonical_file_path(std::string_view path) {
  std::string full = full_path(path);
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(full, ec);
  if (ec) return full;
  std::string out = p.string();
  // weakly_canonical keeps a trailing "/" of a folder; so do we.
  return out.empty() ? full : out;
}

// ------------------------------------------------------------ ListDir

ListDir::ListDir() = default;

// The directory does not own the open lists, and they may outlive it. Each linked list is told
// that it is no longer listed, so it does not count on an entry that is gone.
ListDir::~ListDir() {
  for (auto& s : m_summaries) {
    if (s && s->mylist != nullptr) {
      s->mylist->m_listed = false;
      s->mylist = nullptr;
    }
  }
}

ListSummary* ListDir::first_summary(int& pos) const {
  pos = -1;
  return next_summary(pos);
}

// Empty slots are passed over: with slots A, empty, C and pos 0, the next call gives C and sets
// pos to 2. At the end pos is the slot count, so a further call gives null again.
ListSummary* ListDir::next_summary(int& pos) const {
  for (int i = pos + 1; i < count_slots(); ++i) {
    if (m_summaries[i]) {
      pos = i;
      return m_summaries[i].get();
    }
  }
  pos = count_slots();
  return nullptr;
}

std::vector<int32_t> ListDir::account_ids() const {
  std::vector<int32_t> ids;
  int pos = 0;
  for (ListSummary* s = first_summary(pos); s != nullptr; s = next_summary(pos))
    ids.push_back(s->account_id);
  return ids;
}

int32_t ListDir::top_account_id() const {
  int32_t top = 0;
  for (int32_t id : account_ids()) top = std::max(top, id);
  return top;
}

// Counts filled slots only, so the result can be smaller than count_slots. Use count_slots for
// loops over rows.
int ListDir::count_summaries() const {
  int n = 0;
  for (const auto& s : m_summaries) n += s != nullptr;
  return n;
}

ListSummary& ListDir::need_summary_at(int row) const {
  ListSummary* s = summary_at(row);
  DEMAND_MSG(s != nullptr, "empty summary requested by row");
  return *s;
}

// A row out of range gives null, which lets find_summary pass on the -1 of find_row without a test
// of its own.
ListSummary* ListDir::summary_at(int row) const {
  if (row < 0 || row >= count_slots()) return nullptr;
  return m_summaries[row].get();
}

int ListDir::find_row(const DestID& pair) const {
  for (int i = 0; i < count_slots(); ++i)
    if (m_summaries[i] && m_summaries[i]->get_destid() == pair) return i;
  return -1;
}

// An entry linked to this very object wins; the pair is tried only for a list that no entry is
// linked to.
int ListDir::find_row_of_list(const KList* list) const {
  for (int i = 0; i < count_slots(); ++i)
    if (m_summaries[i] && m_summaries[i]->mylist == list) return i;
  if (!list->get_destid().is_ok()) return -1;
  // Another open list's entry is never this list's.
  int row = find_row(list->get_destid());
  return row >= 0 && m_summaries[row]->mylist == nullptr ? row : -1;
}

int ListDir::find_by_filename(std::string_view filename) const {
  // Entries without a local file have an empty name, so an empty name must match nothing or it
  // would find one of them.
  if (filename.empty()) return -1;
  for (int i = 0; i < count_slots(); ++i)
    if (m_summaries[i] && m_summaries[i]->filename == filename) return i;
  return -1;
}

ListSummary* ListDir::find_summary(const DestID& pair) const {
  return summary_at(find_row(pair));
}

KList* ListDir::open_list_of(const DestID& pair) const {
  ListSummary* s = find_summary(pair);
  return s != nullptr ? s->mylist : nullptr;
}

std::string ListDir::filename_of(const DestID& pair) const {
  ListSummary* s = find_summary(pair);
  return s != nullptr ? s->filename : std::string();
}

int32_t ListDir::account_of(const DestID& pair) const {
  ListSummary* s = find_summary(pair);
  return s != nullptr ? s->account_id : 0;
}

// The title itself counts as number 1. With "Plan" and "Plan (#4)" in the directory, "Plan" gives
// 5; with no match at all the result is 1. Gaps are not filled.
int ListDir::next_title_number(std::string_view title) const {
  int top = 0;
  for (const auto& s : m_summaries) {
    if (!s || s->title.compare(0, title.size(), title) != 0 ||
        s->title.size() < title.size())
      continue;
    std::string_view rest = std::string_view(s->title).substr(title.size());
    if (rest.empty()) {
      top = std::max(top, 1);
      continue;
    }
    // " (#n)" exactly.
    if (rest.size() < 5 || rest.substr(0, 3) != " (#" || rest.back() != ')')
      continue;
    // Cuts off the three characters in front and the closing bracket: " (#12)" has 6 characters,
    // so 2 are taken from offset 3, which gives "12".
    std::string_view digits = rest.substr(3, rest.size() - 4);
    int n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the brackets completely and be above 0, so "4a" or "0" does not count.
    if (ec == std::errc() && p == digits.data() + digits.size() && n > 0)
      top = std::max(top, n);
  }
  return top + 1;
}

int ListDir::add_summary(std::unique_ptr<ListSummary> summary) {
  int row = count_slots();
  m_summaries.push_back(std::move(summary));
  // A negative position means none was given, and the entry goes last. The new entry is already in
  // the vector and is counted too: after 3 others it gets position 4. Positions start at 1, rows
  // at 0.
  if (m_summaries[row]->pos < 0) m_summaries[row]->pos = count_summaries();
  announce(kAnnoRowAdded, row);
  return row;
}

int ListDir::add_summary_from_list(KList* list) {
  auto s = std::make_unique<ListSummary>();
  // The link is set first because update_from_list has no list argument and must find the list
  // through the entry.
  s->mylist = list;
  list->m_listed = true;
  s->update_from_list();
  return add_summary(std::move(s));
}

// Empties the slot but keeps it in the vector, so the row numbers of other entries stay valid.
// Positions do close up: erasing position 2 of 1 to 4 turns 3 and 4 into 2 and 3. Nothing is
// announced here; a caller whose listeners must know does that itself.
void ListDir::erase_slot(int row) {
  ListSummary& s = need_summary_at(row);
  if (s.mylist != nullptr) {
    s.mylist->m_listed = false;
    s.mylist = nullptr;
  }
  int pos = s.pos;
  if (pos >= 1)
    for (auto& o : m_summaries)
      if (o && o.get() != &s && o->pos > pos) --o->pos;
  m_summaries[row].reset();
}

// REQUIRES: a filled slot whose list is not open. The deletion is announced before the move of
// positions, both after the slot has been emptied.
void ListDir::drop_summary_at(int row) {
  DEMAND_MSG(row != -1, "releasing orphan transient summary");
  DEMAND_MSG(need_summary_at(row).mylist == nullptr, "m_mylist == NULL");
  erase_slot(row);
  announce(kAnnoRowDeleted, row);
  announce(kAnnoRowsMoved, 1);
}

// The checks and the file come first and the entry goes last: if the list is open or its file
// can't be renamed, the directory is left as it was. The file is turned into a backup, not erased.
// The view file is removed without a look at the result.
bool ListDir::remove_list(const DestID& pair) {
  int row = find_row(pair);
  std::string text = pair_text(pair);
  if (row < 0) {
    add_error(kErrNotInDirectory, text.c_str());
    return false;
  }
  ListSummary& s = need_summary_at(row);
  if (s.mylist != nullptr) {
    add_error(kErrListOpen, text.c_str());
    return false;
  }
  if (!s.filename.empty() && file_exists(s.filename) &&
      !rename_to_backup(s.filename)) {
    add_error(kErrCantDeleteFile, s.filename.c_str());
    return false;
  }
  if (has_userdir()) remove_file(make_view_filename(pair));
  drop_summary_at(row);
  return true;
}

bool ListDir::update_from_list(KList* list) {
  // Entries are keyed by pair: a list without one has none.
  if (!list->get_destid().is_ok()) return false;
  // The link is tried before the pair, so a list whose pair has changed since still finds its own
  // entry.
  int row = -1;
  for (int i = 0; i < count_slots() && row < 0; ++i)
    if (m_summaries[i] && m_summaries[i]->mylist == list) row = i;
  if (row < 0 && list->get_destid().is_ok()) {
    row = find_row(list->get_destid());
    if (row >= 0)
      DEMAND_MSG(m_summaries[row]->mylist == nullptr,
                 "summary has opened list, but not this one");
  }
  // A list that was just posted keeps the entry it had as a local list.
  if (row < 0 && list->m_earlier_local.is_ok()) {
    // An earlier entry that is linked to some open list is left alone, and the list then gets a
    // new entry.
    int earlier = find_row(list->m_earlier_local);
    if (earlier >= 0 && m_summaries[earlier]->mylist == nullptr) row = earlier;
  }
  if (row < 0) {
    add_summary_from_list(list);
    return true;
  }
  ListSummary& s = *m_summaries[row];
  s.mylist = list;
  list->m_listed = true;
  bool changed = s.update_from_list();
  if (changed) announce(kAnnoRowValues, row);
  return changed;
}

void ListDir::update_from_open_lists() {
  for (int i = 0; i < count_slots(); ++i) {
    ListSummary* s = m_summaries[i].get();
    if (s && s->mylist != nullptr && s->mylist->is_listed() &&
        s->update_from_list())
      announce(kAnnoRowValues, i);
  }
}

// True when the entry stays in the directory. A temporary list loses its entry on closing; a list
// without an entry is only logged and marked as not listed.
bool ListDir::list_closing(KList* list) {
  int row = -1;
  for (int i = 0; i < count_slots() && row < 0; ++i)
    if (m_summaries[i] && m_summaries[i]->mylist == list) row = i;
  if (row < 0) {
    thread_log() << "ListDir::list_closing" << " for list "
                 << list->get_id_text() << " not in the directory\n";
    list->m_listed = false;
    return false;
  }
  ListSummary& s = *m_summaries[row];
  if (list->is_temp()) {
    // The link is cut before drop_summary_at, which demands an entry without an open list.
    s.mylist = nullptr;
    list->m_listed = false;
    drop_summary_at(row);
    return false;
  }
  // The last values are taken from the list while the link still stands; once mylist is null the
  // entry has no way to reach them.
  if (list->is_listed() && s.update_from_list())
    announce(kAnnoRowValues, row);
  s.mylist = nullptr;
  list->m_listed = false;
  return true;
}

// Turns a temporary list into a listed one. It is refused when the list has no valid pair or when
// another object already has that pair open, because an entry can link to one open list only.
bool ListDir::resolve_temp_list(KList* list) {
  DEMAND_MSG(list->is_temp(), "pList->is_temp()");
  if (!list->get_destid().is_ok()) return false;
  int row = find_row(list->get_destid());
  if (row >= 0 && m_summaries[row]->mylist != nullptr &&
      m_summaries[row]->mylist != list) {
    thread_log() << "ListDir::resolve_temp_list"
                 << "got by ref into a list that's already open\n";
    return false;
  }
  // Cleared only after the refusals above, so a refused list stays temporary.
  list->m_temp = false;
  if (row < 0) {
    add_summary_from_list(list);
    return true;
  }
  ListSummary& s = *m_summaries[row];
  s.mylist = list;
  list->m_listed = true;
  s.active = true;
  if (s.update_from_list()) announce(kAnnoRowValues, row);
  return true;
}

// Compares the pointer and never looks into the list, so unlike list_closing it takes no last
// values and leaves the list's own mark alone.
void ListDir::forget_list(const KList* list) {
  for (auto& s : m_summaries)
    if (s && s->mylist == list) s->mylist = nullptr;
}

// The common frame of the setters below: finds the entry by pair and runs the change on it. False
// means only that there is no such entry; a value that was already set still gives true, though
// the change may then announce nothing.
template <typename Change>
bool ListDir::set_flag(const DestID& pair, Change&& change) {
  const int row = find_row(pair);
  if (row < 0) return false;
  change(*m_summaries[row], row);
  return true;
}

bool ListDir::set_active(const DestID& pair, bool active) {
  return set_flag(pair, [&](ListSummary& s, int row) {
    if (s.active == active) return;
    s.active = active;
    // The argument runs the other way round from the flag: 0 stands for active, 1 for inactive.
    announce(kAnnoRowState, row, active ? 0 : 1);
  });
}

bool ListDir::set_new(const DestID& pair, bool is_new) {
  return set_flag(pair, [&](ListSummary& s, int row) {
    if (s.is_new == is_new) return;
    s.is_new = is_new;
    announce(kAnnoRowValues, row, is_new ? 1 : 0);
  });
}

bool ListDir::note_opened(const DestID& pair, bool reset) {
  return set_flag(pair, [&](ListSummary& s, int row) {
    // A reset clears both the count and the time, as if the list had never been opened; otherwise
    // one opening is added and stamped with the present time.
    if (reset) {
      s.open_count = 0;
      s.opened = UTCtime();
    } else {
      ++s.open_count;
      s.opened = UTCtime::now();
    }
    announce(kAnnoRowValues, row);
  });
}

bool ListDir::set_template(const DestID& pair, int32_t value) {
  return set_flag(pair, [&](ListSummary& s, int row) {
    if (s.template_value == value) return;
    s.template_value = value;
    announce(kAnnoRowValues, row);
  });
}

// Moves one entry and shifts those in between by one, so no position is used twice. Going from 5
// to 2 turns 2, 3, 4 into 3, 4, 5; going from 2 to 5 turns 3, 4, 5 into 2, 3, 4.
bool ListDir::set_pos(const DestID& pair, int32_t pos) {
  return set_flag(pair, [&](ListSummary& s, int) {
    const int32_t old = s.pos;
    if (old == pos) return;
    for (auto& o : m_summaries) {
      if (!o || o.get() == &s) continue;
      if (pos < old && o->pos >= pos && o->pos <= old - 1) ++o->pos;
      else if (pos > old && o->pos >= old + 1 && o->pos <= pos) --o->pos;
    }
    s.pos = pos;
    announce(kAnnoRowsMoved, 0);
  });
}

void ListDir::set_autoscan_type(int drive_type, bool on) {
  if (drive_type >= 0 && drive_type < kDriveTypes) m_autoscan[drive_type] = on;
}

bool ListDir::autoscan_type(int drive_type) const {
  return drive_type >= 0 && drive_type < kDriveTypes && m_autoscan[drive_type];
}

// Keeps one entry per folder: a second call for the same path only switches it between include and
// exclude, so the last call wins.
void ListDir::set_scandir(bool include, std::string_view folder) {
  std::string path = full_dir_path(folder);
  for (auto& d : m_scandirs) {
    if (d.path == path) {
      d.include = include;
      return;
    }
  }
  m_scandirs.push_back({include, path});
}

// Matches the folder's exact path only. Folders below it are still kept out of a recursive scan,
// because the scan does not descend through the excluded one.
bool ListDir::is_excluded(const std::string& folder) const {
  for (const auto& d : m_scandirs)
    if (!d.include && d.path == folder) return true;
  return false;
}

void ListDir::add_scan_folder_of(std::string_view filename) {
  std::string folder = folder_of(filename);
  if (!autoscan_type(drive_type(folder))) return;
  // Folders below the list folder need no entry, since scan_all walks that tree recursively
  // anyway.
  if (inside_folder(folder, get_listfiledir())) return;
  // An exclude entry also ends the search here, so a folder that was excluded is not brought back
  // by a list being used in it.
  for (const auto& d : m_scandirs)
    if (d.path == folder) return;
  thread_log() << "ccore: adding " << folder << " to scan directory list\n";
  m_scandirs.push_back({true, folder});
}

// Takes over the summary and returns true when the directory changed. For a pair that is already
// known, a summary from the file is dropped, so the first one in the file wins, while one from the
// server is merged into the entry.
bool ListDir::apply_summary(std::unique_ptr<ListSummary> summary,
                            bool from_file) {
  DestID pair = summary->get_destid();
  if (!summary->list_id.is_valid() || !summary->server_id.is_valid()) {
    thread_log() << "ccore: updating from summary with invalid list ID - "
                    "ignored\n";
    return false;
  }
  int row = find_row(pair);
  if (row < 0) {
    add_summary(std::move(summary));
    return true;
  }
  if (from_file) {
    thread_log() << "ccore: second summary of " << pair.str()
                 << " in the directory file - dropped\n";
    return false;
  }
  if (!m_summaries[row]->update_from_server(*summary)) return false;
  announce(kAnnoRowValues, row);
  return true;
}

// Each tree is handled by itself: one that is no summary or can't be imported is skipped and the
// rest still apply. The announcement is sent after a failure too, so listeners learn that the
// answer is dealt with. An empty answer counts as success.
bool ListDir::apply_getsummary(SummaryAnswer& answer) {
  if (answer.result == ListOp::ok) {
    if (!answer.server_id.is_valid() || answer.server_id.is_local()) {
      thread_log() << "ccore: summary answer without a server id - ignored\n";
    } else {
      for (auto& tree : answer.trees) {
        if (!tree || !tree->is_a(eg_summary)) continue;
        auto s = std::make_unique<ListSummary>();
        if (!s->import_tree(*tree, SummarySource::server)) continue;
        // Account, server and time come from the answer, not from the tree. The server id must be
        // in place before apply_summary, which finds the entry by the pair of server and list.
        s->account_id = answer.account_id;
        s->server_id = answer.server_id;
        s->is_new = true;
        s->checked = answer.time;
        apply_summary(std::move(s), false);
      }
    }
  }
  answer.trees.clear();
  announce(kAnnoSummariesApplied, answer.account_id);
  return answer.result == ListOp::ok || answer.result == ListOp::empty;
}

// Builds the entry by loading the list itself: the load is expected to leave an entry for the
// list, and the demand below stops the program if it did not. False means that the file did not
// load.
bool ListDir::regen_summary(const std::string& filename) {
  KListClaim list = KListClaim::make_new();
  bool ok;
  {
    // A file that does not load is logged, not reported to the user.
    ErrorStack dropped;
    ErrorClaim claim(dropped);
    ok = list->load(filename);
  }
  if (ok) {
    int row = find_row_of_list(list.get());
    DEMAND_MSG(row >= 0, "missing regenerated summary");
    ListSummary& s = *m_summaries[row];
    // Marks the entry as accounted for, so the last pass of scan_all does not treat its file as
    // missing.
    s.seen = true;
    s.opened = UTCtime();
    s.open_count = 0;
    // A file now holds one list only: an entry that named it for another
    // pair has lost its file.
    for (auto& other : m_summaries)
      if (other && other.get() != &s && other->mylist == nullptr &&
          other->filename == s.filename) {
        other->filename.clear();
        other->saved = UTCtime();
      }
    if (!list->get_savedas().empty() &&
        list->get_savedas() != list->get_filename())
      thread_log() << "ccore: list file name changed from "
                   << list->get_savedas() << " to " << list->get_filename()
                   << "\n";
  }
  return ok;
}

// Decides what a file means that holds an already known pair: 0 when there is no entry or the
// entry names this very file, -1 when the known file still counts, which makes this one a copy,
// and 1 when the file seems to have been renamed. The entry itself is not changed.
int ListDir::check_moved(const DestID& pair, const std::string& filename) {
  int row = find_row(pair);
  if (row < 0) return 0;
  ListSummary& s = *m_summaries[row];
  if (s.filename == filename) return 0;
  // The known file was already met in this scan, so there is no need to open it again.
  if (s.seen) return -1;
  if (!s.filename.empty() && file_exists(s.filename)) {
    // The known file still holds the list: the new one is a copy.
    MList probe;
    bool holds;
    {
      // Errors from reading the known file go to a local stack and vanish with it: a file that
      // can't be read just means that it no longer holds the list.
      ErrorStack dropped;
      ErrorClaim claim(dropped);
      holds = read_list_file(probe, s.filename) && probe.get_destid() == pair;
    }
    if (holds) return -1;
  }
  thread_log() << "ccore: list file apparently renamed from " << s.filename
               << " to " << filename << " - may keep DestID " << pair.str()
               << "\n";
  return 1;
}

// The file is parsed into a separate content object first, and only a complete parse is applied,
// so a damaged file can't leave half its entries in the directory.
bool ListDir::load() {
  std::string path = get_userdir() + kFileName;
  if (!file_exists(path) && file_exists(backup_name(path))) {
    // Earlier versions could lose the file in a save cut short.
    thread_log() << "ccore: " << path << " missing - reading its backup\n";
    path = backup_name(path);
  }
  std::FILE* file = open_regular_file(path);
  if (file == nullptr) {
    // Copied at once, because the calls that follow may change errno.
    int err = errno;
    if (err == ENOENT) {
      thread_log() << "ccore: list file '" << path << "' not found\n";
    } else {
      set_windows_error(path, err);
    }
    return false;
  }
  ListdirContent content;
  bool ok;
  {
    // Closes the file at the end of this block, before the rename below.
    FileCloser closer(file);
    FileTransIO io(file, nullptr, path);
    EHlistdirRoot root(content);
    Transaction session(io);
    ok = session.go(root);
  }
  if (!ok) {
    thread_log() << "ccore: list directory file " << path << " refused\n";
    // A system error says nothing about the content, so the file then stays in place. Otherwise it
    // is moved aside, so that the next save does not write over it.
    if (thread_errors().last_code() != kErrSystem) {
      std::string aside = path + ".broken";
      if (::rename(path.c_str(), aside.c_str()) == 0)
        thread_log() << "ccore: moved it to " << aside << "\n";
    }
    return false;
  }
  for (const auto& d : content.dirs) set_scandir(d.include, d.path);
  for (auto& tree : content.summaries) {
    auto s = std::make_unique<ListSummary>();
    if (s->import_tree(*tree, SummarySource::file))
      apply_summary(std::move(s), true);
  }
  return true;
}

// Slots that are empty or lack a valid list id are not written. Scan folders are written in their
// present order, with include or exclude as the element name.
bool ListDir::save() {
  std::string path = get_userdir() + kFileName;
  std::optional<SafeFile> file = safe_create(path);
  if (!file) return false;
  {
    FileTape tape(file->file(), false);
    write_xml_declaration(tape);
    write_start_tag(tape, eg_listdir, nullptr, {ElementItem::newline()});
    for (const auto& d : m_scandirs)
      write_element(tape, d.include ? eg_include : eg_exclude, d.path.c_str());
    for (const auto& s : m_summaries)
      if (s && s->list_id.is_valid()) s->export_tree(tape);
    write_end_tag(tape, eg_listdir);
    // The tape is closed inside the block, before the commit, so that an error in its last output
    // is still passed to the file. EIO stands in when the tape names no error.
    if (!tape.close()) file->fail(tape.error() != 0 ? tape.error() : EIO);
  }
  return file->commit();
}

// The order matters: the scan compares files with the loaded entries, and the recovery needs the
// file names that the scan has settled. The result of load is not used, because the scan builds
// entries for the files it finds even without a directory file.
bool ListDir::startup() {
  m_recovery_report.clear();
  sweep_temporaries(get_userdir());
  load();
  // The scan sweeps every folder it walks: lists are saved there.
  m_sweeping = true;
  scan_all();
  m_sweeping = false;
  autorecover();
  return true;
}

void ListDir::sweep_temporaries(const std::string& folder) {
  int removed = remove_stale_temporaries(folder);
  if (removed > 0)
    thread_log() << "ccore: removed " << removed
                 << " stale temporary files from " << folder << "\n";
}

bool ListDir::restore_from_backup(ListSummary& s) {
  const std::string bak = backup_name(s.filename);
  if (!file_exists(bak)) return false;
  ErrorStack dropped;
  ErrorClaim claim(dropped);
  MList probe;
  std::string bytes;
  // The backup must hold the same pair as the entry before it is used. Its bytes are then written
  // to the list's file, and the backup itself stays where it is.
  if (!read_list_file(probe, bak) || !(probe.get_destid() == s.get_destid()) ||
      read_file(bak, bytes, SIZE_MAX) != ReadStatus::kOk ||
      !safe_write_file(s.filename, bytes))
    return false;
  thread_log() << "ccore:  restored " << s.filename << " from its backup\n";
  std::string title = s.title.empty() ? "-" : s.title;
  // Each report entry is one line, so line ends inside a title would break it in two.
  for (char& c : title)
    if (c == '\n' || c == '\r') c = ' ';
  m_recovery_report += "1," + s.get_destid().str() + "," + title + "\n";
  return true;
}

// Works by marking: all marks are cleared, the folder scans mark each entry whose file they find,
// and the last loop settles those left over. The list folder is walked with its subfolders, the
// included folders without theirs.
void ListDir::scan_all() {
  for (auto& s : m_summaries)
    if (s) s->seen = false;
  scan_folder(get_listfiledir(), true);
  // Loading may offer new folders: walk a copy.
  std::vector<scandir_t> dirs = m_scandirs;
  for (const auto& d : dirs)
    if (d.include) scan_folder(d.path, false);

  for (int i = 0; i < count_slots(); ++i) {
    ListSummary* s = m_summaries[i].get();
    if (s == nullptr || s->seen) continue;
    if (!s->filename.empty()) {
      // The file lies outside the scanned folders but has the recorded time, so it is taken as
      // unchanged without being read. A recorded time of 0 never counts as a match.
      if (path_mtime(s->filename) == s->saved.value() && s->saved.value() != 0) {
        s->seen = true;
        continue;
      }
      thread_log() << "ccore:  regenerating summary for roving or missing list "
                   << s->filename << "\n";
      // A copy, because loading the file can change or clear the name held in the entry.
      std::string name = s->filename;
      if (!file_exists(name)) restore_from_backup(*s);
      if (file_exists(name) && regen_summary(name)) continue;
      // Loading may have changed the directory, so the slot is read again; by now it may be empty
      // or marked as seen.
      s = m_summaries[i].get();
      if (s == nullptr || s->seen) continue;
    }
    // A local list exists only in its file, so its entry goes when the file can't be had. The
    // entry of a server list stays, but with sequence numbers, times and file name cleared, so it
    // no longer claims a local copy.
    if (s->is_local()) {
      thread_log() << "ccore:  missing file for local list "
                   << s->get_destid().str() << " - dropping directory entry\n";
      erase_slot(i);
    } else {
      thread_log() << "ccore:  missing file for " << s->get_destid().str()
                   << " - resetting local info in directory\n";
      s->retrieved_seq = 0;
      s->local_seq = 0;
      s->retrieved = UTCtime();
      s->saved = UTCtime();
      s->filename.clear();
    }
  }
}

// Handles the files of the folder first and its subfolders afterwards. Files are judged by
// extension and time, and only new or changed ones are loaded.
void ListDir::scan_folder(const std::string& folder, bool recursive) {
  thread_log() << "ccore: scanning " << folder << " for lists\n";
  if (m_sweeping) sweep_temporaries(folder);
  std::vector<std::string> subfolders;
  DirIterator it;
  DirEntry e;
  for (bool more = it.first(folder, "*", e); more; more = it.next(e)) {
    if (e.is_dot()) continue;
    if (e.is_dir()) {
      // Links to folders are not followed: no loops, no foreign trees.
      std::string sub = full_dir_path(e.path);
      if (recursive && !is_symlink(e.path) && !is_excluded(sub))
        subfolders.push_back(sub);
      continue;
    }
    PathParts parts(e.path);
    if (!str_iequal(parts.ext(), KList::kListExt)) continue;
    if (!e.is_regular()) {
      // Opening a FIFO or a device would wait or read for ever.
      thread_log() << "ccore:  passing over " << e.path
                   << " - not a regular file\n";
      continue;
    }
    // Brought to the same form as the names in the entries, without which the lookup by text could
    // miss the file.
    std::string file = canonical_file_path(e.path);
    int64_t time = path_mtime(file);
    int row = find_by_filename(file);
    // An equal time means that the entry still describes the file, which saves loading it. Any
    // difference, earlier or later, leads to a new summary.
    if (row >= 0 && m_summaries[row]->saved.value() == time) {
      m_summaries[row]->seen = true;
      continue;
    }
    thread_log() << "ccore:  regenerating "
                 << (row < 0 ? "missing" : "outdated") << " summary for "
                 << file << "["
                 << (row < 0 ? std::string("no destid")
                             : pair_text(m_summaries[row]->get_destid()))
                 << "]\n";
    regen_summary(file);
  }
  for (const auto& sub : subfolders) scan_folder(sub, true);
}

// Each checkpoint is named after its list's pair. One that is older than the list's file is
// dropped, the others are loaded and saved as the list's file, and every attempt adds a line to
// the recovery report.
void ListDir::autorecover() {
  const std::string& userdir = get_userdir();
  thread_log() << "ccore: scanning " << userdir << " for autorecovery\n";
  // The names are gathered before anything is done with them, because the loop below removes and
  // renames files in this same folder.
  std::vector<DirEntry> found;
  {
    DirIterator it;
    DirEntry e;
    for (bool more = it.first(userdir, "*.qna", e); more; more = it.next(e))
      if (e.is_regular()) found.push_back(e);
  }
  std::string report;
  for (const DirEntry& e : found) {
    PathParts parts(e.path);
    const std::string& name = parts.name();
    DestID pair;
    pair.server.set_lenient();
    pair.list.set_lenient();
    const char* end = pair.parse(name.c_str());
    // The whole name must be a valid pair; text left over after it makes the file bogus, and it is
    // removed.
    if (!pair.is_ok() || end == nullptr || *end != '\0') {
      thread_log() << "ccore:  found bogus QNA file named " << name << "\n";
      remove_file(e.path);
      continue;
    }
    thread_log() << "ccore:  considering autorecovery for " << name << "\n";
    std::string known = filename_of(pair);
    // Only a strictly newer list file wins: with the file at 200 and the checkpoint at 150 the
    // checkpoint goes, but with both at 200 it is still recovered. A list without a known file
    // goes on to recovery as well.
    if (!known.empty() && path_mtime(known) > path_mtime(e.path)) {
      thread_log() << "ccore:  > real list file is newer than recovery file - "
                      "skipping recovery\n";
      remove_file(e.path);
      remove_file(backup_name(e.path));
      continue;
    }
    KListClaim list = KListClaim::make_new();
    bool loaded, saved = false;
    {
      ErrorStack dropped;
      ErrorClaim claim(dropped);
      // A checkpoint counts as loaded only if the list inside has the pair its file name gives;
      // otherwise nothing is saved under that pair.
      loaded = list->load_checkpoint(e.path, known) &&
               list->get_destid() == pair;
      if (loaded) saved = list->save_recovered(known);
    }
    std::string title = list->title().get_text();
    for (char& c : title)
      if (c == '\n' || c == '\r') c = ' ';
    if (title.empty()) title = "-";
    if (saved) {
      update_from_list(list.get());
      remove_file(make_view_filename(pair));
      jsyslog_text(kLogWarning, "Improperly saved list '" + title + "' (" +
                                    pair.str() + ") was autorecovered");
      // Only now, with the list safe in its file, does the checkpoint go.
      remove_file(e.path);
      remove_file(backup_name(e.path));
    } else {
      jsyslog_text(kLogWarning, "Attempt to recover list '" + title + "' (" +
                                    pair.str() + ") failed");
      // A checkpoint that does not load is kept aside, not retried; one
      // whose list could not be saved stays for the next start.
      if (!loaded) rename_to_backup(e.path);
    }
    // The line starts with 1 for a recovered list and 0 for a failed one, followed by the pair and
    // the title, for example "0,pair,-" when there is no title.
    report += saved ? "1" : "0";
    report += "," + pair.str() + "," + title + "\n";
  }
  // Added at the end, so the lines that restore_from_backup wrote during the scan stay in the
  // report.
  m_recovery_report += report;
}
