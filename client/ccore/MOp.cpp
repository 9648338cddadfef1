// MOp.cpp: the operations of a server request, one section per kind
// (post, get, update, resign, summaries, information), after the guards
// that keep a list reader's refusal to the operation it belongs to. The
// request document and the response root are in MRequest.cpp.
#include "client/ccore/MOp.h"

#include <cstring>

#include "client/ccore/KList.h"
#include "client/ccore/KListEngine.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/MRequestParts.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/wire_limits.h"

using namespace mrequest_parts;

namespace {

// Drops what the thread's stack gained beyond `before`; returns how many.
int drop_new_errors(int before) {
  // The moved errors end with this local stack, so the thread keeps just the entries it had at the
  // time `before` was taken.
  ErrorStack dropped;
  return move_new_errors(dropped, before);
}

// The acts in effect of every update.
void write_final_acts(const MList& list, OutTape& tape) {
  // A slot may hold no update, so the pointer is tested before use; the other loops over the slots
  // do the same.
  for (int i = 0; i < list.count_update_slots(); ++i)
    if (MUpdate* u = list.update_at(i)) u->write_acts(tape, true);
}

// The acts in effect of every local update, the working one wrapped first.
void write_local_acts(MList& list, OutTape& tape) {
  // The wrap has to come before the loop: the slot count is read afterwards, so an update that the
  // wrap adds is sent as well.
  list.wrap_working_update();
  for (int i = list.get_seq(); i < list.count_update_slots(); ++i)
    if (MUpdate* u = list.update_at(i)) u->write_acts(tape, true);
}

// The acts an update's element carries: those in effect.
int effective_acts(const MUpdate& update) {
  // A negative entry of the plan stands for an act that is not in effect. A plan of 3, -1, 0 gives
  // 2, since entry 0 counts.
  int n = 0;
  for (int kept : update.effective_plan())
    if (kept >= 0) ++n;
  return n;
}

// Whether the acts of the list's updates from slot `first` on, and its
// rows and columns, are within what the server takes; error kErrTooLarge
// on op's errors when not.
bool within_server_limits(MOp& op, const MList& list, int first) {
  // The acts of all the updates are summed before the comparison, because they travel together in
  // one element: two updates of 10 acts each count as 20. The caller's `first` must match what its
  // write sends, slot 0 for a post and get_seq() for an update.
  int acts = 0;
  for (int i = first; i < list.count_update_slots(); ++i)
    if (const MUpdate* u = list.update_at(i)) acts += effective_acts(*u);
  std::string why;
  // The first limit exceeded gives the reason and the later ones are not looked at. A value equal
  // to its limit passes. The casts make a negative count a very large one, which is refused.
  if (acts > wire_limits::kMaxActsPerUpdate)
    why = std::to_string(acts) + " changes in one update, at most " +
          std::to_string(wire_limits::kMaxActsPerUpdate);
  else if (static_cast<uint32_t>(list.count_rows()) > wire_limits::kMaxRow)
    why = std::to_string(list.count_rows()) + " rows, at most " +
          std::to_string(wire_limits::kMaxRow);
  else if (static_cast<uint32_t>(list.count_cols()) > wire_limits::kMaxCol)
    why = std::to_string(list.count_cols()) + " columns, at most " +
          std::to_string(wire_limits::kMaxCol);
  if (why.empty()) return true;
  thread_log() << "ccore: " << op.element_name() << " not sent: " << why
               << "\n";
  // The error takes two arguments, the title of the list and the reason built above.
  const char* argv[2] = {list.title().get_text().c_str(), why.c_str()};
  op.errors().insert(std::make_unique<ErrorContext>(kErrTooLarge, 2, argv));
  return false;
}

// Serves the log lines below. A state that is not one of the four results, such as fresh or
// result_unknown, reads as "unknown".
const char* result_word_name(int code) {
  switch (code) {
    case MOp::result_ok: return wire::kOk;
    case MOp::result_partial: return wire::kPartial;
    case MOp::result_error: return wire::kError;
    case MOp::result_empty: return wire::kEmpty;
    default: return "unknown";
  }
}

}  // namespace

// ------------------------------------------------------------ guards

// The list readers refuse what they cannot take by throwing client_error,
// which would end the whole response. A guard runs them for one operation
// instead: a refusal, or an error they leave on the thread's stack, fails
// that operation only, and the rest of their element is skipped.
struct GuardState {
  // One state serves a whole element and the handlers nested in it, so a refusal at any depth
  // stops the calls at the other depths too.
  explicit GuardState(MOp& guarded) : op(guarded) {}

