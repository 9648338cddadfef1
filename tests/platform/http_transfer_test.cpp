// HttpTransfer against fixture servers on 127.0.0.1: verbs and headers,
// answers of every kind, progress codes, aborts, limits, the password rule,
// authentication prompts, TLS and proxies. Other names are mapped to
// 127.0.0.1 with CURLOPT_RESOLVE: nothing leaves this machine.
#include "platform/HttpTransfer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/tls.h"
#include "tests/platform/http_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  bool ok = false;
  int status = 0;
  std::string body;
  int code = 0;  // error code, 0 without error
  std::vector<std::string> args;
  std::vector<std::pair<int, int>> progress;
};

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    qtest::clear_proxy_environment();
    options.user_agent = "kd-test-agent";
    options.connect_timeout_ms = 5000;
    options.idle_timeout_s = 20;
  }

  // Runs one transfer on the calling thread.
  Outcome run(const std::string& url, const std::string& body = {}) {
    HttpTransfer t(options);
    return run(t, url, body);
  }

  Outcome run(HttpTransfer& t, const std::string& url, const std::string& body = {}) {
    Outcome o;
    std::mutex m;
    t.set_progress([&](int code, int value) {
      std::lock_guard<std::mutex> lock(m);
      o.progress.emplace_back(code, value);
    });
    o.ok = t.perform(url, body, [&](const char* b, std::size_t n) { o.body.append(b, n); });
    o.status = t.status();
    if (ErrorContext* e = t.error()) {
      o.code = e->code();
      for (int i = 0; i < e->argc(); ++i) o.args.push_back(e->arg(i) ? e->arg(i) : "");
    }
    return o;
  }

  static std::vector<int> codes(const Outcome& o) {
    std::vector<int> c;
    for (auto& p : o.progress) c.push_back(p.first);
    return c;
  }

  std::string resolve_to(const std::string& name, int port) {
    return name + ":" + std::to_string(port) + ":127.0.0.1";
  }

  HttpTransfer::Options options;
  qtest::HttpFixture fx;
};

TEST_F(Http, GetAndPostCarryVerbBodyQueryAndHeaders) {
  httplib::Request seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.set_content("answer:" + req.body, "text/plain");
  };
  fx.server().Get("/versioncheck.php", record);
  fx.server().Post("/quarnel", record);
  ASSERT_TRUE(fx.start());

  Outcome g = run(fx.url("/versioncheck.php?client=kd-linux-release-1.0"));
  ASSERT_TRUE(g.ok) << g.code;
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.body, "answer:");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.get_param_value("client"), "kd-linux-release-1.0");
  EXPECT_EQ(seen.version, "HTTP/1.0");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "kd-test-agent");

  Outcome p = run(fx.url("/quarnel"), "<request/>");
  ASSERT_TRUE(p.ok) << p.code;
  EXPECT_EQ(p.body, "answer:<request/>");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_FALSE(seen.has_header("Expect"));
  // The body is short: one percent step to 100.
  EXPECT_EQ(p.progress, (std::vector<std::pair<int, int>>{
                            {0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 100}, {6, 0}}));
}

