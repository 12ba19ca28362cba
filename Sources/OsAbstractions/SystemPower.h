#pragma once
// The device's power policy towards the framework: the idle settings in the
// working state (idle time-out, wake from S0, D3cold allowed or not), the
// system power action under way, and the power references that keep the
// device out of idle (made by its idle power object). A member of the OS
// resources aggregate, which initializes it when the device is set up.
//
// The idle settings are assigned at PASSIVE_LEVEL; GetPowerAction and GetPower
// run at passive or dispatch level.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/StringAttribute.h"
#include "OsAbstractions/IdlePower.h"
#include "OsAbstractions/PowerResource.h"
#include "OsAbstractions/SystemPowerInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// "None", "Sleep", "Hibernate", "Shutdown", "Restart"; "Other" for 5 and any other value.
kstd::WString SystemPowerActionToString(SystemPowerAction action);

// Tree node "System Power", dumpable.
class SystemPower final : public ObjectTreeNode, public SystemPowerInterface {
public:
    explicit SystemPower(ObjectTreeNode* parent);
    ~SystemPower() override;

    NTSTATUS Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory) override;
    NTSTATUS EnableD3ColdInS0Idle() override;
    NTSTATUS DisableD3ColdInS0Idle() override;
    NTSTATUS ConfigureIdleSettings(ULONG idleTimeoutMs, bool d3ColdSupported) override;
    SystemPowerAction GetPowerAction() override;
    kstd::SharedPointer<PowerResource> GetPower(const kstd::WString& name) override;

    // Assigns the framework's S0 idle settings: wake from S0, the default
    // device state, the time-out as a hint to the system-managed time-out,
    // D3cold excluded unless allowed. A platform that cannot idle in S0 is no
    // error (state "Not supported by platform", STATUS_SUCCESS); any other
    // refusal gives "Configuration error" and its status.
    _Must_inspect_result_ NTSTATUS AssignS0IdleSettings(ULONG idleTimeoutMs, bool d3ColdAllowed);

    // "m_idleTimeoutMs", "m_D3coldSupported" and both states, one per line.
    void Dump(DumpWriter& writer) override;

    const kstd::WString& GetIdleSettingsState() const { return m_idleSettingsState.GetValue(); }
    const kstd::WString& GetState() const { return m_state.GetValue(); }
    const kstd::SharedPointer<IdlePower>& GetIdlePower() const { return m_idlePower; }

private:
    kstd::ClassSignature<0x89> m_classSignature;
    kstd::SharedPointer<IdlePower> m_idlePower;
    StringAttribute m_idleSettingsState;
    StringAttribute m_state;
    ULONG m_idleTimeoutMs = 0;
    bool m_D3coldSupported = false;
    WDFDEVICE m_device = nullptr;
};

}  // namespace os_resources
