// The whole driver through a sleep with wake: the operating system arms the
// adapter's wake sources and protocol offloads, the framework arms the device
// and takes it to D3, the model's PHY watches the wire alone, and the device
// comes back through disarming, with its wake reason read and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Trace.h"
#include "Support/NeighbourFrames.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using driver_testing::DriverTest;
using platform::netadapter::ArpOffloadRequest;
using platform::netadapter::NsOffloadRequest;
using platform::netadapter::WakeSource;
using testing_support::Ipv6Bytes;
using testing_support::MacBytes;

// Runs the whole driver through armed and unarmed sleeps and checks what the sleeping device does
// with traffic from its link partner. The fixture sets the LogWolEvent registry value before
// bring-up and then clears the event log, so each test sees only its own wake entries. Sleep hands
// the adapter its wake sources and asks for low power, and WakeUp leaves low power and waits out
// autonegotiation, returning the driver's wake-reason text. WakeEntries drains the event log, and
// ExpectTrafficFlows proves the awake device receives and sends again. The free helpers build
// magic packets, tagged frames and the wake sources that match them.
const MacBytes kWakeStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};  // receive address 0 from the NVM
const MacBytes kOtherStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x02};
const MacBytes kWakeAsker = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
const Ipv6Bytes kWakeAskerIpv6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
const Ipv6Bytes kWakeHostIpv6 = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
// TagPattern demands these four bytes and TaggedFrame places them at bytes 12 to 15. The
// armed-wake test also builds a copy that differs only in its last byte.
const uint8_t kPatternTag[4] = {0x88, 0xB5, 0xC0, 0xDE};

// Six bytes 0xFF and sixteen copies of `target`, broadcast.
std::vector<uint8_t> MagicPacket(const MacBytes& target)
{
    // The frame is laid out as a broadcast destination, the asker as source, two type bytes, then
    // the 6-byte run of 0xFF and 16 copies of the target. That makes 6 + 6 + 2 + 6 + 96 = 116
    // bytes.
    std::vector<uint8_t> frame(6, 0xFF);
    frame.insert(frame.end(), kWakeAsker.begin(), kWakeAsker.end());
    frame.push_back(0x08);
    frame.push_back(0x42);
    frame.insert(frame.end(), 6, 0xFF);
    for (int copy = 0; copy < 16; ++copy) {
        frame.insert(frame.end(), target.begin(), target.end());
    }
    return frame;
}

// To the station, with `tag` in bytes 12 to 15 (the type and the first payload bytes).
std::vector<uint8_t> TaggedFrame(const uint8_t (&tag)[4])
{
    // The destination is kWakeStation and the source is the asker. The tag fills bytes 12 to 15,
    // and 0x5A pads the frame to 60 bytes.
    std::vector<uint8_t> frame(kWakeStation.begin(), kWakeStation.end());
    frame.insert(frame.end(), kWakeAsker.begin(), kWakeAsker.end());
    frame.insert(frame.end(), tag, tag + 4);
    frame.resize(60, 0x5A);
    return frame;
}

WakeSource Source(NET_WAKE_SOURCE_TYPE type)
{
    // Every field other than the type keeps WakeSource's default.
    WakeSource source;
    source.type = type;
    return source;
}

// Bytes 12 to 15 must be the tag; the bytes before are not compared.
WakeSource TagPattern(ULONG id)
{
    WakeSource source = Source(NetWakeSourceTypeBitmapPattern);
    source.id = id;
    source.pattern.assign(12, 0);
    // The pattern is 16 bytes: twelve zeros and then the tag.
    source.pattern.insert(source.pattern.end(), kPatternTag, kPatternTag + 4);
    // Each mask bit selects one pattern byte, so mask byte 0 selects none of bytes 0 to 7. Byte 1
    // covers pattern bytes 8 to 15, and its 0xF0 sets bits 4 to 7, which selects bytes 12 to 15.
    source.mask = {0x00, 0xF0};
    return source;
}

