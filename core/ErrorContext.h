// Errors that a user may see, and the assertions that guard internal state.
//
// An ErrorContext is one error: a numeric code, string arguments (each may be
// absent) and a serial number that orders errors across all threads. Each
// thread keeps an ErrorStack in its per-thread record (core/tls.h);
// operations push errors there and go on or return failure, and the
// user-interface thread shows what is left when it is idle. A request or an
// operation may own a stack of its own; errors move between stacks by
// ErrorStack::drain_from and by ErrorClaim scopes.
//
// client_error carries one ErrorContext through an exception. Internal
// conditions are checked by the DEMAND macros, which end in demand_failed and
// throw demand_error; expect() is the soft form that only logs.
//
// Threads: a context or a stack belongs to one thread at a time. The serial
// counter is shared and atomic. The thread_* functions act on the calling
// thread's stack and REQUIRE that the thread registered a Tls record.
//
// Text is UTF-8. Texts from outside (arguments, server texts) are
// HTML-escaped whenever a text is asked for with a tag, because tagged texts
// end up in HTML panes whose links run commands.

#ifndef QUARNEL_CORE_ERRORCONTEXT_H_
#define QUARNEL_CORE_ERRORCONTEXT_H_

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"

class ElementTree;

class ErrorContext {
 public:
  // Copies every argument (NULL entries stay absent), takes the next serial
  // number and logs "creating ..." to the thread's log.
  // REQUIRES: (argc == 0) == (argv == nullptr); otherwise a demand failure.
  ErrorContext(int code, int argc, const char* const* argv);

  // One argument; a NULL arg is an absent argument (argument count stays 1).
  ErrorContext(int code, const char* arg);

  // From a server's "error" element (attribute "code", children "param" with
  // attribute "pos", and "explanation"). Defined with the element trees.
  explicit ErrorContext(const ElementTree& error_element);

  // Same code, arguments, serial, server text and explanation. Logs nothing.
  ErrorContext(const ErrorContext& other);
  ErrorContext& operator=(const ErrorContext&) = delete;

  ~ErrorContext();

  int code() const { return m_code; }
  int serial() const { return m_serial; }
  int argc() const { return static_cast<int>(m_args.size()); }
  // Argument i (0-based); NULL when absent or i is outside 0..argc()-1.
  const char* arg(int i) const;
  // The server's explanation; NULL when there is none.
  const char* explanation() const;
  // The text the server sent with the error; NULL when there is none.
  const char* server_text() const;

  // The message: the application's format for the code filled with the
  // arguments, else the server's own text, else "Error <code> (%1) ...".
  // With a tag (the error box asks for "B") every argument place is wrapped
  // in <tag>...</tag> and arguments and server text are HTML-escaped.
  // The returned text stays valid until the next call on this context.
  const char* get_text(const char* tag = nullptr);

  // One line to the thread's log: "[word ]error (#serial) code N - text
  // [(arg,arg)]". Falls back to stderr on a thread without a Tls record.
  void log(const char* word = nullptr);

 private:
  // For the server-element constructor: code 0, no arguments, the next
  // serial, nothing logged. It then fills m_code, m_args, m_server_text and
  // m_explanation and finally calls log("creating").
  struct Quiet {};
  explicit ErrorContext(Quiet);

  int m_code = 0;
  int m_serial = 0;
  std::vector<std::optional<std::string>> m_args;
  std::optional<std::string> m_template;     // cached format
  std::string m_text;                        // last formatted message
  std::optional<std::string> m_server_text;  // server's own text
  std::optional<std::string> m_explanation;  // server's explanation
};

// The errors of one thread or one operation, ordered by serial, oldest
// first. Owns its contexts and notes. Used by one thread at a time.
class ErrorStack {
 public:
  ErrorStack();
  ~ErrorStack();
  ErrorStack(const ErrorStack&) = delete;
  ErrorStack& operator=(const ErrorStack&) = delete;

  void set_name(std::string_view name);
  // The owner's name, "unknown" when unset.
  const char* name() const;
  // When on, every inserted error is logged with "adding".
  void set_verbose(bool verbose) { m_verbose = verbose; }

  int size() const { return static_cast<int>(m_errors.size()); }
  bool empty() const { return m_errors.empty(); }

  // Takes ownership; goes before the first error whose serial is >= its own.
  // REQUIRES: context != nullptr (demand failure).
  void insert(std::unique_ptr<ErrorContext> context);
  // A new context with that one argument, or with none when arg is NULL.
  void add(int code, const char* arg = nullptr);

  // index >= 0 counts from the oldest, < 0 from the newest (-1 newest).
  // NULL outside the stack.
  ErrorContext* get(int index) const;
  // The code of the newest error, 0 when empty.
  int last_code() const;
  // Oldest / newest error handed to the caller; NULL when empty.
  std::unique_ptr<ErrorContext> take_first();
  std::unique_ptr<ErrorContext> take_last();
  // The error at index (as for get) handed to the caller; NULL outside.
  std::unique_ptr<ErrorContext> take(int index);
  // Deletes every error and every note.
  void clear();

