// The engine's services as a test installs them: an optional account set
// and the client strings the desktop's string table gives (the directory
// titles left to the engine's own, "# " and "New").
#ifndef QUARNEL_TESTS_SUPPORT_ENGINE_SERVICES_H_
#define QUARNEL_TESTS_SUPPORT_ENGINE_SERVICES_H_

#include <functional>
#include <string>
#include <utility>

#include "client/ccore/ccore_hooks.h"

namespace test_support {

inline EngineServices engine_services_for(
    std::function<AccountSet*()> accounts = {}) {
  EngineServices s;
  s.accountset = std::move(accounts);
  s.client_string = [](int id) -> std::string {
    return id == 2 ? "# " : id == 3 ? "New" : "";
  };
  return s;
}

// Installs the test's services for its scope; uninstalls them after.
class ScopedEngineServices {
 public:
  explicit ScopedEngineServices(EngineServices s = engine_services_for()) {
    install_engine_services(std::move(s));
  }
  ~ScopedEngineServices() { install_engine_services({}); }
  ScopedEngineServices(const ScopedEngineServices&) = delete;
  ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_ENGINE_SERVICES_H_
