/*
 * Pulls byte pieces from a TransIO, turns what is not UTF-8 into UTF-8, and drives expat, whose
 * events go to the innermost handler on m_open, or to the root when that stack is empty. go() runs
 * the loop: read, ask for a read failure, repair, parse, then settle what happened inside the
 * callbacks. A callback records a thrown exception in m_failure, while cancel() and finish() set
 * flags; go() acts on these only after expat has returned. An element its parent takes as a leaf
 * gets no handler: its text gathers in m_leaf_text until its end tag or a nested element.
 */
#include "core/Transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <expat.h>

#include "core/ElementHandler.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "core/wire_limits.h"

static_assert(std::is_same_v<XML_Char, char>, "expat must deliver UTF-8");

namespace {

// Copies of the input may hold a password: they are zeroed before their
// memory is given back.
struct WipedString {
  std::string s;
  WipedString() = default;
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() {
    // Growing to the capacity stays in the same memory and brings the spare bytes into range. They
    // may still hold a longer text from before, as when go() reuses its chunk for a shorter piece.
    s.resize(s.capacity());
    explicit_bzero(s.data(), s.size());
  }
};

}  // namespace

// ---------------------------------------------------------------- inputs

TransIO::~TransIO() = default;

std::unique_ptr<ErrorContext> TransIO::read_failure() const { return nullptr; }

std::size_t TransIO::remaining() const { return static_cast<std::size_t>(-1); }

namespace {
thread_local ReadProgress* t_read_progress = nullptr;
}  // namespace

ReadProgress::ReadProgress(Report report) : m_report(std::move(report)) {
  // Only the first live scope of a thread registers. One made inside it stays unregistered for
  // good, and the test in the destructor keeps its end from clearing the outer scope.
  if (t_read_progress == nullptr) t_read_progress = this;
}

ReadProgress::~ReadProgress() {
  if (t_read_progress == this) t_read_progress = nullptr;
}

ReadProgress* ReadProgress::Current() { return t_read_progress; }

void ReadProgress::Read(std::size_t bytes) {
  m_read += static_cast<int64_t>(bytes);
  if (m_report) m_report(m_read);
}

FileTransIO::FileTransIO(std::FILE* input, std::FILE* output, std::string name)
    : m_input(input), m_output(output), m_name(std::move(name)) {}

bool FileTransIO::eof() {
  return m_input == nullptr || m_read_errno != 0 || std::feof(m_input) != 0;
}

std::size_t FileTransIO::read(char* buffer, std::size_t n) {
  if (m_input == nullptr || m_read_errno != 0) return 0;
  // Cleared so that a value left by an earlier call is not taken for this read's error; if fread
  // sets none, EIO stands in, since zero would mean no failure.
  errno = 0;
  std::size_t got = std::fread(buffer, 1, n, m_input);
  // A short count alone may just be the end of the file; ferror tells the two apart.
  if (got < n && std::ferror(m_input) != 0) {
    m_read_errno = errno != 0 ? errno : EIO;
  }
  if (ReadProgress* p = ReadProgress::Current(); p != nullptr) {
    if (got > 0) p->Read(got);
    // Asked after the report, so a callback that calls Cancel() ends this very read. The bytes
    // just read are then dropped, and read_failure() gives ECANCELED.
    if (p->cancelled()) {
      m_read_errno = ECANCELED;
      return 0;
    }
  }
  return got;
}

std::size_t FileTransIO::write(const char* bytes, std::size_t n) {
  if (m_output == nullptr) return 0;
  return std::fwrite(bytes, 1, n, m_output);
}

std::unique_ptr<ErrorContext> FileTransIO::read_failure() const {
  // m_read_errno is never reset, so a failure stays: later reads return 0 and eof() answers true.
  if (m_read_errno == 0) return nullptr;
  return make_windows_error(m_name, m_read_errno);
}

TapeTransIO::TapeTransIO(OutTape* input, OutTape* output)
    : m_input(input), m_output(output) {}

