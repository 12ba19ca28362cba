// Builds and owns the controller's interrupt dispatcher and the hardware interrupt control, and
// creates one interrupt source per receive queue, per transmit queue and for the link. The order
// of calls is AllocateComponents, then Bind, then the Allocate*Interrupt calls. Each source is
// made with its cause mask and bound to the shared dispatcher and hardware control, so the three
// kinds of source differ only in name and mask. The framework's hardware and power events are
// passed on to the dispatcher, except D0 entry, which writes the mask-clear and auto-mask
// registers directly through the register window.
#define SOURCE_FILE_NUMBER SourceFileProductVaskInterruptsFactory

#include "ProductVask/ProductVaskInterruptsFactory.h"

#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskInterruptControl.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

// Pool tag for the dispatcher, the hardware interrupt control and every interrupt source this
// factory allocates.
constexpr ULONG sc_interruptsFactoryPoolTag = kstd::MakePoolTag("Vint");
constexpr ULONG sc_txCauseMask = 0x8001;
constexpr ULONG sc_rxCauseMask = 0xD8;
// The link mask below (0x4) is a bit inside this mask, so link sources share their cause with the
// "other" group.
constexpr ULONG sc_otherCauseMask = 0x501124;
constexpr ULONG sc_linkCauseMask = 0x4;
// All ones written to the mask-clear register clears every mask bit at once.
constexpr ULONG sc_interruptRegisterCleanupMask = 0xFFFFFFFF;

// Used by both the Rx and Tx allocators: the direction text, then the formatted queue number, then
// " Interrupt Control".
kstd::WString QueueSourceName(const kstd::WString& direction, ULONG queueId)
{
    return direction + kstd::ToWString(kstd::NumberFormat<ULONG>{queueId, 10, 10}) +
           kstd::WString(u" Interrupt Control");
}

}  // namespace

// The cause masks are fixed here and never change. The components are not created until
// AllocateComponents runs, so every method that uses them checks for them first.
ProductVaskInterruptsFactory::ProductVaskInterruptsFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Vask MSI/Legacy Interrupts factory", parent, true, 1000),
      m_txCauseMask(sc_txCauseMask),
      m_rxCauseMask(sc_rxCauseMask),
      m_otherCauseMask(sc_otherCauseMask)
{
}

ProductVaskInterruptsFactory::~ProductVaskInterruptsFactory() = default;

NTSTATUS ProductVaskInterruptsFactory::AllocateComponents()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::AllocateComponents");
    // The dispatcher is created first because Bind and AllocateInterrupt both hand it to the
    // hardware control and to each source.
    m_interruptDispatcher = kstd::MakeShared<ProductVaskInterruptDispatcher>(sc_interruptsFactoryPoolTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_interruptDispatcher);
    // The hardware control gets the union of the three masks: 0x501124 | 0xD8 | 0x8001 = 0x5091FD.
    m_hardwareInterruptControl = kstd::MakeShared<brenn_hardware::BrennHardwareInterruptControl>(
        sc_interruptsFactoryPoolTag, this, static_cast<ULONG>(VASK_ICR), static_cast<ULONG>(VASK_ICS),
        static_cast<ULONG>(VASK_IMS), static_cast<ULONG>(VASK_IMC), static_cast<ULONG>(VASK_IAM),
        m_otherCauseMask | m_rxCauseMask | m_txCauseMask);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_hardwareInterruptControl);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskInterruptsFactory::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                            kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>&& interruptsPool,
                                            kstd::SharedPointer<os_services::OsServices>&& osServices)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::Bind");
    // Both checks happen before any member is stored, so a refused call leaves the factory as it
    // was.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, osServices);
    // Without AllocateComponents there is nothing to bind.
    if (!m_interruptDispatcher || !m_hardwareInterruptControl) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_interruptDispatcher);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // osServices is copied into the member before it is moved into the dispatcher; the opposite
    // order would store an empty pointer.
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_osServices = osServices;
    // The dispatcher is bound before the hardware control, and both receive the stored register
    // window. If the dispatcher fails, the hardware control is not bound.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_interruptDispatcher->Bind(m_mmioAccessor, kstd::move(interruptsPool),
                                                      kstd::move(osServices), m_hardwareInterruptControl));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_hardwareInterruptControl->Bind(m_mmioAccessor));
    return STATUS_SUCCESS;
}

