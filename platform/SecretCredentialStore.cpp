#include "platform/SecretCredentialStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "core/tls.h"

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};  // attributes end at the first nameless entry
    s.name = SecretCredentialStore::kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &kSchema;
}

struct HashTableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;

// The attributes of one entry. The table owns copies of its strings.
Attributes attributes_for(std::string_view key) {
  Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("key"),
                      g_strndup(key.data(), key.size()));
  return table;
}

// Logs a failure of the service (its message names no secret) and frees
// the error.
void log_failure(const char* what, std::string_view key, GError* error) {
  std::string line = "platform: Secret Service ";
  line += what;
  line += " ";
  line.append(key);
  line += " failed: ";
  line += error != nullptr && error->message != nullptr ? error->message : "?";
  line += "\n";
  log_or_stderr(line);
  if (error != nullptr) g_error_free(error);
}

}  // namespace

SecretCredentialStore::SecretCredentialStore() = default;
SecretCredentialStore::~SecretCredentialStore() = default;

bool SecretCredentialStore::service_available() {
  if (m_probed) return m_available;
  m_probed = true;
  GError* error = nullptr;
  // Opening a session needs an answer from a provider, not just a bus.
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    log_failure("probe for", "passwords", error);
    log_or_stderr("platform: passwords are kept for this session only\n");
    return m_available = false;
  }
  g_object_unref(service);
  return m_available = true;
}

bool SecretCredentialStore::store(std::string_view key, std::string_view label,
                                  std::string_view secret) {
  if (service_available()) {
    std::string text(secret);
    std::string name(label);
    GError* error = nullptr;
    Attributes attrs = attributes_for(key);
    gboolean ok = secret_password_storev_sync(schema(), attrs.get(),
                                              SECRET_COLLECTION_DEFAULT,
                                              name.c_str(), text.c_str(),
                                              nullptr, &error);
    wipe_secret(text);
    if (ok) {
      m_session.remove(key);
      return true;
    }
    log_failure("store of", key, error);
  }
  return m_session.store(key, label, secret);
}

std::optional<std::string> SecretCredentialStore::lookup(std::string_view key) {
  if (std::optional<std::string> held = m_session.lookup(key)) return held;
  if (!service_available()) return std::nullopt;
  GError* error = nullptr;
  Attributes attrs = attributes_for(key);
  gchar* found = secret_password_lookupv_sync(schema(), attrs.get(), nullptr,
                                              &error);
  if (error != nullptr) {
    log_failure("lookup of", key, error);
    return std::nullopt;
  }
  if (found == nullptr) return std::nullopt;
  std::string secret(found);
  secret_password_free(found);  // wipes it
  return secret;
}

bool SecretCredentialStore::remove(std::string_view key) {
  m_session.remove(key);
  if (!service_available()) return true;
  GError* error = nullptr;
  Attributes attrs = attributes_for(key);
  secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
  if (error != nullptr) {
    log_failure("removal of", key, error);
    return false;
  }
  return true;
}