TEST_F(Http, NonOkAnswersKeepStatusAndBodyAndFollowNoRedirect) {
  fx.server().Get("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("server broke", "text/plain");
  });
  fx.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/elsewhere");
    res.set_content("see elsewhere", "text/plain");
  });
  std::atomic<int> elsewhere{0};
  fx.server().Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    ++elsewhere;
    res.set_content("followed", "text/plain");
  });
  ASSERT_TRUE(fx.start());

  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {{"/fail", 500, "server broke"}, {"/moved", 302, "see elsewhere"}};
  for (const Case& c : cases) {
    Outcome o = run(fx.url(c.path));
    EXPECT_TRUE(o.ok) << c.path;
    EXPECT_EQ(o.code, 0) << c.path;
    EXPECT_EQ(o.status, c.status) << c.path;
    EXPECT_EQ(o.body, c.body) << c.path;
  }
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(Http, PercentRisesToHundredOnlyWithALength) {
  static const std::string big(3 << 20, 'x');
  fx.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  fx.server().Get("/nolength", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < big.size()) {
        sink.write(big.data() + offset, 1 << 16);
      } else {
        sink.done();
      }
      return true;
    });
  });
  ASSERT_TRUE(fx.start());

  Outcome o = run(fx.url("/big"));
  ASSERT_TRUE(o.ok) << o.code;
  EXPECT_EQ(o.body.size(), big.size());
  int last = 0, steps = 0;
  for (auto& [code, value] : o.progress) {
    if (code != kProgressPercent) continue;
    EXPECT_GT(value, last);
    EXPECT_LE(value, 100);
    last = value;
    ++steps;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(steps, 1);

  Outcome n = run(fx.url("/nolength"));
  ASSERT_TRUE(n.ok) << n.code;
  EXPECT_EQ(n.body.size(), big.size());
  EXPECT_EQ(codes(n), (std::vector<int>{0, 1, 3, 4, 6}));
}

TEST_F(Http, BodiesBeyondTheLimitFail) {
  static const std::string big(5000, 'y');
  fx.server().Get("/length", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/plain");
  });
  fx.server().Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < big.size()) sink.write(big.data() + offset, 500);
      else sink.done();
      return true;
    });
  });
  ASSERT_TRUE(fx.start());
  options.max_body = 1000;
  for (const char* path : {"/length", "/stream"}) {
    Outcome o = run(fx.url(path));
    EXPECT_FALSE(o.ok) << path;
    EXPECT_EQ(o.code, kErrUnreachable) << path;
    ASSERT_EQ(o.args.size(), 3u);
    EXPECT_EQ(o.args[0], "63") << path;  // CURLE_FILESIZE_EXCEEDED
    EXPECT_LE(o.body.size(), 1000u) << path;
  }
}

TEST_F(Http, BadAddressesAndUnreachableServers) {
  struct Case {
    std::string url;
    int code;
  } cases[] = {
      {"ftp://127.0.0.1/file", kErrBadServer},
      {"file:///etc/passwd", kErrBadServer},
      {"http://", kErrBadServer},
      {"http://bad host/", kErrBadServer},
      {"http://127.0.0.1:" + std::to_string(qtest::closed_port()) + "/x", kErrUnreachable},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.url);
    EXPECT_FALSE(o.ok) << c.url;
    EXPECT_EQ(o.code, c.code) << c.url;
    EXPECT_EQ(codes(o).back(), kProgressFinished) << c.url;
    EXPECT_EQ(codes(o)[codes(o).size() - 2], kProgressFailed) << c.url;
    if (c.code == kErrBadServer) {
      EXPECT_EQ(o.args, std::vector<std::string>{c.url});
    } else {
      ASSERT_EQ(o.args.size(), 3u);
      EXPECT_EQ(o.args[0], "7");  // CURLE_COULDNT_CONNECT
      EXPECT_NE(o.args[1].find("127.0.0.1"), std::string::npos) << o.args[1];
      EXPECT_EQ(o.args[2], "127.0.0.1");
    }
  }
}

