// KList: a list the program has open.
//
// A KList is an MList (its history and face) with what an open list needs
// besides: claims from its users (documents and server operations), a link
// to its summary in the list directory, a list file and an automatic
// checkpoint file, a temporary flag, the support that server operations need
// before and after a request, and the acknowledgement statistics. It
// announces every change to its one listener (its table view) through its
// AnnoSender base. TextListWriter exports a list as text or comma-separated
// values.
//
// Files: the list file is named after the title (safe_filename) in the
// list-file folder unless it has one already; a name taken by another file
// gets " (pair)" (then " (pair) (2)" and so on) until it is free. Every save
// is atomic: the new file is complete on disk before the old one becomes
// its ".bak" (or, under a new name, before the old file is moved to its
// ".bak"); a failed write leaves the old file, the list's name and its
// directory entry as they were. The checkpoint is user folder + pair text +
// ".qna".
//
// Lifetime: made with new; every user holds a KListClaim on it; the last
// release discards what was never saved, tells the directory and deletes
// the list. Open lists
// know each other, so that one pair is open at most once.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_KLIST_H_
#define QUARNEL_CLIENT_CCORE_KLIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/ErrorCodes.h"
#include "client/ccore/MList.h"
#include "client/ccore/UpdateInfo.h"
#include "core/ErrorContext.h"

class ListSummary;
class OutTape;

// Server operations as the open list sees them: the kind and the result
// of an operation (the request documents give the numbers).
struct ListOp {
  enum Type : int { post = 1, get = 2, update = 3 };
  enum Result : int { ok = 0, partial = 1, error = 2, empty = 3, unknown = 7 };
  // OK, PARTIAL and EMPTY count as success.
  static bool succeeded(int result) {
    return result == ok || result == partial || result == empty;
  }
};

// What import_from copies from a template.
enum TemplateFlags : int {
  TMPL_USERS = 2,
  TMPL_STRUCTURE = 4,
  TMPL_DATA = 8,       // REQUIRES TMPL_STRUCTURE
  TMPL_VISITORS = 0x10,
  // A copy of the list itself (Save As) keeps its description; a template
  // never passes it on.
  TMPL_DESCRIPTION = 0x20,
};
// What a copy of the list (Save As) takes from it.
inline constexpr int kListCopyParts =
    TMPL_USERS | TMPL_STRUCTURE | TMPL_DATA | TMPL_VISITORS | TMPL_DESCRIPTION;

// Bits of KList::get_content_flags.
enum ContentFlags : int {
  kHasUsers = 2,
  kHasLiveCols = 4,
  kHasRows = 8,
  kVisitorsRead = 0x10,
};

class KList : public MList, public AnnoSender {
 public:
  static constexpr const char* kListExt = ".qns";
  static constexpr const char* kCheckpointExt = ".qna";

  // Empty, no claims, checkpoint flag set; joins the open lists.
  KList();
  // Logs when claims are still outstanding; leaves the open lists and
  // unlinks from the directory.
  ~KList() override;

  // ---- claims (taken and given back through KListClaim)
  int claims() const { return m_usecount; }

  // The open list of a pair other than `except`; nullptr when none.
  static KList* find_open(const DestID& pair, const KList* except = nullptr);

  // ---- identity
  // A fresh local pair, a new start point, linked to the directory;
  // announces 22.
  void init_new_local();
  // Takes the pair (see MList::set_destid), remembers the one it leaves
  // and refreshes the summary. False with the error on the thread's stack
  // when the pair is not acceptable or another open list has it (1503).
  bool set_destid(ID server, ID list);
  // REQUIRES: no directory summary when set ("setting list temp that
  // already has a summary").
  void set_temp(bool temp);
  bool is_temp() const { return m_temp; }
  // Announces 35.
  void set_account(int32_t account_id);
  // -1 means every permanent update. False when beyond the permanent count;
  // otherwise marks the list modified and announces 21 (unless unchanged).
  bool set_ackseq(int32_t n);
  // For a permanent list only: a fresh local pair, announces 27 and saves.
  bool make_local_copy();
  bool is_listed() const { return m_listed; }
  ListSummary* get_summary() const;
  // When listed, the directory summary is refreshed from the list.
  // REQUIRES: not temporary ("updating summary for a temporary list?").
  void push_to_summary();
  // The pair text; "temp list" or "void list" without a pair.
  std::string get_id_text() const;

