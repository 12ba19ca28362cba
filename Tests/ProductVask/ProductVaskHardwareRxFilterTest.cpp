/*
 * Checks ProductVaskHardwareRxFilter against a simulated controller, a test PHY, the
 * receive-control-register and manageability components, and a lock factory that counts
 * acquisitions. SetUp binds and initializes each collaborator on one register window before
 * binding and initializing the filter, which takes them all in Bind. Tests call SetFilters,
 * SetMulticastAddressList, RestoreFilters or EvtD0Entry and compare the logged register writes,
 * the multicast table, the tables given to the PHY, the stored list, and the log and trace
 * messages. Failures are injected by making the window unavailable, by forcing a register to read
 * all ones, or by failing pool allocations.
 */
#include "ProductVask/ProductVaskHardwareRxFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "Support/CountingLock.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/WindowGoes.h"
#include "TestPhy.h"

namespace {

namespace reg = device_model::registers;

using hardware_abstraction::MacAddress;
using hardware_abstraction::PacketFilter;
using product_vask::ProductVaskHardwareRxFilter;

// kStatusRegister is forced to all ones together with a filter register so that a read finds the
// device removed. kRah0 is the high word of receive address 0, whose bit 31 is the valid bit. kMta
// is the first of 32 multicast table registers.
constexpr uint32_t kStatusRegister = 0x8;
constexpr uint32_t kRah0 = 0x5404;
constexpr uint32_t kMta = 0x5200;
// These are the receive control bits the filters map to. kOffsetOne puts 1 in the multicast offset
// field at bit 12, which the multicast filter sets back to 0.
constexpr uint32_t kUnicastPromiscuous = 1u << 3;
constexpr uint32_t kMulticastPromiscuous = 1u << 4;
constexpr uint32_t kBroadcast = 1u << 15;
constexpr uint32_t kRctlFilterBits = kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast;
constexpr uint32_t kOffsetOne = 1u << 12;

// These are the packet filter flags SetFilters takes; GetSupportedFilters reports all five as
// 0x1F.
constexpr PacketFilter kDirected = 0x01;
constexpr PacketFilter kMulticast = 0x02;
constexpr PacketFilter kAllMulticast = 0x04;
constexpr PacketFilter kBroadcastFilter = 0x08;
constexpr PacketFilter kPromiscuous = 0x10;

// Takes at most six bytes, the size of raw; fewer leave the remaining bytes zero.
MacAddress Address(std::initializer_list<UINT8> bytes)
{
    UINT8 raw[6] = {};
    size_t i = 0;
    for (UINT8 b : bytes) {
        raw[i++] = b;
    }
    return MacAddress(raw);
}

// Copies into a kstd::Vector, the type the filter's list methods take.
kstd::Vector<MacAddress> List(const std::vector<MacAddress>& addresses)
{
    kstd::Vector<MacAddress> list(addresses.size());
    size_t i = 0;
    for (const MacAddress& a : addresses) {
        list[i++] = a;
    }
    return list;
}

// The hash is (byte 4 >> 6) | (byte 5 << 2). Both addresses end in 0x00, 0x01 and give 0 | 4. For
// kHigh, 0xFF >> 6 is 3 and 0xFA << 2 is 1000.
const MacAddress kIpv4AllHosts = Address({0x01, 0x00, 0x5E, 0x00, 0x00, 0x01});  // hash 4
const MacAddress kIpv6AllNodes = Address({0x33, 0x33, 0x00, 0x00, 0x00, 0x01});  // hash 4
const MacAddress kHigh = Address({0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA});          // hash 1003: register 31, bit 11

// Equality and the stream operator let gtest compare whole write sequences and print them in hex
// on a mismatch.
struct Write {
    uint32_t offset;
    uint32_t value;
    bool operator==(const Write& other) const { return offset == other.offset && value == other.value; }
};
std::ostream& operator<<(std::ostream& out, const Write& write)
{
    return out << std::hex << "0x" << write.offset << "=0x" << write.value << std::dec;
}
using Writes = std::vector<Write>;

Writes Rah(uint32_t value) { return {{kRah0, value}}; }
Writes Rctl(uint32_t value) { return {{reg::kReceiveControl, value}}; }
// The 32 table registers in ascending order, with the bits of these hash values.
Writes Mta(std::initializer_list<uint32_t> hashes)
{
    Writes writes;
    for (uint32_t i = 0; i < 32; ++i) {
        writes.push_back({kMta + 4 * i, 0});
    }
    for (uint32_t hash : hashes) {
        // Hash h sets bit h & 31 of register h >> 5, so 1003 gives register 31, bit 11. A repeated
        // hash sets the same bit again.
        writes[hash >> 5].value |= 1u << (hash & 0x1F);
    }
    return writes;
}
// Concatenates expected write sequences, such as a RAH write, then the table, then the receive
// control writes.
Writes Seq(std::initializer_list<Writes> parts)
{
    Writes writes;
    for (const Writes& part : parts) {
        writes.insert(writes.end(), part.begin(), part.end());
    }
    return writes;
}

class ProductVaskHardwareRxFilterTest : public testing_support::MappedDeviceTest {
protected:
    // Every collaborator is bound to the same window and initialized before the filter's Bind. The
    // PHY's multicast status starts at success, so table programming succeeds unless a test
    // changes it.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        phy = kstd::MakeShared<productvask_testing::TestPhy>(testing_support::sc_testTag);
        rctl = kstd::MakeShared<product_vask::ProductVaskHardwareReceiveControlRegister>(testing_support::sc_testTag,
                                                                                        root.get());
        manageability =
            kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(testing_support::sc_testTag, root.get());
        listLocks = kstd::MakeShared<testing_support::CountingLockFactory>(testing_support::sc_testTag);
        filter = kstd::MakeShared<ProductVaskHardwareRxFilter>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(phy && rctl && manageability && listLocks && filter);
        phy->configureMulticastStatus = STATUS_SUCCESS;
        ASSERT_EQ(rctl->Bind(Window(), testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
        ASSERT_EQ(manageability->Bind(Window(), testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(BindFilter(*filter), STATUS_SUCCESS);
        ASSERT_EQ(filter->Initialize(), STATUS_SUCCESS);
    }
    // Released in the reverse order of creation, the filter first, since it holds references to
    // all the others.
    void TearDown() override
    {
        filter.Reset();
        listLocks.Reset();
        manageability.Reset();
        rctl.Reset();
        phy.Reset();
        MappedDeviceTest::TearDown();
    }

    kstd::SharedPointer<os_resources::MappedRegisterWindow> Window()
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }
    // Bind takes the PHY, receive control register, lock factory, window and manageability
    // interface, each as a new SharedPointer to the fixture's object.
    NTSTATUS BindFilter(ProductVaskHardwareRxFilter& target)
    {
        return target.Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                           kstd::SharedPointer<HardwareReceiveControlRegister>(rctl),
                           kstd::SharedPointer<LockFactory>(listLocks), Window(),
                           kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability));
    }