std::size_t TapeTransIO::read(char* buffer, std::size_t n) {
  std::size_t got = m_input != nullptr ? m_input->getsome(buffer, n) : 0;
  // Only an empty read shows the end, so a tape of 10 bytes takes at least two reads, and the
  // session's final piece from a tape has no bytes.
  if (got == 0) m_end = true;
  return got;
}

std::size_t TapeTransIO::write(const char* bytes, std::size_t n) {
  if (m_output == nullptr) return 0;
  m_output->putsome(bytes, n);
  return n;
}

std::size_t StringTransIO::read(char* buffer, std::size_t n) {
  // With 10 bytes of input and m_max_read 4 the reads give 4, 4 and 2. eof() is true right after
  // the last of them, so no empty read follows.
  std::size_t k = std::min({n, m_max_read, m_input.size() - m_pos});
  std::memcpy(buffer, m_input.data() + m_pos, k);
  m_pos += k;
  return k;
}

std::size_t StringTransIO::write(const char* bytes, std::size_t n) {
  if (m_output == nullptr) return 0;
  m_output->append(bytes, n);
  return n;
}

// ---------------------------------------------------------------- helpers

namespace {

// Passes valid UTF-8 through and takes every byte that does not belong to
// a valid sequence as Latin-1, so that an old 8-bit file reads as its
// characters instead of failing. A sequence cut by the end of one buffer is
// held back until the next.
class Utf8Repair {
 public:
  // The bytes to parse: the input itself when it is whole valid UTF-8 (the
  // common case, no copy), else its repaired form in scratch.
  std::string_view pass(const char* data, std::size_t n, bool final,
                        std::string& scratch) {
    // The view must start at data itself: go() compares the pointers to learn whether the bytes
    // still lie in expat's buffer. Held-back bytes rule this path out, because they have to come
    // before the new ones.
    if (m_pending.empty() && valid_prefix(data, n) == n)
      return std::string_view(data, n);
    scratch.clear();
    feed(data, n, final, scratch);
    return scratch;
  }

  void feed(const char* data, std::size_t n, bool final, std::string& out) {
    WipedString joined_store;
    std::string& joined = joined_store.s;
    // The held-back start of a sequence is put in front of the new bytes, so the loop below sees
    // the sequence whole.
    if (!m_pending.empty()) {
      joined = std::move(m_pending);
      m_pending.clear();
      joined.append(data, n);
      data = joined.data();
      n = joined.size();
    }
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < n) {
      unsigned char b = s[i];
      if (b < 0x80) {
        std::size_t j = i;
        while (j < n && s[j] < 0x80) ++j;
        out.append(data + i, j - i);
        i = j;
        continue;
      }
      int len = sequence_length(b);
      if (len > 0) {
        // Fewer bytes than the sequence needs are left only at the end of the input given; what is
        // there is still checked, so that an impossible start is not held back.
        std::size_t have = std::min<std::size_t>(len, n - i);
        bool valid = true;
        for (std::size_t k = 1; k < have && valid; ++k) {
          valid = continuation_ok(b, static_cast<int>(k), s[i + k]);
        }
        if (valid && have == static_cast<std::size_t>(len)) {
          out.append(data + i, have);
          i += have;
          continue;
        }
        // The rest may come with the next piece. On the final piece nothing more comes, and the
        // bytes fall through to Latin-1.
        if (valid && !final) {
          m_pending.assign(data + i, n - i);
          return;
        }
      }
      // Two-byte UTF-8 for U+0080 to U+00FF: 0xE9 becomes 0xC3 0xA9. Only this one byte is
      // consumed, so in E9 41 the 41 is looked at afresh and stays an "A".
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      ++i;
    }
  }

