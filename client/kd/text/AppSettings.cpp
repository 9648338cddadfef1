/*
 * Moves typed settings between the configuration and memory, and remembers answers to warnings
 * until they expire. GetSetting reads the configuration on each call, while AppSettings holds
 * values that Load fills and Save writes back. WarningAnswers keeps answers in a map backed by the
 * configuration: Remember writes both, Recall tries the map first, and Forget clears both.
 */
#include "client/kd/text/AppSettings.h"

#include <charconv>
#include <ctime>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "platform/GuiMetrics.h"

namespace {

int read(Config& c, const IntSetting& s) { return c.get_int(s.section, s.key, s.def); }
void write(Config& c, const IntSetting& s, int v) { c.set_int(s.section, s.key, v); }

}  // namespace

int GetSetting(const IntSetting& s) { return read(get_config(), s); }
bool GetSetting(const BoolSetting& s) {
  return get_config().get_bool(s.section, s.key, s.def);
}
// A stored value wins even when it is empty. Otherwise a nonzero def_id picks a string-table text,
// and def is used only when def_id is 0.
std::string GetSetting(const TextSetting& s) {
  std::optional<std::string> v = get_config().get_string_copy(s.section, s.key);
  if (v) return *v;
  if (s.def_id != 0) {
    const char* text = LoadString(s.def_id);
    return text != nullptr ? text : "";
  }
  return s.def;
}

void AppSettings::Load(Config& config) {
  using namespace settings;
  view_state_max = read(config, kViewStateMax);
  dragout_margin_x = read(config, kDragoutMarginX);
  dragout_margin_y = read(config, kDragoutMarginY);
  autosave_after_idle = read(config, kAutosaveAfterIdle);
  autosave_after_any = read(config, kAutosaveAfterAny);
  std::optional<std::string> fmt = config.get_string_copy(
      kTemplateDateFmt.section, kTemplateDateFmt.key, kTemplateDateFmt.def);
  template_date_fmt = fmt.value_or(kTemplateDateFmt.def);
  // A format that doesn't compile is replaced only in the compiled form; template_date_fmt keeps
  // the stored text, so Save writes it back unchanged.
  if (!compile_datetime_format(template_date_compiled, template_date_fmt))
    compile_datetime_format(template_date_compiled, kTemplateDateFmt.def);
  // This comes from the platform, not from config, so Save leaves it out.
  double_click_time = double_click_time_ms();
}

void AppSettings::Save(Config& config) const {
  using namespace settings;
  write(config, kDragoutMarginX, dragout_margin_x);
  write(config, kDragoutMarginY, dragout_margin_y);
  write(config, kAutosaveAfterIdle, autosave_after_idle);
  write(config, kAutosaveAfterAny, autosave_after_any);
  write(config, kViewStateMax, view_state_max);
  config.set_string(kTemplateDateFmt.section, kTemplateDateFmt.key,
                    template_date_fmt);
}

AppSettings& theAppSettings() {
  static AppSettings settings;
  return settings;
}

std::string Assumption::Format() const {
  return std::to_string(expiry) + "," + answer;
}

// Splits at the first comma after any leading ones, so the answer may itself contain commas:
// ",0,yes,no" gives expiry 0 and answer "yes,no". An empty answer or a number that is malformed or
// overflows returns false and leaves the object unchanged.
bool Assumption::Parse(std::string_view text) {
  size_t start = text.find_first_not_of(',');
  if (start == std::string_view::npos) return false;
  size_t comma = text.find(',', start);
  if (comma == std::string_view::npos || comma + 1 == text.size()) return false;
  std::string_view number = text.substr(start, comma - start);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  expiry = value;
  answer = std::string(text.substr(comma + 1));
  return true;
}

std::string WarningValueName(unsigned id) {
  return "Warning " + std::to_string(id);
}

WarningAnswers::WarningAnswers(CRegConfig& config, Clock clock)
    : config_(config), clock_(std::move(clock)) {}

int64_t WarningAnswers::now() const {
  return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

// Expiry 0 and 1 are markers that Recall never compares with the clock; other values are the last
// second at which the answer still holds.
void WarningAnswers::Remember(unsigned id, std::string_view answer, int mode) {
  Assumption a;
  a.answer = std::string(answer);
  int64_t t = now();
  switch (mode) {
    case kRememberAlways:
      a.expiry = 0;
      break;
    case kRememberToday: {
      std::time_t tt = static_cast<std::time_t>(t);
      std::tm local{};
      localtime_r(&tt, &local);
      local.tm_hour = 23;
      local.tm_min = 59;
      local.tm_sec = 59;
      // Lets mktime work out whether daylight saving applies at the end of the day, which may
      // differ from now.
      local.tm_isdst = -1;
      a.expiry = static_cast<int64_t>(std::mktime(&local));
      break;
    }
    case kRememberThisRun:
      a.expiry = 1;
      break;
    default:
      // Any other mode keeps the answer for 60 seconds.
      a.expiry = t + 60;
      break;
  }
  answers_[id] = a;
  // An answer for this run lives only in the map. The empty string overwrites any earlier stored
  // answer, and Recall treats it as none after a restart.
  config_.set_string(settings::kWarningsSection, WarningValueName(id),
                     mode == kRememberThisRun ? std::string() : a.Format());
}

bool WarningAnswers::Recall(unsigned id, std::string& answer) {
  auto it = answers_.find(id);
  if (it == answers_.end()) {
    std::optional<std::string> text =
        config_.get_string_copy(settings::kWarningsSection, WarningValueName(id));
    Assumption a;
    if (!text || text->empty() || !a.Parse(*text)) return false;
    it = answers_.emplace(id, std::move(a)).first;
  }
  const Assumption& a = it->second;
  // The limit is inclusive: an answer given at 1000 with the 60-second mode still holds at 1060
  // and lapses at 1061.
  if (a.expiry == 0 || a.expiry == 1 || a.expiry >= now()) {
    answer = a.answer;
    return true;
  }
  // Forget erases the entry that a refers to, so a must not be used after this call.
  Forget(id);
  return false;
}

void WarningAnswers::Forget(unsigned id) {
  answers_.erase(id);
  // Without this removal, the next Recall would load the answer from the configuration again.
  config_.remove(settings::kWarningsSection, WarningValueName(id));
}

WarningAnswers& theWarningAnswers() {
  static WarningAnswers answers(GetRegConfig());
  return answers;
}

void RememberWarningAnswer(unsigned id, std::string_view answer, int mode) {
  theWarningAnswers().Remember(id, answer, mode);
}
bool RecallWarningAnswer(unsigned id, std::string& answer) {
  return theWarningAnswers().Recall(id, answer);
}
void ForgetWarningAnswer(unsigned id) { theWarningAnswers().Forget(id); }
