// The version-check dialog as a user sees it, under a real X server
// (xvfb-run, xcb): a finished check from a fixture server on 127.0.0.1,
// photographed into build/screenshots/ and checked for its picture, its
// text and its button.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "platform/SettingsStore.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/net/VersionCheck.h"
#include "client/kd/net/VersionCheckDlg.h"
#include "platform/HtmlPane.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/support/engine_services.h"
#include "tests/support/screenshot.h"

namespace {

using test_support::colours_in;

// The finished thread is handed to the dialog in the result message, and the dialog outlives it:
// it is shown and photographed only after the pump has ended.
TEST(Screenshots, VersionCheckWithAnUpdate) {
  // Other platform plugins may draw differently or not at all, so the test insists on a real X
  // window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  qtest::clear_proxy_environment();
  qtest::HttpFixture fx;
  fx.server().Get("/versioncheck.php", [](const httplib::Request&, httplib::Response& res) {
    // Each key stands on a line that starts with a dot, and its value on the next.
    res.set_content(".version\n1.0.16.0\n.releasedate\n2026-11-02T00:00:00\n.downloadurl\n"
                    "https://quarnel.example/download\n.message\nFaster posting.\n",
                    "text/plain");
  });
  ASSERT_TRUE(fx.start());
  ScratchDir scratch;
  SettingsStore store(scratch.file("Quarnel.conf"));
  CRegConfig config(store);
  config.set_string("Web", "VersionCheckURL", fx.url("/versioncheck.php?client=%s"));
  EngineServices es = test_support::engine_services_for();
  // Captures config by reference. The scoped services are declared after it and so are removed
  // before it is destroyed.
  es.config = [&]() -> Config& { return config; };
  test_support::ScopedEngineServices services(std::move(es));
  // Sets the text here, so the expected words do not depend on an installed catalog. The names
  // between dollar signs are filled in from the answer and the program's own version.
  theSysCatalog().SetEntry("VERCHECK_MINORUPDATE",
                           "<h4>A new version is available</h4><p>You have version $ver$; "
                           "version $newver$ came out on $releasedate$.</p>"
                           "<p>$message$</p><p><a href=\"$downloadurl$\">Download the update</a></p>\n");
  CKDApp app;
  qtest::Recorder window;
  bool done = false;
  std::unique_ptr<CKDVersionCheckDlg> dlg;
  window.on = [&](const qtest::Recorder::Got& g) {
    if (g.message != kMsgVersionCheckResult) return;
    // Built inside the message handler, because the thread in lparam is deleted once its
    // completion is over.
    dlg = std::make_unique<CKDVersionCheckDlg>(
        nullptr, reinterpret_cast<CKDVersionCheckThread*>(g.lparam));
    EXPECT_FALSE(dlg->Prepare());
    done = true;
  };
  auto* t = new CKDVersionCheckThread;
  t->set_notify_window(Target(&window));
  app.AddThread(t);
  ASSERT_TRUE(qtest::pump_until([&] { return done; }));
  ASSERT_TRUE(dlg);

  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  // An exposed window may not have finished painting, so give it a moment before the grab.
  QTest::qWait(100);
  QImage image = dlg->grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(image, "version_check.png"));

  HtmlPane* picture = IsHtmlControl(dlg->GetDlgItem(kIdVersionPicture));
  HtmlPane* text = IsHtmlControl(dlg->GetDlgItem(kIdVersionText));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(text, nullptr);
  // Counting colours tells a drawn area from a blank one, which would have one or two; the picture
  // must show more than plain text does.
  EXPECT_GT(colours_in(image, picture->geometry()), 16);  // the picture is drawn
  EXPECT_GT(colours_in(image, text->geometry()), 4);
  // The answer said 1.0.16.0. The dialog drops the last part, because the versions already differ
  // in the third.
  EXPECT_NE(text->toPlainText().toStdString().find("version 1.0.16 came out"), std::string::npos)
      << text->toPlainText().toStdString();
  auto* close = qobject_cast<QPushButton*>(dlg->GetDlgItem(kIdCancel));
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->isVisible());
  EXPECT_EQ(close->text(), "Close");
  EXPECT_GT(colours_in(image, close->geometry()), 4);
  // The button's lower edge must lie inside the dialog, or it would be cut off.
  EXPECT_LE(close->geometry().bottom(), dlg->height());
}

}  // namespace