 private:
  // The length of the leading run of whole valid sequences.
  static std::size_t valid_prefix(const char* data, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < n) {
      // ASCII 32 and then eight bytes at a time.
      while (i + 32 <= n) {
        uint64_t w[4];
        std::memcpy(w, s + i, 32);
        // A byte of 0x80 or more has its top bit set, so one mask tests all 32 bytes. On a hit the
        // smaller steps below find the place.
        if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
        i += 32;
      }
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        i += 8;
      }
      if (i >= n) break;
      const unsigned char b = s[i];
      if (b < 0x80) {
        ++i;
        continue;
      }
      const int len = sequence_length(b);
      // A sequence cut off at the end also counts as not valid here. That sends pass() to feed(),
      // which can hold it back.
      if (len == 0 || n - i < static_cast<std::size_t>(len)) return i;
      for (int k = 1; k < len; ++k)
        if (!continuation_ok(b, k, s[i + static_cast<std::size_t>(k)])) return i;
      i += static_cast<std::size_t>(len);
    }
    return n;
  }

  // 0 means that b cannot start a multi-byte sequence. ASCII gives 0 too, but both callers deal
  // with it before asking.
  static int sequence_length(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
  }
  // The standard ranges: no overlong forms, no surrogates, nothing above
  // U+10FFFF.
  static bool continuation_ok(unsigned char first, int k, unsigned char c) {
    // Only the second byte has narrower ranges. ED A0 80, a surrogate, fails here, and feed() then
    // turns the three bytes one by one into C3 AD, C2 A0, C2 80.
    if (k == 1) {
      if (first == 0xE0) return c >= 0xA0 && c <= 0xBF;
      if (first == 0xED) return c >= 0x80 && c <= 0x9F;
      if (first == 0xF0) return c >= 0x90 && c <= 0xBF;
      if (first == 0xF4) return c >= 0x80 && c <= 0x8F;
    }
    return c >= 0x80 && c <= 0xBF;
  }

  // At most three bytes, the valid start of a sequence of up to four. Nothing is put here on the
  // final piece.
  std::string m_pending;
};

// Whether the bytes hold "<html" in any case.
bool holds_html_tag(const char* bytes, std::size_t n) {
  static const char kTag[] = "<html";
  // Written as a sum because n - 5 would wrap around for inputs shorter than the tag.
  for (std::size_t i = 0; i + 5 <= n; ++i) {
    std::size_t k = 0;
    while (k < 5) {
      char c = bytes[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kTag[k]) break;
      ++k;
    }
    if (k == 5) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- callbacks

struct TransactionCallbacks {
  static void XMLCALL start(void* self, const XML_Char* name,
                            const XML_Char** attrs) {
    auto* t = static_cast<Transaction*>(self);
    // Expat may still deliver an event it owes after being stopped; a stopped session lets none
    // through to the handlers.
    if (t->m_stopped) return;
    try {
      t->start_element(name, attrs);
    } catch (...) {
      t->fail(std::current_exception());
    }
  }
  static void XMLCALL end(void* self, const XML_Char* name) {
    auto* t = static_cast<Transaction*>(self);
    if (t->m_stopped) return;
    try {
      t->end_element(name);
    } catch (...) {
      t->fail(std::current_exception());
    }
  }
  static void XMLCALL entity_declared(void* self, const XML_Char*, int,
                                      const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    // From here on start_element() measures the attribute values of each tag, whatever the tag's
    // own length.
    static_cast<Transaction*>(self)->m_entities_declared = true;
  }
  static void XMLCALL chars(void* self, const XML_Char* s, int len) {
    auto* t = static_cast<Transaction*>(self);
    if (t->m_stopped) return;
    try {
      t->characters(s, len);
    } catch (...) {
      t->fail(std::current_exception());
    }
  }
};

// ---------------------------------------------------------------- session

namespace {

// Expat's memory, wiped when it is given back: its input buffer and its
// attribute pool hold what a document said, a password among it. Each block
// keeps its size in front of it.
constexpr std::size_t kBlockHead = alignof(std::max_align_t);

void* wiping_malloc(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kBlockHead));
  if (!p) return nullptr;
  std::memcpy(p, &n, sizeof n);
  // The size takes a whole kBlockHead, more than it needs, so that the address handed out keeps
  // malloc's alignment.
  return p + kBlockHead;
}

void wiping_free(void* block) {
  if (!block) return;
  // Takes only addresses that wiping_malloc() gave out: the size is read from the bytes just
  // before the block, and must be read before they are wiped.
  auto* p = static_cast<unsigned char*>(block) - kBlockHead;
  std::size_t n;
  std::memcpy(&n, p, sizeof n);
  explicit_bzero(p, n + kBlockHead);
  std::free(p);
}

void* wiping_realloc(void* block, std::size_t n) {
  if (!block) return wiping_malloc(n);
  // std::realloc could move the block and release the old memory unwiped, so each resize is a new
  // block, a copy and a wiping free. When the new block cannot be had, the old one stays valid, as
  // realloc's contract asks.
  void* grown = wiping_malloc(n);
  if (!grown) return nullptr;
  std::size_t old;
  std::memcpy(&old, static_cast<unsigned char*>(block) - kBlockHead, sizeof old);
  // Shrinking from 100 bytes to 40 copies 40, growing from 40 to 100 copies 40 as well; the rest
  // of a grown block is uninitialized.
  std::memcpy(grown, block, std::min(old, n));
  wiping_free(block);
  return grown;
}

const XML_Memory_Handling_Suite kWipingMemory = {&wiping_malloc, &wiping_realloc, &wiping_free};

}  // namespace

