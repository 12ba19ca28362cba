// Binds the state that the ARP and NS offload MAC sides share. Bind checks the PHY and the receive
// control register reference, and keeps them only when both are present.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareProtocolOffload

#include "ProductVask/ProductVaskHardwareProtocolOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareProtocolOffload::ProductVaskHardwareProtocolOffload(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, false, 1000)
{
}

ProductVaskHardwareProtocolOffload::~ProductVaskHardwareProtocolOffload() = default;

NTSTATUS ProductVaskHardwareProtocolOffload::Bind(kstd::SharedPointer<Phy> phy,
                                                  kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareProtocolOffload::Bind");
    if (!phy) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, phy);
        return STATUS_INVALID_PARAMETER;
    }
    if (!receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, receiveControlRegister);
        return STATUS_INVALID_PARAMETER;
    }
    // Both references are stored only after both checks pass. A refused Bind therefore leaves any
    // earlier binding as it was, and never a half-bound offload.
    m_phy = kstd::move(phy);
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    return STATUS_SUCCESS;
}

}  // namespace product_vask
