// MRequest.h: one exchange with a list server (its operations are in
// MOp.h).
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
#include "client/ccore/ErrorCodes.h"
#include "client/ccore/KList.h"
#include "client/ccore/MList.h"
#include "client/ccore/MOp.h"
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
enum { va_serverinfo_id, va_serverinfo_name, va_serverinfo_version,
       va_serverinfo_maxbody };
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
  // The server refused the request as too large (HTTP 413): the limit its
  // answer names is remembered for the account, error
  // kErrTooLargeForServer goes onto the thread's error stack and every sent
  // operation ends as after a failed transfer.
  void handle_too_large(std::string_view response);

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
  // The largest body the account's server takes as known now (the set's,
  // else the copy's); 0 when unknown.
  std::size_t known_max_body() const;
  // The password masked in text (raw and XML-escaped forms).
  std::string mask_password(std::string text) const;

 private:
  friend class EHresponse;

  // A demand failure off the request's thread.
  void check_thread() const;
  // Keeps a limit the server named, in the copy and in the account set.
  void remember_max_body(std::size_t limit);
  // kErrTooLargeForServer for limit (0: unknown, then the size it refused).
  std::unique_ptr<ErrorContext> too_large_error(std::size_t limit,
                                                std::size_t refused) const;

  UTCtime m_response_time;
  int m_state = prepared;
  Account m_account;
  std::vector<std::unique_ptr<MOp>> m_ops;
  ID m_server_id;
  ID m_answering_id;
  bool m_accepted = false;
  std::size_t m_sent_bytes = 0;  // the last document written
  std::thread::id m_thread = std::this_thread::get_id();
};

#endif  // QUARNEL_CLIENT_CCORE_MREQUEST_H_
