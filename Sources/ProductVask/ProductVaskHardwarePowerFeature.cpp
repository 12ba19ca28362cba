// Runs one of two enter and leave routine pairs, chosen by whether the manageability firmware is
// active. BindRoutines wraps the four private routines as member callbacks, registers for
// manageability state changes and picks the active pair through UpdateRoutines. Enter and Leave
// invoke whichever pair is active, and each routine only traces its text and records m_entered.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwarePowerFeature

#include "ProductVask/ProductVaskHardwarePowerFeature.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwarePowerFeature::ProductVaskHardwarePowerFeature(const kstd::WString& name, ObjectTreeNode* parent,
                                                                 const RoutineTexts& texts)
    : ObjectTreeNode(name, parent, true, 1000), m_texts(texts)
{
}

ProductVaskHardwarePowerFeature::~ProductVaskHardwarePowerFeature() = default;

NTSTATUS ProductVaskHardwarePowerFeature::BindRoutines(kstd::SharedPointer<ManageabilityInterface> manageability)
{
    if (!manageability) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, manageability);
        return STATUS_INVALID_PARAMETER;
    }
    using Self = ProductVaskHardwarePowerFeature;
    auto enterWithFirmware = kstd::MakeMemberCallback(this, &Self::EnterWithFirmware, STATUS_DEVICE_REMOVED);
    auto leaveWithFirmware = kstd::MakeMemberCallback(this, &Self::LeaveWithFirmware, STATUS_DEVICE_REMOVED);
    auto enterWithoutFirmware = kstd::MakeMemberCallback(this, &Self::EnterWithoutFirmware, STATUS_DEVICE_REMOVED);
    auto leaveWithoutFirmware = kstd::MakeMemberCallback(this, &Self::LeaveWithoutFirmware, STATUS_DEVICE_REMOVED);
    auto stateChanged = kstd::MakeMemberCallback(this, &Self::ManageabilityStateChanged);
    // All five are checked before anything is registered or stored, so a failed allocation leaves
    // the node as it was.
    if (!enterWithFirmware || !leaveWithFirmware || !enterWithoutFirmware || !leaveWithoutFirmware || !stateChanged) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_enter);
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status;
    // Registering comes before the members are stored, so nothing is kept if it fails. A state
    // change delivered before m_manageability is set makes UpdateRoutines return at once, and the
    // call below then makes the choice.
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    manageability->RegisterStateChangedCallback(
                        kstd::SharedPointer<ManageabilityStateChangedCallback>(stateChanged)))) {
        return status;
    }
    m_enterWithFirmware = kstd::SharedPointer<Routine>(enterWithFirmware);
    m_leaveWithFirmware = kstd::SharedPointer<Routine>(leaveWithFirmware);
    m_enterWithoutFirmware = kstd::SharedPointer<Routine>(enterWithoutFirmware);
    m_leaveWithoutFirmware = kstd::SharedPointer<Routine>(leaveWithoutFirmware);
    m_manageability = kstd::move(manageability);
    // Picks the first active pair from the current state, without waiting for a state-change
    // callback to report it.
    UpdateRoutines();
    return STATUS_SUCCESS;
}

void ProductVaskHardwarePowerFeature::UpdateRoutines()
{
    if (!m_manageability) {
        return;
    }
    if (m_manageability->IsManageabilityActive()) {
        m_enter = m_enterWithFirmware;
        m_leave = m_leaveWithFirmware;
    } else {
        m_enter = m_enterWithoutFirmware;
        m_leave = m_leaveWithoutFirmware;
    }
}

// Without binding both pointers are empty, so each call succeeds without doing anything and
// m_entered is unchanged.
NTSTATUS ProductVaskHardwarePowerFeature::Enter() { return m_enter ? m_enter->Invoke() : STATUS_SUCCESS; }

NTSTATUS ProductVaskHardwarePowerFeature::Leave() { return m_leave ? m_leave->Invoke() : STATUS_SUCCESS; }

NTSTATUS ProductVaskHardwarePowerFeature::Record(const WCHAR* text, bool entered)
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: %s", TraceInstanceName(this),
              TraceName(this), text);
    // m_entered follows the last routine run, whichever pair it came from: entering with the
    // firmware and then leaving without it ends false.
    m_entered = entered;
    return STATUS_SUCCESS;
}

}  // namespace product_vask
