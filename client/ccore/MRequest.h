// MRequest.h: one exchange with a list server, and its operations.
//
// Several request tasks of one account share one exchange with the server,
// so the exchange is a record of its own: an MRequest carries a copy of the
// account and the operations (MOp, one per thing to do) the tasks gave it.
// It writes one request document from them and reads the response back
// into each operation's result, matched by the operation's mark. Each
// operation then does what its result asks (fixes a posted list's
// identifiers, adds fetched updates, applies summaries to the directory)
// and runs its done step exactly once, whatever the server answered, so
// that the task that waits for it always hears back.
//
// Nothing a server answers reaches a demand. A result that cannot be used
// (no usable mark, no result word, a fixup that does not fit, a list of
// another pair or server, a malformed error element) becomes error
// kErrBadResponse on that operation (or on the thread's stack when no
// operation can be told), the operation's result becomes ERROR, and the
// other operations go on. A response whose server id is not the account's
// is refused whole before anything is applied (error kErrWrongServer). A
// response beyond kMaxResponseBytes is not read.
//
// What the server would refuse is not sent: a post or update whose acts,
// rows or columns pass the shared limits (core/wire_limits.h) is not ready
// (error kErrTooLarge), and an operation whose element would take the
// request body past the server's body limit is not sent (the same error).
//
// The password goes only into the request document: the traced copy leaves
// the attribute out, and the traced response and the server's error texts
// have it masked should a server echo it.
//
// Ownership: the request owns its operations and its account copy. A list
// operation claims its open list (KList) and releases it when it is
// destroyed (a fetch already at its done step).
// Threads: a request and its operations are made, written, handed their
// answer and destroyed on the user-interface thread (the thread that made
// the request; each of those calls checks it). They touch open lists and
// the directory, which belong to that thread. Only the written request
// bytes and the response bytes cross to the transfer thread.

#ifndef QUARNEL_CLIENT_CCORE_MREQUEST_H_
#define QUARNEL_CLIENT_CCORE_MREQUEST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/KList.h"
#include "client/ccore/MList.h"
#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/ids.h"
#include "core/utctime.h"
#include "core/wire_limits.h"

class ListDir;
class MRequest;
class OutTape;

// ------------------------------------------------------------ constants

enum RequestErrorCode : int {
  kErrWrongServer = 108,     // %1 the server id answered (a server's code)
  kErrMissingParams = 1401,  // "Missing or contradictory parameters"
  kErrBadResponse = 1402,    // "Invalid response from server"
  // kErrTooLarge (1403) is the open list's, KList.h.
  kErrFailedDemand = 1502,   // %1 the demand text
};

// The largest response that is read at all (the limit the server keeps to
// as well). The transfer may stop collecting once a response grows beyond
// it.
inline constexpr std::size_t kMaxResponseBytes = wire_limits::kMaxAnswerBytes;

// The client identifier on the wire ("kd-linux-release-" and the version).
const std::string& client_name();

// ------------------------------------------------------------ grammar

extern const ElementGrammar eg_request;
extern const ElementGrammar eg_postlist;
extern const ElementGrammar eg_getlist;
extern const ElementGrammar eg_updatelist;
extern const ElementGrammar eg_resignlist;
extern const ElementGrammar eg_getsummary;
extern const ElementGrammar eg_getserverinfo;
extern const ElementGrammar eg_getuserinfo;
extern const ElementGrammar eg_joinlist;
extern const ElementGrammar eg_joinedlist;
extern const ElementGrammar eg_response;
extern const ElementGrammar eg_postedlist;
extern const ElementGrammar eg_updatedlist;
extern const ElementGrammar eg_serverinfo;
extern const ElementGrammar eg_stats;
extern const ElementGrammar eg_userinfo;

enum {
  va_request_user,
  va_request_password,
  va_request_serverid,
  va_request_protover,
  va_request_clientid,
  va_request_clientrev,
  va_request_clientname,
  va_request_clientos,
};
enum { va_postlist_mark, va_postlist_notice };
enum { va_getlist_mark, va_getlist_id, va_getlist_ref, va_getlist_seq };
enum {
  va_updatelist_mark,
  va_updatelist_id,
  va_updatelist_wantseq,
  va_updatelist_wantfix,
  va_updatelist_ticket,
  va_updatelist_notice,
};
enum { va_resignlist_mark, va_resignlist_id };
enum { va_getsummary_mark, va_getsummary_id, va_getsummary_since };
enum { va_getserverinfo_mark };
enum { va_getuserinfo_mark, va_getuserinfo_username };
enum { va_response_id, va_response_access, va_response_time,
       va_response_protover };
