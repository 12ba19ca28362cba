#pragma once
// Test controls of a sleep: the system goes to a sleeping state and the
// device to D3 with it, armed for wake or not, and comes back. What the
// operating system armed the adapter to wake on is set on the class extension
// (platform::netadapter::SetWakeSources).
#include <cstdint>
#include <vector>

#include "Platform/NetWakeSource.h"
#include "Platform/WdfDevice.h"

namespace platform::device {

// From D0: the data path goes; with `armForWake` the driver's
// EvtDeviceArmWakeFromSx runs (the only place besides disarming where the
// class extension's wake-source list can be read); the interrupts go and D0
// exit runs to WdfPowerDeviceD3; the bus puts the function into D3, with PME
// enabled when the arming succeeded. Returns the arming's status (or D0
// exit's when that failed).
NTSTATUS EnterLowPower(WDFDEVICE device, bool armForWake);
// Whether the function in D3 signals a wake (PME status).
bool IsWakeSignalled();
// From D3: the bus puts the function into D0 (PME status and enable
// cleared), D0 entry runs from WdfPowerDeviceD3 with the interrupts, then,
// when it was armed, EvtDeviceDisarmWakeFromSx and, when the function had
// signalled, EvtDeviceWakeFromSxTriggered; then the data path comes back.
NTSTATUS LeaveLowPower(WDFDEVICE device);
bool IsInLowPower(WDFDEVICE device);

}  // namespace platform::device

namespace platform::netadapter {

// One source the operating system armed.
struct WakeSource {
    NET_WAKE_SOURCE_TYPE type = NetWakeSourceTypeMagicPacket;
    // Bitmap pattern: its id, bytes and mask, handed to the client as they are.
    ULONG id = 0;
    std::vector<uint8_t> pattern;
    std::vector<uint8_t> mask;
    // Media change.
    bool mediaConnect = false;
    bool mediaDisconnect = false;
};
// The sources armed on the adapter from now on, replacing those before. The
// class extension hands them to the client as given: a test may arm what the
// client's capabilities do not cover.
void SetWakeSources(NETADAPTER adapter, std::vector<WakeSource> sources);

struct WakeCapabilities {
    bool bitmapSet;
    NET_ADAPTER_WAKE_BITMAP_CAPABILITIES bitmap;
    bool magicPacketSet;
    NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES magicPacket;
    bool mediaChangeSet;
    NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES mediaChange;
    bool packetFilterSet;
    NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES packetFilter;
};
WakeCapabilities GetWakeCapabilities(NETADAPTER adapter);

}  // namespace platform::netadapter
