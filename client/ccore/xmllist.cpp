// xmllist.cpp: the list file format. The grammar comes first, then the
// writer (header attributes and acts straight from the records, no tree),
// then the reader: handlers for the list, its history, each update and
// each act, which stage what they read so that a refused document changes
// nothing, and last the file-level entry points.
#include "client/ccore/xmllist.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/fileutils.h"
#include "core/tls.h"

// ------------------------------------------------------------ grammar

namespace {
// A name's place in its table is its index: the va_ constants pick items by it when writing, and
// ActElementHandler::attr and the list handler look values up by it when reading. The order here
// and the constants must therefore change together; a name put in the middle shifts all those
// after it. The nullptr marks the end of each table.
const char* const kListAttrs[] = {
    "id",      "accountid", "serverid", "serverurl", "weburl",
    "savedas", "creator",   "created",  "posted",    "ackseq",
    "copyof",  "startseq",  "stock",    "startstep", nullptr};
const char* const kUpdateAttrs[] = {"seq", "time", "user", "clip", nullptr};
const char* const kOwnerAttrs[] = {"name", nullptr};
const char* const kUserAttrs[] = {"name", "disp", "role", nullptr};
const char* const kRowAttrs[] = {"id", "state", "pos", "lastpos", nullptr};
const char* const kColAttrs[] = {"id",  "type",    "state", "viewer",
                                 "pos", "lastpos", "name",  nullptr};
const char* const kValAttrs[] = {"id", nullptr};
const char* const kBatchAttrs[] = {"count", nullptr};
const char* const kVisitorAttrs[] = {"read", "edit", "manage", nullptr};
const char* const kMysteryAttrs[] = {"key", nullptr};

// Only addresses are taken in these child tables, so it does no harm that the grammars themselves
// are defined further down.
const ElementGrammar* const kListChildren[] = {&eg_history, nullptr};
const ElementGrammar* const kHistoryChildren[] = {&eg_update, nullptr};
// Grammar order: how act elements are recognised.
const ElementGrammar* const kUpdateChildren[] = {
    &eg_comment, &eg_ref, &eg_title, &eg_description,
    &eg_owner,   &eg_user, &eg_row, &eg_col,
    &eg_val,     &eg_batch, &eg_visitor, &eg_mystery, nullptr};
}  // namespace

// These objects are compared by address: build_act asks which act it has with tests such as g ==
// &eg_val. A grammar must stay a single object and be passed by reference or pointer; a copy with
// the same name would match no branch.
const ElementGrammar eg_list = {"list", kListAttrs, kListChildren};
const ElementGrammar eg_history = {"history", nullptr, kHistoryChildren};
const ElementGrammar eg_update = {"update", kUpdateAttrs, kUpdateChildren};
const ElementGrammar eg_comment = {"comment", nullptr, nullptr};
const ElementGrammar eg_ref = {"ref", nullptr, nullptr};
const ElementGrammar eg_title = {"title", nullptr, nullptr};
const ElementGrammar eg_description = {"description", nullptr, nullptr};
const ElementGrammar eg_owner = {"owner", kOwnerAttrs, nullptr};
const ElementGrammar eg_user = {"user", kUserAttrs, nullptr};
const ElementGrammar eg_row = {"row", kRowAttrs, nullptr};
const ElementGrammar eg_col = {"col", kColAttrs, nullptr};
const ElementGrammar eg_val = {"val", kValAttrs, nullptr};
const ElementGrammar eg_batch = {"batch", kBatchAttrs, nullptr};
const ElementGrammar eg_visitor = {"visitor", kVisitorAttrs, nullptr};
const ElementGrammar eg_mystery = {"mystery", kMysteryAttrs, nullptr};

// ------------------------------------------------------------ writing

namespace {

// A decimal number for an attribute item; lives for the full expression.
class Num {
 public:
  // The longest value, -9223372036854775808, takes 20 characters, so 24 bytes suffice and the
  // error code of to_chars need not be looked at. No NUL is written; the length alone ends the
  // text.
  explicit Num(long long v) {
    m_len = static_cast<size_t>(
        std::to_chars(m_buf, m_buf + sizeof m_buf, v).ptr - m_buf);
  }
  std::string_view view() const { return {m_buf, m_len}; }

 private:
  char m_buf[24];
  size_t m_len;
};

// A decimal attribute that is left out when it holds the "not given" value.
class OptNum {
 public:
  // With v equal to absent the length stays 0 and the unset buffer is not read: OptNum(-1, -1)
  // gives an empty view, while OptNum(0, -1) gives "0". The longest int, -2147483648, needs 11 of
  // the 16 bytes.
  OptNum(int v, int absent) {
    if (v != absent)
      m_len = static_cast<size_t>(
          std::to_chars(m_buf, m_buf + sizeof m_buf, v).ptr - m_buf);
  }
  std::string_view view() const { return {m_buf, m_len}; }

 private:
  char m_buf[16];
  size_t m_len = 0;
};

// The view points into the caller's string, which must outlive it. A missing and an empty text
// come out alike, which agrees with optional_attr in build_act, where an empty attribute reads as
// none.
std::string_view opt_text(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}


// Start and end tag always, also for an empty text.
void write_text_element(OutTape& tape, const ElementGrammar& grammar,
                        std::string_view text) {
  tape.putc('<');
  tape.puts(grammar.name);
  tape.putc('>');
  tape.putxmlutf8(text, XmlPlace::text);
  tape.puts("</");
  tape.puts(grammar.name);
  // The line break goes after the end tag, where EHupdate::characters discards it. Between the
  // tags it would be part of the text.
  tape.puts(">\n");
}

// Self-closing without text.
void write_with_text(OutTape& tape, const ElementGrammar& grammar,
                     ElementItems items, std::string_view text) {
  if (text.empty()) {
    write_element(tape, grammar, nullptr, items);
    return;
  }
  write_start_tag(tape, grammar, nullptr, items);
  tape.putxmlutf8(text, XmlPlace::text);
  write_end_tag(tape, grammar);
}

}  // namespace

