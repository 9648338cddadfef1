// KList.cpp: the open list apart from editing (KListEdit.cpp). Claims and
// the open-lists registry, identity and the directory link, files (load,
// save, checkpoint), acknowledgement statistics, the user's own member
// record, server operation support, the few edits that are not undoable
// steps, and text export.
#include "client/ccore/KList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/TVal.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// Every KList alive, so that one pair is open at most once.
std::vector<KList*>& open_lists() {
  static std::vector<KList*> lists;
  return lists;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? full_dir_path("")
                                    : path.substr(0, slash + 1);
}

// Room kept after a name made from a title: the collision suffix, the
// extension and ".bak".
constexpr size_t kTitleNameRoom = 48;

const Account* account_of(int32_t id) {
  if (id == 0) return nullptr;
  AccountSet* set = get_accountset();
  return set != nullptr ? set->find_account(id) : nullptr;
}

}  // namespace

// ------------------------------------------------------------ lifecycle

KList::KList() { open_lists().push_back(this); }

// The directory is told while the object is still whole. A list must also leave open_lists here,
// or find_open would later read a deleted one.
KList::~KList() {
  if (m_usecount > 0)
    log_or_stderr(
        "ccore: WARNING - deleting KList with outstanding claims - should be "
        "at error shutdown only\n");
  if (ListDir* dir = current_listdir()) dir->forget_list(this);
  auto& lists = open_lists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
}

void KList::claim() { ++m_usecount; }

// The last release destroys the list, so the caller must not touch it afterwards. Unsaved updates
// go before the directory hears of the closing, and the announcements follow while the object
// still lives: self deletes it only when this scope ends, by return or by exception.
void KList::release() {
  DEMAND_MSG(m_usecount > 0, "releasing lists, but no claims");
  if (--m_usecount > 0) return;
  // The list goes even when telling the others fails.
  std::unique_ptr<KList> self(this);
  bool discarded = discard_unsaved();
  ListDir* dir = current_listdir();
  bool listed = dir != nullptr && dir->list_closing(this);
  if (listed) {
    if (discarded) {
      announce(kAnnoDiscarded);
      announce(kAnnoChanged);
    }
    announce(kAnnoReleasedListed);
  } else {
    announce(kAnnoReleasedUnlisted);
  }
}

KListClaim::KListClaim(KList* list) : m_list(list) {
  if (m_list != nullptr) m_list->claim();
}

KListClaim& KListClaim::operator=(KListClaim&& other) noexcept {
  if (this != &other) {
    reset();
    m_list = other.m_list;
    other.m_list = nullptr;
  }
  return *this;
}

void KListClaim::reset() noexcept {
  // The member is cleared before release runs, so a reset reached again from an announcement finds
  // nothing to release twice. Exceptions stop here because this function and the move assignment
  // are noexcept, and one escaping would end the program.
  KList* list = m_list;
  m_list = nullptr;
  if (list == nullptr) return;
  try {
    list->release();
  } catch (const std::exception& e) {
    log_or_stderr(std::string("ccore: error while releasing a list: ") +
                  e.what() + "\n");
  } catch (...) {
    log_or_stderr("ccore: error while releasing a list\n");
  }
}

// A list without a valid pair never matches, so several of them may be open together. A list
// passes itself as except to ask about the others.
KList* KList::find_open(const DestID& pair, const KList* except) {
  if (!pair.is_ok()) return nullptr;
  for (KList* list : open_lists())
    if (list != except && list->get_destid() == pair) return list;
  return nullptr;
}

// Puts the list back to what its file holds. A list without a file name keeps its updates and
// answers false.
bool KList::discard_unsaved() {
  if (m_filename.empty()) return false;
  m_redo.clear();
  bool removed = false;
  int perm = m_updates.permanent_count();
  int newest_removed = 0;
  for (int n = 1; n <= perm; ++n) {
    MUpdate* u = m_updates.find(ID(static_cast<uint32_t>(n)));
    if (u == nullptr || u->saved()) continue;
    m_updates.put(ID(static_cast<uint32_t>(n)), nullptr);
    m_whole_seq = 0;
    newest_removed = n;
    removed = true;
  }
  // Keeps m_ackseq from pointing past the newest update still held. With updates 1 to 5 held, 4
  // and 5 unsaved and 5 acknowledged, the search from 4 downwards stops at 3 and m_ackseq becomes
  // 3. When the last update is still there, target is perm and nothing changes.
  if (newest_removed > 0) {
    int target = 0;
    if (m_updates.find(ID(static_cast<uint32_t>(perm))) != nullptr) {
      target = perm;
    } else {
      for (int n = newest_removed - 1; n >= 1 && target == 0; --n)
        if (m_updates.find(ID(static_cast<uint32_t>(n))) != nullptr) target = n;
    }
    m_ackseq = std::min(m_ackseq, target);
  }
  // Local updates: the unsaved ones at the end go, holes elsewhere.
  for (int k = m_updates.local_top(); k >= 1; --k) {
    // Walks from the top so that each removal can expose the next top. With 2 and 4 unsaved among
    // four local updates, 4 is popped, 3 stays, and 2 becomes a hole, because pop_local takes only
    // the top and 3 must keep its number.
    ID seq(static_cast<uint32_t>(k) | ID::kLocalBit);
    MUpdate* u = m_updates.find(seq);
    if (u != nullptr && u->saved()) continue;
    if (u != nullptr) removed = true;
    if (k == m_updates.local_top()) m_updates.pop_local();
    else if (u != nullptr) m_updates.put(seq, nullptr);
  }
  if (removed) regenerate();
  return removed;
}

// ------------------------------------------------------------ identity

void KList::assign_local_id(bool remember_earlier) {
  // Both sources are needed: the directory knows lists that are not open, and the registry knows
  // open ones it may not list. The lowest free number wins, so 1, 2 and 4 taken gives 3.
  std::set<uint32_t> taken;
  if (ListDir* dir = current_listdir()) {
    int pos = 0;
    for (ListSummary* s = dir->first_summary(pos); s != nullptr;
         s = dir->next_summary(pos))
      if (s->list_id.is_local()) taken.insert(s->list_id.number());
  }
  for (KList* list : open_lists())
    if (list != this && list->get_destid().list.is_local())
      taken.insert(list->get_destid().list.number());
  uint32_t n = 1;
  while (taken.count(n) != 0) ++n;
  DestID pair(ID(1 | ID::kLocalBit), ID(n | ID::kLocalBit));
  thread_log() << "ccore: assigned local ID " << pair.list.str('L') << "\n";
  // Remembered so that finish_save can remove the view file kept under the old pair.
  if (remember_earlier && m_destID.is_perm()) m_earlier_perm = m_destID;
  m_destID = pair;
}

