// The thread table and the HTTP thread: slots, starts, completions, closed
// notify windows, launch failures, cancels and the password prompt, with a
// fixture server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/app/KDMainWnd.h"
#include "client/kd/net/HttpAuthDialog.h"
#include "client/kd/net/KDHttp.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"

namespace {

using qtest::pump_until;
using qtest::Recorder;

// A thread whose worker waits until released, posts its end and lingers
// in Run a little longer; records its life.
struct Probe : CKDThread {
  // Set by the test's thread and read by the worker, hence atomic. Until it is true Run does not
  // return, so a test that starts a Probe must set it before waiting for the table to empty.
  std::atomic<bool> release{false};
  std::atomic<bool> left_run{false};
  // This pointer and the next lead to the test's own variables, because the Probe is gone by the
  // time the test looks. They must outlive the thread; null means nothing is recorded.
  int* completions = nullptr;
  bool* deleted_after_run = nullptr;
  int Run() override {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The end is posted before Run returns, so the UI thread can hear of it while the worker is
    // still inside Run.
    PostDone(7);
    // Widens the gap between the posted end and the worker's exit. A table that deleted the thread
    // on the message alone would do so within these 100 ms, with left_run still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left_run = true;
    return 0;
  }
  void Complete(int result) override {
    if (completions) ++*completions;
    CKDThread::Complete(result);
  }
  // Takes left_run at the moment of deletion: true means the worker was past its pause.
  ~Probe() override {
    if (deleted_after_run) *deleted_after_run = left_run.load();
  }
};

// One CKDApp, and so one thread table, per test. Tests add threads with AddThread and pump events
// until the slots they watch are empty, since starts and completions both arrive as posted events.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::ensure_core_app();
    clear_errors();
    app = std::make_unique<CKDApp>();
  }
  void TearDown() override {
    // The seam and the prompter are set through free functions and would stay for the next test,
    // where lambdas that captured this test's locals would point at nothing. Both go before the
    // app does.
    desktop_seams().launch_thread = nullptr;
    SetHttpAuthPrompter(nullptr);
    app.reset();
  }
  std::unique_ptr<CKDApp> app;
};

TEST_F(Threads, SlotsAreReusedAndThreadsDeletedOnlyAfterTheirWorkerLeft) {
  auto* a = new Probe;
  auto* b = new Probe;
  bool a_deleted_after_run = false;
  a->deleted_after_run = &a_deleted_after_run;
  // The index is -1 until AddThread gives a slot. The slot is there at once, but the start is
  // posted, so started() stays false until events are pumped.
  EXPECT_EQ(a->index(), -1);
  EXPECT_EQ(app->AddThread(a), 0);
  EXPECT_EQ(app->AddThread(b), 1);
  EXPECT_EQ(a->index(), 0);
  EXPECT_FALSE(a->started());
  ASSERT_TRUE(pump_until([&] { return a->started() && b->started(); }));
  a->release = true;  // the handler of 0x8069 must wait for the worker to leave
  ASSERT_TRUE(pump_until([&] { return app->ThreadAt(0) == nullptr; }));
  EXPECT_TRUE(a_deleted_after_run);
  auto* c = new Probe;
  // b still holds slot 1, so getting 0 shows that the freed slot is taken again before the table
  // grows to slot 2.
  EXPECT_EQ(app->AddThread(c), 0);  // the freed slot
  c->release = true;
  b->release = true;
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  app->OnThreadFinished(0, 0);  // an empty slot is ignored
  // No thread was ever put at 99. A finish for such an index does nothing, and a cancel of it
  // reports true.
  app->OnThreadFinished(99, 0);
  EXPECT_TRUE(app->CancelThread(99));
}

TEST_F(Threads, CompletionNotifiesALiveWindowAndSkipsAClosedOne) {
  auto live = std::make_unique<Recorder>();
  auto closed = std::make_unique<Recorder>();
  auto* a = new Probe;
  auto* b = new Probe;
  int completions = 0;
  // Both threads count into one variable, so the 2 below needs both completions.
  a->completions = b->completions = &completions;
  a->set_notify_window(Target(live.get()));
  b->set_notify_window(Target(closed.get()));
  app->AddThread(a);
  app->AddThread(b);
  // The window goes after its thread was added and before the worker may end. Neither Probe can
  // post its end until release is set, so the target is certainly dead when b completes.
  closed.reset();
  a->release = true;
  b->release = true;
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(completions, 2);  // b's too, although its window is gone
  ASSERT_EQ(live->count(kMsgThreadCompleted), 1);
  EXPECT_EQ(live->got[0].wparam, 0);
  // 7 is the value Probe gave PostDone, not the 0 that Run returned.
  EXPECT_EQ(live->got[0].lparam, 7);
}

