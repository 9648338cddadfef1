// ListDir: the one list directory, and the list engine's globals.
//
// The directory knows every list the user has, one ListSummary per list:
// found in a list file on disk, retrieved from a server, or reported by a
// server's summary answer. It is kept in "listdir.xml" in the user folder,
// completed at start-up by scanning folders for list files and by
// recovering automatic checkpoints, follows the open lists (KList), applies
// server summaries, and announces every change to its one listener (the
// directory table) through its AnnoSender base.
//
// The summaries sit in slots; the slot index is the list's directory row,
// and a slot may be empty after a drop. Rows are stable while the
// directory lives.
//
// Safety rules kept here: a scan registers the lists it finds without
// rewriting their files and does not follow symbolic links to folders;
// recovery saves a checkpoint's list before it deletes the checkpoint; a
// summary from a server never chooses a path; paths are compared exactly.
//
// The engine globals: the system, user and list-file folders
// (EngineFolders.h, defined here), the one ListDir (syslistdir), ccore_startup and
// ccore_shutdown.
//
// Ownership: the directory owns its summaries; open lists are linked, not
// owned. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_LISTDIR_H_
#define QUARNEL_CLIENT_CCORE_LISTDIR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/ccore/ccore_hooks.h"
#include "client/ccore/Anno.h"
#include "client/ccore/EngineFolders.h"
#include "client/ccore/ListSummary.h"
#include "core/ElementTree.h"
#include "core/ids.h"
#include "core/utctime.h"

class KList;

extern const ElementGrammar eg_listdir;
extern const ElementGrammar eg_include;
extern const ElementGrammar eg_exclude;

// ------------------------------------------------------------ globals

// REQUIRES: ccore_startup made one ("trying to get global syslistdir
// before it's assigned").
class ListDir;
ListDir& syslistdir();
// The directory, nullptr when there is none.
ListDir* current_listdir();
// The highest account id the directory's summaries name; 0 without a
// directory. What a new account's id must pass (AccountSet::add_new_account).
int32_t current_top_account_id();
// Makes dir the one directory (taking it), deleting the previous one;
// nullptr just deletes. For start-up and for tests.
void set_syslistdir(std::unique_ptr<ListDir> dir);

// Installs the application's services (ccore_hooks.h), creates the
// directory (replacing one), checks that the list-file folder takes new
// files, then ListDir::startup. False (and no directory) when the folder
// cannot be written; the services stay installed either way.
bool ccore_startup(EngineServices services);
// Saves and deletes the directory and forgets the three folders. The
// services stay installed (the shell still logs after it).
void ccore_shutdown();

// 0 when text ("%d.%d.%d.%d") is this client's version, -1 when lower, 1
// when higher; numbers compared most significant first, missing ones 0.
int compare_client_version(std::string_view text);

// The view-state file of a pair: user folder + pair text + ".qnl".
std::string make_view_filename(const DestID& pair);

// The path by which files are compared: absolute, "." and ".." resolved,
// symbolic links of the existing part resolved.
std::string canonical_file_path(std::string_view path);

// ------------------------------------------------------------ directory

// A folder the scan includes or excludes.
struct scandir_t {
  bool include = true;
  std::string path;  // absolute, ending in "/"
};

// What a summary request brought back, as its operation hands it over.
struct SummaryAnswer {
  int result = 0;          // the operation's result code (ListOp::Result)
  int32_t account_id = 0;  // the account the request went through
  ID server_id;            // the server id of the response
  UTCtime time;            // the response's time
  // The "summary" trees of the answer; consumed.
  std::vector<std::unique_ptr<ElementTree>> trees;
};

class ListDir : public AnnoSender {
 public:
  static constexpr int kDriveTypes = 8;
  static constexpr const char* kFileName = "listdir.xml";

  ListDir();
  // Unlinks every open list that is still linked.
  ~ListDir();
  ListDir(const ListDir&) = delete;
  ListDir& operator=(const ListDir&) = delete;

  // ---- iteration and lookup
  // The summary of the next non-empty slot after pos (from the first with
  // first_summary); nullptr at the end. pos becomes its row.
  ListSummary* first_summary(int& pos) const;
  ListSummary* next_summary(int& pos) const;
  // The account id of every summary, in slot order.
  std::vector<int32_t> account_ids() const;
  // The highest account id a summary names, 0 when none.
  int32_t top_account_id() const;
  int count_slots() const { return static_cast<int>(m_summaries.size()); }
  int count_summaries() const;
  // REQUIRES: a summary in that slot ("empty summary requested by row").
  ListSummary& need_summary_at(int row) const;
  // The slot's summary; nullptr for an empty slot or a row outside.
  ListSummary* summary_at(int row) const;

  int find_row(const DestID& pair) const;
  // The row linked to list, else the row of its pair when no other list is
  // linked to it; -1 when none.
  int find_row_of_list(const KList* list) const;
  // The row of the summary of that file (exact comparison); -1 when none.
  int find_by_filename(std::string_view filename) const;
  ListSummary* find_summary(const DestID& pair) const;
  KList* open_list_of(const DestID& pair) const;
  // "" when unknown.
  std::string filename_of(const DestID& pair) const;
  int32_t account_of(const DestID& pair) const;

