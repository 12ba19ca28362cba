// The ring rules the class-extension stand-in checks after every queue
// callback: each breach stops the system as the platform's verifier would.
#include "NetAdapterTestClient.h"

namespace {

using netadapter_test::FragmentRing;
using netadapter_test::NetAdapterTest;
using netadapter_test::PacketRing;

using NetRingVerifierDeathTest = NetAdapterTest;

// Two transmit packets of one fragment each, or four receive buffers, posted
// before the breaching callback runs.
void PostWork(NETPACKETQUEUE queue, bool transmit)
{
    // Transmit posts the same one-fragment packet twice, so both rings end at EndIndex 2, matching
    // "from 2 to 5" below. Receive posts four buffers, giving fragment EndIndex 4.
    if (transmit) {
        platform::netadapter::TxPacket packet;
        packet.fragments = {{1, 2, 3, 4}};
        (void)platform::netadapter::PostTxPacket(queue, packet);
        (void)platform::netadapter::PostTxPacket(queue, packet);
    } else {
        (void)platform::netadapter::PostRxBuffers(queue, 4);
    }
}

// One broken rule. name labels a failed case, transmit chooses the queue and what is posted,
// advance is the client's EvtAdvance body, and stop is the regular expression expected in the
// death output.
struct Breach {
    const char* name;
    bool transmit;
    void (*advance)(NETPACKETQUEUE queue);
    const char* stop;
};

TEST_F(NetRingVerifierDeathTest, EveryRingRuleBrokenInAnAdvanceStops)
{
    StartDataPath();
    const Breach breaches[] = {
        {"EndIndex moved", true,
         [](NETPACKETQUEUE q) { PacketRing(q, true)->EndIndex = 5; },
         "EvtAdvance of transmit queue 0 moved the packet ring's EndIndex from 2 to 5: only the class extension "
         "moves it"},
        {"header changed", false,
         [](NETPACKETQUEUE q) { FragmentRing(q, false)->ElementStride = 8; },
         "EvtAdvance of receive queue 0 changed the fragment ring's header: the client moves only BeginIndex and "
         "NextIndex"},
        {"index not masked", true,
         [](NETPACKETQUEUE q) { PacketRing(q, true)->NextIndex = 16; },
         "left the packet ring's BeginIndex 0 and NextIndex 16 beyond ElementIndexMask 15"},
        {"begin past end", true,
         [](NETPACKETQUEUE q) {
             // NextIndex 2 is legal, so only BeginIndex 3, beyond EndIndex 2, breaks a rule.
             PacketRing(q, true)->NextIndex = 2;
             PacketRing(q, true)->BeginIndex = 3;
         },
         "moved the packet ring's BeginIndex from 0 to 3, outside \\[0, EndIndex 2\\]"},
        {"begin passes next", true,
         [](NETPACKETQUEUE q) {
             // The fragment ring moves consistently to 1. The only breach is the packet ring's
             // BeginIndex 1 passing its NextIndex, which stays at 0.
             PacketRing(q, true)->BeginIndex = 1;
             FragmentRing(q, true)->NextIndex = 1;
             FragmentRing(q, true)->BeginIndex = 1;
         },
         "moved the packet ring's BeginIndex to 1: BeginIndex passed NextIndex 0"},
        {"next passes end", false,
         [](NETPACKETQUEUE q) { FragmentRing(q, false)->NextIndex = 6; },
         "moved the fragment ring's NextIndex from 0 to 6: NextIndex passed EndIndex 4"},
        {"transmit packet back without its fragment", true,
         [](NETPACKETQUEUE q) {
             // Packet 0 goes back, but the fragment ring's BeginIndex stays 0, so its fragment is
             // still held.
             PacketRing(q, true)->NextIndex = 1;
             PacketRing(q, true)->BeginIndex = 1;
         },
         "EvtAdvance of transmit queue 0 handed back packets without their fragments \\(fragment ring BeginIndex 0, "
         "first fragment still held 1\\)"},
        {"transmit fragment back ahead of its packet", true,
         [](NETPACKETQUEUE q) {
             // Fragments 0 and 1 go back but only packet 0 does. Fragment 1 belongs to packet 1,
             // which the client still holds.
             FragmentRing(q, true)->NextIndex = 2;
             FragmentRing(q, true)->BeginIndex = 2;
             PacketRing(q, true)->NextIndex = 1;
             PacketRing(q, true)->BeginIndex = 1;
         },
         "handed back fragments of packets it still holds \\(fragment ring BeginIndex 2, first fragment still held "
         "1\\): fragments go back with their packet"},
        {"received packet without fragments", false,
         [](NETPACKETQUEUE q) {
             // The fragment carries data, but the packet keeps FragmentCount 0 and is not marked
             // Ignore.
             NetRingGetFragmentAtIndex(FragmentRing(q, false), 0)->ValidLength = 60;
             for (NET_RING* ring : {PacketRing(q, false), FragmentRing(q, false)}) {
                 ring->NextIndex = 1;
                 ring->BeginIndex = 1;
             }
         },
         "handed back packet 0 with FragmentIndex 0 and FragmentCount 0: a received packet names its fragments, or is "
         "ignored"},
        {"received packet naming a fragment still held", false,
         [](NETPACKETQUEUE q) {
             // Only fragment 0 goes back (fragment BeginIndex 1), yet the packet names fragment 1.
             NET_PACKET* packet = NetRingGetPacketAtIndex(PacketRing(q, false), 0);
             packet->FragmentIndex = 1;
             packet->FragmentCount = 1;
             for (NET_RING* ring : {PacketRing(q, false), FragmentRing(q, false)}) {
                 ring->NextIndex = 1;
                 ring->BeginIndex = 1;
             }
         },
         "handed back packet 0 naming fragment 1, which it did not hand back with it or named twice"},
        {"received fragment beyond its capacity", false,
         [](NETPACKETQUEUE q) {
             // Offset 10 plus ValidLength 2040 is 2050, which exceeds the buffer's Capacity of
             // 2048.
             NetRingGetFragmentAtIndex(FragmentRing(q, false), 0)->Offset = 10;
             NetRingGetFragmentAtIndex(FragmentRing(q, false), 0)->ValidLength = 2040;
             NET_PACKET* packet = NetRingGetPacketAtIndex(PacketRing(q, false), 0);
             packet->FragmentCount = 1;
             for (NET_RING* ring : {PacketRing(q, false), FragmentRing(q, false)}) {
                 ring->NextIndex = 1;
                 ring->BeginIndex = 1;
             }
         },
         "handed back fragment 0 with Offset 10 and ValidLength 2040 in a buffer of Capacity 2048"},
        {"packet beyond EndIndex written", true,
         [](NETPACKETQUEUE q) { NetRingGetPacketAtIndex(PacketRing(q, true), 2)->Scratch = 1; },
         "EvtAdvance of transmit queue 0 wrote packet ring element 2, outside \\[BeginIndex 0, EndIndex 2\\) that it "
         "owns: a client writes only the elements it owns"},
        {"fragment beyond EndIndex written", false,
         [](NETPACKETQUEUE q) { NetRingGetFragmentAtIndex(FragmentRing(q, false), 4)->ValidLength = 60; },
         "EvtAdvance of receive queue 0 wrote fragment ring element 4, outside \\[BeginIndex 0, EndIndex 4\\)"},
        {"extension entry beyond EndIndex written", false,
         [](NETPACKETQUEUE q) {
             // Extension entries follow the fragment ring's ownership. Entry 7 lies outside [0,
             // 4).
             NET_EXTENSION_QUERY query;
             NET_EXTENSION_QUERY_INIT(&query, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME,
                                      NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_VERSION_1, NetExtensionTypeFragment);
             NET_EXTENSION extension;
             NetRxQueueGetExtension(q, &query, &extension);
             static_cast<NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&extension, 7))->LogicalAddress = 0x1000;
         },
         "EvtAdvance of receive queue 0 wrote fragment logical-address extension entry 7, outside \\[BeginIndex 0, "
         "EndIndex 4\\)"},
    };
    // Posting happens inside the death statement, so only the child process changes the rings.
    // Every case starts from the parent's freshly started, empty queues. The hook captures the
    // current breach by reference, and a new hook replaces it on each pass.
    for (const Breach& breach : breaches) {
        client.onAdvance = [&breach](NETPACKETQUEUE queue, bool) { breach.advance(queue); };
        NETPACKETQUEUE queue = breach.transmit ? client.Tx() : client.Rx();
        EXPECT_DEATH(
            {
                PostWork(queue, breach.transmit);
                platform::netadapter::Advance(queue);
            },
            breach.stop)
            << breach.name;
    }
}

