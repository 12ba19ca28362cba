#pragma once
// Where components get their DPCs (from the OS services).
#include "OsAbstractions/DeferredProcedureCallInterface.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class DeferredProcedureCallFactoryInterface {
public:
    virtual ~DeferredProcedureCallFactoryInterface() = default;

    // A new DPC, a tree node named `name` under the factory, that runs
    // `callback`; `automaticSerialization` goes to the framework unchanged
    // (serialised with the device's other callbacks). Empty on failure, the
    // reason reported.
    virtual void CreateDeferredProcedureCall(kstd::SharedPointer<DeferredProcedureCallInterface>& dpc,
                                             const kstd::WString& name,
                                             kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                             bool automaticSerialization) = 0;
    // Active processors in all groups.
    virtual ULONG GetProcessorsCount() = 0;

protected:
    DeferredProcedureCallFactoryInterface() = default;
    DeferredProcedureCallFactoryInterface(const DeferredProcedureCallFactoryInterface&) = delete;
    DeferredProcedureCallFactoryInterface& operator=(const DeferredProcedureCallFactoryInterface&) = delete;
};

}  // namespace os_services
