// MOp.h: the operations of a server request, one class per thing to do
// (post, get, update, resign, summaries, server and user information).
//
// A request task makes an operation and hands it to an MRequest
// (MRequest.h), which writes its element, reads the server's answer into it
// and runs its done step exactly once. The operations are defined in
// MOp.cpp, one section per kind.
//
// Ownership: the request owns its operations once added; a list operation
// claims its open list (KList) until it is destroyed.
// Threads: the request's thread (the user-interface thread) only.

#ifndef QUARNEL_CLIENT_CCORE_MOP_H_
#define QUARNEL_CLIENT_CCORE_MOP_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/ccore/KList.h"
#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/ids.h"
#include "core/utctime.h"
#include "core/wire_protocol.h"

class EHresult;
class ListDir;
class MRequest;
class OutTape;

// ------------------------------------------------------------ operations

// Operation kinds (the type codes of MOp::type).
enum MOpType : int {
  op_postlist = 1,
  op_getlist = 2,
  op_updatelist = 3,
  op_resignlist = 4,
  op_getsummary = 5,
  op_getserverinfo = 6,
  op_getuserinfo = 7,
};

// One thing to do on the server. Made by a request task, owned by the
// request once added. Its errors belong to the task that made it, which
// takes them over when the request is done.
class MOp {
 public:
  // Before the answer: new, not sent, sent. Then the result.
  enum State : int {
    result_ok = 0,
    result_partial = 1,
    result_error = 2,
    result_empty = 3,
    not_sent = 4,  // not ready when the document was written
    fresh = 5,
    sent = 6,
    result_unknown = 7,  // unknown result word, or no result element
  };

  virtual ~MOp();
  MOp(const MOp&) = delete;
  MOp& operator=(const MOp&) = delete;

  // Whether the operation can be sent; when not, error 1401 goes onto its
  // errors.
  virtual bool is_ready();
  // Writes the operation's element (its mark the first attribute).
  virtual void write(OutTape& tape) = 0;
  // The grammar of a result child that is kept as a tree (MOpTree::add_tree
  // gets it when it ends); nullptr when none.
  virtual const ElementGrammar* result_grammar(const char* name);
  // The handler that reads a result child; nullptr skips it.
  virtual std::unique_ptr<ElementHandler> get_result_handler(
      const char* name);
  // The operation has its result (state() is the result code).
  virtual void done();
  virtual int type() const = 0;
  // "postlist", "getlist", ...
  virtual const char* element_name() const = 0;

  MRequest* request() const { return m_request; }
  // The position in the request as decimal text ("1", "2", ...).
  const std::string& mark() const { return m_mark; }
  int state() const { return m_state; }
  ErrorStack& errors() { return m_errors; }
  const ErrorStack& errors() const { return m_errors; }

  // For the readers of a result: the answer cannot be used. Adds
  // kErrBadResponse (once) and logs why; the result becomes ERROR.
  void fail_response(std::string_view why);
  // The answer cannot be used for the reason `code` (with arg; code 0 when
  // the reason is on the operation's errors already); the result becomes
  // ERROR.
  void fail(int code, const char* arg = nullptr);
  bool failed() const { return m_failed; }
  // While the result element is read: its result code (ERROR when it gave
  // none); otherwise the state.
  int answer() const { return m_answer; }
  // The answer is OK, PARTIAL or EMPTY and nothing in it failed so far.
  bool answer_usable() const;
  // The result element ended, before the result is set: a kind checks
  // here that its answer is complete (and fails it when not).
  virtual void answer_ended();

 protected:
  // class_name names the error stack ("MOp", "MOpPostlist", ...).
  explicit MOp(const char* class_name);
  // Writes <name mark="..."/> for an element whose first attribute is the
  // mark.
  void write_mark_only(OutTape& tape, const ElementGrammar& grammar);

 private:
  friend class MRequest;
  friend class EHresult;

  // Runs done() unless it ran already; errors it raises (or throws as
  // client_error) become the operation's.
  void run_done();

  MRequest* m_request = nullptr;
  std::string m_mark;
  int m_state = fresh;
  int m_answer = fresh;
  bool m_failed = false;
  bool m_bad_response_noted = false;
  bool m_done_ran = false;
  ErrorStack m_errors;
};

// An operation whose result children are kept as element trees.
class MOpTree : public MOp {
 public:
  ~MOpTree() override;

  // Appends a finished result tree.
  virtual void add_tree(std::unique_ptr<ElementTree> tree);
  const std::vector<std::unique_ptr<ElementTree>>& trees() const {
    return m_trees;
  }

 protected:
  explicit MOpTree(const char* class_name) : MOp(class_name) {}
  std::vector<std::unique_ptr<ElementTree>>& mutable_trees() {
    return m_trees;
  }

 private:
  std::vector<std::unique_ptr<ElementTree>> m_trees;
};

// Posts a local list. The list's acts in effect travel; the answer's
// postedlist makes the list permanent (only when the result is OK).
class MOpPostlist : public MOpTree {
 public:
  // Claims list until destroyed. REQUIRES: list != nullptr.
  explicit MOpPostlist(KList* list);
  ~MOpPostlist() override;