// What a client gave up in one advance stays given up in the next: its cursor
// and the elements it handed back.
TEST_F(NetRingVerifierDeathTest, ALaterAdvanceThatReachesBackStops)
{
    // The first advance is legal, so the stop can only come from the second advance reaching back.
    StartDataPath();
    struct Case {
        const char* name;
        void (*secondAdvance)(NETPACKETQUEUE queue);
        const char* stop;
    };
    // The first advance leaves NextIndex at 2 and BeginIndex at 1. Moving NextIndex to 1 goes
    // backwards, and packet 0, already handed back, lies outside [1, 2).
    const Case cases[] = {
        {"NextIndex moved back", [](NETPACKETQUEUE q) { PacketRing(q, true)->NextIndex = 1; },
         "EvtAdvance of transmit queue 0 moved the packet ring's NextIndex back from 2 to 1: indexes move only "
         "forwards"},
        {"a packet handed back written", [](NETPACKETQUEUE q) { NetRingGetPacketAtIndex(PacketRing(q, true), 0)->Scratch = 1; },
         "EvtAdvance of transmit queue 0 wrote packet ring element 0, outside \\[BeginIndex 1, EndIndex 2\\) that it "
         "owns"},
    };
    for (const Case& c : cases) {
        // Counts advances for one case. The counter is reset for each case, and the hook captures
        // it and the case by reference.
        int advances = 0;
        // The first advance takes both packets and hands back the first with its fragment.
        client.onAdvance = [&c, &advances](NETPACKETQUEUE queue, bool) {
            if (advances++ == 0) {
                // Both rings move alike: the client takes both packets and returns packet 0
                // together with fragment 0, which satisfies every rule checked after a single
                // advance.
                for (NET_RING* ring : {PacketRing(queue, true), FragmentRing(queue, true)}) {
                    ring->NextIndex = 2;
                    ring->BeginIndex = 1;
                }
            } else {
                c.secondAdvance(queue);
            }
        };
        EXPECT_DEATH(
            {
                PostWork(client.Tx(), true);
                platform::netadapter::Advance(client.Tx());
                platform::netadapter::Advance(client.Tx());
            },
            c.stop)
            << c.name;
    }
}

