// MRequest.cpp: the request document and the response. The grammar of both
// comes first, then the request (writing, handling the answer), then the
// handlers that read the response root, its result elements and the
// server's error elements. The operations themselves are in MOp.cpp.
#include "client/ccore/MRequest.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "client/ccore/MRequestParts.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "core/Config.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "core/wire_protocol.h"

// ------------------------------------------------------------ grammar

namespace {
// The grammar entries below hold bare pointers with no length, so each of these tables has to end
// in nullptr; a new name goes before it.
const char* const kRequestAttrs[] = {
    "user",     "password",   "serverid",   "protover",
    "clientid", "clientrev",  "clientname", "clientos", nullptr};
const char* const kPostlistAttrs[] = {"mark", "notice", nullptr};
const char* const kGetlistAttrs[] = {"mark", "id", "ref", "seq", nullptr};
const char* const kUpdatelistAttrs[] = {"mark",    "id",     "wantseq",
                                        "wantfix", "ticket", "notice",
                                        nullptr};
const char* const kResignlistAttrs[] = {"mark", "id", nullptr};
const char* const kGetsummaryAttrs[] = {"mark", "id", "since", nullptr};
const char* const kGetserverinfoAttrs[] = {"mark", nullptr};
const char* const kGetuserinfoAttrs[] = {"mark", "username", nullptr};
const char* const kJoinlistAttrs[] = {"mark", "id", "role", "user", "disp",
                                      nullptr};
const char* const kJoinedlistAttrs[] = {"mark", "ticket", nullptr};

// Shared by postlist and updatelist, so a child added here becomes legal in both.
const ElementGrammar* const kActChildren[] = {
    &eg_comment, &eg_ref, &eg_title, &eg_description,
    &eg_owner,   &eg_user, &eg_row, &eg_col,
    &eg_val,     &eg_batch, &eg_visitor, &eg_mystery, nullptr};
const ElementGrammar* const kRequestChildren[] = {
    &eg_postlist,   &eg_getlist,       &eg_updatelist,
    &eg_resignlist, &eg_getsummary,    &eg_getserverinfo,
    &eg_getuserinfo, &eg_joinlist,     &eg_joinedlist, nullptr};
// eg_any admits result elements without naming them here; EHresponse::createChild picks them out
// by their name's suffix.
const ElementGrammar* const kResponseChildren[] = {&eg_error, &eg_any,
                                                   nullptr};
const ElementGrammar* const kUpdatedlistChildren[] = {&eg_history, nullptr};
const ElementGrammar* const kServerinfoChildren[] = {&eg_stats, nullptr};
}  // namespace

const ElementGrammar eg_request = {wire::kRequest, kRequestAttrs,
                                   kRequestChildren};
const ElementGrammar eg_postlist = {wire::kPostlist, kPostlistAttrs, kActChildren};
const ElementGrammar eg_getlist = {wire::kGetlist, kGetlistAttrs, nullptr};
const ElementGrammar eg_updatelist = {wire::kUpdatelist, kUpdatelistAttrs,
                                      kActChildren};
const ElementGrammar eg_resignlist = {wire::kResignlist, kResignlistAttrs, nullptr};
const ElementGrammar eg_getsummary = {wire::kGetsummary, kGetsummaryAttrs, nullptr};
const ElementGrammar eg_getserverinfo = {wire::kGetserverinfo, kGetserverinfoAttrs,
                                         nullptr};
const ElementGrammar eg_getuserinfo = {wire::kGetuserinfo, kGetuserinfoAttrs,
                                       nullptr};
const ElementGrammar eg_joinlist = {"joinlist", kJoinlistAttrs, nullptr};
const ElementGrammar eg_joinedlist = {"joinedlist", kJoinedlistAttrs, nullptr};
const ElementGrammar eg_response = {wire::kResponse, wire::kResponseAttrs,
                                    kResponseChildren};
const ElementGrammar eg_postedlist = {wire::kPostedlist,
                                      wire::kPostedlistAttrs, nullptr};
const ElementGrammar eg_updatedlist = {wire::kUpdatedlist,
                                       wire::kUpdatedlistAttrs,
                                       kUpdatedlistChildren};
