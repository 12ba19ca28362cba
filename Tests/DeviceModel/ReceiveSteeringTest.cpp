// Receive-side scaling in the model against the register tables and the
// published Toeplitz verification values: the hash of each flow, the ring the
// indirection table names for it, the hash types and the hash written back.
#include "DeviceModel/ReceiveSteering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestFrames.h"

namespace {

namespace reg = device_model::registers;
using device_model::ReceiveEngine;
using device_model::ReceivedFrame;
using device_model::ReceiveSteering;
using testing_support::FrameKind;
using testing_support::FrameSpec;
using testing_support::MakeFrame;

// The verification key of the hash's published examples.
const std::vector<uint8_t> kKey = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
                                   0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
                                   0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

// One flow with two expected hashes: addressHash over the two addresses only, tcpHash over the
// addresses followed by both ports.
struct Flow {
    std::vector<uint8_t> source;
    uint16_t sourcePort;
    std::vector<uint8_t> destination;
    uint16_t destinationPort;
    uint32_t addressHash;
    uint32_t tcpHash;
};

// Turns eight 16-bit groups into the 16 address bytes, high byte of each group first.
std::vector<uint8_t> Ipv6(std::initializer_list<uint16_t> groups)
{
    std::vector<uint8_t> bytes;
    for (uint16_t group : groups) {
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    return bytes;
}

const Flow kIpv4Flows[] = {
    {{66, 9, 149, 187}, 2794, {161, 142, 100, 80}, 1766, 0x323e8fc2, 0x51ccc178},
    {{199, 92, 111, 2}, 14230, {65, 69, 140, 83}, 4739, 0xd718262a, 0xc626b0ea},
    {{24, 19, 198, 95}, 12898, {12, 22, 207, 184}, 38024, 0xd2d0a5de, 0x5c2b394a},
    {{38, 27, 205, 30}, 48228, {209, 142, 163, 6}, 2217, 0x82989176, 0xafc7327f},
    {{153, 39, 163, 191}, 44251, {202, 188, 127, 2}, 1303, 0x5d1809c5, 0x10e828a2},
};

const Flow kIpv6Flows[] = {
    {Ipv6({0x3ffe, 0x2501, 0x200, 0x1fff, 0, 0, 0, 7}), 2794, Ipv6({0x3ffe, 0x2501, 0x200, 3, 0, 0, 0, 1}), 1766,
     0x2cc18cd5, 0x40207d3d},
    {Ipv6({0x3ffe, 0x501, 8, 0, 0x260, 0x97ff, 0xfe40, 0xefab}), 14230, Ipv6({0xff02, 0, 0, 0, 0, 0, 0, 1}), 4739,
     0x0f0c461c, 0xdde51bbf},
    {Ipv6({0x3ffe, 0x1900, 0x4545, 3, 0x200, 0xf8ff, 0xfe21, 0x67cf}), 44251,
     Ipv6({0xfe80, 0, 0, 0, 0x200, 0xf8ff, 0xfe21, 0x67cf}), 38024, 0x4b61e985, 0x02d1feef},
};

// The hash input is the source address, then the destination, then optionally the source and
// destination ports, each port high byte first.
std::vector<uint8_t> HashInput(const Flow& flow, bool ports)
{
    std::vector<uint8_t> input = flow.source;
    input.insert(input.end(), flow.destination.begin(), flow.destination.end());
    if (ports) {
        for (uint16_t port : {flow.sourcePort, flow.destinationPort}) {
            input.push_back(static_cast<uint8_t>(port >> 8));
            input.push_back(static_cast<uint8_t>(port));
        }
    }
    return input;
}

// The template takes either table by reference, so N is deduced from the array and no count needs
// to be passed.
template <size_t N>
void ExpectPublishedHashes(const Flow (&flows)[N])
{
    for (const Flow& flow : flows) {
        const auto addresses = HashInput(flow, false);
        const auto withPorts = HashInput(flow, true);
        EXPECT_EQ(ReceiveSteering::ToeplitzHash(kKey.data(), kKey.size(), addresses.data(), addresses.size()),
                  flow.addressHash);
        EXPECT_EQ(ReceiveSteering::ToeplitzHash(kKey.data(), kKey.size(), withPorts.data(), withPorts.size()),
                  flow.tcpHash);
    }
}

TEST(ToeplitzHashTest, ThePublishedVerificationValuesForIpv4AndIpv6WithAndWithoutPorts)
{
    ExpectPublishedHashes(kIpv4Flows);
    ExpectPublishedHashes(kIpv6Flows);
}

constexpr uint32_t kQueueDescriptors = 32;
constexpr uint32_t kQueueBufferSize = 2048;
constexpr uint32_t kEnableReceive = 0x2;
constexpr uint32_t kModeMultipleQueues = 0x1;
// Hash type bits of the multiple receive queues control register. Bit 0 of the same register
// selects the multiple queues mode.
constexpr uint32_t kHashTcpIpv4 = 1u << 16;
constexpr uint32_t kHashIpv4 = 1u << 17;
constexpr uint32_t kHashTcpIpv6 = 1u << 18;
constexpr uint32_t kHashIpv6 = 1u << 20;
// Receive checksum control bit that makes the write-back carry the hash type and the hash.
constexpr uint32_t kHashInDescriptor = 1u << 13;

// Both receive rings posted with 31 buffers each and the receiver on.
class ReceiveSteeringTest : public testing_support::PoolCheckedTest {
protected:
    // The 0x6d... verification key is written into the key registers, four bytes per register with
    // byte i in bits 0-7.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        WDF_DMA_ENABLER_CONFIG config;
        WDF_DMA_ENABLER_CONFIG_INIT(&config, WdfDmaProfileScatterGather64, 0x100000);
        ASSERT_EQ(WdfDmaEnablerCreate(device, &config, nullptr, &enabler), STATUS_SUCCESS);
        for (uint32_t n = 0; n < 2; ++n) {
            ASSERT_EQ(WdfCommonBufferCreate(enabler, kQueueDescriptors * 16, nullptr, &rings[n]), STATUS_SUCCESS);
            ASSERT_EQ(WdfCommonBufferCreate(enabler, kQueueDescriptors * kQueueBufferSize, nullptr, &buffers[n]),
                      STATUS_SUCCESS);
            auto* descriptors = static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(rings[n]));
            std::memset(descriptors, 0, kQueueDescriptors * 16);
            for (uint32_t i = 0; i < kQueueDescriptors; ++i) {
                const uint64_t address = Logical(buffers[n]) + i * kQueueBufferSize;
                // The buffer address is copied in host byte order into bytes 0-7; bytes 8-15 stay
                // zero.
                std::memcpy(descriptors + 16 * i, &address, sizeof(address));
            }
            const uint32_t block = reg::kReceiveRingBlock + reg::kRingBlockStride * n;
            Registers().BusWrite(block + reg::kRingBaseLow, static_cast<uint32_t>(Logical(rings[n])));
            Registers().BusWrite(block + reg::kRingBaseHigh, static_cast<uint32_t>(Logical(rings[n]) >> 32));
            Registers().BusWrite(block + reg::kRingLength, kQueueDescriptors * 16);
            Registers().BusWrite(block + reg::kRingHead, 0);
            // With head 0 and tail 31, each ring owns 31 of its 32 descriptors.
            Registers().BusWrite(block + reg::kRingTail, kQueueDescriptors - 1);
        }
        Registers().BusWrite(reg::kReceiveControl, kEnableReceive);
        for (uint32_t i = 0; i < kKey.size(); i += 4) {
            Registers().BusWrite(ReceiveSteering::kSecretKey + i,
                                 kKey[i] | kKey[i + 1] << 8 | kKey[i + 2] << 16 | uint32_t(kKey[i + 3]) << 24);
        }
    }

