// The question a proxy's or a server's 401 or 407 answer raises: the user
// name and password to send the request again with.
//
// AskHttpCredentials is the HTTP transfer's auth prompter (installed at
// start-up with SetHttpAuthPrompter): it shows CKDHttpAuthDialog through the
// prompter (id kIdHttpAuthPrompt) and answers the waiting worker with the
// name and password, or with a cancel.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_NET_HTTPAUTHDIALOG_H_
#define QUARNEL_CLIENT_KD_NET_HTTPAUTHDIALOG_H_

#include <memory>
#include <string>

#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"
#include "platform/HttpTransfer.h"

class QLineEdit;

// The prompt id tests script the question by.
inline constexpr int kIdHttpAuthPrompt = 3104;
inline constexpr int kIdHttpAuthText = 1101;
inline constexpr int kIdHttpAuthUser = 1102;
inline constexpr int kIdHttpAuthPassword = 1103;

class CKDHttpAuthDialog : public CKDDialog {
  Q_OBJECT

 public:
  CKDHttpAuthDialog(const HttpAuthRequest& request, QWidget* parent = nullptr);
  ~CKDHttpAuthDialog() override;

  std::string user() const;
  std::string password() const;
  std::string HelpTopic() const override { return std::string(help::kAccounts); }

 protected:
  bool OnInitDialog() override;

 private:
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
};

void AskHttpCredentials(const HttpAuthRequest& request, std::shared_ptr<HttpAuthReply> reply);

#endif  // QUARNEL_CLIENT_KD_NET_HTTPAUTHDIALOG_H_
