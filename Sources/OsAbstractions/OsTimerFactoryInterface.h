#pragma once
// Where components get their timers (from the OS services).
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsTimerInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class OsTimerFactoryInterface {
public:
    virtual ~OsTimerFactoryInterface() = default;

    // A new timer named `name` whose callback runs at PASSIVE_LEVEL (it may
    // wait) or at DISPATCH_LEVEL; its tree parent is `parent`, or the factory
    // when `parent` is null. Empty on failure, the reason reported.
    virtual void CreatePassiveLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                         kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                         ObjectTreeNode* parent) = 0;
    virtual void CreateDispatchLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                          kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                          ObjectTreeNode* parent) = 0;

protected:
    OsTimerFactoryInterface() = default;
    OsTimerFactoryInterface(const OsTimerFactoryInterface&) = delete;
    OsTimerFactoryInterface& operator=(const OsTimerFactoryInterface&) = delete;
};

}  // namespace os_services
