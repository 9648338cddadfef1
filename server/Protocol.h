// Protocol.h: the list protocol's documents as the server handles them, and
// ListServer, which answers one request document with one response document.
//
// A request is read into a ParsedRequest (Wire.h), answered operation by
// operation in request order, each operation in its own database transaction,
// and the Response is written back as XML (Wire.h). A request that cannot be
// used at all (not XML, wrong document, bad marks, too large) is refused whole
// with access "ERROR" and error 1401; a refused login likewise with 100, 112 or
// 108, and a login refused for now (too many failures from that source, or
// the server too busy checking passwords) with 113, whose parameter is the
// seconds to wait. Every answer is a response document.
//
// A request body that is not valid UTF-8 is refused whole with 1401.
//
// Updates of one list are numbered in the order their transactions commit,
// which is the order in which they reached the server.
//
// ListServer is thread-safe: the HTTP front calls handle() from many threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire_protocol.h"
#include "server/Acts.h"
#include "server/Passwords.h"
#include "server/Settings.h"
#include "server/Store.h"

namespace qserver {

// Error codes the server answers with (the client knows their texts).
using wire::ErrorCode;
using wire::kErrBadLogin;
using wire::kErrBadRequest;
using wire::kErrNoEdit;
using wire::kErrNoManage;
using wire::kErrNoRead;
using wire::kErrPasswordChanged;
using wire::kErrServer;
using wire::kErrTryLater;
using wire::kErrWrongServer;

struct WireError {
  int code = 0;
  std::vector<std::string> params;  // param pos=1..n
  std::string explanation;
};

// ---- the request ----

struct Operation {
  std::string name;  // element name: "postlist", "getlist", ...
  std::string mark;
  bool has_mark = false;
  std::map<std::string, std::string> attrs;
  std::vector<Act> acts;
  std::optional<std::string> comment;
  std::optional<WireError> bad;  // malformed: answered ERROR with this error
};

struct ParsedRequest {
  std::map<std::string, std::string> attrs;  // user, password, serverid, ...
  std::vector<Operation> ops;
  std::optional<WireError> bad;  // the whole request is unusable
  // Set when the login was decided before the operations were read.
  bool login_checked = false;
  std::optional<WireError> login_error;
};

// ---- the response ----

// Updates S<from>..S<to> of a list, read from the store while the answer is
// written out rather than held in memory (list 0: none).
struct UpdateRange {
  uint32_t list = 0;
  uint32_t from = 0, to = 0;
};

enum class Result { ok, partial, error, empty };

struct ListHeader {
  uint32_t id = 0;
  std::string serverurl, weburl, creator;
  int64_t created = 0;
};

struct Summary {
  ListRecord list;
  int role = kRoleUnknown;
};

struct OpAnswer {
  std::string op;  // the operation's element name
  std::string mark;
  Result result = Result::ok;
  std::vector<WireError> errors;

  // postlist: postedlist; updatelist: updatedlist
  uint32_t list_id = 0;
  int64_t time = 0;
  std::string ref, url;
  bool assigned_empty = false;  // updatedlist assignedseq="EMPTY"
  uint32_t assigned_seq = 0;
  uint32_t base_row = 0, base_col = 0;

  // getlist: the list; updatelist: an optional history
  std::optional<ListHeader> header;
  std::vector<UpdateRecord> updates;
  UpdateRange stream;  // after `updates`, the updates left to stream
  bool with_history = false;

  std::vector<Summary> summaries;

  // getserverinfo
  bool serverinfo = false;
  // getuserinfo
  std::optional<AccountRecord> userinfo;
};

struct ServerStats {
  int64_t started = 0;
  int64_t requests = 0;
  int64_t badlogins = 0;
};

struct Response {
  uint32_t server_id = 0;
  bool access_ok = true;
  int64_t time = 0;
  std::vector<WireError> errors;
  std::vector<OpAnswer> answers;
  // for serverinfo
  std::string server_name;
  std::size_t max_body = 0;  // announced so clients refuse a larger post before sending it
  ServerStats stats;
};

struct ResponsePiece;

// A response document, produced block by block: the updates of a list's
// history are read from the store as the document is written out, so a big
// answer never lies whole in memory. Used by one thread at a time.
class AnswerStream {
 public:
  AnswerStream(Store& store, std::vector<ResponsePiece> pieces);
  ~AnswerStream();
  AnswerStream(const AnswerStream&) = delete;
  AnswerStream& operator=(const AnswerStream&) = delete;