  // The account set's names of the list's account.
  std::string get_username() const override;
  std::string get_dispname() const override;

  // ---- files
  const std::string& get_filename() const { return m_filename; }
  int64_t get_filetime() const { return m_filetime; }
  // Reads a list file into the empty list and links it to the directory
  // (a copy of a list known under another file becomes a local copy).
  // False with 1208 (missing or invalid) or 1503 (pair open already).
  // REQUIRES: an empty list ("attempted to load list on top of existing
  // data").
  bool load(const std::string& filename);
  // Reads a checkpoint for recovery: the list keeps its pair, account and
  // history and takes known_file (may be empty) as its file; its updates
  // stay unsaved. False with the error on the stack. REQUIRES: as load.
  bool load_checkpoint(const std::string& checkpoint,
                       const std::string& known_file);
  // Wraps the working update and saves (see the header comment). name:
  // the file to save as; empty chooses one from the title. False with 1211.
  bool save(const std::string& name = {});
  // Saves a recovered list to its known file, keeping its title; with an
  // empty path as save().
  bool save_recovered(const std::string& path);
  bool save_to_file(const std::string& name = {});
  // Writes the checkpoint (without wrapping the working update).
  bool autosave();
  bool needs_save() const;
  bool has_unsaved_acts() const { return m_unsaved_acts; }
  std::string checkpoint_path() const;

  // ---- acknowledgement and update statistics (permanent updates)
  struct UpdateCounts {
    int own = 0;
    int read = 0;    // not own, at or below ackseq
    int unread = 0;  // not own, above ackseq
    int local = 0;
  };
  bool has_new_updates() const;
  bool has_newer_on_server() const;
  bool has_unread_updates() const;
  bool has_local_changes() const;
  UpdateCounts count_updates() const;
  int next_unread_seq() const;
  int prev_own_seq() const;
  void ack_own_updates();
  // Ordinal n >= 1 counts permanent updates first, then local ones.
  bool get_update_info(int n, TUpdateInfo& info) const;
  // The ordinal of the update holding the act that set the cell; -1 when
  // the cell or its act does not exist.
  int get_cell_update(int row, int col) const;
  // Where one's own change (posted or not) stands on a cell over another
  // member's value that is not acknowledged: that update's ordinal, and
  // the value it brought in text when given; else -1.
  int get_cell_news(int row, int col, std::string* text = nullptr) const;
  // What one's newest permanent update met of other members' work: cells
  // where it stands over their unacknowledged values that came after one's
  // change (a fetch put them under it, or they came in the post's own
  // answer: numbered above start_seq), and cells of rows they deleted
  // (struck or removed).
  struct Meetings {
    int replaced = 0;
    int into_deleted = 0;
  };
  Meetings count_meetings(int start_seq) const;

  // ---- users
  // A permanent list: the no-role user when the summary says role "none",
  // else the list user of the account's user name, else a user with the
  // rights of the visitor access (none when it grants nothing). A local
  // list: the manager user.
  const MUser& get_my_user() const;
  int get_content_flags() const;

  // ---- server operations (prepare_op and op_done: KListEngine.h)
  // Checks and completes a local list before its first post. False with
  // 1201..1204 on the thread's stack.
  bool prepare_post();
  // One update over the live columns; announces 30 and 1.
  void flatten();
  // While the flattening is announced and until the next one: each column
  // index before it, the same column's index after it (-1 for a column
  // that went).
  const std::vector<int>& column_remap() const { return m_column_remap; }
  // Copies a template's parts (TemplateFlags).
  bool import_from(const MList& source, int flags);

  // ---- editing (a raw act: KListEngine.h)
  // A title act unless the text is the title already; announces 2.
  bool set_title(const std::string& text);
  // A reference act when the text is an identifier; announces 4.
  bool set_ref(const std::string& text);
  // REQUIRES: a local list ("setting startpoint on nonlocal list?") and no
  // step back ("rewinding start point?").
  void set_new_startpoint();