  // Runs f unless the guard has failed; false when it fails (now or before).
  template <class F>
  bool run(F&& f) {
    // The operation's own flag is tested as well, so a failure noted outside the guard, such as
    // ListGuard's refusal of a pair, also stops the reader.
    if (failed || op.failed()) return false;
    // The size is taken before f runs, so errors that were on the thread's stack already are not
    // charged to this operation.
    int before = thread_errors().size();
    try {
      f();
    } catch (const client_error& e) {
      // The context of the exception is used for the log. What the operation receives from a throw
      // is the general error that fail_response adds below.
      ErrorContext refused(e.context());
      thread_log() << "ccore: list reader refused the answer: "
                   << refused.get_text() << "\n";
      failed = true;
    }
    // A reader can also return normally and leave errors behind. Moving them here both hands them
    // to the operation and counts as a refusal.
    if (move_new_errors(op.errors(), before) > 0) failed = true;
    if (failed) op.fail_response("the list in the answer was refused");
    return !failed;
  }

  // Held by reference, so the operation has to outlive every handler that shares this state.
  MOp& op;
  // Once set it stays set; nothing turns the guard back on for the rest of the element.
  bool failed = false;
};

// Wraps a list reader's handler and passes each parser call through the shared guard. Children are
// wrapped in turn, so the whole subtree is covered, and endChild unwraps them again so that the
// inner reader gets back the handler it made.
class GuardedHandler : public ElementHandler {
 public:
  GuardedHandler(std::shared_ptr<GuardState> guard,
                 std::unique_ptr<ElementHandler> inner)
      : m_guard(std::move(guard)), m_inner(std::move(inner)) {}

  void startThisElement(const char* name, const char* const* attrs) override {
    m_guard->run([&] { m_inner->startThisElement(name, attrs); });
  }

  std::unique_ptr<ElementHandler> createChild(const char* name) override {
    // The child is made inside the guard and taken out through this variable. After a refusal, or
    // when the reader returns none, an UnknownElementHandler takes its place and the parse can go
    // on.
    std::unique_ptr<ElementHandler> child;
    if (!m_guard->run([&] { child = m_inner->createChild(name); }) || !child)
      return std::make_unique<UnknownElementHandler>();
    return std::make_unique<GuardedHandler>(m_guard, std::move(child));
  }

  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override {
    auto* guarded = dynamic_cast<GuardedHandler*>(child.get());
    if (guarded == nullptr || !guarded->m_inner) return;
    // The inner child is moved out of its wrapper, and the emptied wrapper is destroyed before the
    // reader is called. If the guard has failed by then, the lambda does not run and the inner
    // child is simply destroyed on return.
    std::unique_ptr<ElementHandler> inner = std::move(guarded->m_inner);
    child.reset();
    m_guard->run([&] { m_inner->endChild(std::move(inner), name); });
  }

  void characters(const char* bytes, int length) override {
    m_guard->run([&] { m_inner->characters(bytes, length); });
  }

  void endThisElement(const char* name) override {
    m_guard->run([&] { m_inner->endThisElement(name); });
  }

  // Does not go through run(), which would skip the call after a failure: the reader gets its
  // abort in that case too. No exception leaves this method, whatever its type.
  void abort() override {
    // The inner handler is gone once endChild has taken it from its wrapper.
    if (!m_inner) return;
    try {
      m_inner->abort();
    } catch (...) {
      log_or_stderr("ccore: exception in a list reader's abort ignored\n");
    }
  }

 protected:
  GuardState& guard() { return *m_guard; }

 private:
  // Shared with the wrappers of the children, and by EHupdatedlist with its staging, so the state
  // lasts as long as its last user.
  std::shared_ptr<GuardState> m_guard;
  std::unique_ptr<ElementHandler> m_inner;
};

// The `list` of a getlist answer: before the list reader sees it, the pair
// must be the expected one, of the answering server, and not open in
// another list.
class ListGuard : public GuardedHandler {
 public:
  // Makes a fresh guard state for the one `list` element; the wrappers that createChild makes
  // below it share that state.
  ListGuard(MOpGetlist& op, KList& list)
      : GuardedHandler(std::make_shared<GuardState>(op),
                       std::make_unique<EHlist>(list, ListSource::server,
                                                list.get_id_text(), true)),
        m_op(op),
        m_list(list) {}