// Makes the list a new local one without an account or posting time. The summary is updated last,
// when the pair, the times and the account are all in place.
void KList::take_fresh_local_id(bool remember_earlier) {
  assign_local_id(remember_earlier);
  set_created(UTCtime::now());
  set_posted(UTCtime());
  set_account(0);
  push_to_summary();
}

void KList::init_new_local() {
  take_fresh_local_id(false);
  set_new_startpoint();
  link_to_directory();
  // Local numbers are used again once free, so a view file left by an earlier list with this pair
  // would otherwise be taken for this one's.
  if (has_userdir()) remove_file(make_view_filename(m_destID));
  announce(kAnnoNewLocal);
}

// Asking for the pair it already has is a success without effect. Otherwise the pair must not be
// open elsewhere, and the old pair is noted so that finish_save can remove its view file; a
// temporary list that gets a permanent pair notes none.
bool KList::set_destid(ID server, ID list) {
  DestID pair(server, list);
  if (pair == m_destID) return true;
  if (find_open(pair, this) != nullptr) {
    add_error(kErrOpenedAgain, pair.str().c_str());
    return false;
  }
  DestID old = m_destID;
  if (!MList::set_destid(server, list)) return false;
  if (old.is_ok()) {
    if (pair.is_local())
      m_earlier_perm = old;
    else if (!m_temp)
      m_earlier_local = old;
  }
  m_my_user_index = -1;
  push_to_summary();
  return true;
}

void KList::set_temp(bool temp) {
  if (temp)
    DEMAND_MSG(get_summary() == nullptr,
               "setting list temp that already has a summary");
  m_temp = temp;
}

void KList::set_account(int32_t account_id) {
  set_accountid(account_id);
  m_my_user_index = -1;
  announce(kAnnoAccount);
}

// Takes 0 to get_seq(), or -1 for everything so far; any other value is refused. Setting the value
// it has succeeds without marking the list modified.
bool KList::set_ackseq(int32_t n) {
  int perm = get_seq();
  if (n == -1) n = perm;
  if (n < 0 || n > perm) return false;
  if (n == m_ackseq) return true;
  m_ackseq = n;
  m_modified = true;
  announce(kAnnoAckseq, n);
  return true;
}

bool KList::make_local_copy() {
  if (!m_destID.is_perm()) return false;
  // The copy is one's own: its first post must not share it again with
  // the people just left, under a manager they did not choose.
  const std::string me = get_username();
  // Both names are read here because take_fresh_local_id sets the account to 0, after which
  // get_username and get_dispname answer an empty text.
  const std::string disp = get_dispname();
  std::vector<std::string> others;
  for (int i = 0; i < count_users(); ++i)
    if (me.empty() || !str_iequal(get_user(i).name, me)) others.push_back(get_user(i).name);
  take_fresh_local_id(true);
  for (const std::string& name : others) add_act(std::make_unique<MActUser>(name, "", role_none));
  if (!me.empty()) add_act(std::make_unique<MActUser>(me, disp, role_manager));
  // Undo does not bring the members back.
  set_new_startpoint();
  m_my_user_index = -1;
  announce(kAnnoUser);
  m_modified = true;
  announce(kAnnoLocalCopy);
  return save();
}

ListSummary* KList::get_summary() const {
  ListDir* dir = current_listdir();
  if (dir == nullptr) return nullptr;
  return dir->summary_at(dir->find_row_of_list(this));
}

void KList::push_to_summary() {
  if (!m_listed) return;
  DEMAND_MSG(!m_temp, "updating summary for a temporary list?");
  if (ListDir* dir = current_listdir()) dir->update_from_list(this);
}

void KList::link_to_directory() {
  if (m_temp) return;
  if (ListDir* dir = current_listdir()) dir->update_from_list(this);
}

std::string KList::get_id_text() const {
  if (m_destID.is_ok()) return m_destID.str();
  return m_temp ? "temp list" : "void list";
}

std::string KList::get_username() const {
  const Account* a = account_of(get_accountid());
  return a != nullptr ? a->username : std::string();
}

std::string KList::get_dispname() const {
  const Account* a = account_of(get_accountid());
  return a != nullptr ? a->dispname : std::string();
}

// ------------------------------------------------------------ files

std::string KList::checkpoint_path() const {
  return get_userdir() + get_id_text() + kCheckpointExt;
}

bool KList::load(const std::string& filename) {
  return load_file(filename, LoadMode::normal, std::string());
}

bool KList::load_checkpoint(const std::string& checkpoint,
                            const std::string& known_file) {
  return load_file(checkpoint, LoadMode::recovery, known_file);
}

bool KList::become_copy(const std::string& filename) {
  DestID old = m_destID;
  // A copy that an earlier run registered keeps its local pair.
  ListDir* dir = current_listdir();
  ListSummary* known = dir ? dir->summary_at(dir->find_by_filename(filename))
                           : nullptr;
  // The registered pair is taken back only when it is local, differs from the one just read and
  // belongs to no open list; otherwise two lists would share one pair.
  if (known != nullptr && known->is_local() && known->mylist == nullptr &&
      !(known->get_destid() == old) &&
      find_open(known->get_destid(), this) == nullptr) {
    m_destID = known->get_destid();
  } else {
    // The other file keeps its identity and its view state.
    assign_local_id(false);
  }
  if (old.is_perm()) set_copyof(old);
  set_accountid(0);
  set_posted(UTCtime());
  m_modified = true;
  m_my_user_index = -1;
  return true;
}