const ElementGrammar eg_serverinfo = {wire::kServerinfo,
                                      wire::kServerinfoAttrs,
                                      kServerinfoChildren};
const ElementGrammar eg_stats = {wire::kStats, wire::kStatsAttrs, nullptr};
const ElementGrammar eg_userinfo = {wire::kUserinfo, wire::kUserinfoAttrs,
                                    nullptr};

// Built at the first call and then kept, so the returned reference stays good for later calls.
const std::string& client_name() {
  static const std::string name =
      std::string("kd-linux-release-") + kClientVersion;
  return name;
}

// ------------------------------------------------------------ helpers

namespace mrequest_parts {

// Leaves out untouched on failure, so a caller can keep an earlier value. With permanent_only set,
// an id that parses but is local is refused too.
bool parse_id(const char* text, char letter, bool permanent_only, ID& out) {
  ID id;
  if (!parse_whole_id(text, letter, id)) return false;
  if (permanent_only && id.is_local()) return false;
  out = id;
  return true;
}

// The whole text must be one decimal number that fits 32 bits: "12" gives 12, while "", " 12",
// "12a", "-1" and "4294967296" are refused and leave out as it was.
bool parse_count(const char* text, uint32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  uint32_t v = 0;
  auto r = std::from_chars(text, end, v);
  // The error code catches a missing number and overflow; the end pointer catches trailing
  // characters, which from_chars would otherwise accept.
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = v;
  return true;
}

// Moves the records that came onto this thread's stack after the caller noted its size as before.
// Older records stay, as they belong to someone else. Returns the number moved.
int move_new_errors(ErrorStack& target, int before) {
  ErrorStack& stack = thread_errors();
  int moved = 0;
  while (stack.size() > before) {
    // The index stays the same because taking a record brings the next one down to it: with before
    // 2 and size 5, index 2 is taken three times.
    std::unique_ptr<ErrorContext> e = stack.take(before);
    // Without a record the size might not shrink, and the loop would not end.
    if (!e) break;
    target.insert(std::move(e));
    ++moved;
  }
  return moved;
}

}  // namespace mrequest_parts

using namespace mrequest_parts;

namespace {

// The program's run clock: seconds since start-up.
const Stopwatch& run_clock() {
  // One clock serves both trace messages, so the times of a prepared request and of its response
  // can be compared.
  static const Stopwatch clock(false);
  return clock;
}

bool tracing_requests() {
  return get_config().get_bool("Debug", "TraceRequests", true);
}

// What the core's reader of error elements accepts as a number.
bool lenient_int(const char* text, int* out = nullptr) {
  // Takes a number with white space around it and a leading plus: " +7 " gives 7 and "-3" gives
  // -3, while "", "7x" and a value beyond int are refused. With a null out it only tests the text.
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  auto white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  while (text < end && white(*text)) ++text;
  while (end > text && white(end[-1])) --end;
  // from_chars does not accept a plus sign, so it is stepped over first.
  if (text < end && *text == '+') ++text;
  int v = 0;
  auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end || text == end) return false;
  if (out != nullptr) *out = v;
  return true;
}

// The search resumes behind the inserted text. Otherwise a password of "*" would be found again
// inside its own mask and the loop would never end.
void replace_all(std::string& text, const std::string& what,
                 std::string_view with) {
  // An empty search text matches at any position, so with a non-empty replacement the text would
  // grow without end.
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// ------------------------------------------------------------ readers

// The document root of a response.
class EHresponseRoot : public EHroot {
 public:
  explicit EHresponseRoot(MRequest& request) : m_request(request) {}
  std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) override;
  const char* rootName() const override { return wire::kResponse; }

 private:
  MRequest& m_request;
};

// `response`: the time, the access word, the server id check; error
// children onto the thread's stack; result children to EHresult.
class EHresponse : public ElementHandler {
 public:
  explicit EHresponse(MRequest& request) : m_request(request) {}
  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  // A refused response sets the request refused; reading stops here.
  void endThisElement(const char* name) override;

 private:
  MRequest& m_request;
  // False until the start tag has been judged; while false, result children are passed over
  // unread.
  bool m_accepted = false;
};

