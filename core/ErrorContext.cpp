/*
 * Numbers errors, turns them into text and keeps them in stacks ordered by creation, one of which
 * belongs to the current thread. A new error context takes a process-wide serial and logs itself;
 * a stack inserts by that serial, so errors moved between stacks keep their order of origin.
 * Errors reach the thread's stack directly through add_error and set_error, or as exceptions that
 * push_current_exception converts at a boundary. Failed demands throw and failed expectations
 * return false; both report through the logging hooks, guarded by a per-thread flag against
 * recursion.
 */
#include "core/ErrorContext.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/Tape.h"
#include "core/hooks.h"
#include "core/tls.h"

namespace {

// Shared by all threads, hence atomic: two contexts made at the same time still get different
// serials.
std::atomic<int> g_next_serial{1};

int next_serial() { return g_next_serial.fetch_add(1); }

// Set while a demand failure or a failed expectation is being logged, so
// that a failure inside the logging goes to stderr instead of recursing.
thread_local bool t_reporting = false;

// Holds the flag for one scope, also when the scope is left by an exception. It doesn't nest,
// because the destructor clears the flag unconditionally; users test t_reporting first and create
// a guard only when it is false.
struct Reporting {
  Reporting() { t_reporting = true; }
  ~Reporting() { t_reporting = false; }
};

void to_stderr(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// ------------------------------------------------------------ ErrorContext

ErrorContext::ErrorContext(int code, int argc, const char* const* argv)
    : m_code(code) {
  // The count and the pointer must agree: no arguments means 0 and a null pointer, so an empty but
  // non-null array is refused. This runs before the loop reads argv.
  if ((argc == 0) != (argv == nullptr) || argc < 0)
    demand_failed(__FILE__, "ErrorContext::ErrorContext", __DATE__, __LINE__,
                  "(m_errorargc==0) == (m_errorargv==NULL)", "");
  m_args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    // A null argument is kept as an absent entry rather than skipped, so the later ones keep their
    // positions: with {"a", NULL, "c"}, "c" is still the third.
    if (argv[i] != nullptr)
      m_args.emplace_back(argv[i]);
    else
      m_args.emplace_back(std::nullopt);
  }
  // The serial must be drawn before log(), which prints it.
  m_serial = next_serial();
  log("creating");
}

// Records one argument even when arg is null, so argc() is 1 here. ErrorStack::add takes the other
// constructor for a null arg and gets 0.
ErrorContext::ErrorContext(int code, const char* arg) : m_code(code) {
  if (arg != nullptr)
    m_args.emplace_back(arg);
  else
    m_args.emplace_back(std::nullopt);
  m_serial = next_serial();
  log("creating");
}

// Takes a serial but writes no "creating" line.
ErrorContext::ErrorContext(Quiet) : m_serial(next_serial()) {}

// A copy keeps the serial, so it sorts to the place of the original and is recognisable in the log
// as the same error. The cached template and text are left out, as get_text rebuilds them on
// demand, and no "creating" line is written.
ErrorContext::ErrorContext(const ErrorContext& other)
    : m_code(other.m_code),
      m_serial(other.m_serial),
      m_args(other.m_args),
      m_server_text(other.m_server_text),
      m_explanation(other.m_explanation) {}

ErrorContext::~ErrorContext() = default;

// Null means either an index out of range or an argument that was itself null; compare with argc()
// to tell them apart.
const char* ErrorContext::arg(int i) const {
  if (i < 0 || i >= argc() || !m_args[i]) return nullptr;
  return m_args[i]->c_str();
}

const char* ErrorContext::explanation() const {
  return m_explanation ? m_explanation->c_str() : nullptr;
}

const char* ErrorContext::server_text() const {
  return m_server_text ? m_server_text->c_str() : nullptr;
}

// Picks the wording in three steps: the format registered for the code, else the server's own
// text, else a generic line. A result built in m_text is overwritten by the next call, so copy it
// if it must last.
const char* ErrorContext::get_text(const char* tag) {
  if (!m_template) {
    std::optional<std::string> format = get_error_format(m_code);
    if (format) {
      m_template = std::move(format);
    } else if (m_server_text && !m_server_text->empty()) {
      // Server text bypasses the template, so a percent sign in it isn't taken for an argument
      // placeholder. It is escaped as HTML only when a tag is given.
      if (tag == nullptr) return m_server_text->c_str();
      m_text = html_escape(*m_server_text);
      return m_text.c_str();
    } else {
      // Builds a template with one placeholder per argument: code 21 with two arguments gives
      // "Error 21 (%1) (%2)", which is then filled in below like a registered format.
      std::string t = "Error " + std::to_string(m_code);
      for (int i = 1; i <= argc(); ++i) t += " (%" + std::to_string(i) + ")";
      m_template = std::move(t);
    }
  }
  std::vector<const char*> argv;
  argv.reserve(m_args.size());
  for (const auto& a : m_args) argv.push_back(a ? a->c_str() : nullptr);
  OutTape tape;
  tape.putwithargs(m_template->c_str(), argc(),
                   argv.empty() ? nullptr : argv.data(), tag);
  m_text = tape.take();
  return m_text.c_str();
}

void ErrorContext::log(const char* word) {
  std::string line;
  if (word != nullptr && *word != '\0') {
    line += word;
    line += ' ';
  }
  line += "error (#" + std::to_string(m_serial) + ") code " +
          std::to_string(m_code) + " - ";
  line += get_text();
  if (!m_args.empty()) {
    line += " (";
    // An absent argument leaves its place empty between the commas, as in "(a,,c)".
    for (std::size_t i = 0; i < m_args.size(); ++i) {
      if (i > 0) line += ',';
      if (m_args[i]) line += *m_args[i];
    }
    line += ')';
  }
  line += '\n';
  log_or_stderr(line);
}

// -------------------------------------------------------------- ErrorStack

ErrorStack::ErrorStack() = default;
ErrorStack::~ErrorStack() = default;

void ErrorStack::set_name(std::string_view name) { m_name = std::string(name); }

const char* ErrorStack::name() const {
  return m_name ? m_name->c_str() : "unknown";
}

// Keeps m_errors ascending by serial. With 4, 7, 9 on the stack, an 8 goes before the 9, and a
// copy of 7 goes before the existing 7, since the search stops at the first serial not smaller. A
// null context is a demand failure.
void ErrorStack::insert(std::unique_ptr<ErrorContext> context) {
  if (!context)
    demand_failed(__FILE__, "ErrorStack::insert", __DATE__, __LINE__, "",
                  "empty errorcontext added");
  int serial = context->serial();
  auto pos = std::find_if(m_errors.begin(), m_errors.end(),
                          [serial](const std::unique_ptr<ErrorContext>& e) {
                            return e->serial() >= serial;
                          });
  ErrorContext* added = pos == m_errors.end()
                            ? m_errors.emplace_back(std::move(context)).get()
                            : m_errors.insert(pos, std::move(context))->get();
  // Must go through added, because context was moved from above.
  if (m_verbose) added->log("adding");
}

void ErrorStack::add(int code, const char* arg) {
  if (arg != nullptr)
    insert(std::make_unique<ErrorContext>(code, arg));
  else
    insert(std::make_unique<ErrorContext>(code, 0, nullptr));
}

// Negative indexes count from the end: with three errors, -1 becomes 2, the newest, while -4
// becomes -1 and yields null.
ErrorContext* ErrorStack::get(int index) const {
  if (index < 0) index += size();
  if (index < 0 || index >= size()) return nullptr;
  return m_errors[static_cast<std::size_t>(index)].get();
}

int ErrorStack::last_code() const {
  return m_errors.empty() ? 0 : m_errors.back()->code();
}

// Ownership passes to the caller and later errors move down one index, which the loop in
// ErrorClaim's destructor relies on.
std::unique_ptr<ErrorContext> ErrorStack::take(int index) {
  if (index < 0) index += size();
  if (index < 0 || index >= size()) return nullptr;
  auto it = m_errors.begin() + index;
  std::unique_ptr<ErrorContext> e = std::move(*it);
  m_errors.erase(it);
  return e;
}

std::unique_ptr<ErrorContext> ErrorStack::take_first() { return take(0); }

std::unique_ptr<ErrorContext> ErrorStack::take_last() { return take(-1); }

void ErrorStack::clear() {
  m_errors.clear();
  m_notes.clear();
}

void ErrorStack::set_note(int index, std::string_view text) {
  if (index < 0)
    demand_failed(__FILE__, "ErrorStack::set_note", __DATE__, __LINE__,
                  "index >= 0", "");
  // Grows the list up to index; the slots skipped over stay absent, and note() returns null for
  // them just as for an index past the end.
  if (static_cast<std::size_t>(index) >= m_notes.size())
    m_notes.resize(static_cast<std::size_t>(index) + 1);
  m_notes[static_cast<std::size_t>(index)] = std::string(text);
}

void ErrorStack::set_note(int index, int value) {
  set_note(index, std::to_string(value));
}

const char* ErrorStack::note(int index) const {
  if (index < 0 || index >= note_count()) return nullptr;
  const auto& n = m_notes[static_cast<std::size_t>(index)];
  return n ? n->c_str() : nullptr;
}

// Moves every error and merges by serial, so the two stacks end up interleaved by age. Notes are
// copied, not moved: a note of other replaces the one at the same index here.
void ErrorStack::drain_from(ErrorStack& other) {
  // Without this test the loop would never end, since each error taken would be put back on the
  // same stack.
  if (&other == this) return;
  int moved = 0;
  while (auto e = other.take_first()) {
    insert(std::move(e));
    ++moved;
  }
  for (int i = 0; i < other.note_count(); ++i)
    if (const char* n = other.note(i)) set_note(i, n);
  if (moved > 0) {
    log_or_stderr("ccore: " + std::to_string(moved) +
                  " error(s) drained from '" + other.name() + "' to '" +
                  name() + "'\n");
  }
}

// ------------------------------------------------- the thread's own stack

ErrorStack& thread_errors() { return tls().errors(); }

bool no_errors() { return thread_errors().empty(); }

bool any_errors() { return !thread_errors().empty(); }

int last_error_code() { return thread_errors().last_code(); }

void set_error(std::unique_ptr<ErrorContext> context) {
  if (!context)
    demand_failed(__FILE__, "set_error", __DATE__, __LINE__, "",
                  "empty errorcontext added");
  thread_errors().insert(std::move(context));
}

void set_error(const ErrorContext& context) {
  thread_errors().insert(std::make_unique<ErrorContext>(context));
}

void add_error(int code, const char* arg) { thread_errors().add(code, arg); }

std::unique_ptr<ErrorContext> pop_error() { return thread_errors().take_last(); }

void clear_errors() { thread_errors().clear(); }

// -------------------------------------------------------------- ErrorClaim

ErrorClaim::ErrorClaim(ErrorStack& target)
    : m_target(target), m_start_size(thread_errors().size()) {}

// Moves the errors added since construction to the target. Nothing may escape a destructor, so
// failures are swallowed.
ErrorClaim::~ErrorClaim() {
  try {
    Tls* t = current_tls();
    if (t == nullptr) {
      to_stderr("error claim ended on a thread without a record");
      return;
    }
    ErrorStack& mine = t->errors();
    if (&mine == &m_target) return;
    // Clamped because errors may also have been popped in the scope: a start size of 4 and a
    // present size of 3 gives 0, not -1.
    int grown = std::max(0, mine.size() - m_start_size);
    // The newest errors are the ones raised during the scope.
    int start = mine.size() - grown;
    // The index stays at start because each take closes the gap. With 2 errors at the start and 5
    // now, take(2) runs three times and the two oldest remain.
    for (int i = 0; i < grown; ++i) m_target.insert(mine.take(start));
    log_or_stderr(std::to_string(grown) + " error(s) claimed by " +
                  m_target.name() + "\n");
    for (int i = 0; i < mine.note_count(); ++i)
      if (const char* n = mine.note(i)) m_target.set_note(i, n);
  } catch (...) {
  }
}

// ------------------------------------------------------------ client_error

client_error::client_error(int code, const char* arg)
    : std::runtime_error("client_error"), m_context(code, arg) {}

client_error::client_error(int code, int argc, const char* const* argv)
    : std::runtime_error("client_error"), m_context(code, argc, argv) {}

// Copies the context, so the serial is kept and the error isn't logged as created again.
client_error::client_error(const ErrorContext& context)
    : std::runtime_error("client_error"), m_context(context) {}

const char* client_error::message() { return m_context.get_text(); }

// ------------------------------------------------------------ demand_error

demand_error::demand_error(const char* file, const char* function,
                           const char* date, int line, const char* condition,
                           const char* message)
    : std::runtime_error("demand_error"),
      m_line(line),
      m_file(or_empty(file)),
      m_function(or_empty(function)),
      m_date(or_empty(date)),
      m_condition(or_empty(condition)),
      m_message(or_empty(message)) {
  std::string build;
  // A failing build lookup must not replace the demand failure being described.
  try {
    build = get_build_number();
  } catch (...) {
    build = "unknown";
  }
  m_full = "demand '" + m_condition + "' failed: " + m_message + " in '" +
           m_function + "' in file '" + m_file + "' at line " +
           std::to_string(m_line) + ", build " + build + " (" + m_date + ")";
  // A demand that fails while another failure is being logged goes to stderr only; m_full is
  // already complete, so the exception still carries its whole message.
  if (t_reporting) {
    to_stderr(" demand_error: " + m_full);
    return;
  }
  Reporting guard;
  log_or_stderr(" demand_error: " + m_full + "\n");
  try {
    syslog_sink(2, m_full);
  } catch (...) {
    to_stderr(" demand_error: " + m_full);
  }
}

// Reporting is done by the exception's constructor, so the failure is reported even if a caller
// catches and drops the exception.
[[noreturn]] void demand_failed(const char* file, const char* function,
                                const char* date, int line,
                                const char* condition, const char* message) {
  throw demand_error(file, function, date, line, condition, message);
}

// Unlike demand_failed, this lets the caller carry on: it reports the message and returns false.
bool expect(bool condition, const char* message) {
  if (condition) return true;
  std::string text = "expectation failed: ";
  text += message != nullptr ? message : "undefined";
  if (t_reporting) {
    to_stderr(text);
    return false;
  }
  Reporting guard;
  try {
    syslog_sink(2, text);
  } catch (...) {
    to_stderr(text);
  }
  return false;
}

// ---------------------------------------------------------------- boundary

void push_current_exception() noexcept {
  try {
    std::unique_ptr<ErrorContext> error;
    try {
      throw;
    } catch (const client_error& e) {
      // The specific types must be caught before std::exception, their base, or their code and
      // message would be lost. The copied context keeps its serial, so the error takes its place
      // by creation time.
      error = std::make_unique<ErrorContext>(e.context());
    } catch (const demand_error& e) {
      error = std::make_unique<ErrorContext>(kErrDemand, e.message());
    } catch (const std::bad_alloc&) {
      error = std::make_unique<ErrorContext>(kErrException, "out of memory");
    } catch (const std::exception& e) {
      error = std::make_unique<ErrorContext>(kErrException, e.what());
    } catch (...) {
      error = std::make_unique<ErrorContext>(kErrException, "unknown exception");
    }
    // A thread without a record has no stack to hold the error, so its text is logged instead.
    if (current_tls() != nullptr) {
      set_error(std::move(error));
    } else {
      log_or_stderr(std::string("core: error at a boundary: ") +
                    error->get_text() + "\n");
    }
  } catch (...) {
    // Reached when building or storing the error itself throws; a fixed text is used, as there may
    // be no memory to compose one.
    log_or_stderr("core: out of memory reporting an error\n");
  }
}
