/*
 * Supplies the document requests as table rows of callbacks, so that one task class can run them
 * all. A Make function packs the caller's data into a task with its row; the row's make_op builds
 * the operation, finish writes the report, and settle, where a row has one, follows once the
 * document has heard. The list steps ask the task for the document anew, since it can go away
 * while the request runs. The seq and the new-updates flag noted when a list task is made let its
 * last steps tell what changed meanwhile.
 */
#include "client/kd/docs/DocTasks.h"

#include <array>

#include "client/ccore/Accounts.h"
#include "client/ccore/ErrorCodes.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "client/kd/text/TextHelpers.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// ------------------------------------------------------------ list tasks

// The document while it lives; NULL once it went away.
CKDListDoc* list_doc(const CKDRequestTask& task) {
  // The cast also gives NULL for a document of another class, so callers need only the one test.
  return dynamic_cast<CKDListDoc*>(task.document());
}

const ListTaskData& list_data(const CKDRequestTask& task) { return *task.data<ListTaskData>(); }

// The list's operation, made only while the document and its list are there.
template <class Op, class... Args>
std::unique_ptr<MOp> list_op(CKDRequestTask& task, Args&&... args) {
  CKDListDoc* doc = list_doc(task);
  if (doc == nullptr || doc->list() == nullptr) return nullptr;
  return std::make_unique<Op>(doc->list(), std::forward<Args>(args)...);
}

// The report: the kind's string for the result with "%1" the list's display
// title; a request the user cancelled is reported as cancelled_id.
void set_list_report(CKDRequestTask& task, int cancelled_id) {
  // Only the newest error decides between the cancelled text and the picked one.
  int string_id = task.PickReportId();
  if (task.errors.last_code() == kErrUserCancelled) string_id = cancelled_id;
  CKDListDoc* doc = list_doc(task);
  const char* text = LoadString(string_id);
  if (doc == nullptr || text == nullptr) return;
  std::string title = doc->GetDisplayTitle();
  // args borrows the characters of title, which must therefore stay a named local until the tape
  // has been written.
  const char* args[] = {title.c_str()};
  OutTape tape;
  tape.putwithargs(text, 1, args);
  task.report_text = tape.take();
}

// A post or an update changes the list's identities and update states: the
// list file must follow.
void save_if_modified(CKDRequestTask& task) {
  if (CKDListDoc* doc = list_doc(task); doc != nullptr && doc->IsModified()) doc->OnSaveDocument();
}

// The common end, once the document has heard.
void settle_list(CKDRequestTask& task) {
  CKDListDoc* doc = list_doc(task);
  KList* list = doc != nullptr ? doc->list() : nullptr;
  if (list == nullptr) return;
  // Warns only on a change from true to false: updates that were new when the task was made and no
  // longer are. A list that had none then gives no warning, whatever arrived since.
  if (list_data(task).had_new && !list->has_new_updates()) doc->ShowWarning(IDW_LOST_NEW, {}, 0);
  doc->ReportElementMessages(list_data(task).start_seq);
}

void finish_update(CKDRequestTask& task) {
  save_if_modified(task);
  // Looks through the whole stack, because the refusal need not be the newest error.
  for (int i = 0; i < task.errors.size(); ++i)
    if (task.errors.get(i)->code() == kErrNoEdit && list_doc(task) != nullptr)
      list_doc(task)->NoteRefusedAsReader();
  // Must come before the sentences added below: it assigns report_text, while they append to it.
  set_list_report(task, IDS_POST_CANCELLED);
  // The newest act wins, and the user hears whose work it went over.
  CKDListDoc* doc = list_doc(task);
  if (doc != nullptr && doc->list() != nullptr && task.op() != nullptr &&
      task.op()->state() == MOp::result_ok) {
    const KList::Meetings met = doc->list()->count_meetings(list_data(task).start_seq);
    // Appends one sentence per kind of meeting. With replaced 2 and into_deleted 0, the report
    // gains only the first sentence, its "%1" turned into 2.
    auto tell = [&task](int count, int id) {
      if (count == 0) return;
      std::string part = LoadString(id);
      ReplaceAll(part, "%1", std::to_string(count));
      task.report_text += part;
    };
    tell(met.replaced, IDS_UPDATE_REPLACED);
    tell(met.into_deleted, IDS_UPDATE_INTO_DELETED);
  }
}

void finish_fetch(CKDRequestTask& task) {
  if (list_doc(task) != nullptr && list_data(task).fetched) list_data(task).fetched(task);
}

// Without a document settle_list returns early, but the settled callback still runs, so it can't
// count on the document being there. The fetched callback above is skipped in that case.
void settle_fetch(CKDRequestTask& task) {
  settle_list(task);
  if (list_data(task).settled) list_data(task).settled(task);
}

// ------------------------------------------------------------ directory tasks

std::string string_of(int id) {
  // Id 0 and an id without text both give an empty string, as a std::string can't be made from
  // NULL.
  const char* text = id != 0 ? LoadString(id) : nullptr;
  return text != nullptr ? text : "";
}

DirTaskData& dir_data(CKDRequestTask& task) { return *task.data<DirTaskData>(); }