void MActTitle::write(OutTape& tape) const {
  write_text_element(tape, eg_title, text());
}

void MActDescription::write(OutTape& tape) const {
  write_text_element(tape, eg_description, text());
}

void MActRef::write(OutTape& tape) const {
  write_text_element(tape, eg_ref, text());
}

void MActOwner::write(OutTape& tape) const {
  write_element(tape, eg_owner, nullptr, {{va_owner_name, m_name}});
}

void MActUser::write(OutTape& tape) const {
  write_element(tape, eg_user, nullptr,
                {{va_user_name, m_name},
                 {va_user_disp, m_disp},
                 {va_user_role, role_name(m_role)}});
}

// Parts that are not given are left out, and build_act puts the same defaults back: kNoState for
// the state, -1 for the positions. A row act with no state, position 3 and no last position
// carries only its id and a pos of 3.
void MActRow::write(OutTape& tape) const {
  char id[ID::kTextSize];
  write_element(tape, eg_row, nullptr,
                {{va_row_id, m_id.make_str(id, 'R')},
                 {va_row_state, OptNum(m_state, kNoState).view()},
                 {va_row_pos, OptNum(m_pos, -1).view()},
                 {va_row_lastpos, OptNum(m_lastpos, -1).view()}});
}

// The column's name travels as the text of the element, not as an attribute, and build_act takes
// it from there. A column act without a name becomes a self-closing element, and an empty name
// reads back as no name.
void MActCol::write(OutTape& tape) const {
  char id[ID::kTextSize];
  write_with_text(tape, eg_col,
                  {{va_col_id, m_id.make_str(id, 'C')},
                   {va_col_type, opt_text(m_type)},
                   {va_col_state, OptNum(m_state, kNoState).view()},
                   {va_col_viewer, opt_text(m_viewer)},
                   {va_col_pos, OptNum(m_pos, -1).view()},
                   {va_col_lastpos, OptNum(m_lastpos, -1).view()}},
                  opt_text(m_name));
}

// Most acts of a list are values: written without the item machinery, to
// the same bytes (an identifier needs no escaping), and in place in the
// tape when it has room for the whole element.
void MActVal::write(OutTape& tape) const {
  static constexpr char kOpen[] = "<val id=\"";
  static constexpr char kClose[] = "</val>\n";
  constexpr std::size_t kOpenLength = sizeof kOpen - 1;
  constexpr std::size_t kCloseLength = sizeof kClose - 1;
  // The 4 leaves room for the longer of the two endings put_tag can write: the self-closing one
  // with its line break takes four bytes, the plain one two.
  constexpr std::size_t kTagRoom = kOpenLength + ID::kTextSize + 4;
  const std::string_view text = c_text();
  // Writes the tag at p and returns the place just past it. Both ways below use it, one into the
  // tape's own memory and one into a local buffer, so that they cannot come to differ in their
  // bytes.
  auto put_tag = [&](char* p) {
    std::memcpy(p, kOpen, kOpenLength);
    p = m_id.write_to(p + kOpenLength);
    if (text.empty()) {
      std::memcpy(p, "\"/>\n", 4);
      return p + 4;
    }
    std::memcpy(p, "\">", 2);
    return p + 2;
  };
  // The room asked for covers the tag, the text at its longest once escaped, and the end tag, so
  // nothing written below has to check for space. A null answer leads to the piecewise way after
  // this block.
  if (char* room = tape.room_for(kTagRoom + OutTape::xml_room(text.size()) + kCloseLength)) {
    char* p = put_tag(room);
    if (text.empty()) {
      tape.wrote(p);
      return;
    }
    // Text that is not UTF-8 goes the plain way, which converts it.
    if (char* end = OutTape::put_xml_at(p, text, XmlPlace::text)) {
      std::memcpy(end, kClose, kCloseLength);
      tape.wrote(end + kCloseLength);
      return;
    }
  }
  // Reached when the tape had no room for the whole element or when the text could not be put in
  // place. The tag is built again in a local buffer and the parts go out one after another.
  char tag[kTagRoom];
  tape.putsome(tag, static_cast<std::size_t>(put_tag(tag) - tag));
  if (text.empty()) return;
  tape.putxmlutf8(text, XmlPlace::text);
  tape.putsome(kClose, kCloseLength);
}

void MActBatch::write(OutTape& tape) const {
  write_element(tape, eg_batch, nullptr,
                {{va_batch_count, Num(m_count).view()}});
}

void MActMystery::write(OutTape& tape) const {
  write_element(tape, eg_mystery, nullptr, {{va_mystery_key, m_key}});
}

void MActVisitor::write(OutTape& tape) const {
  write_element(tape, eg_visitor, nullptr,
                {{va_visitor_read, access_name(m_read)},
                 {va_visitor_edit, access_name(m_edit)},
                 {va_visitor_manage, access_name(m_manage)}});
}

// Answers whether anything was written. With only_effective, effective_plan gives one number for
// each act in the order of for_each_act: a negative one drops the act, any other keeps it.
bool MUpdate::write_acts(OutTape& tape, bool only_effective) const {
  if (!only_effective) {
    for_each_act([&tape](const MAct* act) { act->write(tape); });
    return m_count > 0;
  }
  bool any = false;
  std::vector<int> plan = effective_plan();
  size_t i = 0;
  for_each_act([&](const MAct* a) {
    // The index must move on before the early return. If dropped acts did not advance it, every
    // later act would be judged by the number of an earlier one.
    const int keep = plan[i++];
    if (keep < 0) return;
    const MAct& act = *a;
    // For a batch the plan's number is the count to write, since some of the acts it groups may
    // have been dropped. A batch of 5 whose plan says 3 goes out as a temporary batch of 3, and
    // the act held by the update keeps its 5.
    if (act.get_type() == act_batch &&
        keep != static_cast<const MActBatch&>(act).count())
      MActBatch(keep).write(tape);
    else
      act.write(tape);
    any = true;
  });
  return any;
}

