// What the account dialog and wizard tests share: an application with its
// account set (file in a temporary folder, passwords in the set's memory
// store), the system catalog, the clipboard read as the program reads it,
// a prompter that works the real dialogs by template id, and the list
// server on 127.0.0.1 with the user a@example.com ("Pat").
#ifndef QUARNEL_TESTS_KD_DOCS_ACCOUNT_FIXTURE_H_
#define QUARNEL_TESTS_KD_DOCS_ACCOUNT_FIXTURE_H_

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/ccore/Accounts.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/docs/DocsDialogHost.h"
#include "core/ErrorContext.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/server/harness.h"
#include "tests/support/engine_services.h"
#include "tests/support/server_users.h"

namespace qtest {

// Scripted answers by id; an id with a worker gets the real dialog (the
// newest one open), prepared but not shown, to work with QTest events.
class DialogScript : public ScriptedPrompter {
 public:
  using Worker = std::function<void(CKDDialog&)>;
  void on(int id, Worker worker) { m_workers[id] = std::move(worker); }
  int box(const PromptRequest& request, const std::function<int()>& show) override {
    auto it = m_workers.find(request.id);
    if (it == m_workers.end() || CKDDialog::OpenDialogs().empty())
      return ScriptedPrompter::box(request, show);
    CKDDialog& dlg = *CKDDialog::OpenDialogs().back();
    it->second(dlg);
    if (!dlg.ended()) {
      ADD_FAILURE() << "dialog " << request.id << " left open";
      dlg.EndDialog(IDCANCEL);
    }
    return dlg.end_code();
  }

 private:
  std::map<int, Worker> m_workers;
};

class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
    clear_proxy_environment();
    theSysCatalog().Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt");
    app = std::make_unique<CKDApp>();
    app->SetDialogHost(std::make_unique<KDDocsDialogHost>(docs_app()));
    EngineServices services = test_support::engine_services_for([this] { return &app->accounts(); });
    services.config = []() -> Config& { return GetRegConfig(); };
    install_engine_services(std::move(services));
    app->accounts().load(dir / "accounts.xml");
    InstallClipboardReader();
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    EXPECT_TRUE(pump_until([&] { return table_empty(*app); }));
    app.reset();
    install_engine_services({});
    QGuiApplication::clipboard()->clear();
    clear_errors();
  }

  AccountSet& accounts() { return app->accounts(); }
  Account* add_account(const std::string& name, const std::string& url, const std::string& user,
                       const std::string& password) {
    return accounts().add_new_account(test_support::ServerAccount(name, url, user, password));
  }

  // display: the user's display name on the server ("" for none).
  void start_server(const std::string& display = "Pat") {
    server = std::make_unique<ServerProcess>(tmp.file("lists.db"));
    std::vector<std::string> args = {"adduser", "a@example.com", "--database", tmp.file("lists.db")};
    if (!display.empty()) {
      args.push_back("--display");
      args.push_back(display);
    }
    for (auto& a : ServerProcess::fast_hash_args()) args.push_back(a);
    std::string out;
    ASSERT_EQ(run_server_command(args, "pw-a\n", &out), 0) << out;
    ASSERT_TRUE(server->start());
  }
  std::string server_url() const { return server->url(); }
  // The server's id, as its own answer names it.
  std::string server_id() {
    if (m_server_id.empty()) {
      XmlNode root = parse_xml(server->post(request("a@example.com", "pw-a",
                                                    "<getserverinfo mark=\"1\"/>")));
      m_server_id = root.at("id");
    }
    return m_server_id;
  }

  // The check dialog run to its result; "" when it ended without one.
  std::string run_check(int32_t account_id) {
    CKDCheckAccountDlg dlg(account_id, nullptr, docs_app());
    if (dlg.Prepare()) return {};
    EXPECT_TRUE(pump_until([&] { return !dlg.result_html().empty() || dlg.ended(); }));
    std::string html = dlg.result_html();
    if (!dlg.ended()) dlg.EndDialog(IDOK);
    EXPECT_TRUE(pump_until([&] { return table_empty(*app); }));
    return html;
  }

  // The port of the application this test made.
  std::shared_ptr<CKDDocsApp> docs_app() const { return app->docs_app(); }

  TestDir dir;
  TempDir tmp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<CKDApp> app;
  DialogScript prompter;

 private:
  std::string m_server_id;
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_ACCOUNT_FIXTURE_H_