    uint32_t Register(uint32_t offset) { return controller->Registers().Peek(offset); }
    void Preset(uint32_t offset, uint32_t value) { controller->Registers().Poke(offset, value); }
    std::vector<uint32_t> Table()
    {
        std::vector<uint32_t> table;
        for (uint32_t i = 0; i < 32; ++i) {
            table.push_back(Register(kMta + 4 * i));
        }
        return table;
    }
    // Uses the same bit layout as Mta, but as register values, for comparing against Table() or a
    // table the PHY received.
    static std::vector<uint32_t> TableWith(std::initializer_list<uint32_t> hashes)
    {
        std::vector<uint32_t> table(32, 0);
        for (uint32_t hash : hashes) {
            table[hash >> 5] |= 1u << (hash & 0x1F);
        }
        return table;
    }
    // The writes to the filter's registers (receive address 0's high word, the
    // receive control register, the multicast table), in order.
    Writes FilterWrites()
    {
        // Walks the controller's access log and keeps only the writes to RAH 0, RCTL and the 32
        // table registers, so reads and other registers do not enter the comparison.
        Writes writes;
        for (const auto& access : controller->Log().Entries()) {
            const bool ours = access.offset == kRah0 || access.offset == reg::kReceiveControl ||
                              (access.offset >= kMta && access.offset < kMta + 4 * 32);
            if (access.kind == device_model::AccessKind::Write && ours) {
                writes.push_back({access.offset, access.value});
            }
        }
        return writes;
    }
    // The call text of the last failure reported, from the trace, which
    // also has the removals that the component log leaves out.
    static std::u16string LastReportedCall()
    {
        // Keeps the third text argument of the last message in the failure format. A call text
        // reported only to the trace, such as a removed device, is checked too.
        std::u16string call;
        for (const auto& message : platform::trace::ConsumerMessages()) {
            if (message.format == u"%s %s: %s failed with %X") {
                call = message.Texts().at(2);
            }
        }
        return call;
    }
    // The dump's last part, the stored list.
    std::u16string DumpedList()
    {
        testing_support::DumpRecorder dump;
        filter->Dump(dump);
        // Returns everything from the list heading on. Without the heading it returns the whole
        // dump so a mismatch shows what was printed.
        const size_t list = dump.text.find(u"Multicast Address List");
        return list == std::u16string::npos ? dump.text : dump.text.substr(list);
    }
    size_t StoredListSize() { return filter->GetStoredMulticastAddressCount(); }
    std::u16string LastLogMessage() { return sink->calls.empty() ? u"" : sink->calls.back().message; }

