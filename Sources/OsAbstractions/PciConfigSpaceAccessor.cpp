// Reads and writes a PCI function's configuration space through the bus driver's standard bus
// interface, and walks the capability list to read within one capability. Initialize queries the
// interface from the FDO. A filled GetBusData entry marks the interface as obtained: later
// Initialize calls then return success at once, Read and Write proceed, and the destructor
// releases the interface reference only in that case. Read and Write treat any transfer shorter
// than requested as a failure. FindCapability builds on Read alone, so before Initialize it fails
// with STATUS_DEVICE_NOT_READY.
#define SOURCE_FILE_NUMBER SourceFilePciConfigSpaceAccessor

#include "OsAbstractions/PciConfigSpaceAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_resources {

PciConfigSpaceAccessor::PciConfigSpaceAccessor(ObjectTreeNode* parent)
    : ObjectTreeNode(u"PCI config space accessor", parent, false, 1000)
{
}

PciConfigSpaceAccessor::~PciConfigSpaceAccessor()
{
    // Only an obtained interface holds a reference to give back; the InterfaceDereference test
    // covers a bus driver that left that entry empty.
    if (m_busInterface.GetBusData != nullptr && m_busInterface.InterfaceDereference != nullptr) {
        m_busInterface.InterfaceDereference(m_busInterface.Context);
    }
}

NTSTATUS PciConfigSpaceAccessor::Initialize(WDFDEVICE device)
{
    // Querying again would take a second reference, and the destructor releases only one.
    if (m_busInterface.GetBusData != nullptr) {
        return STATUS_SUCCESS;
    }
    // Filled as a local copy, so a failed query leaves the member empty and the accessor still not
    // ready.
    BUS_INTERFACE_STANDARD busInterface = {};
    // Asks the bus below for version 1 of the standard bus interface, with no interface-specific
    // data.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources,
                          WdfFdoQueryForInterface(device, &GUID_BUS_INTERFACE_STANDARD,
                                                  reinterpret_cast<PINTERFACE>(&busInterface),
                                                  sizeof(BUS_INTERFACE_STANDARD), 1, nullptr));
    m_busInterface = busInterface;
    return STATUS_SUCCESS;
}

NTSTATUS PciConfigSpaceAccessor::Read(PVOID buffer, ULONG offset, ULONG length)
{
    if (m_busInterface.GetBusData == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: configuration read at 0x%X before the bus interface was obtained", TraceInstanceName(this),
                  TraceName(this), offset);
        // Nothing reaches the bus before Initialize has succeeded.
        return STATUS_DEVICE_NOT_READY;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagOsResources, u"%s %s: read %p offset 0x%X length %u",
              TraceInstanceName(this), TraceName(this), buffer, offset, length);
    // GetBusData returns the number of bytes it moved; for example, asking for 4 bytes at 0x10 and
    // getting 2 is traced and fails.
    const ULONG count = m_busInterface.GetBusData(m_busInterface.Context, PCI_WHICHSPACE_CONFIG, buffer, offset, length);
    if (count != length) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: configuration read at 0x%X of %u bytes transferred %u", TraceInstanceName(this),
                  TraceName(this), offset, length, count);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PciConfigSpaceAccessor::Write(PVOID buffer, ULONG offset, ULONG length)
{
    // The interface is there as a whole or not at all.
    if (m_busInterface.GetBusData == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: configuration write at 0x%X before the bus interface was obtained", TraceInstanceName(this),
                  TraceName(this), offset);
        return STATUS_DEVICE_NOT_READY;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagOsResources, u"%s %s: write %p offset 0x%X length %u",
              TraceInstanceName(this), TraceName(this), buffer, offset, length);
    // A short write is reported the same way; bytes that were already written stay written.
    const ULONG count = m_busInterface.SetBusData(m_busInterface.Context, PCI_WHICHSPACE_CONFIG, buffer, offset, length);
    if (count != length) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: configuration write at 0x%X of %u bytes transferred %u", TraceInstanceName(this),
                  TraceName(this), offset, length, count);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PciConfigSpaceAccessor::FindCapability(PVOID buffer, UCHAR capabilityId, ULONG offset, ULONG length)
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagOsResources, u"%s %s: capability 0x%X offset 0x%X",
              TraceInstanceName(this), TraceName(this), capabilityId, offset);

    // A read that fails on the way ends the walk with its status: bytes it did
    // not fill are never taken for a pointer or an id.
    UCHAR pointer = 0;
    // The list head is the capabilities pointer byte of the configuration header.
    NTSTATUS status = Read(&pointer, sc_capabilitiesPointerOffset, sizeof(pointer));
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // visited counts the entries read so far, so a list whose next pointers form a cycle stops
    // after sc_maximumCapabilities entries with STATUS_NOT_FOUND.
    for (ULONG visited = 0;; ++visited) {
        // The low two bits of a pointer are reserved; a pointer into the
        // header (below 0x40) is no capability and ends the list.
        pointer &= sc_capabilityPointerMask;
        if (pointer < sc_firstCapabilityOffset) {
            break;
        }
        if (visited == sc_maximumCapabilities) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                      u"%s %s: capability list loops after %u entries looking for 0x%X", TraceInstanceName(this),
                      TraceName(this), visited, capabilityId);
            return STATUS_NOT_FOUND;
        }
        UCHAR header[2] = {};  // id, next pointer
        status = Read(header, pointer, sizeof(header));
        if (status != STATUS_SUCCESS) {
            return status;
        }
        if (header[0] == capabilityId) {
            // offset and length are relative to the capability found; for example, a capability at
            // 0x50 with offset 2 reads from 0x52.
            return Read(buffer, pointer + offset, length);
        }
        // Masked at the top of the next round; a zero pointer falls below the first capability
        // offset and ends the walk.
        pointer = header[1];
    }
    // Reached only through the break: the list ended without a match.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: no capability 0x%X",
              TraceInstanceName(this), TraceName(this), capabilityId);
    return STATUS_NOT_FOUND;
}

}  // namespace os_resources
