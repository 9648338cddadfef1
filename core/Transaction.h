// XML reading sessions.
//
// All XML input of the program, from the user's files to the list server's
// answers, is read by one mechanism, so that every reader gets the same
// safety: a Transaction feeds the bytes of a TransIO (a file, a tape, bytes
// in memory) to expat and routes its events to a stack of ElementHandler
// objects (core/ElementHandler.h), one per open element, so a reader is
// written per element and never sees the parser. A session that fails ends
// with one ErrorContext on the calling thread's error stack (the codes in
// CoreErrorCode: another root, HTML, cancelled, parse error; a failed read
// reports its own).
//
// The bytes are read straight into the parser's buffer: a first piece of
// kFirstPiece (or the whole input, when it is known to be smaller, so that
// a short document costs no large buffer), then pieces of kSteadyPiece, which stay in the processor's
// cache. Expat scans a token that spans pieces again with each piece, so
// while a token runs on past half a piece the pieces double (up to
// kLargestPiece): a long token costs in proportion to its length.
// A single text or attribute value longer than the text limit
// (wire_limits::text_limit()), or a token that runs that far without an
// event (a comment, a tag), ends the session with error 5 instead of being
// read on.
//
// Input is UTF-8. Bytes that are not valid UTF-8 (an old 8-bit file) are
// taken as Latin-1 and converted, whatever the document declares. Expat's
// safe defaults stay: no external entities, its amplification guard.
// Elements nested deeper than kMaxDepth end the session with error 5.
//
// No exception crosses the parser: a handler's exception stops the parse;
// the session unwinds its handlers and then cancels with the context of a
// client_error, or rethrows any other exception from go().
//
// Ownership: a Transaction uses its TransIO and the root handler without
// owning them; both must outlive it. It owns the handlers of open elements.
// Threads: a session runs on one thread, which must have a Tls record; its
// errors go to that thread's stack.

#ifndef QUARNEL_CORE_TRANSACTION_H_
#define QUARNEL_CORE_TRANSACTION_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrorContext.h"

class ElementHandler;
class OutTape;

// The input (and output) of a session.
class TransIO {
 public:
  TransIO() = default;
  virtual ~TransIO();
  TransIO(const TransIO&) = delete;
  TransIO& operator=(const TransIO&) = delete;

  // Whether the input is exhausted.
  virtual bool eof() = 0;
  // Reads up to n bytes; the number read.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Writes n bytes; the number written.
  virtual std::size_t write(const char* bytes, std::size_t n) = 0;
  // The error of a failed read, nullptr while reading works. A failed read
  // ends the session with this error.
  virtual std::unique_ptr<ErrorContext> read_failure() const;
  // The bytes left to read when known in advance; SIZE_MAX otherwise.
  virtual std::size_t remaining() const;
};

// Plain binary reads and writes of open files (either may be NULL when
// unused); the files stay the caller's.
// While one lives on a thread, the file reads of that thread's sessions
// report how many bytes they read so far (counted across reads), so that
// a long open can show its progress. Scopes do not nest.
class ReadProgress {
 public:
  using Report = std::function<void(int64_t read)>;
  explicit ReadProgress(Report report);
  ~ReadProgress();
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  // The thread's live scope, or NULL.
  static ReadProgress* Current();
  // Adds to the count and reports it.
  void Read(std::size_t bytes);
  // The next file read of the thread fails (ECANCELED), so the session
  // ends with that error and the reader keeps nothing of it.
  void Cancel() { m_cancelled = true; }
  bool cancelled() const { return m_cancelled; }

 private:
  Report m_report;
  int64_t m_read = 0;
  bool m_cancelled = false;
};

class FileTransIO : public TransIO {
 public:
  // name is the context text of a read error.
  FileTransIO(std::FILE* input, std::FILE* output, std::string name = {});

  // True at the input's end, after a read error, and without input.
  bool eof() override;
  std::size_t read(char* buffer, std::size_t n) override;
  std::size_t write(const char* bytes, std::size_t n) override;
  // Error 21 with the errno of the failed read.
  std::unique_ptr<ErrorContext> read_failure() const override;

 private:
  std::FILE* m_input;
  std::FILE* m_output;
  std::string m_name;
  int m_read_errno = 0;
};

// Reads a tape from its front (consuming it) and appends to another; either
// may be NULL when unused. The tapes stay the caller's.
class TapeTransIO : public TransIO {
 public:
  TapeTransIO(OutTape* input, OutTape* output);

  // True once a read returned 0 bytes.
  bool eof() override { return m_end; }
  std::size_t read(char* buffer, std::size_t n) override;
  std::size_t write(const char* bytes, std::size_t n) override;

 private:
  OutTape* m_input;
  OutTape* m_output;
  bool m_end = false;
};