  // ==== Editing and undo (defined in KListEdit.cpp) ====
  // Every edit adds one act (announcing it) and answers whether it did;
  // refused edits change nothing. Row and column arguments are array
  // indexes of the face; an index that names no row or column is refused.
  // A text longer than the readers take (wire_limits::text_limit) is
  // refused with error kErrTextTooLong, so that every list the engine
  // saves is one it opens again.
  // A description act unless the text is the description already;
  // announces 3.
  bool set_description(const std::string& text);
  // Announces 7. A local list's owner can only be the account's user:
  // otherwise error 1106 and false.
  bool set_owner(const std::string& name);
  // Announces 5; refused for an empty user name.
  bool add_user(const std::string& name, const std::string& disp, int role);
  // Announces 40.
  bool set_visitor_access(int16_t read, int16_t edit, int16_t manage);
  // An empty row at the next index (no act: it lasts until a replay unless
  // an act names it); announces 8 and answers the index. A list holds no
  // more rows and columns than the server takes (core/wire_limits.h): a row
  // or column beyond is refused with -1 and error kErrTooLarge.
  int new_row();
  // A value act per pair (until either list ends) for a new row at the next
  // index; announces 8 and answers the index. -1 when a column index names
  // no column.
  int add_row_with_values(const std::vector<int>& cols,
                          const std::vector<std::string>& texts);
  // Announces 10.
  bool set_row_values(int row, const std::vector<int>& cols,
                      const std::vector<std::string>& texts);
  // Announces 19. A date without a year gets the current one.
  bool set_cell_text(int row, int col, const std::string& text);
  // States 0..2. Deleting announces 31 (1) and 11; otherwise 9.
  bool set_row_state(int row, int state);
  // The position is limited to the rows not deleted; announces 31 (0).
  bool move_row(int row, int pos);
  // A new column at the next index; pos -1 (or out of range) is after the
  // last. Announces 12 and answers the index; -1 for an unknown type.
  int add_col(int type, NullableText viewer, NullableText name, int pos);
  bool set_col_name(int col, NullableText name);    // announces 15
  bool set_col_type(int col, int type);              // announces 14
  bool set_col_viewer(int col, NullableText viewer); // announces nothing
  bool set_col_state(int col, int state);  // 18 for state 2, else 16
  bool set_col_pos(int col, int pos);      // announces 17

  // Commands are run through KListCommand (below).
  // One step back (forward). False when there is nothing to undo (redo);
  // undo never reaches below the start point.
  bool undo();
  bool redo();
  // An undo that leaves nothing to redo: for a change the user abandoned
  // (a new row left empty), which must not come back with redo.
  bool take_back();
  // -2 the newest update with acts is permanent, 1 it is local and saved
  // (undo after the user agrees), 0 it is unsaved, -1 nothing to undo.
  int undo_state() const;
  // 0 while the redo stack holds an act, -1 when it is empty.
  int get_redo_level() const;
  // A new local list without file and without an act after its start.
  bool is_pristine() const;
  // MList::count_acts, the running count.
  int total_acts() const;
  void announce(const Anno& anno) const;
  void announce(int32_t code, int32_t a1 = 0, int32_t a2 = 0,
                int32_t a3 = 0) const;
  // After an announcement 1 the row journal (MList::row_journal) starts
  // again: during the announcement it names the rows that changed since
  // the one before, which a view may refresh alone.
  // ==== end of editing and undo ====

 protected:
  friend class ListDir;

  enum class LoadMode { normal, recovery };
  bool load_file(const std::string& filename, LoadMode mode,
                 const std::string& known_file);
  // The path the list would be saved to: a given name, else one made from
  // the title that no other file has.
  std::string choose_filename(const std::string& name) const;
  // After a save under a new name made from the title: the old file becomes
  // the new one's backup, the old backup goes, and the export beside the
  // old file (and its backup) takes the new name unless that name is taken.
  static void move_files_along(const std::string& from, const std::string& to);

 public:
  // The comma-separated export's name beside a list file: its extension
  // replaced by ".csv".
  static std::string export_path(std::string_view list_path);