WakeSource MediaChange()
{
    WakeSource source = Source(NetWakeSourceTypeMediaChange);
    // Arms both directions, since the adapter announces both connect and disconnect.
    source.mediaConnect = true;
    source.mediaDisconnect = true;
    return source;
}

class DeviceWakeTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"LogWolEvent", 1);
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
        platform::error_log::ClearWrittenEntries();
    }

    NTSTATUS Sleep(std::vector<WakeSource> sources)
    {
        // The sources must be set before the low-power request so the arming sees them. The
        // partner is drained so anything it gets during the sleep is counted fresh, and `true`
        // asks for an armed sleep.
        platform::netadapter::SetWakeSources(harness->Adapter(), std::move(sources));
        (void)harness->Controller().Partner().TakeReceived();
        return platform::device::EnterLowPower(harness->Device(), true);
    }

    // Back to D0 and the link up again; the wake reason as the driver named it.
    std::u16string WakeUp()
    {
        EXPECT_EQ(platform::device::LeaveLowPower(harness->Device()), STATUS_SUCCESS);
        // Waits autonegotiation plus 100 ms, so the link is up again before any traffic check.
        harness->RunFor(testing_support::DriverHarness::sc_autoNegotiationMilliseconds + 100);
        const kstd::WString& text = harness->Hardware()->GetWolPatterns()->GetLastWakeReasonText();
        return std::u16string(text.GetBuffer(), text.GetLength());
    }

    // The wake-source event-log texts written since the last call (the link's entries left out).
    static std::vector<std::u16string> WakeEntries()
    {
        std::vector<std::u16string> texts;
        for (const auto& entry : platform::error_log::WrittenEntries()) {
            // Only an entry whose first string mentions "wake" is kept. Clearing the log
            // afterwards means the next call returns only newer entries.
            if (!entry.strings.empty() && entry.strings.front().find(u"wake") != std::u16string::npos) {
                texts.push_back(entry.strings.front());
            }
        }
        platform::error_log::ClearWrittenEntries();
        return texts;
    }

    // A frame from the partner reaches the class extension and one of its packets reaches the partner.
    void ExpectTrafficFlows()
    {
        NETPACKETQUEUE rx = harness->RxQueue(0);
        // The queues are made anew at power-up, so they must exist again after the wake.
        ASSERT_NE(rx, nullptr);
        ASSERT_EQ(platform::netadapter::PostRxBuffers(rx, 4), 4u);
        platform::netadapter::Advance(rx);
        const std::vector<uint8_t> frame = testing_support::MakeFrame({testing_support::FrameKind::Ipv4Udp, 64});
        harness->Controller().Partner().Send(frame);
        platform::executive::Pump();
        platform::netadapter::Advance(rx);
        const auto received = platform::netadapter::TakeReceivedPackets(rx);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].data, frame);

        NETPACKETQUEUE tx = harness->TxQueue(0);
        ASSERT_NE(tx, nullptr);
        (void)harness->Controller().Partner().TakeReceived();
        const auto packet = testing_support::MakeTxPacket(
            {testing_support::PacketL3::Ipv4, testing_support::PacketL4::Udp, 100}, false, 0);
        ASSERT_NE(platform::netadapter::PostTxPacket(tx, packet), 0u);
        platform::netadapter::Advance(tx);
        platform::executive::Pump();
        platform::netadapter::Advance(tx);
        EXPECT_EQ(platform::netadapter::TakeCompletedTxPackets(tx).size(), 1u);
        EXPECT_EQ(harness->Controller().Partner().TakeReceived().size(), 1u);
    }
};