XML_Parser create_wiping_parser(const char* encoding) {
  // The null last argument leaves namespace processing off: names arrive with their prefixes as
  // written.
  return XML_ParserCreate_MM(encoding, &kWipingMemory, nullptr);
}

Transaction::Transaction(TransIO& io)
    // The declared encoding is overridden: the input reaches expat as
    // UTF-8 (see Utf8Repair).
    : m_parser(create_wiping_parser("UTF-8")),
      m_io(io),
      m_text_limit(wire_limits::text_limit()) {
  DEMAND_IN("Transaction::Transaction", m_parser, "");
  XML_SetUserData(m_parser, this);
}

Transaction::~Transaction() {
  // Before the parser is freed, because an abort() may ask for line(), which reads the parser.
  // After go() has ended the stack is already empty and the root is not aborted again.
  drop_handlers(true);
  XML_ParserFree(m_parser);
}

ElementHandler* Transaction::current() const {
  // An open leaf is not on m_open, so while one is open this is the leaf's parent.
  return m_open.empty() ? m_root : m_open.back().get();
}

int Transaction::line() const {
  return static_cast<int>(XML_GetCurrentLineNumber(m_parser));
}

void Transaction::note_event() {
  m_last_event = XML_GetCurrentByteIndex(m_parser);
}

void Transaction::too_long(const char* what) {
  std::string line_text = std::to_string(line());
  std::string message = std::string(what) + " longer than " +
                        std::to_string(m_text_limit) + " bytes";
  // The same three places as the parse error in go(): expat's code, the line, the text. The code
  // is "0" because the limit, not expat, ended the parse.
  const char* args[] = {"0", line_text.c_str(), message.c_str()};
  cancel(std::make_unique<ErrorContext>(kErrXmlParse, 3, args));
}

void Transaction::characters(const char* s, int len) {
  note_event();
  if (m_leaf_open) {
    // Expat may deliver one text in several calls, so the count runs across them. It is tested
    // before the append, which keeps m_leaf_text within the limit.
    m_leaf_bytes += static_cast<std::size_t>(len);
    if (m_leaf_bytes > m_text_limit) {
      too_long("a text");
      return;
    }
    m_leaf_text.append(s, static_cast<std::size_t>(len));
    return;
  }
  if (!m_text_bytes.empty()) {
    // Counts the element's own text across its children: in <a>xx<b/>yy</a> the count for a
    // reaches 4, as its entry is the last again once b has ended.
    std::size_t& bytes = m_text_bytes.back();
    bytes += static_cast<std::size_t>(len);
    if (bytes > m_text_limit) {
      too_long("a text");
      return;
    }
  }
  current()->characters(s, len);
}

