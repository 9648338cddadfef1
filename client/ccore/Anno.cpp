/*
 * Links senders to listeners and delivers announcements synchronously, even when handlers join,
 * leave or destroy objects meanwhile. announce() walks m_listeners by index under a PassGuard;
 * while a guard exists, leaving only empties an entry and joining waits in m_joining. When the
 * outermost guard ends, settle() applies both. Each link has two halves, the sender's entry and
 * the listener's m_sender, and whichever side goes first clears the other's.
 */
#include "client/ccore/Anno.h"

#include <algorithm>

#include "core/ErrorContext.h"

AnnoListener anno_discarder;

AnnoListener::~AnnoListener() {
  if (this != &anno_discarder) listen_to(nullptr);
}

void AnnoListener::listen_to(AnnoSender* sender, AnnoRank rank) {
  if (sender == m_sender) return;
  if (m_sender != nullptr) {
    AnnoSender* old = m_sender;
    m_sender = nullptr;
    old->drop_listener(this);
  }
  // m_sender is set only after the sender has taken the listener, so a refused join leaves this
  // one unlinked.
  if (sender != nullptr && sender->add_listener(this, rank)) m_sender = sender;
}

void AnnoListener::handle(const Anno&) {}

// Ends a delivery however it leaves (a handler may throw), unless the
// sender went meanwhile.
class AnnoSender::PassGuard {
 public:
  explicit PassGuard(const AnnoSender& sender)
      : m_sender(sender), m_pass{sender.m_passes, false} {
    // Makes this the innermost pass; the previous one was saved as outer.
    sender.m_passes = &m_pass;
  }
  ~PassGuard() {
    // Must come first: once the sender is gone, m_sender refers to a destroyed object.
    if (m_pass.sender_gone) return;
    m_sender.m_passes = m_pass.outer;
    // Nested passes leave the tidying to the outermost, whose loop still indexes m_listeners.
    if (m_pass.outer == nullptr && m_sender.m_untidy) m_sender.settle();
  }
  PassGuard(const PassGuard&) = delete;
  PassGuard& operator=(const PassGuard&) = delete;
  bool sender_gone() const { return m_pass.sender_gone; }

 private:
  const AnnoSender& m_sender;
  Pass m_pass;
};

AnnoSender::~AnnoSender() {
  // Nested deliveries each have their own Pass, so all of them must be told to stop.
  for (Pass* p = m_passes; p != nullptr; p = p->outer) p->sender_gone = true;
  for (auto* list : {&m_listeners, &m_joining})
    for (const Entry& e : *list)
      if (e.listener != nullptr) e.listener->m_sender = nullptr;
}

void AnnoSender::insert_ranked(std::vector<Entry>& list, Entry entry) {
  // upper_bound places an entry after its equals: a new kView among {kView, kView, kOwner} lands
  // at index 2.
  auto at = std::upper_bound(list.begin(), list.end(), entry.rank,
                             [](AnnoRank r, const Entry& e) { return r < e.rank; });
  list.insert(at, entry);
}

bool AnnoSender::add_listener(AnnoListener* listener, AnnoRank rank) {
  DEMAND(listener != nullptr);
  // Emptied entries are not counted, so a kOne sender can take a replacement during a delivery.
  DEMAND(m_fanout == Fanout::kMany || listener_count() == 0);
  for (auto* list : {&m_listeners, &m_joining})
    for (const Entry& e : *list) DEMAND(e.listener != listener);
  if (m_passes != nullptr) {
    m_joining.push_back({listener, rank});
    m_untidy = true;
  } else {
    insert_ranked(m_listeners, {listener, rank});
  }
  return true;
}

void AnnoSender::drop_listener(AnnoListener* listener) {
  DEMAND(listener != nullptr);
  for (auto* list : {&m_listeners, &m_joining}) {
    auto it = std::find_if(list->begin(), list->end(),
                           [listener](const Entry& e) { return e.listener == listener; });
    if (it == list->end()) continue;
    // Erasing would shift entries under the running loop. m_joining is not walked by announce(),
    // so its entries can go at once.
    if (m_passes != nullptr && list == &m_listeners) {
      it->listener = nullptr;
      m_untidy = true;
    } else {
      list->erase(it);
    }
    if (listener->m_sender == this) listener->m_sender = nullptr;
    return;
  }
}

AnnoListener* AnnoSender::listener() const {
  for (const Entry& e : m_listeners)
    if (e.listener != nullptr) return e.listener;
  return m_joining.empty() ? &anno_discarder : m_joining.front().listener;
}

int AnnoSender::listener_count() const {
  int n = static_cast<int>(m_joining.size());
  for (const Entry& e : m_listeners) n += e.listener != nullptr;
  return n;
}

void AnnoSender::settle() const {
  m_untidy = false;
  // Empty entries go first; the waiting ones then join in order, which keeps the order within a
  // rank.
  std::erase_if(m_listeners, [](const Entry& e) { return e.listener == nullptr; });
  for (const Entry& e : m_joining) insert_ranked(m_listeners, e);
  m_joining.clear();
}

void AnnoSender::announce(const Anno& anno) const {
  PassGuard pass(*this);
  // The entries stay where they are while this runs (see m_listeners), so
  // the size read once holds; a handler may destroy any listener or this
  // sender, and neither is touched once gone.
  const size_t n = m_listeners.size();
  for (size_t i = 0; i < n; ++i) {
    AnnoListener* listener = m_listeners[i].listener;
    if (listener == nullptr) continue;
    listener->handle(anno);
    // Checked before the loop reads m_listeners again, which went with the sender.
    if (pass.sender_gone()) return;
  }
}

void AnnoSender::announce(std::int32_t code, std::int32_t a1, std::int32_t a2,
                          std::int32_t a3) const {
  Anno anno{code, a1, a2, a3};
  announce(anno);
}
