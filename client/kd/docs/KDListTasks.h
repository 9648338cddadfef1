// The request tasks of a list document: post a list that is not on the
// server yet, retrieve a list's updates, post the changes of a posted
// list. Each adds its one operation to its account's request; when the
// answer is in, it saves the checkpoint (post and update), sets its report
// and runs the common end: the document's completion, the warning when the
// list's new updates were acknowledged meanwhile, and the report of list
// elements this client does not know.
//
// Each task holds its document from construction to destruction (the
// document base); a task whose document went away reports nothing.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDLISTTASKS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDLISTTASKS_H_

#include <cstdint>
#include <memory>

#include "client/kd/net/KDRequestTask.h"

class CKDListDoc;

class CKDRequestTaskList : public CKDRequestTaskDoc {
 public:
  // Notes whether the list has new updates and its seq now.
  CKDRequestTaskList(int32_t account_id, CKDListDoc* doc);

  // The common end; the kinds set their report first.
  void FinishRequest() override;

  bool had_new_updates() const { return m_had_new; }
  int start_seq() const { return m_start_seq; }

 protected:
  // The document while it lives; NULL once it went away.
  CKDListDoc* list_doc() const;
  // The report: the string with "%1" the list's display title.
  // A request the user cancelled is reported as cancelled_id when given.
  void SetReport(int string_id, int cancelled_id = 0);

 private:
  bool m_had_new = false;
  int m_start_seq = 0;
};

class CKDRequestTaskPostlist : public CKDRequestTaskList {
 public:
  using CKDRequestTaskList::CKDRequestTaskList;
  int kind() const override { return kPostlist; }
  std::unique_ptr<MOp> MakeOp() override;
  void FinishRequest() override;
};

class CKDRequestTaskGetlist : public CKDRequestTaskList {
 public:
  CKDRequestTaskGetlist(int32_t account_id, CKDListDoc* doc, bool full);
  int kind() const override { return kGetlist; }
  std::unique_ptr<MOp> MakeOp() override;
  void FinishRequest() override;
  bool full() const { return m_full; }

 private:
  bool m_full;
};

class CKDRequestTaskUpdatelist : public CKDRequestTaskList {
 public:
  using CKDRequestTaskList::CKDRequestTaskList;
  int kind() const override { return kUpdatelist; }
  std::unique_ptr<MOp> MakeOp() override;
  void FinishRequest() override;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDLISTTASKS_H_