  // Notes are small texts addressed by a small non-negative index.
  // REQUIRES: index >= 0 (demand failure).
  void set_note(int index, std::string_view text);
  void set_note(int index, int value);
  // NULL when unset or outside.
  const char* note(int index) const;
  int note_count() const { return static_cast<int>(m_notes.size()); }

  // Moves every error of other here (oldest first, by insert), then copies
  // other's notes to the same indexes (other keeps them). Logs the count
  // when at least one error moved.
  void drain_from(ErrorStack& other);

 private:
  std::vector<std::unique_ptr<ErrorContext>> m_errors;
  std::vector<std::optional<std::string>> m_notes;
  std::optional<std::string> m_name;
  bool m_verbose = false;
};

// The calling thread's stack and shortcuts on it. REQUIRE a Tls record.
ErrorStack& thread_errors();
bool no_errors();
bool any_errors();
int last_error_code();
// REQUIRES: context != nullptr ("empty errorcontext added").
void set_error(std::unique_ptr<ErrorContext> context);
// Inserts a copy.
void set_error(const ErrorContext& context);
void add_error(int code, const char* arg = nullptr);
// The newest error, handed to the caller; NULL when empty.
std::unique_ptr<ErrorContext> pop_error();
void clear_errors();

// Scope that moves to a target stack every error the calling thread's stack
// gained during the scope (the newest ones, kept in order), logs
// "N error(s) claimed by <target>" and copies the thread's notes to the
// target. REQUIRES: the thread has a Tls record when the scope begins.
class ErrorClaim {
 public:
  explicit ErrorClaim(ErrorStack& target);
  ~ErrorClaim();  // never throws
  ErrorClaim(const ErrorClaim&) = delete;
  ErrorClaim& operator=(const ErrorClaim&) = delete;

 private:
  ErrorStack& m_target;
  int m_start_size;
};

// One ErrorContext carried through an exception. what() is "client_error".
class client_error : public std::runtime_error {
 public:
  client_error(int code, const char* arg = nullptr);
  client_error(int code, int argc, const char* const* argv);
  explicit client_error(const ErrorContext& context);

  ErrorContext& context() { return m_context; }
  const ErrorContext& context() const { return m_context; }
  // The context's text, no tag.
  virtual const char* message();

 private:
  ErrorContext m_context;
};

// A failed internal assertion. what() is "demand_error"; message() is the
// full text "demand '<cond>' failed: <msg> in '<func>' in file '<file>' at
// line N, build <build> (<date>)".
class demand_error : public std::runtime_error {
 public:
  // Stores the values and logs the full text twice: " demand_error: ..." to
  // the thread's log (stderr without a Tls record) and at event-log level 2.
  demand_error(const char* file, const char* function, const char* date,
               int line, const char* condition, const char* message);

  int line() const { return m_line; }
  const std::string& file() const { return m_file; }
  const std::string& function() const { return m_function; }
  const std::string& build_date() const { return m_date; }
  const std::string& condition() const { return m_condition; }
  const std::string& message_text() const { return m_message; }
  virtual const char* message() const { return m_full.c_str(); }

 private:
  int m_line;
  std::string m_file;
  std::string m_function;
  std::string m_date;
  std::string m_condition;
  std::string m_message;
  std::string m_full;
};

// Throws demand_error; never returns. NULL texts count as empty.
[[noreturn]] void demand_failed(const char* file, const char* function,
                                const char* date, int line,
                                const char* condition, const char* message);

// When condition is false, logs "expectation failed: <message>" ("undefined"
// for NULL) at event-log level 2. Returns condition; never throws.
bool expect(bool condition, const char* message = nullptr);

// Demand assertions. The function is named by __func__ unless given.
#define DEMAND(cond)                                                     \
  ((cond) ? static_cast<void>(0)                                         \
          : demand_failed(__FILE__, __func__, __DATE__, __LINE__, #cond, \
                          ""))
#define DEMAND_MSG(cond, msg)                                            \
  ((cond) ? static_cast<void>(0)                                         \
          : demand_failed(__FILE__, __func__, __DATE__, __LINE__, #cond, \
                          (msg)))
#define DEMAND_IN(func, cond, msg)                                       \
  ((cond) ? static_cast<void>(0)                                         \
          : demand_failed(__FILE__, (func), __DATE__, __LINE__, #cond,   \
                          (msg)))
// Unconditional failure with an empty condition text.
#define DEMAND_FAILED(msg) \
  demand_failed(__FILE__, __func__, __DATE__, __LINE__, "", (msg))

// ---------------------------------------------------------------- boundary

// For the catch (...) of a boundary (the shell's event-loop guard, a
// thread's completion): the exception being handled becomes an error on the
// calling thread's stack. A client_error gives its context, a demand_error
// error 1502 with its text, std::bad_alloc error 1501 "out of memory", any
// other exception error 1501 with its what() (or "unknown exception").
// Never throws; without a Tls record the error is logged instead.
// REQUIRES: called inside a catch block.
void push_current_exception() noexcept;

// Runs f at a boundary: true when it returned normally, otherwise false with
// its exception on the thread's stack (push_current_exception).
template <class F>
bool run_at_boundary(F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    push_current_exception();
    return false;
  }
}

#endif  // QUARNEL_CORE_ERRORCONTEXT_H_