// One `*_result` element: finds its operation by mark, reads its errors
// and result children, and at its end gives the operation its result.
class EHresult : public ElementHandler {
 public:
  EHresult(MRequest& request, std::string name);
  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override;
  void endThisElement(const char* name) override;
  // Cut short: the operation stays sent and gets no result from here.
  void abort() override;

 private:
  MRequest& m_request;
  std::string m_name;
  // Null means this element has no operation to serve: no mark, an unknown mark, or one already
  // answered. Its children are then skipped and its end does nothing.
  MOp* m_op = nullptr;
  // The server's verdict waits here until the end tag; the operation's own state stays sent
  // meanwhile, because a child or the end step can still turn it into an error.
  int m_code = MOp::result_unknown;
  ElementHandler* m_tree_child = nullptr;  // the open child kept as a tree
};

// A server's `error` element, read as a tree; at its end the error record
// goes onto `target`. A malformed element gives error 1 (no code) or
// kErrBadResponse (a bad parameter; `op`, when given, fails).
class RHerror : public TreeElementHandler {
 public:
  RHerror(ErrorStack& target, MOp* op, const MRequest& request);
  void finished() override;

 private:
  // Either the thread's stack, for an error of the whole response, or the error stack of one
  // operation. It is held by reference and must outlive the handler.
  ErrorStack& m_target;
  // Null when the error element stands directly under the response.
  MOp* m_op;
  const MRequest& m_request;
};

// ------------------------------------------------------------ request

MRequest::MRequest() = default;

// Only warns where check_thread demands: a destructor is noexcept by default, and an exception
// leaving it would end the program.
MRequest::~MRequest() {
  if (std::this_thread::get_id() != m_thread)
    log_or_stderr("ccore: WARNING - request destroyed off its thread\n");
}

// Errors are collected on the calling thread's own stack, so work on another thread would put them
// where the owner does not look.
void MRequest::check_thread() const {
  DEMAND_MSG(std::this_thread::get_id() == m_thread,
             "request used off the thread that made it");
}

// The account is stored even when it is not usable; the result tells the caller which it was.
bool MRequest::set_account(const Account& account) {
  m_account = account;
  return m_account.is_usable();
}

// The notes are set before usability is judged, so an error about an unusable account can still
// carry its details.
bool MRequest::push_error_notes() const {
  ErrorStack& stack = thread_errors();
  stack.set_note(0, m_account.serverurl);
  stack.set_note(1, m_account.serverid);
  stack.set_note(2, m_account.id);
  return m_account.is_usable();
}

// Takes ownership and gives the operation its mark, the 1-based position as text: the third one
// gets "3". find_op turns the mark back into an index, so operations must not be removed or
// reordered afterwards. A null pointer is logged and uses up no mark.
void MRequest::add_op(std::unique_ptr<MOp> op) {
  check_thread();
  if (!op) {
    thread_log() << "ccore: MRequest::add_op: discarded NULL op\n";
    return;
  }
  op->m_request = this;
  op->m_mark = std::to_string(m_ops.size() + 1);
  m_ops.push_back(std::move(op));
}

// Mark "2" leads to index 1. "0", a number beyond the list and text that is no number give null.
MOp* MRequest::find_op(std::string_view mark) const {
  uint32_t n = 0;
  // parse_count needs a terminating zero, which a string_view does not promise.
  std::string text(mark);
  if (!parse_count(text.c_str(), n) || n < 1 || n > m_ops.size())
    return nullptr;
  MOp* op = m_ops[n - 1].get();
  // The text is compared again because different spellings share a number: "02" parses as 2 but is
  // not the mark "2" that was sent.
  return op->mark() == mark ? op : nullptr;
}

// The request's own account comes first, then the shared account set. An empty result means no
// server is known yet, and EHresponse then skips its comparison.
std::string MRequest::known_server_id() const {
  if (!m_account.serverid.empty()) return m_account.serverid;
  if (AccountSet* accounts = get_accountset())
    if (const Account* a = accounts->find_account(m_account.id))
      return a->serverid;
  return {};
}

// The password can turn up raw or in escaped form, so both are replaced: "a&b" stands in a
// document as "a&amp;b". Text and attributes get separate passes because their escaping may
// differ. An empty password leaves the text as it is.
std::string MRequest::mask_password(std::string text) const {
  const std::string& secret = m_account.password;
  if (secret.empty()) return text;
  static constexpr std::string_view kMask = "********";
  replace_all(text, secret, kMask);
  for (XmlPlace place : {XmlPlace::text, XmlPlace::attribute}) {
    OutTape escaped;
    escaped.putxmlutf8(secret, place);
    replace_all(text, escaped.take(), kMask);
  }
  return text;
}

