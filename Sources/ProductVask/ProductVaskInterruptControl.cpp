// Binds one interrupt source, a callback tied to a fixed cause mask. Bind stores the three
// references and registers the callback and mask with the dispatcher, and the destructor
// unregisters it. DisableInterrupt and EnableInterrupt pass the same mask to the hardware
// interrupt control.
#define SOURCE_FILE_NUMBER SourceFileProductVaskInterruptControl

#include "ProductVask/ProductVaskInterruptControl.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskInterruptControl::ProductVaskInterruptControl(ObjectTreeNode* parent, const kstd::WString& name,
                                                         ULONG causeMask)
    : ObjectTreeNode(name, parent, false, 1000), m_causeMask(causeMask)
{
}

ProductVaskInterruptControl::~ProductVaskInterruptControl()
{
    // The dispatcher is kept before registering, so a source whose registration failed is
    // unregistered here too; the dispatcher then only traces that the callback was not found.
    if (m_interruptDispatcher) {
        m_interruptDispatcher->UnregisterInterrupt(m_interruptAssertedCallback);
    }
    m_interruptAssertedCallback.Reset();
    m_interruptDispatcher.Reset();
    m_hardwareInterruptControl.Reset();
}

NTSTATUS ProductVaskInterruptControl::Bind(
    kstd::SharedPointer<ProductVaskInterruptDispatcher> interruptDispatcher,
    kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> hardwareInterruptControl,
    kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptControl::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, interruptDispatcher);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareInterruptControl);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, interruptAssertedCallback);
    m_interruptDispatcher = kstd::move(interruptDispatcher);
    m_hardwareInterruptControl = kstd::move(hardwareInterruptControl);
    m_interruptAssertedCallback = kstd::move(interruptAssertedCallback);
    // On success the dispatcher has enabled the causes; with all 32 entries taken it returns
    // STATUS_NO_MEMORY, which is returned here.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_interruptDispatcher->RegisterInterrupt(m_interruptAssertedCallback, m_causeMask));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskInterruptControl::DisableInterrupt()
{
    // The hardware control is stored by Bind even when registration then fails.
    if (!m_hardwareInterruptControl) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return m_hardwareInterruptControl->DisableCauses(m_causeMask);
}

NTSTATUS ProductVaskInterruptControl::EnableInterrupt()
{
    if (!m_hardwareInterruptControl) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return m_hardwareInterruptControl->EnableCauses(m_causeMask);
}

}  // namespace product_vask