// Reads a list file or a checkpoint into an empty list. A normal load marks what it read as saved
// and enters the list in the directory; a recovery leaves it unsaved and unlinked. When the pair
// is already open, false comes after the data was read, so the object cannot be used for another
// load.
bool KList::load_file(const std::string& filename, LoadMode mode,
                      const std::string& known_file) {
  DEMAND_MSG(count_update_slots() == 0,
             "attempted to load list on top of existing data");
  std::string file = canonical_file_path(filename);
  if (!read_list_file(*this, file)) return false;
  if (find_open(m_destID, this) != nullptr) {
    add_error(kErrOpenedAgain, get_id_text().c_str());
    return false;
  }
  ListDir* dir = current_listdir();
  if (mode == LoadMode::normal) {
    m_filetime = path_mtime(file);
    for (int i = 0; i < count_update_slots(); ++i)
      if (MUpdate* u = update_at(i)) u->set_saved(true);
    // The answer -1 makes the list a copy with a pair of its own; other nonzero answers keep the
    // pair. The is_local test comes after become_copy because that can turn a permanent list into
    // a local one, which then takes its title from the file's name.
    int relation = dir != nullptr ? dir->check_moved(m_destID, file) : 0;
    if (relation == -1) become_copy(file);
    if (relation != 0 && is_local()) {
      std::string part = PathParts(file).name();
      if (part != title().get_text()) {
        set_title(part);
        m_modified = true;
      }
    }
    if (relation == -1) {
      // The flattened update is the file's content in the copy's form.
      flatten();
      wrap_working_update();
      // Marked saved so that discard_unsaved keeps them at closing. m_modified stays set from
      // become_copy, so needs_save still answers true.
      for (int i = 0; i < count_update_slots(); ++i)
        if (MUpdate* u = update_at(i)) u->set_saved(true);
    }
    m_filename = file;
  } else {
    // Recovery: the list keeps its identity; its file is the known one, and
    // nothing of the checkpoint counts as saved.
    m_filename = known_file.empty() ? std::string()
                                    : canonical_file_path(known_file);
    m_filetime = path_mtime(m_filename);
    m_modified = true;
  }
  // Own updates are acknowledged first, because fill_met_cells asks get_cell_news, which stops at
  // m_ackseq.
  ack_own_updates();
  fill_met_cells();
  if (mode == LoadMode::normal) {
    link_to_directory();
    if (dir != nullptr && !m_temp) dir->add_scan_folder_of(m_filename);
  }
  m_unsaved_acts = false;
  announce(kAnnoLoaded);
  announce(kAnnoChanged);
  return true;
}

namespace {

bool move_file(const std::string& from, const std::string& to) {
  if (!file_exists(from)) return true;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  thread_log() << "ccore: couldn't move " << from << " to " << to << "\n";
  return false;
}

}  // namespace

std::string KList::export_path(std::string_view list_path) {
  const size_t slash = list_path.rfind('/');
  const size_t dot = list_path.rfind('.');
  std::string path(list_path);
  // Only a dot after the last slash starts an extension: "/a.b/list" gives "/a.b/list.csv", while
  // "/a/list.x" gives "/a/list.csv".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    path.resize(dot);
  return path + ".csv";
}

void KList::move_files_along(const std::string& from, const std::string& to) {
  // A list whose title names its file anew takes its files with it: the old
  // content becomes the new file's backup, and the export beside it and the
  // export's backup move too, so that nothing stale stays under the old name.
  if (move_file(from, backup_name(to))) remove_file(backup_name(from));
  const std::string csv_from = export_path(from), csv_to = export_path(to);
  // Another file of that name is not the list's to take over.
  if (csv_from == csv_to || file_exists(csv_to)) return;
  // The backup follows only when the export moved or was absent, so a failed move leaves both
  // under the old name.
  if (move_file(csv_from, csv_to)) move_file(backup_name(csv_from), backup_name(csv_to));
}

// A given name is used even when such a file exists, and goes in the list file folder when it has
// no folder part. Without one the name comes from the title, or from the identity when the title
// is blank, and avoids other files.
std::string KList::choose_filename(const std::string& name) const {
  if (!name.empty()) {
    std::string path =
        has_folder_part(name) ? name : make_fullpath(get_listfiledir(), name);
    return canonical_file_path(path);
  }
  std::string base(trim_blanks(title().get_text()));
  base = base.empty() ? "List " + get_id_text() : base;
  base = safe_filename(base, kTitleNameRoom);

  std::string folder, ext = kListExt;
  // The current file's folder comes first, then the folder in the saved-as text if dir_status
  // answers 2 for it, then the list file folder. A current file's extension is kept too.
  if (!m_filename.empty()) {
    folder = folder_of(m_filename);
    PathParts parts(m_filename);
    if (!parts.ext().empty()) ext = parts.ext();
  } else if (!get_savedas().empty() &&
             dir_status(folder_of(get_savedas())) == 2) {
    folder = folder_of(get_savedas());
  } else {
    folder = get_listfiledir();
  }
  std::string path = folder + base + ext;
  if (path == m_filename || !file_exists(path)) return path;
  // Never over another file: the pair, then a count, until the name is free.
  std::string suffix = " (" + get_id_text() + ")";
  path = folder + base + suffix + ext;
  // With id standing for the identity text, the tries are "name (id)", "name (id) (2)", "name (id)
  // (3)" and so on. Meeting the list's own file ends the search, so repeated saves keep one name.
  for (int n = 2; file_exists(path) && path != m_filename; ++n)
    path = folder + base + suffix + " (" + std::to_string(n) + ")" + ext;
  return path;
}