TEST_F(Threads, AWorkerThatCannotLaunchStillCompletes) {
  // Stands in for starting the worker and throws what the std::thread constructor throws when the
  // system has no thread to give. Run is never entered, which is why release need not be set in
  // this test.
  desktop_seams().launch_thread = [](CKDThread*) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  struct Failing : Probe {
    // Starting values that a proper completion replaces: -1 errors would mean Complete never ran.
    int errors_seen = -1;
    int code_seen = 0;
    void Complete(int result) override {
      // The error list is read inside Complete, where the failed launch must already have been
      // entered.
      errors_seen = GetWorkerErrors().size();
      code_seen = GetWorkerErrors().last_code();
      Probe::Complete(result);
    }
    // The pair is handed out on deletion, so the check at the end covers both steps: Complete saw
    // the error, and the thread was deleted afterwards.
    ~Failing() override { *seen = {errors_seen, code_seen}; }
    std::pair<int, int>* seen = nullptr;
  };
  std::pair<int, int> seen{-1, 0};
  auto* f = new Failing;
  f->seen = &seen;
  app->AddThread(f);
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  // Exactly one error, a system error, must come from the failed launch.
  EXPECT_EQ(seen, std::make_pair(1, static_cast<int>(kErrSystem)));
}

// ------------------------------------------------------------ HTTP thread

class HttpThreads : public Threads {
 protected:
  // Routes are registered before the server starts. A proxy set in the environment could draw the
  // requests away from the fixture, so those variables are cleared first.
  void SetUp() override {
    Threads::SetUp();
    qtest::clear_proxy_environment();
    fx.server().Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      // Echoes the client parameter, which shows that the query string reached the server whole.
      res.set_content("hello " + req.get_param_value("client"), "text/plain");
    });
    fx.server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer back, so a client on this route gets no status and no body while the
      // handler waits.
      fx.stall();
      res.set_content("late", "text/plain");
    });
    fx.server().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
      // Any other header value, or none, gets a 401 with realm r. The client therefore has to ask
      // once and then send the request again.
      if (req.get_header_value("Authorization") == "Basic bWU6cGFzcw==") {
        res.set_content("secret", "text/plain");
      } else {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"r\"");
      }
    });
    ASSERT_TRUE(fx.start());
  }

  // The outcome of one HTTP thread, read in its completion.
  struct Seen {
    bool done = false;
    bool ok = false;
    // Neither an HTTP status nor the 0 of a transfer that got no answer, so an unset field cannot
    // pass for a result.
    int status = -2;
    std::string body;
    std::vector<int> codes;
  };
  struct Watched : CKDHttpThread {
    Seen* seen;
    // Keeps a bare pointer: the Seen must live until the thread has completed.
    explicit Watched(Seen* s) : seen(s) {}
    // Copies the results out while the thread still exists. done is set last of the fields, so
    // whoever sees it true finds the others filled, but before the base's Complete, so the thread
    // may still be in the table.
    void Complete(int result) override {
      seen->ok = ok;
      seen->status = status;
      seen->body = response_tape.take();
      for (int i = 0; i < GetWorkerErrors().size(); ++i)
        seen->codes.push_back(GetWorkerErrors().get(i)->code());
      seen->done = true;
      CKDHttpThread::Complete(result);
    }
  };

  // The tests' TearDown resets the app before members are destroyed, so the server is still there
  // while the last threads end.
  qtest::HttpFixture fx;
};

TEST_F(HttpThreads, ATransferPostsProgressAndKeepsTheAnswer) {
  Recorder window;
  Seen seen;
  auto* t = new Watched(&seen);
  t->url = fx.url("/hello?client=kd");
  t->set_notify_window(Target(&window));
  app->AddThread(t);
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.body, "hello kd");
  EXPECT_TRUE(seen.codes.empty());
  std::vector<std::intptr_t> progress;
  for (auto& g : window.got)
    if (g.message == kMsgHttpProgress) progress.push_back(g.wparam);
  // Step 2 is missing on purpose. It shows up in the cancelled transfer below, just before the
  // final 6, so a good run goes 0, 1, 3, 4, 5, 6.
  EXPECT_EQ(progress, (std::vector<std::intptr_t>{0, 1, 3, 4, 5, 6}));
  // The completion comes after the last progress message, so a window may take it as the end.
  EXPECT_EQ(window.got.back().message, kMsgThreadCompleted);
}

