/*
 * Answers a client's request document: the login is decided first, then the operations run in
 * order and a response is built. handle_stream() is the main path; it reads the head, logs in,
 * reads the operations and passes them to answer(), which hands each to its do_ method. Those
 * methods work inside store transactions and report through an OpAnswer, setting errors with
 * fail(). List histories are not copied into the response but named as ranges, which AnswerStream
 * reads from the store while the answer is sent, so the store must outlive the stream.
 */
#include "server/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <sodium.h>

#include "core/Tape.h"
#include "core/utctime.h"
#include "server/Names.h"
#include "server/Wire.h"

namespace qserver {

namespace {

int64_t now_seconds() { return UTCtime::now().value(); }

// An empty parameter is left out of the list, which is why check_login() sets the parameters
// itself when the user name may be empty.
WireError error(int code, std::string param = {}, std::string explanation = {}) {
  WireError e;
  e.code = code;
  if (!param.empty()) e.params.push_back(std::move(param));
  e.explanation = std::move(explanation);
  return e;
}

// Only records the error; the caller must still return.
void fail(OpAnswer& out, WireError e) {
  out.result = Result::error;
  out.errors.push_back(std::move(e));
}

// A null result means the attribute is missing. One that is present but empty gives a pointer to
// an empty string, which callers test for separately.
const std::string* attr(const Operation& op, const char* name) {
  auto it = op.attrs.find(name);
  return it == op.attrs.end() ? nullptr : &it->second;
}

// A permanent list identifier, or nullopt.
std::optional<uint32_t> list_id_of(const std::string& text) {
  auto id = parse_id(text, 'L');
  // An identifier with kLocalBit set is refused like one that does not parse.
  if (!id || (*id & kLocalBit)) return std::nullopt;
  return *id;
}

// The password is not kept in memory once the login is decided.
void wipe_password(ParsedRequest& req) {
  // The bytes become zero but the length stays, so the attribute is still there and not empty. A
  // login run after this would check a wrong password; login_checked prevents that.
  if (auto it = req.attrs.find("password"); it != req.attrs.end())
    sodium_memzero(it->second.data(), it->second.size());
}

// What a list's answer carries beyond its updates (header, wrapper).
constexpr uint64_t kAnswerOverhead = 4096;

void log_line(const std::string& text) {
  std::fprintf(stderr, "quarnel-server: %s\n", text.c_str());
}

}  // namespace

ListServer::ListServer(Store& store, const ServerSettings& settings, const PasswordHasher& hasher)
    : store_(store),
      settings_(settings),
      auth_(hasher, settings.throttle),
      server_url_(settings.effective_server_url()),
      started_(now_seconds()) {
  // The addresses that logged in before a restart are served first again,
  // so that a flood right after it cannot keep their users out.
  try {
    // Goes back as far as trust lasts and takes at most 10000 addresses. A database failure is
    // logged and the server starts without them.
    store_.read([&](Txn& t) {
      for (const auto& [source, when] :
           t.login_sources(started_ - Authenticator::trust_seconds(), 10000))
        auth_.trust(source, when);
    });
  } catch (const StoreError& e) {
    log_line(std::string("reading the addresses that logged in: ") + e.what());
  }
}

ServerStats ListServer::stats() const { return ServerStats{started_, requests_, badlogins_}; }

std::string ListServer::web_url_of(const std::string& ref) const {
  // An empty result means there is no web address to give.
  if (settings_.web_url.empty() || ref.empty()) return {};
  return settings_.web_url + url_escape(ref);
}

ListHeader ListServer::header_of(const ListRecord& rec) const {
  ListHeader h;
  h.id = rec.id;
  h.serverurl = server_url_;
  h.weburl = web_url_of(rec.ref);
  h.creator = rec.creator;
  h.created = rec.created;
  return h;
}

// A reference also counts as free when the list itself holds it, so a list can set its own
// reference again. The folded key makes "Team" and "team" collide.
bool ListServer::ref_free(Txn& t, uint32_t list, const std::string& ref) {
  auto owner = t.list_by_ref(name_key(ref));
  return !owner || *owner == list;
}

// If "Team" is taken, list 7 gets "Team-7", then "Team-7-2" and so on. An unusable wish is
// replaced by a stem made from the title.
std::string ListServer::unique_ref(Txn& t, uint32_t list, const std::string& wanted,
                                   const std::string& title) {
  std::string stem = is_valid_ref(wanted) ? wanted : ref_stem(title);
  // At 40 bytes, two '-' and two numbers of up to 10 digits give at most 62, within kMaxRefLength.
  // The stem is plain ASCII, so the cut cannot split a character.
  if (stem.size() > 40) stem.resize(40);
  if (ref_free(t, list, stem)) return stem;
  std::string cand = stem + "-" + std::to_string(list);
  for (int n = 2; !ref_free(t, list, cand); ++n)
    cand = stem + "-" + std::to_string(list) + "-" + std::to_string(n);
  return cand;
}

// ---- login ----

std::optional<WireError> ListServer::check_login(const ParsedRequest& req,
                                                 const std::string& source, int64_t now) {
  auto get = [&](const char* k) {
    auto it = req.attrs.find(k);
    return it == req.attrs.end() ? std::string() : it->second;
  };
  std::string serverid = get("serverid");
  // A request without a server identifier is accepted; a wrong one is answered before the password
  // is looked at.
  if (!serverid.empty()) {
    auto sid = parse_id(serverid, 'M');
    if (!sid || *sid != store_.server_id())
      return error(kErrWrongServer, serverid, "This is server " + id_text(store_.server_id(), 'M') + ".");
  }
  static const std::string kNone;
  // Read by reference and not through get(), so that no copy is left behind that wipe_password()
  // cannot reach.
  auto password_at = req.attrs.find("password");
  const std::string& password = password_at == req.attrs.end() ? kNone : password_at->second;
  std::string user = get("user");
  // Refused before the database or a slow hash is used, and without a failure being counted in
  // auth_.
  if (user.empty() || password.empty() || password.size() > 4096) {
    ++badlogins_;
    WireError e = error(kErrBadLogin, {}, "Unknown user or wrong password.");
    e.params = {user};  // the client names the account with it, also when empty
    return e;
  }
  std::string key = name_key(user);
  std::optional<StoredLogin> login;
  // Only the two hashes are copied out, so no transaction is open while the slow hash runs.
  store_.read([&](Txn& t) {
    if (auto a = t.account(key)) login = StoredLogin{a->hash, a->old_hash};
  });
  switch (auth_.check(key, source, login, password, now)) {
    case LoginResult::ok:
      break;
    case LoginResult::password_changed:
      ++badlogins_;
      return error(kErrPasswordChanged, user, "The password of this account was changed.");
    case LoginResult::throttled: {
      // Not 100: the client keeps the stored password for a refusal for now.
      ++badlogins_;
      // The client is told to wait at least 1 second, even if the window has closed in the
      // meantime.
      int64_t wait = std::max<int64_t>(1, auth_.backoff_left(key, source, now));
      return error(kErrTryLater, std::to_string(wait),
                   "Too many failed logins from this address; try again in " +
                       std::to_string(wait) + " seconds.");
    }
    // Not counted as a bad login, because the password was never judged.
    case LoginResult::busy:
      return error(kErrTryLater, "1", "The server is busy checking passwords; try again in 1 second.");
    case LoginResult::refused:
      ++badlogins_;
      return error(kErrBadLogin, user, "Unknown user or wrong password.");
  }
  // The last connection is kept in memory and written at most once a minute,
  // so that reading requests cost no disk write.
  // So is the address it came from.
  bool persist = false, persist_source = false;
  {
    std::lock_guard lock(lastconn_mu_);
    // A name not seen since the start gets 0 here, so its first login is written.
    int64_t& last = lastconn_[key];
    if (now - last >= 60) persist = true;
    last = now;
    // Clearing the table bounds its memory; the only cost is that some addresses are written again
    // sooner.
    if (lastsource_.size() >= 10000) lastsource_.clear();
    int64_t& seen = lastsource_[source];
    if (now - seen >= 60) persist_source = true;
    seen = now;
  }
  // Written after lastconn_mu_ is released, so a slow disk does not hold up other logins. A
  // failure is logged but does not refuse the login.
  if (persist || persist_source) {
    try {
      store_.write([&](Txn& t) {
        if (persist) t.set_lastconn(key, now);
        if (persist_source)
          t.note_login_source(source, now, now - Authenticator::trust_seconds());
      });
    } catch (const StoreError& e) {
      log_line(std::string("recording last connection: ") + e.what());
    }
  }
  return std::nullopt;
}

std::optional<WireError> ListServer::login(const ParsedRequest& req, const std::string& source,
                                          int64_t now) {
  try {
    // A database failure becomes a server error and not a wrong password, so it does not count as
    // a bad login.
    return check_login(req, source, now);
  } catch (const StoreError& e) {
    log_line(std::string("login: ") + e.what());
    return error(kErrServer, {}, "The server's database failed.");
  }
}

std::optional<WireError> ListServer::too_big(const ListRecord& rec, uint64_t adding) const {
  // With a limit of 1,000,000 and 990,000 bytes stored, an update of up to 5,904 bytes fits, as
  // 4,096 are set aside for the rest of the answer.
  if (rec.bytes + adding + kAnswerOverhead <= settings_.max_list_bytes) return std::nullopt;
  return error(kErrBadRequest, {},
               "The list would be larger than " + std::to_string(settings_.max_list_bytes) +
                   " bytes, more than a client reads.");
}

// ---- the request ----

std::string refusal_document(const WireError& e) {
  // Needs neither a store nor a ListServer, so the document carries no server identifier; refuse()
  // adds one and counts the request.
  Response r;
  r.time = now_seconds();
  r.access_ok = false;
  r.errors.push_back(e);
  return write_response(r);
}

AnswerStream::AnswerStream(Store& store, std::vector<ResponsePiece> pieces)
    : store_(store), pieces_(std::move(pieces)) {}

AnswerStream::~AnswerStream() = default;

// Appends to `out` until about `want` bytes are added, and returns false when nothing was left.
// Each piece gives its text first and then its updates; piece_, text_done_ and seq_ keep the place
// between calls. `want` is a goal and not a limit, since a text is added whole. It must be above
// 0, or the call looks like the end.
bool AnswerStream::next(std::string* out, std::size_t want) {
  std::size_t start = out->size();
  while (out->size() - start < want && piece_ < pieces_.size()) {
    ResponsePiece& p = pieces_[piece_];
    if (!text_done_) {
      out->append(p.text);
      // The swap frees the text's memory at once, where clear() could keep it.
      std::string().swap(p.text);
      text_done_ = true;
      seq_ = p.then.from;
      continue;
    }
    // A list of 0 marks a piece without updates. For a range of 1 to 10, a batch ending at 4
    // leaves seq_ at 5 for the next round.
    if (p.then.list && seq_ <= p.then.to) {
      std::vector<UpdateRecord> batch;
      // Each batch has its own transaction, so none stays open while a slow client takes the
      // answer.
      store_.read([&](Txn& t) {
        batch = t.updates_within(p.then.list, seq_, p.then.to, want - (out->size() - start));
      });
      // Updates are never removed; a gap is a damaged database.
      if (batch.empty() || batch.front().seq != seq_)
        throw StoreError("the updates of a list are missing from the database");
      seq_ = batch.back().seq + 1;
      out->append(write_updates(batch));
      continue;
    }
    ++piece_;
    text_done_ = false;
  }
  return out->size() > start;
}

std::string AnswerStream::rest() {
  std::string all;
  // next() measures from the string's present end, so each round adds about 1 MiB to the same
  // string.
  while (next(&all, std::size_t(1) << 20)) {
  }
  return all;
}

// Looks at the pieces from the current one on and does not move the stream.
uint64_t AnswerStream::largest_update() {
  uint64_t most = 0;
  for (std::size_t i = piece_; i < pieces_.size(); ++i) {
    const UpdateRange& u = pieces_[i].then;
    if (!u.list || u.from > u.to) continue;
    store_.read([&](Txn& t) { most = std::max(most, t.largest_update(u.list, u.from, u.to)); });
  }
  return most;
}

std::string ListServer::refuse(const WireError& e) {
  ensure_thread_record();
  ++requests_;
  Response r;
  r.server_id = store_.server_id();
  r.time = now_seconds();
  r.access_ok = false;
  r.errors.push_back(e);
  return write_response(r);
}

std::string ListServer::handle(std::string_view body, const std::string& source) {
  return handle_stream(body, source)->rest();
}

EarlyLogin ListServer::login_from_head(std::string_view start, const std::string& source) {
  ensure_thread_record();
  EarlyLogin out;
  ParsedRequest req;
  // While the head cannot be read, `decided` stays false and handle_stream() decides the login
  // itself.
  if (auto head = read_request_head(start)) req.attrs = std::move(*head);
  else return out;
  out.decided = true;
  out.refused = login(req, source, now_seconds());
  wipe_password(req);
  return out;
}

std::unique_ptr<AnswerStream> ListServer::handle_stream(std::string_view body,
                                                        const std::string& source,
                                                        const std::function<bool()>& admit,
                                                        const EarlyLogin& early) {
  ensure_thread_record();
  ParsedRequest req;
  Response r;
  try {
    if (!is_valid_utf8(body)) {
      // Read as Latin-1 it would be stored altered.
      req.bad = error(kErrBadRequest, {}, "The request is not valid UTF-8.");
    } else if (auto head = read_request_head(body)) {
      // The login is decided on the document element alone, so that a
      // refused request's operations are never read into memory.
      req.attrs = std::move(*head);
      req.login_checked = true;
      // An early decision is reused, because a second login would count a failure twice.
      req.login_error = early.decided ? early.refused : login(req, source, now_seconds());
      if (!req.login_error) {
        wipe_password(req);
        // Asked after the login but before the operations are read, so a refused client never
        // takes up room and a turned-away request costs little memory.
        if (admit && !admit()) throw ServerBusy();
        ReadLimits limits{settings_.max_ops, settings_.max_acts};
        // Reads the whole body again, which brings back the password, so this copy is wiped too.
        // login_checked must be carried over, since the password is gone.
        ParsedRequest full = read_request(body, limits);
        wipe_password(full);
        full.login_checked = true;
        req = std::move(full);
      }
    } else {
      // The whole reading names what is wrong with the document.
      ReadLimits limits{settings_.max_ops, settings_.max_acts};
      req = read_request(body, limits);
    }
    r = answer(req, source);
  } catch (...) {
    // The password is wiped on this path too, for instance when ServerBusy is thrown.
    wipe_password(req);
    throw;
  }
  wipe_password(req);
  // At this point the updates are still in the store; the stream fetches them as it is read.
  return std::make_unique<AnswerStream>(store_, write_response_pieces(r));
}

Response ListServer::answer(const ParsedRequest& req, const std::string& source) {
  ++requests_;
  Response r;
  r.server_id = store_.server_id();
  r.time = now_seconds();
  r.server_name = settings_.name;
  r.max_body = settings_.max_body;

  // Comes before the login, so a malformed request gets its error without statistics.
  if (req.bad) {
    r.access_ok = false;
    r.errors.push_back(*req.bad);
    return r;
  }
  std::optional<WireError> refused =
      req.login_checked ? req.login_error : login(req, source, r.time);
  if (refused) {
    r.access_ok = false;
    r.errors.push_back(*refused);
    r.stats = stats();
    return r;
  }

  // The login refuses a request without a user name, so the attribute exists.
  std::string user = req.attrs.at("user");
  // Each operation succeeds or fails on its own: an error in one does not stop the next, nor undo
  // an earlier one.
  for (const Operation& op : req.ops) {
    OpAnswer out;
    out.op = op.name;
    out.mark = op.mark;
    try {
      if (op.bad) {
        fail(out, *op.bad);
      } else if (op.name == wire::kPostlist) {
        do_postlist(op, user, out);
      } else if (op.name == wire::kGetlist) {
        do_getlist(op, user, out);
      } else if (op.name == wire::kUpdatelist) {
        do_updatelist(op, user, out);
      } else if (op.name == wire::kResignlist) {
        do_resignlist(op, user, out);
      } else if (op.name == wire::kGetsummary) {
        do_getsummary(op, user, out);
      } else if (op.name == wire::kGetserverinfo) {
        out.serverinfo = true;
      } else if (op.name == wire::kGetuserinfo) {
        do_getuserinfo(op, user, out);
      } else {
        fail(out, error(kErrBadRequest, op.name, "Unknown operation."));
      }
    } catch (const StoreError& e) {
      log_line(op.name + ": " + e.what());
      // The method may have filled in part of the answer before it threw, so only the name and
      // mark are put back.
      out = OpAnswer{};
      out.op = op.name;
      out.mark = op.mark;
      fail(out, error(kErrServer, {}, "The server's database failed; nothing was stored."));
    } catch (const std::bad_alloc&) {
      out = OpAnswer{};
      out.op = op.name;
      out.mark = op.mark;
      fail(out, error(kErrServer, {}, "The server ran out of memory; nothing was stored."));
    }
    r.answers.push_back(std::move(out));
  }
  r.stats = stats();
  return r;
}

// ---- operations ----

void ListServer::do_postlist(const Operation& op, const std::string& user, OpAnswer& out) {
  // A copy, since the acts are renumbered and a reference act may be added.
  std::vector<Act> acts = op.acts;
  int64_t now = now_seconds();
  std::string key = name_key(user);

  store_.write([&](Txn& t) {
    ListRecord rec;
    rec.creator = user;
    rec.created = now;
    Numbering n{0, 0, settings_.max_id};
    uint32_t top_row = 0, top_col = 0;
    if (auto bad = map_identifiers(acts, rec, n, &top_row, &top_col)) {
      fail(out, error(kErrBadRequest, {}, *bad));
      return;
    }
    // The acts are first tried on a list in memory, without a transaction, so a refused post has
    // created no list.
    ListFace face(rec, {});
    for (const Act& a : acts) face.apply(a, now, nullptr);
    // The face starts without members, so the poster must appear in the acts. The lookup uses the
    // folded name, so its spelling may differ in case.
    auto me = face.members().find(key);
    if (me == face.members().end() || me->second.role != kRoleManager) {
      fail(out, error(kErrBadRequest, {}, "The list's users must make the poster a manager."));
      return;
    }
    // The list's answer must stay within what a client reads.
    UpdateRecord first{1, now, user, op.comment.value_or(""), write_acts(acts)};
    if (auto big = too_big(rec, written_size(first))) {
      fail(out, *big);
      return;
    }
    // The identifier is needed before the reference is chosen, as unique_ref() may put it in the
    // name. The face was made earlier, so it is given the number separately.
    uint32_t id = t.insert_list(rec);
    face.record().id = id;
    std::string wanted = face.ref_set() ? face.record().ref : std::string();
    if (!is_valid_ref(wanted) || !ref_free(t, id, wanted)) {
      Act ref;
      ref.kind = ActKind::ref;
      ref.text = unique_ref(t, id, wanted, face.record().title);
      face.apply(ref, now, nullptr);
      // The replacement becomes an act of the first update, so that replaying the history gives
      // the same reference. The client learns of it through out.ref.
      acts.push_back(ref);
      out.ref = ref.text;
    }
    ListRecord& r = face.record();
    t.set_ref_key(id, name_key(r.ref));
    r.seq = 1;
    r.updater = user;
    r.updated = now;
    // The added act changes the text, so it must be written again before the size is taken.
    if (!out.ref.empty()) first.acts = write_acts(acts);
    r.bytes = written_size(first);
    t.insert_update(id, first);
    face.save(t);
    out.list_id = id;
    out.time = now;
    out.url = web_url_of(r.ref);
  });
}

void ListServer::do_getlist(const Operation& op, const std::string& user, OpAnswer& out) {
  const std::string* idt = attr(op, "id");
  const std::string* reft = attr(op, "ref");
  // Comparing the two tests for equality refuses both cases at once: neither given, and both
  // given.
  if ((idt && !idt->empty()) == (reft && !reft->empty())) {
    fail(out, error(kErrBadRequest, {}, "getlist needs either an id or a ref."));
    return;
  }
  std::optional<uint32_t> id;
  std::string named;
  if (idt && !idt->empty()) {
    id = list_id_of(*idt);
    if (!id) {
      fail(out, error(kErrBadRequest, *idt, "Not a list identifier."));
      return;
    }
    named = *idt;
  } else {
    named = *reft;
  }
  uint32_t from = 1;
  if (const std::string* s = attr(op, "seq"); s && !s->empty()) {
    auto seq = parse_seq(*s);
    if (!seq) {
      fail(out, error(kErrBadRequest, *s, "Not a sequence number."));
      return;
    }
    // Updates are numbered from 1, so a request for 0 means the whole history.
    from = std::max<uint32_t>(*seq, 1);
  }
  std::string key = name_key(user);
  store_.read([&](Txn& t) {
    // Resolved in the same transaction that reads the list, so the reference cannot pass to
    // another list in between.
    if (!id) id = t.list_by_ref(name_key(named));
    std::optional<ListRecord> rec;
    if (id) rec = t.list(*id);
    // A list that does not exist gives the same error as one the user may not read, so the answer
    // does not reveal which it is.
    if (!rec) {
      fail(out, error(kErrNoRead, named));
      return;
    }
    std::map<std::string, MemberRecord> members;
    for (auto& m : t.members(rec->id)) members.emplace(m.key, m);
    if (!(rights_of(*rec, members, key) & kRead)) {
      fail(out, error(kErrNoRead, named));
      return;
    }
    // For a list at 12, asking from 13 gives an empty answer, and asking from 10 gives updates 10
    // to 12.
    if (from > rec->seq) {
      out.result = Result::empty;
      return;
    }
    out.header = header_of(*rec);
    // The end is fixed here, so updates stored while the answer is being sent are not part of it.
    out.stream = UpdateRange{rec->id, std::max<uint32_t>(from, 1), rec->seq};
  });
}

void ListServer::do_updatelist(const Operation& op, const std::string& user, OpAnswer& out) {
  const std::string* idt = attr(op, "id");
  std::optional<uint32_t> id = idt ? list_id_of(*idt) : std::nullopt;
  if (!id) {
    fail(out, error(kErrBadRequest, idt ? *idt : "", "updatelist needs a list identifier."));
    return;
  }
  std::optional<uint32_t> want;
  // If both attributes are given, wantfix wins because it is read last.
  for (const char* k : {"wantseq", "wantfix"}) {
    if (const std::string* s = attr(op, k); s && !s->empty()) {
      want = parse_seq(*s);
      if (!want) {
        fail(out, error(kErrBadRequest, *s, "Not a sequence number."));
        return;
      }
    }
  }
  std::vector<Act> acts = op.acts;
  int64_t now = now_seconds();
  std::string key = name_key(user);
  std::string named = id_text(*id, 'L');

  store_.write([&](Txn& t) {
    std::optional<ListRecord> rec = t.list(*id);
    if (!rec) {
      fail(out, error(kErrNoRead, named));
      return;
    }
    ListFace face(*rec, t.members(*id));
    // Rights are taken before the acts are applied, so an update cannot grant its sender the
    // rights it needs.
    unsigned rights = rights_of(*rec, face.members(), key);
    if (!(rights & kRead)) {
      fail(out, error(kErrNoRead, named));
      return;
    }
    out.list_id = *id;
    out.time = now;
    // An update with neither acts nor a comment uses no sequence number, but the sender must still
    // be able to read the list.
    if (acts.empty() && !op.comment) {
      out.result = Result::empty;
      out.assigned_empty = true;
      return;
    }
    bool edits = op.comment.has_value(), manages = false;
    // Each act sets one of the two flags, and a comment counts as an edit. An update that mixes
    // both kinds needs both rights.
    for (const Act& a : acts) (a.needs_manage() ? manages : edits) = true;
    if (edits && !(rights & kEdit)) {
      fail(out, error(kErrNoEdit, named));
      return;
    }
    if (manages && !(rights & kManage)) {
      fail(out, error(kErrNoManage, named));
      return;
    }
    // Numbering goes on from the list's stored maxrow and maxcol, where a new list starts from 0.
    Numbering n{rec->maxrow, rec->maxcol, settings_.max_id};
    uint32_t top_row, top_col;
    if (auto bad = map_identifiers(acts, *rec, n, &top_row, &top_col)) {
      fail(out, error(kErrBadRequest, {}, *bad));
      return;
    }
    bool had_manager = face.has_manager();
    for (const Act& a : acts) face.apply(a, now, &t);
    // Applies only when this update takes away the last manager; a list that had none before, or
    // has no users left, passes.
    if (had_manager && face.has_users() && !face.has_manager()) {
      fail(out, error(kErrNoManage, named, "The list would be left without a manager."));
      return;
    }
    ListRecord& r = face.record();
    // Runs only if the acts set a reference. As in do_postlist(), a replacement is added to the
    // acts so that the history agrees with the record.
    if (face.ref_set()) {
      if (!is_valid_ref(r.ref) || !ref_free(t, *id, r.ref)) {
        Act ref;
        ref.kind = ActKind::ref;
        ref.text = unique_ref(t, *id, r.ref, r.title);
        face.apply(ref, now, &t);
        acts.push_back(ref);
        out.ref = ref.text;
      }
      t.set_ref_key(*id, name_key(r.ref));
      out.url = web_url_of(r.ref);
    }
    // `rec` still holds the state before the update, while `r` is the face's own record. Reading
    // the old number and storing the new one happen in one transaction.
    r.seq = rec->seq + 1;
    r.updater = user;
    r.updated = now;
    UpdateRecord u{r.seq, now, user, op.comment.value_or(""), write_acts(acts)};
    // Measured after a replaced reference has been added, so the size matches what is stored.
    uint64_t size = written_size(u);
    if (auto big = too_big(*rec, size)) {
      fail(out, *big);
      return;
    }
    r.bytes = rec->bytes + size;
    t.insert_update(*id, u);
    face.save(t);
    out.assigned_seq = r.seq;
    out.base_row = rec->maxrow;
    out.base_col = rec->maxcol;
    // If this update is number 8, a want of 6 returns 6 to 8, including the new one; a want of 9
    // returns no history.
    if (want && *want <= r.seq) {
      out.with_history = true;
      out.stream = UpdateRange{*id, std::max<uint32_t>(*want, 1), r.seq};
    }
  });
}

void ListServer::do_resignlist(const Operation& op, const std::string& user, OpAnswer& out) {
  const std::string* idt = attr(op, "id");
  std::optional<uint32_t> id = idt ? list_id_of(*idt) : std::nullopt;
  if (!id) {
    fail(out, error(kErrBadRequest, idt ? *idt : "", "resignlist needs a list identifier."));
    return;
  }
  int64_t now = now_seconds();
  std::string key = name_key(user);
  std::string named = id_text(*id, 'L');
  store_.write([&](Txn& t) {
    std::optional<ListRecord> rec = t.list(*id);
    std::optional<MemberRecord> me;
    if (rec) me = t.member(*id, key);
    // An unknown list, a user who was never a member and one who has already left all get the same
    // error.
    if (!me || me->role == kRoleNone) {
      fail(out, error(kErrNoRead, named));
      return;
    }
    ListFace face(*rec, t.members(*id));
    Act leave;
    leave.kind = ActKind::user;
    leave.name = me->name;
    leave.role = kRoleNone;
    face.apply(leave, now, &t);
    // `me` holds the role from before leaving. A manager who is the only user may go, because then
    // no users remain.
    if (me->role == kRoleManager && face.has_users() && !face.has_manager()) {
      fail(out, error(kErrNoManage, named,
                      "The last manager cannot leave a list that has other users."));
      return;
    }
    ListRecord& r = face.record();
    r.seq = rec->seq + 1;
    r.updater = user;
    r.updated = now;
    // Leaving is stored as an ordinary update, so other members see it in the history.
    UpdateRecord u{r.seq, now, user, "", write_acts({leave})};
    r.bytes = rec->bytes + written_size(u);
    t.insert_update(*id, u);
    face.save(t);
  });
}

void ListServer::do_getsummary(const Operation& op, const std::string& user, OpAnswer& out) {
  std::optional<uint32_t> id;
  if (const std::string* idt = attr(op, "id"); idt && !idt->empty()) {
    id = list_id_of(*idt);
    if (!id) {
      fail(out, error(kErrBadRequest, *idt, "Not a list identifier."));
      return;
    }
  }
  int64_t since = 0;
  bool has_since = false;
  if (const std::string* s = attr(op, "since"); s && !s->empty()) {
    UTCtime t;
    if (!t.parse(*s) && *s != "never") {
      fail(out, error(kErrBadRequest, *s, "Not a time."));
      return;
    }
    since = t.value();
    // A time of 0 counts as no limit.
    has_since = since != 0;
  }
  std::string key = name_key(user);
  store_.read([&](Txn& t) {
    if (id) {
      std::optional<ListRecord> rec = t.list(*id);
      std::string named = id_text(*id, 'L');
      if (!rec) {
        fail(out, error(kErrNoRead, named));
        return;
      }
      std::map<std::string, MemberRecord> members;
      for (auto& m : t.members(*id)) members.emplace(m.key, m);
      auto me = members.find(key);
      int64_t changed = rec->updated;
      int role;
      if (me != members.end() && me->second.role != kRoleNone) {
        role = me->second.role;
      } else if (me != members.end()) {
        // For someone who has left, the time of their own change counts, so later updates of the
        // list are not reported to them.
        role = kRoleNone;
        changed = me->second.changed;
      } else if (rights_of(*rec, members, key) & kRead) {
        // A user with no member record can still read the list, so it is reported with an unknown
        // role.
        role = kRoleUnknown;
      } else {
        fail(out, error(kErrNoRead, named));
        return;
      }
      // A change in the very second of `since` is included, so it is repeated rather than missed.
      if (changed >= since) out.summaries.push_back(Summary{*rec, role});
    } else {
      for (auto& m : t.memberships(key, since, has_since))
        out.summaries.push_back(Summary{std::move(m.list), m.role});
    }
    if (out.summaries.empty()) out.result = Result::empty;
  });
}

void ListServer::do_getuserinfo(const Operation& op, const std::string& user, OpAnswer& out) {
  const std::string* name = attr(op, "username");
  if (!name || name->empty()) {
    fail(out, error(kErrBadRequest, {}, "getuserinfo needs a user name."));
    return;
  }
  // Another user's name gets the same empty result as a missing account, so it does not show
  // whether that account exists.
  if (name_key(*name) != name_key(user)) {
    out.result = Result::empty;
    return;
  }
  std::string key = name_key(user);
  store_.read([&](Txn& t) { out.userinfo = t.account(key); });
  if (!out.userinfo) {
    out.result = Result::empty;
    return;
  }
  std::lock_guard lock(lastconn_mu_);
  // The time in memory can be newer than the stored one, as not every login is written; the later
  // of the two is given.
  if (auto it = lastconn_.find(key); it != lastconn_.end())
    out.userinfo->lastconn = std::max(out.userinfo->lastconn, it->second);
}

}  // namespace qserver
