// Implements each receive control field change as one read-modify-write on the register wrapper at
// BRENN_RCTL. Sixteen set or clear operations come from one macro, each pairing SetMaskSafe or
// ClearMaskSafe with one field mask. The table offset instead writes a shifted value into its
// masked region. Every operation traces its name first, and a failing wrapper call is reported and
// its status returned.
#define SOURCE_FILE_NUMBER SourceFileBrennHardwareReceiveControlRegister

#include "BrennHardware/BrennHardwareReceiveControlRegister.h"

#include "BrennHardware/BrennRegisters.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"

namespace brenn_hardware {

// Passes the register offset BRENN_RCTL, so every mask operation here reads and writes that one
// register.
BrennHardwareReceiveControlRegister::BrennHardwareReceiveControlRegister(ObjectTreeNode* parent)
    : RegisterWrapper(u"Receive Control Register", parent, BRENN_RCTL, true, 1000)
{
}

BrennHardwareReceiveControlRegister::~BrennHardwareReceiveControlRegister() = default;

// One field change: the tracer, the information trace, and the one wrapper
// call, reported with its own text when it fails.
#define RECEIVE_CONTROL_OPERATION(method, ...)                                                                \
    NTSTATUS BrennHardwareReceiveControlRegister::method()                                                    \
    {                                                                                                         \
        SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareReceiveControlRegister::" #method); \
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: %s",                \
                  TraceInstanceName(this), TraceName(this), u"" #method);                                     \
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, __VA_ARGS__);                                          \
        return STATUS_SUCCESS;                                                                                \
    }

// Each line defines a whole method. #method turns the name into both the tracer text and the trace
// argument, and the u"" in front of it makes that argument a UTF-16 literal. Each Accept/Discard
// or set/clear pair touches the same mask, so whichever member of a pair ran last decides the
// field.
RECEIVE_CONTROL_OPERATION(BrennOpenReceive, SetMaskSafe(BRENN_RCTL_RECEIVE_ENABLED))
RECEIVE_CONTROL_OPERATION(BrennCloseReceive, ClearMaskSafe(BRENN_RCTL_RECEIVE_ENABLED))
RECEIVE_CONTROL_OPERATION(BrennAcceptUnicastPromiscuous, SetMaskSafe(BRENN_RCTL_ACCEPT_UNICAST_PROMISCUOUS))
RECEIVE_CONTROL_OPERATION(BrennDiscardUnicastPromiscuous, ClearMaskSafe(BRENN_RCTL_ACCEPT_UNICAST_PROMISCUOUS))
RECEIVE_CONTROL_OPERATION(BrennAcceptMulticastPromiscuous, SetMaskSafe(BRENN_RCTL_ACCEPT_MULTICAST_PROMISCUOUS))
RECEIVE_CONTROL_OPERATION(BrennDiscardMulticastPromiscuous, ClearMaskSafe(BRENN_RCTL_ACCEPT_MULTICAST_PROMISCUOUS))
RECEIVE_CONTROL_OPERATION(BrennAcceptBroadcast, SetMaskSafe(BRENN_RCTL_ACCEPT_BROADCAST))
RECEIVE_CONTROL_OPERATION(BrennDiscardBroadcast, ClearMaskSafe(BRENN_RCTL_ACCEPT_BROADCAST))
RECEIVE_CONTROL_OPERATION(BrennEnableStoringBadPackets, SetMaskSafe(BRENN_RCTL_STORE_BAD_PACKETS))
RECEIVE_CONTROL_OPERATION(BrennDisableStoringBadPackets, ClearMaskSafe(BRENN_RCTL_STORE_BAD_PACKETS))
RECEIVE_CONTROL_OPERATION(BrennAcceptLongPackets, SetMaskSafe(BRENN_RCTL_ACCEPT_LONG_PACKETS))
RECEIVE_CONTROL_OPERATION(BrennDiscardLongPackets, ClearMaskSafe(BRENN_RCTL_ACCEPT_LONG_PACKETS))
RECEIVE_CONTROL_OPERATION(BrennPassMacControlFramesToHost, SetMaskSafe(BRENN_RCTL_PASS_MAC_CONTROL_FRAMES))
RECEIVE_CONTROL_OPERATION(BrennDontPassMacControlFramesToHost, ClearMaskSafe(BRENN_RCTL_PASS_MAC_CONTROL_FRAMES))
RECEIVE_CONTROL_OPERATION(BrennStripEthernetCrcFromIncomingPackets, SetMaskSafe(BRENN_RCTL_STRIP_ETHERNET_CRC))
RECEIVE_CONTROL_OPERATION(BrennDontStripEthernetCrcFromIncomingPackets, ClearMaskSafe(BRENN_RCTL_STRIP_ETHERNET_CRC))

#undef RECEIVE_CONTROL_OPERATION

NTSTATUS BrennHardwareReceiveControlRegister::BrennConfigMulticastUnicastTableOffset(ULONG offset)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"brenn_hardware::BrennHardwareReceiveControlRegister::BrennConfigMulticastUnicastTableOffset");
    // The trace shows the caller's offset before it is shifted.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: multicast table offset %u",
              TraceInstanceName(this), TraceName(this), offset);
    // The shift moves the offset to the field's position, and UpdateMaskedRegionSafe keeps only
    // the bits under the field mask. So an offset of 5 writes 1 and an offset of 6 writes 2.
    offset <<= BRENN_RCTL_MULTICAST_UNICAST_TABLE_OFFSET_SHIFT;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          UpdateMaskedRegionSafe(BRENN_RCTL_MULTICAST_UNICAST_TABLE_OFFSET, offset));
    return STATUS_SUCCESS;
}

}  // namespace brenn_hardware
