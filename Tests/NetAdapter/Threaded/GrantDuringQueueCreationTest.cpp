// A grant the class extension makes on another processor while a queue is
// being made: the adapter's create-queue callback (the adapter's queue maker
// over the product's ring and the model) registers the queue with each
// offload object, and the grant of that object lands right as the
// registration returns, from a thread of its own that runs beside the
// creation and that the registration waits for. A queue that then reads the
// grant to start from it reads it as it stood when it registered: its read is
// held open across the grant. Once the queue is made, the grant must be in
// force: a packet asking for checksums leaves with them, a large send is cut,
// a good received frame is reported checked.
#include <optional>
#include <vector>

#include "../ReceivePathTest.h"
#include "../TransmitPathTest.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "OtherProcessor.h"
#include "Support/EthernetPackets.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using net_adapter::ChecksumOffloadConfiguration;
using net_adapter::SegmentationOffloadConfiguration;
using netadapter_testing::OtherProcessor;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// One offload object's part: when a queue's registration returns, the grant
// of the other processor lands, and what a read of the grant would have seen
// just before it is what the queue's next read sees, if it makes one.
template <typename Configuration>
class GrantAtRegistration {
public:
    void LandWith(OtherProcessor* grant) { m_grant = grant; }
    template <typename Reader>
    void Registered(Reader read)
    {
        if (m_grant == nullptr) {
            return;
        }
        m_read = read();
        landed = m_grant->RunNow();
        m_grant = nullptr;
    }
    template <typename Reader>
    Configuration Read(Reader read)
    {
        if (!m_read) {
            return read();
        }
        const Configuration held = *m_read;
        m_read.reset();
        return held;
    }
    // Whether the queue read the grant after registering.
    bool ReadAfterRegistering() const { return landed && !m_read; }

    bool landed = false;

private:
    OtherProcessor* m_grant = nullptr;
    std::optional<Configuration> m_read;
};

class HeldChecksumOffload final : public net_adapter::NetAdapterChecksumOffload {
public:
    using NetAdapterChecksumOffload::NetAdapterChecksumOffload;
    NTSTATUS RegisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback) override
    {
        const NTSTATUS status = NetAdapterChecksumOffload::RegisterTxConfigurationChangedCallback(kstd::move(callback));
        tx.Registered([this] { return NetAdapterChecksumOffload::GetTxConfiguration(); });
        return status;
    }
    NTSTATUS RegisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback) override
    {
        const NTSTATUS status = NetAdapterChecksumOffload::RegisterRxConfigurationChangedCallback(kstd::move(callback));
        rx.Registered([this] { return NetAdapterChecksumOffload::GetRxConfiguration(); });
        return status;
    }
    ChecksumOffloadConfiguration GetTxConfiguration() override
    {
        return tx.Read([this] { return NetAdapterChecksumOffload::GetTxConfiguration(); });
    }
    ChecksumOffloadConfiguration GetRxConfiguration() override
    {
        return rx.Read([this] { return NetAdapterChecksumOffload::GetRxConfiguration(); });
    }

    GrantAtRegistration<ChecksumOffloadConfiguration> tx;
    GrantAtRegistration<ChecksumOffloadConfiguration> rx;
};

class HeldSegmentationOffload final : public net_adapter::NetAdapterSegmentationOffload {
public:
    using NetAdapterSegmentationOffload::NetAdapterSegmentationOffload;
    NTSTATUS RegisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback) override
    {
        const NTSTATUS status = NetAdapterSegmentationOffload::RegisterConfigurationChangedCallback(kstd::move(callback));
        grant.Registered([this] { return NetAdapterSegmentationOffload::GetConfiguration(); });
        return status;
    }
    SegmentationOffloadConfiguration GetConfiguration() override
    {
        return grant.Read([this] { return NetAdapterSegmentationOffload::GetConfiguration(); });
    }

    GrantAtRegistration<SegmentationOffloadConfiguration> grant;
};

// The registration waits for the grant, and the grant for the registration:
// the two are kept apart by the hold, so the signals may order the test's own
// objects (the offload objects' test locks among them).
constexpr OtherProcessor::Signals kSignals = OtherProcessor::Signals::OrderEverything;

