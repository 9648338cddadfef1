#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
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

// A table set's listeners as a grid and a document: each logs what it
// hears and runs what the test scripts for the announcement it hears.
struct Ear : AnnoListener {
  Ear(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  std::vector<std::string>& log;
  std::string name;
  std::function<void(const Anno&)> then;
  void handle(const Anno& a) override {
    log.push_back(name + std::to_string(a.code));
    if (then) then(a);
  }
};

TEST_F(AnnoTest, ATableSetTellsItsViewsInJoiningOrderThenItsOwner) {
  AnnoSender set(AnnoSender::Fanout::kMany);
  std::vector<std::string> log;
  Ear doc(log, "doc"), grid(log, "grid"), second(log, "second");
  doc.listen_to(&set, AnnoRank::kOwner);  // the document joins first
  grid.listen_to(&set);
  second.listen_to(&set);
  EXPECT_EQ(set.listener_count(), 3);
  EXPECT_EQ(set.listener(), &grid);
  set.announce(kAnnoTitle);
  EXPECT_EQ(log, (std::vector<std::string>{"grid2", "second2", "doc2"}));
}

// During a delivery: a view leaves, destroys a view not told yet, and a
// new one joins. Each hears exactly what it listened to.
TEST_F(AnnoTest, ListenersLeaveGoAndJoinDuringADelivery) {
  AnnoSender set(AnnoSender::Fanout::kMany);
  std::vector<std::string> log;
  Ear first(log, "first"), second(log, "second"), late(log, "late"), doc(log, "doc");
  auto doomed = std::make_unique<Ear>(log, "doomed");
  first.listen_to(&set);
  second.listen_to(&set);
  doomed->listen_to(&set);
  doc.listen_to(&set, AnnoRank::kOwner);
  first.then = [&](const Anno&) {
    first.listen_to(nullptr);
    doomed.reset();
    late.listen_to(&set);
  };
  set.announce(kAnnoTitle);
  EXPECT_EQ(log, (std::vector<std::string>{"first2", "second2", "doc2"}));
  log.clear();
  set.announce(kAnnoOwner);
  EXPECT_EQ(log, (std::vector<std::string>{"second7", "late7", "doc7"}));
  EXPECT_EQ(set.listener_count(), 3);
  EXPECT_EQ(first.sender(), nullptr);
}

// A view closes the list's window on what it hears: the set goes during
// its own announcement, also from inside a second one that the first
// view's work started. The other listeners are told nothing more, the list
// and set are left alone, and every link is undone.
TEST_F(AnnoTest, TheSetDestroyedDuringADeliveryTellsNoOneMore) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "direct");
    KList list;
    list.add_col(tc_string, nullptr, "Name", -1);
    const int row = list.add_row_with_values({0}, {"a"});
    auto set = std::make_unique<KTSet>(list);
    std::vector<std::string> log;
    Ear grid(log, "grid"), closer(log, "closer"), doc(log, "doc");
    grid.listen_to(&set->sender());
    closer.listen_to(&set->sender());
    doc.listen_to(&set->sender(), AnnoRank::kOwner);
    grid.then = [&](const Anno& a) {
      if (nested && a.code == kAnnoCell) set->handle_anno(Anno{kAnnoTitle, 0, 0, 0});
    };
    const int last = nested ? kAnnoTitle : kAnnoCell;
    closer.then = [&](const Anno& a) {
      if (a.code == last) set.reset();
    };
    list.set_cell_text(row, 0, "b");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "closer" + std::to_string(last));
    const std::vector<std::string> never =
        nested ? std::vector<std::string>{"doc2", "closer19", "doc19"}
               : std::vector<std::string>{"doc19"};
    for (const std::string& n : never)
      EXPECT_EQ(std::count(log.begin(), log.end(), n), 0) << n;
    EXPECT_EQ(set, nullptr);
    for (Ear* e : {&grid, &closer, &doc}) EXPECT_EQ(e->sender(), nullptr) << e->name;
    log.clear();
    list.set_cell_text(row, 0, "c");  // the list lives on, heard by no one
    EXPECT_TRUE(log.empty());
  }
}

}  // namespace
