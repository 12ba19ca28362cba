#pragma once
// The factories the device context builds its components with, and the
// registry keyword tables. The device-add step makes the record empty (by
// make-shared), fills every member with the product's objects and has it
// validated before anything is created. The record is only read afterwards.
#include "Framework/ComponentFactory.h"
#include "Framework/DeviceD0EntryFlowsInterface.h"
#include "Framework/DeviceD0ExitFlowsInterface.h"
#include "Framework/LinkInterface.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "HardwareAbstraction/RegistryTables.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsResources.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// The network adapter is the adapter layer's; the device context holds it as
// the tree node it is, and the adapter layer's own set-up reaches its interface.
using NetAdapterFactory = ComponentFactory<ObjectTreeNode>;

class DeviceContextFactories {
public:
    DeviceContextFactories() = default;
    virtual ~DeviceContextFactories();

    DeviceContextFactories(const DeviceContextFactories&) = delete;
    DeviceContextFactories& operator=(const DeviceContextFactories&) = delete;

    // STATUS_INVALID_PARAMETER, with an error trace naming it, for the first
    // empty member in the order OS services, OS resources, hardware
    // abstraction, network adapter, registry tables, link, D0 exit flows, D0
    // entry flows; STATUS_SUCCESS when all eight are set.
    _Must_inspect_result_ static NTSTATUS Validate(const DeviceContextFactories& factories);

    kstd::ClassSignature<0x30> m_classSignature;
    kstd::SharedPointer<os_services::OsServicesFactory> m_osServicesFactory;
    kstd::SharedPointer<ComponentFactory<os_resources::OsResourcesInterface>> m_osResourcesFactory;
    kstd::SharedPointer<ComponentFactory<hardware_abstraction::HardwareAbstraction>> m_hardwareAbstractionFactory;
    kstd::SharedPointer<NetAdapterFactory> m_netAdapterFactory;
    kstd::SharedPointer<hardware_abstraction::RegistryTables> m_registryTables;
    kstd::SharedPointer<ComponentFactory<LinkInterface>> m_linkFactory;
    kstd::SharedPointer<ComponentFactory<DeviceD0EntryFlowsInterface>> m_d0EntryFlowsFactory;
    kstd::SharedPointer<ComponentFactory<DeviceD0ExitFlowsInterface>> m_d0ExitFlowsFactory;
};

}  // namespace framework
