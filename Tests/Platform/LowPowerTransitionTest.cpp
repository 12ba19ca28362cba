// A sleep as the framework and the bus run it: the wake callbacks in their
// order around D0 exit and entry, the class extension's wake sources readable
// only inside them, the function's power state and PME, and the wake
// capabilities set before the adapter starts.
#include <string>
#include <vector>

#include <cstring>
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Platform/Testing/Pci.h"
#include "Platform/Wdf.h"
#include "Support/AdapterStart.h"
#include "Support/PoolCheckedTest.h"

namespace {

using platform::netadapter::WakeSource;

// The power management control and status register sits 4 bytes into the capability at 0xC8. Bits
// 0–1 hold the power state, bit 8 enables PME, and bit 15 is PME status.
constexpr uint32_t kPowerControl = 0xCC;

// A function with one capability, power management at 0xC8: its control
// register keeps the power state and PME enable, and PME status is cleared by
// writing it as 1.
class PowerManagedFunction final : public platform::pci::ConfigSpaceSource {
public:
    // 0x34 is the capabilities pointer and 0x01 the power management capability ID; the
    // next-capability byte stays 0, which ends the list.
    PowerManagedFunction()
    {
        m_bytes[0x34] = 0xC8;
        m_bytes[0xC8] = 0x01;
    }
    uint32_t Read(void* buffer, uint32_t offset, uint32_t length) override
    {
        std::memcpy(buffer, m_bytes + offset, length);
        return length;
    }
    // Any write may cover the control register, so PME status is saved first and settled after the
    // copy. A written 1 clears it and a written 0 keeps the old value. For example, with status
    // set, writing 0x8100 stores 0x0100, while writing 0x0103 stores 0x8103.
    uint32_t Write(const void* buffer, uint32_t offset, uint32_t length) override
    {
        const uint16_t status = Get16(kPowerControl) & 0x8000;
        std::memcpy(m_bytes + offset, buffer, length);
        const uint16_t written = Get16(kPowerControl);
        Set16(uint16_t((written & 0x7FFF) | ((written & 0x8000) != 0 ? 0 : status)));
        return length;
    }
    void SignalPme()
    {
        // PME status is set only while PME is enabled.
        if ((Get16(kPowerControl) & 0x0100) != 0) {
            Set16(uint16_t(Get16(kPowerControl) | 0x8000));
        }
    }
    uint16_t Get16(uint32_t offset) const { return uint16_t(m_bytes[offset] | m_bytes[offset + 1] << 8); }

private:
    // Always writes the control register; other offsets change only through Write's copy.
    void Set16(uint16_t value)
    {
        m_bytes[kPowerControl] = uint8_t(value);
        m_bytes[kPowerControl + 1] = uint8_t(value >> 8);
    }
    uint8_t m_bytes[256] = {};
};

// The callbacks are plain functions, so they report through this global, which SetUp resets for
// each test.
struct Probe {
    std::vector<std::string> events;
    NTSTATUS armStatus = STATUS_SUCCESS;
    std::vector<std::string> sources;
    // The protocol offloads each callback could read.
    std::vector<size_t> offloadCounts;
};
Probe g_probe;

// Called from the arm and disarm callbacks, where the wake-source list may be read. A bitmap
// source is described by its id and pattern size, any other source by its numeric type. Each call
// appends one offload count.
void RecordSources(WDFDEVICE device)
{
    NET_WAKE_SOURCE_LIST list;
    NET_WAKE_SOURCE_LIST_INIT(&list);
    NetDeviceGetWakeSourceList(device, &list);
    for (SIZE_T i = 0; i < NetWakeSourceListGetCount(&list); ++i) {
        NETWAKESOURCE source = NetWakeSourceListGetElement(&list, i);
        if (NetWakeSourceGetType(source) == NetWakeSourceTypeBitmapPattern) {
            NET_WAKE_SOURCE_BITMAP_PARAMETERS bitmap;
            NET_WAKE_SOURCE_BITMAP_PARAMETERS_INIT(&bitmap);
            NetWakeSourceGetBitmapParameters(source, &bitmap);
            g_probe.sources.push_back("bitmap " + std::to_string(bitmap.Id) + " of " + std::to_string(bitmap.PatternSize));
        } else {
            g_probe.sources.push_back("type " + std::to_string(int(NetWakeSourceGetType(source))));
        }
    }
    NET_POWER_OFFLOAD_LIST offloads;
    NET_POWER_OFFLOAD_LIST_INIT(&offloads);
    NetDeviceGetPowerOffloadList(device, &offloads);
    g_probe.offloadCounts.push_back(NetPowerOffloadListGetCount(&offloads));
}

NTSTATUS ArmWakeFromSx(WDFDEVICE device)
{
    g_probe.events.push_back("arm, in D0: " + std::string(platform::device::IsInD0(device) ? "yes" : "no"));
    RecordSources(device);
    return g_probe.armStatus;
}
void DisarmWakeFromSx(WDFDEVICE device)
{
    g_probe.events.push_back("disarm, in D0: " + std::string(platform::device::IsInD0(device) ? "yes" : "no"));
    RecordSources(device);
}
void WakeFromSxTriggered(WDFDEVICE) { g_probe.events.push_back("wake triggered"); }

class LowPowerTransitionTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_probe = Probe{};
        PWDFDEVICE_INIT init = platform::device::AllocateInit();
        // The net configuration and the power-policy callbacks go on init before WdfDeviceCreate
        // takes it.
        ASSERT_EQ(NetDeviceInitConfig(init), STATUS_SUCCESS);
        WDF_POWER_POLICY_EVENT_CALLBACKS callbacks;
        WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(&callbacks);
        callbacks.EvtDeviceArmWakeFromSx = ArmWakeFromSx;
        callbacks.EvtDeviceDisarmWakeFromSx = DisarmWakeFromSx;
        callbacks.EvtDeviceWakeFromSxTriggered = WakeFromSxTriggered;
        WdfDeviceInitSetPowerPolicyEventCallbacks(init, &callbacks);
        ASSERT_EQ(WdfDeviceCreate(&init, nullptr, &device), STATUS_SUCCESS);
        NETADAPTER_INIT* adapterInit = NetAdapterInitAllocate(device);
        NET_ADAPTER_DATAPATH_CALLBACKS datapath;
        NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapath, CreateTxQueue, CreateRxQueue);
        NetAdapterInitSetDatapathCallbacks(adapterInit, &datapath);
        ASSERT_EQ(NetAdapterCreate(adapterInit, nullptr, &adapter), STATUS_SUCCESS);
        NetAdapterInitFree(adapterInit);
        // The configuration space is attached before the device is prepared and enters D0, and
        // TearDown detaches it only after the device is removed.
        platform::pci::AttachConfigSpace(config);
        ASSERT_EQ(platform::device::PrepareHardware(device, {}), STATUS_SUCCESS);
        ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        platform::device::Remove(device);
        platform::pci::DetachConfigSpace(config);
        PoolCheckedTest::TearDown();
    }
    static NTSTATUS CreateTxQueue(NETADAPTER, NETTXQUEUE_INIT*) { return STATUS_SUCCESS; }
    static NTSTATUS CreateRxQueue(NETADAPTER, NETRXQUEUE_INIT*) { return STATUS_SUCCESS; }
    uint16_t PowerControl() { return config.Get16(kPowerControl); }

    PowerManagedFunction config;
    WDFDEVICE device = nullptr;
    NETADAPTER adapter = nullptr;
};

