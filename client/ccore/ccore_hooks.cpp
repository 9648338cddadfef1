#include "client/ccore/ccore_hooks.h"

#include <memory>
#include <mutex>
#include <utility>

#include "core/Config.h"
#include "core/ErrorContext.h"

namespace {

std::mutex& services_mutex() {
  static std::mutex m;
  return m;
}

// Replaced whole, never changed in place: a caller keeps the record it
// read alive while it calls into it.
std::shared_ptr<const EngineServices>& installed() {
  static std::shared_ptr<const EngineServices> s =
      std::make_shared<const EngineServices>();
  return s;
}

std::shared_ptr<const EngineServices> current() {
  std::lock_guard<std::mutex> lock(services_mutex());
  return installed();
}

}  // namespace

void install_engine_services(EngineServices services) {
  set_error_format_hook(services.error_format);
  set_build_number_hook(services.build_number);
  auto record = std::make_shared<const EngineServices>(std::move(services));
  std::lock_guard<std::mutex> lock(services_mutex());
  installed() = std::move(record);
}

EngineServices engine_services() {
  EngineServices s = *current();
  // The core's two hooks as they are now, should one have been set there.
  s.error_format = current_error_format_hook();
  s.build_number = current_build_number_hook();
  return s;
}

AccountSet* get_accountset() {
  auto s = current();
  return s->accountset ? s->accountset() : nullptr;
}

Config& get_config() {
  static Config neutral;
  auto s = current();
  return s->config ? s->config() : neutral;
}

std::string get_client_string(int id) {
  auto s = current();
  DEMAND_MSG(static_cast<bool>(s->client_string),
             "engine service client_string is not installed");
  return s->client_string(id);
}

void notify_list_saved(const KList& list) {
  auto s = current();
  if (s->list_saved) s->list_saved(list);
}