// Writes the list to path, or puts it back as it was. The title and the saved-as text are set
// before writing, since the list is written as it stands, hence the copies taken first for the
// case of failure.
bool KList::write_to(const std::string& path, bool retitle) {
  std::string old_savedas = get_savedas();
  bool old_unsaved = m_unsaved_acts;
  std::vector<std::unique_ptr<MAct>> old_redo;
  // Moved out of the way because set_title goes through add_act, which can clear m_redo.
  old_redo.swap(m_redo);
  bool titled = false, opened = false;
  if (retitle) {
    std::string part = PathParts(path).name();
    if (part != title().get_text()) {
      // Remembers whether the title act is about to open the working update, so that a failed
      // write can drop that update again once it is empty.
      opened = get_working_update() == nullptr;
      titled = set_title(part);
    }
  }
  set_savedas(path);
  if (!write_list_file(*this, path)) {
    add_error(kErrCantCreateListFile, path.c_str());
    // Everything as it was: the saved-as text, the title, the redo stack.
    set_savedas(old_savedas);
    if (titled) {
      MUpdate* u = get_working_update();
      std::unique_ptr<MAct> act = u->pop_act();
      unapply_act(act.get());
      if (opened && u->is_empty()) drop_last_local_update();
      announce(kAnnoTitle);
    }
    m_redo.swap(old_redo);
    m_unsaved_acts = old_unsaved;
    return false;
  }
  if (titled) old_redo.clear();
  else m_redo.swap(old_redo);
  // The old file goes to its backup only now that the new one is on disk.
  if (!m_filename.empty() && m_filename != path) {
    // With retitle the old file becomes a backup under its own name; without it the old file and
    // its export move along to the new name.
    if (!retitle) move_files_along(m_filename, path);
    else if (!rename_to_backup(m_filename))
      thread_log() << "ccore: couldn't move " << m_filename << " to backup\n";
  }
  m_filename = path;
  m_filetime = path_mtime(path);
  return true;
}

// Only a given name changes the title. A name derived from the title may have gained a suffix that
// must not flow back into it.
bool KList::save_to_file(const std::string& name) {
  return write_to(choose_filename(name), !name.empty());
}

// Runs only after the file was written, since it deletes the checkpoint and marks each update as
// saved; done earlier, a failed write would leave no copy of the changes and no sign that they
// need saving.
void KList::finish_save() {
  if (has_userdir()) {
    DestID earlier = m_earlier_perm.is_ok() ? m_earlier_perm : m_earlier_local;
    if (earlier.is_ok()) remove_file(make_view_filename(earlier));
    if (m_checkpoint && m_destID.is_ok()) {
      remove_file(checkpoint_path());
      remove_file(backup_name(checkpoint_path()));
    }
  }
  m_earlier_perm = DestID();
  m_earlier_local = DestID();
  m_checkpoint = false;
  for (int i = 0; i < count_update_slots(); ++i)
    if (MUpdate* u = update_at(i)) u->set_saved(true);
  m_modified = false;
  m_unsaved_acts = false;
  push_to_summary();
  if (ListDir* dir = current_listdir(); dir != nullptr && m_listed)
    dir->add_scan_folder_of(m_filename);
  notify_list_saved(*this);
  announce(kAnnoSaved);
}

bool KList::save(const std::string& name) {
  wrap_working_update();
  if (!save_to_file(name)) return false;
  finish_save();
  return true;
}

bool KList::save_recovered(const std::string& path) {
  wrap_working_update();
  bool ok = path.empty() ? save_to_file()
                         : write_to(canonical_file_path(path), false);
  if (!ok) return false;
  finish_save();
  return true;
}

// Writes a checkpoint, not a save: updates stay unsaved and m_modified keeps its value, so
// needs_save answers as before. It needs a valid pair and a user folder, because both form the
// file name.
bool KList::autosave() {
  if (!m_destID.is_ok() || !has_userdir()) return false;
  std::string path = checkpoint_path();
  thread_log() << "ccore: autosaving " << get_id_text() << " to " << path
               << "\n";
  if (!write_list_file(*this, path)) return false;
  // An older checkpoint is of no use.
  remove_file(backup_name(path));
  m_checkpoint = true;
  m_unsaved_acts = false;
  return true;
}

// m_modified covers changes that no update carries, such as the acknowledged number. An empty
// update that is not permanent holds nothing to lose and does not count.
bool KList::needs_save() const {
  if (m_modified) return true;
  for (int i = count_update_slots() - 1; i >= 0; --i) {
    MUpdate* u = update_at(i);
    if (u == nullptr) continue;
    if (!u->saved() && !(u->is_empty() && u->kind() != MUpdate::permanent))
      return true;
  }
  return false;
}

// ------------------------------------------------------------ statistics

namespace {
MUpdate* perm_update(const MList& list, int n) {
  return n >= 1 ? list.get_update(ID(static_cast<uint32_t>(n))) : nullptr;
}
}  // namespace

bool KList::has_new_updates() const {
  return m_ackseq < get_seq() || has_newer_on_server();
}

bool KList::has_newer_on_server() const {
  ListSummary* s = get_summary();
  return s != nullptr && s->seq >= next_missing_seq();
}

bool KList::has_unread_updates() const {
  for (int n = m_ackseq + 1; n <= get_seq(); ++n) {
    MUpdate* u = perm_update(*this, n);
    if (u != nullptr && !u->own()) return true;
  }
  return false;
}

bool KList::has_local_changes() const {
  MUpdate* u = get_update(ID(1 | ID::kLocalBit));
  return u != nullptr && !u->is_empty();
}

KList::UpdateCounts KList::count_updates() const {
  UpdateCounts c;
  for (int n = 1; n <= get_seq(); ++n) {
    MUpdate* u = perm_update(*this, n);
    if (u == nullptr) continue;
    if (u->own()) ++c.own;
    else if (n <= m_ackseq) ++c.read;
    else ++c.unread;
  }
  // Slots run through the permanent updates first and then the local ones, so slot get_seq() holds
  // the first local update.
  for (int i = get_seq(); i < count_update_slots(); ++i)
    if (update_at(i) != nullptr) ++c.local;
  return c;
}

// Unlike has_unread_updates, which passes over a gap in the history, this stops at one and answers
// its number.
int KList::next_unread_seq() const {
  for (int n = std::max(m_ackseq, 0) + 1; n <= get_seq(); ++n) {
    MUpdate* u = perm_update(*this, n);
    if (u == nullptr || !u->own()) return n;
  }
  return -1;
}

// Answers -1 when nothing is acknowledged and 0 when no own update lies below m_ackseq. The update
// at m_ackseq itself is not looked at.
int KList::prev_own_seq() const {
  if (m_ackseq <= 0) return -1;
  for (int n = m_ackseq - 1; n >= 1; --n) {
    MUpdate* u = perm_update(*this, n);
    if (u != nullptr && u->own()) return n;
  }
  return 0;
}