    void TearDown() override
    {
        platform::dma::ClearFaults();
        platform::device::Delete(device);
        PoolCheckedTest::TearDown();
    }

    static uint64_t Logical(WDFCOMMONBUFFER buffer)
    {
        return static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(buffer).QuadPart);
    }

    device_model::RegisterWindow& Registers() { return controller.Registers(); }

    // Table entry `index` names `queue`; the others stay as they are.
    void Point(uint32_t index, uint32_t queue)
    {
        // Each register holds four one-byte entries, with entry index at bits 8 * (index % 4).
        const uint32_t offset = ReceiveSteering::kIndirectionTable + 4 * (index / 4);
        const uint32_t shift = 8 * (index % 4);
        uint32_t value = Registers().BusRead(offset) & ~(0xFFu << shift);
        // The queue number goes in at bit 7 of its entry byte. The read-modify-write leaves the
        // other three entries as they were.
        Registers().BusWrite(offset, value | (queue << 7) << shift);
    }

    // Puts the flow's addresses and ports into a 32-byte-payload frame of the given kind,
    // optionally tagged.
    static std::vector<uint8_t> FrameOf(const Flow& flow, FrameKind kind, uint16_t vlanTag = 0)
    {
        FrameSpec shape;
        shape.kind = kind;
        shape.payloadLength = 32;
        shape.vlanTag = vlanTag;
        testing_support::FrameAddresses addresses;
        addresses.sourceIp = flow.source;
        addresses.destinationIp = flow.destination;
        shape.sourcePort = flow.sourcePort;
        addresses.destinationPort = flow.destinationPort;
        return MakeFrame(shape, addresses);
    }

    // The ring the frame was written to, or -1.
    int Deliver(const std::vector<uint8_t>& frame)
    {
        std::vector<uint8_t> bytes = frame;
        device_model::AppendEthernetCrc(bytes);
        ReceivedFrame received;
        received.bytes = bytes;
        // Both heads are recorded beforehand, and the ring whose head moved is the one the frame
        // went to.
        const uint32_t before[2] = {controller.ReceiveRing(0).Head(), controller.ReceiveRing(1).Head()};
        if (controller.Receiver().Receive(received) != ReceiveEngine::Outcome::Written) {
            // Any outcome other than Written, such as a miss or a drop, is reported as -1.
            return -1;
        }
        lastRing = controller.ReceiveRing(0).Head() != before[0] ? 0 : 1;
        // The descriptor that was used is the one at that ring's head before the frame.
        lastDescriptor = before[lastRing];
        return lastRing;
    }

    // Bytes 0-7 of the descriptor written last: the hash type and the hash.
    std::pair<uint32_t, uint32_t> LastHashFields()
    {
        const auto* bytes =
            static_cast<const uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(rings[lastRing])) + 16 * lastDescriptor;
        uint32_t type;
        uint32_t hash;
        // The type is read from bytes 0-3 and the hash from bytes 4-7, over where the buffer
        // address was posted.
        std::memcpy(&type, bytes, 4);
        std::memcpy(&hash, bytes + 4, 4);
        return {type, hash};
    }

    device_model::Controller controller;
    WDFDEVICE device = nullptr;
    WDFDMAENABLER enabler = nullptr;
    WDFCOMMONBUFFER rings[2] = {};
    WDFCOMMONBUFFER buffers[2] = {};
    int lastRing = -1;
    uint32_t lastDescriptor = 0;
};

