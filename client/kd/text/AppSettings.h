// AppSettings: the most-used settings, loaded at start-up and saved at
// exit; and the remembered answers of rememberable warning boxes.
//
// Threads: user-interface thread.

#ifndef QUARNEL_CLIENT_KD_TEXT_APPSETTINGS_H_
#define QUARNEL_CLIENT_KD_TEXT_APPSETTINGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/ccore/timemaker.h"

class Config;
class CRegConfig;

struct AppSettings {
  int view_state_max = 5;
  std::string template_date_fmt = "mm/dd/yyyy";
  CompiledFormat template_date_compiled{};  // the default's when refused
  int dragout_margin_x = 20;
  int dragout_margin_y = 10;
  int autosave_after_idle = 2000;   // ms
  int autosave_after_any = 30000;   // ms
  int double_click_time = 400;      // ms, read at load, never stored

  // Reads the six stored values from config's "Settings", compiles the date
  // format and reads the double-click time.
  void Load(Config& config);
  // Writes the six stored values back.
  void Save(Config& config) const;
};

// The application's one record.
AppSettings& theAppSettings();

// A remembered answer: expiry in seconds since 1970 (0 for ever, 1 for this
// run only) and the answer text.
struct Assumption {
  int64_t expiry = 0;
  std::string answer;

  // "expiry,answer" with the expiry in 64-bit decimal.
  std::string Format() const;
  // The expiry is the decimal number after any commas at the start, up to
  // the next comma; the answer everything after that comma. False (and
  // *this unchanged) when either is empty or the expiry is not a number.
  bool Parse(std::string_view text);
};

// How long RememberWarningAnswer keeps an answer.
enum WarningMemory : int {
  kRememberAlways = 0,
  kRememberToday = 1,    // up to today 23:59:59 local time
  kRememberThisRun = 2,
  kRememberMinute = 3,   // 60 seconds
};

// "Warning %d".
std::string WarningValueName(unsigned id);

// The remembered answers: a map read lazily from the "Warnings" section and
// written through to it.
class WarningAnswers {
 public:
  using Clock = std::function<int64_t()>;  // seconds since 1970
  // REQUIRES: config outlives this object. Without a clock, the system's.
  explicit WarningAnswers(CRegConfig& config, Clock clock = {});
  WarningAnswers(const WarningAnswers&) = delete;
  WarningAnswers& operator=(const WarningAnswers&) = delete;

  void Remember(unsigned id, std::string_view answer, int mode);
  // True with the answer when one is remembered and has not expired; an
  // expired one is forgotten.
  bool Recall(unsigned id, std::string& answer);
  void Forget(unsigned id);

 private:
  int64_t now() const;

  CRegConfig& config_;
  Clock clock_;
  std::unordered_map<unsigned, Assumption> answers_;
};

// The application's answers, over GetRegConfig().
WarningAnswers& theWarningAnswers();
void RememberWarningAnswer(unsigned id, std::string_view answer, int mode);
bool RecallWarningAnswer(unsigned id, std::string& answer);
void ForgetWarningAnswer(unsigned id);

#endif  // QUARNEL_CLIENT_KD_TEXT_APPSETTINGS_H_