void MUpdate::write(OutTape& tape) const {
  char seq[ID::kTextSize];
  write_start_tag(tape, eg_update, nullptr,
                  {{va_update_seq, m_seq.is_valid() ? m_seq.make_str(seq, 'S')
                                                    : ""},
                   ElementItem::time(va_update_time, m_time),
                   {va_update_user, m_user},
                   {va_update_clip, m_clip},
                   ElementItem::newline()});
  if (!m_comment.empty()) write_text_element(tape, eg_comment, m_comment);
  // A saved update keeps its whole history, so acts that later ones superseded are written too.
  // The comment goes before them as an element of its own; it is not an act and is not counted by
  // batches.
  write_acts(tape, false);
  write_end_tag(tape, eg_update);
}

void MList::write_tree(OutTape& tape) const {
  // The identifier texts are made in these buffers and in copyof, which stay alive until the start
  // tag is written. An identifier that is not valid gives an empty text.
  char list_id[ID::kTextSize];
  char server_id[ID::kTextSize];
  std::string copyof = m_copyof.is_ok() ? m_copyof.str() : std::string();
  write_start_tag(
      tape, eg_list, nullptr,
      {{va_list_id,
        m_destID.list.is_valid() ? m_destID.list.make_str(list_id, 'L') : ""},
       ElementItem::integer(va_list_accountid, m_accountid),
       {va_list_serverid, m_destID.server.is_valid()
                              ? m_destID.server.make_str(server_id, 'M')
                              : ""},
       {va_list_serverurl, m_serverurl},
       {va_list_weburl, m_weburl},
       {va_list_savedas, m_savedas},
       {va_list_creator, m_creator},
       ElementItem::time(va_list_created, m_created),
       ElementItem::time(va_list_posted, m_posted),
       ElementItem::integer(va_list_ackseq, m_ackseq),
       {va_list_copyof, copyof},
       // Only a local list's acts can be undone back to its start.
       {va_list_startstep, OptNum(is_local() ? m_start_step : 0, 0).view()},
       ElementItem::newline()});
  write_start_tag(tape, eg_history, nullptr, {ElementItem::newline()});
  // The list of updates can have empty places, and these leave no trace in the file.
  for (MUpdate* u : m_updates.items())
    if (u != nullptr) u->write(tape);
  write_end_tag(tape, eg_history);
  write_end_tag(tape, eg_list);
}

void write_list(const MList& list, OutTape& tape) {
  write_xml_declaration(tape);
  list.write_tree(tape);
}

// Nothing is final until commit, whose answer is the result. Any failure before it has to be
// reported to the SafeFile through fail.
bool write_list_file(const MList& list, const std::string& path) {
  std::optional<SafeFile> file = safe_create(path);
  if (!file) return false;
  {
    FileTape tape(file->file(), false);
    tape.set_write_behind();
    write_list(list, tape);
    // The tape is closed by hand because the last bytes may fail only here, and closed before
    // commit, so that an error can still stop the file. When the tape has no error number of its
    // own, EIO stands in, since fail needs one that is not 0.
    if (!tape.close()) file->fail(tape.error() != 0 ? tape.error() : EIO);
  }
  return file->commit();
}

// ------------------------------------------------------------ reading