    kstd::SharedPointer<productvask_testing::TestPhy> phy;
    kstd::SharedPointer<product_vask::ProductVaskHardwareReceiveControlRegister> rctl;
    kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface> manageability;
    kstd::SharedPointer<testing_support::CountingLockFactory> listLocks;
    kstd::SharedPointer<ProductVaskHardwareRxFilter> filter;
};

TEST_F(ProductVaskHardwareRxFilterTest, TheHashIsTenBitsOfTheLastTwoBytes)
{
    struct Case {
        UINT8 b4;
        UINT8 b5;
        UINT32 hash;
    } cases[] = {{0x00, 0x01, 4}, {0xFF, 0xFA, 1003}, {0xFF, 0xFF, 1023}, {0x00, 0x00, 0}, {0xC0, 0x00, 3},
                 {0x3F, 0x00, 0}};
    // The buffer holds two six-byte addresses, and bytes 10 and 11 are bytes 4 and 5 of entry 1,
    // the one hashed. Only the top two bits of byte 4 count: 0xC0 gives 3, 0x3F gives 0.
    for (const Case& c : cases) {
        kstd::Vector<UINT8> buffer(12);
        buffer[6 + 4] = c.b4;
        buffer[6 + 5] = c.b5;
        EXPECT_EQ(filter->HashMulticastAddress(buffer, 1), c.hash) << int(c.b4) << " " << int(c.b5);
    }
}

// The default strategy's register values for each filter set.
TEST_F(ProductVaskHardwareRxFilterTest, EachFilterSetProgramsTheValidBitAndTheReceiveControlBits)
{
    struct Case {
        PacketFilter filters;
        bool valid;
        uint32_t rctl;
    } cases[] = {
        {0, false, 0},
        {kDirected, true, 0},
        {kMulticast, false, 0},
        {kAllMulticast, false, kMulticastPromiscuous},
        {kBroadcastFilter, false, kBroadcast},
        {kPromiscuous, false, kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast},
        {kDirected | kMulticast | kBroadcastFilter, true, kBroadcast},
        {0x1F, true, kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast},
    };
    for (const Case& c : cases) {
        // RCTL starts with every filter bit, offset 1 and bit 1 (0x2), which no filter touches and
        // which must survive. RAH starts with the valid bit opposite to the expected result, so
        // both setting and clearing are observed.
        Preset(reg::kReceiveControl, kRctlFilterBits | kOffsetOne | 0x2);
        Preset(kRah0, c.valid ? 0x4B01 : 0x80004B01);
        EXPECT_EQ(filter->SetFilters(c.filters), STATUS_SUCCESS);
        EXPECT_EQ(Register(kRah0), c.valid ? 0x80004B01u : 0x00004B01u) << "filters 0x" << std::hex << c.filters;
        // The multicast filter sets the offset field to 0; without it the field stays.
        const uint32_t offset = (c.filters & kMulticast) != 0 ? 0 : kOffsetOne;
        EXPECT_EQ(Register(reg::kReceiveControl), c.rctl | offset | 0x2) << "filters 0x" << std::hex << c.filters;
        // GetCurrentFilters returns the set exactly as given.
        EXPECT_EQ(filter->GetCurrentFilters(), c.filters);
    }
}

TEST_F(ProductVaskHardwareRxFilterTest, TheManageabilityStrategyNeverClearsTheValidBitOrBroadcast)
{
    // The strategy follows the manageability interface's active state at each call, not its state
    // at Bind.
    EXPECT_FALSE(filter->IsManageabilityStrategyCurrent());
    manageability->SetManageabilityActive(true);
    EXPECT_TRUE(filter->IsManageabilityStrategyCurrent());
    Preset(reg::kReceiveControl, kBroadcast | kUnicastPromiscuous);
    Preset(kRah0, 0x80004B01);
    // Under the default strategy filters 0 would clear everything. Here RAH keeps its valid bit
    // and RCTL keeps broadcast, while unicast promiscuous is still cleared.
    EXPECT_EQ(filter->SetFilters(0), STATUS_SUCCESS);
    EXPECT_EQ(Register(kRah0), 0x80004B01u);
    EXPECT_EQ(Register(reg::kReceiveControl), kBroadcast);

    // Every step runs, past a failing one: the PHY refuses the table.
    phy->configureMulticastStatus = STATUS_NOT_SUPPORTED;
    Preset(reg::kReceiveControl, 0);
    EXPECT_EQ(filter->SetFilters(kPromiscuous), STATUS_SUCCESS);
    EXPECT_EQ(Register(reg::kReceiveControl), kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast);

    manageability->SetManageabilityActive(false);
    EXPECT_FALSE(filter->IsManageabilityStrategyCurrent());
    // The PHY still refuses, so the default strategy's multicast-clear step fails with
    // STATUS_NOT_SUPPORTED (0xC00000BB) and the call returns it.
    EXPECT_EQ(filter->SetFilters(0), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(LastLogMessage(), u"DisableMulticast() Failed with status 0xC00000BB");
    // The default strategy stops there: promiscuous stays on.
    EXPECT_EQ(Register(reg::kReceiveControl), kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast);
}

TEST_F(ProductVaskHardwareRxFilterTest, TheListsGroupAddressesSetTheirTableBitsAndThePhyGetsTheSameTable)
{
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast), STATUS_SUCCESS);
    const MacAddress unicast = Address({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    // The unicast address (first byte 0x02, group bit clear) sets no bit, and the three distinct
    // group addresses give two bits, since two share hash 4. The stored list keeps all five
    // entries as given, duplicates included.
    ASSERT_EQ(filter->SetMulticastAddressList(List({kIpv4AllHosts, unicast, kIpv6AllNodes, kHigh, kHigh})),
              STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({4, 1003}));
    ASSERT_FALSE(phy->multicastTables.empty());
    EXPECT_EQ(phy->multicastTables.back(), TableWith({4, 1003}));
    EXPECT_EQ(StoredListSize(), 5u);

    // Only unicast addresses: a zero table, the list stays stored.
    ASSERT_EQ(filter->SetMulticastAddressList(List({unicast, unicast, unicast})), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({}));
    EXPECT_EQ(phy->multicastTables.back(), TableWith({}));
    EXPECT_EQ(StoredListSize(), 3u);

    // An empty list clears the stored list and the table.
    ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
    // A one-entry list comes first so the empty list has something to clear.
    ASSERT_EQ(filter->SetMulticastAddressList(List({})), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({}));
    EXPECT_EQ(StoredListSize(), 0u);
}

// Switching the multicast filter off used to keep the stored list, and
// switching it on again programmed the table from it: the groups of an old
// list came back without a request naming them.
TEST_F(ProductVaskHardwareRxFilterTest, ASetWithoutMulticastClearsTheStoredListAndOneWithItLeavesTheTableToTheNextList)
{
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetMulticastAddressList(List({kIpv4AllHosts, kHigh})), STATUS_SUCCESS);
    // Dropping the multicast filter zeroes the table in the registers and at the PHY and empties
    // the stored list.
    ASSERT_EQ(filter->SetFilters(kDirected), STATUS_SUCCESS);
    EXPECT_EQ(StoredListSize(), 0u);
    EXPECT_EQ(Table(), TableWith({}));
    EXPECT_EQ(phy->multicastTables.back(), TableWith({}));
    EXPECT_EQ(DumpedList(), u"Multicast Address List: Empty\n");

    // Turning multicast back on changes only the offset field; the table stays zero until the next
    // list arrives.
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({}));
    ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({1003}));
    EXPECT_EQ(phy->multicastTables.back(), TableWith({1003}));
    // The dump prints each stored address as colon-separated uppercase hex.
    EXPECT_EQ(DumpedList(), u"Multicast Address List: size = 1\n\n01:00:5E:7F:FF:FA\n");
}