 protected:
  // Writes the list file at path; with retitle the title first follows the
  // file name. On failure everything is as it was.
  bool write_to(const std::string& path, bool retitle);
  // After a successful write: stale view and checkpoint files go, every
  // update counts as saved, the summary follows; announces 24.
  void finish_save();
  // The lowest local list number that no summary or open list uses.
  void assign_local_id(bool remember_earlier);
  void take_fresh_local_id(bool remember_earlier);
  bool discard_unsaved();
  void link_to_directory();
  bool become_copy(const std::string& filename);

  // Redo stack and depth (editing and undo build on them).
  std::vector<std::unique_ptr<MAct>> m_redo;
  int16_t m_redo_depth = 0;

 private:
  friend class KListClaim;
  friend class KListCommand;
  friend class KListEngine;

  // The engine's own calls; see KListEngine.h.
  void prepare_op();
  bool op_done(int type, int result, ErrorStack& op_errors);
  void add_act(std::unique_ptr<MAct> act);
  // Calls f(key, row, col, under) for each cell that a local act stands
  // on; under is the update number of the permanent value below (0: none).
  template <class F>
  void for_each_local_cell(F&& f) const;
  // The update number of the newest permanent value below act (0: none).
  int perm_under(const MActVal* act) const;
  // The cell's act when it is local, else nullptr.
  const MActVal* local_face(const ValID& id) const;
  void note_values_fetched();
  void fill_met_cells();

  // A command: begin_command announces 36 and answers the total act count;
  // end_command with that count turns two or more acts into one undo step.
  int begin_command();
  void end_command(int count);
  void claim();
  // At 0 claims: discards what was never saved, tells the directory, and
  // deletes the list (announcing 32 or 33 first).
  // REQUIRES: claims above 0 ("releasing lists, but no claims").
  void release();

  std::string m_filename;
  int64_t m_filetime = 0;
  DestID m_earlier_local;
  DestID m_earlier_perm;
  bool m_listed = false;
  bool m_temp = false;
  bool m_checkpoint = true;
  bool m_unsaved_acts = false;
  int m_op_perm_cols = 0;
  int m_op_total_cols = 0;
  // At an operation's start: the newest update. The answer's updates above
  // it name, by their own value acts, the cells it may put under local acts.
  int m_op_seq = 0;
  // Updates 1..m_whole_seq were all there and none stale when last looked
  // at: no answer fills or replaces them.
  int m_whole_seq = 0;
  // Set when an answer may fill or replace updates at or below m_op_seq:
  // then per cell that a local act stands on at the start, the update
  // number of the permanent value under it, compared after the answer.
  bool m_op_refills = false;
  std::unordered_map<uint64_t, int> m_op_under;
  // Cells where a fetch put another member's value under a local act that
  // stood then: the act was not made over that value. Not saved: a list
  // file replays permanent updates before local ones, so it cannot tell
  // which came first, and a load refills the set from unacknowledged
  // values under local acts.
  std::set<uint64_t> m_met_cells;
  // Those of them that the last post carried.
  std::set<uint64_t> m_posted_met;
  mutable int m_my_user_index = -1;
  std::vector<int> m_column_remap;
  mutable MUser m_visitor_user;
  int16_t m_usecount = 0;

  // ==== Editing and undo (KListEdit.cpp) ====
  void add_val_act(ID row, ID col, const std::string& text);
  // Announces 1 without touching the running act count.
  void announce_face_changed();
  void restart_row_journal() const;
  void undo_act(MAct* act);
  // The newest update with acts that undo may take from (dropping empty
  // local updates above it); nullptr when there is none.
  MUpdate* undo_target();
  bool row_ok(int row) const;
  // False, with error kErrTextTooLong on the thread's stack, when a text
  // is longer than the readers take, or kErrTextNotUtf8 when it is not
  // UTF-8 (the readers would take it as Latin-1).
  static bool text_fits(std::string_view text);
  static bool texts_fit(const std::vector<std::string>& texts, size_t count);
  // True, with error kErrTooLarge on the thread's stack, when count has
  // reached the server's limit for `what`.
  bool refuse_beyond(int count, uint32_t limit, const char* what) const;
  bool col_ok(int col) const;
  bool cols_ok(const std::vector<int>& cols, size_t pairs) const;
  // ==== end of editing and undo ====
};

