// ListSummary: the list directory's entry for one known list.
//
// A summary says what the directory knows of a list without opening it:
// identifiers, account, title, counts, owner, times, the user's role, its
// list file and flags. It comes from a list file (through an open list,
// update_from_list), from "listdir.xml", or from a server's summary answer.
//
// A summary read from a server takes only what the server knows (the
// list's identity, counts, times, people and the user's role). Whatever is
// local in a server's element (a file name, the template flag) is ignored:
// a server never chooses a path or the local state. Values from outside are checked; a summary
// element with a missing or bad server attribute is dropped with a log
// line, never a failed demand.
//
// Texts are UTF-8. Paths are compared exactly.
//
// Ownership: the directory owns its summaries. mylist points to the open
// list linked to the summary (not owned); the directory unlinks it before a
// summary is destroyed.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_LISTSUMMARY_H_
#define QUARNEL_CLIENT_CCORE_LISTSUMMARY_H_

#include <cstdint>
#include <string>

#include "client/ccore/ErrorCodes.h"
#include "core/ElementTree.h"
#include "core/ids.h"
#include "core/utctime.h"

class KList;
class OutTape;

extern const ElementGrammar eg_summary;
enum {
  va_summary_id,
  va_summary_accountid,
  va_summary_serverid,
  va_summary_active,
  va_summary_owner,
  va_summary_creator,
  va_summary_created,
  va_summary_posted,
  va_summary_updater,
  va_summary_updated,
  va_summary_seq,
  va_summary_rows,
  va_summary_cols,
  va_summary_role,
  va_summary_retrievedseq,
  va_summary_retrieved,
  va_summary_localseq,
  va_summary_saved,
  va_summary_pos,
  va_summary_new,
  va_summary_opened,
  va_summary_openct,
  va_summary_template,
  va_summary_filename,
  va_summary_checked,
};
// The summary's children: the list file's title and ref elements.
enum { vc_summary_title, vc_summary_ref };

// Where a summary element comes from.
enum class SummarySource { file, server };

class ListSummary {
 public:
  ListSummary() = default;
  // The directory unlinks the open list first; a summary destroyed with a
  // list still linked only logs.
  ~ListSummary();
  ListSummary(const ListSummary&) = delete;
  ListSummary& operator=(const ListSummary&) = delete;

  DestID get_destid() const { return DestID(server_id, list_id); }
  bool is_local() const { return list_id.is_local(); }

  // 0 for a local list; else the retrieved seq + 1 while it is below the
  // server's seq, else 0.
  int32_t next_needed_seq() const;

  // Refreshes the summary from its open list. True when a field changed.
  // A list that became a local copy keeps nothing of what its server told.
  // REQUIRES: an open list linked (demand "pList != NULL").
  bool update_from_list();
  // Takes the server's news from S: server id, owner, creator, posted,
  // updater, updated, checked and a newer seq (setting is_new, unless the
  // user holds that update already or the account made it); a role
  // change to or from "none"; and, while the list is neither open nor seen
  // on disk, title, ref, rows, cols and role. An out-of-date summary (S's
  // seq below the known one) changes nothing: error kErrStaleSummary and
  // false.
  bool update_from_server(const ListSummary& s);

  // Fills a fresh summary from a "summary" element. False (logged) when a
  // server attribute is missing or bad, or, from a file, when the pair is
  // not usable.
  // REQUIRES: a fresh summary ("importing on top of an existing summary")
  // and an element of eg_summary.
  bool import_tree(const ElementTree& element, SummarySource source);
  // Writes the "summary" element with its title and ref.
  void export_tree(OutTape& tape) const;

  bool seen = false;          // matched with its file in this run's scan
  KList* mylist = nullptr;    // the open list, not owned
  ID list_id;
  ID server_id;
  int32_t account_id = 0;
  std::string title;
  std::string ref;
  int32_t rows = 0;
  int32_t cols = 0;
  std::string owner;
  std::string creator;
  UTCtime created;
  UTCtime posted;
  UTCtime opened;             // when the user last opened it
  int32_t open_count = 0;
  int32_t template_value = 0; // set by the documents; 0 = no template
  int16_t role = 0;
  std::string filename;
  int32_t retrieved_seq = 0;  // highest update the user has retrieved
  UTCtime retrieved;          // time of that update
  int32_t local_seq = 0;
  UTCtime saved;              // the file's last-write time when matched
  bool active = true;
  bool is_new = false;        // the server has updates not yet retrieved
  int32_t pos = -1;           // display position; -1 until placed
  std::string updater;
  UTCtime updated;
  UTCtime checked;            // when the server was last asked
  int32_t seq = 0;            // newest update known on the server
  // Set when a server answer took the user's role away; the documents
  // tell the user and clear it. Not saved.
  bool access_lost = false;
};

#endif  // QUARNEL_CLIENT_CCORE_LISTSUMMARY_H_
