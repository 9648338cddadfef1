#include "client/ccore/Anno.h"

#include "core/ErrorContext.h"

AnnoListener anno_discarder;

AnnoListener::~AnnoListener() {
  if (this != &anno_discarder) listen_to(nullptr);
}

void AnnoListener::listen_to(AnnoSender* sender) {
  if (sender == m_sender) return;
  if (m_sender != nullptr) {
    AnnoSender* old = m_sender;
    m_sender = nullptr;
    old->drop_listener(this);
  }
  if (sender != nullptr && sender->add_listener(this)) m_sender = sender;
}

void AnnoListener::handle(const Anno&) {}

AnnoSender::~AnnoSender() {
  if (m_listener != &anno_discarder) {
    AnnoListener* listener = m_listener;
    m_listener = &anno_discarder;
    listener->m_sender = nullptr;
  }
}

bool AnnoSender::add_listener(AnnoListener* listener) {
  DEMAND(m_listener == &anno_discarder);
  DEMAND(listener != nullptr);
  m_listener = listener;
  return true;
}

void AnnoSender::drop_listener(AnnoListener* listener) {
  DEMAND(listener != nullptr);
  if (m_listener != listener) return;
  m_listener = &anno_discarder;
  if (listener->m_sender == this) listener->m_sender = nullptr;
}

void AnnoSender::announce(const Anno& anno) const {
  // The listener may be destroyed inside handle(); do not touch it after.
  m_listener->handle(anno);
}

void AnnoSender::announce(std::int32_t code, std::int32_t a1, std::int32_t a2,
                          std::int32_t a3) const {
  Anno anno{code, a1, a2, a3};
  announce(anno);
}
