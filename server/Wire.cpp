/*
 * Turns request XML into Operation and Act values and turns responses, updates and acts back into
 * XML. Reading is event-driven: RequestRoot makes a RequestHandler, which makes one
 * OperationHandler per operation, and that one converts each finished act subtree with
 * act_from_tree. Refusals are recorded as a WireError in the request or in the single operation,
 * so parsing goes on to the end of the document. Writing runs from write_document down to
 * write_update on one OutTape, which can be cut into pieces where a history is to be streamed.
 * Both directions share the grammar tables at the top, whose attribute order is the index used
 * everywhere below.
 */
#include "server/Wire.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/ids.h"
#include "core/tls.h"
#include "core/utctime.h"

namespace qserver {

// ---------------------------------------------------------------- grammar

namespace {

// Builds a null-terminated name list. An attribute's position in it is the index by which trees
// are read and ElementItems are written, so inserting a name in the middle shifts the later
// indexes.
#define ATTRS(name, ...) const char* const name[] = {__VA_ARGS__, nullptr}

ATTRS(a_owner, "name");
ATTRS(a_user, "name", "disp", "role");
ATTRS(a_row, "id", "state", "pos", "lastpos");
ATTRS(a_col, "id", "type", "state", "viewer", "pos", "lastpos");
ATTRS(a_val, "id");
ATTRS(a_batch, "count");
ATTRS(a_visitor, "read", "edit", "manage");
ATTRS(a_mystery, "key");

// These enums mirror the arrays above entry by entry; a change to one needs the same change in the
// other. For example, "lastpos" is index 3 in a row but 5 in a col.
enum { va_owner_name = 0 };
enum { va_user_name = 0, va_user_disp, va_user_role };
enum { va_row_id = 0, va_row_state, va_row_pos, va_row_lastpos };
enum { va_col_id = 0, va_col_type, va_col_state, va_col_viewer, va_col_pos, va_col_lastpos };
enum { va_val_id = 0 };
enum { va_batch_count = 0 };
enum { va_visitor_read = 0, va_visitor_edit, va_visitor_manage };
enum { va_mystery_key = 0 };

// One object per act element, compared by address in act_from_tree. A second grammar object with
// the same name would not be recognised there.
const ElementGrammar eg_comment{"comment", nullptr, nullptr};
const ElementGrammar eg_title{"title", nullptr, nullptr};
const ElementGrammar eg_description{"description", nullptr, nullptr};
const ElementGrammar eg_ref{"ref", nullptr, nullptr};
const ElementGrammar eg_owner{"owner", a_owner, nullptr};
const ElementGrammar eg_user{"user", a_user, nullptr};
const ElementGrammar eg_row{"row", a_row, nullptr};
const ElementGrammar eg_col{"col", a_col, nullptr};
const ElementGrammar eg_val{"val", a_val, nullptr};
const ElementGrammar eg_batch{"batch", a_batch, nullptr};
const ElementGrammar eg_visitor{"visitor", a_visitor, nullptr};
const ElementGrammar eg_mystery{"mystery", a_mystery, nullptr};

// The act elements in the order an update's grammar lists them.
const ElementGrammar* const kActGrammars[] = {&eg_comment, &eg_ref, &eg_title, &eg_description,
                                              &eg_owner, &eg_user, &eg_row, &eg_col,
                                              &eg_val, &eg_batch, &eg_visitor, &eg_mystery};

// Response elements.
ATTRS(a_result, "result", "mark");
// The response attributes have no enum: the writers below use bare numbers, such as 5 for
// "created" and 6 for "posted" here, so the order must be kept in step with them by hand.
ATTRS(a_list, "id", "serverid", "serverurl", "weburl", "creator", "created", "posted");
ATTRS(a_update, "seq", "time", "user", "clip");
ATTRS(a_summary, "id", "posted", "seq", "rows", "cols", "role", "owner", "creator", "updater",
      "updated");

const ElementGrammar eg_response{wire::kResponse, wire::kResponseAttrs, nullptr};
const ElementGrammar eg_postedlist{wire::kPostedlist, wire::kPostedlistAttrs, nullptr};
const ElementGrammar eg_updatedlist{wire::kUpdatedlist, wire::kUpdatedlistAttrs, nullptr};
const ElementGrammar eg_list{"list", a_list, nullptr};
const ElementGrammar eg_history{"history", nullptr, nullptr};
const ElementGrammar eg_update{"update", a_update, nullptr};
const ElementGrammar eg_summary{"summary", a_summary, nullptr};
const ElementGrammar eg_serverinfo{wire::kServerinfo, wire::kServerinfoAttrs, nullptr};
const ElementGrammar eg_stats{wire::kStats, wire::kStatsAttrs, nullptr};
const ElementGrammar eg_userinfo{wire::kUserinfo, wire::kUserinfoAttrs, nullptr};

#undef ATTRS

// An element directly under the request whose name is not in this table is still read, but its
// operation is marked bad.
const char* const kOperations[] = {wire::kPostlist,    wire::kGetlist,       wire::kUpdatelist,
                                   wire::kResignlist,  wire::kGetsummary,    wire::kGetserverinfo,
                                   wire::kGetuserinfo};
// Attributes copied from an operation's start tag into op.attrs. One that is neither here nor
// "mark" is dropped without an error.
const char* const kOpAttributes[] = {"id", "seq", "ref", "since", "username", "wantseq", "wantfix"};

bool is_operation(const char* name) {
  for (const char* op : kOperations)
    if (std::strcmp(op, name) == 0) return true;
  return false;
}

// Returns the address of the shared grammar object, which the tree then carries, so that
// act_from_tree can compare pointers; null for an unknown name.
const ElementGrammar* act_grammar(const char* name) {
  for (const ElementGrammar* g : kActGrammars)
    if (std::strcmp(g->name, name) == 0) return g;
  return nullptr;
}

WireError bad_request(std::string explanation) {
  WireError e;
  e.code = kErrBadRequest;
  e.explanation = std::move(explanation);
  return e;
}

// A decimal number in [lo, hi]; nullopt otherwise.
std::optional<long long> parse_number(const char* text, long long lo, long long hi) {
  if (!text || !*text) return std::nullopt;
  long long v = 0;
  const char* end = text + std::strlen(text);
  // from_chars takes no leading blank or plus sign and reports overflow through ec. Comparing p
  // with end refuses a tail: "12x" stops at the x and gives nullopt, not 12.
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------- reading

// A text with CR LF and lone CR (only a character reference brings them) made
// LF, as every XML reader of the stored act will see it: what is stored then
// reads back the same, and all members hold the same text.
std::string lf_text(const char* text) {
  std::string out(text ? text : "");
  // Compacts in place: w never runs ahead of r, so no unread character is overwritten. The six
  // characters a CR LF b CR c become the five a LF b LF c.
  std::size_t w = 0;
  for (std::size_t r = 0; r < out.size(); ++r) {
    if (out[r] != '\r') {
      out[w++] = out[r];
    } else {
      out[w++] = '\n';
      if (r + 1 < out.size() && out[r + 1] == '\n') ++r;
    }
  }
  out.resize(w);
  return out;
}

// Thrown inside the act conversion; caught in the operation handler.
struct BadAct {
  std::string why;
};

// Converts one finished act subtree and throws BadAct at the first value it cannot accept.
// Comments do not come here, since endChild takes them out first.
Act act_from_tree(ElementTree& t) {
  Act a;
  const ElementGrammar* g = t.grammar();
  auto text = [&] { return lf_text(t.text()); };
  // A missing attribute gives the caller's `absent` value. A text that parse_number refuses, the
  // empty one included, throws instead of falling back to that value.
  auto number = [&](int index, long long lo, long long hi, int absent) -> int {
    const char* v = t.attribute(index);
    if (!v) return absent;
    auto n = parse_number(v, lo, hi);
    if (!n) throw BadAct{std::string("bad ") + t.attributeName(index) + " '" + v + "' in <" +
                         t.name() + ">"};
    return static_cast<int>(*n);
  };
  // Reads an identifier that must be there and must carry the given letter, such as 'R' for rows;
  // unlike `number` it has no fallback.
  auto ident = [&](const char* v, char letter) -> uint32_t {
    if (!v) throw BadAct{std::string("<") + t.name() + "> without id"};
    auto id = parse_id(v, letter);
    if (!id) throw BadAct{std::string("bad id '") + v + "' in <" + t.name() + ">"};
    return *id;
  };
  const long long kMaxPos = ID::kMaxNumber;
  if (g == &eg_title || g == &eg_description || g == &eg_ref) {
    a.kind = g == &eg_title ? ActKind::title : g == &eg_ref ? ActKind::ref : ActKind::description;
    a.text = text();
  } else if (g == &eg_owner) {
    a.kind = ActKind::owner;
    a.name = t.attribute(va_owner_name) ? t.attribute(va_owner_name) : "";
  } else if (g == &eg_user) {
    a.kind = ActKind::user;
    const char* name = t.attribute(va_user_name);
    const char* role = t.attribute(va_user_role);
    if (!name || !*name) throw BadAct{"<user> without name"};
    auto code = role ? role_from_name(role) : std::nullopt;
    if (!code) throw BadAct{std::string("<user> with bad role '") + (role ? role : "") + "'"};
    a.name = name;
    a.disp = t.attribute(va_user_disp) ? t.attribute(va_user_disp) : "";
    a.role = *code;
  } else if (g == &eg_row) {
    a.kind = ActKind::row;
    a.row = ident(t.attribute(va_row_id), 'R');
    // State 4 and position -1 stand for "not given". write_acts tests for the same two values, so
    // a request that spells them out is stored like one that leaves them out.
    a.state = number(va_row_state, 0, 4, 4);
    a.pos = number(va_row_pos, -1, kMaxPos, -1);
    a.lastpos = number(va_row_lastpos, -1, kMaxPos, -1);
  } else if (g == &eg_col) {
    a.kind = ActKind::col;
    a.col = ident(t.attribute(va_col_id), 'C');
    // A column may come without any text, which differs from having one. has_text keeps the
    // difference, so that write_acts passes a text only where one was read.
    if (t.text()) {
      a.text = text();
      a.has_text = true;
    }
    // Type and viewer are optional: a missing one leaves its field unset, and an empty one is
    // refused. The attribute index also selects which of the two fields is filled.
    for (int i : {int(va_col_type), int(va_col_viewer)}) {
      const char* v = t.attribute(i);
      if (!v) continue;
      if (!*v) throw BadAct{std::string("empty ") + t.attributeName(i) + " in <col>"};
      (i == va_col_type ? a.type : a.viewer) = std::string(v);
    }
    a.state = number(va_col_state, 0, 4, 4);
    a.pos = number(va_col_pos, -1, kMaxPos, -1);
    a.lastpos = number(va_col_lastpos, -1, kMaxPos, -1);
  } else if (g == &eg_val) {
    a.kind = ActKind::val;
    const char* v = t.attribute(va_val_id);
    if (!v) throw BadAct{"<val> without id"};
    // A cell's id is a row id and a column id written together. For "R3C2" the row parse stops at
    // the C, the column parse goes on from there, and q must then be at the end of the text, so
    // "R3C2x" is refused. Validity is tested before q is read.
    ID row, col;
    row.set_lenient();
    col.set_lenient();
    const char* p = row.parse(v, 'R');
    const char* q = col.parse(p, 'C');
    if (!row.is_valid() || !col.is_valid() || *q != '\0')
      throw BadAct{std::string("bad id '") + v + "' in <val>"};
    a.row = row.value();
    a.col = col.value();
    a.text = text();
  } else if (g == &eg_batch) {
    a.kind = ActKind::batch;
    a.count = number(va_batch_count, 0, kMaxPos, 0);
  } else if (g == &eg_visitor) {
    a.kind = ActKind::visitor;
    // The attribute index is also the index into a.access: 0 read, 1 edit, 2 manage. An attribute
    // that is missing leaves the Act's initial value, so an act can change one right alone.
    for (int i = 0; i < 3; ++i) {
      const char* v = t.attribute(i);
      if (!v) continue;
      auto code = access_from_name(v);
      if (!code) throw BadAct{std::string("bad visitor access '") + v + "'"};
      a.access[i] = *code;
    }
  } else if (g == &eg_mystery) {
    a.kind = ActKind::mystery;
    // A missing key becomes an empty name, which endChild uses to drop the act.
    a.name = t.attribute(va_mystery_key) ? t.attribute(va_mystery_key) : "";
  }
  return a;
}

// Fills one Operation from its element. The first refusal is kept in op_.bad, and from then on
// children go to UnknownElementHandler and no more acts are added, so later faults do not replace
// the first explanation.
class OperationHandler : public ElementHandler {
 public:
  OperationHandler(Operation& op, int max_acts) : op_(op), max_acts_(max_acts) {}

  void startThisElement(const char* name, const char* const* attrs) override {
    op_.name = name;
    // The mark is taken before the name is judged, so an unknown operation still has the mark that
    // read_request demands.
    if (const char* mark = getAttribute(attrs, "mark")) {
      op_.mark = mark;
      op_.has_mark = true;
    }
    for (const char* k : kOpAttributes)
      if (const char* v = getAttribute(attrs, k)) op_.attrs[k] = v;
    if (!is_operation(name)) op_.bad = bad_request(std::string("unknown operation <") + name + ">");
  }

  // Chooses how a child is read before its content arrives: an act or comment is collected into a
  // tree, and anything else is passed over after the refusal is noted.
  std::unique_ptr<ElementHandler> createChild(const char* name) override {
    if (op_.bad) return std::make_unique<UnknownElementHandler>();
    const ElementGrammar* g = act_grammar(name);
    if (!g) {
      op_.bad = bad_request(std::string("unknown element <") + name + "> in <" + op_.name + ">");
      return std::make_unique<UnknownElementHandler>();
    }
    // Counts the acts already stored. With max_acts_ at 2, a child that arrives after two stored
    // acts refuses the operation. The test comes before the child's tree is built, which bounds
    // the memory used.
    if (static_cast<int>(op_.acts.size()) >= max_acts_) {
      op_.bad = bad_request("more than " + std::to_string(max_acts_) + " acts in one update");
      return std::make_unique<UnknownElementHandler>();
    }
    return std::make_unique<TreeElementHandler>(name, g, nullptr);
  }

  void endChild(std::unique_ptr<ElementHandler> child, const char* name) override {
    // The cast yields null for children that were given an UnknownElementHandler; those have no
    // tree to convert.
    if (auto* th = dynamic_cast<TreeElementHandler*>(child.get()); th && !op_.bad) {
      std::unique_ptr<ElementTree> tree = th->takeTree();
      if (tree && tree->is_a(eg_comment)) {
        // The comment belongs to the operation and is not among its acts. If several are sent, the
        // last one stays.
        op_.comment = lf_text(tree->text());
      } else if (tree) {
        try {
          Act a = act_from_tree(*tree);
          // A mystery act without a key is no act (as list readers take it).
          if (!(a.kind == ActKind::mystery && a.name.empty())) op_.acts.push_back(std::move(a));
        } catch (const BadAct& b) {
          // One bad act refuses the whole operation. The acts converted before it are dropped too,
          // so an update is not left half filled. Catching here also keeps the exception out of
          // the parser that called this handler.
          op_.bad = bad_request(b.why);
          op_.acts.clear();
        }
      }
    }
    ElementHandler::endChild(std::move(child), name);
  }

 private:
  Operation& op_;
  int max_acts_;
};

// Reads the request element: its attributes go into req.attrs, and each child becomes one entry of
// req.ops, in document order.
class RequestHandler : public ElementHandler {
 public:
  RequestHandler(ParsedRequest& req, const ReadLimits& limits) : req_(req), limits_(limits) {}

  void startThisElement(const char*, const char* const* attrs) override {
    // attrs alternates names and values and ends with a null name, hence the step of two.
    for (const char* const* p = attrs; p && *p; p += 2) req_.attrs[p[0]] = p[1] ? p[1] : "";
    // For read_request_head the attributes are all that is wanted, so the transaction is told to
    // finish as soon as they are stored.
    if (limits_.head_only) transaction()->finish();
  }

  std::unique_ptr<ElementHandler> createChild(const char*) override {
    if (static_cast<int>(req_.ops.size()) >= limits_.max_ops) {
      // Further operations beyond the limit arrive here too; the test keeps the message already
      // set, whichever one it is.
      if (!req_.bad)
        req_.bad = bad_request("more than " + std::to_string(limits_.max_ops) +
                               " operations in one request");
      return std::make_unique<UnknownElementHandler>();
    }
    // The handler keeps a reference to this new entry. That holds because siblings do not overlap:
    // the next entry is added only after this element has ended.
    req_.ops.emplace_back();
    return std::make_unique<OperationHandler>(req_.ops.back(), limits_.max_acts);
  }

 private:
  ParsedRequest& req_;
  ReadLimits limits_;
};

// Entry point handed to Transaction::go. seen_ records that a document handler was asked for; both
// readers below require it in addition to a true result from go.
class RequestRoot : public EHroot {
 public:
  RequestRoot(ParsedRequest& req, const ReadLimits& limits) : req_(req), limits_(limits) {}
  std::unique_ptr<ElementHandler> createDocumentHandler(const char*) override {
    seen_ = true;
    return std::make_unique<RequestHandler>(req_, limits_);
  }
  const char* rootName() const override { return wire::kRequest; }
  bool seen() const { return seen_; }

 private:
  ParsedRequest& req_;
  ReadLimits limits_;
  bool seen_ = false;
};

}  // namespace

void ensure_thread_record() {
  // Creates the calling thread's record at the first call; later calls on the same thread find it
  // and do nothing.
  if (!current_tls()) begin_tls(std::make_unique<Tls>());
}

// Reads only the attributes of the request element, leaving the operations unread. Returns nullopt
// when the document cannot be read so far or memory runs out.
std::optional<std::map<std::string, std::string>> read_request_head(std::string_view body) {
  ParsedRequest req;
  // The error list outlives a call, so it is emptied before reading, lest an older error be taken
  // for this request's, and again afterwards.
  clear_errors();
  ReadLimits limits;
  limits.head_only = true;
  RequestRoot root(req, limits);
  bool ok;
  try {
    StringTransIO io(body);
    Transaction session(io);
    ok = session.go(root);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  clear_errors();
  if (!ok || !root.seen()) {
    // The attributes are about to be thrown away, so the password's bytes are overwritten first.
    // sodium_memzero is used because the compiler may drop a plain memset of memory that is not
    // read again.
    if (auto it = req.attrs.find("password"); it != req.attrs.end())
      sodium_memzero(it->second.data(), it->second.size());
    return std::nullopt;
  }
  return std::move(req.attrs);
}

// Reads a whole request. It reports refusals through the result: `bad` in the request when nothing
// of it may run, `bad` in an Operation when that one alone is refused. A caller must look at both
// before acting.
ParsedRequest read_request(std::string_view body, const ReadLimits& limits) {
  ParsedRequest req;
  clear_errors();
  bool ok;
  RequestRoot root(req, limits);
  try {
    StringTransIO io(body);
    Transaction session(io);
    ok = session.go(root);
  } catch (const std::bad_alloc&) {
    clear_errors();
    // What was read before memory ran out is incomplete, so it is dropped altogether, attributes
    // included. The syntax failure below, in contrast, keeps them.
    req = ParsedRequest{};
    req.bad = bad_request("the request is too large to read");
    return req;
  }
  if (!ok || !root.seen()) {
    std::string why = "the request is not a request document";
    // Takes the parser's error to explain the refusal; without one, or with another code, the
    // general text stands. The arguments may be null, and a std::string must not be built from
    // null, hence the tests.
    if (auto e = pop_error()) {
      switch (e->code()) {
        case 3: why = "the request is an HTML page, not a request document"; break;
        case 2: why = std::string("the document element is <") + (e->arg(1) ? e->arg(1) : "") +
                      ">, not <request>";
                break;
        case 5: why = std::string("the request is not well-formed XML: ") +
                      (e->arg(2) ? e->arg(2) : "") + " at line " + (e->arg(1) ? e->arg(1) : "?");
                break;
        default: break;
      }
    }
    clear_errors();
    // Only the attributes are carried over. Operations read before the document broke off are left
    // behind, so a request cut short after its first update does not get that update carried out.
    ParsedRequest refused;
    refused.attrs = std::move(req.attrs);
    // A limit that was already exceeded explains more than the parse error that followed, so it
    // takes precedence.
    refused.bad = req.bad ? req.bad : bad_request(why);
    return refused;
  }
  clear_errors();
  if (req.bad) return req;
  // Every answer carries its operation's mark, so marks must tell them apart.
  std::set<std::string> marks;
  // Checks operations in document order, those already marked bad included, since they need an
  // answer with a mark too. On a refusal req.ops stays filled, so req.bad decides, not an empty
  // list.
  for (std::size_t i = 0; i < req.ops.size(); ++i) {
    const Operation& op = req.ops[i];
    if (!op.has_mark || op.mark.empty() || op.mark.size() > 64) {
      req.bad = bad_request("operation " + std::to_string(i + 1) + " <" + op.name +
                            "> has no usable mark");
      return req;
    }
    // insert gives false in `second` when the mark is already in the set. The comparison is exact,
    // so "a" and "A" are two marks.
    if (!marks.insert(op.mark).second) {
      req.bad = bad_request("mark '" + op.mark + "' is used twice");
      return req;
    }
  }
  return req;
}

// ---------------------------------------------------------------- ids, times

std::optional<uint32_t> parse_id(std::string_view text, char letter) {
  // The length limit comes before the copy into a std::string, which is made because
  // parse_whole_id takes a null-terminated text.
  if (text.empty() || text.size() > 16) return std::nullopt;
  ID id;
  if (!parse_whole_id(std::string(text).c_str(), letter, id)) return std::nullopt;
  return id.value();
}

std::string id_text(uint32_t id, char letter) { return ID(id).str(letter); }

std::optional<uint32_t> parse_seq(std::string_view text) {
  // Both forms are accepted: "S12" and "12" give 12. The S form refuses numbers with the local bit
  // set; the plain form is held to 0..kMaxNumber, so "0" is a valid start.
  if (!text.empty() && text[0] == 'S') {
    auto id = parse_id(text, 'S');
    if (!id || (*id & ID::kLocalBit)) return std::nullopt;
    return *id;
  }
  std::string s(text);
  auto n = parse_number(s.c_str(), 0, ID::kMaxNumber);
  if (!n) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::string time_text(int64_t t) { return UTCtime(t).get_str(); }

// ---------------------------------------------------------------- writing

namespace {

const char* result_word(Result r) {
  // There is no default case, so compilers that check enum switches can point out a newly added
  // Result. The return at the end covers a value outside the enum.
  switch (r) {
    case Result::ok: return wire::kOk;
    case Result::partial: return wire::kPartial;
    case Result::error: return wire::kError;
    case Result::empty: return wire::kEmpty;
  }
  return wire::kError;
}

// The server's own text of an error, for codes the client has no text for.
std::string message_of(const WireError& e) {
  // A parameter that was not supplied reads as empty text, so an error built with too few of them
  // still gets a message instead of an access past the end.
  auto arg = [&](std::size_t i) { return i < e.params.size() ? e.params[i] : std::string(); };
  switch (e.code) {
    case kErrBadLogin: return "Unknown user '" + arg(0) + "' or wrong password";
    case kErrPasswordChanged: return "The password of '" + arg(0) + "' has been changed";
    case kErrWrongServer: return "This is not the server that the account belongs to";
    case kErrNoRead: return "'" + arg(0) + "' does not exist or you do not have permission to read it";
    case kErrNoEdit: return "You do not have permission to update '" + arg(0) + "'";
    case kErrNoManage: return "You do not have permission to change users for '" + arg(0) + "'";
    case kErrBadRequest: return "Missing or contradictory parameters";
    case kErrServer: return "Server currently unavailable";
    default: return "Error " + std::to_string(e.code);
  }
}

void write_error(OutTape& t, const WireError& e) {
  // The message is the element's own text; each child ends its line, and a
  // reader drops that one newline, so the text stays exactly the message.
  std::string msg = message_of(e);
  write_start_tag(t, eg_error, msg.c_str(), {ElementItem::integer(va_error_code, e.code)});
  // Positions are written counting from 1, so params[0] is param 1.
  for (std::size_t i = 0; i < e.params.size(); ++i) {
    // A parameter is written even when empty: its position must hold.
    write_start_tag(t, eg_param, e.params[i].c_str(),
                    {ElementItem::integer(va_param_pos, static_cast<long long>(i + 1))});
    write_end_tag(t, eg_param);
  }
  if (!e.explanation.empty()) {
    write_start_tag(t, eg_explanation, e.explanation.c_str());
    write_end_tag(t, eg_explanation);
  }
  write_end_tag(t, eg_error);
}

void write_update(OutTape& t, const UpdateRecord& u) {
  std::string seq = id_text(u.seq, 'S');
  write_start_tag(t, eg_update, nullptr,
                  {{0, seq}, ElementItem::time(1, UTCtime(u.time)), {2, u.user},
                   ElementItem::newline()});
  if (!u.comment.empty()) {
    write_start_tag(t, eg_comment, u.comment.c_str());
    write_end_tag(t, eg_comment);
  }
  // The stored acts are XML already, as write_acts produced it, and go out unescaped. A plain text
  // put into `acts` would break the document around it.
  t.puts(std::string_view(u.acts));
  write_end_tag(t, eg_update);
}

// The history of an answer: the updates it holds, or, when they are left to
// be streamed, a piece boundary that names them.
void write_history(OutTape& t, const OpAnswer& a, std::vector<ResponsePiece>* pieces) {
  write_start_tag(t, eg_history, nullptr, {ElementItem::newline()});
  for (const UpdateRecord& u : a.updates) write_update(t, u);
  // A nonzero list marks a history left to be streamed. The piece ends right after the history
  // start tag and any updates held in memory; the end tag below then opens the next piece.
  if (a.stream.list) {
    if (pieces) {
      pieces->push_back(ResponsePiece{t.take(), a.stream});
    } else {
      // write_response passes no piece list, so there is no place to record the stream; throwing
      // avoids an answer with its history silently missing.
      throw std::logic_error("a streamed history written whole");
    }
  }
  write_end_tag(t, eg_history);
}

void write_answer(OutTape& t, const Response& r, const OpAnswer& a,
                  std::vector<ResponsePiece>* pieces) {
  // eg_result keeps a pointer into result_name, so the string must live until the end tag is
  // written. The element's name is the operation's name plus a fixed suffix.
  std::string result_name = a.op + wire::kResultSuffix;
  const ElementGrammar eg_result{result_name.c_str(), a_result, nullptr};
  write_start_tag(t, eg_result, nullptr,
                  {{0, result_word(a.result)}, {1, a.mark}, ElementItem::newline()});
  for (const WireError& e : a.errors) write_error(t, e);
  // Only an outright error stops at its error elements. A partial or empty result goes on and
  // writes what it holds besides its errors.
  if (a.result != Result::error) {
    std::string lid = a.list_id ? id_text(a.list_id, 'L') : std::string();
    if (a.op == wire::kPostlist && a.list_id) {
      write_element(t, eg_postedlist, nullptr,
                    {{0, lid}, ElementItem::time(1, UTCtime(a.time)), {2, a.ref}, {3, a.url}});
    } else if (a.op == wire::kUpdatelist && a.list_id) {
      // An update that stored nothing has no number: its seq attribute is the word for empty, and
      // the base row and column are given as empty items.
      std::string seq = a.assigned_empty ? std::string(wire::kEmpty) : id_text(a.assigned_seq, 'S');
      bool full = !a.assigned_empty;
      write_start_tag(t, eg_updatedlist, nullptr,
                      {{0, lid}, {1, seq}, ElementItem::time(2, UTCtime(a.time)),
                       full ? ElementItem::integer(3, a.base_row) : ElementItem(3, ""),
                       full ? ElementItem::integer(4, a.base_col) : ElementItem(4, ""),
                       {5, a.ref}, {6, a.url}, ElementItem::newline()});
      if (a.with_history) write_history(t, a, pieces);
      write_end_tag(t, eg_updatedlist);
    } else if (a.op == wire::kGetlist && a.header) {
      const ListHeader& h = *a.header;
      std::string id = id_text(h.id, 'L'), sid = id_text(r.server_id, 'M');
      // Created and posted both carry h.created.
      write_start_tag(t, eg_list, nullptr,
                      {{0, id}, {1, sid}, {2, h.serverurl}, {3, h.weburl}, {4, h.creator},
                       ElementItem::time(5, UTCtime(h.created)),
                       ElementItem::time(6, UTCtime(h.created)), ElementItem::newline()});
      // A getlist answer has a history element even when there are no updates, whereas an
      // updatelist answer has one only when with_history is set.
      write_history(t, a, pieces);
      write_end_tag(t, eg_list);
    } else if (a.op == wire::kGetsummary) {
      for (const Summary& s : a.summaries) {
        const ListRecord& l = s.list;
        std::string id = id_text(l.id, 'L');
        // Live rows are the highest number ever assigned minus the deleted ones: 10 assigned and 3
        // deleted give 7. Widening first makes the subtraction signed, so it cannot wrap round as
        // uint32_t would.
        long long rows = static_cast<long long>(l.maxrow) - l.deadrows;
        long long cols = static_cast<long long>(l.maxcol) - l.deadcols;
        write_start_tag(t, eg_summary, nullptr,
                        {{0, id}, ElementItem::time(1, UTCtime(l.created)),
                         ElementItem::integer(2, l.seq), ElementItem::integer(3, rows),
                         ElementItem::integer(4, cols), {5, role_name(s.role)}, {6, l.owner},
                         {7, l.creator}, {8, l.updater}, ElementItem::time(9, UTCtime(l.updated)),
                         ElementItem::newline()});
        // Title and ref are written for each summary, even when they are empty.
        write_start_tag(t, eg_title, l.title.c_str());
        write_end_tag(t, eg_title);
        write_start_tag(t, eg_ref, l.ref.c_str());
        write_end_tag(t, eg_ref);
        write_end_tag(t, eg_summary);
      }
    } else if (a.op == wire::kGetserverinfo && a.serverinfo) {
      std::string sid = id_text(r.server_id, 'M');
      write_start_tag(t, eg_serverinfo, nullptr,
                      {{0, sid}, {1, r.server_name}, {2, QUARNEL_SERVER_VERSION},
                       ElementItem::integer(3, static_cast<int64_t>(r.max_body)),
                       ElementItem::newline()});
      write_element(t, eg_stats, nullptr,
                    {ElementItem::time(0, UTCtime(r.stats.started)),
                     ElementItem::integer(1, r.time - r.stats.started),
                     ElementItem::integer(2, r.stats.requests),
                     ElementItem::integer(3, r.stats.badlogins)});
      write_end_tag(t, eg_serverinfo);
    } else if (a.op == wire::kGetuserinfo && a.userinfo) {
      const AccountRecord& u = *a.userinfo;
      // The account number is written twice, at positions 0 and 4. The record's hash and old_hash
      // are not written.
      write_element(t, eg_userinfo, nullptr,
                    {ElementItem::integer(0, u.id), {1, u.name}, {2, u.dispname}, {3, u.email},
                     ElementItem::integer(4, u.id), ElementItem::integer(5, 0),
                     ElementItem::time(6, UTCtime(u.lastconn))});
    }
  }
  write_end_tag(t, eg_result);
}

}  // namespace

namespace {

// Common body of the two response writers; `pieces` is null when the text must come out whole.
// Without access_ok the answers are skipped and only the response's errors are written.
void write_document(OutTape& t, const Response& r, std::vector<ResponsePiece>* pieces) {
  write_xml_declaration(t);
  // No server number yet (a refusal while starting): the attribute is left out.
  std::string sid = r.server_id ? id_text(r.server_id, 'M') : std::string();
  write_start_tag(t, eg_response, nullptr,
                  {{0, sid}, {1, r.access_ok ? wire::kOk : wire::kError}, ElementItem::time(2, UTCtime(r.time)),
                   {3, "1"}, ElementItem::newline()});
  for (const WireError& e : r.errors) write_error(t, e);
  if (r.access_ok)
    for (const OpAnswer& a : r.answers) write_answer(t, r, a, pieces);
  write_end_tag(t, eg_response);
}

}  // namespace

// Gives the response as one text. REQUIRES: no written answer leaves its history to be streamed;
// otherwise write_history throws std::logic_error.
std::string write_response(const Response& r) {
  OutTape t;
  write_document(t, r, nullptr);
  return t.take();
}

// Gives the response cut at each streamed history. One such history makes two pieces: the text up
// to it, with its stream, and the rest, with an empty stream. The caller sends a piece's text,
// then the updates its stream names, then the next piece. Without streams there is one piece.
std::vector<ResponsePiece> write_response_pieces(const Response& r) {
  OutTape t;
  std::vector<ResponsePiece> pieces;
  write_document(t, r, &pieces);
  pieces.push_back(ResponsePiece{t.take(), {}});
  return pieces;
}

// Writes bare update elements with no document around them, in the form that write_history uses,
// so the result fits in the gap between two pieces.
std::string write_updates(const std::vector<UpdateRecord>& updates) {
  OutTape t;
  for (const UpdateRecord& u : updates) write_update(t, u);
  return t.take();
}

std::size_t written_size(const UpdateRecord& u) {
  // The acts are written as they are stored.
  OutTape t;
  // Writes the update with empty acts and adds their length, which avoids copying a large text. A
  // frame of 90 bytes around 1000 bytes of acts gives 1090. This holds as long as write_update
  // puts the acts out unchanged.
  write_update(t, UpdateRecord{u.seq, u.time, u.user, u.comment, {}});
  return t.take().size() + u.acts.size();
}

// The counterpart of act_from_tree: one element per act, in the given order. Fields at their "not
// given" value become empty items, so that equal acts give equal text.
std::string write_acts(const std::vector<Act>& acts) {
  OutTape t;
  for (const Act& a : acts) {
    switch (a.kind) {
      case ActKind::title:
      case ActKind::description:
      case ActKind::ref: {
        const ElementGrammar& g = a.kind == ActKind::title ? eg_title
                                  : a.kind == ActKind::ref ? eg_ref
                                                           : eg_description;
        write_start_tag(t, g, a.text.c_str());
        write_end_tag(t, g);
        break;
      }
      case ActKind::owner:
        write_element(t, eg_owner, nullptr, {{va_owner_name, a.name}});
        break;
      case ActKind::user:
        write_element(t, eg_user, nullptr,
                      {{va_user_name, a.name}, {va_user_disp, a.disp}, {va_user_role, role_name(a.role)}});
        break;
      case ActKind::row: {
        std::string id = id_text(a.row, 'R');
        write_element(t, eg_row, nullptr,
                      {{va_row_id, id},
                       a.state != 4 ? ElementItem::integer(va_row_state, a.state) : ElementItem(va_row_state, ""),
                       a.pos != -1 ? ElementItem::integer(va_row_pos, a.pos) : ElementItem(va_row_pos, ""),
                       a.lastpos != -1 ? ElementItem::integer(va_row_lastpos, a.lastpos)
                                       : ElementItem(va_row_lastpos, "")});
        break;
      }
      case ActKind::col: {
        std::string id = id_text(a.col, 'C');
        // The text, type and viewer are passed as null when they were not given, in line with the
        // has_text flag and the two optional fields set on reading.
        write_element(t, eg_col, a.has_text ? a.text.c_str() : nullptr,
                      {{va_col_id, id}, {va_col_type, a.type ? a.type->c_str() : nullptr},
                       a.state != 4 ? ElementItem::integer(va_col_state, a.state) : ElementItem(va_col_state, ""),
                       {va_col_viewer, a.viewer ? a.viewer->c_str() : nullptr},
                       a.pos != -1 ? ElementItem::integer(va_col_pos, a.pos) : ElementItem(va_col_pos, ""),
                       a.lastpos != -1 ? ElementItem::integer(va_col_lastpos, a.lastpos)
                                       : ElementItem(va_col_lastpos, "")});
        break;
      }
      case ActKind::val: {
        // Row id and column id joined without a separator, as act_from_tree takes them apart: row
        // 3 and column 2 give "R3C2".
        std::string id = id_text(a.row, 'R') + id_text(a.col, 'C');
        // The text is passed even when empty, so setting a cell to nothing is still written as an
        // act.
        write_element(t, eg_val, a.text.c_str(), {{va_val_id, id}});
        break;
      }
      case ActKind::batch:
        // The count is written even when it is 0, the value that reading gives for a missing one.
        write_element(t, eg_batch, nullptr, {ElementItem::integer(va_batch_count, a.count)});
        break;
      case ActKind::visitor:
        write_element(t, eg_visitor, nullptr,
                      {{va_visitor_read, access_name(a.access[0])},
                       {va_visitor_edit, access_name(a.access[1])},
                       {va_visitor_manage, access_name(a.access[2])}});
        break;
      case ActKind::mystery:
        write_element(t, eg_mystery, nullptr, {{va_mystery_key, a.name}});
        break;
    }
  }
  return t.take();
}

}  // namespace qserver
