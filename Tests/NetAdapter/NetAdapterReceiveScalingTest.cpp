// Receive-side scaling from the class extension's calls to the wire: the
// adapter's receive scaling over the product's hardware component, on the
// receive path with two queues, and the frames of several flows landing on
// the queue the indirection table names.
#include "NetAdapter/NetAdapterReceiveScaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Pool.h"
#include "ReceivePathTest.h"

namespace netadapter_testing {
namespace {

using platform::netadapter::IndirectionEntry;
using testing_support::FrameAddresses;

// Register offsets read back from the modelled controller: the table's first register, the key's
// first register, and the register that enabling sets and disabling clears.
constexpr uint32_t kReta = 0x5C00;
constexpr uint32_t kKey = 0x5C80;
constexpr uint32_t kMrqc = 0x5818;

// The key of the hash's published verification examples, and two of their flows.
const std::vector<uint8_t> kKeyBytes = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                                        0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                                        0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                                        0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};
// One flow's addresses and ports, together with the hash the published examples give for its TCP
// four-tuple.
struct Flow {
    std::vector<uint8_t> source;
    uint16_t sourcePort;
    std::vector<uint8_t> destination;
    uint16_t destinationPort;
    uint32_t tcpHash;
};
const Flow kFlows[] = {
    {{66, 9, 149, 187}, 2794, {161, 142, 100, 80}, 1766, 0x51ccc178},
    {{199, 92, 111, 2}, 14230, {65, 69, 140, 83}, 4739, 0xc626b0ea},
    {{24, 19, 198, 95}, 12898, {12, 22, 207, 184}, 38024, 0x5c2b394a},
    {{38, 27, 205, 30}, 48228, {209, 142, 163, 6}, 2217, 0xafc7327f},
    {{153, 39, 163, 191}, 44251, {202, 188, 127, 2}, 1303, 0x10e828a2},
};

class NetAdapterReceiveScalingTest : public ReceivePathTest {
protected:
    void SetUp() override
    {
        // Receive scaling has to be bound and its capabilities set before the adapter starts, so
        // it is built in the beforeStart hook.
        beforeStart = [this] { ASSERT_NO_FATAL_FAILURE(BuildReceiveScaling()); };
        // Two receive queues, matching the two given to SetCapabilities.
        ASSERT_NO_FATAL_FAILURE(Build(2, 32));
    }
    void TearDown() override
    {
        scaling.Reset();
        ReceivePathTest::TearDown();
    }

    // The adapter's receive scaling over the product's, told to the class extension.
    void BuildReceiveScaling()
    {
        scaling = kstd::MakeShared<net_adapter::NetAdapterReceiveScaling>(sc_testTag, root);
        ASSERT_TRUE(scaling);
        // Bound to the modelled hardware's scaling, so what it programs shows up in the
        // controller's registers.
        ASSERT_EQ(scaling->Bind(modelled.hardware->GetHardwareReceiveScaling()), STATUS_SUCCESS);
        ASSERT_EQ(scaling->SetCapabilities(adapter, 2), STATUS_SUCCESS);
    }

    uint32_t Register(uint32_t offset) { return controller->Registers().Peek(offset); }

    void GiveBuffers(uint32_t count, ULONG n)
    {
        // Every one of the count buffers must be posted; the advance hands them to the queue.
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(n), count), count);
        platform::netadapter::Advance(RxHandle(n));
    }
    std::vector<platform::netadapter::ReceivedPacket> AdvanceAndTake(ULONG n)
    {
        platform::netadapter::Advance(RxHandle(n));
        return platform::netadapter::TakeReceivedPackets(RxHandle(n));
    }

    // The same flow and seed always give the same frame, so the expectations are rebuilt with this
    // function.
    static std::vector<uint8_t> FrameOf(const Flow& flow, uint8_t seed)
    {
        FrameAddresses addresses;
        addresses.sourceIp = flow.source;
        addresses.destinationIp = flow.destination;
        addresses.destinationPort = flow.destinationPort;
        FrameSpec shape{FrameKind::Ipv4Tcp, 40, 0, false, false, seed};
        shape.sourcePort = flow.sourcePort;
        return MakeFrame(shape, addresses);
    }

    kstd::SharedPointer<net_adapter::NetAdapterReceiveScaling> scaling;
};