// One claim on an open list for as long as it lives: the constructor
// claims, the destructor releases (the last release deletes the list, see
// KList::release). Every user of a list holds one, so that an exception
// between claim and release cannot leak the list or leave its pair "open
// already". Movable, not copyable; a moved-from claim holds nothing.
class KListClaim {
 public:
  KListClaim() = default;
  // Claims list; nullptr holds nothing.
  explicit KListClaim(KList* list);
  // A new empty list, claimed.
  static KListClaim make_new() { return KListClaim(new KList()); }
  ~KListClaim() { reset(); }
  KListClaim(KListClaim&& other) noexcept : m_list(other.m_list) {
    other.m_list = nullptr;
  }
  KListClaim& operator=(KListClaim&& other) noexcept;
  KListClaim(const KListClaim&) = delete;
  KListClaim& operator=(const KListClaim&) = delete;

  KList* get() const { return m_list; }
  KList* operator->() const { return m_list; }
  KList& operator*() const { return *m_list; }
  explicit operator bool() const { return m_list != nullptr; }
  friend bool operator==(const KListClaim& c, std::nullptr_t) {
    return c.m_list == nullptr;
  }

  // Releases now (the list may be gone afterwards) and holds nothing. An
  // error while the list closes is logged, never thrown.
  void reset() noexcept;

 private:
  KList* m_list = nullptr;
};

// One user command on an open list, from construction to end() or the
// end of the scope: the acts it adds become one undo step. A command that
// fails half-way (an exception) ends the same way, so what it did before
// the failure is undone by one undo, as any other command. Neither
// copyable nor movable.
class KListCommand {
 public:
  // Announces 36 with the list's act count.
  explicit KListCommand(KList& list);
  // Ends the command unless end() did; never throws (an error while ending
  // is logged).
  ~KListCommand();
  KListCommand(const KListCommand&) = delete;
  KListCommand& operator=(const KListCommand&) = delete;

  // Ends the command now; later calls do nothing.
  void end();
  // The list's act count when the command began.
  int mark() const { return m_mark; }

 private:
  KList& m_list;
  int m_mark;
  bool m_ended = false;
};

// The count of columns that have permanent identifiers.
int count_permanent_cols(const MList& list);

// True when a new file can be made in the list-file folder (probed with a
// unique temporary file).
bool can_write_listfiledir();

// Text and comma-separated export of an open list: the rows that are not
// deleted, in position order, and the live columns, in position order. The
// comma-separated form is for spreadsheets: a header line of column
// captions, then each value in one form whatever form it was typed in
// (dates and times ISO 8601, timepoints in UTC, numbers with a full stop,
// check boxes and stars as their numbers).
class TextListWriter {
 public:
  enum Mode : int { lines = 0, tabs = 1, csv = 2 };

  explicit TextListWriter(const MList& list);
  TextListWriter(const TextListWriter&) = delete;
  TextListWriter& operator=(const TextListWriter&) = delete;

  // Writes every row: fields separated by a newline (mode 0), a tab (1) or
  // a comma (2), a newline after each row. Mode 2 starts with the header
  // line and writes values in their spreadsheet form; a field holding a
  // comma, a double quote, CR or LF is quoted, inner quotes doubled.
  // REQUIRES: mode 0, 1 or 2 ("unknown textmode").
  bool write_list(OutTape& out, int mode);

  // Cursors: the next row (false at the end), and the next field of the
  // current row (false at its end).
  bool next_row();
  bool next_field(std::string& text);

  // A cell's text as the comma-separated export writes it for a column of
  // the type code.
  static std::string spreadsheet_text(const std::string& text, int type);

 private:
  const MList& m_list;
  std::vector<int> m_rows;  // row indexes by position
  std::vector<int> m_cols;  // column indexes by position
  int m_row = -1;
  int m_field = -1;
};

#endif  // QUARNEL_CLIENT_CCORE_KLIST_H_