// Zero stands for no known limit. A limit in the account set wins over the copy in this request,
// since other requests may have stored it there.
std::size_t MRequest::known_max_body() const {
  if (AccountSet* accounts = get_accountset())
    if (const Account* a = accounts->find_account(m_account.id))
      if (a->max_body != 0) return a->max_body;
  return m_account.max_body;
}

// Zero is ignored, so an answer without a limit does not wipe out a known one. The value is capped
// at this program's own maximum and stored both here and in the account set, where later requests
// find it.
void MRequest::remember_max_body(std::size_t limit) {
  if (limit == 0) return;
  limit = std::min(limit, wire_limits::kMaxBodyBytes);
  m_account.max_body = limit;
  if (AccountSet* accounts = get_accountset()) accounts->set_max_body(m_account.id, limit);
}

// A limit of zero means the server named none, and the text then falls back on the size it
// refused: limit 0 with refused 5000 reads "less than 5000 bytes".
std::unique_ptr<ErrorContext> MRequest::too_large_error(std::size_t limit,
                                                      std::size_t refused) const {
  std::string allowed = limit != 0 ? "at most " + std::to_string(limit) + " bytes"
                                   : "less than " + std::to_string(refused) + " bytes";
  const char* argv[2] = {m_account.serverurl.c_str(), allowed.c_str()};
  return std::make_unique<ErrorContext>(kErrTooLargeForServer, 2, argv);
}

// Operations are written to a tape of their own first, so that one which does not fit can be left
// out before the document is put together. The document is written even when no operation went in;
// the state nothing_to_send tells the caller not to submit it.
void MRequest::write_request(OutTape& tape) {
  check_thread();
  OutTape body;
  int written = 0;
  const std::size_t server_limit = known_max_body();
  const std::size_t limit =
      server_limit != 0 ? std::min(server_limit, wire_limits::kMaxBodyBytes)
                        : wire_limits::kMaxBodyBytes;
  for (auto& op : m_ops) {
    // A repeated call takes up only operations not handled before; those sent or turned down
    // earlier are not written again.
    if (op->m_state != MOp::fresh) continue;
    if (!op->is_ready()) {
      // An operation marked not_sent is passed over by handle_response too, so its done step is
      // not run from there.
      op->m_state = MOp::not_sent;
      continue;
    }
    OutTape element;
    op->write(element);
    // Room for the request's own tag besides the operations.
    constexpr std::size_t kRoom = 4096;
    // Example: with a limit of 1000000, 600000 bytes in the body and an element of 396000, the sum
    // with the reserve is 1000096, so this one is left out. A smaller operation after it may still
    // fit.
    if (body.length() + element.length() + kRoom > limit) {
      // A limit below the program's own maximum can only have come from the server, and the error
      // then names that limit. Otherwise the program's own maximum was exceeded and a different
      // error code is used.
      if (limit < wire_limits::kMaxBodyBytes) {
        // Refused here, before sending: the server would answer 413.
        thread_log() << "ccore: " << op->element_name() << " not sent: "
                     << element.length() << " bytes, the server takes "
                     << limit << "\n";
        op->m_errors.insert(too_large_error(limit, 0));
        op->m_state = MOp::not_sent;
        continue;
      }
      std::string why = std::to_string(element.length()) +
                        " bytes, beyond what the server reads in one request";
      thread_log() << "ccore: " << op->element_name() << " not sent: " << why
                   << "\n";
      const char* argv[2] = {op->element_name(), why.c_str()};
      op->m_errors.insert(std::make_unique<ErrorContext>(kErrTooLarge, 2, argv));
      op->m_state = MOp::not_sent;
      continue;
    }
    body.puts(element.take());
    op->m_state = MOp::sent;
    ++written;
  }
  // Taken once into a string because the document may be built twice from it.
  std::string ops = body.take();
  // The password is a parameter so that the trace can repeat the same document with an empty one.
  auto document = [&](OutTape& out, std::string_view password) {
    write_xml_declaration(out);
    write_start_tag(out, eg_request, nullptr,
                    {{va_request_user, m_account.username},
                     {va_request_password, password},
                     {va_request_serverid, m_account.serverid},
                     {va_request_protover, "1"},
                     {va_request_clientid, "1"},
                     {va_request_clientrev, "1"},
                     {va_request_clientname, client_name()},
                     ElementItem::newline()});
    out.puts(ops);
    write_end_tag(out, eg_request);
  };
  // The caller's tape may already hold something, so only the growth is counted: from 200 to 1200
  // bytes makes 1000. handle_too_large reports this figure.
  std::size_t before = tape.length();
  document(tape, m_account.password);
  m_sent_bytes = tape.length() - before;
  m_state = written > 0 ? prepared : nothing_to_send;
  if (written > 0 && tracing_requests()) {
    OutTape traced;
    document(traced, "");
    TraceClient& log = thread_log();
    log << "ccore: prepared request at t=" << run_clock().text() << "\n";
    log << traced.take();
    log << "----------------\n";
  }
}

