// SecretCredentialStore: account passwords in the desktop's Secret Service
// (GNOME Keyring and KWallet both serve it), through libsecret.
//
// Entries are kept under the schema kSchemaName with one attribute, "key"
// (the account set's key: a fixed prefix and the account id), in the
// default collection; the label names the account for keyring managers.
//
// Storing and removing never wait for the service: a keyring may ask the
// user a question (a password for a new keyring, an unlock) that takes as
// long as the user does. The store keeps the password in memory at once
// and hands the service's part to its own worker thread, one request after
// another in the order asked. When the service refuses or fails, the
// password stays in memory for the life of this store, which is the
// session, and the failure handler hears of it: the next run asks again.
//
// Where no Secret Service answers at all (no session bus, no provider),
// passwords are kept in memory only. Probing happens once, at the first
// use, on the calling thread.
//
// Nothing here logs, shows or keeps a secret beyond the call, except the
// in-memory copy, which is wiped when replaced, removed or destroyed.
//
// Threads: store, lookup, remove and flush on one thread (the user-interface
// thread); the failure handler runs on the worker thread.

#ifndef QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_
#define QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "client/ccore/CredentialStore.h"

class SecretCredentialStore : public CredentialStore {
 public:
  static constexpr const char* kSchemaName = "com.zeksoftware.Quarnel.Password";
  // How long destruction waits for the service to take what is queued
  // before it gives up on it (the program must be able to end).
  static constexpr std::chrono::milliseconds kDrainTime{5000};

  // key: the entry that could not be kept; why: the service's own words
  // (never a secret).
  using FailureHandler =
      std::function<void(const std::string& key, const std::string& why)>;

  SecretCredentialStore();
  // Waits up to kDrainTime for queued requests, then cancels the rest.
  ~SecretCredentialStore() override;

  // Kept in memory at once; into the Secret Service in the background.
  // False only when the secret could not be kept at all.
  bool store(std::string_view key, std::string_view label,
             std::string_view secret) override;
  // What this session holds, else what the Secret Service holds (asked on
  // the calling thread).
  std::optional<std::string> lookup(std::string_view key) override;
  // Forgotten at once; out of the Secret Service in the background.
  bool remove(std::string_view key) override;
  // Whether a Secret Service answers (probed once).
  bool persistent() const override { return service_available(); }
  bool service_available() const;

  // Replaces the handler told of a store the service did not take. The
  // handler runs on the worker thread and must not call this store; once
  // this returns, the old handler is not called again.
  void set_failure_handler(FailureHandler handler);
  // Waits until the service has answered every request asked so far, at
  // most timeout. True when it has.
  bool flush(std::chrono::milliseconds timeout);

 private:
  struct Job {
    bool remove = false;
    std::string key;
    std::string label;
    std::string secret;
  };

  void run();
  void perform(Job& job);

  mutable bool m_probed = false;
  mutable bool m_available = false;
  // Every password this session stored, so lookups never wait for the
  // service while it is still answering; wiped on replace and removal.
  MemoryCredentialStore m_session;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Job> m_jobs;          // guarded by m_mutex
  int m_busy = 0;                  // requests taken but unanswered
  bool m_stopping = false;         // guarded by m_mutex
  // Keys whose removal has not reached the service yet: a lookup must
  // not find the old entry there meanwhile. Guarded by m_mutex.
  std::map<std::string, int, std::less<>> m_removing;
  FailureHandler m_on_failure;     // guarded by m_mutex
  void* m_cancel = nullptr;        // GCancellable of the running request
  std::thread m_worker;            // started at the first request
};

#endif  // QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_