TEST_F(DeviceWakeTest, TheAdapterOffersEveryWakeSourceTheFlexibleFiltersHold)
{
    const auto capabilities = platform::netadapter::GetWakeCapabilities(harness->Adapter());
    ASSERT_TRUE(capabilities.bitmapSet && capabilities.magicPacketSet && capabilities.mediaChangeSet &&
                capabilities.packetFilterSet);
    EXPECT_TRUE(capabilities.bitmap.BitmapPattern);
    // Up to 32 patterns of up to 128 bytes each; the too-long pattern in a later test exceeds that
    // size by one byte.
    EXPECT_EQ(capabilities.bitmap.MaximumPatternCount, 32u);
    EXPECT_EQ(capabilities.bitmap.MaximumPatternSize, 128u);
    EXPECT_TRUE(capabilities.magicPacket.MagicPacket);
    EXPECT_TRUE(capabilities.mediaChange.MediaConnect && capabilities.mediaChange.MediaDisconnect);
    EXPECT_TRUE(capabilities.packetFilter.PacketFilterMatch);
}

// What the sleeping device wakes on, as armed: each case a fresh sleep of one device.
TEST_F(DeviceWakeTest, ASleepingDeviceWakesOnlyOnWhatWasArmedAndNamesTheReason)
{
    enum class Stimulus { None, OwnMagicPacket, OtherMagicPacket, MatchingFrame, NonMatchingFrame, LinkDown };
    struct Case {
        const char* name;
        std::vector<WakeSource> sources;
        Stimulus stimulus;
        bool wakes;
        std::u16string reason;
        // The event-log entry expected after a wake; it is left empty and never compared for cases
        // that don't wake.
        std::u16string triggerEntry;
    };
    // Differs from kPatternTag in its last byte, which the mask selects, so the pattern must not
    // match.
    const uint8_t otherTag[4] = {0x88, 0xB5, 0xC0, 0xDF};
    const Case cases[] = {
        {"its own magic packet", {Source(NetWakeSourceTypeMagicPacket)}, Stimulus::OwnMagicPacket, true,
         u"Magic Packet", u"System wake triggered by: Magic packet"},
        {"another station's magic packet", {Source(NetWakeSourceTypeMagicPacket)}, Stimulus::OtherMagicPacket, false,
         u"Operating System", u""},
        {"a frame matching the pattern", {TagPattern(3)}, Stimulus::MatchingFrame, true, u"Bitmap Pattern",
         u"System wake triggered by: Bitmap pattern"},
        {"a frame the pattern does not match", {TagPattern(3)}, Stimulus::NonMatchingFrame, false, u"Operating System", u""},
        {"its magic packet with only a pattern armed", {TagPattern(3)}, Stimulus::OwnMagicPacket, false, u"Operating System",
         u""},
        {"a link change armed", {MediaChange()}, Stimulus::LinkDown, true, u"Link status change",
         u"System wake triggered by: Link status change"},
        {"a link change not armed", {Source(NetWakeSourceTypeMagicPacket), TagPattern(3)}, Stimulus::LinkDown, false,
         u"Operating System", u""},
    };
    // All cases reuse one device, so each must leave it awake, linked up and carrying traffic for
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Sleep(c.sources), STATUS_SUCCESS);
        ASSERT_TRUE(harness->Controller().Phy().IsLowPower());
        ASSERT_FALSE(platform::device::IsWakeSignalled());
        // Only the difference is compared, so wakes from earlier cases don't count.
        const uint32_t wakesBefore = harness->Controller().Wake().Wakes();
        auto& partner = harness->Controller().Partner();
        switch (c.stimulus) {
        case Stimulus::OwnMagicPacket:
            partner.Send(MagicPacket(kWakeStation));
            break;
        case Stimulus::OtherMagicPacket:
            partner.Send(MagicPacket(kOtherStation));
            break;
        case Stimulus::MatchingFrame:
            partner.Send(TaggedFrame(kPatternTag));
            break;
        case Stimulus::NonMatchingFrame:
            partner.Send(TaggedFrame(otherTag));
            break;
        case Stimulus::LinkDown:
            harness->Controller().Phy().DisconnectPartner();
            break;
        case Stimulus::None:
            break;
        }
        EXPECT_EQ(platform::device::IsWakeSignalled(), c.wakes);
        EXPECT_EQ(harness->Controller().Wake().Wakes() - wakesBefore, c.wakes ? 1u : 0u);
        (void)WakeEntries();
        // "Operating System" is the reason expected whenever the device did not wake itself.
        EXPECT_EQ(WakeUp(), c.reason);
        const std::vector<std::u16string> entries = WakeEntries();
        if (c.wakes) {
            EXPECT_EQ(entries, std::vector<std::u16string>{c.triggerEntry});
        } else {
            EXPECT_TRUE(entries.empty());
        }
        if (c.stimulus == Stimulus::LinkDown) {
            // The LinkDown stimulus disconnected the partner, so the link comes back before the
            // traffic check.
            harness->LinkUp();
        }
        ExpectTrafficFlows();
    }
}

