// Thread messages: posted from workers, delivered on the user-interface
// thread in order, dropped for receivers that are gone; a throwing handler
// reaches the guard, never the event loop.
#include "platform/ThreadMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Recorder : Receiver {
  std::vector<std::pair<int, std::intptr_t>> got;
  std::thread::id thread;
  std::intptr_t onMessage(int message, std::intptr_t w, std::intptr_t l) override {
    if (message == kMsgShowErrors) throw std::runtime_error("handler failed");
    got.emplace_back(message, w + l);
    thread = std::this_thread::get_id();
    return w * 10;
  }
};

class Messages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
};

TEST_F(Messages, PostedFromWorkersArriveInOrderOnTheUiThread) {
  Recorder r;
  Target t(&r);
  std::thread worker([t] {
    for (int i = 0; i < 100; ++i) postMessage(t, kMsgHttpProgress, i, 0);
  });
  worker.join();
  EXPECT_TRUE(r.got.empty());  // nothing before the loop runs
  deliverPostedMessages();
  ASSERT_EQ(r.got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r.got[i].second, i);
  EXPECT_EQ(r.thread, std::this_thread::get_id());
  EXPECT_EQ(sendMessage(t, kMsgStartThreads, 4, 0), 40);
}

TEST_F(Messages, GoneReceiversGetNothing) {
  auto r = std::make_unique<Recorder>();
  Target t(r.get());
  postMessage(t, kMsgThreadFinished, 1, 2);
  r.reset();  // destroyed with the message queued
  EXPECT_TRUE(t.isNull());
  EXPECT_FALSE(isWindow(t));
  postMessage(t, kMsgThreadFinished, 1, 2);
  EXPECT_EQ(sendMessage(t, kMsgThreadFinished, 1, 2), 0);
  deliverPostedMessages();  // must not touch the dead receiver
  postMessage(Target(), kMsgThreadFinished, 1, 2);
  deliverPostedMessages();
}

TEST_F(Messages, AThrowingHandlerReachesTheGuard) {
  Recorder r;
  int guarded = 0;
  setMessageGuard([&](std::exception_ptr e) {
    ++guarded;
    EXPECT_THROW(std::rethrow_exception(e), std::runtime_error);
  });
  postMessage(Target(&r), kMsgShowErrors);
  postMessage(Target(&r), kMsgTakeFocus, 1, 1);
  deliverPostedMessages();
  sendMessage(Target(&r), kMsgShowErrors);
  setMessageGuard(nullptr);
  EXPECT_EQ(guarded, 2);
  ASSERT_EQ(r.got.size(), 1u);  // the message after the failure still came
  EXPECT_EQ(r.got[0].first, kMsgTakeFocus);
  sendMessage(Target(&r), kMsgShowErrors);  // default guard: logged only
}

}  // namespace
