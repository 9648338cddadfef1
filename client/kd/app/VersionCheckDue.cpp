// The application's automatic version check at start-up, with its clock
// and its test of whether the machine is online.
#include <QNetworkInformation>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/net/VersionCheck.h"
#include "core/Config.h"
#include "core/utctime.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

bool online() {
  if (QNetworkInformation::instance() == nullptr) QNetworkInformation::loadDefaultBackend();
  QNetworkInformation* info = QNetworkInformation::instance();
  if (info == nullptr) return true;  // nobody can tell: try
  return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

UTCtime CKDApp::Now() const {
  const auto& clock = desktop_seams().clock;
  return clock ? clock() : UTCtime::now();
}

void CKDApp::SetOnlineTest(std::function<bool()> test) { m_online = std::move(test); }

bool CKDApp::IsOnline() const { return m_online ? m_online() : online(); }

void CKDApp::CheckVersionIfDue() {
  Config& config = get_config();
  // Without a version service there is nothing to ask, now or later.
  if (VersionCheckPattern().empty()) return;
  if (!config.get_bool("Settings", "VersionCheckAuto", true) || !IsOnline()) return;
  UTCtime last;
  if (auto text = config.get_string_copy("System", "LastVersionCheck")) last.parse(text->c_str());
  int days = config.get_int("System", "VersionCheckDays", 7);
  if (!last.is_never() && Now().value() / kDay < last.value() / kDay + days) return;
  auto* thread = new CKDVersionCheckThread;
  thread->set_notify_window(MainTarget());
  AddThread(thread);
}