TEST_F(LowPowerTransitionTest, AnArmedSleepArmsInD0PutsTheFunctionInD3WithPmeAndDisarmsBackInD0)
{
    WakeSource magic;
    magic.type = NetWakeSourceTypeMagicPacket;
    WakeSource bitmap;
    bitmap.type = NetWakeSourceTypeBitmapPattern;
    bitmap.id = 7;
    bitmap.pattern = std::vector<uint8_t>(20, 1);
    bitmap.mask = std::vector<uint8_t>(3, 0xFF);
    // One magic-packet source and one bitmap source with id 7 and a 20-byte pattern; the ARP
    // offload is what each callback's offload count sees.
    platform::netadapter::SetWakeSources(adapter, {magic, bitmap});
    ASSERT_EQ(platform::netadapter::AddArpOffload(adapter, {1, {192, 168, 1, 10}, {}}, true), STATUS_SUCCESS);

    // An armed sleep: the arm callback runs while the device is still in D0, then the function
    // goes to power state 3 with PME enabled, which reads as 0x0103.
    ASSERT_EQ(platform::device::EnterLowPower(device, true), STATUS_SUCCESS);
    EXPECT_EQ(g_probe.events, (std::vector<std::string>{"arm, in D0: yes"}));
    EXPECT_EQ(g_probe.sources, (std::vector<std::string>{"type 2", "bitmap 7 of 20"}));
    EXPECT_FALSE(platform::device::IsInD0(device));
    EXPECT_TRUE(platform::device::IsInLowPower(device));
    EXPECT_EQ(PowerControl() & 0x0103, 0x0103);
    EXPECT_FALSE(platform::device::IsWakeSignalled());

    // PME is enabled, so this sets PME status, which the platform reports as a wake signal.
    config.SignalPme();
    EXPECT_TRUE(platform::device::IsWakeSignalled());
    ASSERT_EQ(platform::device::LeaveLowPower(device), STATUS_SUCCESS);
    // Disarm runs only after the function is back in D0, and the wake-triggered callback follows
    // it.
    EXPECT_EQ(g_probe.events, (std::vector<std::string>{"arm, in D0: yes", "disarm, in D0: yes", "wake triggered"}));
    // The protocol offloads are readable in both callbacks, as the wake sources are.
    EXPECT_EQ(g_probe.offloadCounts, (std::vector<size_t>{1, 1}));
    EXPECT_TRUE(platform::device::IsInD0(device));
    // Bit 15 is clear as well, and only a write with that bit set can clear it. So leaving low
    // power clears PME status along with PME enable and the power state.
    EXPECT_EQ(PowerControl() & 0x8103, 0u);
}