TEST_F(NetAdapterReceiveScalingTest, TheClassExtensionIsToldTheQueuesTheTableAndTheHash)
{
    ASSERT_TRUE(platform::netadapter::HasReceiveScalingCapabilities(adapter));
    const auto capabilities = platform::netadapter::GetReceiveScalingCapabilities(adapter);
    EXPECT_EQ(capabilities.NumberOfQueues, 2u);
    // 128 entries, matching 32 table registers of four one-byte entries each, as the entries test
    // reads them.
    EXPECT_EQ(capabilities.IndirectionTableSize, 128u);
    EXPECT_EQ(capabilities.ReceiveScalingHashTypes, NetAdapterReceiveScalingHashTypeToeplitz);
    EXPECT_EQ(capabilities.ReceiveScalingProtocolTypes, 0x15u);
}

TEST_F(NetAdapterReceiveScalingTest, KeyAndEntriesAreRefusedWhileScalingIsNotEnabled)
{
    EXPECT_EQ(platform::netadapter::SetHashSecretKey(adapter, kKeyBytes), STATUS_NOT_SUPPORTED);
    // A refused key leaves the key register at zero.
    EXPECT_EQ(Register(kKey), 0u);
    // An empty key is a parameter error rather than STATUS_NOT_SUPPORTED.
    EXPECT_EQ(platform::netadapter::SetHashSecretKey(adapter, {}), STATUS_INVALID_PARAMETER);
    std::vector<IndirectionEntry> entries = {{RxHandle(1), 5}};
    EXPECT_EQ(platform::netadapter::SetIndirectionEntries(adapter, entries), STATUS_NOT_SUPPORTED);
    // Each entry carries its own status in addition to the call's.
    EXPECT_EQ(entries[0].status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Register(kReta + 4), 0u);

    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15), STATUS_SUCCESS);
    EXPECT_EQ(Register(kMrqc), 0x00170001u);
    // Disabling clears kMrqc. After that the key is refused again, as it was before enabling.
    platform::netadapter::DisableReceiveScaling(adapter);
    EXPECT_EQ(Register(kMrqc), 0u);
    EXPECT_EQ(platform::netadapter::SetHashSecretKey(adapter, kKeyBytes), STATUS_NOT_SUPPORTED);
    // A hash type of none is refused.
    EXPECT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15, NetAdapterReceiveScalingHashTypeNone),
              STATUS_NOT_SUPPORTED);
}

// The hardware's verdict on each entry used to stay with the driver; the
// class extension reads every entry's status.
TEST_F(NetAdapterReceiveScalingTest, EntriesNameHardwareQueueIdsAndEachStatusReachesTheClassExtension)
{
    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15), STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::SetHashSecretKey(adapter, kKeyBytes), STATUS_SUCCESS);
    // The first key register holds the first four bytes of kKeyBytes, with the first byte in the
    // lowest position.
    EXPECT_EQ(Register(kKey), 0xda565a6du);
    // Two valid entries, one entry without a queue, and one at index 200, which lies past the
    // 128-entry table.
    std::vector<IndirectionEntry> entries = {{RxHandle(1), 5}, {RxHandle(0), 6}, {nullptr, 7}, {RxHandle(1), 200}};
    ASSERT_EQ(platform::netadapter::SetIndirectionEntries(adapter, entries), STATUS_SUCCESS);
    EXPECT_EQ(entries[0].status, STATUS_SUCCESS);
    EXPECT_EQ(entries[1].status, STATUS_SUCCESS);
    // The invalid entries fail on their own while the call as a whole succeeds.
    EXPECT_EQ(entries[2].status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(entries[3].status, STATUS_INVALID_PARAMETER);
    // Entries 5 and 6 lie in the second register, one byte each. Entry 5 names queue 1 and sets
    // 0x80 in its byte, giving 0x8000; entry 6 names queue 0 and leaves its byte zero.
    EXPECT_EQ(Register(kReta + 4), 0x00008000u);
    for (uint32_t i = 0; i < 32; ++i) {
        // Every other table register stays zero.
        if (i != 1) {
            EXPECT_EQ(Register(kReta + 4 * i), 0u) << i;
        }
    }
}