  void startThisElement(const char* name, const char* const* attrs) override {
    // The checks inside need both identifiers. When either does not parse they are skipped and the
    // reader below gets the attributes as they came.
    ID server, id;
    if (parse_id(getAttribute(attrs, "serverid"), 'M', true, server) &&
        parse_id(getAttribute(attrs, "id"), 'L', true, id)) {
      DestID pair(server, id);
      // Without a request there is no answering server to compare with; the ID is then invalid and
      // the first check is passed over.
      ID answering = m_op.request() ? m_op.request()->server_id() : ID();
      if (answering.is_valid() && server != answering) {
        // Returning without calling the reader is enough to skip the element: the operation is
        // marked failed, and run() refuses the later calls for that reason.
        m_op.fail_response("a list of another server");
        return;
      }
      // The pair is set just for an operation made from a pair. One made on an open list leaves
      // this comparison out.
      if (m_op.pair().is_ok() && !(pair == m_op.pair())) {
        m_op.fail_response("another list than the one asked for");
        return;
      }
      // The list being filled is passed along so that it does not count as the other open list
      // when it has this pair already.
      if (KList::find_open(pair, &m_list) != nullptr) {
        thread_log() << "ccore: list " << pair.str()
                     << " fetched by reference is open already\n";
        m_op.fail(kErrOpenedAgain, pair.str().c_str());
        return;
      }
    }
    // Anything else wrong with the header the list reader refuses.
    GuardedHandler::startThisElement(name, attrs);
  }

  void endThisElement(const char* name) override {
    GuardedHandler::endThisElement(name);
    // Set after the reader has taken the end of the element without a refusal. Later, answer_ended
    // uses it to tell a complete answer, and get_result_handler to ignore a second list.
    if (!guard().failed && !m_op.failed()) m_op.m_list_read = true;
  }

 private:
  MOpGetlist& m_op;
  KList& m_list;
};

// `updatedlist`: the fixup of an update, with the server's own updates
// when a `history` child comes; applied to the list at its end.
class EHupdatedlist : public ElementHandler {
 public:
  // The element is handled in three steps: the start tag fills m_fixup, a history is staged
  // through an EHlist, and the end tag checks the fixup, commits the history and applies the
  // fixup, in that order.
  explicit EHupdatedlist(MOpUpdatelist& op);
  ~EHupdatedlist() override;
  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  void endThisElement(const char* name) override;

 private:
  struct Staging;

  MOpUpdatelist& m_op;
  FixupRecord m_fixup;
  // Stays false when the start tag is refused; createChild and endThisElement then leave the list
  // alone.
  bool m_started = false;
  std::unique_ptr<Staging> m_staging;  // the history's updates, read
};

// ------------------------------------------------------------ MOp

MOp::MOp(const char* class_name) { m_errors.set_name(class_name); }

MOp::~MOp() = default;

bool MOp::is_ready() { return true; }

const ElementGrammar* MOp::result_grammar(const char*) { return nullptr; }

std::unique_ptr<ElementHandler> MOp::get_result_handler(const char*) {
  return nullptr;
}

void MOp::done() {}

void MOp::answer_ended() {}

bool MOp::answer_usable() const {
  return !m_failed && (m_answer == result_ok || m_answer == result_partial ||
                       m_answer == result_empty);
}

void MOp::fail_response(std::string_view why) {
  thread_log() << "ccore: invalid response for " << element_name()
               << " (mark " << m_mark << "): " << why << "\n";
  // The operation fails on each call and each reason is logged, but the error is added once, so
  // several faults in one answer give a single kErrBadResponse.
  m_failed = true;
  if (!m_bad_response_noted) {
    m_bad_response_noted = true;
    m_errors.add(kErrBadResponse);
  }
}

void MOp::fail(int code, const char* arg) {
  m_failed = true;
  // Code 0 adds nothing; callers use it after moving the real errors over, so that the reason is
  // not doubled.
  if (code != 0) m_errors.add(code, arg);
}

void MOp::write_mark_only(OutTape& tape, const ElementGrammar& grammar) {
  // Index 0 is the mark, so the grammar passed in must have the mark as its first attribute.
  write_element(tape, grammar, nullptr, {{0, m_mark}});
}

void MOp::run_done() {
  if (m_done_ran) return;
  // Set before done() is called, so neither a nested call nor one after an exception can run the
  // step a second time.
  m_done_ran = true;
  int before = thread_errors().size();
  try {
    done();
  } catch (const client_error& e) {
    // Only client_error is turned into an error of the operation; an exception of another type
    // goes on to the caller.
    m_errors.insert(std::make_unique<ErrorContext>(e.context()));
  }
  // Reached after a caught exception as well, so errors that done() left on the thread's stack
  // before it threw are collected too.
  move_new_errors(m_errors, before);
}

MOpTree::~MOpTree() = default;

void MOpTree::add_tree(std::unique_ptr<ElementTree> tree) {
  if (tree) m_trees.push_back(std::move(tree));
}

// ------------------------------------------------------------ post