void Transaction::start_element(const char* name, const char** attrs) {
  note_event();
  // Without declared entities no value is longer than the tag it is in;
  // expat counts no bytes for a tag from an entity's text.
  const auto tag_bytes = static_cast<std::size_t>(XML_GetCurrentByteCount(m_parser));
  // With no entity declared, a tag of 1 to m_text_limit bytes skips the measuring. Otherwise attrs
  // is walked as name and value pairs up to the null name.
  if (m_entities_declared || tag_bytes == 0 || tag_bytes > m_text_limit) {
    for (const char** a = attrs; a != nullptr && a[0] != nullptr; a += 2) {
      if (std::strlen(a[1]) > m_text_limit) {
        too_long("an attribute value");
        return;
      }
    }
  }
  // depth() includes an open leaf, so an element inside a leaf is counted properly. With 256
  // elements open, the next one is refused.
  if (depth() >= kMaxDepth) {
    std::string line_text = std::to_string(line());
    std::string message =
        "elements nested more than " + std::to_string(kMaxDepth) + " deep";
    const char* args[] = {"0", line_text.c_str(), message.c_str()};
    cancel(std::make_unique<ErrorContext>(kErrXmlParse, 3, args));
    return;
  }
  if (m_leaf_open) {
    // An element inside a leaf: the leaf gets a handler after all.
    m_leaf_open = false;
    // The leaf's parent makes the handler and gets the text gathered so far. This has to precede
    // the push, while current() is still that parent.
    std::unique_ptr<ElementHandler> leaf = current()->promoteLeaf(std::move(m_leaf_text));
    m_leaf_text.clear();
    leaf->m_transaction = this;
    m_open.push_back(std::move(leaf));
    // The bytes counted as a leaf carry over, so a nested element does not start the limit anew.
    m_text_bytes.push_back(m_leaf_bytes);
  } else if (current()->startLeaf(name, attrs)) {
    // Nothing is pushed for a leaf; end_element() gives its text to the parent through endLeaf().
    m_leaf_open = true;
    m_leaf_text.clear();
    m_leaf_bytes = 0;
    return;
  }
  std::unique_ptr<ElementHandler> child = current()->createChild(name);
  // A name without a handler still takes a place on the stack, so that its end tag pops its own
  // entry and not the parent's.
  if (!child) child = std::make_unique<UnknownElementHandler>();
  // Set before startThisElement(), so that the handler can already reach the session there. It is
  // not yet on the stack at that point: current() and depth() still describe the parent.
  child->m_transaction = this;
  // When this throws, the child dies here and the parent stays current.
  child->startThisElement(name, attrs);
  m_open.push_back(std::move(child));
  // One entry per handler in m_open; the two are pushed and popped together while parsing.
  m_text_bytes.push_back(0);
}

void Transaction::end_element(const char* name) {
  note_event();
  if (m_leaf_open) {
    // Cleared first, so that during endLeaf() the leaf no longer counts in depth().
    m_leaf_open = false;
    ElementHandler* parent = current();
    parent->endLeaf(m_leaf_text);
    parent->m_after_child = true;
    return;
  }
  if (m_open.empty()) return;  // expat balances elements; never the root
  // Called while the handler is still on the stack: if it throws, drop_handlers() finds it there
  // and aborts it.
  m_open.back()->endThisElement(name);
  std::unique_ptr<ElementHandler> ended = std::move(m_open.back());
  // Popped before endChild(), so that current() is the parent, which receives the ended handler
  // together with its ownership.
  m_open.pop_back();
  m_text_bytes.pop_back();
  current()->endChild(std::move(ended), name);
}

void Transaction::stop_parser() {
  m_stopped = true;
  XML_SetElementHandler(m_parser, nullptr, nullptr);
  XML_SetCharacterDataHandler(m_parser, nullptr);
  // Outside a parse this answers an error, which is fine: nothing runs.
  XML_StopParser(m_parser, XML_FALSE);
}

