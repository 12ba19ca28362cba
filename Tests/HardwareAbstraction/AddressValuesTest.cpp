/*
 * Checks the MAC, IPv4 and IPv6 address values: how a MAC address is classed from its bytes, the
 * text each value formats, and what printing writes for each format. It also covers what
 * construction from null, a default value or a link-layer record gives, and how assignment and
 * indexing behave. Null inputs are expected to trace errors, text is expected to be cut cleanly
 * when allocations fail, and an index past the six bytes is expected to stop the system.
 */
#include <gtest/gtest.h>

#include <string>

#include "HardwareAbstraction/Ipv4Address.h"
#include "HardwareAbstraction/Ipv6Address.h"
#include "HardwareAbstraction/MacAddress.h"
#include "HardwareTreeTest.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/PoolCheckedTest.h"

using namespace hardware_abstraction;
using testing_support::DumpRecorder;
using testing_support::Text;

namespace {

class AddressValuesTest : public testing_support::PoolCheckedTest {};

// The first byte 0x02 has its lowest (group) bit clear, so the address is unicast and not zero.
const UINT8 sc_station[6] = {0x02, 0xAB, 0xCD, 0x0A, 0xFF, 0x05};

TEST_F(AddressValuesTest, MacAddressClassesFollowTheGroupBitAndAllOnes)
{
    struct Case {
        UINT8 bytes[6];
        bool multicast;
        bool broadcast;
        bool zero;
    };
    // The group bit alone makes an address multicast: 0xFF…FE is multicast but not broadcast,
    // since broadcast needs all six bytes 0xFF.
    const Case cases[] = {
        {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, true, false, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, true, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, true, false, false},
        {{0x02, 0xAB, 0xCD, 0x0A, 0xFF, 0x05}, false, false, false},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, false, true},
    };
    for (const Case& c : cases) {
        MacAddress address(c.bytes);
        // Streaming the size of ToString's text runs ToString on every case too, though the size
        // shows only on failure.
        EXPECT_EQ(address.IsMulticast(), c.multicast) << Text(address.ToString()).size();
        EXPECT_EQ(address.IsBroadcast(), c.broadcast);
        EXPECT_EQ(address.IsZero(), c.zero);
        EXPECT_TRUE(address.Equals(c.bytes));
    }
}

