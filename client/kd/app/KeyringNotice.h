// CKeyringNotice: tells the user, in a box on the user-interface thread,
// of a password the desktop's keyring did not take, so that a question
// at the next start comes as no surprise.
//
// The store calls back on its worker thread; the notice posts the box to
// the thread that made it. Destroying the notice stops it (a box already
// posted is dropped); the store must outlive it.
//
// Threads: made and destroyed on the user-interface thread.

#ifndef QUARNEL_CLIENT_KD_APP_KEYRINGNOTICE_H_
#define QUARNEL_CLIENT_KD_APP_KEYRINGNOTICE_H_

#include <functional>
#include <memory>
#include <string>

class QObject;
class SecretCredentialStore;

class CKeyringNotice {
 public:
  // account_of: the account's name for a password key (empty when the key
  // names none), asked on the user-interface thread when the box shows.
  CKeyringNotice(SecretCredentialStore& store,
                 std::function<std::string(const std::string& key)> account_of);
  ~CKeyringNotice();
  CKeyringNotice(const CKeyringNotice&) = delete;
  CKeyringNotice& operator=(const CKeyringNotice&) = delete;

  // The box's text for an account. The service's own reason (D-Bus texts
  // a person cannot act on) goes to the log only.
  static std::string Text(const std::string& account);

 private:
  SecretCredentialStore& m_store;
  std::function<std::string(const std::string&)> m_account_of;
  std::unique_ptr<QObject> m_context;
};

#endif  // QUARNEL_CLIENT_KD_APP_KEYRINGNOTICE_H_
