/*
 * Checks the factory record before any component is built: the eight members are tested one by one
 * in a fixed order, and the first empty one is traced and refused, so later members are not
 * checked.
 */
#include "Framework/DeviceContextFactories.h"

#include "ObjectTree/TraceFlags.h"

namespace framework {

namespace {

// Every refusal goes through here, so each empty member gives the same STATUS_INVALID_PARAMETER
// and an error trace naming that member.
NTSTATUS RefuseEmptyMember(const WCHAR* memberName)
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"DeviceContextFactories: %s is empty",
              memberName);
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

DeviceContextFactories::~DeviceContextFactories() = default;

NTSTATUS DeviceContextFactories::Validate(const DeviceContextFactories& factories)
{
    if (!factories.m_osServicesFactory) {
        return RefuseEmptyMember(u"m_osServicesFactory");
    }
    if (!factories.m_osResourcesFactory) {
        return RefuseEmptyMember(u"m_osResourcesFactory");
    }
    if (!factories.m_hardwareAbstractionFactory) {
        return RefuseEmptyMember(u"m_hardwareAbstractionFactory");
    }
    if (!factories.m_netAdapterFactory) {
        return RefuseEmptyMember(u"m_netAdapterFactory");
    }
    if (!factories.m_registryTables) {
        return RefuseEmptyMember(u"m_registryTables");
    }
    if (!factories.m_linkFactory) {
        return RefuseEmptyMember(u"m_linkFactory");
    }
    // The exit flows before the entry flows.
    if (!factories.m_d0ExitFlowsFactory) {
        return RefuseEmptyMember(u"m_d0ExitFlowsFactory");
    }
    if (!factories.m_d0EntryFlowsFactory) {
        return RefuseEmptyMember(u"m_d0EntryFlowsFactory");
    }
    // Reached only when all eight members are set.
    return STATUS_SUCCESS;
}

}  // namespace framework
