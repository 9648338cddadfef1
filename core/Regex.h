// Regex.h: regular expressions on PCRE2, and the e-mail address check.
//
// A Regex is one compiled pattern, always in UTF mode (text is UTF-8; a
// subject that is not valid UTF-8 still matches where it can). With the
// study flag the pattern is also JIT-compiled. Every match runs under a
// match limit, so that a pattern that backtracks badly gives up instead of
// stalling the program: a match that hits a limit counts as no match and
// is logged.
//
// Threads: a Regex is immutable after construction and may be matched from
// several threads at once, each with its own RegexMatch. A RegexMatch
// belongs to one thread at a time.
//
// PCRE2's own header stays in Regex.cpp: this header is read by every file
// that filters or sorts a table, and the few PCRE2 values callers need are
// named here.

#ifndef QUARNEL_CORE_REGEX_H_
#define QUARNEL_CORE_REGEX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The result of one Regex::match: the subject (a copy), PCRE2's result code
// and the offsets of the whole match and of the first two groups.
class RegexMatch {
 public:
  static constexpr int kPairs = 3;
  // PCRE2_ERROR_NOMATCH.
  static constexpr int kNoMatch = -1;

  RegexMatch();
  RegexMatch(const RegexMatch&) = delete;
  RegexMatch& operator=(const RegexMatch&) = delete;

  const std::string& subject() const { return m_subject; }
  // PCRE2's code: > 0 groups set + 1; 0 matched but more groups than kept;
  // kNoMatch; another negative value for an error.
  int result() const { return m_result; }
  bool matched() const { return m_result >= 0; }
  // Group n (0 the whole match) as a view into subject(); empty when the
  // group did not take part or n is outside 0..kPairs-1.
  std::string_view group(int n) const;

 private:
  friend class Regex;
 public:
  struct Data;  // PCRE2's match data, opaque here

 private:
  struct Free {
    void operator()(Data* p) const;
  };

  std::string m_subject;
  int m_result = kNoMatch;
  std::unique_ptr<Data, Free> m_data;
};

class Regex {
 public:
  // Backtracking steps a match may take before it gives up.
  static constexpr uint32_t kDefaultMatchLimit = 1000000;
  // Compile options (PCRE2's values).
  static constexpr uint32_t kCaseless = 0x00000008u;  // PCRE2_CASELESS

  // Compiles the pattern with PCRE2 compile options (kCaseless, ...)
  // added to PCRE2_UTF. With `study` it is JIT-compiled as well; where the
  // platform has no JIT, or cannot map executable memory for it, the
  // interpreter is used (jit() false). A pattern that does not
  // compile throws std::runtime_error with PCRE2's message and offset.
  explicit Regex(std::string_view pattern, uint32_t options = 0,
                 bool study = false,
                 uint32_t match_limit = kDefaultMatchLimit);
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Matches the whole subject from its start with PCRE2 match options;
  // `match` keeps the subject, the result code and the offsets. True when
  // the pattern matched (also when there were more groups than kept).
  // Hitting a limit and other errors count as no match and are logged.
  bool match(RegexMatch& match, std::string_view subject,
             uint32_t options = 0) const;
  // The same without keeping the result.
  bool matches(std::string_view subject, uint32_t options = 0) const;

  bool jit() const { return m_jit; }

 public:
  // PCRE2's compiled code and match context, opaque here.
  struct Code;
  struct Context;

 private:
  struct FreeCode {
    void operator()(Code* p) const;
  };
  struct FreeContext {
    void operator()(Context* p) const;
  };

  std::unique_ptr<Code, FreeCode> m_code;
  std::unique_ptr<Context, FreeContext> m_context;
  bool m_jit = false;
};

// Whether the text is an e-mail address: a local part of letters, digits,
// "_", "-", "." and "+" that begins and ends with a letter or digit, "@",
// one or more domain labels (letters, digits, "_", "-"; beginning and
// ending with a letter or digit) each followed by ".", and a top-level
// domain of 2 to 63 ASCII letters. Answers in linear time on any input.
bool is_email_address(std::string_view text);

#endif  // QUARNEL_CORE_REGEX_H_
