#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/ccore/Anno.h"
#include "model_support.h"

namespace {

using model_test::ModelTest;

struct Recorder {
  std::vector<Anno> got;
  void handle_anno(const Anno& anno) { got.push_back(anno); }
};

using AnnoTest = ModelTest;

TEST_F(AnnoTest, SenderWithoutListenerDiscards) {
  AnnoSender sender;
  EXPECT_FALSE(sender.has_listener());
  EXPECT_EQ(sender.listener(), &anno_discarder);
  sender.announce(kAnnoTitle);  // nothing to see, nothing breaks
}

TEST_F(AnnoTest, ForwardsToTargetAndLinksBothWays) {
  AnnoSender sender;
  Recorder recorder;
  MyAnnoListener<Recorder> listener(&recorder);
  listener.listen_to(&sender);
  EXPECT_EQ(sender.listener(), &listener);
  EXPECT_EQ(listener.sender(), &sender);

  sender.announce(kAnnoCell, 4, 7);
  listener.listen_to(&sender);  // the same sender: nothing changes
  sender.announce(kAnnoRowsMoved, 1);
  ASSERT_EQ(recorder.got.size(), 2u);
  EXPECT_EQ(recorder.got[0].code, kAnnoCell);
  EXPECT_EQ(recorder.got[0].arg1, 4);
  EXPECT_EQ(recorder.got[0].arg2, 7);
  EXPECT_EQ(recorder.got[0].arg3, 0);
  EXPECT_EQ(recorder.got[1].code, kAnnoRowsMoved);

  listener.listen_to(nullptr);
  EXPECT_FALSE(sender.has_listener());
  EXPECT_EQ(listener.sender(), nullptr);
  sender.announce(kAnnoTitle);
  EXPECT_EQ(recorder.got.size(), 2u);
}

TEST_F(AnnoTest, SecondListenerIsADemandFailure) {
  AnnoSender sender;
  AnnoListener first, second;
  first.listen_to(&sender);
  EXPECT_THROW(second.listen_to(&sender), demand_error);
  EXPECT_EQ(sender.listener(), &first);
  EXPECT_EQ(second.sender(), nullptr);
  EXPECT_THROW(sender.drop_listener(nullptr), demand_error);
  // A listener that is not the current one changes nothing.
  sender.drop_listener(&second);
  EXPECT_EQ(sender.listener(), &first);
}

TEST_F(AnnoTest, MovingToAnotherSenderUnlinksTheFirst) {
  AnnoSender a, b;
  AnnoListener listener;
  listener.listen_to(&a);
  listener.listen_to(&b);
  EXPECT_FALSE(a.has_listener());
  EXPECT_EQ(b.listener(), &listener);
}

TEST_F(AnnoTest, WhicheverGoesFirstUnlinksThePair) {
  AnnoListener listener;
  {
    AnnoSender sender;
    listener.listen_to(&sender);
  }
  EXPECT_EQ(listener.sender(), nullptr);

  AnnoSender sender;
  {
    AnnoListener inner;
    inner.listen_to(&sender);
  }
  EXPECT_FALSE(sender.has_listener());
}

TEST_F(AnnoTest, ForwardingWithoutTargetIsADemandFailure) {
  AnnoSender sender;
  MyAnnoListener<Recorder> listener;
  listener.listen_to(&sender);
  EXPECT_THROW(sender.announce(kAnnoChanged), demand_error);
}

// A document that closes when its list goes away destroys its listener,
// and even the sender, inside the announcement.
struct Closer {
  std::unique_ptr<MyAnnoListener<Closer>> listener;
  std::unique_ptr<AnnoSender> sender;
  int seen = 0;
  void handle_anno(const Anno&) {
    ++seen;
    listener.reset();
    sender.reset();
  }
};

TEST_F(AnnoTest, ListenerDestroyedInsideItsOwnAnnouncement) {
  Closer closer;
  closer.sender = std::make_unique<AnnoSender>();
  closer.listener = std::make_unique<MyAnnoListener<Closer>>(&closer);
  closer.listener->listen_to(closer.sender.get());
  AnnoSender* sender = closer.sender.get();
  sender->announce(kAnnoReleasedUnlisted);
  EXPECT_EQ(closer.seen, 1);
  EXPECT_EQ(closer.listener, nullptr);
  EXPECT_EQ(closer.sender, nullptr);

  // Listener only: the sender lives on with the discarder.
  Closer second;
  AnnoSender kept;
  second.listener = std::make_unique<MyAnnoListener<Closer>>(&second);
  second.listener->listen_to(&kept);
  kept.announce(kAnnoReleasedUnlisted);
  kept.announce(kAnnoReleasedUnlisted);
  EXPECT_EQ(second.seen, 1);
  EXPECT_FALSE(kept.has_listener());
}

}  // namespace
