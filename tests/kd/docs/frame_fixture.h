// The machine of the frame tests: the desktop on a private engine
// (tests/support/doc_harness.h) with the styles from data/, and every frame
// closed at the end; a test installs the document host it needs.
#ifndef QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_
#define QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_

#include <memory>

#include "client/kd/app/KDApp.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/docs/KDFramesHost.h"
#include "tests/support/doc_harness.h"

namespace qtest {

class FrameTest : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    StartDesktop();
  }
  void TearDown() override {
    test_support::CloseAllFrames();
    StopDesktop();
  }
  // The program's own host: list frames, the directory and its window.
  KDFramesHost* install_frames_host() {
    auto h = std::make_unique<KDFramesHost>(docs_app());
    KDFramesHost* host = h.get();
    app->SetDocumentHost(std::move(h));
    return host;
  }
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_FRAME_FIXTURE_H_
