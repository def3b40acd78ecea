// The publisher's queue on its own, without a broker: order, the window on the connection,
// acknowledgements in any order, the bound and what it drops, and a lost connection.
#include "PublishQueue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

PublishQueue::Message Sample(int n)
{
    return {"plant/line1/3/inputs", std::to_string(n)};
}

std::vector<std::string> Payloads(const std::vector<PublishQueue::Message>& messages)
{
    std::vector<std::string> payloads;
    for (const auto& m : messages) payloads.push_back(m.payload);
    return payloads;
}

// Hands what the window lets on, under the message IDs from `nextMid` on.
std::vector<std::string> HandAll(PublishQueue& queue, int& nextMid)
{
    const auto reserved = queue.Reserve();
    std::vector<int> mids(reserved.size());
    std::iota(mids.begin(), mids.end(), nextMid);
    nextMid += static_cast<int>(mids.size());
    queue.Handed(mids);
    return Payloads(reserved);
}

TEST(PublishQueue, SamplesGoOutInOrderAWindowAtATimeAndLeaveOnlyInOrderOfAcknowledgement)
{
    PublishQueue queue(100, 3);
    for (int n = 1; n <= 5; ++n) queue.Push(Sample(n));
    int mid = 1;
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(queue.Reserve().empty()) << "the window is full";
    queue.Handed({});
    queue.Acknowledged(2); // the second before the first
    EXPECT_EQ(queue.Published(), 0) << "a sample leaves only after every one before it";
    EXPECT_EQ(queue.Size(), 5u);
    queue.Acknowledged(1);
    EXPECT_EQ(queue.Published(), 2);
    EXPECT_EQ(queue.OnConnection(), 1u);
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"4", "5"}));
    for (int m = 3; m < mid; ++m) queue.Acknowledged(m);
    EXPECT_EQ(queue.Published(), 5);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.Dropped(), 0);
}

TEST(PublishQueue, PastTheBoundTheOldestWaitingSampleIsDroppedNeverOneOnTheConnection)
{
    PublishQueue queue(3, 2);
    for (int n = 1; n <= 2; ++n) queue.Push(Sample(n));
    int mid = 1;
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"1", "2"}));
    for (int n = 3; n <= 8; ++n) queue.Push(Sample(n));
    EXPECT_EQ(queue.Dropped(), 3) << "3, 4 and 5 went";
    EXPECT_EQ(queue.Size(), 5u) << "two on the connection and the bound's three";
    queue.Acknowledged(1);
    queue.Acknowledged(2);
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"6", "7"}));

    // Reserved ones are safe from the bound while they are written out, as handed ones are.
    PublishQueue reserving(1, 2);
    reserving.Push(Sample(1));
    reserving.Push(Sample(2)); // 1 dropped: the bound is one waiting
    const auto reserved = reserving.Reserve();
    ASSERT_EQ(Payloads(reserved), (std::vector<std::string>{"2"}));
    reserving.Push(Sample(3));
    reserving.Push(Sample(4));
    reserving.Handed({1});
    EXPECT_EQ(reserving.Dropped(), 2) << "1 and 3";
    EXPECT_EQ(reserving.OnConnection(), 1u);
    EXPECT_EQ(reserving.Size(), 2u);
}

TEST(PublishQueue, ALostConnectionPutsWhatItHadNotAcknowledgedBackAtTheHeadInOrder)
{
    PublishQueue queue(100, 4);
    for (int n = 1; n <= 6; ++n) queue.Push(Sample(n));
    int mid = 1;
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"1", "2", "3", "4"}));
    queue.Acknowledged(1);
    queue.Acknowledged(3); // 3 is acknowledged but 2 is not: both wait again
    queue.TakeBack();
    EXPECT_EQ(queue.OnConnection(), 0u);
    EXPECT_EQ(queue.Published(), 1);
    mid = 1; // a new connection numbers its messages anew
    EXPECT_EQ(HandAll(queue, mid), (std::vector<std::string>{"2", "3", "4", "5"}));
    queue.Acknowledged(3); // the new connection's 3 is sample 4
    EXPECT_EQ(queue.Published(), 1);
    queue.Acknowledged(1);
    queue.Acknowledged(2);
    EXPECT_EQ(queue.Published(), 4) << "2, 3 and 4";

    // A connection that fails part way: what did not go out waits, in order.
    PublishQueue partial(100, 3);
    for (int n = 1; n <= 3; ++n) partial.Push(Sample(n));
    EXPECT_EQ(Payloads(partial.Reserve()), (std::vector<std::string>{"1", "2", "3"}));
    partial.Handed({7});
    EXPECT_EQ(partial.OnConnection(), 1u);
    EXPECT_EQ(Payloads(partial.Reserve()), (std::vector<std::string>{"2", "3"}));
}

} // namespace