// Moves m_ackseq over the user's own updates up to the first gap or update by another. With 3
// acknowledged, 4 and 5 own and 6 another's, it ends at 5.
void KList::ack_own_updates() {
  while (m_ackseq < get_seq()) {
    MUpdate* u = perm_update(*this, m_ackseq + 1);
    if (u == nullptr || !u->own()) break;
    ++m_ackseq;
  }
}

bool KList::get_update_info(int n, TUpdateInfo& info) const {
  if (n < 1 || n > count_update_slots()) return false;
  MUpdate* u = update_at(n - 1);
  if (u == nullptr) return false;
  info.ordinal = n;
  info.user = u->user();
  info.time = u->time().value();
  info.comment = u->comment();
  info.list_permanent = m_destID.is_perm();
  info.update_permanent = u->kind() == MUpdate::permanent;
  info.saved = u->saved();
  info.own = u->own();
  info.acknowledged = n <= m_ackseq;
  return true;
}

// Finds the newest unacknowledged value of another user lying under the user's own value in a
// cell, and answers its update number or -1. With 3 acknowledged and a local value over one from
// update 5 by another, the answer is 5. text is written only when something is found.
int KList::get_cell_news(int row, int col, std::string* text) const {
  const MVal* cell = get_cell(row, col);
  if (cell == nullptr || cell->act == nullptr || !cell->act->in_update()) return -1;
  const ID head = cell->act->update_seq();
  if (!head.is_local()) {
    const MUpdate* u = get_update(head);
    if (u == nullptr || !u->own()) return -1;
  }
  for (const MActVal* a = older_val(cell->act); a != nullptr; a = older_val(a)) {
    if (!a->in_update() || a->update_seq().is_local()) continue;
    const int n = static_cast<int>(a->update_seq().number());
    // Values get older along the chain, so once one is acknowledged the rest are too.
    if (n <= m_ackseq) break;
    const MUpdate* u = get_update(a->update_seq());
    if (u == nullptr || u->own()) continue;
    if (text != nullptr) *text = a->c_text();
    return n;
  }
  return -1;
}

namespace {
uint64_t cell_key(const ValID& id) {
  // Row in the upper 32 bits and column in the lower: values 2 and 3 give 2 * 4294967296 + 3 =
  // 8589934595. key_cell splits it the same way.
  return (static_cast<uint64_t>(id.row.value()) << 32) | id.column.value();
}
ValID key_cell(uint64_t key) {
  return ValID(ID(static_cast<uint32_t>(key >> 32)), ID(static_cast<uint32_t>(key)));
}
}  // namespace

// Starts below act, so the act itself is not considered; 0 means that no permanent value lies
// beneath.
int KList::perm_under(const MActVal* act) const {
  for (const MActVal* a = older_val(act); a != nullptr; a = older_val(a))
    if (a->in_update() && !a->update_seq().is_local())
      return static_cast<int>(a->update_seq().number());
  return 0;
}

// The value act a cell shows, provided it sits in a local update; null for a missing cell or when
// a permanent value is on top.
const MActVal* KList::local_face(const ValID& id) const {
  const int row = row_index(id.row), col = col_index(id.column);
  const MVal* cell = row < 0 || col < 0 ? nullptr : get_cell(row, col);
  if (cell == nullptr || cell->act == nullptr || !cell->act->in_update() ||
      !cell->act->update_seq().is_local())
    return nullptr;
  return cell->act;
}

template <class F>
void KList::for_each_local_cell(F&& f) const {
  for (int i = get_seq(); i < count_update_slots(); ++i) {
    const MUpdate* u = update_at(i);
    if (u == nullptr) continue;
    u->for_each_act([&](const MAct* act) {
      if (act->get_type() != act_val) return;
      const MActVal* mine = static_cast<const MActVal*>(act);
      const int row = row_index(mine->id().row), col = col_index(mine->id().column);
      const MVal* cell = row < 0 || col < 0 ? nullptr : get_cell(row, col);
      // An act that a later one covers is skipped, so f runs at most once for a cell.
      if (cell == nullptr || cell->act != mine) return;
      f(cell_key(mine->id()), row, col, perm_under(mine));
    });
  }
}

void KList::note_values_fetched() {
  // Updates refilled by the operation can slip a value in at any depth, so each local cell is
  // compared with the note taken in prepare_op. If update 4 lay under it then and 6 by another
  // does now, the cell was met. A cell without a note counts only when the number is above
  // m_op_seq.
  if (m_op_refills) {
    for_each_local_cell([&](uint64_t key, int, int, int under) {
      const MUpdate* u = under > 0 ? perm_update(*this, under) : nullptr;
      if (u == nullptr || u->own()) return;
      // A cell the user typed into while the fetch ran had the older value.
      const auto was = m_op_under.find(key);
      if (was != m_op_under.end() ? was->second != under : under > m_op_seq)
        m_met_cells.insert(key);
    });
    m_op_under.clear();
    m_op_refills = false;
    return;
  }
  // Only an update above m_op_seq can have put a value under a local act,
  // and only in a cell it sets itself; a cell the user typed into while the
  // fetch ran had the older value too.
  for (int i = m_op_seq; i < get_seq(); ++i) {
    const MUpdate* u = update_at(i);
    if (u == nullptr || u->own()) continue;
    u->for_each_act([&](const MAct* act) {
      if (act->get_type() != act_val) return;
      const ValID& id = static_cast<const MActVal*>(act)->id();
      const MActVal* mine = local_face(id);
      if (mine == nullptr) return;
      // The newest value under it; a later update of one's own covers it.
      const MUpdate* under = perm_update(*this, perm_under(mine));
      if (under != nullptr && !under->own()) m_met_cells.insert(cell_key(id));
    });
  }
}

// After a load there is no note of what lay under each cell, so the acknowledged number decides
// through get_cell_news.
void KList::fill_met_cells() {
  m_met_cells.clear();
  for_each_local_cell([&](uint64_t key, int row, int col, int) {
    if (get_cell_news(row, col) > 0) m_met_cells.insert(key);
  });
}

