#pragma once
// What ULP and power gating share: a feature that is entered on the way one
// way through a power transition and left on the way back, by one of two
// pairs of routines chosen by whether the manageability firmware is active
// (with the firmware the PHY stays reachable to it, so the routines differ).
// The pair is chosen again on every change of the manageability state.
//
// What the routines do is the least that keeps the state true: each records
// whether the feature is entered and traces which routine ran; none touches
// a register, since no register of this controller is given to these
// features here.
//
// No lock: the pair is replaced only by the binding and by the manageability
// callbacks, which run one at a time.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

class ProductVaskHardwarePowerFeature : public ObjectTreeNode {
public:
    using Routine = kstd::Callback<NTSTATUS()>;

    // What each routine traces.
    struct RoutineTexts {
        const WCHAR* enterWithFirmware;
        const WCHAR* leaveWithFirmware;
        const WCHAR* enter;
        const WCHAR* leave;
    };

    ~ProductVaskHardwarePowerFeature() override;

    // The active pair from the manageability state; nothing before binding.
    void UpdateRoutines();

    bool IsEntered() const { return m_entered; }
    const kstd::SharedPointer<Routine>& GetActiveEnterRoutine() const { return m_enter; }
    const kstd::SharedPointer<Routine>& GetActiveLeaveRoutine() const { return m_leave; }
    const kstd::SharedPointer<Routine>& GetFirmwareEnterRoutine() const { return m_enterWithFirmware; }
    const kstd::SharedPointer<Routine>& GetNoFirmwareEnterRoutine() const { return m_enterWithoutFirmware; }

protected:
    // A dumpable node of importance 1000.
    ProductVaskHardwarePowerFeature(const kstd::WString& name, ObjectTreeNode* parent, const RoutineTexts& texts);

    // Keeps the manageability interface, makes both pairs, registers for
    // manageability changes and chooses the active pair. An empty interface
    // is reported and refused with STATUS_INVALID_PARAMETER, routines that
    // cannot be made give STATUS_NO_MEMORY; nothing is kept then.
    _Must_inspect_result_ NTSTATUS BindRoutines(kstd::SharedPointer<ManageabilityInterface> manageability);

    // The active pair's first or second routine; STATUS_SUCCESS before binding.
    _Must_inspect_result_ NTSTATUS Enter();
    _Must_inspect_result_ NTSTATUS Leave();

private:
    NTSTATUS Record(const WCHAR* text, bool entered);
    NTSTATUS EnterWithFirmware() { return Record(m_texts.enterWithFirmware, true); }
    NTSTATUS LeaveWithFirmware() { return Record(m_texts.leaveWithFirmware, false); }
    NTSTATUS EnterWithoutFirmware() { return Record(m_texts.enter, true); }
    NTSTATUS LeaveWithoutFirmware() { return Record(m_texts.leave, false); }
    void ManageabilityStateChanged() { UpdateRoutines(); }

    RoutineTexts m_texts;
    // The active pair, the pair for an active firmware, the pair for an inactive one.
    kstd::SharedPointer<Routine> m_enter;
    kstd::SharedPointer<Routine> m_leave;
    kstd::SharedPointer<Routine> m_enterWithFirmware;
    kstd::SharedPointer<Routine> m_leaveWithFirmware;
    kstd::SharedPointer<Routine> m_enterWithoutFirmware;
    kstd::SharedPointer<Routine> m_leaveWithoutFirmware;
    kstd::SharedPointer<ManageabilityInterface> m_manageability;
    bool m_entered = false;
};

}  // namespace product_vask