TEST_F(DeviceWakeTest, TheArmedSourcesGoToTheEventLogWhenTheDeviceIsArmed)
{
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket), TagPattern(1), MediaChange()}), STATUS_SUCCESS);
    // One entry lists all three armed sources in the order they were given.
    EXPECT_EQ(WakeEntries(),
              std::vector<std::u16string>{u"The OS requested to wake from: Magic packet; Bitmap pattern; Link status change"});
    (void)WakeUp();
}

// Only a shutdown that the device is armed for leaves it watching in S5.
TEST_F(DeviceWakeTest, AnArmedShutdownWritesTheS5WakeEntryAndNoOtherSleepDoes)
{
    // Every successful arming writes `requested`, and only the two shutdown actions add
    // `armedForS5`. A failed arming writes neither.
    const std::u16string requested = u"The OS requested to wake from: Magic packet; Bitmap pattern";
    const std::u16string armedForS5 = u"Driver enabled wake during S5 from: Magic packet; Bitmap pattern";
    struct Case {
        const char* name;
        POWER_ACTION action;
        std::vector<WakeSource> sources;
        NTSTATUS status;
        std::vector<std::u16string> entries;
    };
    const Case cases[] = {
        {"shutdown", PowerActionShutdown, {Source(NetWakeSourceTypeMagicPacket), TagPattern(1)}, STATUS_SUCCESS,
         {requested, armedForS5}},
        {"shutdown with power off", PowerActionShutdownOff, {Source(NetWakeSourceTypeMagicPacket), TagPattern(1)},
         STATUS_SUCCESS, {requested, armedForS5}},
        {"restart", PowerActionShutdownReset, {Source(NetWakeSourceTypeMagicPacket), TagPattern(1)}, STATUS_SUCCESS,
         {requested}},
        {"sleep", PowerActionSleep, {Source(NetWakeSourceTypeMagicPacket), TagPattern(1)}, STATUS_SUCCESS, {requested}},
        {"hibernate", PowerActionHibernate, {Source(NetWakeSourceTypeMagicPacket), TagPattern(1)}, STATUS_SUCCESS,
         {requested}},
        {"a shutdown whose arming fails", PowerActionShutdown,
         {Source(NetWakeSourceTypeMagicPacket), Source(NetWakeSourceTypeEapolPacket)}, STATUS_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::power_policy::SetSystemPowerAction(harness->Device(), c.action);
        ASSERT_EQ(Sleep(c.sources), c.status);
        EXPECT_EQ(WakeEntries(), c.entries);
        // The power action goes back to none before waking, so the next case starts from a plain
        // state.
        platform::power_policy::SetSystemPowerAction(harness->Device(), PowerActionNone);
        (void)WakeUp();
    }
}

TEST_F(DeviceWakeTest, ASleepingDeviceAnswersArpAndNsForItsOwnAddressesOnlyThenWakesAndCarriesTrafficAgain)
{
    ASSERT_EQ(platform::netadapter::AddArpOffload(harness->Adapter(), ArpOffloadRequest{1, {192, 168, 1, 10}, {}}),
              STATUS_SUCCESS);
    NsOffloadRequest ns{2};
    std::copy(kWakeHostIpv6.begin(), kWakeHostIpv6.end(), ns.targetIpv6[0].begin());
    ASSERT_EQ(platform::netadapter::AddNsOffload(harness->Adapter(), ns), STATUS_SUCCESS);
    // Unlike the proxy test, the offloads are armed here through a framework low-power request
    // that also arms a wake source.
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_SUCCESS);

    auto& partner = harness->Controller().Partner();
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 10}));
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 11}));
    partner.Send(testing_support::NeighbourSolicitation(kWakeAsker, kWakeAskerIpv6, kWakeHostIpv6));
    Ipv6Bytes other = kWakeHostIpv6;
    other[15] = 0x02;
    partner.Send(testing_support::NeighbourSolicitation(kWakeAsker, kWakeAskerIpv6, other));
    const auto answers = partner.TakeReceived();
    ASSERT_EQ(answers.size(), 2u);
    const auto reply = testing_support::ReadArpReply(answers[0].WithoutCrc());
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.senderMac, kWakeStation);
    EXPECT_EQ(reply.senderIp, (testing_support::Ipv4Bytes{192, 168, 1, 10}));
    const auto advertisement = testing_support::ReadNeighbourAdvertisement(answers[1].WithoutCrc());
    ASSERT_TRUE(advertisement.valid && advertisement.checksumGood);
    EXPECT_EQ(advertisement.target, kWakeHostIpv6);
    EXPECT_EQ(advertisement.targetMac, kWakeStation);
    // Answering is no wake.
    EXPECT_FALSE(platform::device::IsWakeSignalled());

    // A magic packet still wakes the device after it has answered queries.
    partner.Send(MagicPacket(kWakeStation));
    ASSERT_TRUE(platform::device::IsWakeSignalled());
    EXPECT_EQ(WakeUp(), u"Magic Packet");
    // Awake, the host answers for itself.
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 10}));
    // Once the device is awake, the offloads no longer answer, so the partner gets nothing from
    // the device.
    EXPECT_TRUE(partner.TakeReceived().empty());
    ExpectTrafficFlows();
}