// Judges the user's newest permanent update: how many of its values lie over another user's
// unacknowledged one, and how many fell in rows that another user's update struck or deleted.
KList::Meetings KList::count_meetings(int start_seq) const {
  Meetings m;
  const MUpdate* mine = nullptr;
  for (int n = get_seq(); n >= 1 && mine == nullptr; --n) {
    const MUpdate* u = perm_update(*this, n);
    if (u != nullptr && u->own()) mine = u;
  }
  if (mine == nullptr) return m;
  mine->for_each_act([&](const MAct* act) {
    if (act->get_type() != act_val) return;
    const ValID& id = static_cast<const MActVal*>(act)->id();
    const int row = row_index(id.row), col = col_index(id.column);
    if (row < 0 || col < 0) return;
    const MRow* r = get_row(row);
    // The grid's Delete strikes a live row; struck or gone, it was deleted.
    if (r != nullptr && r->state() != MRow::live) {
      const MActRow* gone = r->act();
      const MUpdate* by = gone != nullptr && gone->in_update() && !gone->update_seq().is_local()
                              ? get_update(gone->update_seq())
                              : nullptr;
      if (by != nullptr && !by->own()) ++m.into_deleted;
    } else if (const int n = get_cell_news(row, col);
               n > 0 && (n > start_seq || m_posted_met.count(cell_key(id)) > 0)) {
      // Counted when the other's value arrived above start_seq, or when the cell was already met
      // while the change waited. With start_seq 5, news from update 6 counts, and news from 4 only
      // if m_posted_met holds the cell.
      ++m.replaced;
    }
  });
  return m;
}

int KList::get_cell_update(int row, int col) const {
  const MVal* cell = get_cell(row, col);
  if (cell == nullptr || cell->act == nullptr) return -1;
  if (!cell->act->in_update()) return -1;
  ID seq = cell->act->update_seq();
  int number = static_cast<int>(seq.number());
  // Numbered like the ordinals of get_update_info: with 5 permanent updates, a cell set by local
  // update 2 answers 7.
  return seq.is_local() ? get_seq() + number : number;
}

// ------------------------------------------------------------ users

const MUser& KList::get_my_user() const {
  // The order decides: a list that is not permanent makes its user the manager, a summary without
  // a role overrules the member list, then the member record counts, and visitor rights come last.
  if (!m_destID.is_perm()) return MUser::manager_user();
  if (ListSummary* s = get_summary(); s != nullptr && s->role == role_none) {
    thread_log() << "ccore: summary says we have no role\n";
    return MUser::no_role_user();
  }
  std::string me = get_username();
  if (!me.empty()) {
    int i = m_my_user_index;
    // The kept index is only a hint, since members may have shifted; the name at that place must
    // still match before it is used.
    if (i < 0 || i >= count_users() || !str_iequal(get_user(i).name, me))
      i = find_user(me);
    m_my_user_index = i;
    if (i >= 0) return get_user(i);
  }
  // Not a member: what the list lets identified visitors do.
  int16_t read, edit, manage;
  get_visitor_access(read, edit, manage);
  auto grants = [](int16_t code) { return code >= 2; };  // identify, allow
  m_visitor_user.role = role_unknown;
  m_visitor_user.rights = (grants(read) ? right_read : 0u) |
                          (grants(edit) ? right_edit : 0u) |
                          (grants(manage) ? right_manage : 0u);
  m_visitor_user.name = me;
  m_visitor_user.disp = get_dispname();
  return m_visitor_user;
}

int KList::get_content_flags() const {
  int flags = 0;
  if (count_users() > 0) flags |= kHasUsers;
  if (count_live_cols() > 0) flags |= kHasLiveCols;
  if (count_live_rows() > 0) flags |= kHasRows;
  int16_t read, edit, manage;
  get_visitor_access(read, edit, manage);
  if (read != 0) flags |= kVisitorsRead;
  return flags;
}

// ------------------------------------------------------------ operations

int count_permanent_cols(const MList& list) {
  int n = 0;
  while (n < list.count_cols() && !list.col_id(n).is_local()) ++n;
  return n;
}

// Notes the state before a server operation; op_done and note_values_fetched measure what arrived
// against it, so it must run before an answer is applied.
void KList::prepare_op() {
  m_op_perm_cols = count_permanent_cols(*this);
  m_op_total_cols = count_cols();
  m_op_seq = get_seq();
  // An update once whole stays so, and is looked at once; a history made
  // afresh is looked at again.
  if (m_whole_seq > m_op_seq) m_whole_seq = 0;
  // With 6 permanent updates and 4 the first stale one, m_whole_seq becomes 3; as 3 is below 6,
  // old updates may be refilled and m_op_under is needed.
  m_whole_seq = first_stale_seq(m_whole_seq + 1) - 1;
  m_op_refills = m_whole_seq < m_op_seq;
  m_op_under.clear();
  if (m_op_refills)
    for_each_local_cell([&](uint64_t key, int, int, int under) { m_op_under.emplace(key, under); });
}

bool KList::op_done(int type, int result, ErrorStack& op_errors) {
  bool success = ListOp::succeeded(result);
  // Announced before the result is looked at, so listeners hear of new columns ahead of the
  // announcements below, and hear of them after a failure too.
  if (count_cols() > m_op_total_cols)
    announce(kAnnoColsBrought, m_op_perm_cols, count_cols() - m_op_total_cols);
  switch (type) {
    case ListOp::post:
      if (success) {
        announce(kAnnoPosted);
        announce(kAnnoChanged);
        save();
      } else if (is_local()) {
        // A post that failed leaves the local list without an account, free to be posted under
        // another.
        set_account(0);
      }
      break;
    case ListOp::get: {
      if (!success) break;
      ListDir* dir = current_listdir();
      if (m_temp) {
        // A temporary list must find its place in the directory now; when its pair is open already
        // or the directory refuses it, the fetch counts as failed.
        if (find_open(m_destID, this) != nullptr || dir == nullptr ||
            !dir->resolve_temp_list(this)) {
          op_errors.add(kErrAlreadyOpen, title().get_text().c_str());
          return false;
        }
      } else if (find_open(m_destID, this) != nullptr) {
        op_errors.add(kErrOpenedAgain, get_id_text().c_str());
        return false;
      }
      ack_own_updates();
      note_values_fetched();
      link_to_directory();
      announce(kAnnoFetched);
      // The server's acts came without announcements: the journal knows
      // the cells they changed.
      if (result != ListOp::empty) announce_face_changed();
      break;
    }
    case ListOp::update: {
      // The answer may bring others' values under changes it did not take.
      note_values_fetched();
      // What went out is no longer waiting; the report reads it once.
      m_posted_met.clear();
      // Splits the met cells: one that still shows a local value goes on waiting, the others move
      // to m_posted_met, from which count_meetings knows that they met another's value before
      // going out.
      for (auto it = m_met_cells.begin(); it != m_met_cells.end();) {
        if (local_face(key_cell(*it)) != nullptr) {
          ++it;
        } else {
          m_posted_met.insert(*it);
          it = m_met_cells.erase(it);
        }
      }
      ack_own_updates();
      announce(kAnnoUpdated);
      announce_face_changed();
      break;
    }
    default:
      break;
  }
  return success;
}