kstd::SharedPointer<InterruptControl> ProductVaskInterruptsFactory::AllocateRxInterrupt(
    ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::AllocateRxInterrupt");
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"receive queue %u", queueId);
    // The name is built for this one call and passed by reference, while the callback is moved on
    // to the source's Bind.
    return AllocateInterrupt(QueueSourceName(kstd::WString(u"Rx Queue "), queueId), m_rxCauseMask, kstd::move(interruptAssertedCallback),
                             parent);
}

kstd::SharedPointer<InterruptControl> ProductVaskInterruptsFactory::AllocateTxInterrupt(
    ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::AllocateTxInterrupt");
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"transmit queue %u", queueId);
    return AllocateInterrupt(QueueSourceName(kstd::WString(u"Tx Queue "), queueId), m_txCauseMask, kstd::move(interruptAssertedCallback),
                             parent);
}

kstd::SharedPointer<InterruptControl> ProductVaskInterruptsFactory::AllocateLinkInterrupt(
    kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::AllocateLinkInterrupt");
    return AllocateInterrupt(kstd::WString(u"Link Interrupt Control"), sc_linkCauseMask,
                             kstd::move(interruptAssertedCallback), parent);
}

// An empty pointer, rather than a status, tells the caller that the source could not be created or
// bound.
kstd::SharedPointer<InterruptControl> ProductVaskInterruptsFactory::AllocateInterrupt(
    const kstd::WString& name, ULONG causeMask, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
    ObjectTreeNode* parent)
{
    kstd::SharedPointer<ProductVaskInterruptControl> interruptControl = kstd::MakeShared<ProductVaskInterruptControl>(
        sc_interruptsFactoryPoolTag, parent != nullptr ? parent : this, name, causeMask);
    if (!interruptControl) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, interruptControl);
        return kstd::SharedPointer<InterruptControl>();
    }
    NTSTATUS status;
    // Binding hands the source the shared dispatcher and hardware control along with its callback;
    // a failure is reported through CALL_FAILED.
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    interruptControl->Bind(m_interruptDispatcher, m_hardwareInterruptControl,
                                           kstd::move(interruptAssertedCallback)))) {
        return kstd::SharedPointer<InterruptControl>();
    }
    return kstd::SharedPointer<InterruptControl>(interruptControl);
}

NTSTATUS ProductVaskInterruptsFactory::EvtPrepareHardware()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::EvtPrepareHardware");
    // Calling this before AllocateComponents gives STATUS_INVALID_DEVICE_STATE.
    if (!m_interruptDispatcher) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_interruptDispatcher->EvtPrepareHardware())) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskInterruptsFactory::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptsFactory::EvtD0Entry");
    // This needs a successful Bind; without it no register is touched.
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Masking is done before auto-masking is turned off. If the first write fails, the second is
    // skipped.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_mmioAccessor->WriteRegisterSafe(VASK_IMC, sc_interruptRegisterCleanupMask));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_IAM, 0));
    return STATUS_SUCCESS;
}

void ProductVaskInterruptsFactory::EvtPostInterruptsEnabled()
{
    // The void events do nothing silently when the dispatcher was never allocated.
    if (m_interruptDispatcher) {
        m_interruptDispatcher->EvtPostInterruptsEnabled();
    }
}

void ProductVaskInterruptsFactory::EvtD0Exit()
{
    if (m_interruptDispatcher) {
        m_interruptDispatcher->EvtD0Exit();
    }
}

void ProductVaskInterruptsFactory::EvtReleaseHardware()
{
    if (m_interruptDispatcher) {
        m_interruptDispatcher->EvtReleaseHardware();
    }
}

void ProductVaskInterruptsFactory::Dump(DumpWriter& writer)
{
    // Each register is read when the dump is written. With no window the read is skipped and the
    // value printed stays 0.
    auto dumpRegister = [&](const kstd::WString& name, ULONG offset) {
        ULONG value = 0;
        // A window that cannot be read shows 0.
        if (m_mmioAccessor && m_mmioAccessor->ReadRegisterSafe(offset, value) != STATUS_SUCCESS) {
            value = 0;
        }
        // Printed in base 16.
        NumberAttribute<ULONG>(name, value, 16).Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    };
    dumpRegister(kstd::WString(u"ims"), VASK_IMS);
    dumpRegister(kstd::WString(u"itr"), VASK_ITR);
    dumpRegister(kstd::WString(u"iam"), VASK_IAM);
}

}  // namespace product_vask
