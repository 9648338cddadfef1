#include "core/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>

#include "core/tls.h"

static_assert(RegexMatch::kNoMatch == PCRE2_ERROR_NOMATCH);
static_assert(Regex::kCaseless == PCRE2_CASELESS);

// The header's opaque types are PCRE2's, by pointer only.
namespace {
pcre2_match_data* raw(RegexMatch::Data* p) {
  return reinterpret_cast<pcre2_match_data*>(p);
}
pcre2_code* raw(Regex::Code* p) { return reinterpret_cast<pcre2_code*>(p); }
pcre2_match_context* raw(Regex::Context* p) {
  return reinterpret_cast<pcre2_match_context*>(p);
}
}  // namespace

void RegexMatch::Free::operator()(Data* p) const {
  pcre2_match_data_free(raw(p));
}
void Regex::FreeCode::operator()(Code* p) const { pcre2_code_free(raw(p)); }
void Regex::FreeContext::operator()(Context* p) const {
  pcre2_match_context_free(raw(p));
}

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer));
}

// The match limit of the e-mail check: a valid address of a few hundred
// characters needs a few thousand steps; the pattern is linear, so the
// limit only ever cuts short inputs far longer than any address.
constexpr uint32_t kEmailMatchLimit = 100000;

}  // namespace

RegexMatch::RegexMatch()
    : m_data(reinterpret_cast<Data*>(pcre2_match_data_create(kPairs, nullptr))) {
  if (!m_data) throw std::bad_alloc();
}

std::string_view RegexMatch::group(int n) const {
  if (m_result < 0 || n < 0 || n >= kPairs) return {};
  if (m_result > 0 && n >= m_result) return {};
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(raw(m_data.get()));
  const PCRE2_SIZE begin = ov[2 * n], end = ov[2 * n + 1];
  if (begin == PCRE2_UNSET || end < begin || end > m_subject.size()) return {};
  return std::string_view(m_subject).substr(begin, end - begin);
}

Regex::Regex(std::string_view pattern, uint32_t options, bool study,
             uint32_t match_limit) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  m_code.reset(reinterpret_cast<Code*>(pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
      options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr)));
  if (!m_code)
    throw std::runtime_error(pcre2_message(error) + " at offset " +
                             std::to_string(offset));
  if (study) {
    const int rc = pcre2_jit_compile(raw(m_code.get()), PCRE2_JIT_COMPLETE);
    // JIT is only a speed-up: without it (no JIT on this platform, or no
    // executable memory under a hardened kernel) the interpreter runs the
    // same pattern under the same limits.
    if (rc == 0)
      m_jit = true;
    else if (rc != PCRE2_ERROR_JIT_BADOPTION && rc != PCRE2_ERROR_NOMEMORY)
      throw std::runtime_error(pcre2_message(rc));
  }
  m_context.reset(reinterpret_cast<Context*>(pcre2_match_context_create(nullptr)));
  if (!m_context) throw std::bad_alloc();
  pcre2_set_match_limit(raw(m_context.get()), match_limit);
  pcre2_set_depth_limit(raw(m_context.get()), match_limit);
}

namespace {
bool judge(int rc) {
  // 0: matched, but the vector had no room for every group.
  if (rc >= 0) return true;
  if (rc != PCRE2_ERROR_NOMATCH) {
    std::string line = "core: regex match failed: " + pcre2_message(rc) + "\n";
    log_or_stderr(line);
  }
  return false;
}
}  // namespace

bool Regex::match(RegexMatch& match, std::string_view subject,
                  uint32_t options) const {
  match.m_subject.assign(subject);
  match.m_result = pcre2_match(
      raw(m_code.get()), reinterpret_cast<PCRE2_SPTR>(match.m_subject.data()),
      match.m_subject.size(), 0, options, raw(match.m_data.get()),
      raw(m_context.get()));
  return judge(match.m_result);
}

bool Regex::matches(std::string_view subject, uint32_t options) const {
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  if (data == nullptr) throw std::bad_alloc();
  int rc = pcre2_match(raw(m_code.get()),
                       reinterpret_cast<PCRE2_SPTR>(subject.data()),
                       subject.size(), 0, options, data, raw(m_context.get()));
  pcre2_match_data_free(data);
  return judge(rc);
}

bool is_email_address(std::string_view text) {
  // Each label's run is bounded by characters the next part cannot take,
  // so there is one way to match and backtracking stays linear.
  static const Regex pattern(
      R"(\A[0-9a-zA-Z](?:[-.\w+]*[0-9a-zA-Z])?@)"
      R"((?:[0-9a-zA-Z](?:[-\w]*[0-9a-zA-Z])?\.)+[a-zA-Z]{2,63}\z)",
      0, true, kEmailMatchLimit);
  return pattern.matches(text);
}