namespace {

// A permanent number of up to nine digits, not 0, at p; p moves past it.
bool read_plain_number(const char*& p, uint32_t& number) {
  // The subtraction is unsigned, so a character below '0', the closing NUL included, wraps to a
  // huge value. The single test against 9 thus refuses characters on both sides of the digits.
  auto digit = [](char c) { return static_cast<uint32_t>(static_cast<unsigned char>(c)) - '0'; };
  static_assert(999'999'999 <= ID::kMaxNumber, "nine digits make an identifier");
  uint32_t n = 0;
  int k = 0;
  for (uint32_t d; k < 9 && (d = digit(p[k])) <= 9; ++k) n = n * 10 + d;
  p += k;
  number = n;
  // A tenth digit makes this fail, so a longer number is not cut to its first nine digits but left
  // to the general parser. For "12C3" the number is 12 and p stops at the C. On failure p may have
  // moved, so the caller must start again from its own copy.
  return k > 0 && n != 0 && digit(*p) > 9;
}

// Accepts a row and a column identifier that fill the whole text; null or trailing characters give
// false. out is assigned only on success.
bool parse_whole_valid(const char* text, ValID& out) {
  if (text == nullptr) return false;
  // "R12C3", as a saved list names nearly every cell, in one pass.
  if (const char* p = text; *p == 'R') {
    uint32_t row, col;
    ++p;
    // The order of the tests matters: p steps over the C only once it is known to be there, and
    // the final NUL test refuses a tail, as in "R12C3x". Whatever fails here goes on to the
    // general parser, which reads from text again.
    if (read_plain_number(p, row) && *p == 'C' && read_plain_number(++p, col) && *p == '\0') {
      ID r, c;
      r.set(row, false);
      c.set(col, false);
      out = ValID(r, c);
      return true;
    }
  }
  ID row;
  // Leniency has to be set before parse, since it governs how the text is read. The general way
  // serves the identifiers the quick one does not take, such as those with more than nine digits.
  row.set_lenient();
  const char* rest = row.parse(text, 'R');
  if (!row.is_valid() || rest == nullptr) return false;
  ID col;
  col.set_lenient();
  const char* end = col.parse(rest, 'C');
  if (!col.is_valid() || end == nullptr || *end != '\0') return false;
  out = ValID(row, col);
  return true;
}

bool parse_whole_destid(const char* text, DestID& out) {
  if (text == nullptr) return false;
  DestID pair;
  pair.server.set_lenient();
  pair.list.set_lenient();
  const char* end = pair.parse(text);
  if (!pair.is_ok() || end == nullptr || *end != '\0') return false;
  // Both halves must be local or both permanent, the same rule that EHlist::startThisElement holds
  // for the list's own pair.
  if (pair.server.is_local() != pair.list.is_local()) return false;
  out = pair;
  return true;
}

bool parse_int(const char* text, int32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  int32_t v = 0;
  auto r = std::from_chars(text, end, v);
  // The number must fill the whole text and fit 32 bits: "5x", " 5", "+5" and "2147483648" are
  // refused. "-5" is accepted, so callers for which a negative makes no sense test for it
  // themselves.
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = v;
  return true;
}

// "never" and the time texts; anything else is refused.
bool parse_time(const char* text, UTCtime& out) {
  if (text == nullptr || *text == '\0') return false;
  if (std::strcmp(text, "never") == 0) {
    out = UTCtime();
    return true;
  }
  UTCtime t;
  if (!t.parse(text)) return false;
  out = t;
  return true;
}

bool nonempty(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace

// ------------------------------------------------------------ handlers

// The handler of `history`: one EHupdate per `update`.
class EHhistory : public ElementHandler {
 public:
  explicit EHhistory(EHlist& list);
  std::unique_ptr<ElementHandler> createChild(const char* name) override;

 private:
  // The list handler is the meeting point for everything below it: identifier checks, refusals,
  // unknown names and finished updates all go through this reference.
  EHlist& m_list;
};

// The handler of one act element (or `comment`): its attributes by the
// grammar's index, its text, and the names of anything it did not know.
class ActElementHandler : public ElementHandler {
 public:
  // No act element has more attributes.
  static constexpr int kMaxAttrs = 8;

  explicit ActElementHandler(const ElementGrammar& grammar);
  // Ready for another element, of grammar: a list has a handful of kinds
  // of act but hundreds of thousands of acts, so one handler serves them.
  void reuse_for(const ElementGrammar& grammar);

  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;

  const ElementGrammar& grammar() const { return *m_grammar; }
  // The attribute at a grammar index; NULL when absent.
  const char* attr(int index) const;
  // A `val`'s identifier, read as its tag is: false when it is absent or
  // bad. The act needs nothing else of the tag.
  bool val_id(ValID& id) const {
    // The identifier is handed over even when it is bad, so the returned flag has to be looked at
    // before the identifier is used.
    id = m_val_id;
    return m_val_id_ok;
  }
  // Reads on a `val` begun as a leaf, whose identifier was read so.
  void continue_val(ValID id, bool id_ok, std::string text) {
    m_val_id = id;
    m_val_id_ok = id_ok;
    setText(std::move(text));
  }
  std::vector<std::string>& unknown() { return m_unknown; }

 private:
  const ElementGrammar* m_grammar;
  ValID m_val_id;
  bool m_val_id_ok = false;
  // The values, each ended by a NUL, in one buffer that keeps its room
  // from act to act; by grammar index the offset of each, -1 when absent.
  std::string m_values;
  // Offsets are kept, not pointers, because m_values may move its memory as further attributes are
  // appended.
  int m_offsets[kMaxAttrs];
  std::vector<std::string> m_unknown;
};

namespace {
// The count includes the closing nullptr, hence the minus one: kColAttrs has 8 entries and 7
// names, which fits.
constexpr bool fits_act_handler(std::size_t names_with_end) {
  return names_with_end - 1 <= ActElementHandler::kMaxAttrs;
}
// An attribute index is used directly as an index into m_offsets. A table that outgrows kMaxAttrs
// thus fails to compile instead of writing past the array. Act elements without a table of
// attributes need no check.
static_assert(fits_act_handler(std::size(kOwnerAttrs)) &&
              fits_act_handler(std::size(kUserAttrs)) &&
              fits_act_handler(std::size(kRowAttrs)) &&
              fits_act_handler(std::size(kColAttrs)) &&
              fits_act_handler(std::size(kValAttrs)) &&
              fits_act_handler(std::size(kBatchAttrs)) &&
              fits_act_handler(std::size(kVisitorAttrs)) &&
              fits_act_handler(std::size(kMysteryAttrs)));

// The grammar of the child of `update` named exactly `name`, nullptr for
// any other name. By the first letters and then one comparison, since
// every act of a list passes here; the same answer as a walk over the
// grammar's children.
const ElementGrammar* update_child_grammar(const char* name) {
  // The switch only picks a candidate; the comparison at the end decides, so "rows" picks the row
  // grammar and is then refused. A new act element needs a case here as well as its place in
  // kUpdateChildren, or it is treated as unknown.
  const ElementGrammar* g = nullptr;
  switch (name[0]) {
    case 'v':
      // The name of nearly every act, compared in place.
      if (name[1] == 'a') return name[2] == 'l' && name[3] == '\0' ? &eg_val : nullptr;
      g = &eg_visitor;
      break;
    case 'r':
      g = name[1] == 'o' ? &eg_row : &eg_ref;
      break;
    case 'c':
      // "col" and "comment" share their first two letters, so the third decides. The tests stop at
      // the first mismatch and so do not read past the end of a shorter name.
      g = name[1] == 'o' && name[2] == 'l' ? &eg_col : &eg_comment;
      break;
    case 't':
      g = &eg_title;
      break;
    case 'd':
      g = &eg_description;
      break;
    case 'o':
      g = &eg_owner;
      break;
    case 'u':
      g = &eg_user;
      break;
    case 'b':
      g = &eg_batch;
      break;
    case 'm':
      g = &eg_mystery;
      break;
    default:
      return nullptr;
  }
  return std::strcmp(name, g->name) == 0 ? g : nullptr;
}
}  // namespace

// The handler of `update`: builds one MUpdate and hands it to the list
// handler at its end.
class EHupdate : public ElementHandler {
 public:
  explicit EHupdate(EHlist& list);
  ~EHupdate() override;

  void startThisElement(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override;
  void endThisElement(const char* name) override;
  // The white space between acts means nothing.
  void characters(const char*, int) override {}
  // A value act with its identifier alone, as a list's writer makes
  // nearly every act, is read as a leaf; any other act by a handler.
  bool startLeaf(const char* name, const char* const* attrs) override;
  std::unique_ptr<ElementHandler> promoteLeaf(std::string text) override;
  void endLeaf(std::string_view text) override;

 private:
  std::unique_ptr<MAct> build_act(ActElementHandler& act);
  // Refuses the document unless the value act's identifier is good.
  void check_val_id(ValID id, bool id_ok);
  // The act handler for grammar: the spare one when there is one.
  std::unique_ptr<ActElementHandler> act_handler(const ElementGrammar& grammar);

  EHlist& m_list;
  std::unique_ptr<MUpdate> m_update;
  std::vector<std::string> m_unknown;
  std::unique_ptr<ActElementHandler> m_spare;  // the last act's, for the next
  ActElementHandler* m_lent = nullptr;  // the open child's, when it is one
  ValID m_leaf_id;  // the open leaf's
  bool m_leaf_id_ok = false;
};

// The document root of a list file.
class EHlistRoot : public EHroot {
 public:
  EHlistRoot(MList& list, ListSource source, std::string source_name);
  ~EHlistRoot() override;

  std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) override;
  const char* rootName() const override { return "list"; }
  // Keeps the list handler when its element ends.
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override;
  // Commits the list read. False when no whole list element was read.
  bool commit();

 private:
  MList& m_list;
  ListSource m_source;
  std::string m_source_name;
  EHlist* m_open = nullptr;             // while the session owns it
  std::unique_ptr<ElementHandler> m_kept;  // once its element ended
};

// ------------------------------------------------------------ EHlist

EHlist::EHlist(MList& list, ListSource source, std::string source_name,
               bool commit_at_end)
    : m_list(list),
      m_source(source),
      m_source_name(std::move(source_name)),
      m_commit_at_end(commit_at_end) {}

EHlist::~EHlist() = default;

// This never returns. Callers rely on that and use what they parsed straight after a failed test
// would have thrown. The reason goes only to the log; the error itself carries the code and the
// name of the source.
void EHlist::refuse(const char* why) const {
  thread_log() << "ccore: refusing list document " << m_source_name << ": "
               << why << "\n";
  throw client_error(kErrListFile, m_source_name.c_str());
}

// Checks one identifier against the limits of its kind; any kind but 'R' and 'C' is taken as a
// sequence number. Permanent and local numbers are counted apart, at index 0 and 1 of each array.
void EHlist::check_id(ID id, char kind) {
  uint32_t* held = kind == 'R' ? m_rows : kind == 'C' ? m_cols : m_seqs;
  uint32_t max = kind == 'R'   ? idlimits::kMaxRow
                 : kind == 'C' ? idlimits::kMaxCol
                               : idlimits::kMaxSeq;
  uint32_t beyond = kind == 'R'   ? idlimits::kBeyondRow
                    : kind == 'C' ? idlimits::kBeyondCol
                                  : idlimits::kBeyondSeq;
  int local = id.is_local() ? 1 : 0;
  if (local && m_source == ListSource::server)
    refuse("local identifier in a server's list");
  if (!idlimits::acceptable(id.number(), held[local], max, beyond))
    refuse("identifier beyond the limits");
  // The highest number seen rises as the document is read, so each identifier is measured against
  // those before it as well as against the list's own. With 40 held, an accepted 45 makes 45 the
  // mark for the next one.
  held[local] = std::max(held[local], id.number());
}

void EHlist::stage_update(std::unique_ptr<MUpdate> update) {
  m_updates.push_back(std::move(update));
}

void EHlist::note_unknown(std::string name) {
  // Inserting into the set tells whether the name is new, so each name is kept once, in the order
  // of first meeting. The insertion copies the name, and only then may it be moved.
  if (m_unknown_seen.insert(name).second) m_unknown.push_back(std::move(name));
}

void EHlist::startThisElement(const char*, const char* const* attrs) {
  // One handler serves one list element. A second would overwrite what was staged from the first.
  if (m_started) refuse("a second list element");
  m_started = true;
  auto get = [attrs](int index) {
    return getAttribute(attrs, eg_list.attributes[index]);
  };
  ID server, list;
  if (!parse_whole_id(get(va_list_serverid), 'M', server))
    refuse("missing or bad serverid");
  if (!parse_whole_id(get(va_list_id), 'L', list)) refuse("missing or bad id");
  if (server.is_local() != list.is_local()) refuse("mixed identifier pair");
  if (m_source == ListSource::server && server.is_local())
    refuse("local identifier in a server's list");
  DestID pair(server, list);
  // Two different pairs are refused only when both are local or both permanent. A local list may
  // therefore take on a permanent pair, while a permanent list does not accept another list's
  // document.
  const DestID& current = m_list.get_destid();
  if (current.is_ok() && !(current == pair) &&
      current.is_local() == pair.is_local())
    refuse("the identifier of another list");
  m_destid = pair;

  const char* posted = get(va_list_posted);
  if (nonempty(posted) && !parse_time(posted, m_posted))
    refuse("bad posted time");
  // The two times must agree only when both are known; a time of never on either side passes.
  if (!m_posted.is_never() && !m_list.get_posted().is_never() &&
      m_posted != m_list.get_posted())
    refuse("another posted time");
  const char* created = get(va_list_created);
  if (nonempty(created)) {
    UTCtime t;
    if (!parse_time(created, t)) refuse("bad created time");
    m_created = t;
  }

  // These attributes describe this client's own copy of the list, so they are read from a file
  // only. In a server's document they are passed over without being checked.
  if (m_source == ListSource::file) {
    int32_t n = 0;
    const char* accountid = get(va_list_accountid);
    if (nonempty(accountid)) {
      if (!parse_int(accountid, n)) refuse("bad accountid");
      m_accountid = n;
    }
    const char* ackseq = get(va_list_ackseq);
    if (nonempty(ackseq)) {
      if (!parse_int(ackseq, n) || n < 0) refuse("bad ackseq");
      m_ackseq = n;
    }
    const char* startstep = get(va_list_startstep);
    if (nonempty(startstep)) {
      if (!parse_int(startstep, n) || n < 0) refuse("bad startstep");
      m_start_step = n;
    }
    const char* savedas = get(va_list_savedas);
    m_savedas = savedas ? savedas : "";
    m_stock = nonempty(get(va_list_stock));
  }
  const char* text = get(va_list_weburl);
  m_weburl = text ? text : "";
  text = get(va_list_serverurl);
  m_serverurl = text ? text : "";
  text = get(va_list_creator);
  m_creator = text ? text : "";
  const char* copyof = get(va_list_copyof);
  if (nonempty(copyof)) {
    DestID origin;
    if (!parse_whole_destid(copyof, origin)) refuse("bad copyof");
    m_copyof = origin;
  }

  // The marks for check_id start from what the list already holds. This has to happen before the
  // first update is read, as its sequence number is checked at once.
  for (int local = 0; local < 2; ++local) {
    m_rows[local] = m_list.held_top('R', local != 0);
    m_cols[local] = m_list.held_top('C', local != 0);
    m_seqs[local] = m_list.held_top('S', local != 0);
  }
}

std::unique_ptr<ElementHandler> EHlist::createChild(const char* name) {
  if (std::strcmp(name, eg_history.name) == 0)
    return std::make_unique<EHhistory>(*this);
  note_unknown(name);
  return std::make_unique<UnknownElementHandler>();
}

void EHlist::endThisElement(const char*) {
  m_complete = true;
  // EHlistRoot passes false for m_commit_at_end, so the end of the list element changes nothing
  // yet. The commit then waits until the whole document has been read without error.
  if (m_commit_at_end) commit();
}

void EHlist::commit() {
  // Commit may run only once, because it moves the staged texts and updates out of the handler.
  DEMAND(m_complete && !m_committed);
  m_committed = true;
  // Checked against the list when the element began.
  m_list.set_destid(m_destid.server, m_destid.list);
  m_list.set_posted(m_posted);
  if (m_source == ListSource::file) {
    if (m_accountid) m_list.set_accountid(*m_accountid);
    if (m_ackseq) m_list.set_ackseq(*m_ackseq);
    m_list.set_savedas(std::move(m_savedas));
    if (m_stock) m_list.set_stock(true);
  }
  // Without a created attribute a creation time the list already has stays; a list that has none
  // takes the posted time.
  if (m_created)
    m_list.set_created(*m_created);
  else if (m_list.get_created().is_never())
    m_list.set_created(m_posted);
  m_list.set_weburl(std::move(m_weburl));
  m_list.set_serverurl(std::move(m_serverurl));
  m_list.set_creator(std::move(m_creator));
  if (m_copyof) m_list.set_copyof(*m_copyof);
  for (std::string& name : m_unknown) m_list.add_unknown_element(std::move(name));
  for (auto& update : m_updates) m_list.add_update(std::move(update));
  m_updates.clear();
  m_list.refresh_updates();
  // The start step is limited to the acts present, so this must come after the updates are added:
  // a start step of 12 in a list of 9 acts becomes 9.
  if (m_start_step) m_list.set_start_step(std::min(*m_start_step, m_list.count_acts()));
}

// ------------------------------------------------------------ EHhistory

EHhistory::EHhistory(EHlist& list) : m_list(list) {}

std::unique_ptr<ElementHandler> EHhistory::createChild(const char* name) {
  if (std::strcmp(name, eg_update.name) == 0)
    return std::make_unique<EHupdate>(m_list);
  m_list.note_unknown(name);
  return std::make_unique<UnknownElementHandler>();
}

// ------------------------------------------------------------ acts

ActElementHandler::ActElementHandler(const ElementGrammar& grammar)
    : m_grammar(&grammar) {
  std::fill(std::begin(m_offsets), std::end(m_offsets), -1);
}

void ActElementHandler::reuse_for(const ElementGrammar& grammar) {
  reuse();
  m_grammar = &grammar;
  // A value act keeps no attribute here: nearly every act passes.
  if (!m_values.empty()) {
    m_values.clear();
    std::fill(std::begin(m_offsets), std::end(m_offsets), -1);
  }
  m_val_id_ok = false;
  if (!m_unknown.empty()) m_unknown.clear();
}

void ActElementHandler::startThisElement(const char*,
                                         const char* const* attrs) {
  const bool val = m_grammar == &eg_val;
  // The attributes come as name and value in turn, ended by a null name; the whole array may be
  // null too.
  for (const char* const* p = attrs; p != nullptr && p[0] != nullptr; p += 2) {
    if (val && std::strcmp(p[0], "id") == 0) {
      m_val_id_ok = parse_whole_valid(p[1], m_val_id);
      continue;
    }
    int index = m_grammar->attribute_index(p[0]);
    if (index >= 0) {
      // The offset is taken before the value is appended. For a row with id "R7" and then state
      // "1", the id begins at 0 and the state at 3, after two characters and a NUL.
      m_offsets[index] = static_cast<int>(m_values.size());
      m_values.append(p[1]);
      m_values.push_back('\0');
    } else {
      // An unknown attribute is named after its element, so "hue" on a row becomes "row-hue".
      // EHupdate turns such names into mystery acts, so they are not lost.
      m_unknown.push_back(std::string(m_grammar->name) + "-" + p[0]);
    }
  }
}

std::unique_ptr<ElementHandler> ActElementHandler::createChild(
    const char* name) {
  m_unknown.emplace_back(name);
  return std::make_unique<UnknownElementHandler>();
}

// The pointer leads into m_values and holds only until the handler is reused, so build_act copies
// what it keeps. Null means absent, while an attribute given as empty yields an empty text.
const char* ActElementHandler::attr(int index) const {
  if (index < 0 || index >= kMaxAttrs || m_offsets[index] < 0) return nullptr;
  return m_values.data() + m_offsets[index];
}

// ------------------------------------------------------------ EHupdate

EHupdate::EHupdate(EHlist& list) : m_list(list) {}

EHupdate::~EHupdate() = default;

void EHupdate::startThisElement(const char*, const char* const* attrs) {
  const char* seqattr = getAttribute(attrs, "seq");
  const char* timeattr = getAttribute(attrs, "time");
  // An attribute that is present but empty counts as missing.
  if (!nonempty(seqattr) || !nonempty(timeattr))
    m_list.refuse("update without seq or time");
  ID seq;
  if (!parse_whole_id(seqattr, 'S', seq)) m_list.refuse("bad seq");
  m_list.check_id(seq, 'S');
  UTCtime time;
  if (!parse_time(timeattr, time)) m_list.refuse("bad update time");
  const char* user = getAttribute(attrs, "user");
  m_update = std::make_unique<MUpdate>(seq, time, user ? user : "");
  // The value acts are made in the list handler's store, so the update gets its share of that
  // store before the first act arrives.
  m_update->set_store(m_list.shared_store());
  const char* clip = getAttribute(attrs, "clip");
  if (nonempty(clip)) m_update->set_clip(clip);
}

// Lends out one handler again and again: endChild puts it back into m_spare, and here it is reset
// before it leaves. m_lent only remembers which child it is; the caller of createChild owns it
// meanwhile.
std::unique_ptr<ActElementHandler> EHupdate::act_handler(const ElementGrammar& grammar) {
  std::unique_ptr<ActElementHandler> handler;
  if (m_spare) {
    m_spare->reuse_for(grammar);
    handler = std::move(m_spare);
  } else {
    handler = std::make_unique<ActElementHandler>(grammar);
  }
  m_lent = handler.get();
  return handler;
}

std::unique_ptr<ElementHandler> EHupdate::createChild(const char* name) {
  // Cleared first, so that for an unknown element m_lent is null and endChild does not take that
  // child for an act handler.
  m_lent = nullptr;
  if (const ElementGrammar* g = update_child_grammar(name)) return act_handler(*g);
  m_unknown.emplace_back(name);
  return std::make_unique<UnknownElementHandler>();
}

bool EHupdate::startLeaf(const char* name, const char* const* attrs) {
  if (!(name[0] == 'v' && name[1] == 'a' && name[2] == 'l' && name[3] == '\0'))
    return false;
  // A leaf must have exactly one attribute, the id: attrs[2] is where a second name would stand. A
  // value with more goes through createChild, whose handler records the names it does not know.
  if (attrs == nullptr || attrs[0] == nullptr || attrs[2] != nullptr ||
      std::strcmp(attrs[0], "id") != 0)
    return false;
  // A bad identifier is not refused yet. The flag is kept, and the refusal comes from endLeaf or,
  // once the leaf was promoted, from build_act.
  m_leaf_id_ok = parse_whole_valid(attrs[1], m_leaf_id);
  return true;
}

std::unique_ptr<ElementHandler> EHupdate::promoteLeaf(std::string text) {
  m_lent = nullptr;
  std::unique_ptr<ActElementHandler> handler = act_handler(eg_val);
  // This must follow act_handler, because reusing the spare handler clears the flag that tells
  // whether the identifier was good.
  handler->continue_val(m_leaf_id, m_leaf_id_ok, std::move(text));
  return handler;
}

void EHupdate::endLeaf(std::string_view text) {
  check_val_id(m_leaf_id, m_leaf_id_ok);
  m_update->add_val(m_leaf_id, text);
}

void EHupdate::check_val_id(ValID id, bool id_ok) {
  // The refusal throws, so the row and column below are looked at only when the identifier was
  // read in full.
  if (!id_ok) m_list.refuse("bad cell id");
  m_list.check_id(id.row, 'R');
  m_list.check_id(id.column, 'C');
}

void EHupdate::endChild(std::unique_ptr<ElementHandler> child,
                        const char* name) {
  // Being the very child lent out is what makes the cast below valid, since a handler for an
  // unknown element is of another type.
  if (child && child.get() == m_lent) {
    m_lent = nullptr;
    auto* act = static_cast<ActElementHandler*>(child.get());
    std::unique_ptr<MAct> made = build_act(*act);
    // build_act gives null where there is no act to add: a comment, which it stores in the update
    // itself, or a mystery without a key.
    if (made) m_update->add_act(std::move(made));
    for (std::string& unknown : act->unknown())
      m_unknown.push_back(std::move(unknown));
    // The handler goes back to be the spare, which leaves child null. The base class below is then
    // given nothing to dispose of.
    m_spare.reset(static_cast<ActElementHandler*>(child.release()));
  }
  ElementHandler::endChild(std::move(child), name);
}

// Turns a finished element into its act, with refusals for values out of range. It runs before the
// act is added, so m_update still holds only the acts that came earlier. Texts are taken out of
// the handler, so each may be taken once.
std::unique_ptr<MAct> EHupdate::build_act(ActElementHandler& h) {
  const ElementGrammar* g = &h.grammar();
  // Nearly every act of a list, so asked first.
  if (g == &eg_val) {
    ValID id;
    const bool id_ok = h.val_id(id);
    check_val_id(id, id_ok);
    return MActVal::make_in(m_list.store(), id, h.text());
  }
  auto text = [&h]() { return h.takeText(); };
  auto attr_text = [&h](int index) {
    const char* v = h.attr(index);
    return std::string(v ? v : "");
  };
  auto number = [&](int index, int absent) {
    const char* v = h.attr(index);
    // Only an absent attribute yields the default. One that is present but empty, or not a whole
    // number, refuses the document.
    if (v == nullptr) return absent;
    int32_t n = 0;
    if (!parse_int(v, n)) m_list.refuse("bad number");
    return static_cast<int>(n);
  };
  // An empty value is written as none, so it reads as none.
  auto optional_attr = [&h](int index) -> std::optional<std::string> {
    const char* v = h.attr(index);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  };

  if (g == &eg_comment) {
    m_update->set_comment(text());
    return nullptr;
  }
  if (g == &eg_title) return std::make_unique<MActTitle>(text());
  if (g == &eg_description) return std::make_unique<MActDescription>(text());
  if (g == &eg_ref) return std::make_unique<MActRef>(text());
  if (g == &eg_owner)
    return std::make_unique<MActOwner>(attr_text(va_owner_name));
  if (g == &eg_user) {
    return std::make_unique<MActUser>(
        attr_text(va_user_name), attr_text(va_user_disp),
        static_cast<int16_t>(role_from_name(h.attr(va_user_role))));
  }
  if (g == &eg_row) {
    ID id;
    if (!parse_whole_id(h.attr(va_row_id), 'R', id)) m_list.refuse("bad row id");
    m_list.check_id(id, 'R');
    int state = number(va_row_state, MActRow::kNoState);
    // The value for "not given" is let through first; a state that is given must lie between 0 and
    // MRow::deleted.
    if (state != MActRow::kNoState && (state < 0 || state > MRow::deleted))
      m_list.refuse("bad row state");
    return std::make_unique<MActRow>(id, state, number(va_row_pos, -1),
                                     number(va_row_lastpos, -1));
  }
  if (g == &eg_col) {
    ID id;
    if (!parse_whole_id(h.attr(va_col_id), 'C', id))
      m_list.refuse("bad column id");
    m_list.check_id(id, 'C');
    auto act = std::make_unique<MActCol>(id);
    std::string name = text();
    if (!name.empty()) act->set_name(std::move(name));
    act->set_type(optional_attr(va_col_type));
    act->set_viewer(optional_attr(va_col_viewer));
    // Any state a column act gives stands (only 0 is live); 4 is "not
    // given" in the format.
    int state = number(va_col_state, MActCol::kNoState);
    if (state < 0) m_list.refuse("bad column state");
    act->set_state(state);
    act->set_pos(number(va_col_pos, -1));
    act->set_lastpos(number(va_col_lastpos, -1));
    return act;
  }
  if (g == &eg_batch) {
    int count = number(va_batch_count, 0);
    if (count < 0) m_list.refuse("bad batch count");
    // A batch groups acts before it in its own update. Earlier versions
    // wrote counts beyond that after dropping superseded acts: such a list
    // still opens.
    if (count > m_update->count_acts()) {
      thread_log() << "ccore: batch count " << count << " beyond the "
                   << m_update->count_acts() << " acts before it - clamped\n";
      // The batch itself is added only after this method returns, so count_acts gives just the
      // acts before it. A count of 7 after 5 acts becomes 5.
      count = m_update->count_acts();
    }
    return std::make_unique<MActBatch>(count);
  }
  if (g == &eg_visitor) {
    return std::make_unique<MActVisitor>(
        static_cast<int16_t>(access_from_name(h.attr(va_visitor_read))),
        static_cast<int16_t>(access_from_name(h.attr(va_visitor_edit))),
        static_cast<int16_t>(access_from_name(h.attr(va_visitor_manage))));
  }
  if (g == &eg_mystery) {
    std::string key = attr_text(va_mystery_key);
    if (key.empty()) return nullptr;
    return std::make_unique<MActMystery>(std::move(key));
  }
  // An element that update_child_grammar knows but that has no branch above would end here and
  // vanish without a trace, so a new act needs its branch as well.
  return nullptr;
}

void EHupdate::endThisElement(const char*) {
  // One mystery act per unknown element or attribute met, in order.
  if (!m_unknown.empty()) {
    // The mystery acts go in after all the others, so the counts of batches already read still
    // refer to the same acts.
    for (std::string& name : m_unknown)
      m_update->add_act(std::make_unique<MActMystery>(std::move(name)));
    // The clip read from the document gives way to this client's version when it has just added
    // mystery acts of its own.
    m_update->set_clip(kClientVersion);
  }
  m_update->trim_acts();
  // Only an update that reached its end is handed over. One cut short by an error goes away with
  // this handler.
  m_list.stage_update(std::move(m_update));
}

// ------------------------------------------------------------ documents

EHlistRoot::EHlistRoot(MList& list, ListSource source, std::string source_name)
    : m_list(list), m_source(source), m_source_name(std::move(source_name)) {}

EHlistRoot::~EHlistRoot() = default;

std::unique_ptr<ElementHandler> EHlistRoot::createDocumentHandler(
    const char*) {
  auto handler =
      std::make_unique<EHlist>(m_list, m_source, m_source_name, false);
  m_open = handler.get();
  return handler;
}

void EHlistRoot::endChild(std::unique_ptr<ElementHandler> child,
                          const char* name) {
  // Keeping the handler moves it out of child, so the base class gets a null pointer and the
  // staged list survives the end of its element until commit.
  if (child && child.get() == m_open) {
    m_kept = std::move(child);
    m_open = nullptr;
  }
  ElementHandler::endChild(std::move(child), name);
}

bool EHlistRoot::commit() {
  // m_kept takes only the handler that m_open pointed to, which is an EHlist, so the cast holds.
  // It stays null when no list element ended.
  auto* handler = static_cast<EHlist*>(m_kept.get());
  if (handler == nullptr || !handler->complete()) return false;
  handler->commit();
  return true;
}

bool read_list(MList& list, TransIO& io, ListSource source,
               std::string_view source_name) {
  std::string name(source_name);
  EHlistRoot root(list, source, name);
  bool ok = false;
  {
    // The session ends with this block, before the commit. The list is touched only after the
    // whole document went through, so a failure anywhere in it leaves the list as it was.
    Transaction session(io);
    ok = session.go(root);
  }
  if (ok) ok = root.commit();
  // A refusal by the list handler already carries this code and is not wrapped a second time. Any
  // other failure, or a document without a whole list element, gets it added with the name of the
  // source.
  if (!ok && last_error_code() != kErrListFile)
    add_error(kErrListFile, name.c_str());
  return ok;
}

bool read_list_file(MList& list, const std::string& path, ListSource source) {
  std::FILE* file = open_regular_file(path);
  if (file == nullptr) {
    // The error number is copied at once, since later calls may change it. A file that does not
    // exist gets only the list file error, while other causes also record the system's error
    // beneath it.
    int err = errno;
    if (err != ENOENT) set_error(make_windows_error(path, err));
    add_error(kErrListFile, path.c_str());
    return false;
  }
  bool ok;
  {
    // The reader lives in a block of its own so that it is gone before the file it reads from is
    // closed.
    FileTransIO io(file, nullptr, path);
    ok = read_list(list, io, source, path);
  }
  std::fclose(file);
  return ok;
}
