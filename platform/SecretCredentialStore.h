// SecretCredentialStore: account passwords in the desktop's Secret Service
// (GNOME Keyring and KWallet both serve it), through libsecret.
//
// Entries are kept under the schema kSchemaName with one attribute, "key"
// (the account set's key: a fixed prefix and the account id), in the
// default collection; the label names the account for keyring managers.
//
// Where no Secret Service answers (no session bus, no provider), or when it
// refuses an entry (a locked keyring whose unlock the user dismissed), the
// password is kept in memory for the life of this store, which is the
// session: the program keeps working, and the next run asks again. Probing
// happens once, at the first use.
//
// Nothing here logs, shows or keeps a secret beyond the call, except the
// in-memory fallback, which wipes what it holds.
//
// Threads: the user-interface thread only (libsecret's synchronous calls
// block it while the service answers).

#ifndef QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_
#define QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_

#include <optional>
#include <string>
#include <string_view>

#include "client/ccore/CredentialStore.h"

class SecretCredentialStore : public CredentialStore {
 public:
  static constexpr const char* kSchemaName = "com.zeksoftware.Quarnel.Password";

  SecretCredentialStore();
  ~SecretCredentialStore() override;

  // Into the Secret Service; else into memory for the session. False only
  // when neither could keep it.
  bool store(std::string_view key, std::string_view label,
             std::string_view secret) override;
  // What the session holds, else what the Secret Service holds.
  std::optional<std::string> lookup(std::string_view key) override;
  bool remove(std::string_view key) override;
  // True while the Secret Service answers.
  bool persistent() const override { return m_available; }

  // Whether a Secret Service answers (probed once).
  bool service_available();

 private:
  bool m_probed = false;
  bool m_available = false;
  // Passwords the service could not take, for this session only.
  MemoryCredentialStore m_session;
};

#endif  // QUARNEL_PLATFORM_SECRETCREDENTIALSTORE_H_