// Each step of the filter's operations: the register writes it makes, in
// order, and the call text reported when the step fails (the writes before it
// kept, none after): the register window going in the middle of the
// operation, or, for the first step, which has no access before it, a read
// that finds the device removed (reported to the trace only). They used to
// differ: multicast on reprogrammed the table from the stored list
// ("ProgramStoredMulticastList()"), multicast off kept the list
// ("DisableMulticastInHardware()"), a list set with multicast off wrote
// nothing, and RestoreFilters left the table to SetFilters.
TEST_F(ProductVaskHardwareRxFilterTest, EachStepMakesItsWritesInOrderAndReportsItsOwnFailure)
{
    using Run = std::function<NTSTATUS(ProductVaskHardwareRxFilter&)>;
    // set, list and restore wrap each operation as a Run so the step table can hold them. list
    // copies its addresses because an initializer list's elements do not outlive the expression
    // that made it.
    const auto set = [](PacketFilter filters) -> Run {
        return [filters](ProductVaskHardwareRxFilter& f) { return f.SetFilters(filters); };
    };
    const auto list = [](std::initializer_list<MacAddress> addresses) -> Run {
        const std::vector<MacAddress> kept(addresses);
        return [kept](ProductVaskHardwareRxFilter& f) { return f.SetMulticastAddressList(List(kept)); };
    };
    const Run restore = [](ProductVaskHardwareRxFilter& f) { return f.RestoreFilters(); };
    // Before each step: the valid bit clear (A) or set (B), the receive control
    // register with the multicast offset field at 1 and the filter bits off (A)
    // or on (B).
    constexpr uint32_t kRahA = 0x4B01, kRahB = 0x80004B01;
    constexpr uint32_t kRctlA = kOffsetOne, kRctlB = kOffsetOne | kRctlFilterBits;
    // From receive control B to multicast alone: the valid bit clear, then
    // the offset field and the three filter bits, one write each.
    const Writes multicastOnly = Seq({Rah(kRahA), Rctl(0x8018), Rctl(0x8010), Rctl(0x8000), Rctl(0)});
    // These are the call texts as the filter reports them, one for each step that can fail.
    const std::u16string setMask = u"m_mmioAccessor->SetMaskSafe((UINT32)(0x05404 + (0) * 8), (UINT32)(1 << 31))";
    const std::u16string unsetMask = u"m_mmioAccessor->UnsetMaskSafe((UINT32)(0x05404 + (0) * 8), (UINT32)(1 << 31))";
    const std::u16string configured =
        u"ConfigureMulticastAddressList(kstd::move(multicastAddressBuffer), numberOfValidEntries)";
    const std::u16string disabled = u"ConfigureMulticastAddressList(kstd::move(multicastAddressBuffer), 0)";
    // The numbered rows follow the order of SetFilters' writes: directed, multicast offset,
    // unicast promiscuous, multicast promiscuous, broadcast. Each set and clear pair starts from a
    // preset that needs that change.
    const struct {
        const char* step;
        // The set in force before the step, with the list {kHigh} set after it.
        PacketFilter inForce;
        uint32_t rah;
        uint32_t rctl;
        Run run;
        Writes writes;
        size_t storedAfter;
        // The failure: the window goes at this access of this register, or
        // (access 0) the register's read finds the device removed.
        uint32_t goesAt;
        // The rows show how access is counted. In the multicast-clear row, access 1 of kMta comes
        // after 2 writes, the RAH write and the first table write, so that access still completes.
        // In the promiscuous-set row, access 3 of RCTL leaves only the RAH and offset writes.
        int access;
        size_t writtenBeforeFailure;
        std::u16string failure;
    } steps[] = {
        {"1, directed set", kMulticast, kRahA, kRctlA, set(kDirected | kMulticast),
         Seq({Rah(kRahB), Rctl(0), Rctl(0), Rctl(0), Rctl(0)}), 1, kRah0, 0, 0, setMask},
        {"1, directed clear", kMulticast, kRahB, kRctlB, set(kMulticast), multicastOnly, 1, kRah0, 0, 0, unsetMask},
        {"2, multicast set: the offset field only, the table as the list left it", kMulticast, kRahA, kRctlA,
         set(kMulticast), Seq({Rah(kRahA), Rctl(0), Rctl(0), Rctl(0), Rctl(0)}), 1, reg::kReceiveControl, 1, 1,
         u"m_receiveControlRegister->ConfigMulticastUnicastTableOffset(sc_multicastUnicastTableOffset)"},
        {"2, multicast clear: the stored list and the table cleared", kMulticast, kRahA, kRctlA, set(kDirected),
         Seq({Rah(kRahB), Mta({}), Rctl(kRctlA), Rctl(kRctlA), Rctl(kRctlA)}), 0, kMta, 1, 2, u"DisableMulticast()"},
        {"3, promiscuous set", kMulticast, kRahA, kRctlA, set(kMulticast | kPromiscuous),
         Seq({Rah(kRahA), Rctl(0), Rctl(0x8), Rctl(0x18), Rctl(0x8018)}), 1, reg::kReceiveControl, 3, 2,
         u"m_receiveControlRegister->AcceptUnicastPromiscuous()"},
        {"3, promiscuous clear", kMulticast, kRahA, kRctlB, set(kMulticast), multicastOnly, 1, reg::kReceiveControl, 3, 2,
         u"m_receiveControlRegister->DiscardUnicastPromiscuous()"},
        {"4, all-multicast set", kMulticast, kRahA, kRctlA, set(kMulticast | kAllMulticast),
         Seq({Rah(kRahA), Rctl(0), Rctl(0), Rctl(0x10), Rctl(0x10)}), 1, reg::kReceiveControl, 5, 3,
         u"m_receiveControlRegister->AcceptMulticastPromiscuous()"},
        {"4, all-multicast clear", kMulticast, kRahA, kRctlB, set(kMulticast), multicastOnly, 1, reg::kReceiveControl, 5, 3,
         u"m_receiveControlRegister->DiscardMulticastPromiscuous()"},
        {"5, broadcast set", kMulticast, kRahA, kRctlA, set(kMulticast | kBroadcastFilter),
         Seq({Rah(kRahA), Rctl(0), Rctl(0), Rctl(0), Rctl(0x8000)}), 1, reg::kReceiveControl, 7, 4,
         u"m_receiveControlRegister->AcceptBroadcast()"},
        {"5, broadcast clear", kMulticast, kRahA, kRctlB, set(kMulticast), multicastOnly, 1, reg::kReceiveControl, 7, 4,
         u"m_receiveControlRegister->DiscardBroadcast()"},
        {"SetMulticastAddressList, programmed whatever the filters", kDirected, kRahA, kRctlA,
         list({kIpv4AllHosts, kHigh}), Mta({4, 1003}), 2, kMta, 1, 1, configured},
        {"SetMulticastAddressList, an empty list: DisableMulticast", kMulticast, kRahA, kRctlA, list({}), Mta({}), 0,
         kMta, 1, 1, disabled},
        {"RestoreFilters: SetFilters, then the stored list", kDirected | kMulticast | kBroadcastFilter, kRahA, kRctlA,
         restore, Seq({Rah(kRahB), Rctl(0), Rctl(0), Rctl(0), Rctl(0x8000), Mta({1003})}), 1, kMta, 1, 6,
         configured},
        {"RestoreFilters without multicast: SetFilters clears the list, which then disables multicast", kDirected,
         kRahA, kRctlA, restore, Seq({Rah(kRahB), Mta({}), Rctl(kRctlA), Rctl(kRctlA), Rctl(kRctlA), Mta({})}), 0,
         kMta, 2, 37, disabled},
    };
    // Error-level trace messages for the hardware flag are captured for LastReportedCall,
    // including the removed-device failures the sink never sees.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_ERROR);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // arrange builds the step's starting state through the public calls with the window
        // available. It then presets RAH and RCTL and clears the log, so only the step's own
        // accesses are compared.
        const auto arrange = [&] {
            accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
            ASSERT_EQ(filter->SetFilters(step.inForce), STATUS_SUCCESS);
            ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
            Preset(kRah0, step.rah);
            Preset(reg::kReceiveControl, step.rctl);
            controller->Log().Clear();
        };
        ASSERT_NO_FATAL_FAILURE(arrange());
        EXPECT_EQ(step.run(*filter), STATUS_SUCCESS);
        EXPECT_EQ(FilterWrites(), step.writes);
        EXPECT_EQ(StoredListSize(), step.storedAfter);

        ASSERT_NO_FATAL_FAILURE(arrange());
        platform::trace::ClearMessages();
        // Both registers are released after the call so the next row's arrange reads real values.
        if (step.access == 0) {
            controller->Registers().ForceAllOnes(step.goesAt);
            controller->Registers().ForceAllOnes(kStatusRegister);
            EXPECT_EQ(step.run(*filter), STATUS_DEVICE_REMOVED);
            controller->Registers().ForceAllOnes(step.goesAt, false);
            controller->Registers().ForceAllOnes(kStatusRegister, false);
        } else {
            // Otherwise the window becomes unavailable partway through, and the step returns
            // STATUS_DEVICE_NOT_READY with its own call text logged.
            testing_support::WindowGoes goes;
            goes.At(controller->Registers(), *accessor, step.goesAt, step.access);
            EXPECT_EQ(step.run(*filter), STATUS_DEVICE_NOT_READY);
            EXPECT_EQ(LastLogMessage(), step.failure + u" Failed with status 0xC00000A3");
        }
        EXPECT_EQ(LastReportedCall(), step.failure);
        // The prefix of the expected writes up to the failing access must be present, and no write
        // after it.
        EXPECT_EQ(FilterWrites(), Writes(step.writes.begin(), step.writes.begin() + step.writtenBeforeFailure));
    }
    // Leaves the window available for TearDown whichever row ran last.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
}