class TransmitQueueMadeDuringAGrantTest : public netadapter_testing::TransmitPathTest {
protected:
    void SetUp() override
    {
        MakeChecksumOffload = [this] {
            checksum = kstd::MakeShared<HeldChecksumOffload>(testing_support::sc_testTag, root);
            return kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload>(checksum);
        };
        MakeSegmentationOffload = [this] {
            segmentation = kstd::MakeShared<HeldSegmentationOffload>(testing_support::sc_testTag, root);
            return kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload>(segmentation);
        };
        // The offloads announced, and the class extension's grants ready on
        // their threads before the data path is made.
        beforeStart = [this] {
            const hardware_abstraction::HardwareCapabilities& capabilities = *modelled.hardware->GetCapabilities();
            ASSERT_EQ(checksum->SetCapabilities(adapter, capabilities), STATUS_SUCCESS);
            ASSERT_EQ(segmentation->SetCapabilities(adapter, capabilities), STATUS_SUCCESS);
            checksumGrant.emplace([this] { platform::netadapter::RequestTxChecksum(adapter, {true, true, true}); },
                                  kSignals);
            segmentationGrant.emplace(
                [this] { platform::netadapter::RequestGso(adapter, {true, true, false, false}); }, kSignals);
            checksum->tx.LandWith(&*checksumGrant);
            segmentation->grant.LandWith(&*segmentationGrant);
        };
        ASSERT_NO_FATAL_FAILURE(TransmitPathTest::SetUp());
    }
    void TearDown() override
    {
        checksumGrant.reset();
        segmentationGrant.reset();
        checksum.Reset();
        segmentation.Reset();
        TransmitPathTest::TearDown();
    }

    kstd::SharedPointer<HeldChecksumOffload> checksum;
    kstd::SharedPointer<HeldSegmentationOffload> segmentation;
    std::optional<OtherProcessor> checksumGrant;
    std::optional<OtherProcessor> segmentationGrant;
};

TEST_F(TransmitQueueMadeDuringAGrantTest, GrantsThatLandAsTheQueueRegistersAreInForceOnceItIsMade)
{
    ASSERT_TRUE(checksum->tx.landed) << "the checksum grant did not land as the queue registered";
    ASSERT_TRUE(segmentation->grant.landed) << "the segmentation grant did not land as the queue registered";
    RecordProperty("ReadsAfterRegistering",
                   int(checksum->tx.ReadAfterRegistering()) + int(segmentation->grant.ReadAfterRegistering()));

    PacketSpec tcp{PacketL3::Ipv4, PacketL4::Tcp, 300};
    tcp.seed = PacketSpec::Seed::WithLength;
    // A large send: the operating system seeds its checksum without the length.
    PacketSpec large{PacketL3::Ipv4, PacketL4::Tcp, 3000};
    large.seed = PacketSpec::Seed::WithoutLength;
    Post(Packet(tcp, true));
    Post(Packet(large, false, 1000));
    Advance();
    platform::executive::Pump();
    Advance();
    const std::vector<platform::netadapter::CompletedTxPacket> completed = Completed();
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_FALSE(completed[0].scratch);
    EXPECT_FALSE(completed[1].scratch) << "the large send was refused: large send is not in force";
    // The packet asking for checksums, then the large send in three segments, each with both checksums.
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.size(), 4u) << "the large send was not cut";
    for (size_t i = 0; i < frames.size(); ++i) {
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frames[i]);
        EXPECT_TRUE(parsed.ipv4ChecksumValid && parsed.l4ChecksumValid) << "frame " << i << " left without its checksums";
    }
}

class ReceiveQueueMadeDuringAGrantTest : public netadapter_testing::ReceivePathTest {
protected:
    void SetUp() override
    {
        MakeChecksumOffload = [this] {
            checksum = kstd::MakeShared<HeldChecksumOffload>(testing_support::sc_testTag, root);
            return kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload>(checksum);
        };
        beforeStart = [this] {
            ASSERT_EQ(checksum->SetCapabilities(adapter, *modelled.hardware->GetCapabilities()), STATUS_SUCCESS);
            grant.emplace([this] { platform::netadapter::RequestRxChecksum(adapter, {true, true, true}); }, kSignals);
            checksum->rx.LandWith(&*grant);
        };
        ASSERT_NO_FATAL_FAILURE(Build(1, 16));
    }
    void TearDown() override
    {
        grant.reset();
        checksum.Reset();
        ReceivePathTest::TearDown();
    }

    kstd::SharedPointer<HeldChecksumOffload> checksum;
    std::optional<OtherProcessor> grant;
};

TEST_F(ReceiveQueueMadeDuringAGrantTest, AGrantThatLandsAsTheQueueRegistersIsInForceOnceItIsMade)
{
    ASSERT_TRUE(checksum->rx.landed) << "the grant did not land as the queue registered";
    RecordProperty("ReadAfterRegistering", int(checksum->rx.ReadAfterRegistering()));
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 8), 8u);
    platform::netadapter::Advance(RxHandle());
    const std::vector<uint8_t> frame = testing_support::MakeFrame({testing_support::FrameKind::Ipv4Tcp, 100});
    SendFromPartner(frame);
    platform::netadapter::Advance(RxHandle());
    const std::vector<platform::netadapter::ReceivedPacket> received =
        platform::netadapter::TakeReceivedPackets(RxHandle());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, frame);
    EXPECT_EQ(received[0].checksum.Layer3, NetPacketRxChecksumEvaluationValid) << "reported not checked";
    EXPECT_EQ(received[0].checksum.Layer4, NetPacketRxChecksumEvaluationValid) << "reported not checked";
}

}  // namespace
