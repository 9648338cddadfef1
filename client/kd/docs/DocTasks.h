// The documents' request tasks, in one table of their seven kinds: a list
// document posts a list not on the server yet, retrieves a list's updates,
// posts the changes of a posted list, or fetches a list the directory has
// no file for; the directory checks an account's summaries, fetches the
// updates of one list, or resigns the user from a list. Each is a
// CKDRequestTask (client/kd/net/KDRequestTask.h) built from its kind's row
// and the task's data.
//
// A list task saves the checkpoint after a post or an update, sets its
// report and, once the document has heard, warns when the list's new
// updates were acknowledged meanwhile and reports list elements this
// client does not know. Each task holds its document from construction to
// destruction; a task whose document went away reports nothing.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_DOCTASKS_H_
#define QUARNEL_CLIENT_KD_DOCS_DOCTASKS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/kd/net/KDRequestTask.h"
#include "core/ids.h"
#include "core/utctime.h"

class CKDDirDoc;
class CKDListDoc;

// A list document's task.
struct ListTaskData {
  // Whether the list had new updates, and its seq, when the task was made.
  bool had_new = false;
  int start_seq = 0;
  bool full = false;  // getlist: the whole list
  std::string ref;    // fetchlist: empty when fetched by pair
  // fetchlist: the template's end of the fetch (the report, the document
  // shown or closed), and what follows once the document has heard.
  std::function<void(CKDRequestTask& task)> fetched;
  std::function<void(CKDRequestTask& task)> settled;
};

// The directory's task.
struct DirTaskData {
  bool follow = false;     // getsummary: fetch what the answer shows newer
  bool send_time = false;  // getsummary: only what changed since the last check
  UTCtime since;           // getsummary: the time the operation was given
  DestID pair;             // getupdates, resignlist
  std::string name;        // resignlist: the list's title for the report
};

// The row of a kind (CKDRequestTask::kPostlist ...); REQUIRES: one of the seven.
const RequestKind& DocTaskKind(int kind);

// A list document's task of that kind (post, get, update, fetch) for doc;
// the list's new updates and seq are noted here.
std::unique_ptr<CKDRequestTask> MakeListTask(int kind, int32_t account_id, CKDListDoc* doc,
                                             ListTaskData data = {});
// The directory's task of that kind (summary, updates, resign) for doc.
std::unique_ptr<CKDRequestTask> MakeDirTask(int kind, int32_t account_id, CKDDirDoc* doc,
                                            DirTaskData data = {});

#endif  // QUARNEL_CLIENT_KD_DOCS_DOCTASKS_H_
