#include "client/kd/docs/KDAutosave.h"

#include <algorithm>
#include <chrono>

#include "client/kd/text/AppSettings.h"
#include "client/kd/ui/InputHooks.h"
#include "client/kd/docs/KDDoc.h"
#include "client/kd/docs/KDHead.h"
#include "core/tls.h"

CKDAutosaveCheck::CKDAutosaveCheck(Clock clock, IdleCounter idle)
    : m_clock(std::move(clock)), m_idle(std::move(idle)) {
  if (!m_clock) {
    m_clock = [] {
      return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    };
  }
  if (!m_idle) m_idle = [] { return GetMsSinceLastInput(); };
  m_timer.setInterval(kTickMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    if (CKDDoc* doc = m_document ? m_document() : nullptr) CheckAutosave(*doc);
  });
}

void CKDAutosaveCheck::CheckAutosave(CKDDoc& doc) {
  // A page field typed into and left alone is a change too: once the user
  // pauses it goes into the document, so that the checkpoint keeps it. (A
  // cell editor stays open.)
  if (m_idle() > theAppSettings().autosave_after_idle) {
    std::vector<CKDView*> views = doc.views();
    for (CKDView* v : views)
      if (auto head = dynamic_cast<CKDHead*>(v)) head->CommitEdits();
  }
  if (!doc.NeedsAutosave()) {
    m_noticed = 0;
    return;
  }
  // 0 means "not noticed", so a clock that starts at 0 counts from 1.
  int64_t now = std::max<int64_t>(m_clock(), 1);
  if (m_noticed == 0) {
    thread_log() << "kd: doc noticed dirty at " << static_cast<long long>(now) << "\n";
    m_noticed = now;
    return;
  }
  if (doc.IsAutosaveDue(now - m_noticed, m_idle())) {
    m_noticed = 0;
    doc.Autosave();
  }
}

void CKDAutosaveCheck::Start(std::function<CKDDoc*()> document) {
  m_document = std::move(document);
  m_timer.start();
}

void CKDAutosaveCheck::Stop() {
  m_timer.stop();
  m_document = nullptr;
}

bool AutosaveDueAfter(int64_t ms_since_dirty, int64_t ms_since_input, int64_t idle_limit,
                      int64_t any_limit) {
  return ms_since_input > idle_limit || ms_since_dirty > any_limit;
}
