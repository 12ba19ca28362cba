// The adapter's receive filter against the class extension's stand-in: what
// the filter callback hands the hardware filter, and what it refuses.
#include "NetAdapter/NetAdapterRxPacketFilter.h"

#include <gtest/gtest.h>

#include <vector>

#include "NetAdapterDeviceTest.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/Pool.h"

namespace netadapter_testing {
namespace {

using hardware_abstraction::MacAddress;
using platform::netadapter::MulticastAddress;

// Records what reaches it and answers with the status the test sets.
class RecordingRxFilter final : public hardware_abstraction::HardwareRxFilter {
public:
    // The hardware advertises filter set 0x1F and room for 32 multicast addresses.
    explicit RecordingRxFilter(ObjectTreeNode* parent)
        : HardwareRxFilter(parent, kstd::WString(u"Recording Rx filter"), 0x1F, 32)
    {
    }
    // Records the call and the filter set, then answers with filtersStatus.
    NTSTATUS SetFilters(hardware_abstraction::PacketFilter filters) override
    {
        calls.push_back("filters");
        setFilters.push_back(filters);
        return filtersStatus;
    }
    NTSTATUS RestoreFilters() override { return STATUS_SUCCESS; }
    // Copies the six bytes of each address into the class extension's address type, so the lists
    // compare directly with what the test sent.
    NTSTATUS SetMulticastAddressList(const kstd::Vector<MacAddress>& addresses) override
    {
        calls.push_back("list");
        std::vector<MulticastAddress> list;
        for (SIZE_T i = 0; i < addresses.GetSize(); ++i) {
            MulticastAddress address;
            for (size_t b = 0; b < 6; ++b) {
                address[b] = addresses[i][b];
            }
            list.push_back(address);
        }
        lists.push_back(list);
        // The list is recorded even when listStatus reports a failure.
        return listStatus;
    }

    std::vector<const char*> calls;
    std::vector<hardware_abstraction::PacketFilter> setFilters;
    std::vector<std::vector<MulticastAddress>> lists;
    NTSTATUS filtersStatus = STATUS_SUCCESS;
    NTSTATUS listStatus = STATUS_SUCCESS;
};

class NetAdapterRxPacketFilterTest : public NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        hardware = kstd::MakeShared<RecordingRxFilter>(sc_testTag, root);
        filter = kstd::MakeShared<net_adapter::NetAdapterRxPacketFilter>(sc_testTag, root);
        ASSERT_TRUE(hardware && filter);
        // The filter is bound to the recording hardware before the capabilities are given, and the
        // capabilities reported follow the hardware's set and maximum.
        ASSERT_EQ(filter->Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter>(hardware)), STATUS_SUCCESS);
        ASSERT_EQ(filter->SetCapabilities(adapter), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        filter.Reset();
        hardware.Reset();
        NetAdapterDeviceTest::TearDown();
    }

    // Addresses 01-00-5E-00 followed by the index's two bytes, distinct for any count up to 65536.
    static std::vector<MulticastAddress> Groups(size_t count)
    {
        std::vector<MulticastAddress> groups;
        for (size_t i = 0; i < count; ++i) {
            groups.push_back({0x01, 0x00, 0x5E, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
        }
        return groups;
    }

    kstd::SharedPointer<RecordingRxFilter> hardware;
    kstd::SharedPointer<net_adapter::NetAdapterRxPacketFilter> filter;
};

TEST_F(NetAdapterRxPacketFilterTest, TheClassExtensionIsToldTheFiltersAndTheMaximum)
{
    ASSERT_TRUE(platform::netadapter::HasReceiveFilterCapabilities(adapter));
    const auto capabilities = platform::netadapter::GetReceiveFilterCapabilities(adapter);
    // The hardware's 0x1F is reported as 0x2F: its bit 0x10 becomes 0x20 and the lower four bits
    // are unchanged, as the next test traces.
    EXPECT_EQ(capabilities.SupportedPacketFilters, 0x2Fu);
    EXPECT_EQ(capabilities.MaximumMulticastAddresses, 32u);
    EXPECT_EQ(filter->GetMaxMulticastAddresses(), 32u);
}

// Each flag of the class extension as the hardware filter's bit.
TEST_F(NetAdapterRxPacketFilterTest, TheFlagsReachTheHardwareAsItsFilterSet)
{
    struct Case {
        ULONG flags;
        hardware_abstraction::PacketFilter filters;
    } cases[] = {{0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x04, 0x04},
                 {0x08, 0x08}, {0x20, 0x10}, {0x2F, 0x1F}, {0x09, 0x09}};
    for (const Case& c : cases) {
        // Only the flags are compared here; the empty list goes with them.
        ASSERT_EQ(platform::netadapter::SetReceiveFilter(adapter, c.flags, {}), STATUS_SUCCESS);
        EXPECT_EQ(hardware->setFilters.back(), c.filters) << c.flags;
    }
}

TEST_F(NetAdapterRxPacketFilterTest, TheListReachesTheHardwareInOrderBeforeTheFlags)
{
    const std::vector<MulticastAddress> list = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}};
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x0B, list), STATUS_SUCCESS);
    // The list reaches the hardware before the flags.
    EXPECT_EQ(hardware->calls, (std::vector<const char*>{"list", "filters"}));
    EXPECT_EQ(hardware->lists.back(), list);

    // A list of exactly the maximum, 32, passes, and an empty list is passed on as empty.
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x0B, Groups(32)), STATUS_SUCCESS);
    EXPECT_EQ(hardware->lists.back(), Groups(32));
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x01, {}), STATUS_SUCCESS);
    EXPECT_TRUE(hardware->lists.back().empty());
}