// Belongs between write_request and handle_response; the demand fails if nothing was prepared or
// the request was already submitted.
void MRequest::set_submitted() {
  check_thread();
  DEMAND(m_state == prepared);
  m_state = submitted;
}

// Whatever happens to the transfer or the parse, control reaches the loop at the end, where
// operations still marked sent are closed and their done step is run. Results that could be read
// have been delivered by EHresult before that.
void MRequest::handle_response(std::string_view response, bool transfer_ok) {
  check_thread();
  m_accepted = false;
  bool parsed = false;
  // After a failed transfer the response text is not looked at.
  if (!transfer_ok) {
    m_state = failed;
  } else if (response.size() > kMaxResponseBytes) {
    thread_log() << "ccore: response of " << response.size()
                 << " bytes refused, beyond the limit of "
                 << kMaxResponseBytes << "\n";
    add_error(kErrBadResponse);
    m_state = failed;
  } else {
    if (tracing_requests()) {
      TraceClient& log = thread_log();
      log << "ccore: received response at t=" << run_clock().text() << "\n";
      log << mask_password(std::string(response));
      log << "\n----------------\n";
    }
    EHresponseRoot root(*this);
    StringTransIO io(response);
    try {
      Transaction session(io);
      parsed = session.go(root);
    } catch (const demand_error& e) {
      // A broken demand while reading becomes an error record instead of leaving this method, so
      // the waiting operations are still closed below.
      add_error(kErrDemand, e.message());
    } catch (const std::bad_alloc&) {
      thread_log() << "ccore: out of memory reading a response\n";
      add_error(kErrBadResponse);
    }
    // A document that could not be read to its end counts as failed, even if its root had already
    // been refused.
    if (!parsed) m_state = failed;
  }

  // Outside the test for parsed on purpose of order: the id comes from the root's start tag, so it
  // can be stored even when the document breaks off later.
  if (m_server_id.is_valid())
    if (AccountSet* accounts = get_accountset())
      accounts->update_serverid_for(m_account.id, m_server_id.str('M'));
  if (parsed) {
    for (auto& op : m_ops) {
      // Server information comes back as trees; its size limit is picked up here for the requests
      // that follow.
      auto* info = op->type() == op_getserverinfo ? dynamic_cast<MOpTree*>(op.get()) : nullptr;
      if (info == nullptr) continue;
      for (const auto& tree : info->trees()) {
        // Only the error code of the conversion is checked, so digits at the front are enough:
        // "1048576 bytes" gives 1048576. Without the attribute the known limit stays.
        const char* text = tree->attribute("maxbody");
        std::size_t limit = 0;
        if (text != nullptr &&
            std::from_chars(text, text + std::strlen(text), limit).ec == std::errc())
          remember_max_body(limit);
      }
    }
  }

  // Separates a server that left an operation out of a good answer, which earns that operation an
  // error of its own, from a response that failed or was refused as a whole.
  bool complete = parsed && m_accepted && m_state != refused;
  for (auto& op : m_ops) {
    // Reaches operations without a result element and those whose element was cut short, since
    // abort leaves them sent.
    if (op->m_state != MOp::sent) continue;
    op->m_state = MOp::result_unknown;
    op->m_answer = MOp::result_unknown;
    if (complete) {
      thread_log() << "ccore: no result for " << op->element_name()
                   << " (mark " << op->mark() << ")\n";
      op->m_errors.add(kErrBadResponse);
    }
    // Runs last, so the done step sees the final state, answer and errors.
    op->run_done();
  }
  // The states failed and refused set above must survive.
  if (m_state == submitted || m_state == prepared) m_state = answered;
}

