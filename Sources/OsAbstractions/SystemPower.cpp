// Owns the device's system power settings. Initialize creates the idle power object and records
// the device, which every later call relies on. ConfigureIdleSettings stores the idle timeout and
// the D3cold choice and applies them as S0 idle settings; the D3cold enable and disable calls
// reapply the stored timeout with the flag forced. GetPower passes requests to the idle power
// object, GetPowerAction maps the framework's system power action to the driver's enum, and Dump
// prints the settings and the two states.
#define SOURCE_FILE_NUMBER SourceFileSystemPower

#include "OsAbstractions/SystemPower.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace os_resources {

namespace {
constexpr ULONG sc_idlePowerPoolTag = kstd::MakePoolTag("00e3");
}  // namespace

// Text for an action; any value outside the five named actions becomes "Other".
kstd::WString SystemPowerActionToString(SystemPowerAction action)
{
    switch (action) {
    case SystemPowerActionNone:
        return kstd::WString(u"None");
    case SystemPowerActionSleep:
        return kstd::WString(u"Sleep");
    case SystemPowerActionHibernate:
        return kstd::WString(u"Hibernate");
    case SystemPowerActionShutdown:
        return kstd::WString(u"Shutdown");
    case SystemPowerActionRestart:
        return kstd::WString(u"Restart");
    default:
        return kstd::WString(u"Other");
    }
}

SystemPower::SystemPower(ObjectTreeNode* parent)
    : ObjectTreeNode(u"System Power", parent, true, 1000),
      m_idleSettingsState(kstd::WString(u"State"), kstd::WString(u"Uninitialized")),
      m_state(kstd::WString(u"State"), kstd::WString(u"Uninitialized"))
{
}

SystemPower::~SystemPower() = default;

NTSTATUS SystemPower::Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory)
{
    // Built and initialised before anything is stored, so a failure leaves m_idlePower empty,
    // m_device unset and the state Uninitialized.
    auto idlePower = kstd::MakeShared<IdlePower>(sc_idlePowerPoolTag, this);
    if (!idlePower) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_idlePower);
        return STATUS_NO_MEMORY;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, idlePower->Initialize(device, lockFactory));
    m_device = device;
    m_idlePower = kstd::move(idlePower);
    m_state.SetValue(kstd::WString(u"Initialized"));
    m_state.SetValid(true);
    return STATUS_SUCCESS;
}

NTSTATUS SystemPower::AssignS0IdleSettings(ULONG idleTimeoutMs, bool d3ColdAllowed)
{
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings;
    // IdleCanWakeFromS0 lets the device arm for wake while idle in S0, and PowerDeviceMaximum lets
    // the framework choose the lowest-powered state from which the device can still wake.
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS_INIT(&settings, IdleCanWakeFromS0);
    settings.DxState = PowerDeviceMaximum;
    settings.IdleTimeout = idleTimeoutMs;
    settings.UserControlOfIdleSettings = IdleAllowUserControl;
    settings.Enabled = WdfUseDefault;
    settings.PowerUpIdleDeviceOnSystemWake = WdfUseDefault;
    // The timeout is only a hint; the system's power framework may choose a different one.
    settings.IdleTimeoutType = SystemManagedIdleTimeoutWithHint;
    // ExcludeD3Cold is the inverse of the argument: d3ColdAllowed true gives WdfFalse, so D3cold
    // stays available.
    settings.ExcludeD3Cold = d3ColdAllowed ? WdfFalse : WdfTrue;

    NTSTATUS status = WdfDeviceAssignS0IdleSettings(m_device, &settings);
    // A platform without S0 idle is not an error for callers: the state records it and success is
    // returned.
    if (status == STATUS_POWER_STATE_INVALID) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagOsResources,
                  u"%s %s: the platform does not support idling in S0", TraceInstanceName(this), TraceName(this));
        m_idleSettingsState.SetValue(kstd::WString(u"Not supported by platform"));
        status = STATUS_SUCCESS;
    } else if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: assigning the S0 idle settings failed with %X", TraceInstanceName(this), TraceName(this),
                  status);
        m_idleSettingsState.SetValue(kstd::WString(u"Configuration error"));
    } else {
        m_idleSettingsState.SetValue(kstd::WString(u"Enabled"));
    }
    // Valid after any outcome, so the dump shows success, lack of support or a configuration error
    // alike.
    m_idleSettingsState.SetValid(true);
    return status;
}

NTSTATUS SystemPower::EnableD3ColdInS0Idle()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsResources, u"%s %s: D3cold allowed in S0 idle",
              TraceInstanceName(this), TraceName(this));
    // Reuses the timeout last stored by ConfigureIdleSettings and does not change
    // m_D3coldSupported, so the dump keeps showing the configured flag.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, AssignS0IdleSettings(m_idleTimeoutMs, true ));
    return STATUS_SUCCESS;
}

NTSTATUS SystemPower::DisableD3ColdInS0Idle()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsResources, u"%s %s: D3cold excluded in S0 idle",
              TraceInstanceName(this), TraceName(this));
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, AssignS0IdleSettings(m_idleTimeoutMs, false ));
    return STATUS_SUCCESS;
}

NTSTATUS SystemPower::ConfigureIdleSettings(ULONG idleTimeoutMs, bool d3ColdSupported)
{
    // Stored before applying, so the D3cold calls reuse the timeout even if this assignment fails.
    m_idleTimeoutMs = idleTimeoutMs;
    m_D3coldSupported = d3ColdSupported;
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, AssignS0IdleSettings(m_idleTimeoutMs, m_D3coldSupported));
    return STATUS_SUCCESS;
}

SystemPowerAction SystemPower::GetPowerAction()
{
    // Both shutdown-off and plain shutdown map to Shutdown, and shutdown-reset maps to Restart;
    // anything else, such as a warm eject, becomes Other.
    switch (WdfDeviceGetSystemPowerAction(m_device)) {
    case PowerActionNone:
        return SystemPowerActionNone;
    case PowerActionSleep:
        return SystemPowerActionSleep;
    case PowerActionHibernate:
        return SystemPowerActionHibernate;
    case PowerActionShutdown:
    case PowerActionShutdownOff:
        return SystemPowerActionShutdown;
    case PowerActionShutdownReset:
        return SystemPowerActionRestart;
    default:
        return SystemPowerActionOther;
    }
}

kstd::SharedPointer<PowerResource> SystemPower::GetPower(const kstd::WString& name)
{
    // Empty until Initialize succeeds; the caller then gets an empty pointer.
    if (!m_idlePower) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_idlePower);
        return kstd::SharedPointer<PowerResource>();
    }
    return m_idlePower->GetPower(name);
}

void SystemPower::Dump(DumpWriter& writer)
{
    // Four lines, each ended by a newline: the timeout, the D3cold flag, the idle settings state
    // and the overall state.
    NumberAttribute<ULONG>(kstd::WString(u"m_idleTimeoutMs"), m_idleTimeoutMs, 10).Print(writer, sc_dumpFormatText);
    WriteDumpText(writer, u"\n");
    BoolAttribute(kstd::WString(u"m_D3coldSupported"), m_D3coldSupported ? 1 : 0).Print(writer, sc_dumpFormatText);
    WriteDumpText(writer, u"\n");
    m_idleSettingsState.Print(writer, sc_dumpFormatText);
    WriteDumpText(writer, u"\n");
    m_state.Print(writer, sc_dumpFormatText);
    WriteDumpText(writer, u"\n");
}

}  // namespace os_resources