TEST_F(HttpThreads, CancelEndsAStalledTransferWithOneError) {
  Recorder window;
  Seen seen;
  // With an hour of patience the stalled transfer cannot end by timeout within the test, which
  // leaves the cancel as the cause. This is a shared default, so it is put back to 60 afterwards.
  CKDHttpXfer::Defaults().idle_timeout_s = 3600;
  auto* t = new Watched(&seen);
  t->url = fx.url("/stall");
  t->set_notify_window(Target(&window));
  int index = app->AddThread(t);
  // Waits until the server holds the request, so the cancel hits a transfer that is under way.
  ASSERT_TRUE(pump_until([&] { return fx.stalled() > 0; }));
  EXPECT_TRUE(app->CancelThread(index));
  ASSERT_TRUE(pump_until([&] { return seen.done; }, 3000));
  CKDHttpXfer::Defaults().idle_timeout_s = 60;
  EXPECT_FALSE(seen.ok);
  // No answer had come, so the status is 0; a cancel at the password question keeps its 401
  // instead.
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.codes, std::vector<int>{kErrUserCancelled});
  std::vector<std::intptr_t> progress;
  for (auto& g : window.got)
    if (g.message == kMsgHttpProgress) progress.push_back(g.wparam);
  // Guards the size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[progress.size() - 2], 2);
  EXPECT_EQ(progress.back(), 6);
}

TEST_F(HttpThreads, ACancelBeforeTheTransferBeginsStillCounts) {
  Seen seen;
  auto* t = new Watched(&seen);
  t->url = fx.url("/hello");
  int index = app->AddThread(t);
  // AddThread has only posted the start, and no event has been pumped since. The cancel must be
  // remembered until the thread runs, and the thread must still complete.
  EXPECT_TRUE(app->CancelThread(index));  // not started yet
  ASSERT_TRUE(pump_until([&] { return seen.done; }));
  EXPECT_EQ(seen.codes, std::vector<int>{kErrUserCancelled});
}

TEST_F(HttpThreads, TheExitsWaitCancelsAThreadNotStartedYet) {
  Seen seen;
  CKDHttpXfer::Defaults().idle_timeout_s = 3600;
  auto* t = new Watched(&seen);
  t->url = fx.url("/stall");
  app->AddThread(t);  // its start is still posted
  // Nothing is pumped by the test here: when this call returns, the completion must already have
  // run.
  app->WaitForBackground();
  CKDHttpXfer::Defaults().idle_timeout_s = 60;
  EXPECT_TRUE(seen.done);
  EXPECT_EQ(seen.codes, std::vector<int>{kErrUserCancelled});
  EXPECT_EQ(fx.hits.load(), 0) << "the cancelled request went out";
}

TEST_F(HttpThreads, UnauthorisedAnswersAskOnTheUiThread) {
  std::thread::id ui = std::this_thread::get_id(), asked_on;
  int asked = 0;
  // The question arises on the worker but must be put on the UI thread, so the lambda notes where
  // it runs. It answers before it returns.
  SetHttpAuthPrompter([&](const HttpAuthRequest& r, std::shared_ptr<HttpAuthReply> reply) {
    asked_on = std::this_thread::get_id();
    ++asked;
    EXPECT_EQ(r.realm, "r");
    reply->answer("me", "pass");
  });
  Seen seen;
  auto* t = new Watched(&seen);
  t->url = fx.url("/private");
  app->AddThread(t);
  ASSERT_TRUE(pump_until([&] { return seen.done; }));
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.body, "secret");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(asked_on, ui);

  // Without a prompter the question is a cancel.
  SetHttpAuthPrompter(nullptr);
  Seen refused;
  auto* u = new Watched(&refused);
  u->url = fx.url("/private");
  app->AddThread(u);
  ASSERT_TRUE(pump_until([&] { return refused.done; }));
  EXPECT_FALSE(refused.ok);
  // The server did answer, so its 401 stays, next to the one error for the cancel.
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.codes, std::vector<int>{kErrUserCancelled});
}

