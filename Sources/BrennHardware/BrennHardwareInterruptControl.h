#pragma once
// The controller family's interrupt registers: cause (ICR), cause set (ICS),
// mask set (IMS), mask clear (IMC) and auto-mask (IAM), at offsets its creator
// gives. No operation here raises causes or auto-masks them, so the ICS and
// IAM offsets are taken and not kept. The product's interrupt dispatcher and
// interrupt sources are its users: the sources enable and disable their
// causes, the service routine reads, masks and clears causes, the DPC unmasks
// them.
//
// It keeps two shadows: the causes enabled through it and the last cause word
// read. No lock: the shadows change only by interlocked OR, AND NOT and
// exchange, and every register write is followed by a full barrier. The
// interrupt-path operations (ReadCauses, MaskCauses, UnmaskCauses,
// ClearCauses) go straight through the mapped window, without the state check
// or a trace, and rely on the window being mapped while the interrupt is
// connected.
#include "HardwareAbstraction/HardwareInterruptControl.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/SharedPointer.h"

namespace brenn_hardware {

// Dumpable tree node "Hardware Interrupt Control".
class BrennHardwareInterruptControl final : public ObjectTreeNode, public HardwareInterruptControl {
public:
    // Bits outside `validCauses` are dropped by every operation except ClearCauses.
    BrennHardwareInterruptControl(ObjectTreeNode* parent, ULONG causeRegister, ULONG causeSetRegister,
                                  ULONG maskSetRegister, ULONG maskClearRegister, ULONG autoMaskRegister,
                                  ULONG validCauses);
    ~BrennHardwareInterruptControl() override;

    // STATUS_INVALID_PARAMETER (reported) for an empty accessor.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor);

    NTSTATUS EnableCauses(ULONG causes) override;
    NTSTATUS DisableCauses(ULONG causes) override;
    // The interrupt path's three: inline, as the service routine and the DPC
    // call them on every interrupt.
    void UnmaskCauses(ULONG causes) override
    {
        m_mmioAccessor->WriteRegisterUnchecked(m_maskSetRegister, causes & m_validCauses);
    }
    void MaskCauses(ULONG causes) override
    {
        m_mmioAccessor->WriteRegisterUnchecked(m_maskClearRegister, causes & m_validCauses);
    }
    ULONG ReadCauses() override
    {
        ULONG causes = m_mmioAccessor->ReadRegisterUnchecked(m_causeRegister);
        // A device that has gone reads all ones: nothing of it is a cause.
        if (causes == 0xFFFFFFFF) {
            causes = 0;
        }
        (void)m_IcrShadow.Exchange(causes);
        return causes;
    }
    NTSTATUS ClearCauses(ULONG causes) override;

    // "m_ImrShadow" and "m_IcrShadow" in hexadecimal, one per line.
    void Dump(DumpWriter& writer) override;

    ULONG GetImrShadow() const { return m_ImrShadow.LoadFenced(); }
    ULONG GetIcrShadow() const { return m_IcrShadow.LoadFenced(); }

private:
    // Writes the causes to IMS or IMC through the state check; a refusal is traced.
    NTSTATUS WriteMaskPort(ULONG port, ULONG causes);

    kstd::ClassSignature<0x68> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    ULONG m_causeRegister;
    ULONG m_maskSetRegister;
    ULONG m_maskClearRegister;
    ULONG m_validCauses;
    kstd::InterlockedULong m_IcrShadow;
    kstd::InterlockedULong m_ImrShadow;
};

}  // namespace brenn_hardware