// Refusals come first, before the list is changed, so a failed check leaves it as it was. After
// them an empty reference is filled in from the title if that yields one, the user is made
// manager, and flatten replaces the history.
bool KList::prepare_post() {
  if (m_destID.is_perm()) {
    add_error(kErrAlreadyPosted);
    return false;
  }
  if (account_of(get_accountid()) == nullptr) {
    add_error(kErrNoAccount);
    return false;
  }
  std::string me = get_username();
  if (me.empty()) {
    add_error(kErrNotParticipant);
    return false;
  }
  for (int i = 0; i < count_users(); ++i) {
    if (get_user(i).name.empty()) {
      add_error(kErrMemberNoAddress, get_user(i).disp.c_str());
      return false;
    }
  }
  if (ref().get_text().empty()) {
    std::string id = make_identifier(title().get_text());
    if (!id.empty()) set_ref(id);
  }
  int i = find_user(me);
  if (i < 0 || get_user(i).role != role_manager) {
    add_act(std::make_unique<MActUser>(me, get_dispname(), role_manager));
    announce(kAnnoUser);
  }
  flatten();
  return true;
}

void KList::flatten() {
  std::vector<int> live;
  for (int i = 0; i < count_cols(); ++i)
    if (get_col_state(i) == MCol::live) live.push_back(i);
  // Redo acts name the history that goes; the new history is the start.
  m_redo.clear();
  const int before = count_cols();
  flatten_data(live);
  // The flattened columns are numbered in the order of the live ones, so
  // the views can carry their columns, sort and grouping over.
  m_column_remap.assign(static_cast<size_t>(before), -1);
  // With columns 0 and 2 live and 1 deleted, old 0 maps to the column with identifier number 1,
  // old 2 to number 2, and old 1 stays -1.
  for (size_t i = 0; i < live.size(); ++i) {
    ID id;
    id.set(static_cast<uint32_t>(i + 1), true);
    m_column_remap[static_cast<size_t>(live[i])] = col_index(id);
  }
  m_start_step = count_acts();
  m_my_user_index = -1;
  announce(kAnnoFlattened);
  announce(kAnnoChanged);
}

bool KList::import_from(const MList& source, int flags) {
  // Cells are placed through the columns made under TMPL_STRUCTURE, so data without structure has
  // nowhere to go.
  if (flags & TMPL_DATA)
    DEMAND_MSG(flags & TMPL_STRUCTURE, "flags & TMPL_STRUCTURE");
  if (flags & TMPL_USERS) {
    for (int i = 0; i < source.count_users(); ++i) {
      const MUser& u = source.get_user(i);
      add_act(std::make_unique<MActUser>(u.name, u.disp, u.role));
    }
  }
  // Source column index -> the new column's identifier.
  std::vector<std::pair<int, ID>> cols;
  if (flags & TMPL_STRUCTURE) {
    // The copy's columns stand in the source's order, which need not be
    // the order they were made in.
    std::vector<int> by_pos;
    for (int i = 0; i < source.count_cols(); ++i)
      if (source.get_col_state(i) == MCol::live) by_pos.push_back(i);
    std::stable_sort(by_pos.begin(), by_pos.end(), [&](int a, int b) {
      return source.get_col_pos(a) < source.get_col_pos(b);
    });
    const int base = max_col_pos();
    for (int i = 0; i < source.count_cols(); ++i) {
      if (source.get_col_state(i) != MCol::live) continue;
      // Source positions 3, 1 and 2 give ranks 2, 0 and 1; with base 4 the new columns get
      // positions 7, 5 and 6, after those already there.
      const int rank = static_cast<int>(std::find(by_pos.begin(), by_pos.end(), i) - by_pos.begin());
      // The identifier the next column will have. It must be read before add_act, which creates
      // that column and so moves count_cols on.
      ID id = col_id(count_cols());
      auto act = std::make_unique<MActCol>(id);
      if (const char* type = typename_from_typecode(source.get_col_type(i)))
        act->set_type(std::string(type));
      if (const char* viewer = source.get_col_viewer(i))
        act->set_viewer(std::string(viewer));
      if (const char* name = source.get_col_name(i))
        act->set_name(std::string(name));
      act->set_pos(base + 1 + rank);
      add_act(std::move(act));
      cols.emplace_back(i, id);
    }
  }
  if (flags & TMPL_DATA) {
    for (int r = 0; r < source.count_rows(); ++r) {
      const MRow* row = source.get_row(r);
      if (row == nullptr || row->state() != MRow::live || cols.empty())
        continue;
      // Read once before the row's first value is added, so all its cells share the one new row.
      ID rid = row_id(count_rows());
      for (const auto& [index, cid] : cols) {
        const char* text = source.get_cell_text(r, index);
        add_act(std::make_unique<MActVal>(ValID(rid, cid), text ? text : ""));
      }
    }
  }
  if ((flags & TMPL_DESCRIPTION) && !source.description().get_text().empty())
    add_act(std::make_unique<MActDescription>(source.description().get_text()));
  if (flags & TMPL_VISITORS) {
    int16_t read, edit, manage;
    source.get_visitor_access(read, edit, manage);
    add_act(std::make_unique<MActVisitor>(read, edit, manage));
  }
  announce(kAnnoChanged);
  return true;
}

// ------------------------------------------------------------ editing