// Learns the server's limit from its refusal and then closes the request as a failed transfer.
// "larger than 1048576 bytes" gives 1048576, as the conversion stops at the space. Without that
// phrase the limit stays zero and nothing new is remembered.
void MRequest::handle_too_large(std::string_view response) {
  check_thread();
  // The server's refusal names its limit: "... larger than N bytes."
  static constexpr std::string_view kLead = "larger than ";
  std::size_t limit = 0;
  if (std::size_t at = response.find(kLead); at != std::string_view::npos) {
    const char* from = response.data() + at + kLead.size();
    if (std::from_chars(from, response.data() + response.size(), limit).ec != std::errc())
      limit = 0;
  }
  remember_max_body(limit);
  thread_log() << "ccore: the server refused " << m_sent_bytes
               << " bytes as too large\n";
  // Asked for again because an older limit may be known when this answer named none. The error is
  // set before handle_response, so it is in place when the done steps run.
  set_error(too_large_error(known_max_body(), m_sent_bytes));
  handle_response(response, false);
}

// ------------------------------------------------------------ reading

std::unique_ptr<ElementHandler> EHresponseRoot::createDocumentHandler(
    const char*) {
  return std::make_unique<EHresponse>(m_request);
}

void EHresponse::startThisElement(const char*, const char* const* attrs) {
  const char* id = getAttribute(attrs, "id");
  const char* access = getAttribute(attrs, "access");
  const char* protover = getAttribute(attrs, "protover");
  m_request.m_response_time = utctime_from_text(getAttribute(attrs, "time"));
  // The protocol version only has to be present; its value is not compared.
  bool accepted =
      access != nullptr && std::strcmp(access, wire::kOk) == 0 && protover != nullptr;
  // Recorded even for a refused response, unlike m_server_id, which is set only once the answer
  // has been accepted.
  if (ID named; parse_id(id, 'M', true, named)) m_request.m_answering_id = named;
  if (accepted) {
    ID answering;
    bool valid = parse_id(id, 'M', true, answering);
    std::string known = m_request.known_server_id();
    // With no known server there is nothing to compare, and the id in the answer is learned
    // further down.
    if (!known.empty()) {
      ID expected;
      // Where the known id parses, ids are compared rather than their spelling; otherwise the
      // texts must match exactly. An answer without a valid permanent id never counts as the same
      // server.
      bool same = valid && (parse_id(known.c_str(), 'M', true, expected)
                                ? expected == answering
                                : known == id);
      if (!same) {
        // The id is the server's text and goes into both the log and the error, so it is masked
        // first.
        std::string answered = m_request.mask_password(id ? id : "");
        thread_log() << "ccore: response of server '" << answered
                     << "' to an account of server " << known
                     << " refused\n";
        add_error(kErrWrongServer, answered.c_str());
        accepted = false;
      }
    }
    if (accepted && valid) m_request.m_server_id = answering;
  }
  // Kept twice: the handler's copy governs its children, the request's copy is read by
  // handle_response after parsing.
  m_accepted = accepted;
  m_request.m_accepted = accepted;
}

// Errors are read even from a refused response, as they tell why it was refused; result elements
// need an accepted one.
std::unique_ptr<ElementHandler> EHresponse::createChild(const char* name) {
  if (std::strcmp(name, eg_error.name) == 0)
    return std::make_unique<RHerror>(thread_errors(), nullptr, m_request);
  std::string_view n(name);
  static constexpr std::string_view kSuffix = wire::kResultSuffix;
  // The strict comparison demands something in front of the suffix, so a name that is only the
  // suffix is not a result.
  if (m_accepted && n.size() > kSuffix.size() &&
      n.substr(n.size() - kSuffix.size()) == kSuffix)
    return std::make_unique<EHresult>(m_request, std::string(n));
  return std::make_unique<UnknownElementHandler>();
}