void Transaction::fail(std::exception_ptr error) {
  // The first exception is kept; a later one does not replace it.
  if (!m_failure) m_failure = std::move(error);
  stop_parser();
}

void Transaction::cancel(std::unique_ptr<ErrorContext> error) {
  // A handler may call this in the middle of an event and gets control back as usual; the
  // unwinding waits until go() has expat's answer.
  m_cancelled = true;
  if (error) set_error(std::move(error));
  stop_parser();
}

void Transaction::finish() {
  // Unlike cancel(), this leaves m_stopped false and the callbacks installed, so an event that
  // expat still owes reaches its handler.
  m_done = true;
  // Suspended, not aborted: nothing after this point is parsed, and the
  // parse does not count as failed.
  XML_StopParser(m_parser, XML_TRUE);
}

void Transaction::drop_handlers(bool abort) noexcept {
  m_leaf_open = false;
  while (!m_open.empty()) {
    std::unique_ptr<ElementHandler> handler = std::move(m_open.back());
    // Popped before abort(), so that a handler which calls back into the session is not on the
    // stack and cannot be aborted twice.
    m_open.pop_back();
    // May be one entry short of m_open when memory ran out between the two pushes.
    if (!m_text_bytes.empty()) m_text_bytes.pop_back();
    if (abort) {
      try {
        handler->abort();
      } catch (...) {
        log_or_stderr("core: exception in ElementHandler::abort ignored\n");
      }
    }
    try {
      handler.reset();
    } catch (...) {
      log_or_stderr("core: exception in ~ElementHandler ignored\n");
    }
  }
  if (m_root_open) {
    // Cleared before the call, so that the root gets abort() at most once per session.
    m_root_open = false;
    if (abort) {
      try {
        m_root->abort();
      } catch (...) {
        log_or_stderr("core: exception in ElementHandler::abort ignored\n");
      }
    }
  }
}

void Transaction::unwind() {
  if (m_cancelled && no_errors()) {
    thread_log() << " No error on cancelled transaction" << TapeOp::endl;
    // Added before the handlers are dropped, so the error is already on the stack when their
    // abort() runs.
    add_error(kErrCancelled);
  }
  drop_handlers(true);
}

void Transaction::settle_failure() {
  if (!m_failure) return;
  // Emptied before the rethrow, so the exception is settled once.
  std::exception_ptr failure = std::exchange(m_failure, nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const client_error& e) {
    cancel(std::make_unique<ErrorContext>(e.context()));
  } catch (...) {
    // The catch in go() drops the handlers again on the way out and finds none left.
    drop_handlers(true);
    throw;
  }
}

