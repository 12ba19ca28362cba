// Reads the controller's station address from receive address register pair 0 and keeps it as both
// the permanent and the current MAC address. The getters copy these out, and ExportAttributes and
// Dump show them as text. Bind supplies the register window, then LoadAddresses reads and checks
// the pair. Only a pair that passes the check replaces the stored addresses.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareMacAddress

#include "ProductVask/ProductVaskHardwareMacAddress.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;

// A station address the stack would be handed and could never be reached at
// is refused: the device does not come up under a wrong identity.
bool IsUsableStationAddress(ULONG receiveAddressHigh, const hardware_abstraction::MacAddress& address)
{
    // All three must hold: the valid bit in the high register, a non-zero address and a unicast
    // address.
    return (receiveAddressHigh & VASK_RAH_ADDRESS_VALID) != 0 && !address.IsZero() && !address.IsMulticast();
}

}  // namespace

ProductVaskHardwareMacAddress::ProductVaskHardwareMacAddress(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Hardware operations"), parent, true, sc_importance)
{
}

ProductVaskHardwareMacAddress::~ProductVaskHardwareMacAddress() = default;

NTSTATUS ProductVaskHardwareMacAddress::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                             kstd::SharedPointer<Phy>&& phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMacAddress::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phy);
    m_phy = kstd::move(phy);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareMacAddress::LoadAddresses()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMacAddress::LoadAddresses");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);

    ULONG low = 0;
    ULONG high = 0;
    // The low register is read before the high one; a failed read returns its status and leaves
    // both addresses unchanged.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_RAL0, low));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_RAH0, high));

    // The low register holds the first four bytes, least significant first, and the low 16 bits of
    // the high register hold the last two. For example, low 0x33221100 with high ending in 0x5544
    // gives bytes 00 11 22 33 44 55. The upper bits of the high register, including the valid
    // flag, are not part of the address.
    const UINT8 bytes[hardware_abstraction::sc_macAddressLength] = {
        static_cast<UINT8>(low),         static_cast<UINT8>(low >> 8), static_cast<UINT8>(low >> 16),
        static_cast<UINT8>(low >> 24),   static_cast<UINT8>(high),     static_cast<UINT8>(high >> 8),
    };
    const hardware_abstraction::MacAddress loaded(bytes);
    if (!IsUsableStationAddress(high, loaded)) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, STATUS_DEVICE_CONFIGURATION_ERROR,
                           IsUsableStationAddress(high, loaded));
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    // Both addresses take the loaded value together, so they match after every successful load.
    m_permanentAddress = loaded;
    m_currentAddress = loaded;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareMacAddress::GetCurrentMacAddress(hardware_abstraction::MacAddress& macAddress) const
{
    macAddress = m_currentAddress;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareMacAddress::GetPermanentMacAddress(hardware_abstraction::MacAddress& macAddress) const
{
    macAddress = m_permanentAddress;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareMacAddress::ExportAttributes(AttributeSink& sink)
{
    // Each attribute is filed under this node's name.
    sink.AddAttribute(GetName(), kstd::WString(u"CurrentMacAddress"), m_currentAddress.FormatAddress());
    sink.AddAttribute(GetName(), kstd::WString(u"PermanentMacAddress"), m_permanentAddress.FormatAddress());
}

void ProductVaskHardwareMacAddress::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"ProductVaskHardwareMacAddress");
    WriteDumpText(writer, u"\nCurrent MAC address: ");
    WriteDumpText(writer, m_currentAddress.FormatAddress());
    WriteDumpText(writer, u"\nPermanent MAC address: ");
    WriteDumpText(writer, m_permanentAddress.FormatAddress());
    WriteDumpText(writer, u"\n");
}

}  // namespace product_vask
