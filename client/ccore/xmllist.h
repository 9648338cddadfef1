// xmllist.h: the list file (".qns") and checkpoint (".qna") format.
//
// A list is stored as what it is in memory: its header and its whole
// history of updates, each a run of acts, so that a file replays to the
// same face and undo keeps working across a save. The same act elements
// are the body of the list server's post and update operations, which is
// why the reader is shared with the server answers (EHlist). The writer
// goes straight from the records (MUpdate::write, MAct::write), without a
// tree.
//
// Reading checks everything that comes from outside: a missing or bad
// identifier, sequence or time attribute, a bad number, an identifier far
// beyond what the list holds (idlimits in MList.h) refuse the document with
// error 1208. Unknown content is never an error: its names become mystery
// acts of the update that held it (and the update's clip becomes this
// client's version), or entries of the list's unknown-element list.
//
// What is read is staged and only applied, and the list replayed, when the
// whole list element has been read (for a file: when the whole document
// parsed), so a refused document leaves the list as it was.
//
// Texts are UTF-8 in memory and in the file. A CR in a text is written as a
// character reference so that it reads back as a CR.
//
// Threads: the user-interface thread (the calling thread needs a Tls
// record).

#ifndef QUARNEL_CLIENT_CCORE_XMLLIST_H_
#define QUARNEL_CLIENT_CCORE_XMLLIST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "client/ccore/MList.h"
#include "core/ElementHandler.h"
#include "core/ElementTree.h"

class TransIO;

// ------------------------------------------------------------ grammar

extern const ElementGrammar eg_list;
extern const ElementGrammar eg_history;
extern const ElementGrammar eg_update;
extern const ElementGrammar eg_comment;
extern const ElementGrammar eg_ref;
extern const ElementGrammar eg_title;
extern const ElementGrammar eg_description;
extern const ElementGrammar eg_owner;
extern const ElementGrammar eg_user;
extern const ElementGrammar eg_row;
extern const ElementGrammar eg_col;
extern const ElementGrammar eg_val;
extern const ElementGrammar eg_batch;
extern const ElementGrammar eg_visitor;
extern const ElementGrammar eg_mystery;

enum {
  va_list_id,
  va_list_accountid,
  va_list_serverid,
  va_list_serverurl,
  va_list_weburl,
  va_list_savedas,
  va_list_creator,
  va_list_created,
  va_list_posted,
  va_list_ackseq,
  va_list_copyof,
  va_list_startseq,
  va_list_stock,
  va_list_startstep,
};
enum { va_update_seq, va_update_time, va_update_user, va_update_clip };
enum { va_owner_name };
enum { va_user_name, va_user_disp, va_user_role };
enum { va_row_id, va_row_state, va_row_pos, va_row_lastpos };
enum {
  va_col_id,
  va_col_type,
  va_col_state,
  va_col_viewer,
  va_col_pos,
  va_col_lastpos,
  va_col_name,
};
enum { va_val_id };
enum { va_batch_count };
enum { va_visitor_read, va_visitor_edit, va_visitor_manage };
enum { va_mystery_key };

// ------------------------------------------------------------ reading

// Where a list document comes from. Only the user's own files may set the
// header's local attributes (accountid, savedas, ackseq, stock, startstep):
// a server must not choose where the client writes or which account it
// uses. A server's document must also hold permanent identifiers only.
enum class ListSource { file, server };

// The handler of the `list` element. Stages the header and the updates;
// commit() applies them to the list and replays it.
class EHlist : public ElementHandler {
 public:
  // source_name is the argument of error 1208 (a file name, a list's pair
  // text). With commit_at_end the list is committed when its element ends
  // (a list inside a server answer); otherwise the caller commits after the
  // whole document parsed.
  EHlist(MList& list, ListSource source, std::string source_name,
         bool commit_at_end);
  ~EHlist() override;

  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  void endThisElement(const char* name) override;

  // Applies what was read and replays the list. REQUIRES: the element was
  // read whole; called once.
  void commit();
  bool complete() const { return m_complete; }

  // Used by the history and update handlers.
  ListSource source() const { return m_source; }
  MList& list() { return m_list; }
  // Throws client_error 1208 (the session cancels).
  [[noreturn]] void refuse(const char* why) const;
  // A row, column or update identifier from outside: refused when beyond
  // the limits or local in a server's document; otherwise remembered as
  // seen. kind: 'R', 'C' or 'S'.
  void check_id(ID id, char kind);
  void stage_update(std::unique_ptr<MUpdate> update);
  void note_unknown(std::string name);
  // Where the document's value acts are made; every update read shares it.
  ActStore& store() { return *m_store; }
  const std::shared_ptr<ActStore>& shared_store() const { return m_store; }

 private:
  MList& m_list;
  // Before the staged updates, so that it outlives them.
  std::shared_ptr<ActStore> m_store = std::make_shared<ActStore>();
  ListSource m_source;
  std::string m_source_name;
  bool m_commit_at_end;
  bool m_started = false;
  bool m_complete = false;
  bool m_committed = false;

  // The header as read.
  DestID m_destid;
  std::optional<int32_t> m_accountid;
  std::optional<int32_t> m_ackseq;
  std::optional<int32_t> m_start_step;
  std::optional<UTCtime> m_created;
  UTCtime m_posted;
  std::string m_savedas;
  std::string m_weburl;
  std::string m_serverurl;
  std::string m_creator;
  std::optional<DestID> m_copyof;
  bool m_stock = false;

  std::vector<std::unique_ptr<MUpdate>> m_updates;
  std::vector<std::string> m_unknown;  // in the order first met
  std::unordered_set<std::string> m_unknown_seen;
  // The highest numbers held or seen: [permanent, local].
  uint32_t m_rows[2] = {0, 0};
  uint32_t m_cols[2] = {0, 0};
  uint32_t m_seqs[2] = {0, 0};
};

// Reads one list document from io into list, then replays it. False on any
// failure, with error 1208 (source_name) on the thread's stack after the
// session's own error (XML, I/O); the list is then unchanged.
bool read_list(MList& list, TransIO& io, ListSource source,
               std::string_view source_name);

// Reads a list file. False when it is missing, unreadable or refused, with
// error 1208 (the path) on the thread's stack (after error 21 for an
// unreadable one); the list is then unchanged.
bool read_list_file(MList& list, const std::string& path,
                    ListSource source = ListSource::file);

// ------------------------------------------------------------ writing

// The XML declaration and the list's document.
void write_list(const MList& list, OutTape& tape);

// Writes the list file atomically (temporary file, ".bak" of the old one).
// False, with the error on the thread's stack, when it could not be written;
// the old file is then as it was.
bool write_list_file(const MList& list, const std::string& path);

#endif  // QUARNEL_CLIENT_CCORE_XMLLIST_H_