TEST_F(AddressValuesTest, TextFormsKeepTheirDigitsAndSeparators)
{
    const UINT8 ipv4[4] = {192, 168, 0, 10};
    const UINT8 loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const UINT8 linkLocal[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0xAB, 0xCD, 0xFF, 0xFE, 0x0A, 0xFF, 0x05};

    EXPECT_EQ(Text(MacAddress(sc_station).FormatAddress()), u"02:AB:CD:0A:FF:05");
    EXPECT_EQ(Text(MacAddress(sc_station).ToString()), u"02:AB:CD:0A:FF:05");
    EXPECT_EQ(Text(Ipv4Address(ipv4).FormatAddress()), u"192.168.0.10");
    EXPECT_EQ(Text(Ipv4Address(ipv4).ToString()), u"192.168.0.10");
    EXPECT_EQ(Text(Ipv6Address(loopback).FormatAddress()), u"0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(Text(Ipv6Address(linkLocal).ToString()), u"FE80:0000:0000:0000:02AB:CDFF:FE0A:FF05");
}

TEST_F(AddressValuesTest, PrintWritesTheLabelledTextInTheTextFormatOnly)
{
    const UINT8 ipv4[4] = {10, 0, 0, 1};
    const UINT8 ipv6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    MacAddress mac(sc_station);
    Ipv4Address v4(ipv4);
    Ipv6Address v6(ipv6);

    DumpRecorder text;
    mac.Print(text, 0);
    v4.Dump(text, 0);
    v6.Print(text, 0);
    // Print and Dump write the same labelled text in format 0, with no separator between values,
    // so the three run together.
    EXPECT_EQ(text.text,
              u"Address: 02:AB:CD:0A:FF:05Address: 10.0.0.1Address: FE80:0000:0000:0000:0000:0000:0000:0001");

    DumpRecorder other;
    mac.Print(other, 1);
    v4.Print(other, 1);
    v6.Dump(other, 1);
    // Format 1 must get nothing from either call on any of the three values.
    EXPECT_TRUE(other.text.empty());
}

TEST_F(AddressValuesTest, MacAddressFromNothingIsZero)
{
    MacAddress fromNull(nullptr);
    MacAddress byDefault;

    EXPECT_TRUE(fromNull.IsZero());
    EXPECT_TRUE(byDefault.IsZero());
    EXPECT_EQ(Text(fromNull.FormatAddress()), u"00:00:00:00:00:00");
}

TEST_F(AddressValuesTest, AssignmentCopiesSixBytesAndNullClears)
{
    MacAddress address(sc_station);
    MacAddress copy;
    copy = address;
    EXPECT_TRUE(copy.Equals(sc_station));

    // Assigning from its own bytes, a source that overlaps the destination, must leave the six
    // bytes as they were.
    copy.Assign(copy.GetBytes());
    EXPECT_TRUE(copy.Equals(sc_station));
    // On purpose: the compiler's warning about assigning a value to itself is off here only.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wself-assign-overloaded"
#endif
    copy = copy;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    EXPECT_TRUE(copy.Equals(sc_station));

    // The index returns a writable byte of the copy alone: the source's byte 5 stays 0x05.
    copy[5] = 0x99;
    EXPECT_EQ(copy[5], 0x99);
    EXPECT_EQ(address[5], 0x05);
    EXPECT_EQ(copy.GetLength(), 6u);

    // Assigning from null clears the value to all zeros rather than reading through the pointer.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.IsZero());
}

TEST_F(AddressValuesTest, MacAddressFromALinkLayerRecordTakesItsFirstSixBytes)
{
    struct LinkLayerAddress {
        USHORT Length;
        UCHAR Address[32];
    } record{};
    // The record holds 0x10 to 0x2F, so taking its first six bytes gives 10:11:12:13:14:15 and
    // ignores Length.
    for (UCHAR index = 0; index < 32; ++index) {
        record.Address[index] = UCHAR(0x10 + index);
    }

    MacAddress address(record);

    EXPECT_EQ(Text(address.FormatAddress()), u"10:11:12:13:14:15");
}

TEST_F(AddressValuesTest, NullAddressesAreTracedAndCompareUnequal)
{
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_ERROR);
    MacAddress mac(sc_station);
    Ipv6Address v6;

    // Each comparison with null traces one error at the framework flag whose text is "address".
    // The test expects exactly two messages from these three calls.
    EXPECT_FALSE(mac.Equals(nullptr));
    EXPECT_FALSE(v6.Equals(nullptr));
    EXPECT_TRUE(v6.IsUnspecified());

    auto messages = platform::trace::ConsumerMessages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.level, TRACE_LEVEL_ERROR);
        EXPECT_EQ(message.flag, TraceFlagFramework);
        EXPECT_EQ(message.Texts(), std::vector<std::u16string>{u"address"});
    }
}

// The IPv4 and IPv6 values used to read their sixteen or four bytes from any
// pointer they were given; a null one now gives the unspecified address.
TEST_F(AddressValuesTest, IpAddressesFromANullPointerAreUnspecified)
{
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_ERROR);

    Ipv4Address v4(nullptr);
    Ipv6Address v6(nullptr);

    EXPECT_TRUE(v4.IsUnspecified());
    EXPECT_TRUE(v6.IsUnspecified());
    EXPECT_EQ(Text(v4.FormatAddress()), u"0.0.0.0");
    // One error message is traced for each null construction.
    EXPECT_EQ(platform::trace::ConsumerMessages().size(), 2u);
}

TEST_F(AddressValuesTest, TextThatRunsOutOfMemoryIsCutNeverGarbled)
{
    const UINT8 ipv6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 1};
    const std::u16string full = u"FE80:0000:0000:0000:0000:0000:0000:0A01";
    Ipv6Address address(ipv6);

    // Failing allocation 1 through 79 in turn: whatever FormatAddress returns must be a leading
    // part of the full text, never other characters.
    for (uint64_t failing = 1; failing < 80; ++failing) {
        platform::pool::FailNthAllocation(failing);
        std::u16string text = Text(address.FormatAddress());
        // Cleared on each pass, so a failure set for one pass cannot reach the next one or the
        // final full-text check.
        platform::pool::ClearFailures();
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << "allocation " << failing << ": " << std::string(text.begin(), text.end());
    }
    EXPECT_EQ(Text(address.FormatAddress()), full);
}

using AddressValuesDeathTest = AddressValuesTest;

TEST_F(AddressValuesDeathTest, IndexBeyondTheSixBytesStopsTheSystem)
{
    MacAddress address(sc_station);
    // Index 6 is one past the last byte; the death message must carry this bugcheck code.
    EXPECT_DEATH((void)address[6], "BUGCHECK 0x0000004C");
}

}  // namespace
