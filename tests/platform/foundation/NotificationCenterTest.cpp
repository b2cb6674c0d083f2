/*
 * Checks how NotificationCenter delivers posts. Observers are registered by name, or by the empty
 * name, which receives every post. A post made on the main thread calls matching observers before
 * post returns. A post from another thread is queued and delivered only when the main RunLoop
 * drains. Owners passed to addObserver are held weakly, and an observer removed during a post is
 * skipped for the rest of that post.
 */
#include "platform/foundation/NotificationCenter.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::RunLoop;
using foundation::Value;

namespace {

class NotificationCenterTest : public testsupport::ManualClockTest {
protected:
    // A new center for each test, so observers never carry over between tests.
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameOnTheMainThreadAndStopsAfterRemoval) {
    std::vector<std::string> got;
    // removeObserver takes the returned token; the empty-name observer registered next keeps no
    // token and stays for the whole test.
    auto token = center.addObserver("A", [&](const Notification& n) { got.push_back(n.name + n.userInfo["k"].str()); });
    center.addObserver("", [&](const Notification& n) { got.push_back("*" + n.name); });
    center.post("A", Value::dict({{"k", "1"}}));
    center.post("B");
    EXPECT_EQ(got, (std::vector<std::string>{"A1", "*A", "*B"}));  // posted on the main thread: at once

    center.removeObserver(token);
    center.post("A");
    EXPECT_EQ(got.back(), "*A");
    // Four entries: the earlier three plus only the wildcard's "*A", so the named observer is
    // gone.
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(NotificationCenterTest, APostFromAWorkerArrivesOnTheMainLoop) {
    std::thread::id deliveredOn;
    center.addObserver("W", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread([&] { center.post("W"); }).join();
    // A default-constructed thread id means the callback has not run at all, even though the
    // worker thread has already been joined.
    EXPECT_EQ(deliveredOn, std::thread::id());  // not yet: waits for the loop
    RunLoop::main().drain();
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST_F(NotificationCenterTest, OwnersAreHeldWeakly) {
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    center.addObserver("A", owner, [&](const Notification&) { ++calls; });
    // Still 1 after registration: the center keeps no strong reference to the owner.
    EXPECT_EQ(owner.use_count(), 1);
    center.post("A");
    owner.reset();
    center.post("A");
    EXPECT_EQ(calls, 1);
    // Once the owner has expired, its entry is no longer counted, not merely skipped when posting.
    EXPECT_EQ(center.observerCount(), 0u);

    auto other = std::make_shared<int>(2);
    center.addObserver("A", other, [&](const Notification&) { ++calls; });
    center.removeObserversOf(other.get());
    center.post("A");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, AnObserverRemovedDuringAPostIsNotCalled) {
    int secondCalls = 0;
    NotificationCenter::Token second = 0;
    // The first observer removes the second by token before the second's turn in the same post;
    // second is captured by reference, so it holds the real token by the time post runs.
    center.addObserver("A", [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver("A", [&](const Notification&) { ++secondCalls; });
    center.post("A");
    EXPECT_EQ(secondCalls, 0);
}

}  // namespace

namespace {

TEST_F(NotificationCenterTest, ThePosterTravelsAsTheObjectAlsoFromAWorker) {
    int a = 0, b = 0;
    std::vector<const void*> got;
    center.addObserver("P", [&](const Notification& n) { got.push_back(n.object); });
    center.post("P", Value(), &a);
    center.post("P");
    std::thread([&] { center.post("P", Value(), &b); }).join();
    RunLoop::main().drain();
    // The object pointer survives the trip through the main-loop queue for the worker's post, and
    // a post without one delivers nullptr.
    EXPECT_EQ(got, (std::vector<const void*>{&a, nullptr, &b}));
}

}  // namespace
