// The version check against a fixture server on 127.0.0.1, with an
// injected clock: when a check is due, what each answer means, what is
// recorded, and that nothing from the answer becomes markup.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/app/KDMainWnd.h"
#include "client/kd/net/VersionCheck.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "platform/HtmlPane.h"

#include <QPushButton>
#include "platform/SettingsStore.h"
#include "tests/kd/thread_support.h"
#include "client/kd/net/VersionCheckDlg.h"
#include "platform/BoxStyle.h"
#include "tests/kd/prompter_script.h"
#include "tests/platform/http_fixture.h"
#include "tests/support/engine_services.h"
#ifdef QUARNEL_TEST_WITH_SERVER
#include "tests/server/harness.h"
#endif

namespace {

using qtest::pump_until;

constexpr int64_t kDay = 86400;
// The fixed present of these tests: the injected clock returns it, ages are counted back from it,
// and the recorded check time must equal it.
const UTCtime kNow(UTCtime("2026-12-18T12:00:00").value());

// A copy of what the thread found, since the thread itself is deleted after its message. got stays
// false if no result message came.
struct Result {
  bool got = false;
  int outcome = -1;
  int precision = -1;
  std::string html;
};

// A test sets answer and status, then calls check(). The thread fetches them from the fixture
// server and posts its result to window, whose handler copies it into result.
class Version : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::ensure_core_app();
    clear_errors();
    qtest::clear_proxy_environment();
    store = std::make_unique<SettingsStore>(dir.file("Quarnel.conf"));
    config = std::make_unique<CRegConfig>(*store);
    EngineServices services = test_support::engine_services_for();
    // Looks config up on each call, so the services must be removed before config is destroyed;
    // TearDown sees to that.
    services.config = [this]() -> Config& { return *config; };
    install_engine_services(std::move(services));
    // Runs on a server thread and reads the fixture's fields, so a test sets them before it starts
    // a check.
    fx.server().Get("/versioncheck.php", [this](const httplib::Request& req, httplib::Response& res) {
      ++fx.hits;
      if (stall) fx.stall();
      client = req.get_param_value("client");
      res.status = status;
      res.set_content(answer, "text/plain");
    });
    ASSERT_TRUE(fx.start());
    config->set_string("Web", "VersionCheckURL", fx.url("/versioncheck.php?client=%s"));
    // Each text begins with its own key, so the start of the HTML tells which one was chosen. The
    // placeholders stand in plain text and inside href, two places that need different escaping.
    for (const char* key : {"VERCHECK_CURRENT", "VERCHECK_NEEDUPDATE", "VERCHECK_MINORUPDATE",
                            "VERCHECK_NEWER", "VERCHECK_NOACCESS"})
      theSysCatalog().SetEntry(key, std::string(key) +
                                        " $ver$ $newver$ $releasedate$ <a href=\"$downloadurl$\">get</a> "
                                        "<a href=\"$infourl$\">news</a> $message$");
    theSysCatalog().SetEntry("VERCHECK_BADRESP", "VERCHECK_BADRESP $msg$");
    app = std::make_unique<CKDApp>();
    desktop_seams().clock = [] { return kNow; };
    // Lets a test play being offline by changing one field.
    app->SetOnlineTest([this] { return online; });
    window.on = [this](const qtest::Recorder::Got& g) {
      if (g.message != kMsgVersionCheckResult) return;
      auto* t = reinterpret_cast<CKDVersionCheckThread*>(g.lparam);
      result.got = true;
      result.outcome = t->outcome();
      result.precision = t->precision();
      // Rendered inside the handler, while the thread in lparam still exists.
      result.html = VersionCheckResultHtml(*t);
    };
  }
  void TearDown() override {
    // The app goes first: its threads may still need the engine services and the config.
    app.reset();
    install_engine_services({});
  }

  // An empty table means the result message has been delivered, so result is complete here. It is
  // cleared first, so an earlier check cannot pass for this one.
  Result check() {
    result = Result{};
    auto* t = new CKDVersionCheckThread;
    t->set_notify_window(Target(&window));
    app->AddThread(t);
    EXPECT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
    return result;
  }

  static std::string answer_of(const std::string& version) {
    return ".version\n" + version + "\n.releasedate\n2026-11-02T00:00:00\n"
           ".downloadurl\nhttps://quarnel.example/get\n.message\nthanks\n";
  }

  // Declared first and so destroyed last: the settings store has its file in this directory.
  ScratchDir dir;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<CRegConfig> config;
  std::unique_ptr<CKDApp> app;
  qtest::Recorder window;
  Result result;
  std::string answer;
  int status = 200;
  bool online = true;
  bool stall = false;
  std::string client;
  // Last, so it goes first: a released handler still writes the fields above.
  qtest::HttpFixture fx;
};