  // Appends the next part of the document to *out, about `want` bytes (more
  // when one update is larger). False when the document is complete and
  // nothing was appended. Throws StoreError when the store fails.
  bool next(std::string* out, std::size_t want);
  // The rest of the document.
  std::string rest();
  // The size of the largest update still to be written (0: none): what one
  // call of next() may hold beyond `want`.
  uint64_t largest_update();

 private:
  Store& store_;
  std::vector<ResponsePiece> pieces_;
  std::size_t piece_ = 0;
  bool text_done_ = false;
  uint32_t seq_ = 0;
};

// Thrown by handle_stream() when a request's operations cannot be read for
// lack of memory now; nothing of it was done.
struct ServerBusy : std::runtime_error {
  ServerBusy() : std::runtime_error("busy") {}
};

// A login decided from the start of a request's body, before the rest
// arrived (ListServer::login_from_head).
struct EarlyLogin {
  bool decided = false;  // the start held the request element's tag whole
  std::optional<WireError> refused;  // when decided: nullopt when right
};

// A refusal document written without a server (while it is starting).
std::string refusal_document(const WireError& error);

class ListServer {
 public:
  // REQUIRES: store, settings and hasher outlive the server.
  ListServer(Store& store, const ServerSettings& settings, const PasswordHasher& hasher);
  ListServer(const ListServer&) = delete;
  ListServer& operator=(const ListServer&) = delete;

  // Answers one request body with a response document (always XML).
  // `source` is the client's address, the key of login throttling.
  std::string handle(std::string_view body, const std::string& source = {});
  // The same answer as a stream, for answers too big to hold. Once the
  // login is found right, `admit` (when given) is asked whether the
  // operations may be read; when it says no, ServerBusy is thrown. A login
  // decided early for this body is not checked again.
  std::unique_ptr<AnswerStream> handle_stream(std::string_view body, const std::string& source,
                                              const std::function<bool()>& admit = {},
                                              const EarlyLogin& early = {});
  // Decides the login of a request from the start of its body, so that a
  // big body is known to be proven, or not, before the rest arrives. It is
  // that request's one login check: hand the result to handle_stream().
  EarlyLogin login_from_head(std::string_view start, const std::string& source);

  // Answers a request that could not be read at all (too large, cut short).
  std::string refuse(const WireError& error);

  // The answer to a parsed request (the part of handle() after reading).
  Response answer(const ParsedRequest& req, const std::string& source = {});

  ServerStats stats() const;
  const ServerSettings& settings() const { return settings_; }

 private:
  void do_postlist(const Operation& op, const std::string& user, OpAnswer& out);
  void do_getlist(const Operation& op, const std::string& user, OpAnswer& out);
  void do_updatelist(const Operation& op, const std::string& user, OpAnswer& out);
  void do_resignlist(const Operation& op, const std::string& user, OpAnswer& out);
  void do_getsummary(const Operation& op, const std::string& user, OpAnswer& out);
  void do_getuserinfo(const Operation& op, const std::string& user, OpAnswer& out);

  std::optional<WireError> check_login(const ParsedRequest& req, const std::string& source,
                                      int64_t now);
  // check_login(), a failing database refusing the login.
  std::optional<WireError> login(const ParsedRequest& req, const std::string& source,
                                 int64_t now);
  // Refuses an update that would make the list's answer larger than allowed.
  std::optional<WireError> too_big(const ListRecord& rec, uint64_t adding) const;
  std::string web_url_of(const std::string& ref) const;
  // A reference no other list holds, from the wanted one or the title.
  std::string unique_ref(Txn& t, uint32_t list, const std::string& wanted,
                         const std::string& title);
  bool ref_free(Txn& t, uint32_t list, const std::string& ref);
  ListHeader header_of(const ListRecord& rec) const;

  Store& store_;
  const ServerSettings& settings_;
  Authenticator auth_;
  std::string server_url_;
  int64_t started_;
  std::atomic<int64_t> requests_{0};
  std::atomic<int64_t> badlogins_{0};
  std::mutex lastconn_mu_;
  std::map<std::string, int64_t> lastconn_;  // recorded in the database at most once a minute
  std::map<std::string, int64_t> lastsource_;  // so are the addresses logins came from
};

}  // namespace qserver