bool Transaction::go(ElementHandler& root) {
  DEMAND_IN("Transaction::go", !m_used, "a session serves one parse");
  m_used = true;
  XML_SetElementHandler(m_parser, &TransactionCallbacks::start,
                        &TransactionCallbacks::end);
  XML_SetCharacterDataHandler(m_parser, &TransactionCallbacks::chars);
  XML_SetEntityDeclHandler(m_parser, &TransactionCallbacks::entity_declared);
  m_root = &root;
  m_root_open = true;
  root.m_transaction = this;
  m_cancelled = false;
  m_done = false;

  try {
    Utf8Repair repair;
    WipedString chunk_store;
    std::string& chunk = chunk_store.s;
    // 300 known bytes give a piece of 300, an unknown size (SIZE_MAX) gives kFirstPiece, and an
    // empty input still gets one byte of buffer.
    std::size_t piece = std::clamp<std::size_t>(m_io.remaining(), 1, kFirstPiece);
    long long fed = 0;
    bool final = false;
    // Even an input that is at its end at once gets one final (empty)
    // chunk, so that the parser reports the missing document.
    while (!final) {
      if (m_cancelled) break;
      char* buffer =
          static_cast<char*>(XML_GetBuffer(m_parser, static_cast<int>(piece)));
      std::string_view bytes;
      XML_Status status = XML_STATUS_ERROR;
      // Without a buffer the status stays XML_STATUS_ERROR, and expat's own error code is reported
      // below.
      if (buffer != nullptr) {
        std::size_t n = m_io.read(buffer, piece);
        // Asked before eof(), which for a file is also true after a failed read: the cut-off input
        // would otherwise be parsed as a complete document.
        if (std::unique_ptr<ErrorContext> failure = m_io.read_failure()) {
          cancel(std::move(failure));
          break;
        }
        final = m_io.eof();
        // Valid input is parsed where it was read; a repaired copy is
        // copied in by the parser.
        bytes = repair.pass(buffer, n, final, chunk);
        const XML_Bool last = final ? XML_TRUE : XML_FALSE;
        // XML_ParseBuffer takes exactly what was read into the buffer. Repair at most doubles a
        // piece, apart from up to three held-back bytes, so even kLargestPiece stays within an
        // int.
        status = bytes.data() == buffer
                     ? XML_ParseBuffer(m_parser, static_cast<int>(n), last)
                     : XML_Parse(m_parser, bytes.data(),
                                 static_cast<int>(bytes.size()), last);
        fed += static_cast<long long>(bytes.size());
        // Must come before the status test: fail() aborts the parse without setting m_cancelled,
        // and a handler's exception would be reported as an XML error.
        settle_failure();
      }
      // Bytes since the start of the newest event; both numbers count the UTF-8 given to expat,
      // not the raw input. With 64 KiB pieces and 40 KiB unfinished the next piece is 128 KiB, and
      // if no event comes then, 168 KiB are unfinished and 256 KiB follow.
      const std::size_t unfinished = static_cast<std::size_t>(fed - m_last_event);
      piece = unfinished > piece / 2 ? std::min(piece * 2, kLargestPiece)
                                     : kSteadyPiece;
      // Expat gives no event for a token until it is complete, so the limits in the callbacks
      // cannot catch one that runs on; this test does. On the final piece expat itself reports an
      // unfinished token.
      if (status != XML_STATUS_ERROR && !m_cancelled && !m_done && !final &&
          unfinished > m_text_limit + kTokenSlack) {
        too_long("a token");
      }
      // An abort by cancel() also makes the parse return an error, and it already has its own
      // context.
      if (status == XML_STATUS_ERROR && !m_cancelled && !m_done) {
        // Searches only the piece in which the parse failed.
        if (holds_html_tag(bytes.data(), bytes.size())) {
          cancel(std::make_unique<ErrorContext>(kErrHtmlDocument, 0, nullptr));
        } else {
          XML_Error code = XML_GetErrorCode(m_parser);
          std::string number = std::to_string(static_cast<int>(code));
          std::string line_text = std::to_string(line());
          const char* text = XML_ErrorString(code);
          const char* args[] = {number.c_str(), line_text.c_str(),
                                text != nullptr ? text : ""};
          cancel(std::make_unique<ErrorContext>(kErrXmlParse, 3, args));
        }
      }
      if (m_done) break;
    }
    // Tested before the normal ending, so a cancel() wins even when finish() was called too.
    if (m_cancelled) {
      unwind();
      return false;
    }
    // finish() may come before every element has ended.
    m_leaf_open = false;
    while (!m_open.empty()) {
      std::unique_ptr<ElementHandler> handler = std::move(m_open.back());
      m_open.pop_back();
      // Unlike in drop_handlers(), an exception from this abort() is not swallowed: it reaches the
      // outer catch, which aborts the remaining handlers and the root, and leaves go().
      handler->abort();
    }
    // From here the root gets endThisElement() in place of abort(), even when that last call
    // cancels the session.
    m_root_open = false;
    // The root's last word on the document counts like any handler's.
    try {
      root.endThisElement(nullptr);
    } catch (const client_error& e) {
      cancel(std::make_unique<ErrorContext>(e.context()));
    }
    // Catches both a client_error from the root and a cancel() it called itself.
    if (m_cancelled) {
      unwind();
      return false;
    }
    return true;
  } catch (...) {
    drop_handlers(true);
    throw;
  }
}