// Bad input from the class extension through the whole driver: the arming is
// refused with a clear status and the sleep goes unarmed; the next good
// arming takes.
TEST_F(DeviceWakeTest, ASourceListTheDriverCannotTakeLeavesTheDeviceUnarmed)
{
    // tooLong is 129 bytes, one more than the announced maximum of 128, and its 17-byte mask
    // covers 136 bytes, so only the length is at fault.
    WakeSource tooLong = TagPattern(8);
    tooLong.pattern.resize(129, 0x01);
    tooLong.mask.resize(17, 0xFF);
    WakeSource shortMask = TagPattern(9);
    // shortMask keeps TagPattern's 2-byte mask, which covers 16 bytes, while its pattern grows to
    // 24.
    shortMask.pattern.resize(24, 0x01);
    struct Case {
        const char* name;
        std::vector<WakeSource> sources;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"an unknown source", {Source(NetWakeSourceTypeMagicPacket), Source(NetWakeSourceTypeEapolPacket)},
         STATUS_NOT_SUPPORTED},
        {"a pattern longer than a filter", {Source(NetWakeSourceTypeMagicPacket), tooLong}, STATUS_INVALID_PARAMETER},
        {"a mask shorter than its pattern", {Source(NetWakeSourceTypeMagicPacket), shortMask},
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The armed magic-packet source is refused together with the bad one, so the magic packet
        // sent next must not wake the device.
        EXPECT_EQ(Sleep(c.sources), c.status);
        harness->Controller().Partner().Send(MagicPacket(kWakeStation));
        EXPECT_FALSE(platform::device::IsWakeSignalled());
        (void)WakeUp();
    }
    // None of the three refused lists left a flexible filter behind.
    EXPECT_EQ(harness->AdapterObject()->GetWolPatterns()->GetFlexibleFilterCount(), 0u);
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket), TagPattern(1)}), STATUS_SUCCESS);
    harness->Controller().Partner().Send(TaggedFrame(kPatternTag));
    EXPECT_TRUE(platform::device::IsWakeSignalled());
    EXPECT_EQ(WakeUp(), u"Bitmap Pattern");
    ExpectTrafficFlows();
}