// Reads bytes in memory where they are (a response as it arrived, a
// request body), without copying them first; writes append to a string.
// The bytes and the output string stay the caller's and must outlive it.
class StringTransIO : public TransIO {
 public:
  // max_read caps each read (tests feed a document in small pieces).
  explicit StringTransIO(std::string_view input,
                         std::string* output = nullptr,
                         std::size_t max_read = static_cast<std::size_t>(-1))
      : m_input(input), m_output(output), m_max_read(max_read) {}
  bool eof() override { return m_pos >= m_input.size(); }
  std::size_t read(char* buffer, std::size_t n) override;
  std::size_t remaining() const override { return m_input.size() - m_pos; }
  std::size_t write(const char* bytes, std::size_t n) override;
  // The bytes read so far.
  std::size_t consumed() const { return m_pos; }

 private:
  std::string_view m_input;
  std::string* m_output;
  std::size_t m_max_read;
  std::size_t m_pos = 0;
};

// An expat parser for `encoding` (NULL: the document's own) whose memory
// is zeroed when expat gives it back, as every session's is: its input
// buffer and attribute pool hold what a document said, a password among
// it. NULL when expat cannot make one; the caller frees it with
// XML_ParserFree.
struct XML_ParserStruct* create_wiping_parser(const char* encoding);

class Transaction {
 public:
  static constexpr std::size_t kFirstPiece = std::size_t{1} << 20;
  static constexpr std::size_t kSteadyPiece = std::size_t{64} << 10;
  static constexpr std::size_t kLargestPiece = std::size_t{64} << 20;
  static constexpr int kMaxDepth = 256;
  // How far a token may run past the text limit without an event: room
  // for the markup around a value at the limit.
  static constexpr std::size_t kTokenSlack = std::size_t{1} << 20;

  // Creates the parser (a demand failure when that fails).
  explicit Transaction(TransIO& io);
  // Unwinds open handlers (without adding errors) and frees the parser.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Parses the whole input with root as the handler above the document
  // element; at the end root gets endThisElement(NULL). True when the
  // session was not cancelled. A session serves one parse.
  // REQUIRES: go was not called before on this session.
  bool go(ElementHandler& root);

  // Marks the session cancelled, puts error (when given) on the thread's
  // error stack and stops the parser: nothing more reaches the handlers.
  void cancel(std::unique_ptr<ErrorContext> error);
  // The document is complete: the parser stops at once and go() returns
  // without reading further input. Open handlers are unwound.
  void finish();
  // When cancelled with no error on the thread's stack, logs " No error on
  // cancelled transaction" and adds error 4. Then every open handler, from
  // the innermost to the root, gets abort() and is deleted (the root is not).
  void unwind();

  // The longest text or attribute value taken (bytes); for tests.
  // REQUIRES: before go().
  void set_text_limit(std::size_t bytes) { m_text_limit = bytes; }

  bool cancelled() const { return m_cancelled; }
  bool done() const { return m_done; }
  // Elements open now.
  int depth() const { return static_cast<int>(m_open.size()) + (m_leaf_open ? 1 : 0); }
  // The parser's current line.
  int line() const;
  TransIO& io() { return m_io; }

 private:
  friend struct TransactionCallbacks;

  ElementHandler* current() const;
  void start_element(const char* name, const char** attrs);
  void end_element(const char* name);
  void characters(const char* s, int len);
  // Cancels with error 5 naming what ran beyond the text limit.
  void too_long(const char* what);
  // Where the parser's current event starts, in bytes fed.
  void note_event();
  // Stops the parser and switches the callbacks off.
  void stop_parser();
  // A handler threw: keep the exception and stop.
  void fail(std::exception_ptr error);
  // Deletes the open handlers, calling abort() on each when abort is set
  // (the root gets abort but stays). Never throws.
  void drop_handlers(bool abort) noexcept;
  // After XML_Parse: cancels with a client_error's context, or unwinds and
  // rethrows any other exception a handler threw.
  void settle_failure();

  struct XML_ParserStruct* m_parser;  // expat's parser
  TransIO& m_io;
  std::vector<std::unique_ptr<ElementHandler>> m_open;
  ElementHandler* m_root = nullptr;
  bool m_root_open = false;
  bool m_cancelled = false;
  bool m_done = false;
  bool m_stopped = false;
  bool m_used = false;
  std::exception_ptr m_failure;
  std::size_t m_text_limit;
  // Text bytes of each open element (the innermost last).
  std::vector<std::size_t> m_text_bytes;
  long long m_last_event = 0;  // byte index of the newest event
  // Whether the document declared an entity, whose text may make an
  // attribute value longer than its tag.
  bool m_entities_declared = false;
  // The innermost element, when it is a leaf of current()
  // (ElementHandler::startLeaf), its text and the text's bytes.
  bool m_leaf_open = false;
  std::string m_leaf_text;
  std::size_t m_leaf_bytes = 0;
};

#endif  // QUARNEL_CORE_TRANSACTION_H_