// Only a task without a directory document falls back to the current directory; a document whose
// dir() is NULL gives no operation.
std::unique_ptr<MOp> summary_op(CKDRequestTask& task) {
  auto* doc = dynamic_cast<CKDDirDoc*>(task.document());
  ListDir* dir = doc != nullptr ? doc->dir() : current_listdir();
  if (dir == nullptr) return nullptr;
  DirTaskData& data = dir_data(task);
  // The present time stands unless send_time is set and the account is found. At 12:00, with a
  // last check at 09:00, send_time gives 09:00; an account removed meanwhile gives 12:00. The
  // value is kept in the task's data, so that later steps can read the time that was used.
  data.since = UTCtime();
  if (data.send_time) {
    AccountSet* set = get_accountset();
    if (Account* a = set != nullptr ? set->find_account(task.account_id()) : nullptr)
      data.since = a->checked;
  }
  return std::make_unique<MOpGetsummary>(*dir, ID(), data.since);
}

// ------------------------------------------------------------ the table

std::array<RequestKind, 7> make_table() {
  std::array<RequestKind, 7> t;
  t[0].kind = CKDRequestTask::kPostlist;
  t[0].make_op = [](CKDRequestTask& task) { return list_op<MOpPostlist>(task); };
  // The ids are, in order, for success, failure, nothing to do and partial success; 0 marks a
  // result this kind has no text for.
  t[0].report = {IDS_POST_OK, IDS_POST_FAILED, 0, 0};
  t[0].finish = [](CKDRequestTask& task) {
    save_if_modified(task);
    set_list_report(task, IDS_POST_CANCELLED);
  };
  t[0].settle = settle_list;

  // The retrieved updates are saved by the list itself.
  t[1].kind = CKDRequestTask::kGetlist;
  // Shares its operation with the fetch row below: here the reference is empty and the caller
  // chooses whether the whole list comes, there the reference comes from the data and full is off.
  t[1].make_op = [](CKDRequestTask& task) {
    return list_op<MOpGetlist>(task, std::string(), list_data(task).full);
  };
  t[1].report = {IDS_GET_OK, IDS_GET_FAILED, IDS_GET_NOTHING, 0};
  t[1].finish = [](CKDRequestTask& task) { set_list_report(task, IDS_GET_CANCELLED); };
  t[1].settle = settle_list;

  t[2].kind = CKDRequestTask::kUpdatelist;
  // The answer brings what others posted since the newest update held, so
  // that the report can tell what this post met (a row deleted meanwhile).
  t[2].make_op = [](CKDRequestTask& task) { return list_op<MOpUpdatelist>(task, 1); };
  t[2].report = {IDS_UPDATE_OK, IDS_UPDATE_FAILED, IDS_UPDATE_NOTHING, IDS_UPDATE_PARTIAL};
  t[2].finish = finish_update;
  t[2].settle = settle_list;

  t[3].kind = CKDRequestTask::kFetchlist;
  t[3].make_op = [](CKDRequestTask& task) {
    return list_op<MOpGetlist>(task, list_data(task).ref, false);
  };
  t[3].report = {IDS_GET_OK, IDS_GET_FAILED, IDS_GET_NOTHING, 0};
  t[3].finish = finish_fetch;
  t[3].settle = settle_fetch;

  t[4].kind = CKDRequestTask::kGetsummary;
  t[4].make_op = summary_op;
  t[4].report = {IDS_SUMMARY_UPDATED, IDS_SUMMARY_FAILED, IDS_SUMMARY_NOTHING_NEW, 0};
  t[4].finish = [](CKDRequestTask& task) { task.report_text = string_of(task.PickReportId()); };

  // Reports nothing itself.
  t[5].kind = CKDRequestTask::kGetupdates;
  // Needs no open document: the pair in the task's data names the list.
  t[5].make_op = [](CKDRequestTask& task) {
    return std::make_unique<MOpGetlist>(dir_data(task).pair, false);
  };
  t[5].finish = [](CKDRequestTask& task) { task.report_text.clear(); };

  t[6].kind = CKDRequestTask::kResignlist;
  t[6].make_op = [](CKDRequestTask& task) {
    return std::make_unique<MOpResignlist>(dir_data(task).pair);
  };
  t[6].report = {IDS_RESIGNED, IDS_RESIGN_FAILED, 0, 0};
  t[6].finish = [](CKDRequestTask& task) {
    task.report_text = string_of(task.PickReportId());
    // The title was put into the data when the task was made, so the report doesn't have to look
    // up the list.
    ReplaceAll(task.report_text, "%1", dir_data(task).name);
  };
  return t;
}

}  // namespace

const RequestKind& DocTaskKind(int kind) {
  // Built on the first call and kept until the program ends, so references to its rows stay valid
  // for the tasks made from them.
  static const std::array<RequestKind, 7> table = make_table();
  for (const RequestKind& k : table)
    if (k.kind == kind) return k;
  DEMAND_MSG(false, "not a document's request kind");
  return table[0];
}

std::unique_ptr<CKDRequestTask> MakeListTask(int kind, int32_t account_id, CKDListDoc* doc,
                                             ListTaskData data) {
  // Overwrites whatever the caller put in these two fields, and must run before data is moved
  // away. Without a list they keep the caller's values, by default false and 0.
  if (KList* list = doc != nullptr ? doc->list() : nullptr) {
    data.had_new = list->has_new_updates();
    data.start_seq = list->get_seq();
  }
  return std::make_unique<CKDRequestTask>(DocTaskKind(kind), account_id, doc,
                                          std::any(std::move(data)));
}

std::unique_ptr<CKDRequestTask> MakeDirTask(int kind, int32_t account_id, CKDDirDoc* doc,
                                            DirTaskData data) {
  return std::make_unique<CKDRequestTask>(DocTaskKind(kind), account_id, doc,
                                          std::any(std::move(data)));
}
