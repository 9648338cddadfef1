/*
 * Carries a failure to keep a password from the store's thread to a message box. The constructor
 * registers a handler with the store, the handler queues a call to m_context, and that call looks
 * up the account, writes the log line and shows the box.
 */
#include "client/kd/app/KeyringNotice.h"

#include <QCoreApplication>
#include <QObject>

#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/string_ids_keyring.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"
#include "core/jsyslog.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/SecretCredentialStore.h"

CKeyringNotice::CKeyringNotice(
    SecretCredentialStore& store,
    std::function<std::string(const std::string& key)> account_of)
    : m_store(store),
      m_account_of(std::move(account_of)),
      m_context(std::make_unique<QObject>()) {
  QObject* context = m_context.get();
  m_store.set_failure_handler([this, context](const std::string& key,
                                              const std::string& why) {
    // A queued call to the context is dropped when the context goes.
    QMetaObject::invokeMethod(context, [this, key, why] {
      std::string account = m_account_of ? m_account_of(key) : std::string();
      // The log falls back to the raw key when no account name is found, whereas the box then says
      // "an account".
      jsyslog(kLogWarning, "the keyring did not keep the password of %s: %s",
              account.empty() ? key.c_str() : account.c_str(), why.c_str());
      HtmlMessageBox(nullptr, Text(account), "Quarnel",
                     MB_ICONEXCLAMATION | MB_OK, IDS_KEYRING_STORE_FAILED);
    }, Qt::QueuedConnection);
  });
}

// Runs before the members are destroyed, so the handler is taken off the store while m_context
// still exists.
CKeyringNotice::~CKeyringNotice() { m_store.set_failure_handler(nullptr); }

std::string CKeyringNotice::Text(const std::string& account) {
  std::string text = LoadString(IDS_KEYRING_STORE_FAILED);
  // The box shows HTML, so the name is escaped; the quotes are added only around a real name.
  ReplaceAll(text, "$account$",
             account.empty() ? std::string("an account")
                             : "\"" + html_escape(account) + "\"");
  return text;
}