TEST_F(ReceiveSteeringTest, EachFlowLandsOnTheRingItsIndirectionEntryNames)
{
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kModeMultipleQueues | kHashTcpIpv4 | kHashIpv4);
    // Flows 0 and 3 to queue 1 (entries 0x78 and 0x7F), the rest stay on queue 0.
    Point(kIpv4Flows[0].tcpHash & 0x7F, 1);
    Point(kIpv4Flows[3].tcpHash & 0x7F, 1);
    const int expected[] = {1, 0, 0, 1, 0};
    // The flows carry TCP and both IPv4 types are on, so each ring is chosen by its tcpHash.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[i], FrameKind::Ipv4Tcp)), expected[i]) << "flow " << i;
    }
    // The same flow again: the same ring.
    EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[0], FrameKind::Ipv4Tcp)), 1);

    // Pointing the entry back moves the flow.
    Point(kIpv4Flows[0].tcpHash & 0x7F, 0);
    EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[0], FrameKind::Ipv4Tcp)), 0);
}

TEST_F(ReceiveSteeringTest, WithoutTheMultipleQueuesModeEveryFrameGoesToRingZero)
{
    // Every entry names queue 1, so any frame that reaches ring 0 was not steered.
    for (uint32_t i = 0; i < ReceiveSteering::kIndirectionTableEntries; ++i) {
        Point(i, 1);
    }
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kHashTcpIpv4 | kHashIpv4);
    EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[0], FrameKind::Ipv4Tcp)), 0);
    // The mode value 0x2 does not steer either; only the mode value 1 below does.
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, 0x2 | kHashTcpIpv4 | kHashIpv4);
    EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[0], FrameKind::Ipv4Tcp)), 0);
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kModeMultipleQueues | kHashTcpIpv4 | kHashIpv4);
    EXPECT_EQ(Deliver(FrameOf(kIpv4Flows[0], FrameKind::Ipv4Tcp)), 1);
}

