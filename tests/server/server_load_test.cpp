// Many clients updating lists at once, and the server killed in the middle:
// every acknowledged update is stored exactly once, numbering stays S1..Sn.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/server/harness.h"

using qtest::request;
using qtest::XmlNode;

namespace {

const std::string kUser = "alice@example.com";
const std::string kPassword = "pw-alice";

struct Ack {
  std::string list;
  std::string seq;
  std::string payload;
};

// Clients updating lists[t % lists.size()] until told to stop or the server
// goes away. Collects the updates the server acknowledged.
class Load {
 public:
  Load(int port, std::vector<std::string> lists, int clients) {
    for (int t = 0; t < clients; ++t)
      threads_.emplace_back([this, port, lists, t] { run(port, lists[t % lists.size()], t); });
  }
  ~Load() { finish(); }
  void finish() {
    stop_ = true;
    for (auto& th : threads_)
      if (th.joinable()) th.join();
  }
  std::vector<Ack> acks() {
    std::lock_guard lock(mu_);
    return acks_;
  }
  // Waits until at least n updates are acknowledged, or the limit passes:
  // a loaded machine answers more slowly, and the checks need some acks.
  void wait_for_acks(std::size_t n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mu_);
        if (acks_.size() >= n) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int failures() const { return failures_; }
  int refusals() const { return refusals_; }

 private:
  void run(int port, const std::string& list, int t) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(15, 0);
    for (int i = 0; !stop_; ++i) {
      // Unique across every Load of the process: two loads may share an address.
      std::string payload = "c" + std::to_string(t) + "-" + std::to_string(i) + "-" +
                            std::to_string(next_payload_++);
      std::string body = request(kUser, kPassword,
                                 "<updatelist mark=\"1\" id=\"" + list +
                                     "\"><val id=\"TR1C1\">" + payload + "</val></updatelist>");
      auto res = cli.Post("/quarnel", body, "text/xml");
      if (!res || res->status != 200) {
        ++failures_;
        return;  // the server is gone: this client is done
      }
      XmlNode r = qtest::parse_xml(res->body);
      const XmlNode* result = r.child("updatelist_result");
      const XmlNode* ud = result ? result->child("updatedlist") : nullptr;
      if (!ud || result->at("result") != "OK") {
        ++refusals_;
        continue;
      }
      std::lock_guard lock(mu_);
      acks_.push_back({list, ud->at("assignedseq"), payload});
    }
  }

  static inline std::atomic<long> next_payload_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0}, refusals_{0};
  std::mutex mu_;
  std::vector<Ack> acks_;
  std::vector<std::thread> threads_;
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<qtest::ServerProcess>(dir_.file("lists.db"));
    ASSERT_TRUE(server_->start());
    server_->add_user(kUser, kPassword);
    for (int i = 0; i < 3; ++i) {
      XmlNode r = qtest::parse_xml(server_->post(request(
          kUser, kPassword,
          "<postlist mark=\"1\"><user name=\"alice@example.com\" role=\"manager\"/>"
          "<col id=\"TC1\">x</col></postlist>")));
      lists_.push_back(r.child("postlist_result")->child("postedlist")->at("id"));
    }
  }

  // Checks one list: updates S1..Sn in order, every acknowledged update at
  // its number with its payload, no payload stored twice. Returns n.
  int check_list(const std::string& list, const std::vector<Ack>& acks) {
    XmlNode r = qtest::parse_xml(
        server_->post(request(kUser, kPassword, "<getlist mark=\"1\" id=\"" + list + "\"/>")));
    const XmlNode* l = r.child("getlist_result") ? r.child("getlist_result")->child("list") : nullptr;
    EXPECT_NE(l, nullptr) << list;
    if (!l) return 0;
    std::map<std::string, std::string> stored;  // seq -> payload
    std::set<std::string> payloads;
    auto updates = l->child("history")->all("update");
    for (std::size_t k = 0; k < updates.size(); ++k) {
      EXPECT_EQ(updates[k]->at("seq"), "S" + std::to_string(k + 1)) << list;
      const XmlNode* v = updates[k]->child("val");
      if (!v) continue;
      stored[updates[k]->at("seq")] = v->text;
      EXPECT_TRUE(payloads.insert(v->text).second) << "stored twice: " << v->text;
      // Every update numbers its new row on from the one before.
      EXPECT_EQ(v->at("id"), "R" + std::to_string(k) + "C1");
    }
    for (const Ack& a : acks) {
      if (a.list != list) continue;
      auto it = stored.find(a.seq);
      EXPECT_TRUE(it != stored.end()) << "acknowledged " << a.seq << " of " << list << " is lost";
      if (it != stored.end()) {
        EXPECT_EQ(it->second, a.payload) << a.seq;
      }
    }
    return static_cast<int>(updates.size());
  }

  qtest::TempDir dir_;
  std::unique_ptr<qtest::ServerProcess> server_;
  std::vector<std::string> lists_;
};

TEST_F(LoadTest, ConcurrentUpdatesAreEachNumberedOnce) {
  // Two lists shared by several clients each, one by a single client.
  Load load(server_->port(), {lists_[0], lists_[1], lists_[0], lists_[1], lists_[0], lists_[2]}, 6);
  load.wait_for_acks(30, std::chrono::seconds(20));
  load.finish();
  EXPECT_EQ(load.failures(), 0);
  EXPECT_EQ(load.refusals(), 0);
  std::vector<Ack> acks = load.acks();
  EXPECT_GT(acks.size(), 10u);
  for (const std::string& list : lists_) {
    int count = 0;
    for (const Ack& a : acks) count += a.list == list;
    // Every update the clients sent was answered, so each is acknowledged.
    EXPECT_EQ(check_list(list, acks), count + 1) << list;
  }
}

TEST_F(LoadTest, KilledServerKeepsEveryAcknowledgedUpdate) {
  std::vector<Ack> acks;
  {
    Load load(server_->port(), {lists_[0], lists_[1], lists_[0], lists_[2], lists_[0], lists_[1]}, 6);
    load.wait_for_acks(20, std::chrono::seconds(20));
    server_->kill();  // SIGKILL in the middle of the load
    load.finish();
    acks = load.acks();
  }
  EXPECT_GT(acks.size(), 5u);
  ASSERT_TRUE(server_->start());
  std::map<std::string, int> counts;
  for (const std::string& list : lists_) counts[list] = check_list(list, acks);

  // The restarted server numbers on without a gap.
  {
    Load again(server_->port(), {lists_[0], lists_[1], lists_[2]}, 3);
    again.wait_for_acks(6, std::chrono::seconds(20));
    again.finish();
    EXPECT_EQ(again.failures(), 0);
    auto more = again.acks();
    acks.insert(acks.end(), more.begin(), more.end());
    for (const std::string& list : lists_) {
      int added = 0;
      for (const Ack& a : more) added += a.list == list;
      EXPECT_EQ(check_list(list, acks), counts[list] + added) << list;
    }
  }
}

}  // namespace