TEST_F(Version, OutcomesByAnswer) {
  struct Case {
    std::string answer;
    int status;
    int outcome;
    int precision;
    const char* text;  // the start of the dialog's text
  } cases[] = {
      {answer_of("1.0.15.9"), 200, CKDVersionCheckThread::kUpToDate, 3, "VERCHECK_CURRENT 1.0.15 1.0.15 "},
      {answer_of("1.0.16.0"), 200, CKDVersionCheckThread::kUpdateSuggested, 3,
       "VERCHECK_MINORUPDATE 1.0.15 1.0.16 "},
      {answer_of("1.1.0.0"), 200, CKDVersionCheckThread::kUpdateSuggested, 2,
       "VERCHECK_NEEDUPDATE 1.0 1.1 "},
      {answer_of("1.0.14.0"), 200, CKDVersionCheckThread::kPrerelease, 3, "VERCHECK_NEWER 1.0.15 1.0.14 "},
      // Numbers compare one by one: a big last part does not spill over.
      {answer_of("1.0.15.300"), 200, CKDVersionCheckThread::kUpToDate, 3, "VERCHECK_CURRENT"},
      {answer_of("1.0.300.0"), 200, CKDVersionCheckThread::kUpdateSuggested, 3, "VERCHECK_MINORUPDATE"},
      {"release v1.0.16 is out\n", 200, CKDVersionCheckThread::kBadAnswer, 4, "VERCHECK_BADRESP release"},
      {answer_of("1.0.16.0"), 404, CKDVersionCheckThread::kNoAnswer, 4, "VERCHECK_NOACCESS"},
      {answer_of("1.0.16.0") + std::string(70 << 10, 'x') + "\n", 200, CKDVersionCheckThread::kNoAnswer, 4,
       "VERCHECK_NOACCESS"},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    status = c.status;
    // Clears the record of the row before, so the check at the end of the loop sees what this row
    // wrote.
    config->remove("System", "LastVersionCheck");
    Result r = check();
    SCOPED_TRACE(c.answer.substr(0, 30));
    ASSERT_TRUE(r.got);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.precision, c.precision);
    EXPECT_EQ(r.html.rfind(c.text, 0), 0u) << r.html;
    // Relies on the order of the outcomes: those up to kPrerelease come from an understood answer
    // and record the time. Bad or missing answers leave no record, so they do not put off the next
    // automatic check.
    bool answered = c.outcome <= CKDVersionCheckThread::kPrerelease;
    EXPECT_EQ(config->get_string_copy("System", "LastVersionCheck").has_value(), answered);
  }
  EXPECT_EQ(client, "kd-linux-release-1.0.15.1");
  // Parts that are not there count as 0, and letters before the first digit are skipped.
  EXPECT_EQ(ParseVersion("no digits"), (std::array<uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(ParseVersion("v2.5"), (std::array<uint32_t, 4>{2, 5, 0, 0}));
  EXPECT_EQ(VersionPrefix("1.0.15.1", 2), "1.0");
  // Asking for more parts than there are gives the whole text.
  EXPECT_EQ(VersionPrefix("1.0", 3), "1.0");
}

TEST_F(Version, NothingFromTheAnswerBecomesMarkup) {
  // Each field tries something else: a script address as a link, markup characters in a web
  // address, tags in the message, and a date that is no date.
  answer = ".version\n1.0.16.0\n.downloadurl\njavascript:alert(1)\n.infourl\nhttps://q.example/a?b=1&c=<x>\n"
           ".message\n<b>bold</b> & <script>x()</script>\n.releasedate\n<i>soon</i>\n";
  Result r = check();
  EXPECT_EQ(r.html.find("<b>"), std::string::npos) << r.html;
  EXPECT_EQ(r.html.find("<script"), std::string::npos) << r.html;
  EXPECT_EQ(r.html.find("<i>"), std::string::npos) << r.html;
  EXPECT_EQ(r.html.find("javascript"), std::string::npos) << r.html;  // no link made
  // An address that is not a web link leaves an empty href; the link text comes from the catalog
  // and stays.
  EXPECT_NE(r.html.find("<a href=\"\">get</a>"), std::string::npos) << r.html;
  EXPECT_NE(r.html.find("&lt;b&gt;bold&lt;/b&gt; &amp;"), std::string::npos) << r.html;
  // In the address & becomes &amp;, while the angle brackets are percent-encoded, so it still
  // works as a link.
  EXPECT_NE(r.html.find("<a href=\"https://q.example/a?b=1&amp;c=%3Cx%3E\">news</a>"), std::string::npos)
      << r.html;
}

TEST_F(Version, WithoutAnAddressNothingIsAskedAndTheCheckSaysSo) {
  theSysCatalog().SetEntry("VERCHECK_NOSERVICE", "VERCHECK_NOSERVICE $ver$");
  // An address of blanks alone counts as no address.
  for (const char* address : {"", "  "}) {
    config->set_string("Web", "VersionCheckURL", address);
    Result r = check();
    EXPECT_EQ(r.outcome, CKDVersionCheckThread::kNoService);
    EXPECT_EQ(r.html, "VERCHECK_NOSERVICE 1.0.15.1") << r.html;
    // No periodic check either, however long ago the last one was.
    config->remove("System", "LastVersionCheck");
    app->CheckVersionIfDue();
    // Checked without pumping: a check that was due would already have its slot in the table.
    EXPECT_TRUE(qtest::table_empty(*app));
  }
  EXPECT_EQ(fx.hits.load(), 0);
  // The installed catalog has the text, which says what is missing.
  CTextCatalog shipped;
  ASSERT_TRUE(shipped.Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-%s.txt"));
  EXPECT_NE(shipped.Lookup("VERCHECK_NOSERVICE").find("No version service is set up"),
            std::string::npos);
  // The user is missing a setting, not a connection, so the text must not send them looking for
  // one.
  EXPECT_EQ(shipped.Lookup("VERCHECK_NOSERVICE").find("Internet"), std::string::npos);
}

#ifdef QUARNEL_TEST_WITH_SERVER
// A site's own list server answers the check with the client version it
// was started with.
TEST_F(Version, ASitesOwnServerAnswersTheCheck) {
  qtest::TempDir tmp;
  qtest::ServerProcess server(tmp.file("v.db"), {"--client-version", "1.0.16.0",
                                                 "--client-download-url",
                                                 "https://downloads.example.org/quarnel-1.0.16.deb"});
  ASSERT_TRUE(server.start());
  // The same %s pattern as elsewhere, on the path where the list server answers the check.
  config->set_string("Web", "VersionCheckURL", server.url() + "/version?client=%s");
  Result r = check();
  ASSERT_TRUE(r.got);
  EXPECT_EQ(r.outcome, CKDVersionCheckThread::kUpdateSuggested);
  EXPECT_EQ(r.html.rfind("VERCHECK_MINORUPDATE 1.0.15 1.0.16 ", 0), 0u) << r.html;
  EXPECT_NE(r.html.find("<a href=\"https://downloads.example.org/quarnel-1.0.16.deb\">get</a>"),
            std::string::npos)
      << r.html;
  // A server started without a client version has no such page.
  qtest::ServerProcess plain(tmp.file("p.db"));
  ASSERT_TRUE(plain.start());
  config->set_string("Web", "VersionCheckURL", plain.url() + "/version?client=%s");
  EXPECT_EQ(check().outcome, CKDVersionCheckThread::kNoAnswer);
}
#endif

TEST_F(Version, TheAutomaticCheckRunsWhenDueAndShowsOnlyUpdates) {
  int shown = 0, shown_outcome = -1;
  // The main window's own way: the dialog with the result, as box 360.
  ScriptedPrompter script;
  // Stands in for the box the main window opens. It checks each box it is asked for, so an
  // up-to-date result that opened one would fail on the text as well as on the count.
  script.handle([&](const PromptRequest& r, const std::function<int()>&) {
    EXPECT_EQ(r.id, kTemplateVersionCheck);
    EXPECT_EQ(r.text.rfind("VERCHECK_NEEDUPDATE 1.0 2.0 ", 0), 0u) << r.text;
    ++shown;
    shown_outcome = CKDVersionCheckThread::kUpdateSuggested;
    return IDOK;
  });
  struct Case {
    // The limit lies between the first two rows: six days is too soon, seven days (604800 seconds)
    // is due. The 30-day rows would be due by age, but the setting or the missing connection holds
    // them back.
    int64_t days_ago;  // -1: never checked
    bool auto_on;
    bool is_online;
    bool runs;
  } cases[] = {
      {6, true, true, false}, {7, true, true, true},  {-1, true, true, true},
      {30, false, true, false}, {30, true, false, false},
  };
  answer = answer_of("1.0.15.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days_ago);
    if (c.days_ago < 0) {
      config->remove("System", "LastVersionCheck");
    } else {
      // For 7 days this writes 2026-12-11T12:00:00, exactly a week before the injected now.
      config->set_string("System", "LastVersionCheck", UTCtime(kNow.value() - c.days_ago * kDay).get_str());
    }
    config->set_bool("Settings", "VersionCheckAuto", c.auto_on);
    online = c.is_online;
    // The hit counter runs on across the rows, so each row compares with its own start.
    int before = fx.hits.load();
    app->CheckVersionIfDue();
    // Must come before the pump, which would empty the table again and hide that a check had
    // started.
    EXPECT_EQ(!qtest::table_empty(*app), c.runs);
    ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
    EXPECT_EQ(fx.hits.load() - before, c.runs ? 1 : 0);
    if (c.runs) {
      // Even a check that shows nothing records its time, or it would run again at every
      // opportunity.
      EXPECT_STREQ(config->get_string("System", "LastVersionCheck"), kNow.get_str());
    }
  }
  EXPECT_EQ(shown, 0);  // up to date: nothing shown
  config->remove("System", "LastVersionCheck");
  config->set_bool("Settings", "VersionCheckAuto", true);
  online = true;
  // The version is different now, so the same automatic check must open the box, and just once.
  answer = answer_of("2.0.0.0");
  app->CheckVersionIfDue();
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(shown_outcome, CKDVersionCheckThread::kUpdateSuggested);
}

TEST_F(Version, TheDialogRunsItsOwnCheckAndShowsTheResult) {
  answer = answer_of("1.0.16.0");
  // With no finished thread to show, the dialog starts a check of its own through the app it is
  // given.
  CKDVersionCheckDlg dlg(nullptr, nullptr, app->docs_app());
  ASSERT_FALSE(dlg.Prepare());
  // While the check runs this is its slot in the thread table; it goes back to -1 once the result
  // is shown.
  EXPECT_GE(dlg.check_index(), 0);
  EXPECT_NE(IsHtmlControl(dlg.GetDlgItem(kIdVersionText)), nullptr);
  ASSERT_TRUE(pump_until([&] { return dlg.result_shown(); }));
  EXPECT_EQ(dlg.check_index(), -1);
  EXPECT_EQ(dlg.html().rfind("VERCHECK_MINORUPDATE 1.0.15 1.0.16 ", 0), 0u) << dlg.html();
  auto* button = qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdCancel));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Close");
  button->click();
  // The button has the Cancel id, but after a result it closes with IDOK. Pressed during the check
  // it gives IDCANCEL, as the next test shows.
  EXPECT_EQ(dlg.end_code(), IDOK);
}

