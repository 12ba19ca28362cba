/*
 * Reports the link from the controller's device status register. The register window comes from
 * SetRegisterWindow and is read afresh for each query. GetConnectionInfo combines the three
 * queries, so it reads the register three times, and the base class fills the auto-negotiation and
 * pause fields.
 */
#include "SimulatorHardwareLink.h"

#include "StandardLibrary/Move.h"

namespace simulator {

namespace {

constexpr ULONG sc_deviceStatusRegister = 0x8;
constexpr ULONG sc_statusFullDuplex = 0x1;
constexpr ULONG sc_statusLinkUp = 0x2;
constexpr ULONG sc_statusSpeed100 = 0x40;
constexpr ULONG sc_statusSpeed1000 = 0x80;

}  // namespace

SimulatorHardwareLink::SimulatorHardwareLink(ObjectTreeNode* parent)
    : HardwareLink(kstd::WString(u"Hardware Link"), parent)
{
}

SimulatorHardwareLink::~SimulatorHardwareLink() { m_mmioAccessor.Reset(); }

void SimulatorHardwareLink::SetRegisterWindow(kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> mmioAccessor)
{
    m_mmioAccessor = kstd::move(mmioAccessor);
}

ULONG SimulatorHardwareLink::ReadDeviceStatus()
{
    ULONG value = 0;
    // With no window, or a failed read, the status is 0: disconnected, 10 Mb/s, half duplex.
    if (!m_mmioAccessor || m_mmioAccessor->ReadRegisterSafe(sc_deviceStatusRegister, value) != STATUS_SUCCESS) {
        return 0;
    }
    return value;
}

UINT32 SimulatorHardwareLink::GetLinkStatus()
{
    return (ReadDeviceStatus() & sc_statusLinkUp) != 0 ? hardware_abstraction::sc_connectStateConnected
                                                       : hardware_abstraction::sc_connectStateDisconnected;
}

UINT64 SimulatorHardwareLink::GetLinkSpeed()
{
    const ULONG status = ReadDeviceStatus();
    // The 1 Gb/s bit takes precedence over the 100 Mb/s bit; for example, a status of 0x83 gives
    // connected, 1 Gb/s, full duplex.
    if ((status & sc_statusSpeed1000) != 0) {
        return 1000000000;
    }
    // Neither speed bit means 10 Mb/s, also when the link is down.
    return (status & sc_statusSpeed100) != 0 ? 100000000 : 10000000;
}

UINT32 SimulatorHardwareLink::GetLinkDuplex()
{
    return (ReadDeviceStatus() & sc_statusFullDuplex) != 0 ? hardware_abstraction::sc_duplexStateFull
                                                           : hardware_abstraction::sc_duplexStateHalf;
}

void SimulatorHardwareLink::GetConnectionInfo(hardware_abstraction::ConnectionInfo& info)
{
    // Three separate register reads, one for each field.
    info.connectState = GetLinkStatus();
    info.linkSpeed = GetLinkSpeed();
    info.duplexState = GetLinkDuplex();
    SetAutoNegotiationFlags(info);
    SetPauseFunctionType(info);
}

}  // namespace simulator