MOpPostlist::MOpPostlist(KList* list) : MOpTree("MOpPostlist"), m_list(list) {
  DEMAND(list != nullptr);
  // Opens the list's operation with the engine; op_done in done() is the matching end.
  KListEngine::prepare_op(*m_list);
}

MOpPostlist::~MOpPostlist() = default;

// Counts from slot 0 because a post sends the acts of all the list's updates, not just the local
// ones.
bool MOpPostlist::is_ready() { return within_server_limits(*this, *m_list, 0); }

void MOpPostlist::write(OutTape& tape) {
  // The count serves the log line alone: with more than one update the post still goes out, with
  // the acts of each update one after another in the same element.
  int updates = 0;
  for (int i = 0; i < m_list->count_update_slots(); ++i)
    if (m_list->update_at(i) != nullptr) ++updates;
  if (updates > 1)
    thread_log() << "ccore: list " << m_list->get_id_text()
                 << " not flattened before post?\n";
  write_start_tag(tape, eg_postlist, nullptr,
                  {{va_postlist_mark, mark()}, ElementItem::newline()});
  write_final_acts(*m_list, tape);
  write_end_tag(tape, eg_postlist);
}

const ElementGrammar* MOpPostlist::result_grammar(const char* name) {
  return std::strcmp(name, eg_postedlist.name) == 0 ? &eg_postedlist : nullptr;
}

void MOpPostlist::add_tree(std::unique_ptr<ElementTree> tree) {
  if (!tree) return;
  // The result code must be known by now. PARTIAL and EMPTY are turned down here along with ERROR,
  // since a post counts with OK alone.
  if (answer() != result_ok || failed()) {
    thread_log() << "ccore: postedlist of a " << result_word_name(answer())
                 << " answer not applied\n";
    return;
  }
  if (m_applied) {
    thread_log() << "ccore: second postedlist ignored\n";
    return;
  }
  ID server = request() ? request()->server_id() : ID();
  ID list_id;
  FixupRecord fixup;
  fixup.time = utctime_from_text(tree->attribute(va_postedlist_time));
  // The acts were sent as one body, so the fixup uses sequence number 1 rather than a number read
  // from the answer.
  fixup.seq = ID(1);
  const char* ref = tree->attribute(va_postedlist_ref);
  const char* url = tree->attribute(va_postedlist_url);
  fixup.ref = ref ? ref : "";
  fixup.url = url ? url : "";
  // Sets the status that is tested further down. From here to the last return before apply_fixup
  // nothing in the list has changed, so an answer refused by these checks leaves it local.
  fixup.check();
  if (!server.is_valid() || server.is_local()) {
    fail_response("no server id to post under");
    return;
  }
  if (!parse_id(tree->attribute(va_postedlist_id), 'L', true, list_id)) {
    fail_response("postedlist without a usable id");
    return;
  }
  if (fixup.status != FixupRecord::valid) {
    fail_response("postedlist without a usable time");
    return;
  }
  // Applying a second identity would replace the pair the list already has, so a list that became
  // permanent in the meantime is refused.
  if (!m_list->is_local()) {
    fail_response("the list is permanent already");
    return;
  }
  DestID pair(server, list_id);
  // Two open lists must not hold the same pair. The check comes before the fixup, while the list
  // can still be left as it was.
  if (KList::find_open(pair, m_list.get()) != nullptr) {
    fail(kErrOpenedAgain, pair.str().c_str());
    return;
  }
  // From here the list changes. Each step runs only if the one before succeeded: local rows and
  // columns are fixed up, the own updates acknowledged, then the pair and the posted time set.
  int before = thread_errors().size();
  bool ok = m_list->apply_fixup(fixup);
  if (ok) {
    m_list->ack_own_updates();
    ok = m_list->set_destid(server, list_id);
  }
  if (ok) ok = m_list->set_posted(fixup.time);
  move_new_errors(errors(), before);
  if (!ok) {
    // The errors of the failed step were moved over just above, hence code 0.
    fail(0);
    return;
  }
  m_list->refresh_updates();
  // Lets answer_ended accept the OK answer, and makes a further postedlist ignored.
  m_applied = true;
}

void MOpPostlist::answer_ended() {
  if (failed()) return;
  // An ERROR answer passes through here without a further error. A failed postedlist has returned
  // above, so it is not reported a second time as missing.
  if (answer() == result_ok && !m_applied)
    fail_response("an OK answer without postedlist");
  else if (answer() == result_partial || answer() == result_empty)
    fail_response("a post answered PARTIAL or EMPTY");
}

void MOpPostlist::done() { KListEngine::op_done(*m_list, ListOp::post, state(), errors()); }

// ------------------------------------------------------------ get

