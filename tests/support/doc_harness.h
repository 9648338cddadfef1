// The desktop over a test's private engine, as the tests of documents and
// their windows start it, and the steps they take with the windows open.
//
// DesktopOnEngine is the engine test (a temporary user and lists folder,
// one account) with the settings in a file of the test's own, the engine's
// services reading them, the shipped system catalog and the application.
// A fixture calls StartDesktop() from its SetUp after EngineTest::SetUp()
// and what must come first, and StopDesktop() last in its TearDown: the
// application goes, then the engine, then the settings.
//
// The free functions make a small new list in a document, find the
// windows a test opened through the program
// (the newest list window, one by its list's title, a frame's grid
// window) and let closed windows go as the event loop would.
#ifndef QUARNEL_TESTS_SUPPORT_DOC_HARNESS_H_
#define QUARNEL_TESTS_SUPPORT_DOC_HARNESS_H_

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <string>
#include <utility>

#include "client/ccore/KList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/thread_support.h"
#include "tests/support/engine_services.h"

namespace test_support {

class DesktopOnEngine : public engine_test::EngineTest {
 protected:
  void StartDesktop() {
    settings = std::make_unique<SettingsStore>(root + "/Quarnel.conf");
    config_ptr = std::make_unique<CRegConfig>(*settings);
    qtest::ensure_core_app();
    EngineServices s = engine_services_for([this] { return accounts.get(); });
    s.config = [this]() -> Config& { return *config_ptr; };
    s.list_saved = listdoc::ExportAfterSave;
    install_engine_services(std::move(s));
    theSysCatalog().LoadText(slurp(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt"));
    app = std::make_unique<CKDApp>();
  }
  void StopDesktop() {
    app.reset();
    EngineTest::TearDown();
    config_ptr.reset();
    settings.reset();
  }

  // The port of the application this test made (of none outside
  // StartDesktop..StopDesktop): what the program hands the documents,
  // hosts and dialogs it makes.
  std::shared_ptr<CKDDocsApp> docs_app() const { return app ? app->docs_app() : NoApplication(); }

  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config_ptr;
  std::unique_ptr<CKDApp> app;
};

// doc made new: a list of the account, titled, with a Name column and
// one row "milk"; false when it could not be made new.
inline bool NewMilkList(CKDListDoc& doc, const std::string& title, int32_t account = 1) {
  if (!doc.OnNewDocument()) return false;
  doc.list()->set_account(account);
  doc.SetListTitle(title);
  const int col = doc.list()->add_col(tc_string, nullptr, std::string("Name"), -1);
  doc.list()->add_row_with_values({col}, {"milk"});
  return true;
}

// The posted events of closed windows delivered and the windows deleted.
inline void SettleClosedWindows() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every frame closed and gone.
inline void CloseAllFrames() {
  for (CKDFrame* f : CKDFrame::LiveFrames()) f->close();
  SettleClosedWindows();
}

// The newest list window; nullptr when none is open.
inline CKDListFrame* NewestListFrame() {
  CKDListFrame* newest = nullptr;
  for (CKDFrame* f : CKDFrame::LiveFrames())
    if (auto* lf = dynamic_cast<CKDListFrame*>(f)) newest = lf;
  return newest;
}

// The list window whose list has the title.
inline CKDListFrame* ListFrameTitled(const std::string& title) {
  for (CKDFrame* f : CKDFrame::LiveFrames())
    if (auto* lf = dynamic_cast<CKDListFrame*>(f))
      if (lf->list_doc() != nullptr && lf->list_doc()->GetTitle() == title) return lf;
  return nullptr;
}

// The frame's grid pane as the grid's window; nullptr for another pane.
inline CKDGridWindow* GridWindowOf(CKDFrame& frame) {
  return dynamic_cast<CKDGridWindow*>(frame.grid_pane());
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_DOC_HARNESS_H_
