/*
 * Runs the requests that post, fetch and update a list, and turns their outcome into a report for
 * the user. Each task supplies its operation through MakeOp and handles the result in
 * FinishRequest, where the report is composed before the shared finish in CKDRequestTaskList runs.
 * That shared part compares the list with the state noted at construction, so a task must be
 * created before its operation touches the list. The document is looked up anew at each step and
 * may be absent.
 */
#include "client/kd/docs/KDListTasks.h"

#include "client/ccore/ErrorCodes.h"
#include "client/ccore/KList.h"
#include "client/ccore/MRequest.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"

CKDRequestTaskList::CKDRequestTaskList(int32_t account_id, CKDListDoc* doc)
    : CKDRequestTaskDoc(account_id, doc) {
  if (KList* list = doc != nullptr ? doc->list() : nullptr) {
    // Noted before the request runs; FinishRequest needs both values to tell what the request
    // changed.
    m_had_new = list->has_new_updates();
    m_start_seq = list->get_seq();
  }
}

CKDListDoc* CKDRequestTaskList::list_doc() const {
  // Null when there is no document or it is not a list document, so callers test the result.
  return dynamic_cast<CKDListDoc*>(document());
}

void CKDRequestTaskList::SetReport(int string_id, int cancelled_id) {
  // The cancelled text replaces the given one only if the last error is the user's cancelling and
  // an id for it was passed.
  if (cancelled_id != 0 && errors.last_code() == kErrUserCancelled) string_id = cancelled_id;
  CKDListDoc* doc = list_doc();
  const char* text = LoadString(string_id);
  if (doc == nullptr || text == nullptr) return;
  // The title is kept in a local because args holds a bare pointer into it until putwithargs
  // returns.
  std::string title = doc->GetDisplayTitle();
  const char* args[] = {title.c_str()};
  OutTape tape;
  tape.putwithargs(text, 1, args);
  report_text = tape.take();
}

void CKDRequestTaskList::FinishRequest() {
  CKDRequestTaskDoc::FinishRequest();
  CKDListDoc* doc = list_doc();
  KList* list = doc != nullptr ? doc->list() : nullptr;
  if (list == nullptr) return;
  // Warns when the list had new updates before the request and has none after it.
  if (m_had_new && !list->has_new_updates()) doc->ShowWarning(IDW_LOST_NEW, {}, 0);
  doc->ReportElementMessages(m_start_seq);
}

// ------------------------------------------------------------ post

std::unique_ptr<MOp> CKDRequestTaskPostlist::MakeOp() {
  CKDListDoc* doc = list_doc();
  // Without a list there is nothing to operate on, and null is returned in place of an operation.
  if (doc == nullptr || doc->list() == nullptr) return nullptr;
  return std::make_unique<MOpPostlist>(doc->list());
}

void CKDRequestTaskPostlist::FinishRequest() {
  // A post changes the list's identities and update states: the list file
  // must follow.
  if (CKDListDoc* doc = list_doc(); doc != nullptr && doc->IsModified()) doc->OnSaveDocument();
  SetReport(PickReportId(IDS_POST_OK, IDS_POST_FAILED, 0, 0), IDS_POST_CANCELLED);
  CKDRequestTaskList::FinishRequest();
}

// ------------------------------------------------------------ get

CKDRequestTaskGetlist::CKDRequestTaskGetlist(int32_t account_id, CKDListDoc* doc, bool full)
    : CKDRequestTaskList(account_id, doc), m_full(full) {}

std::unique_ptr<MOp> CKDRequestTaskGetlist::MakeOp() {
  CKDListDoc* doc = list_doc();
  if (doc == nullptr || doc->list() == nullptr) return nullptr;
  return std::make_unique<MOpGetlist>(doc->list(), std::string(), m_full);
}

void CKDRequestTaskGetlist::FinishRequest() {
  // The retrieved updates are saved by the list itself.
  SetReport(PickReportId(IDS_GET_OK, IDS_GET_FAILED, IDS_GET_NOTHING, 0), IDS_GET_CANCELLED);
  CKDRequestTaskList::FinishRequest();
}

// ------------------------------------------------------------ update

std::unique_ptr<MOp> CKDRequestTaskUpdatelist::MakeOp() {
  CKDListDoc* doc = list_doc();
  if (doc == nullptr || doc->list() == nullptr) return nullptr;
  // The answer brings what others posted since the newest update held, so
  // that the report can tell what this post met (a row deleted meanwhile).
  return std::make_unique<MOpUpdatelist>(doc->list(), 1);
}

void CKDRequestTaskUpdatelist::FinishRequest() {
  if (CKDListDoc* doc = list_doc(); doc != nullptr && doc->IsModified()) doc->OnSaveDocument();
  // A refusal for lack of the right to edit is passed on to the document, once per such error.
  for (int i = 0; i < errors.size(); ++i)
    if (errors.get(i)->code() == kErrNoEdit && list_doc() != nullptr)
      list_doc()->NoteRefusedAsReader();
  SetReport(PickReportId(IDS_UPDATE_OK, IDS_UPDATE_FAILED, IDS_UPDATE_NOTHING,
                         IDS_UPDATE_PARTIAL),
            IDS_POST_CANCELLED);
  // The newest act wins, and the user hears whose work it went over.
  CKDListDoc* doc = list_doc();
  // Counted only for a successful operation.
  if (doc != nullptr && doc->list() != nullptr && op() != nullptr &&
      op()->state() == MOp::result_ok) {
    const KList::Meetings met = doc->list()->count_meetings();
    // Appends to report_text, so it must run after SetReport, which overwrites that text. A count
    // of 0 adds nothing; a count of 2 puts "2" in place of %1.
    auto tell = [this](int count, int id) {
      if (count == 0) return;
      std::string part = LoadString(id);
      ReplaceAll(part, "%1", std::to_string(count));
      report_text += part;
    };
    tell(met.replaced, IDS_UPDATE_REPLACED);
    tell(met.into_deleted, IDS_UPDATE_INTO_DELETED);
  }
  CKDRequestTaskList::FinishRequest();
}
