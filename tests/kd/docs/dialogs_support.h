// The dialogs' tests: settings in a temporary file and the system catalog
// for each test, and a prompter that answers file dialogs as well as boxes;
// one fixture for the files of one test program.
#ifndef QUARNEL_TESTS_KD_DOCS_DIALOGS_SUPPORT_H_
#define QUARNEL_TESTS_KD_DOCS_DIALOGS_SUPPORT_H_

#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"
#include "core/jsyslog.h"
#include "platform/HtmlPane.h"
#include "platform/SettingsStore.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/engine_services.h"

namespace dialogs_test {

// Settings in a temporary file, through get_config(); the system catalog
// from the installed data.
class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest()
      : store_(dir_ / "Quarnel.conf"), config_(store_), services_(services_for(config_)) {
    theSysCatalog().LoadText(read_catalog());
    jsyslog_clear();
  }
  ~DialogsTest() override { jsyslog_clear(); }

  static EngineServices services_for(Config& config) {
    EngineServices es = test_support::engine_services_for();
    es.config = [&config]() -> Config& { return config; };
    return es;
  }
  static std::string read_catalog() {
    std::ifstream in(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
  }

  TestDir dir_;
  SettingsStore store_;
  CRegConfig config_;
  test_support::ScopedEngineServices services_;
};

// Answers file dialogs from a queue as well as boxes by id.
class Answers : public ScriptedPrompter {
 public:
  std::deque<std::vector<std::string>> paths_to_give;
  std::vector<PromptRequest> path_requests;
  std::vector<std::string> paths(const PromptRequest& request,
                                 const std::function<std::vector<std::string>()>&) override {
    path_requests.push_back(request);
    if (paths_to_give.empty()) {
      ADD_FAILURE() << "unscripted file dialog: " << request.text;
      return {};
    }
    auto answer = paths_to_give.front();
    paths_to_give.pop_front();
    return answer;
  }
};

inline std::string text_of(QWidget* w) {
  if (auto* pane = IsHtmlControl(w)) return pane->htmlText();
  return {};
}

}  // namespace dialogs_test

#endif  // QUARNEL_TESTS_KD_DOCS_DIALOGS_SUPPORT_H_