MOpGetlist::MOpGetlist(KList* list, std::string ref, bool full)
    : MOp("MOpGetlist"), m_list(list), m_ref(std::move(ref)), m_full(full) {
  DEMAND(list != nullptr);
  KListEngine::prepare_op(*m_list);
}

MOpGetlist::MOpGetlist(const DestID& pair, bool full)
    : MOp("MOpGetlist"), m_pair(pair), m_full(full) {
  // When no list is open for the pair, m_list stays empty until answer_list() makes one. Thus the
  // other methods have to handle both cases.
  if (KList* open = KList::find_open(pair)) {
    m_list = KListClaim(open);
    KListEngine::prepare_op(*m_list);
  }
}

MOpGetlist::~MOpGetlist() { release_list(); }

void MOpGetlist::release_list() {
  m_list.reset();
}

bool MOpGetlist::is_ready() {
  bool ready;
  // Three cases are accepted: an open list without a reference needs a permanent pair, one with a
  // reference must have no pair yet, and an operation without a list needs a permanent m_pair.
  if (m_list) {
    const DestID& pair = m_list->get_destid();
    ready = m_ref.empty() ? pair.is_perm() && !pair.list.is_local()
                          : !pair.is_ok();
  } else {
    ready = m_pair.is_perm() && !m_pair.list.is_local();
  }
  if (!ready) errors().add(kErrBadRequest);
  return ready;
}

void MOpGetlist::write(OutTape& tape) {
  // The first update wanted comes from the open list, or else from the directory's summary of the
  // pair. It stays 0 when neither is there, which asks for the whole list.
  int seq = 0;
  if (m_list) {
    seq = m_list->first_stale_seq();
  } else if (ListDir* dir = current_listdir()) {
    if (ListSummary* s = dir->find_summary(m_pair)) seq = s->next_needed_seq();
  }
  // A number is written only when something before it can be left out: 5 gives "5", while 0, 1 or
  // a full fetch gives an empty text.
  std::string seq_text = !m_full && seq > 1 ? std::to_string(seq) : "";
  if (m_list && !m_ref.empty()) {
    write_element(tape, eg_getlist, nullptr,
                  {{va_getlist_mark, mark()},
                   {va_getlist_ref, m_ref},
                   {va_getlist_seq, seq_text}});
    return;
  }
  ID list_id = m_list ? m_list->get_destid().list : m_pair.list;
  write_element(tape, eg_getlist, nullptr,
                {{va_getlist_mark, mark()},
                 {va_getlist_id, list_id.str('L')},
                 {va_getlist_seq, seq_text}});
}

KList* MOpGetlist::answer_list() {
  if (m_list) return m_list.get();
  // Looked up again, because the list may have been opened between the making of the operation and
  // its answer. Filling a second copy would leave two open lists with one pair.
  if (KList* open = KList::find_open(m_pair)) {
    m_list = KListClaim(open);
    KListEngine::prepare_op(*m_list);
    return m_list.get();
  }
  m_list = KListClaim::make_new();
  // Tells done() that the list was made for this answer, so that it sets the account and saves.
  m_made_list = true;
  std::string file;
  if (ListDir* dir = current_listdir()) file = dir->filename_of(m_pair);
  if (!file.empty()) {
    // A known file that does not load only means the answer starts the
    // list afresh; what is missing is fetched again later.
    int before = thread_errors().size();
    if (!m_list->load(file)) {
      // The load's errors are taken off the thread's stack so that they are not later collected as
      // errors of this operation.
      drop_new_errors(before);
      thread_log() << "ccore: known file " << file << " of "
                   << m_pair.str() << " did not load\n";
    }
  }
  // The constructor had no list to prepare, so it is done here, after the load, to match op_done
  // in done().
  KListEngine::prepare_op(*m_list);
  return m_list.get();
}

std::unique_ptr<ElementHandler> MOpGetlist::get_result_handler(
    const char* name) {
  if (std::strcmp(name, eg_list.name) != 0) return nullptr;
  if (!answer_usable()) {
    thread_log() << "ccore: list of a " << result_word_name(answer())
                 << " answer skipped\n";
    return nullptr;
  }
  if (m_list_read) {
    thread_log() << "ccore: second list in a getlist answer ignored\n";
    return nullptr;
  }
  // A list is made only at this point, when a usable answer really brings one; an ERROR answer
  // creates nothing.
  KList* list = answer_list();
  return std::make_unique<ListGuard>(*this, *list);
}

void MOpGetlist::answer_ended() {
  if (failed()) return;
  // EMPTY is left out on purpose of this check: it is a usable answer that needs no list.
  if ((answer() == result_ok || answer() == result_partial) && !m_list_read)
    fail_response("an answer without its list");
}