  bool is_ready() override;
  void write(OutTape& tape) override;
  const ElementGrammar* result_grammar(const char* name) override;
  // Applies a postedlist at once: the fixup (local rows and columns become
  // permanent), the pair {response's server id, id}, the posted time.
  void add_tree(std::unique_ptr<ElementTree> tree) override;
  // Only an OK answer with its postedlist posts the list.
  void answer_ended() override;
  void done() override;
  int type() const override { return op_postlist; }
  const char* element_name() const override { return wire::kPostlist; }

  KList* list() const { return m_list.get(); }

 private:
  KListClaim m_list;
  bool m_applied = false;
};

// Fetches a list: into an open list (by reference for a list that has no
// pair yet, else by its permanent pair), or by a permanent pair alone. The
// list in the answer must be of the answering server, of the pair asked
// for, and not open elsewhere (error 1503, before the list takes a pair).
class MOpGetlist : public MOp {
 public:
  // An open list (claimed until done) with an optional reference.
  // REQUIRES: list != nullptr.
  MOpGetlist(KList* list, std::string ref, bool full);
  // A pair; the open list of that pair is claimed when there is one,
  // otherwise the answer goes into a list made at that point (loaded from
  // the pair's known file first) and saved.
  MOpGetlist(const DestID& pair, bool full);
  ~MOpGetlist() override;

  bool is_ready() override;
  void write(OutTape& tape) override;
  std::unique_ptr<ElementHandler> get_result_handler(
      const char* name) override;
  // An OK or PARTIAL answer must bring the list.
  void answer_ended() override;
  void done() override;
  int type() const override { return op_getlist; }
  const char* element_name() const override { return wire::kGetlist; }

  KList* list() const { return m_list.get(); }
  const DestID& pair() const { return m_pair; }

 private:
  friend class ListGuard;
  // The list that takes the answer; made and claimed when there is none.
  KList* answer_list();
  void release_list();

  KListClaim m_list;
  std::string m_ref;
  DestID m_pair;  // set for an operation made for a pair
  bool m_full;
  bool m_made_list = false;
  bool m_list_read = false;
};

// Sends a permanent list's local changes. mode 1 asks for the updates from
// the first stale number (wantseq), 2 for a fix from it (wantfix), other
// none. The answer's updatedlist numbers the local rows and columns from
// its bases, or brings the server's own updates in its history.
class MOpUpdatelist : public MOp {
 public:
  // Claims list until destroyed. REQUIRES: list != nullptr.
  MOpUpdatelist(KList* list, int mode);
  ~MOpUpdatelist() override;

  bool is_ready() override;
  // Wraps the working update first.
  void write(OutTape& tape) override;
  std::unique_ptr<ElementHandler> get_result_handler(
      const char* name) override;
  // A usable answer must bring the updatedlist.
  void answer_ended() override;
  void done() override;
  int type() const override { return op_updatelist; }
  const char* element_name() const override { return wire::kUpdatelist; }

  KList* list() const { return m_list.get(); }

 private:
  friend class EHupdatedlist;  // in MOp.cpp
  KListClaim m_list;
  int m_mode;
  bool m_fixed = false;  // an updatedlist was read
};

// Leaves a list. The owning task acts on the result.
class MOpResignlist : public MOp {
 public:
  explicit MOpResignlist(const DestID& pair);
  bool is_ready() override;
  void write(OutTape& tape) override;
  int type() const override { return op_resignlist; }
  const char* element_name() const override { return wire::kResignlist; }

 private:
  DestID m_pair;
};

// Asks for the summaries of the account's lists (one list when list_id is
// valid; changed since `since` unless it is never). Done applies them to
// the directory and records the response time as the account's checked
// time (OK or EMPTY).
class MOpGetsummary : public MOpTree {
 public:
  // dir must outlive the operation.
  MOpGetsummary(ListDir& dir, ID list_id = ID(), UTCtime since = UTCtime());
  void write(OutTape& tape) override;
  const ElementGrammar* result_grammar(const char* name) override;
  void done() override;
  int type() const override { return op_getsummary; }
  const char* element_name() const override { return wire::kGetsummary; }

 private:
  ListDir& m_dir;
  ID m_list_id;
  UTCtime m_since;
};

// Asks for the server's information; the serverinfo trees are kept.
class MOpGetserverinfo : public MOpTree {
 public:
  MOpGetserverinfo();
  void write(OutTape& tape) override;
  const ElementGrammar* result_grammar(const char* name) override;
  int type() const override { return op_getserverinfo; }
  const char* element_name() const override { return wire::kGetserverinfo; }
};

// Asks for a user's information; the userinfo trees are kept.
class MOpGetuserinfo : public MOpTree {
 public:
  explicit MOpGetuserinfo(std::string username);
  bool is_ready() override;
  void write(OutTape& tape) override;
  const ElementGrammar* result_grammar(const char* name) override;
  int type() const override { return op_getuserinfo; }
  const char* element_name() const override { return wire::kGetuserinfo; }

 private:
  std::string m_username;
};

#endif  // QUARNEL_CLIENT_CCORE_MOP_H_
