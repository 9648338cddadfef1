/*
 * Keeps passwords in a session copy and carries changes to the Secret Service through a queue
 * served by one worker thread. store and remove change the session copy first and then queue a
 * Job; run takes jobs from the front, and perform makes the blocking call with m_mutex released.
 * lookup reads the session copy and otherwise asks the service itself on the calling thread.
 * m_changed announces both new and finished work, so the worker and flush wait on the same
 * condition.
 */
#include "platform/SecretCredentialStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "core/tls.h"

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};  // attributes end at the first nameless entry
    s.name = SecretCredentialStore::kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    // This name must match the one attributes_for inserts, or entries would not fit the schema.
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
  // g_strndup because a string_view need not end in a null byte; the table frees both strings with
  // g_free.
  g_hash_table_insert(table.get(), g_strdup("key"),
                      g_strndup(key.data(), key.size()));
  return table;
}

// Logs a failure of the service (its message names no secret) and frees
// the error.
std::string log_failure(const char* what, std::string_view key, GError* error) {
  std::string line = "platform: Secret Service ";
  line += what;
  line += " ";
  line.append(key);
  line += " failed: ";
  // No error with a failure: the keyring's question was dismissed.
  std::string why = error != nullptr && error->message != nullptr
                        ? error->message
                        : "the keyring's question was dismissed";
  line += why;
  line += "\n";
  log_or_stderr(line);
  // The error is owned by this function; why is a copy of its message and outlives it.
  if (error != nullptr) g_error_free(error);
  return why;
}

}  // namespace

SecretCredentialStore::SecretCredentialStore() = default;

SecretCredentialStore::~SecretCredentialStore() {
  // No worker means that no request was ever queued, so there is nothing to drain.
  if (!m_worker.joinable()) return;
  flush(kDrainTime);
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (Job& job : m_jobs) wipe_secret(job.secret);
    m_jobs.clear();
    // run clears m_cancel under this same mutex before dropping its reference, so a non-null
    // pointer here is still alive.
    if (m_cancel != nullptr) g_cancellable_cancel(static_cast<GCancellable*>(m_cancel));
  }
  m_changed.notify_all();
  m_worker.join();
}

bool SecretCredentialStore::service_available() const {
  if (m_probed) return m_available;
  // Set before the attempt, so a failed probe is remembered too and a service that appears later
  // goes unnoticed.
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

void SecretCredentialStore::set_failure_handler(FailureHandler handler) {
  std::lock_guard lock(m_mutex);
  m_on_failure = std::move(handler);
}

bool SecretCredentialStore::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // An empty queue is not enough: run takes a job off the queue before the service has answered
  // it, and m_busy covers that gap.
  return m_changed.wait_for(lock, timeout,
                            [this] { return m_jobs.empty() && m_busy == 0; });
}

bool SecretCredentialStore::store(std::string_view key, std::string_view label,
                                  std::string_view secret) {
  if (!m_session.store(key, label, secret)) return false;
  if (!service_available()) return true;
  Job job;
  job.key = key;
  job.label = label;
  job.secret = secret;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // Started under the lock, so the new thread cannot look at the queue until this block ends.
    if (!m_worker.joinable()) m_worker = std::thread([this] { run(); });
  }
  m_changed.notify_all();
  return true;
}

std::optional<std::string> SecretCredentialStore::lookup(std::string_view key) {
  if (std::optional<std::string> held = m_session.lookup(key)) return held;
  {
    std::lock_guard lock(m_mutex);
    // The service may still hold the old password while its removal is queued, so it is not asked.
    if (m_removing.find(key) != m_removing.end()) return std::nullopt;
  }
  if (!service_available()) return std::nullopt;
  GError* error = nullptr;
  Attributes attrs = attributes_for(key);
  gchar* found = secret_password_lookupv_sync(schema(), attrs.get(), nullptr,
                                              &error);
  if (error != nullptr) {
    log_failure("lookup of", key, error);
    return std::nullopt;
  }
  // Null without an error means the service has no entry for the key.
  if (found == nullptr) return std::nullopt;
  std::string secret(found);
  secret_password_free(found);  // wipes it
  return secret;
}

bool SecretCredentialStore::remove(std::string_view key) {
  m_session.remove(key);
  if (!service_available()) return true;
  Job job;
  job.remove = true;
  job.key = key;
  {
    std::lock_guard lock(m_mutex);
    // A count, not a flag: remove, store and remove of one key make it 2, and finishing the first
    // removal leaves 1, so lookup still hides the entry until the second is done. The key is read
    // here before the job is moved away.
    ++m_removing[job.key];
    m_jobs.push_back(std::move(job));
    if (!m_worker.joinable()) m_worker = std::thread([this] { run(); });
  }
  m_changed.notify_all();
  return true;
}

void SecretCredentialStore::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    // Stopping wins over queued jobs; the destructor has already emptied the queue.
    if (m_stopping) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    ++m_busy;
    // A new cancellable for each request, published in m_cancel so that the destructor can
    // interrupt the call in progress.
    GCancellable* cancel = g_cancellable_new();
    m_cancel = cancel;
    // Released for the call, which may last as long as a keyring question stays open; store and
    // remove can queue more work meanwhile.
    lock.unlock();
    perform(job);
    wipe_secret(job.secret);
    lock.lock();
    m_cancel = nullptr;
    g_object_unref(cancel);
    if (job.remove) {
      auto it = m_removing.find(job.key);
      if (it != m_removing.end() && --it->second == 0) m_removing.erase(it);
    }
    --m_busy;
    m_changed.notify_all();
  }
}

// On the worker, with the lock released.
void SecretCredentialStore::perform(Job& job) {
  GCancellable* cancel;
  {
    std::lock_guard lock(m_mutex);
    // run holds the reference until perform returns, so the pointer stays valid after the lock is
    // released.
    cancel = static_cast<GCancellable*>(m_cancel);
  }
  GError* error = nullptr;
  Attributes attrs = attributes_for(job.key);
  if (job.remove) {
    secret_password_clearv_sync(schema(), attrs.get(), cancel, &error);
    // The error decides, not the return value, which is also false when there was no entry to
    // remove.
    if (error != nullptr) log_failure("removal of", job.key, error);
    return;
  }
  gboolean ok = secret_password_storev_sync(schema(), attrs.get(),
                                            SECRET_COLLECTION_DEFAULT,
                                            job.label.c_str(), job.secret.c_str(),
                                            cancel, &error);
  if (ok) return;
  std::string why = log_failure("store of", job.key, error);
  // Under the lock, so that once set_failure_handler returns the old
  // handler is never called again.
  std::lock_guard lock(m_mutex);
  // m_mutex is held during the call, so a handler that called store, remove or flush would lock it
  // a second time on this thread.
  if (m_on_failure) m_on_failure(job.key, why);
}