TEST_F(DeviceWakeTest, MoreProtocolOffloadsOrAddressesThanTheAdapterAndThePhyHoldFailTheArmingAndAreNotAnswered)
{
    ASSERT_EQ(platform::netadapter::AddArpOffload(harness->Adapter(), ArpOffloadRequest{1, {192, 168, 1, 10}, {}}),
              STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::AddArpOffload(harness->Adapter(), ArpOffloadRequest{2, {192, 168, 1, 12}, {}},
                                                  true),
              STATUS_SUCCESS);
    // Three neighbour-solicitation offloads of two targets each: six addresses, the PHY holds four.
    for (ULONG id = 3; id <= 5; ++id) {
        NsOffloadRequest ns{id};
        for (size_t t = 0; t < 2; ++t) {
            Ipv6Bytes target = kWakeHostIpv6;
            // Byte 15 is 2 × id + t: id 3 gives 6 and 7, id 4 gives 8 and 9, id 5 gives 10 and 11,
            // the range solicited below.
            target[15] = static_cast<uint8_t>(2 * id + t);
            std::copy(target.begin(), target.end(), ns.targetIpv6[t].begin());
        }
        ASSERT_EQ(platform::netadapter::AddNsOffload(harness->Adapter(), ns, true), STATUS_SUCCESS);
    }
    // The arming fails with the status of the refusal, and the device sleeps unarmed.
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_INVALID_PARAMETER);
    auto& partner = harness->Controller().Partner();
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 10}));
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 12}));
    for (uint8_t last = 6; last <= 11; ++last) {
        Ipv6Bytes target = kWakeHostIpv6;
        target[15] = last;
        partner.Send(testing_support::NeighbourSolicitation(kWakeAsker, kWakeAskerIpv6, target));
    }
    // Neither ARP query nor any of the six solicitations is answered.
    EXPECT_TRUE(partner.TakeReceived().empty());
    partner.Send(MagicPacket(kWakeStation));
    EXPECT_FALSE(platform::device::IsWakeSignalled());
    (void)WakeUp();
    // Once the system holds no more than the adapter does, the next sleep is armed and answers.
    ASSERT_TRUE(platform::netadapter::RemovePowerOffload(harness->Adapter(), 2));
    for (ULONG id = 3; id <= 5; ++id) {
        ASSERT_TRUE(platform::netadapter::RemovePowerOffload(harness->Adapter(), id));
    }
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_SUCCESS);
    partner.Send(testing_support::ArpRequest(kWakeAsker, {192, 168, 1, 20}, {192, 168, 1, 10}));
    // Exactly one reply, for the address offload 1 holds.
    EXPECT_EQ(partner.TakeReceived().size(), 1u);
    partner.Send(MagicPacket(kWakeStation));
    EXPECT_TRUE(platform::device::IsWakeSignalled());
    EXPECT_EQ(WakeUp(), u"Magic Packet");
}

TEST_F(DeviceWakeTest, TheDeviceLeavesUlpAndConfiguresPowerGatingInD0AndTurnsBothAroundForTheSleep)
{
    // References are taken once and observed across D0, the sleep and D0 again.
    const auto& ulp = harness->Hardware()->GetUlp();
    const auto& powerGating = harness->Hardware()->GetPowerGating();
    EXPECT_FALSE(ulp->IsInUlp());
    EXPECT_TRUE(powerGating->IsConfigured());
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_SUCCESS);
    EXPECT_TRUE(ulp->IsInUlp());
    EXPECT_FALSE(powerGating->IsConfigured());
    (void)WakeUp();
    EXPECT_FALSE(ulp->IsInUlp());
    EXPECT_TRUE(powerGating->IsConfigured());
}