TEST_F(Version, CancelStopsTheCheckAndALateResultIsIgnored) {
  answer = answer_of("1.0.16.0");
  stall = true;
  CKDVersionCheckDlg dlg(nullptr, nullptr, app->docs_app());
  ASSERT_FALSE(dlg.Prepare());
  // The request must have reached the server, so that the click cancels a check in progress.
  ASSERT_TRUE(pump_until([&] { return fx.stalled() > 0; }));
  qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdCancel))->click();  // while the check runs
  EXPECT_EQ(dlg.end_code(), IDCANCEL);
  // The dialog lets go of its check at once, without waiting for the thread to end.
  EXPECT_EQ(dlg.check_index(), -1);
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }, 3000));  // no wait for the server
  // Released only after the thread is gone, so the server's late answer has nobody to go to.
  fx.release();
  EXPECT_FALSE(dlg.result_shown());
  // A cancelled check leaves no time behind, so the automatic one is still due.
  EXPECT_FALSE(config->get_string_copy("System", "LastVersionCheck").has_value());
}

TEST_F(Version, TheHelpMenuCheckIsAskedAsBox360) {
  answer = answer_of("1.0.16.0");
  ScriptedPrompter script;
  script.handle([&](const PromptRequest& r, const std::function<int()>&) {
    EXPECT_EQ(r.id, kTemplateVersionCheck);
    // Worked by hand: the result arrives while the box is up.
    EXPECT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
    return IDOK;
  });
  // Returns the code that the box's handler gave, and asks for exactly one box.
  EXPECT_EQ(RunVersionCheckDialog(nullptr, app->docs_app()), IDOK);
  EXPECT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(fx.hits.load(), 1);
}

TEST_F(Version, AFinishedCheckIsShownAtOnce) {
  answer = answer_of("1.0.14.0");
  int outcome = -1;
  // Replaces the fixture's handler, so check() below brings back an empty result and the outcome
  // is noted here instead.
  window.on = [&](const qtest::Recorder::Got& g) {
    if (g.message != kMsgVersionCheckResult) return;
    auto* t = reinterpret_cast<CKDVersionCheckThread*>(g.lparam);
    outcome = t->outcome();
    CKDVersionCheckDlg dlg(nullptr, t);
    EXPECT_FALSE(dlg.Prepare());
    // No events are pumped after Prepare: a finished thread is shown straight away and no second
    // check takes a slot.
    EXPECT_TRUE(dlg.result_shown());
    EXPECT_EQ(dlg.check_index(), -1);
    EXPECT_EQ(dlg.html().rfind("VERCHECK_NEWER", 0), 0u) << dlg.html();
  };
  check();
  // Also shows that the handler ran, since the variable would otherwise still be -1.
  EXPECT_EQ(outcome, CKDVersionCheckThread::kPrerelease);
}

}  // namespace