void MOpGetlist::done() {
  KList* list = m_list.get();
  // There is no list when the pair was not open and the answer brought none; nothing was prepared
  // then, so there is nothing to finish.
  if (list == nullptr) return;
  // Called for failed results too, since prepare_op has run. Its return value decides whether a
  // list made here is worth saving.
  bool ok = KListEngine::op_done(*list, ListOp::get, state(), errors());
  if (m_made_list && ok) {
    std::string pair = list->get_id_text();
    const Account& account = request()->account();
    // The account is put right before needs_save() is asked, so that a save below comes after the
    // change.
    if (list->get_accountid() != account.id) {
      thread_log() << "ccore: updating account after getlist for " << pair
                   << "\n";
      list->set_account(account.id);
      list->set_serverurl(account.serverurl);
    }
    if (list->needs_save()) {
      thread_log() << "ccore: autosaving after getlist for " << pair << "\n";
      list->save();
    } else {
      thread_log() << "ccore: no autosave needed after getlist for " << pair
                   << "\n";
    }
  }
  // The claim ends here rather than with the operation. The local pointer `list` must not be used
  // after this.
  release_list();
}

// ------------------------------------------------------------ update

MOpUpdatelist::MOpUpdatelist(KList* list, int mode)
    : MOp("MOpUpdatelist"), m_list(list), m_mode(mode) {
  DEMAND(list != nullptr);
  KListEngine::prepare_op(*m_list);
}

MOpUpdatelist::~MOpUpdatelist() = default;

bool MOpUpdatelist::is_ready() {
  const DestID& pair = m_list->get_destid();
  bool ready = pair.is_perm() && !pair.list.is_local();
  if (!ready) {
    errors().add(kErrBadRequest);
    return false;
  }
  // Counts from get_seq(), the same first slot from which write_local_acts sends.
  return within_server_limits(*this, *m_list, m_list->get_seq());
}

void MOpUpdatelist::write(OutTape& tape) {
  // This text must outlive write_start_tag, because the two views below point into it. At most one
  // of them is filled: with mode 1 and first stale number 7, wantseq is "7" and wantfix is empty.
  std::string want = std::to_string(m_list->first_stale_seq());
  std::string_view wantseq = m_mode == 1 ? std::string_view(want) : "";
  std::string_view wantfix = m_mode == 2 ? std::string_view(want) : "";
  write_start_tag(tape, eg_updatelist, nullptr,
                  {{va_updatelist_mark, mark()},
                   {va_updatelist_id, m_list->get_destid().list.str('L')},
                   {va_updatelist_wantseq, wantseq},
                   {va_updatelist_wantfix, wantfix},
                   ElementItem::newline()});
  write_local_acts(*m_list, tape);
  write_end_tag(tape, eg_updatelist);
}

std::unique_ptr<ElementHandler> MOpUpdatelist::get_result_handler(
    const char* name) {
  if (std::strcmp(name, eg_updatedlist.name) != 0) return nullptr;
  if (!answer_usable()) {
    thread_log() << "ccore: updatedlist of a " << result_word_name(answer())
                 << " answer skipped\n";
    return nullptr;
  }
  // Set at the end of the first updatedlist, even when its fixup then proves unusable, so a second
  // one cannot be applied in its place.
  if (m_fixed) {
    thread_log() << "ccore: second updatedlist ignored\n";
    return nullptr;
  }
  return std::make_unique<EHupdatedlist>(*this);
}

void MOpUpdatelist::answer_ended() {
  if (!failed() && answer_usable() && !m_fixed)
    fail_response("an answer without updatedlist");
}

void MOpUpdatelist::done() {
  KListEngine::op_done(*m_list, ListOp::update, state(), errors());
}

// ------------------------------------------------------------ resign

MOpResignlist::MOpResignlist(const DestID& pair)
    : MOp("MOpResignlist"), m_pair(pair) {}

bool MOpResignlist::is_ready() {
  // Only the list's identifier is sent, but the server's must be valid as well for the pair to
  // name a list.
  bool ready = m_pair.list.is_valid() && !m_pair.list.is_local() &&
               m_pair.server.is_valid();
  if (!ready) errors().add(kErrBadRequest);
  return ready;
}

void MOpResignlist::write(OutTape& tape) {
  write_element(tape, eg_resignlist, nullptr,
                {{va_resignlist_mark, mark()},
                 {va_resignlist_id, m_pair.list.str('L')}});
}

// ------------------------------------------------------------ summaries

