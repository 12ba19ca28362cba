#pragma once
// Whether the manageability firmware shares the controller, and who wants to
// hear when that changes. The receive filter and the PHY choose their
// strategies by it.
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Called, without arguments, every time the manageability state changes.
using ManageabilityStateChangedCallback = kstd::Callback<void()>;

class ManageabilityInterface {
public:
    virtual ~ManageabilityInterface() = default;

    // Appends the callback; it stays registered for the object's lifetime.
    _Must_inspect_result_ virtual NTSTATUS RegisterStateChangedCallback(
        kstd::SharedPointer<ManageabilityStateChangedCallback>&& callback) = 0;
    // No lock and no register access: any context.
    virtual bool IsManageabilityActive() = 0;

protected:
    ManageabilityInterface() = default;
    ManageabilityInterface(const ManageabilityInterface&) = delete;
    ManageabilityInterface& operator=(const ManageabilityInterface&) = delete;
};

}  // namespace product_vask