TEST_F(Http, AbortEndsAStalledAnswerAtOnce) {
  fx.server().Post("/stall", [&](const httplib::Request&, httplib::Response& res) {
    fx.stall();
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(fx.start());
  options.idle_timeout_s = 3600;  // only the abort can end it
  HttpTransfer t(options);
  Outcome o;
  std::thread worker([&] { o = run(t, fx.url("/stall"), "<request/>"); });
  while (fx.stalled() == 0) std::this_thread::sleep_for(5ms);
  auto t0 = std::chrono::steady_clock::now();
  t.abort();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.code, kErrUserCancelled);
  EXPECT_TRUE(o.args.empty());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(codes(o), (std::vector<int>{0, 1, 3, 2, 6}));
}

TEST_F(Http, PasswordsDoNotCrossPlainHttpToOtherHosts) {
  fx.server().Post("/quarnel", [&](const httplib::Request&, httplib::Response& res) {
    ++fx.hits;
    res.set_content("ok", "text/plain");
  });
  fx.server().Get("/quarnel", [&](const httplib::Request&, httplib::Response& res) {
    ++fx.hits;
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(fx.start());
  int port = fx.port();
  options.resolve = {resolve_to("lists.example.com", port), resolve_to("localhost", port)};
  std::string remote = "http://lists.example.com:" + std::to_string(port) + "/quarnel";
  std::string remote_creds = "http://me:secret@lists.example.com:" + std::to_string(port) + "/quarnel";

  struct Case {
    std::string url;
    bool password_body;
    bool allow;
    bool sent;
  } cases[] = {
      {remote, true, false, false},
      {remote_creds, false, false, false},
      {"HTTP://LISTS.example.com:" + std::to_string(port) + "/quarnel", true, false, false},
      {remote, true, true, true},
      {remote, false, false, true},
      {fx.url("/quarnel"), true, false, true},
      {"http://localhost:" + std::to_string(port) + "/quarnel", true, false, true},
  };
  for (const Case& c : cases) {
    int before = fx.hits.load();
    options.body_has_password = c.password_body;
    options.allow_plain_password = c.allow;
    Outcome o = run(c.url, c.password_body ? "<request password=\"x\"/>" : "");
    EXPECT_EQ(o.ok, c.sent) << c.url;
    EXPECT_EQ(fx.hits.load() - before, c.sent ? 1 : 0) << c.url;
    if (!c.sent) {
      EXPECT_EQ(o.code, kErrPlainPassword) << c.url;
      EXPECT_EQ(o.args, std::vector<std::string>{"lists.example.com"}) << c.url;
      EXPECT_EQ(codes(o), (std::vector<int>{0, 2, 6})) << c.url;
    }
  }
  EXPECT_TRUE(is_loopback_host("127.8.9.10"));
  EXPECT_TRUE(is_loopback_host("[::1]"));
  EXPECT_TRUE(is_loopback_host("LocalHost"));
  EXPECT_FALSE(is_loopback_host("localhost.example.com"));
  EXPECT_FALSE(is_loopback_host("128.0.0.1"));
}

// Serves /private only with the right basic credentials.
void add_private(qtest::HttpFixture& fx) {
  fx.server().Get("/private", [&fx](const httplib::Request& req, httplib::Response& res) {
    ++fx.hits;
    // "me:pass" in base64.
    if (req.get_header_value("Authorization") == "Basic bWU6cGFzcw==") {
      res.set_content("the secret page", "text/plain");
    } else {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"lists\"");
      res.set_content("who are you?", "text/plain");
    }
  });
}

TEST_F(Http, UnauthorisedAnswersAskThePrompter) {
  add_private(fx);
  ASSERT_TRUE(fx.start());

  {  // Wrong, then right credentials: asked twice, the second answer counts.
    HttpTransfer t(options);
    std::vector<HttpAuthRequest> asked;
    t.set_prompter([&](const HttpAuthRequest& r, std::shared_ptr<HttpAuthReply> reply) {
      asked.push_back(r);
      std::thread([reply, n = asked.size()] {
        reply->answer("me", n == 1 ? "wrong" : "pass");
      }).detach();
    });
    Outcome o = run(t, fx.url("/private"));
    ASSERT_TRUE(o.ok) << o.code;
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, "the secret page");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].proxy);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].realm, "lists");
    EXPECT_EQ(codes(o), (std::vector<int>{0, 1, 3, 3, 3, 4, 5, 6}));
  }
  {  // Cancel.
    HttpTransfer t(options);
    t.set_prompter([](const HttpAuthRequest&, std::shared_ptr<HttpAuthReply> reply) {
      reply->cancel();
    });
    Outcome o = run(t, fx.url("/private"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, kErrUserCancelled);
    EXPECT_EQ(o.status, 401);
    EXPECT_TRUE(o.body.empty());
  }
  {  // Abort while the prompt waits; a late answer changes nothing.
    HttpTransfer t(options);
    std::shared_ptr<HttpAuthReply> pending;
    std::atomic<bool> asked{false};
    t.set_prompter([&](const HttpAuthRequest&, std::shared_ptr<HttpAuthReply> reply) {
      pending = reply;
      asked = true;
    });
    Outcome o;
    std::thread worker([&] { o = run(t, fx.url("/private")); });
    while (!asked) std::this_thread::sleep_for(5ms);
    t.abort();
    worker.join();
    pending->answer("me", "pass");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, kErrUserCancelled);
  }
  {  // Without a prompter a 401 is an answer like any other.
    Outcome o = run(fx.url("/private"));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.status, 401);
    EXPECT_EQ(o.body, "who are you?");
  }
}