void KList::add_act(std::unique_ptr<MAct> act) {
  bool made = false;
  MUpdate* u = open_working_update(&made);
  MAct* p = act.get();
  u->add_act(std::move(act));
  apply_act(p);
  // Typed over what the cell shows now.
  if (p->get_type() == act_val) m_met_cells.erase(cell_key(static_cast<const MActVal*>(p)->id()));
  if (made) announce(kAnnoWorkingOpened);
  // Steps undone earlier are dropped by a new edit, but kept while m_redo_depth is not 0.
  if (m_redo_depth == 0) m_redo.clear();
  m_unsaved_acts = true;
}

bool KList::set_title(const std::string& text) {
  // True means that an act was added; write_to relies on this when it takes the title back.
  if (text == title().get_text() || !text_fits(text)) return false;
  add_act(std::make_unique<MActTitle>(text));
  announce(kAnnoTitle);
  return true;
}

bool KList::set_ref(const std::string& text) {
  if (!is_identifier(text)) return false;
  add_act(std::make_unique<MActRef>(text));
  announce(kAnnoRef);
  return true;
}

void KList::set_new_startpoint() {
  DEMAND_MSG(is_local(), "setting startpoint on nonlocal list?");
  int step = count_acts();
  DEMAND_MSG(step >= m_start_step, "rewinding start point?");
  m_start_step = step;
}

// ------------------------------------------------------------ checks

bool can_write_listfiledir() {
  // A unique name: a fixed one could truncate a file of the user's.
  std::string probe = get_listfiledir() + ".qn-probe-XXXXXX";
  // mkostemp fills in the X characters in place and creates the file, so probe then holds the real
  // name for unlink.
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// ------------------------------------------------------------ export

TextListWriter::TextListWriter(const MList& list) : m_list(list) {
  // A position of 0 or less sorts last, and equal positions keep their index order. Positions 2, 0
  // and 1 for indexes 0, 1 and 2 give the order 2, 0, 1. Only deleted rows are left out, while a
  // column must be live to be written.
  std::vector<std::pair<int, int>> rows, cols;  // {position, index}
  for (int i = 0; i < list.count_rows(); ++i) {
    const MRow* row = list.get_row(i);
    if (row != nullptr && row->state() != MRow::deleted)
      rows.emplace_back(row->pos() > 0 ? row->pos() : INT32_MAX, i);
  }
  for (int i = 0; i < list.count_cols(); ++i)
    if (list.get_col_state(i) == MCol::live)
      cols.emplace_back(list.get_col_pos(i) > 0 ? list.get_col_pos(i)
                                                : INT32_MAX,
                        i);
  std::stable_sort(rows.begin(), rows.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  std::stable_sort(cols.begin(), cols.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& r : rows) m_rows.push_back(r.second);
  for (auto& c : cols) m_cols.push_back(c.second);
}

bool TextListWriter::next_row() {
  m_field = -1;
  return ++m_row < static_cast<int>(m_rows.size());
}

bool TextListWriter::next_field(std::string& text) {
  if (m_row < 0 || m_row >= static_cast<int>(m_rows.size())) return false;
  if (++m_field >= static_cast<int>(m_cols.size())) return false;
  const char* cell = m_list.get_cell_text(m_rows[m_row], m_cols[m_field]);
  text = cell != nullptr ? cell : "";
  return true;
}

namespace {

// A field with a comma, a quote or a line end is quoted and its quotes are doubled: a "b" becomes
// "a ""b""".
void put_csv_field(OutTape& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out.puts(field);
    return;
  }
  out.putc('"');
  for (char c : field) {
    if (c == '"') out.putc('"');
    out.putc(c);
  }
  out.putc('"');
}

}  // namespace

std::string TextListWriter::spreadsheet_text(const std::string& text, int type) {
  if (text.empty()) return text;
  if (type <= tc_string || type >= tc_url) {
    // Line ends inside a field are written as LF, as everywhere else.
    if (text.find('\r') == std::string::npos) return text;
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i) {
      // CR LF becomes one LF and a lone CR becomes LF too, so a CR LF b CR c is written as three
      // lines.
      if (text[i] != '\r') {
        lf += text[i];
      } else {
        lf += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      }
    }
    return lf;
  }
  // Whatever form the user typed it in, a value is written in the one form
  // spreadsheets read; a text that is not a value of its type stays as is.
  std::unique_ptr<TVal> value = eval_str(NullableText(text.c_str()), type);
  if (value == nullptr) return text;
  switch (type) {
    case tc_num: {
      char buffer[64];
      const double x = static_cast<const TValNum&>(*value).value();
      // to_chars writes the shortest digits that read back as the same number, with a point
      // whatever the locale.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
      return ec == std::errc() ? std::string(buffer, end) : value->get_text();
    }
    case tc_timepoint: {
      std::string s = value->get_text();
      return s.empty() ? text : s + 'Z';
    }
    default:
      return value->get_text();
  }
}

bool TextListWriter::write_list(OutTape& out, int mode) {
  char separator = '\n';
  switch (mode) {
    case lines: separator = '\n'; break;
    case tabs: separator = '\t'; break;
    case csv: separator = ','; break;
    default: DEMAND_FAILED("unknown textmode");
  }
  if (mode == csv) {
    // The header line: the captions the grid shows (an unnamed column is
    // "Column" and its number there).
    for (size_t i = 0; i < m_cols.size(); ++i) {
      if (i > 0) out.putc(separator);
      const char* name = m_list.get_col_name(m_cols[i]);
      put_csv_field(out, name != nullptr && *name != '\0'
                             ? std::string(name)
                             : "Column " + std::to_string(m_cols[i] + 1));
    }
    out.putc('\n');
  }
  m_row = -1;
  std::string field;
  while (next_row()) {
    bool first = true;
    while (next_field(field)) {
      if (!first) out.putc(separator);
      first = false;
      if (mode == csv) {
        // next_field has already stepped m_field, so it is the index of the field just read and
        // picks that column's type.
        const std::string text = spreadsheet_text(field, m_list.get_col_type(m_cols[m_field]));
        // A blank line is no record to a CSV reader: a row's only cell,
        // empty, is written quoted.
        if (text.empty() && m_cols.size() == 1)
          out.puts("\"\"");
        else
          put_csv_field(out, text);
      } else
        out.puts(field);
    }
    out.putc('\n');
  }
  return true;
}