MOpGetsummary::MOpGetsummary(ListDir& dir, ID list_id, UTCtime since)
    : MOpTree("MOpGetsummary"), m_dir(dir), m_list_id(list_id),
      m_since(since) {}

void MOpGetsummary::write(OutTape& tape) {
  // An invalid list identifier gives an empty text, the form that asks for all the lists of the
  // account.
  std::string id = m_list_id.is_valid() ? m_list_id.str('L') : std::string();
  if (m_since.is_never()) {
    write_element(tape, eg_getsummary, nullptr,
                  {{va_getsummary_mark, mark()}, {va_getsummary_id, id}});
  } else {
    write_element(tape, eg_getsummary, nullptr,
                  {{va_getsummary_mark, mark()},
                   {va_getsummary_id, id},
                   ElementItem::time(va_getsummary_since, m_since)});
  }
}

const ElementGrammar* MOpGetsummary::result_grammar(const char* name) {
  return std::strcmp(name, eg_summary.name) == 0 ? &eg_summary : nullptr;
}

void MOpGetsummary::done() {
  const MRequest& req = *request();
  int result = state();
  // After PARTIAL or ERROR the checked time stays as it was, so it never claims a check that did
  // not complete.
  if (result == result_ok || result == result_empty) {
    if (AccountSet* accounts = get_accountset())
      accounts->set_checked(req.account().id, req.response_time());
  }
  // The directory gets the answer whatever the result was, together with the result code, so
  // apply_getsummary has to look at that code itself.
  SummaryAnswer answer;
  answer.result = result;
  answer.account_id = req.account().id;
  answer.server_id = req.server_id();
  answer.time = req.response_time();
  answer.trees = std::move(mutable_trees());
  // A vector that was moved from is valid but its content is unspecified; the clear makes it
  // certainly empty.
  mutable_trees().clear();
  m_dir.apply_getsummary(answer);
}

// ------------------------------------------------------------ info

MOpGetserverinfo::MOpGetserverinfo() : MOpTree("MOpGetserverinfo") {}

void MOpGetserverinfo::write(OutTape& tape) {
  write_mark_only(tape, eg_getserverinfo);
}

const ElementGrammar* MOpGetserverinfo::result_grammar(const char* name) {
  return std::strcmp(name, eg_serverinfo.name) == 0 ? &eg_serverinfo
                                                    : nullptr;
}

MOpGetuserinfo::MOpGetuserinfo(std::string username)
    : MOpTree("MOpGetuserinfo"), m_username(std::move(username)) {}

bool MOpGetuserinfo::is_ready() {
  // An empty name is refused before anything is sent, as it would name no user.
  if (!m_username.empty()) return true;
  errors().add(kErrBadRequest);
  return false;
}

void MOpGetuserinfo::write(OutTape& tape) {
  write_element(tape, eg_getuserinfo, nullptr,
                {{va_getuserinfo_mark, mark()},
                 {va_getuserinfo_username, m_username}});
}

const ElementGrammar* MOpGetuserinfo::result_grammar(const char* name) {
  return std::strcmp(name, eg_userinfo.name) == 0 ? &eg_userinfo : nullptr;
}

// ------------------------------------------------------------ updatedlist

struct EHupdatedlist::Staging {
  // The same state guards the reader here and the history handler given to the parser, so a
  // refusal while reading also prevents the commit.
  std::shared_ptr<GuardState> guard;
  // Outlives the history element: endThisElement still needs it to end the list and commit what
  // was staged.
  std::unique_ptr<EHlist> reader;
};

EHupdatedlist::EHupdatedlist(MOpUpdatelist& op) : m_op(op) {}

// Defined here because destroying the unique_ptr member needs the complete Staging type, which is
// declared just above.
EHupdatedlist::~EHupdatedlist() = default;

void EHupdatedlist::startThisElement(const char*, const char* const* attrs) {
  const char* id = getAttribute(attrs, "id");
  const char* seq = getAttribute(attrs, "assignedseq");
  if (id == nullptr || seq == nullptr) {
    m_op.fail_response("updatedlist without id or assignedseq");
    return;
  }
  ID list_id;
  if (!parse_id(id, 'L', true, list_id) ||
      list_id != m_op.list()->get_destid().list) {
    m_op.fail_response("an updatedlist for another list");
    return;
  }
  // Set only now, after the identifier has matched; the returns above leave it false.
  m_started = true;
  const char* ref = getAttribute(attrs, "ref");
  const char* url = getAttribute(attrs, "url");
  m_fixup.ref = ref ? ref : "";
  m_fixup.url = url ? url : "";
  m_fixup.time = utctime_from_text(getAttribute(attrs, "time"));
  // The word for empty in place of a number means that no update was assigned, so the bases are
  // not read.
  if (std::strcmp(seq, wire::kEmpty) == 0) {
    m_fixup.status = FixupRecord::empty;
    return;
  }
  uint32_t baserow = 0, basecol = 0;
  // All three values must parse. A bad one is not reported here but marked in the status, and
  // endThisElement then fails the operation before the list is touched.
  if (!parse_id(seq, 'S', true, m_fixup.seq) ||
      !parse_count(getAttribute(attrs, "baserow"), baserow) ||
      !parse_count(getAttribute(attrs, "basecol"), basecol)) {
    m_fixup.status = FixupRecord::unusable;
    return;
  }
  m_fixup.baserow = baserow;
  m_fixup.basecol = basecol;
}