TEST_F(LowPowerTransitionTest, AnUnarmedOrRefusedSleepLeavesPmeOffAndIsNotDisarmed)
{
    // Unarmed: no wake callback runs, and the function reaches power state 3 with PME off, which
    // reads as 0x0003.
    ASSERT_EQ(platform::device::EnterLowPower(device, false), STATUS_SUCCESS);
    EXPECT_TRUE(g_probe.events.empty());
    EXPECT_EQ(PowerControl() & 0x0103, 0x0003);
    ASSERT_EQ(platform::device::LeaveLowPower(device), STATUS_SUCCESS);
    EXPECT_TRUE(g_probe.events.empty());

    g_probe.armStatus = STATUS_NOT_SUPPORTED;
    // The arm callback's status is returned unchanged. The function still shows power state 3 with
    // PME off, and since arming failed no disarm follows.
    EXPECT_EQ(platform::device::EnterLowPower(device, true), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PowerControl() & 0x0103, 0x0003);
    ASSERT_EQ(platform::device::LeaveLowPower(device), STATUS_SUCCESS);
    EXPECT_EQ(g_probe.events, (std::vector<std::string>{"arm, in D0: yes"}));
}

TEST_F(LowPowerTransitionTest, TheWakeSourceListOutsideAPowerTransitionStopsTheSystem)
{
    NET_WAKE_SOURCE_LIST list;
    NET_WAKE_SOURCE_LIST_INIT(&list);
    EXPECT_DEATH(NetDeviceGetWakeSourceList(device, &list),
                 "VERIFIER STOP: NetDeviceGetWakeSourceList outside a power-transition callback");
}

TEST_F(LowPowerTransitionTest, WakeCapabilitiesAreKeptAndRefusedOnceTheAdapterStarted)
{
    NET_ADAPTER_WAKE_BITMAP_CAPABILITIES bitmap;
    NET_ADAPTER_WAKE_BITMAP_CAPABILITIES_INIT(&bitmap);
    bitmap.BitmapPattern = TRUE;
    bitmap.MaximumPatternCount = 32;
    bitmap.MaximumPatternSize = 128;
    NetAdapterWakeSetBitmapCapabilities(adapter, &bitmap);
    NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES magic;
    NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES_INIT(&magic);
    magic.MagicPacket = TRUE;
    NetAdapterWakeSetMagicPacketCapabilities(adapter, &magic);
    // Only the two capability kinds set above are flagged, and the bitmap limits are kept as
    // given.
    const auto capabilities = platform::netadapter::GetWakeCapabilities(adapter);
    EXPECT_TRUE(capabilities.bitmapSet && capabilities.magicPacketSet);
    EXPECT_FALSE(capabilities.mediaChangeSet || capabilities.packetFilterSet);
    EXPECT_EQ(capabilities.bitmap.MaximumPatternCount, 32u);

    ASSERT_EQ(testing_support::StartAdapter(adapter), STATUS_SUCCESS);
    EXPECT_DEATH(NetAdapterWakeSetMagicPacketCapabilities(adapter, &magic),
                 "VERIFIER STOP: NetAdapterWakeSetMagicPacketCapabilities on a started adapter");
    // The adapter is stopped again before TearDown removes the device.
    NetAdapterStop(adapter);
}

}  // namespace