// A copy that found no memory used to leave the stored list empty and report success.
TEST_F(ProductVaskHardwareRxFilterTest, AListThatCannotBeCopiedIsRefusedWithNoMemoryAndTheOldListStays)
{
    ASSERT_EQ(filter->SetFilters(kMulticast), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetMulticastAddressList(List({kIpv4AllHosts})), STATUS_SUCCESS);
    auto replacement = List({kHigh, kIpv6AllNodes});
    // Only vector allocations fail, so copying the replacement list is what fails. The table and
    // stored list keep the one-group state.
    platform::pool::FailTag(kstd::sc_vectorPoolTag);
    EXPECT_EQ(filter->SetMulticastAddressList(replacement), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    EXPECT_EQ(StoredListSize(), 1u);
    EXPECT_EQ(Table(), TableWith({4}));
    // The old list is what comes back after the table is lost.
    ASSERT_EQ(filter->EvtD0Entry(), STATUS_SUCCESS);
    ASSERT_EQ(filter->RestoreFilters(), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({4}));
}

// RestoreFilters used to read the stored list without its lock while the
// class extension could replace it.
TEST_F(ProductVaskHardwareRxFilterTest, RestoreFiltersCopiesTheStoredListUnderItsLock)
{
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast | kBroadcastFilter), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
    ASSERT_EQ(filter->EvtD0Entry(), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({}));
    Preset(reg::kReceiveControl, 0);
    Preset(kRah0, 0x4B01);
    // lastLock is the lock listLocks made most recently, which the filter's list uses. Its acquire
    // count rising across RestoreFilters, with held false afterwards, shows the list was read
    // under the lock and released.
    ASSERT_NE(listLocks->lastLock, nullptr);
    const int acquiresBefore = listLocks->lastLock->acquires;
    ASSERT_EQ(filter->RestoreFilters(), STATUS_SUCCESS);
    EXPECT_GT(listLocks->lastLock->acquires, acquiresBefore);
    EXPECT_FALSE(listLocks->lastLock->held);
    EXPECT_EQ(Table(), TableWith({1003}));
    // RestoreFilters reapplies the whole set: broadcast in RCTL, the valid bit in RAH, and the
    // stored list's hash 1003 in the table.
    EXPECT_EQ(Register(reg::kReceiveControl), kBroadcast);
    EXPECT_EQ(Register(kRah0), 0x80004B01u);
}

