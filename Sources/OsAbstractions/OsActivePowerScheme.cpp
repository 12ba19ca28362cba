// Follows the system's power personality setting. Initialize makes the callbacks lock and
// registers PowerSettingCallback for the personality GUID. Each notification maps the reported
// GUID to one of three scheme values and stores it atomically, then runs the callbacks registered
// for that scheme. Register appends to a per-scheme list under the lock. RunCallbacks copies each
// entry under the lock and invokes it outside it. Initialize must come before Register.
// Uninitialize, or the destructor at PASSIVE_LEVEL, ends the registration.
#define SOURCE_FILE_NUMBER SourceFileOsActivePowerScheme

#include "OsAbstractions/OsActivePowerScheme.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace os_services {
namespace {

// The system's personality setting and its three values.
constexpr GUID GUID_POWERSCHEME_PERSONALITY = {
    0x245D8541, 0x3943, 0x4422, {0xB0, 0x25, 0x13, 0xA7, 0x84, 0xF6, 0x79, 0xB7}};
// The personality values OnPersonalityChanged compares against; any other value counts as unknown.
constexpr GUID GUID_MAX_POWER_SAVINGS = {0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
constexpr GUID GUID_MIN_POWER_SAVINGS = {0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
constexpr GUID GUID_TYPICAL_POWER_SAVINGS = {
    0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};

// RtlCompareMemory returns how many leading bytes match, so only a full sizeof(GUID) count means
// equal.
bool IsSameGuid(const GUID& a, const GUID& b) { return RtlCompareMemory(&a, &b, sizeof(GUID)) == sizeof(GUID); }

}  // namespace

OsActivePowerScheme::OsActivePowerScheme(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"OS Active Powerscheme"), parent, true, 1000)
{
}

// A scheme dropped without Uninitialize must not stay registered: the system
// would call into freed memory.
OsActivePowerScheme::~OsActivePowerScheme()
{
    if (m_activePowerschemeChangeCallbackHandle != nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        (void)Uninitialize();
    }
}

NTSTATUS OsActivePowerScheme::Initialize(const kstd::SharedPointer<LockFactory>& lockFactory)
{
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, lockFactory);
    // The lock is made before the callback is registered, because a notification may arrive as
    // soon as registration succeeds. An empty result from Create means no lock could be made.
    lockFactory->Create(m_callbacksLock);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INSUFFICIENT_RESOURCES, m_callbacksLock);
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status,
                    PoRegisterPowerSettingCallback(nullptr, &GUID_POWERSCHEME_PERSONALITY, PowerSettingCallback, this,
                                                   &m_activePowerschemeChangeCallbackHandle))) {
        // The handle is reset so that Uninitialize and the destructor treat the scheme as never
        // registered.
        m_activePowerschemeChangeCallbackHandle = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS OsActivePowerScheme::Uninitialize()
{
    // A second call, or a call after a failed Initialize, does nothing and succeeds.
    if (m_activePowerschemeChangeCallbackHandle == nullptr) {
        return STATUS_SUCCESS;
    }
    NTSTATUS status = PoUnregisterPowerSettingCallback(m_activePowerschemeChangeCallbackHandle);
    // The handle is cleared whatever the status, so a failed unregistration is not attempted again
    // by the destructor.
    m_activePowerschemeChangeCallbackHandle = nullptr;
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagOsServices, status,
                           PoUnregisterPowerSettingCallback(m_activePowerschemeChangeCallbackHandle));
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS OsActivePowerScheme::RegisterMaxPowerCallback(kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    return Register(sc_powerSchemeMaxPowerSavings, kstd::move(callback));
}

NTSTATUS OsActivePowerScheme::RegisterMinPowerCallback(kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    return Register(sc_powerSchemeMinPowerSavings, kstd::move(callback));
}

NTSTATUS OsActivePowerScheme::RegisterTypicalPowerCallback(kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    return Register(sc_powerSchemeTypicalPowerSavings, kstd::move(callback));
}

NTSTATUS OsActivePowerScheme::Register(ULONG scheme, kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    // An empty callback is refused before the lock is checked, so it gets STATUS_INVALID_PARAMETER
    // even before initialisation.
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, callback);
    if (!m_callbacksLock) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: power callback registered before initialisation", TraceInstanceName(this), TraceName(this));
        return STATUS_DEVICE_NOT_READY;
    }
    // The caller's reference is taken over here. On failure it is released at return rather than
    // handed back.
    kstd::SharedPointer<kstd::Callback<void()>> taken(kstd::move(callback));
    bool registered;
    {
        LockHolder holder(m_callbacksLock);
        CallbackList* list = CallbacksOf(scheme);
        // Appending at the end keeps registration order, which is the order RunCallbacks invokes
        // them in. A false result means the list could not grow.
        registered = list->TryInsert(list->GetEnd(), taken);
    }
    if (!registered) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices, u"%s %s: no memory to register a power callback",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

