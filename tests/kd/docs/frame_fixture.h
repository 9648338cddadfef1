// The machine of the frame tests: the engine on a temporary user and lists
// folder, the settings, the system catalog and styles from data/, and the
// application; a test installs the document host it needs.
#ifndef QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_
#define QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_

#include <QApplication>

#include <memory>
#include <string>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDFramesHost.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/thread_support.h"

namespace qtest {

class FrameTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    store = std::make_unique<SettingsStore>(root + "/Quarnel.conf");
    config_ptr = std::make_unique<CRegConfig>(*store);
    ensure_core_app();
    EngineServices s = test_support::engine_services_for([this] { return accounts.get(); });
    s.config = [this]() -> Config& { return *config_ptr; };
    install_engine_services(std::move(s));
    theSysCatalog().LoadText(
        engine_test::slurp(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt"));
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    app = std::make_unique<CKDApp>();
  }
  void TearDown() override {
    for (CKDFrame* f : CKDFrame::LiveFrames()) f->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.reset();
    EngineTest::TearDown();
    config_ptr.reset();
    store.reset();
  }
  // The program's own host: list frames, the directory and its window.
  KDFramesHost* install_frames_host() {
    auto h = std::make_unique<KDFramesHost>();
    KDFramesHost* host = h.get();
    app->SetDocumentHost(std::move(h));
    return host;
  }

  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<CRegConfig> config_ptr;
  std::unique_ptr<CKDApp> app;
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_
