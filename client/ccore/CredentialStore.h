// CredentialStore: where account passwords live instead of the account file.
//
// The account set (Accounts.h) keeps a password under a key made of a fixed
// prefix and the account id. The desktop provides a store backed by the
// Secret Service (platform/SecretCredentialStore.h); MemoryCredentialStore
// keeps passwords for the life of the object only, which is what happens
// for the session when no Secret Service answers, and what the tests use.
//
// A store never logs or shows a secret. Keys and labels are not secret.
//
// Threads: the user-interface thread only, unless an implementation says
// otherwise.

#ifndef QUARNEL_CLIENT_CCORE_CREDENTIALSTORE_H_
#define QUARNEL_CLIENT_CCORE_CREDENTIALSTORE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

class CredentialStore {
 public:
  CredentialStore() = default;
  virtual ~CredentialStore() = default;
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // Keeps secret under key, replacing what was there. label names the
  // entry for the user (a keyring manager shows it). False when the
  // secret could not be kept anywhere.
  // REQUIRES: secret is not empty (an empty password is stored as none:
  // call remove).
  virtual bool store(std::string_view key, std::string_view label,
                     std::string_view secret) = 0;
  // The secret under key; nullopt when there is none.
  virtual std::optional<std::string> lookup(std::string_view key) = 0;
  // After the call no secret is kept under key. False when the backend
  // failed to remove one.
  virtual bool remove(std::string_view key) = 0;
  // Whether stored secrets outlive the process.
  virtual bool persistent() const = 0;
};

// Overwrites the bytes of a text that held a secret, then empties it.
void wipe_secret(std::string& secret) noexcept;

// Secrets in memory, for the life of the object; wiped when replaced,
// removed or destroyed.
class MemoryCredentialStore : public CredentialStore {
 public:
  MemoryCredentialStore() = default;
  ~MemoryCredentialStore() override;

  bool store(std::string_view key, std::string_view label,
             std::string_view secret) override;
  std::optional<std::string> lookup(std::string_view key) override;
  bool remove(std::string_view key) override;
  bool persistent() const override { return false; }

  int size() const { return static_cast<int>(m_secrets.size()); }

 private:
  std::map<std::string, std::string, std::less<>> m_secrets;
};

#endif  // QUARNEL_CLIENT_CCORE_CREDENTIALSTORE_H_