void EHresponse::endThisElement(const char*) {
  // Set at the end tag rather than the start tag, after the error children have been read.
  if (!m_accepted) m_request.m_state = MRequest::refused;
  // What follows the document is not read.
  if (transaction() != nullptr) transaction()->finish();
}

EHresult::EHresult(MRequest& request, std::string name)
    : m_request(request), m_name(std::move(name)) {}

// The operation is adopted only if the mark is known and it is still waiting. On the early returns
// m_op stays null and the rest of the element is passed over.
void EHresult::startThisElement(const char*, const char* const* attrs) {
  const char* mark = getAttribute(attrs, "mark");
  const char* result = getAttribute(attrs, "result");
  if (mark == nullptr) {
    thread_log() << "ccore: " << m_name << " without a mark skipped\n";
    add_error(kErrBadResponse);
    return;
  }
  MOp* op = m_request.find_op(mark);
  if (op == nullptr) {
    thread_log() << "ccore: " << m_name << " for an unknown mark skipped\n";
    add_error(kErrBadResponse);
    return;
  }
  // The first result stands: its done step has already run, and a second result must not run it
  // again.
  if (op->state() != MOp::sent) {
    thread_log() << "ccore: another " << m_name << " for mark " << op->mark()
                 << " ignored\n";
    return;
  }
  m_op = op;
  // A missing word counts as an error, while an unfamiliar one gives result_unknown, for which
  // createChild reads nothing but errors.
  if (result == nullptr) {
    m_code = MOp::result_error;
  } else if (std::strcmp(result, wire::kOk) == 0) {
    m_code = MOp::result_ok;
  } else if (std::strcmp(result, wire::kPartial) == 0) {
    m_code = MOp::result_partial;
  } else if (std::strcmp(result, wire::kError) == 0) {
    m_code = MOp::result_error;
  } else if (std::strcmp(result, wire::kEmpty) == 0) {
    m_code = MOp::result_empty;
  } else {
    m_code = MOp::result_unknown;
  }
  // Set early, while the state is still sent; abort takes it back if the element is cut short.
  op->m_answer = m_code;
  if (result == nullptr) op->fail_response("missing result attribute");
  // A mark alone does not prove the match: a known mark can stand on the result of a different
  // kind of operation, which must not reach this one.
  if (m_name != std::string(op->element_name()) + wire::kResultSuffix)
    op->fail_response("the result of another kind of operation");
}

// The order matters: errors are read first, even for an operation that has failed; then unknown
// and failed results are shut out; then come children kept as trees, and last the operation's own
// handlers.
std::unique_ptr<ElementHandler> EHresult::createChild(const char* name) {
  if (m_op == nullptr) return std::make_unique<UnknownElementHandler>();
  if (std::strcmp(name, eg_error.name) == 0)
    return std::make_unique<RHerror>(m_op->errors(), m_op, m_request);
  if (m_code == MOp::result_unknown || m_op->failed())
    return std::make_unique<UnknownElementHandler>();
  if (const ElementGrammar* grammar = m_op->result_grammar(name)) {
    auto handler = std::make_unique<TreeElementHandler>(name, grammar, nullptr);
    // Noted before ownership passes to the caller, so that endChild can recognise this child by
    // its address.
    m_tree_child = handler.get();
    return handler;
  }
  // Errors raised while the handler is made land on the thread's stack; the size noted here lets
  // them be moved to the operation they concern.
  int before = thread_errors().size();
  std::unique_ptr<ElementHandler> handler;
  try {
    handler = m_op->get_result_handler(name);
  } catch (const client_error& e) {
    m_op->errors().insert(std::make_unique<ErrorContext>(e.context()));
    m_op->fail(0);
  }
  move_new_errors(m_op->errors(), before);
  if (!handler) return std::make_unique<UnknownElementHandler>();
  return handler;
}