enum { va_postedlist_id, va_postedlist_time, va_postedlist_ref,
       va_postedlist_url };
enum {
  va_updatedlist_id,
  va_updatedlist_assignedseq,
  va_updatedlist_time,
  va_updatedlist_baserow,
  va_updatedlist_basecol,
  va_updatedlist_ref,
  va_updatedlist_url,
};
enum { va_serverinfo_id, va_serverinfo_name, va_serverinfo_version };
enum { va_stats_started, va_stats_uptime, va_stats_requests,
       va_stats_badlogins };
enum {
  va_userinfo_id,
  va_userinfo_username,
  va_userinfo_dispname,
  va_userinfo_email,
  va_userinfo_account,
  va_userinfo_subaccount,
  va_userinfo_lastconnection,
};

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
  const char* element_name() const override { return "postlist"; }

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
  const char* element_name() const override { return "getlist"; }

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
  const char* element_name() const override { return "updatelist"; }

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
  const char* element_name() const override { return "resignlist"; }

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
  const char* element_name() const override { return "getsummary"; }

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
  const char* element_name() const override { return "getserverinfo"; }
};

// Asks for a user's information; the userinfo trees are kept.
class MOpGetuserinfo : public MOpTree {
 public:
  explicit MOpGetuserinfo(std::string username);
  bool is_ready() override;
  void write(OutTape& tape) override;
  const ElementGrammar* result_grammar(const char* name) override;
  int type() const override { return op_getuserinfo; }
  const char* element_name() const override { return "getuserinfo"; }

 private:
  std::string m_username;
};

// ------------------------------------------------------------ request

class MRequest {
 public:
  enum State : int {
    answered = 0,
    refused = 1,          // access not "OK", or another server answered
    nothing_to_send = 2,
    prepared = 3,
    submitted = 4,
    failed = 5,           // the transfer failed or the response was unusable
  };

  // State prepared, no account, no operations. The calling thread becomes
  // the request's thread.
  MRequest();
  ~MRequest();
  MRequest(const MRequest&) = delete;
  MRequest& operator=(const MRequest&) = delete;

  // Copies the account. True when it is usable (address, user, password).
  bool set_account(const Account& account);
  const Account& account() const { return m_account; }
  // Notes 0, 1 and 2 of the thread's error stack: the server address, the
  // server id and the account id. True when the account is usable.
  bool push_error_notes() const;

  // Takes op, gives it the mark of its position and the back pointer; a
  // NULL op is logged and ignored.
  void add_op(std::unique_ptr<MOp> op);
  int count_ops() const { return static_cast<int>(m_ops.size()); }
  // REQUIRES: 0 <= i < count_ops().
  MOp* op_at(int i) const { return m_ops.at(static_cast<size_t>(i)).get(); }
  // The operation of a mark; nullptr for a mark that names none.
  MOp* find_op(std::string_view mark) const;

  // Writes the request document with every new operation that is ready
  // (state sent; the others state not_sent). State prepared when one was
  // written, else nothing_to_send. With "Debug"/"TraceRequests" (default
  // on) the document goes to the log without the password.
  void write_request(OutTape& tape);
  // The bytes go to the transfer. REQUIRES: state prepared.
  void set_submitted();

  // Reads the response (transfer_ok false: the transfer failed) and hands
  // every sent operation its result; each gets its done exactly once.
  // Request-level errors go onto the thread's error stack. Afterwards the
  // state is answered, refused or failed.
  // The response is read where it lies; it is not copied.
  void handle_response(std::string_view response, bool transfer_ok);

  int state() const { return m_state; }
  UTCtime response_time() const { return m_response_time; }
  // The server id the response gave (invalid when none).
  ID server_id() const { return m_server_id; }
  // The id the response named even when it was refused (another server,
  // access denied); only for telling the user. Invalid when none.
  ID answering_server_id() const { return m_answering_id; }
  // The account's server id as known now: the copy's, else the account
  // set's; "" when unknown.
  std::string known_server_id() const;
  // The password masked in text (raw and XML-escaped forms).
  std::string mask_password(std::string text) const;

 private:
  friend class EHresponse;

  // A demand failure off the request's thread.
  void check_thread() const;

  UTCtime m_response_time;
  int m_state = prepared;
  Account m_account;
  std::vector<std::unique_ptr<MOp>> m_ops;
  ID m_server_id;
  ID m_answering_id;
  bool m_accepted = false;
  std::thread::id m_thread = std::this_thread::get_id();
};

#endif  // QUARNEL_CLIENT_CCORE_MREQUEST_H_