TEST_F(NetRingVerifierDeathTest, RingsMovedOutsideTheCallbacksStop)
{
    StartDataPath();
    // NextIndex is set to 4 between callbacks. The next Advance reports that the ring moved while
    // no callback ran.
    EXPECT_DEATH(
        {
            PostWork(client.Rx(), false);
            FragmentRing(client.Rx(), false)->NextIndex = 4;  // from a DPC, say
            platform::netadapter::Advance(client.Rx());
        },
        "EvtAdvance: the client moved the fragment ring's BeginIndex or NextIndex of receive queue 0 outside its queue "
        "callbacks");
}

TEST_F(NetRingVerifierDeathTest, AReceiveCancelMustHandBackEveryPacketAndFragment)
{
    StartDataPath();
    // Hands back three of the four packets, marked Ignore so they need no fragments. One packet
    // and one fragment stay held.
    client.onCancel = [](NETPACKETQUEUE queue, bool) {
        // Everything but the last buffer.
        NET_RING* packets = PacketRing(queue, false);
        NET_RING* fragments = FragmentRing(queue, false);
        for (UINT32 index = 0; index < 3; ++index) {
            NetRingGetPacketAtIndex(packets, index)->Ignore = 1;
        }
        // Chained assignments move BeginIndex and NextIndex of both rings to 3, leaving index 3
        // held. That gives the "1 packets and 1 fragments" in the message.
        packets->NextIndex = packets->BeginIndex = 3;
        fragments->NextIndex = fragments->BeginIndex = 3;
    };
    EXPECT_DEATH(
        {
            PostWork(client.Rx(), false);
            platform::netadapter::Cancel(client.Rx());
        },
        "VERIFIER STOP: EvtCancel of receive queue 0 returned holding 1 packets and 1 fragments: a receive queue hands "
        "back every packet and fragment in its cancel");
}

TEST_F(NetRingVerifierDeathTest, AQueueStopsOnlyOnceEverythingCameBackAndIsDeletedOnlyOnceStopped)
{
    StartDataPath();
    // An advance that takes nothing keeps both posted packets with the client: 2 packets and 2
    // fragments at Stop.
    client.onAdvance = [](NETPACKETQUEUE, bool) {};
    EXPECT_DEATH(
        {
            PostWork(client.Tx(), true);
            platform::netadapter::Stop(client.Tx());
        },
        "VERIFIER STOP: EvtStop of transmit queue 0 while the client holds 2 packets and 2 fragments: a queue stops "
        "only once every packet came back");
    // The stop above happened only in the child. In the parent, the receive queue from
    // StartDataPath is still started when Delete runs.
    EXPECT_DEATH(platform::netadapter::Delete(client.Rx()),
                 "VERIFIER STOP: receive queue 0 deleted while started: the class extension stops a queue before it "
                 "deletes it");
}

}  // namespace