// Which hash the frame gets, by its kind and the hash types switched on,
// seen in the written-back descriptor (hash asked into it).
TEST_F(ReceiveSteeringTest, TheHashTypesSelectTheFieldsAndTheDescriptorCarriesTheHash)
{
    // The descriptor bit is set once for the whole test, so every written-back descriptor carries
    // the type and the hash.
    Registers().BusWrite(ReceiveSteering::kReceiveChecksumControl, kHashInDescriptor);
    const Flow& v4 = kIpv4Flows[0];
    const Flow& v6 = kIpv6Flows[0];
    struct Case {
        const char* name;
        uint32_t hashTypes;
        const Flow* flow;
        FrameKind kind;
        uint32_t type;
        uint32_t hash;
    } cases[] = {
        {"TCP over IPv4, both types", kHashTcpIpv4 | kHashIpv4, &v4, FrameKind::Ipv4Tcp, 1, v4.tcpHash},
        {"TCP over IPv4, addresses only", kHashIpv4, &v4, FrameKind::Ipv4Tcp, 2, v4.addressHash},
        {"UDP over IPv4: addresses", kHashTcpIpv4 | kHashIpv4, &v4, FrameKind::Ipv4Udp, 2, v4.addressHash},
        {"TCP over IPv4, TCP type only", kHashTcpIpv4, &v4, FrameKind::Ipv4Tcp, 1, v4.tcpHash},
        {"UDP over IPv4, TCP type only: not hashed", kHashTcpIpv4, &v4, FrameKind::Ipv4Udp, 0, 0},
        {"TCP over IPv6, both types", kHashTcpIpv6 | kHashIpv6, &v6, FrameKind::Ipv6Tcp, 3, v6.tcpHash},
        {"TCP over IPv6, addresses only", kHashIpv6, &v6, FrameKind::Ipv6Tcp, 5, v6.addressHash},
        {"UDP over IPv6", kHashTcpIpv6 | kHashIpv6, &v6, FrameKind::Ipv6Udp, 5, v6.addressHash},
        {"IPv6 with only the IPv4 types: not hashed", kHashTcpIpv4 | kHashIpv4, &v6, FrameKind::Ipv6Tcp, 0, 0},
        {"not IP: not hashed", kHashTcpIpv4 | kHashIpv4 | kHashTcpIpv6 | kHashIpv6, &v4, FrameKind::Plain, 0, 0},
    };
    for (const Case& c : cases) {
        // The mode is on in every case, so only the hash types differ.
        Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kModeMultipleQueues | c.hashTypes);
        ASSERT_GE(Deliver(FrameOf(*c.flow, c.kind)), 0) << c.name;
        EXPECT_EQ(LastHashFields(), std::make_pair(c.type, c.hash)) << c.name;
    }
}

TEST_F(ReceiveSteeringTest, AFragmentAndATaggedFrame)
{
    Registers().BusWrite(ReceiveSteering::kReceiveChecksumControl, kHashInDescriptor);
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kModeMultipleQueues | kHashTcpIpv4 | kHashIpv4);
    const Flow& flow = kIpv4Flows[1];

    // A fragment's ports may not be there: only its addresses are hashed.
    std::vector<uint8_t> fragment = FrameOf(flow, FrameKind::Ipv4Tcp);
    // Bytes 20-21 are the IPv4 flags and fragment offset: 14 header bytes plus 6.
    fragment[20] = 0x20;  // more fragments
    fragment[21] = 0x00;
    ASSERT_GE(Deliver(fragment), 0);
    EXPECT_EQ(LastHashFields(), std::make_pair(2u, flow.addressHash));

    // The tag moves the IP header 4 bytes further in, yet the same fields are hashed and the full
    // TCP hash results.
    ASSERT_GE(Deliver(FrameOf(flow, FrameKind::Ipv4Tcp, 0x0064)), 0);
    EXPECT_EQ(LastHashFields(), std::make_pair(1u, flow.tcpHash));
}

TEST_F(ReceiveSteeringTest, WithoutTheDescriptorBitTheHashIsNotWrittenBack)
{
    Registers().BusWrite(ReceiveSteering::kMultipleReceiveQueuesControl, kModeMultipleQueues | kHashTcpIpv4 | kHashIpv4);
    ASSERT_EQ(Deliver(FrameOf(kIpv4Flows[1], FrameKind::Ipv4Tcp)), 0);
    const auto* bytes = static_cast<const uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(rings[0]));
    uint64_t posted;
    std::memcpy(&posted, bytes, sizeof(posted));
    // Without the descriptor bit, bytes 0-7 still hold the buffer address posted in SetUp.
    EXPECT_EQ(posted, Logical(buffers[0]));
}

}  // namespace