TEST_F(DeviceWakeTest, ASleepWithoutWakeLeavesNothingThatKeepsTheNextArmedSleepFromWaking)
{
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_SUCCESS);
    harness->Controller().Partner().Send(MagicPacket(kWakeStation));
    ASSERT_TRUE(platform::device::IsWakeSignalled());
    EXPECT_EQ(WakeUp(), u"Magic Packet");

    // Passing `false` asks for an unarmed sleep, so the magic packet sent next must not wake the
    // device.
    ASSERT_EQ(platform::device::EnterLowPower(harness->Device(), false), STATUS_SUCCESS);
    harness->Controller().Partner().Send(MagicPacket(kWakeStation));
    EXPECT_FALSE(platform::device::IsWakeSignalled());
    (void)WakeUp();

    // An armed sleep after the unarmed one must wake again on the same packet.
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket)}), STATUS_SUCCESS);
    harness->Controller().Partner().Send(MagicPacket(kWakeStation));
    EXPECT_TRUE(platform::device::IsWakeSignalled());
    EXPECT_EQ(WakeUp(), u"Magic Packet");
}

// "*EEE" has the PHY configure Energy-Efficient Ethernet once the link is up,
// at each link-up, for the partner at the other end: low-power idle at the
// speeds both ends can idle at (LPI control 772.20, bits 13 and 14). Before the
// negotiation the PHY still holds the last partner's abilities, which must not
// decide. Without the keyword the PHY is left alone.
TEST_F(DriverTest, WithEeeThePhyConfiguresItForThePartnerAtEachLinkUp)
{
    // Bits 13 and 14 together are 0x6000.
    constexpr uint16_t kLpiAt100And1000 = (1u << 13) | (1u << 14);
    // A partner that can't idle at 100 or 1000 Mb/s.
    device_model::LinkAbilities withoutEee;
    withoutEee.eee100 = false;
    withoutEee.eee1000 = false;
    // One pass with the keyword set to "1" and one with "0". The harness is rebuilt each time so
    // Load reads the new value.
    for (const char16_t* eee : {u"1", u"0"}) {
        const bool on = eee[0] == u'1';
        SCOPED_TRACE(on ? "with EEE" : "without EEE");
        // The old harness is destroyed before the new one is built, so the two never exist at
        // once.
        harness.reset();
        harness = std::make_unique<testing_support::DriverHarness>();
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*EEE", eee);
        ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
        platform::trace::AttachConsumer(0xFFFFFFFF, TRACE_LEVEL_INFORMATION);
        // The trace consumer is attached after Load and cleared, so only messages from StartDevice
        // onward are counted.
        platform::trace::ClearMessages();
        const auto configured = [] {
            size_t count = 0;
            for (const auto& message : platform::trace::ConsumerMessages()) {
                // Counts trace messages whose format contains "EEE configured".
                count += message.format.find(u"EEE configured") != std::u16string::npos ? 1 : 0;
            }
            return count;
        };
        // Reads PHY register 772.20 and keeps only the two LPI bits.
        const auto lpi = [&] { return harness->Controller().Phy().Get(772, 20) & kLpiAt100And1000; };
        ASSERT_EQ(harness->StartDevice(), STATUS_SUCCESS);
        EXPECT_EQ(configured(), 0u);  // no partner yet
        harness->LinkUp();            // EEE-capable at 100 and 1000 Mb/s
        EXPECT_EQ(configured(), on ? 1u : 0u);
        EXPECT_EQ(lpi(), on ? kLpiAt100And1000 : 0u);

        // Asleep, the cable goes to a partner without EEE; the PHY learns it
        // only from the negotiation that follows the power-up.
        ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
        // The new partner is connected while the device is in D3, so the PHY can learn its
        // abilities only from the negotiation after power-up.
        harness->Controller().Phy().ConnectPartner(withoutEee);
        ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
        harness->LinkUp(withoutEee);
        // With EEE on, the second link-up configures it a second time, yet no LPI bit is set
        // because this partner offers none.
        EXPECT_EQ(configured(), on ? 2u : 0u);
        EXPECT_EQ(lpi(), 0u);
        // Detached so that the next pass attaches a fresh consumer.
        platform::trace::DetachConsumer();
    }
}

}  // namespace