// A stored list that found no memory at D0 entry used to leave the table
// empty and the filters after it unapplied: after the power-up the station
// heard neither its groups nor broadcasts, and nothing asked again.
TEST_F(ProductVaskHardwareRxFilterTest, AListThatCannotBeRestoredTakesEveryGroupWithTheRestOfTheSetUntilTheNextRequest)
{
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast | kBroadcastFilter), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
    ASSERT_EQ(filter->EvtD0Entry(), STATUS_SUCCESS);
    Preset(reg::kReceiveControl, 0);
    Preset(kRah0, 0x4B01);
    // The first allocation during RestoreFilters fails, and InjectedFailureCount confirms exactly
    // one was failed.
    platform::pool::FailNthAllocation(1);
    EXPECT_EQ(filter->RestoreFilters(), STATUS_NO_MEMORY);
    ASSERT_EQ(platform::pool::InjectedFailureCount(), 1u);
    platform::pool::ClearFailures();
    // Without the list's copy, the table stays empty and multicast promiscuous is set instead, so
    // every group is received alongside broadcast and the directed valid bit. The current filters
    // and the stored list stay as requested.
    EXPECT_EQ(Register(reg::kReceiveControl), kBroadcast | kMulticastPromiscuous);
    EXPECT_EQ(Register(kRah0), 0x80004B01u);
    EXPECT_EQ(Table(), TableWith({}));
    EXPECT_EQ(filter->GetCurrentFilters(), kDirected | kMulticast | kBroadcastFilter);
    EXPECT_EQ(StoredListSize(), 1u);
    // The next request, its list and then its flags, takes the listed group only.
    ASSERT_EQ(filter->SetMulticastAddressList(List({kHigh})), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetFilters(kDirected | kMulticast | kBroadcastFilter), STATUS_SUCCESS);
    EXPECT_EQ(Table(), TableWith({1003}));
    // Once the set is applied with the list in place, multicast promiscuous is cleared again.
    EXPECT_EQ(Register(reg::kReceiveControl), kBroadcast);
}