// A list over the maximum used to be cut to its first 32 addresses, dropping
// groups the stack still wanted without telling it.
TEST_F(NetAdapterRxPacketFilterTest, AListLongerThanTheHardwareHoldsIsRefusedAndNothingChanges)
{
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x0B, Groups(3)), STATUS_SUCCESS);
    hardware->calls.clear();
    // 33 addresses exceed the maximum of 32, so the request fails before the hardware hears of
    // either the list or the flags.
    EXPECT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x2F, Groups(33)), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(hardware->calls.empty());
}

// A list the hardware kept but could not program (the register window out
// of reach in low power) used to leave the request's flags out: the next D0
// entry restored the set before it.
TEST_F(NetAdapterRxPacketFilterTest, AListNotStoredLeavesTheFlagsAloneAndAnyOtherFailureHandsThemOn)
{
    // Failing the vector pool stops the list's copy, so the hardware is never called.
    platform::pool::FailTag(kstd::sc_vectorPoolTag);
    EXPECT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x0B, Groups(2)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    EXPECT_TRUE(hardware->calls.empty());

    const struct {
        const char* name;
        NTSTATUS listStatus;
        NTSTATUS filtersStatus;
        NTSTATUS returned;
        std::vector<const char*> calls;
    } cases[] = {
        {"no memory for the hardware's copy", STATUS_NO_MEMORY, STATUS_SUCCESS, STATUS_NO_MEMORY, {"list"}},
        {"the window in low power", STATUS_DEVICE_NOT_READY, STATUS_DEVICE_NOT_READY, STATUS_DEVICE_NOT_READY,
         {"list", "filters"}},
        {"the PHY refuses the table", STATUS_NOT_SUPPORTED, STATUS_SUCCESS, STATUS_NOT_SUPPORTED, {"list", "filters"}},
        {"the flags refused", STATUS_SUCCESS, STATUS_DEVICE_REMOVED, STATUS_DEVICE_REMOVED, {"list", "filters"}},
    };
    // Only a list the hardware could not store, STATUS_NO_MEMORY, keeps the flags from it. Any
    // other list failure still hands on flags 0x0B and returns the list's status, and a flags
    // failure is returned when the list succeeded.
    for (const auto& c : cases) {
        hardware->calls.clear();
        hardware->setFilters.clear();
        hardware->listStatus = c.listStatus;
        hardware->filtersStatus = c.filtersStatus;
        EXPECT_EQ(platform::netadapter::SetReceiveFilter(adapter, 0x0B, Groups(2)), c.returned) << c.name;
        EXPECT_EQ(hardware->calls, c.calls) << c.name;
        // Whenever the flags were set, the hardware got the request's 0x0B exactly once.
        if (c.calls.size() == 2) {
            EXPECT_EQ(hardware->setFilters, std::vector<hardware_abstraction::PacketFilter>{0x0B}) << c.name;
        }
    }
}

}  // namespace
}  // namespace netadapter_testing
