// Drives the interrupt cause and mask registers through a bound register window. Enable and
// disable trim causes to the valid set, update the mask shadow and write IMS or IMC through
// WriteMaskPort, which checks the write and traces a refusal. Clearing writes ICR directly. Bind
// must come before any register access.
#define SOURCE_FILE_NUMBER SourceFileBrennHardwareInterruptControl

#include "BrennHardware/BrennHardwareInterruptControl.h"

#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace brenn_hardware {

// The ICS and auto-mask offsets are accepted but not stored, and the window stays empty until
// Bind.
BrennHardwareInterruptControl::BrennHardwareInterruptControl(ObjectTreeNode* parent, ULONG causeRegister,
                                                             ULONG /* causeSetRegister */, ULONG maskSetRegister,
                                                             ULONG maskClearRegister, ULONG /* autoMaskRegister */,
                                                             ULONG validCauses)
    : ObjectTreeNode(u"Hardware Interrupt Control", parent, true, 1000),
      m_causeRegister(causeRegister),
      m_maskSetRegister(maskSetRegister),
      m_maskClearRegister(maskClearRegister),
      m_validCauses(validCauses)
{
}

BrennHardwareInterruptControl::~BrennHardwareInterruptControl() = default;

NTSTATUS BrennHardwareInterruptControl::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor)
{
    // An empty pointer fails with STATUS_INVALID_PARAMETER before the move, so any window bound
    // earlier stays bound; a later successful Bind replaces it.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareInterruptControl::EnableCauses(ULONG causes)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareInterruptControl::EnableCauses");
    // Bits outside the valid set never reach the shadow or IMS: with validCauses 0x1F, causes 0x34
    // become 0x14, and a shadow of 0x03 becomes 0x17.
    const ULONG enabled = causes & m_validCauses;
    // The shadow records the request even when the device cannot take it now.
    const ULONG shadow = m_ImrShadow.SetBits(enabled) | enabled;
    // Only the causes asked for are written: IMS sets the bits written as ones,
    // so the causes of other sources stay as they are.
    const NTSTATUS status = WriteMaskPort(m_maskSetRegister, enabled);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"enabled causes now %X", shadow);
    return status;
}

NTSTATUS BrennHardwareInterruptControl::DisableCauses(ULONG causes)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareInterruptControl::DisableCauses");
    const ULONG disabled = causes & m_validCauses;
    // AND NOT on ClearBits's result gives the traced word without the disabled causes: a shadow of
    // 0x17 with 0x04 disabled traces 0x13.
    const ULONG shadow = m_ImrShadow.ClearBits(disabled) & ~disabled;
    const NTSTATUS status = WriteMaskPort(m_maskClearRegister, disabled);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"enabled causes now %X", shadow);
    return status;
}

NTSTATUS BrennHardwareInterruptControl::WriteMaskPort(ULONG port, ULONG causes)
{
    // An unbound control returns STATUS_DEVICE_NOT_READY without touching hardware, and any status
    // other than STATUS_SUCCESS is traced as a warning.
    const NTSTATUS status =
        m_mmioAccessor ? m_mmioAccessor->WriteRegisterSafe(port, causes) : STATUS_DEVICE_NOT_READY;
    // A refused write leaves the controller's mask behind the shadow until the
    // next enable or disable; the trace says which causes were not written.
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"%s %s: causes %X not written to 0x%X, status %X", TraceInstanceName(this), TraceName(this),
                  causes, port, status);
    }
    return status;
}

NTSTATUS BrennHardwareInterruptControl::ClearCauses(ULONG causes)
{
    // The causes go to ICR without the valid-cause mask or the state check, and STATUS_SUCCESS is
    // returned unconditionally.
    m_mmioAccessor->WriteRegisterUnchecked(m_causeRegister, causes);
    return STATUS_SUCCESS;
}

void BrennHardwareInterruptControl::Dump(DumpWriter& writer)
{
    // Each shadow is loaded separately, so the two printed lines can come from different moments.
    NumberAttribute<ULONG>(u"m_ImrShadow", GetImrShadow(), 16).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG>(u"m_IcrShadow", GetIcrShadow(), 16).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace brenn_hardware