ULONG OsActivePowerScheme::GetActivePowerScheme() const
{
    return m_activePowerScheme.LoadFenced();
}

void OsActivePowerScheme::Dump(DumpWriter& writer)
{
    switch (GetActivePowerScheme()) {
    case sc_powerSchemeMaxPowerSavings:
        WriteDumpText(writer, u"Active power scheme: Maximum Power Savings");
        break;
    case sc_powerSchemeTypicalPowerSavings:
        WriteDumpText(writer, u"Active power scheme: Balanced");
        break;
    case sc_powerSchemeMinPowerSavings:
        WriteDumpText(writer, u"Active power scheme: Maximum Performance");
        break;
    default:
        WriteDumpText(writer, u"Active power scheme: Unknown");
        break;
    }
    WriteDumpNewLine(writer, sc_dumpFormatText);
}

NTSTATUS OsActivePowerScheme::PowerSettingCallback(LPCGUID settingGuid, PVOID value, ULONG valueLength,
                                                   PVOID context)
{
    auto* self = static_cast<OsActivePowerScheme*>(context);
    // Notifications without a context, or for any other setting, are acknowledged with success and
    // ignored.
    if (self == nullptr || settingGuid == nullptr || !IsSameGuid(*settingGuid, GUID_POWERSCHEME_PERSONALITY)) {
        return STATUS_SUCCESS;
    }
    // A value that is not one GUID is no personality we know.
    self->OnPersonalityChanged(value != nullptr && valueLength == sizeof(GUID) ? static_cast<LPCGUID>(value)
                                                                                : nullptr);
    return STATUS_SUCCESS;
}

void OsActivePowerScheme::OnPersonalityChanged(LPCGUID personality)
{
    // For example, GUID_MIN_POWER_SAVINGS gives sc_powerSchemeMinPowerSavings, which Dump shows as
    // Maximum Performance. A null or unmatched personality keeps sc_powerSchemeUnknown.
    ULONG scheme = sc_powerSchemeUnknown;
    if (personality != nullptr && IsSameGuid(*personality, GUID_MAX_POWER_SAVINGS)) {
        scheme = sc_powerSchemeMaxPowerSavings;
    } else if (personality != nullptr && IsSameGuid(*personality, GUID_TYPICAL_POWER_SAVINGS)) {
        scheme = sc_powerSchemeTypicalPowerSavings;
    } else if (personality != nullptr && IsSameGuid(*personality, GUID_MIN_POWER_SAVINGS)) {
        scheme = sc_powerSchemeMinPowerSavings;
    }
    (void)m_activePowerScheme.Exchange(scheme);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices, u"%s %s: active power scheme %u",
              TraceInstanceName(this), TraceName(this), scheme);
    if (scheme != sc_powerSchemeUnknown) {
        RunCallbacks(scheme);
    }
}

OsActivePowerScheme::CallbackList* OsActivePowerScheme::CallbacksOf(ULONG scheme)
{
    // Any value other than the three known schemes gives null. Register and RunCallbacks are only
    // reached with the three known values.
    switch (scheme) {
    case sc_powerSchemeMaxPowerSavings:
        return &m_maxPowerCallbacks;
    case sc_powerSchemeTypicalPowerSavings:
        return &m_typicalPowerCallbacks;
    case sc_powerSchemeMinPowerSavings:
        return &m_minPowerCallbacks;
    default:
        return nullptr;
    }
}

// The lists only grow while the object lives, so the entries counted under
// the lock stay where they are; each is copied under the lock and called
// without it. A callback registered meanwhile waits for the next change.
void OsActivePowerScheme::RunCallbacks(ULONG scheme)
{
    // Before Initialize there is no lock and nothing can be registered.
    if (!m_callbacksLock) {
        return;
    }
    SIZE_T count;
    CallbackList::Node* node;
    {
        LockHolder holder(m_callbacksLock);
        CallbackList* list = CallbacksOf(scheme);
        // The count is taken once. With 3 entries, a fourth registered during the first invoke
        // leaves the loop at 3, and the fourth waits for the next change.
        count = list->GetCount();
        node = list->GetFirst();
    }
    for (SIZE_T index = 0; index < count; ++index) {
        kstd::SharedPointer<kstd::Callback<void()>> callback;
        {
            LockHolder holder(m_callbacksLock);
            // The first pass uses the node read above. Each later pass steps once, under the lock,
            // from the node of the pass before.
            if (index != 0) {
                node = node->GetNext();
            }
            callback = node->GetValue();
        }
        // The call runs without the lock, so a callback may itself call Register, which takes the
        // same lock.
        callback->Invoke();
    }
}

}  // namespace os_services