TEST_F(NetAdapterReceiveScalingTest, ATableThatCannotBeSizedFailsEveryEntryWithNoMemory)
{
    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15), STATUS_SUCCESS);
    std::vector<IndirectionEntry> entries = {{RxHandle(1), 5}, {RxHandle(1), 6}};
    // Failing the vector pool makes the table's copy impossible to allocate.
    platform::pool::FailTag(kstd::sc_vectorPoolTag);
    EXPECT_EQ(platform::netadapter::SetIndirectionEntries(adapter, entries), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    // Every entry gets STATUS_NO_MEMORY, the table is left untouched, and the failure is logged.
    EXPECT_EQ(entries[0].status, STATUS_NO_MEMORY);
    EXPECT_EQ(entries[1].status, STATUS_NO_MEMORY);
    EXPECT_EQ(Register(kReta + 4), 0u);
    ASSERT_FALSE(logger->calls.empty());
}

TEST_F(NetAdapterReceiveScalingTest, FramesOfSeveralFlowsLandOnTheQueueTheIndirectionTableNames)
{
    // 31 buffers on each queue are enough for the ten frames sent below.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(31, 0));
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(31, 1));
    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15), STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::SetHashSecretKey(adapter, kKeyBytes), STATUS_SUCCESS);
    // Flows 0 and 3 to queue 1, the others' buckets to queue 0.
    std::vector<IndirectionEntry> entries;
    const ULONG toQueue[] = {1, 0, 0, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        // The bucket is the hash's low seven bits, one of 128 entries. For example, flow 0's
        // 0x51ccc178 gives 0x78, entry 120, which is pointed at queue 1.
        entries.push_back({RxHandle(toQueue[i]), kFlows[i].tcpHash & 0x7F});
    }
    ASSERT_EQ(platform::netadapter::SetIndirectionEntries(adapter, entries), STATUS_SUCCESS);

    // Two rounds of each flow, with seeds 0 to 4 and 10 to 14, keep the frames distinct so their
    // order can be checked.
    for (uint8_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 5; ++i) {
            SendFromPartner(FrameOf(kFlows[i], static_cast<uint8_t>(10 * round + i)));
        }
    }
    const auto onQueue0 = AdvanceAndTake(0);
    const auto onQueue1 = AdvanceAndTake(1);
    std::vector<std::vector<uint8_t>> expected0;
    std::vector<std::vector<uint8_t>> expected1;
    for (uint8_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 5; ++i) {
            // The gate strips the frame check sequence.
            (toQueue[i] == 0 ? expected0 : expected1).push_back(FrameOf(kFlows[i], static_cast<uint8_t>(10 * round + i)));
        }
    }
    // Each queue's frames arrive in send order: flows 0 and 3 on queue 1, flows 1, 2 and 4 on
    // queue 0.
    ASSERT_EQ(onQueue0.size(), expected0.size());
    ASSERT_EQ(onQueue1.size(), expected1.size());
    for (size_t i = 0; i < onQueue0.size(); ++i) {
        EXPECT_EQ(onQueue0[i].data, expected0[i]) << i;
    }
    for (size_t i = 0; i < onQueue1.size(); ++i) {
        EXPECT_EQ(onQueue1[i].data, expected1[i]) << i;
    }

    // A later update of one entry moves that flow only.
    std::vector<IndirectionEntry> move = {{RxHandle(1), kFlows[1].tcpHash & 0x7F}};
    // Flow 1's hash 0xc626b0ea gives entry 106, now pointed at queue 1. Flow 0 stays on queue 1,
    // so both new frames land there and queue 0 gets none.
    ASSERT_EQ(platform::netadapter::SetIndirectionEntries(adapter, move), STATUS_SUCCESS);
    SendFromPartner(FrameOf(kFlows[1], 99));
    SendFromPartner(FrameOf(kFlows[0], 98));
    EXPECT_EQ(AdvanceAndTake(0).size(), 0u);
    EXPECT_EQ(AdvanceAndTake(1).size(), 2u);
}

}  // namespace
}  // namespace netadapter_testing
