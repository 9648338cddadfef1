// The automatic checkpoint protocol, as the frame of a document runs it:
// once a second it asks the document whether an autosave is needed; the
// first tick that finds it needed only notes the time, and each later tick
// asks the document whether the save is due (from the time since the
// change was noticed and the time since the user's last input) and saves.
// While the user pauses, the head's page fields are committed first.
//
// The clock and the idle counter are seams, so that tests drive the ticks.
//
// Ownership: the frame owns its check; the check points at no document
// between ticks. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDAUTOSAVE_H_
#define QUARNEL_CLIENT_KD_DOCS_KDAUTOSAVE_H_

#include <cstdint>
#include <functional>

#include <QTimer>

class CKDDoc;

class CKDAutosaveCheck {
 public:
  static constexpr int kTickMs = 1000;

  // Milliseconds on a monotonic clock; milliseconds since the last input.
  using Clock = std::function<int64_t()>;
  using IdleCounter = std::function<int64_t()>;
  // Empty seams take steady_clock and the shell's input tracker.
  explicit CKDAutosaveCheck(Clock clock = {}, IdleCounter idle = {});
  CKDAutosaveCheck(const CKDAutosaveCheck&) = delete;
  CKDAutosaveCheck& operator=(const CKDAutosaveCheck&) = delete;

  // One tick for the frame's document.
  void CheckAutosave(CKDDoc& doc);
  // The tick at which the change was noticed; 0 when none is.
  int64_t noticed() const { return m_noticed; }

  // Ticks every kTickMs over whatever document the function answers
  // (NULL: the tick is skipped).
  void Start(std::function<CKDDoc*()> document);
  void Stop();

 private:
  Clock m_clock;
  IdleCounter m_idle;
  int64_t m_noticed = 0;
  QTimer m_timer;
  std::function<CKDDoc*()> m_document;
};

// The list document's rule: due when more than idle_limit ms passed since
// the last input or more than any_limit ms since the change was noticed.
bool AutosaveDueAfter(int64_t ms_since_dirty, int64_t ms_since_input, int64_t idle_limit,
                      int64_t any_limit);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDAUTOSAVE_H_
