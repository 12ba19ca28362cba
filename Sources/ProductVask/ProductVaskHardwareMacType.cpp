// Records the PCI device identifier of the controller's function, read from configuration space,
// next to a MAC type field, and prints whether each is known. Bind must supply the register window
// and the configuration-space accessor before Initialize reads the identifier.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareMacType

#include "ProductVask/ProductVaskHardwareMacType.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;
// The Device ID field sits at offset 2 of the standard PCI configuration header, right after the
// two-byte Vendor ID.
constexpr ULONG sc_pciDeviceIdOffset = 0x02;

}  // namespace

ProductVaskHardwareMacType::ProductVaskHardwareMacType(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Hardware MAC type"), parent, true, sc_importance)
{
}

ProductVaskHardwareMacType::~ProductVaskHardwareMacType() = default;

NTSTATUS ProductVaskHardwareMacType::Bind(
    kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>&& pciConfigSpaceAccessor)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMacType::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, pciConfigSpaceAccessor);
    m_pciConfigSpaceAccessor = kstd::move(pciConfigSpaceAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareMacType::Initialize()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMacType::Initialize");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_pciConfigSpaceAccessor);
    UINT16 deviceId = 0;
    // Two bytes are read straight into deviceId; on failure the status is returned and m_deviceId
    // keeps its previous value.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_pciConfigSpaceAccessor->Read(&deviceId, sc_pciDeviceIdOffset, sizeof(deviceId)));
    m_deviceId = deviceId;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareMacType::Dump(DumpWriter& writer)
{
    // Only whether each value is non-zero is printed, as a 1 or 0 flag, not the value itself.
    BoolAttribute(kstd::WString(u"m_deviceId"), m_deviceId != 0 ? 1u : 0u).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    BoolAttribute(kstd::WString(u"m_macType"), m_macType != 0 ? 1u : 0u).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