// The program's own prompt: the dialog shows, the user types a name and a
// password and presses OK (or Cancel), all by events.
class HttpPrompt : public HttpThreads {
 protected:
  // Puts the real dialog in place of a scripted prompter; the base TearDown takes it out again.
  void SetUp() override {
    HttpThreads::SetUp();
    SetHttpAuthPrompter(AskHttpCredentials);
  }
  void TearDown() override {
    ::unsetenv("http_proxy");
    // Once a prompt was answered the timer has deleted itself and the QPointer is null. If none
    // came up, the timer belongs to qApp and would go on firing into a destroyed fixture, so it is
    // deleted here.
    delete answer_timer.data();
    HttpThreads::TearDown();
  }
  // Answers the next prompt once it shows; what it said is kept.
  void AnswerNext(const QString& user, const QString& password, bool ok) {
    auto* timer = new QTimer(qApp);
    answer_timer = timer;
    // Set up before the fetch, as the test is busy pumping events when the dialog appears. The
    // strings are captured by copy because AnswerNext has returned by the time the timer fires.
    QObject::connect(timer, &QTimer::timeout, [=, this] {
      auto* dlg = qobject_cast<CKDHttpAuthDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr || !dlg->isVisible()) return;
      // A loaded machine may take a moment to give the new window the focus.
      if (QApplication::focusWidget() == nullptr && ++waited < 50) return;
      // deleteLater, because this code runs inside the timer's own signal. Stopping at once keeps
      // a later tick from answering a second time while the clicks below are handled.
      timer->deleteLater();
      timer->stop();
      ++shown;
      said = qobject_cast<QLabel*>(dlg->GetDlgItem(kIdHttpAuthText))->text().toStdString();
      QWidget* name = dlg->GetDlgItem(kIdHttpAuthUser);
      // Read before any key or click is sent, as those may move the focus.
      focus_on_user = dlg->focusWidget() == name;
      QTest::keyClicks(name, user);
      QTest::keyClicks(dlg->GetDlgItem(kIdHttpAuthPassword), password);
      auto* button = qobject_cast<QPushButton*>(dlg->GetDlgItem(ok ? kIdOk : kIdCancel));
      QTest::mouseClick(button, Qt::LeftButton);
    });
    timer->start(20);
  }
  // The thread writes into the local Seen, which is copied out once done is set. The longer limit
  // leaves room for the dialog to show, get the focus and be answered.
  Seen Fetch(const std::string& url) {
    Seen seen;
    auto* t = new Watched(&seen);
    t->url = url;
    app->AddThread(t);
    EXPECT_TRUE(pump_until([&] { return seen.done; }, 20000));
    return seen;
  }
  int shown = 0;
  std::string said;
  bool focus_on_user = false;
  // Ticks seen without a focus widget. At 20 ms each the 50th goes ahead regardless, so a missing
  // focus costs about one second and then shows in focus_on_user.
  int waited = 0;
  QPointer<QTimer> answer_timer;
};

TEST_F(HttpPrompt, TheServersQuestionIsAnsweredAndTheRequestSentAgain) {
  AnswerNext("me", "pass", true);
  Seen seen = Fetch(fx.url("/private"));
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.body, "secret");
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(focus_on_user);
  // The host is named without its port, though the URL carried one.
  EXPECT_EQ(said, "The server 127.0.0.1 asks for a user name and password.\nRealm: r");
}

TEST_F(HttpPrompt, TheProxysQuestionIsAnsweredAndTheRequestSentAgain) {
  // Here the fixture plays the proxy. A proxied request names the whole URL, not just the path, so
  // the pattern allows for anything before and after via.
  fx.server().Get(R"(.*via.*)", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Proxy-Authorization") == "Basic bWU6cGFzcw==") {
      res.set_content("via proxy", "text/plain");
    } else {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"office <proxy>\"");
    }
  });
  const std::string proxy = "http://127.0.0.1:" + std::to_string(fx.port());
  ::setenv("http_proxy", proxy.c_str(), 1);
  AnswerNext("me", "pass", true);
  // Names under .invalid never resolve, so this body can only have come through the proxy.
  Seen seen = Fetch("http://lists.invalid/via?x=1");
  EXPECT_TRUE(seen.ok) << (seen.codes.empty() ? 0 : seen.codes[0]);
  EXPECT_EQ(seen.body, "via proxy");
  EXPECT_EQ(shown, 1);
  // The realm is the network's text, shown as it is, never as markup.
  EXPECT_EQ(said, "The proxy 127.0.0.1 asks for a user name and password.\nRealm: office <proxy>");
}

TEST_F(HttpPrompt, CancelEndsTheRequestAsCancelled) {
  // A name and a password are typed before Cancel is pressed, and must not be used.
  AnswerNext("me", "wrong", false);
  Seen seen = Fetch(fx.url("/private"));
  EXPECT_FALSE(seen.ok);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(seen.codes, std::vector<int>{kErrUserCancelled});
}

}  // namespace