std::unique_ptr<ElementHandler> EHupdatedlist::createChild(const char* name) {
  if (std::strcmp(name, eg_history.name) != 0) {
    thread_log() << "ccore: unknown element <" << name
                 << "> in updatedlist skipped\n";
    return std::make_unique<UnknownElementHandler>();
  }
  // One history is taken per updatedlist. Since m_staging is set before the reading starts, a
  // history that was refused also uses up that one chance.
  if (!m_started || m_op.failed() || m_staging) {
    thread_log() << "ccore: history in updatedlist skipped\n";
    return std::make_unique<UnknownElementHandler>();
  }
  // The server's updates are read as a list file's are: the list reader
  // stages them and checks every identifier against what the list holds.
  KList& list = *m_op.list();
  m_staging = std::make_unique<Staging>();
  m_staging->guard = std::make_shared<GuardState>(m_op);
  m_staging->reader = std::make_unique<EHlist>(list, ListSource::server,
                                               list.get_id_text(), false);
  const DestID& pair = list.get_destid();
  // A time that is never becomes an empty text in the header; the created time below is treated
  // alike.
  std::string posted = list.get_posted().is_never()
                           ? std::string()
                           : std::string(list.get_posted().get_str());
  std::string created = list.get_created().is_never()
                            ? std::string()
                            : std::string(list.get_created().get_str());
  std::string list_id = pair.list.str('L');
  std::string server_id = pair.server.str('M');
  // The header the list has, so that committing the updates keeps it.
  const char* header[] = {"id",        list_id.c_str(),
                          "serverid",  server_id.c_str(),
                          "posted",    posted.c_str(),
                          "created",   created.c_str(),
                          "serverurl", list.get_serverurl().c_str(),
                          "weburl",    list.get_weburl().c_str(),
                          "creator",   list.get_creator().c_str(),
                          nullptr,     nullptr};
  EHlist& reader = *m_staging->reader;
  std::unique_ptr<ElementHandler> history;
  // The reader expects a whole list element, which the answer does not have here. Its start is
  // played to it with the header above, then its history child is opened; endThisElement supplies
  // the matching end.
  if (!m_staging->guard->run([&] {
        reader.startThisElement(eg_list.name, header);
        history = reader.createChild(eg_history.name);
      }) ||
      !history)
    return std::make_unique<UnknownElementHandler>();
  return std::make_unique<GuardedHandler>(m_staging->guard,
                                          std::move(history));
}

void EHupdatedlist::endThisElement(const char*) {
  if (!m_started || m_op.failed()) return;
  m_op.m_fixed = true;
  KList& list = *m_op.list();
  // A history does not mend unusable bases: the list may need them for
  // its own acts when the history lacks the assigned update.
  if (m_staging && m_fixup.status != FixupRecord::unusable)
    m_fixup.status = FixupRecord::server_history;
  // Checked before anything is applied: a fixup that does not fit leaves
  // the list as it was.
  FixupRecord probe = m_fixup;
  // check() may change the status, so it runs on a copy and apply_fixup later gets the record as
  // it was read.
  probe.check();
  if (probe.status == FixupRecord::unusable) {
    thread_log() << "ccore: had a problem with the fixup for list "
                 << list.get_destid().list.str('L') << "\n";
    m_op.fail_response("an unusable fixup");
    return;
  }
  if (m_staging) {
    EHlist& reader = *m_staging->reader;
    // Until commit() the history is only staged. It has to be in the list before the fixup is
    // applied; when the reader refuses, run() has failed the operation already and the fixup is
    // left out.
    if (!m_staging->guard->run([&] {
          reader.endThisElement(eg_list.name);
          reader.commit();
        }))
      return;
  }
  int before = thread_errors().size();
  bool ok = list.apply_fixup(m_fixup);
  move_new_errors(m_op.errors(), before);
  // The errors of apply_fixup are on the operation by now, so code 0 marks the failure without
  // another one.
  if (!ok) m_op.fail(0);
}