  static const char* title_number_format() { return " (#%d)"; }
  // 1 + the highest number among titles that begin with title: the title
  // itself counts 1, a title continuing as " (#n)" counts n.
  int next_title_number(std::string_view title) const;

  // ---- summaries
  // Appends the summary in a new slot; a negative position becomes the
  // number of summaries. Announces 8 with the row.
  int add_summary(std::unique_ptr<ListSummary> summary);
  int add_summary_from_list(KList* list);
  // Positions above the dropped one close up. Announces 11, then 31 with 1.
  // REQUIRES: row != -1 ("releasing orphan transient summary") and no open
  // list linked.
  void drop_summary_at(int row);
  // Moves the list file to its ".bak" name, deletes the view file and
  // drops the summary. False with 1101 (unknown), 1104 (open) or 1105 (the
  // file could not be moved) on the thread's stack.
  bool remove_list(const DestID& pair);

  // ---- open lists
  // Refreshes (or adds) the list's summary and links the list; announces
  // 10 when a field changed. A list without a pair gets none (false).
  // REQUIRES: the row of its pair has no other open list ("summary has
  // opened list, but not this one").
  bool update_from_list(KList* list);
  void update_from_open_lists();
  // The list closes: a temporary list's summary is dropped (false); another
  // is refreshed and unlinked (true). False when the list is not in the
  // directory.
  bool list_closing(KList* list);
  // A list fetched into a temporary list becomes a listed one. False when
  // it has no pair or its summary has another open list.
  // REQUIRES: list->is_temp().
  bool resolve_temp_list(KList* list);
  // Forgets every link to list (a list that is being destroyed).
  void forget_list(const KList* list);

  // ---- flags; each false when the pair has no summary
  bool set_active(const DestID& pair, bool active);
  bool set_new(const DestID& pair, bool is_new);
  bool note_opened(const DestID& pair, bool reset);
  bool set_template(const DestID& pair, int32_t value);
  bool set_pos(const DestID& pair, int32_t pos);

  // ---- folders
  // Codes 8 and above are ignored.
  void set_autoscan_type(int drive_type, bool on);
  bool autoscan_type(int drive_type) const;
  // Sets the flag of the folder's entry or appends one.
  void set_scandir(bool include, std::string_view folder);
  const std::vector<scandir_t>& scandirs() const { return m_scandirs; }
  // Adds the file's folder as an include entry when its drive type is
  // scanned automatically, it is not inside the list-file folder and it is
  // not listed yet.
  void add_scan_folder_of(std::string_view filename);

  // ---- server summaries
  // Adds the summary, or lets a server's summary update the known one.
  // False when the summary was not taken (logged; a stale server summary
  // also leaves error kErrStaleSummary).
  bool apply_summary(std::unique_ptr<ListSummary> summary, bool from_file);
  // Applies a summary answer; announces 39 with the account id. True when
  // the result was OK or EMPTY.
  bool apply_getsummary(SummaryAnswer& answer);

  // ---- files and start-up
  // Loads the file's list and registers (or refreshes) its summary,
  // without rewriting the file. True when it loaded.
  bool regen_summary(const std::string& filename);
  // How file relates to the known file of pair: 0 unknown pair or the same
  // file; 1 the known file is gone (the list moved); -1 another file holds
  // the pair (file is a copy).
  int check_moved(const DestID& pair, const std::string& filename);
  // Reads "listdir.xml" from the user folder. False when it is missing (no
  // error) or refused (its error on the stack; nothing applied; the file
  // moved aside to ".broken").
  bool load();
  // Writes "listdir.xml" atomically. False with the error on the stack.
  bool save();
  // load, scan_all, autorecover; true.
  bool startup();
  void scan_all();
  void scan_folder(const std::string& folder, bool recursive);
  void autorecover();
  // The last start-up's report: a line "1" (restored) or "0" (failed), ",",
  // the pair, ",", the title, per checkpoint recovered and per list file
  // restored from its backup (a known list whose file was missing).
  const std::string& recovery_report() const { return m_recovery_report; }

 private:
  // The flag setters' common part: change(summary, row) on the pair's
  // summary; false when the pair has none.
  template <typename Change>
  bool set_flag(const DestID& pair, Change&& change);
  // Drops a summary without announcing (the scan of missing files).
  void erase_slot(int row);
  void assign_position(ListSummary& summary);
  bool is_excluded(const std::string& folder) const;
  // Removes what interrupted rewrites left in the folder, logging a count.
  void sweep_temporaries(const std::string& folder);
  // Puts a missing list file back from its whole backup of the same pair;
  // true when it did (a report line is added).
  bool restore_from_backup(ListSummary& summary);

  bool m_autoscan[kDriveTypes] = {};
  std::vector<scandir_t> m_scandirs;
  std::vector<std::unique_ptr<ListSummary>> m_summaries;
  std::string m_recovery_report;
  bool m_sweeping = false;  // the start-up's scan
};

#endif  // QUARNEL_CLIENT_CCORE_LISTDIR_H_