TEST_F(ProductVaskHardwareRxFilterTest, BeforeAnyFilterSetRestoreLeavesTheControllersResetState)
{
    // With no SetFilters call yet there is no set to restore, so RestoreFilters writes neither
    // register. After SetFilters(0) the set exists, and restoring it clears the valid bit preset
    // here.
    Preset(kRah0, 0x80004B01);
    Preset(reg::kReceiveControl, 0x2);
    ASSERT_EQ(filter->RestoreFilters(), STATUS_SUCCESS);
    EXPECT_EQ(Register(kRah0), 0x80004B01u);
    EXPECT_EQ(Register(reg::kReceiveControl), 0x2u);
    ASSERT_EQ(filter->SetFilters(0), STATUS_SUCCESS);
    Preset(kRah0, 0x80004B01);
    ASSERT_EQ(filter->RestoreFilters(), STATUS_SUCCESS);
    EXPECT_EQ(Register(kRah0), 0x00004B01u);
}

// A list set while the window was unavailable used to be refused and the
// old one kept, so that D0 entry restored the groups of before.
TEST_F(ProductVaskHardwareRxFilterTest, WithTheWindowUnavailableTheSetAndTheListAreKeptForRestoreFilters)
{
    ASSERT_EQ(filter->SetFilters(kMulticast), STATUS_SUCCESS);
    ASSERT_EQ(filter->SetMulticastAddressList(List({kIpv4AllHosts})), STATUS_SUCCESS);
    // Both calls fail on the window but still record the list and the set, and no register is
    // accessed, so the log stays empty.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    Preset(reg::kReceiveControl, 0);
    controller->Log().Clear();
    EXPECT_EQ(filter->SetMulticastAddressList(List({kHigh, kIpv6AllNodes})), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(filter->SetFilters(kMulticast | kPromiscuous), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(filter->GetCurrentFilters(), kMulticast | kPromiscuous);
    EXPECT_EQ(StoredListSize(), 2u);
    EXPECT_TRUE(controller->Log().Empty());

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    ASSERT_EQ(filter->EvtD0Entry(), STATUS_SUCCESS);
    ASSERT_EQ(filter->RestoreFilters(), STATUS_SUCCESS);
    // The promiscuous filter restores all three RCTL bits, and the new list's hashes 4 and 1003
    // reach both the table and the PHY.
    EXPECT_EQ(Register(reg::kReceiveControl), kUnicastPromiscuous | kMulticastPromiscuous | kBroadcast);
    EXPECT_EQ(Table(), TableWith({4, 1003}));
    EXPECT_EQ(phy->multicastTables.back(), TableWith({4, 1003}));
}

TEST_F(ProductVaskHardwareRxFilterTest, ARefusedTableWriteStopsBeforeThePhyAndAFailingPhyIsReported)
{
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    // The first table write fails, so the PHY is never called and its table count stays the same.
    const size_t tablesBefore = phy->multicastTables.size();
    EXPECT_EQ(filter->ConfigureMulticastAddressList(kstd::Vector<UINT8>(6), 1), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(LastLogMessage(), u"m_mmioAccessor->WriteRegisterArraySafe((0x05200 + (0) * 4), index, mtaShadow[index]) "
                                u"Failed with status 0xC00000A3");
    EXPECT_EQ(sink->calls.back().fileNumber, 27u);
    EXPECT_EQ(phy->multicastTables.size(), tablesBefore);
    // EvtD0Entry zeroes the table register by register and reports its own failing write.
    EXPECT_EQ(filter->EvtD0Entry(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(LastLogMessage(), u"m_mmioAccessor->WriteRegisterArraySafe((0x05200 + (0) * 4), i, 0) "
                                u"Failed with status 0xC00000A3");

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    phy->configureMulticastStatus = STATUS_NOT_SUPPORTED;
    // The refusal is logged twice, first for the PHY call and then for the caller that disables
    // multicast, and the status passes up unchanged.
    EXPECT_EQ(filter->DisableMulticastInHardware(), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(sink->calls[sink->calls.size() - 2].message,
              u"m_phy->ConfigureMulticastAddressList(mtaShadow, sc_maximumMulticastAddresses) Failed with status "
              u"0xC00000BB");
    EXPECT_EQ(LastLogMessage(),
              u"ConfigureMulticastAddressList(kstd::move(multicastAddressBuffer), 0) Failed with status 0xC00000BB");
    // More entries than the buffer holds are refused.
    EXPECT_EQ(filter->ConfigureMulticastAddressList(kstd::Vector<UINT8>(6), 2), STATUS_INVALID_PARAMETER);
}

TEST_F(ProductVaskHardwareRxFilterTest, BindTakesItsReferencesInOrderAndReportsTheFirstEmptyOne)
{
    auto other = kstd::MakeShared<ProductVaskHardwareRxFilter>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(other);
    // Initialize before a successful Bind returns STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(other->Initialize(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(other->Bind(kstd::SharedPointer<product_vask::Phy>(), kstd::SharedPointer<HardwareReceiveControlRegister>(),
                          kstd::SharedPointer<LockFactory>(), kstd::SharedPointer<os_resources::MappedRegisterWindow>(),
                          kstd::SharedPointer<product_vask::ManageabilityInterface>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LastLogMessage(), u"phy is null");
    // Manageability is reported null before lockFactory, although lockFactory comes earlier in the
    // parameter list.
    EXPECT_EQ(other->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                          kstd::SharedPointer<HardwareReceiveControlRegister>(rctl), kstd::SharedPointer<LockFactory>(),
                          Window(), kstd::SharedPointer<product_vask::ManageabilityInterface>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LastLogMessage(), u"manageability is null");
    EXPECT_EQ(other->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                          kstd::SharedPointer<HardwareReceiveControlRegister>(rctl), kstd::SharedPointer<LockFactory>(),
                          Window(), kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LastLogMessage(), u"lockFactory is null");
    // The supported-filter mask and the multicast limit are fixed, and they are available even
    // without a successful Bind.
    EXPECT_EQ(other->GetSupportedFilters(), 0x1Fu);
    EXPECT_EQ(other->GetMaxMulticastAddresses(), 32u);
}

}  // namespace
