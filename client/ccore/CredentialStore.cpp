/*
 * Wipes secret text and keeps secrets in a map from key to text, where replacing, removing and
 * destroying an entry each overwrite its bytes before the memory is given up.
 */
#include "client/ccore/CredentialStore.h"

#include <cstring>

#include "core/ErrorContext.h"

void wipe_secret(std::string& secret) noexcept {
  if (!secret.empty()) {
    // explicit_bzero is not optimised away like a memset before free.
    explicit_bzero(secret.data(), secret.size());
  }
  secret.clear();
}

MemoryCredentialStore::~MemoryCredentialStore() {
  for (auto& entry : m_secrets) wipe_secret(entry.second);
}

bool MemoryCredentialStore::store(std::string_view key, std::string_view label,
                                  std::string_view secret) {
  (void)label;
  DEMAND_MSG(!secret.empty(), "empty secret stored");
  auto it = m_secrets.find(key);
  if (it == m_secrets.end()) {
    m_secrets.emplace(std::string(key), std::string(secret));
  } else {
    // Wiped first because assign may move to a larger buffer and free the old one, or leave the
    // tail of a longer secret behind the new text.
    wipe_secret(it->second);
    it->second.assign(secret);
  }
  return true;
}

std::optional<std::string> MemoryCredentialStore::lookup(std::string_view key) {
  auto it = m_secrets.find(key);
  if (it == m_secrets.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::remove(std::string_view key) {
  auto it = m_secrets.find(key);
  if (it != m_secrets.end()) {
    wipe_secret(it->second);
    m_secrets.erase(it);
  }
  return true;
}