void EHresult::endChild(std::unique_ptr<ElementHandler> child,
                        const char* name) {
  // The address match is what makes the static_cast below valid, since only createChild's tree
  // handlers are stored in m_tree_child.
  if (m_op != nullptr && child && child.get() == m_tree_child) {
    m_tree_child = nullptr;
    std::unique_ptr<ElementTree> tree =
        static_cast<TreeElementHandler*>(child.get())->takeTree();
    auto* op = dynamic_cast<MOpTree*>(m_op);
    // The tree is dropped if the operation failed in the meantime or does not collect trees.
    if (tree && op != nullptr && !m_op->failed()) {
      int before = thread_errors().size();
      try {
        op->add_tree(std::move(tree));
      } catch (const client_error& e) {
        m_op->errors().insert(std::make_unique<ErrorContext>(e.context()));
        m_op->fail(0);
      }
      move_new_errors(m_op->errors(), before);
    }
  }
  // The base class gets the child in either case, as ownership has to end there.
  ElementHandler::endChild(std::move(child), name);
}

// The final code is worked out after answer_ended, which can still fail the operation: a result of
// ok becomes result_error if that step throws. Errors, state and answer are in place before the
// done step runs.
void EHresult::endThisElement(const char*) {
  MOp* op = m_op;
  if (op == nullptr) return;
  // Cleared first, so a later abort cannot touch an operation that is being finished.
  m_op = nullptr;
  int before = thread_errors().size();
  try {
    op->answer_ended();
  } catch (const client_error& e) {
    op->errors().insert(std::make_unique<ErrorContext>(e.context()));
    op->fail(0);
  }
  move_new_errors(op->errors(), before);
  int code = op->failed() ? MOp::result_error : m_code;
  op->m_state = code;
  op->m_answer = code;
  op->run_done();
}

void EHresult::abort() {
  // The state is still sent here, so the early answer is withdrawn; handle_response later closes
  // the operation as result_unknown.
  if (m_op != nullptr) m_op->m_answer = m_op->m_state;
  m_op = nullptr;
}

RHerror::RHerror(ErrorStack& target, MOp* op, const MRequest& request)
    : TreeElementHandler(eg_error.name, &eg_error, nullptr),
      m_target(target),
      m_op(op),
      m_request(request) {}

// Masks the texts, checks the parameters, then builds the record. A malformed element also leaves
// a trace, on the operation if there is one and otherwise on the target.
void RHerror::finished() {
  std::unique_ptr<ElementTree> tree = takeTree();
  if (!tree) return;
  // A server that echoes the password must not get it into a log line or
  // an error text.
  auto mask = [this](ElementTree* node) {
    if (node != nullptr && node->text() != nullptr)
      node->setText(m_request.mask_password(node->text()));
  };
  mask(tree.get());
  // A negative slot means the element has no such child; the count is then zero and the loop does
  // not run.
  int params = tree->childSlot(eg_param.name);
  int count = params >= 0 ? tree->childLength(params) : 0;
  bool params_ok = true;
  for (ElementTree* p = params >= 0 ? tree->child(params) : nullptr;
       p != nullptr; p = p->next()) {
    // Masked before the position is checked, so a bad parameter does not keep its text or the
    // later ones from being masked.
    mask(p);
    int n = 0;
    if (!lenient_int(p->attribute(std::string_view("pos")), &n)) {
      params_ok = false;
      continue;
    }
    // Positions run from 1 to the number of parameters: with two of them, 1 and 2 pass and 3
    // spoils the element.
    if (n < 1 || n > count) params_ok = false;
  }
  int explanation = tree->childSlot(eg_explanation.name);
  for (ElementTree* e = explanation >= 0 ? tree->child(explanation) : nullptr;
       e != nullptr; e = e->next())
    mask(e);

  // Tested before the parameters, so an element lacking both a code and good parameters is
  // reported as having no code.
  if (!lenient_int(tree->attribute(std::string_view("code")))) {
    thread_log() << "ccore: server error element without a code\n";
    m_target.add(kErrNoDescription);
    return;
  }
  if (!params_ok) {
    if (m_op != nullptr)
      m_op->fail_response("an error element with a bad parameter");
    else
      m_target.add(kErrBadResponse);
    return;
  }
  // Building the record from the tree can throw; the exception's own context then takes its place,
  // so the target still receives an error.
  try {
    m_target.insert(std::make_unique<ErrorContext>(*tree));
  } catch (const client_error& e) {
    m_target.insert(std::make_unique<ErrorContext>(e.context()));
  }
}
