#pragma once
// One framework timer, one-shot, and the callback it runs, as a named tree node
// (not dumpable: the tree dumps skip it; its dump serves whoever prints it).
//
// Made and initialised by the timer factory. The framework timer is a child of
// the device and its context points at this wrapper without a reference, so
// the owner keeps the wrapper alive for as long as the timer can fire; the OS
// services shut it down (Shutdown) before they let go of the device. Start and
// Stop may be called from any thread and from the callback itself; the
// counters change by interlocked operations only.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsTimerInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

// The level a timer's callback runs at.
constexpr ULONG sc_passiveLevelTimer = 0;
constexpr ULONG sc_dispatchLevelTimer = 1;

class OsTimer final : public ObjectTreeNode, public OsTimerInterface {
public:
    OsTimer(const kstd::WString& name, ObjectTreeNode* parent, kstd::SharedPointer<kstd::Callback<void()>>&& callback);
    ~OsTimer() override;

    // Creates the framework timer under `device`; STATUS_INVALID_PARAMETER for
    // a type other than passive (0) or dispatch (1). Called once, by the factory.
    _Must_inspect_result_ NTSTATUS Initialize(ULONG type, WDFDEVICE device);

    bool Start(ULONG timeoutMs) override;
    bool Stop() override;
    bool StopSynchronously() override;

    // From now on Start arms nothing; an armed timer is cancelled and a
    // running callback waited for. PASSIVE_LEVEL, not from the callback.
    void Shutdown();

    // The four counters, one "name = value" line each.
    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;

private:
    static void EvtTimerFunc(WDFTIMER timer);
    bool IsShutDown() { return m_shutDown.CompareExchange(0, 0) != 0; }

    kstd::ClassSignature<0xAB> m_classSignature;
    WDFTIMER m_timer = nullptr;
    kstd::SharedPointer<kstd::Callback<void()>> m_callback;
    kstd::InterlockedULong64 st_startCount;
    kstd::InterlockedULong64 st_expirationCount;
    kstd::InterlockedULong64 st_stopAsyncCount;
    kstd::InterlockedULong64 st_stopStopSynchronouslyCount;
    kstd::InterlockedULong m_shutDown;
};

}  // namespace os_services