TEST_F(Http, CredentialsAskedForOverPlainHttpToOtherHostsAreRefused) {
  add_private(fx);
  ASSERT_TRUE(fx.start());
  options.resolve = {resolve_to("lists.example.com", fx.port())};
  HttpTransfer t(options);
  bool asked = false;
  t.set_prompter([&](const HttpAuthRequest&, std::shared_ptr<HttpAuthReply> reply) {
    asked = true;
    reply->answer("me", "pass");
  });
  Outcome o = run(t, "http://lists.example.com:" + std::to_string(fx.port()) + "/private");
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(asked);
  EXPECT_EQ(o.code, kErrPlainPassword);
  EXPECT_EQ(fx.hits.load(), 1);
}

TEST_F(Http, SelfSignedCertificateNeedsItsCa) {
  ScratchDir dir;
  std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  ASSERT_TRUE(qtest::make_self_signed(cert, key));
  qtest::HttpFixture tls(cert, key);
  tls.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  ASSERT_TRUE(tls.start());
  std::string bare = "127.0.0.1:" + std::to_string(tls.port()) + "/hello";  // gets https://

  Outcome refused = run(bare);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.code, kErrUnreachable);
  ASSERT_EQ(refused.args.size(), 3u);
  EXPECT_EQ(refused.args[0], "60");  // CURLE_PEER_FAILED_VERIFICATION

  options.ca_file = cert;
  options.body_has_password = true;  // https to any host may carry one
  Outcome o = run(bare);
  ASSERT_TRUE(o.ok) << o.code << " " << (o.args.size() > 1 ? o.args[1] : "");
  EXPECT_EQ(o.body, "over tls");
}

TEST_F(Http, ProxyFromTheEnvironmentAndItsPrompt) {
  std::vector<std::string> targets;
  fx.server().Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    targets.push_back(req.target.empty() ? req.path : req.target);
    if (req.get_header_value("Proxy-Authorization") == "Basic bWU6cGFzcw==") {
      res.set_content("via proxy", "text/plain");
    } else {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      res.set_content("proxy says no", "text/plain");
    }
  });
  ASSERT_TRUE(fx.start());
  std::string proxy = "http://127.0.0.1:" + std::to_string(fx.port());
  setenv("http_proxy", proxy.c_str(), 1);

  HttpTransfer t(options);
  std::vector<HttpAuthRequest> asked;
  t.set_prompter([&](const HttpAuthRequest& r, std::shared_ptr<HttpAuthReply> reply) {
    asked.push_back(r);
    reply->answer("me", "pass");
  });
  Outcome o = run(t, "http://lists.invalid/file?x=1");
  ASSERT_TRUE(o.ok) << o.code;
  EXPECT_EQ(o.body, "via proxy");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].proxy);
  EXPECT_EQ(asked[0].host, "127.0.0.1");
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets.back(), "http://lists.invalid/file?x=1");

  setenv("no_proxy", "lists.invalid", 1);
  std::size_t seen = targets.size();
  int closed = qtest::closed_port();
  options.resolve = {"lists.invalid:" + std::to_string(closed) + ":127.0.0.1"};
  Outcome direct = run("http://lists.invalid:" + std::to_string(closed) + "/x");
  EXPECT_FALSE(direct.ok);
  EXPECT_EQ(direct.code, kErrUnreachable);
  EXPECT_EQ(targets.size(), seen);  // the proxy saw nothing more
}

}  // namespace
