#pragma once
// One power reference: while it lives, the device stays out of idle. Made by
// the idle power object for a requester, which keeps it as long as it needs
// the device awake and drops it when done. Acquiring stops the framework's
// idle timer; destroying an acquired reference lets the device idle again and
// tells the idle power object through the released callback. A reference that
// never acquired leaves idle alone when it goes.
//
// Made and destroyed at passive or dispatch level, on any thread.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

class PowerResource;
using PowerResourceReleasedCallback = kstd::Callback<void(PowerResource*)>;

// Tree node "Power Resource (<requester>)", not dumpable.
class PowerResource final : public ObjectTreeNode {
public:
    // Takes the local time as the acquire time.
    PowerResource(const kstd::WString& requester, ObjectTreeNode* parent,
                  kstd::SharedPointer<PowerResourceReleasedCallback> releasedCallback);
    ~PowerResource() override;

    // Keeps the device out of idle (stop idle without waiting for D0). A
    // request the framework answers with STATUS_PENDING has taken the
    // reference (the device is on its way back to D0) and counts as acquired.
    // Any other failure is reported and returned, and nothing is held.
    _Must_inspect_result_ NTSTATUS AcquirePower(WDFDEVICE device);

    // The node name, " Acquired at: " and the acquire time.
    void PrintAcquisition(DumpWriter& writer);

    const kstd::WString& GetAcquireTime() const { return m_acquireTime; }
    bool IsAcquired() const { return m_device != nullptr; }

private:
    kstd::ClassSignature<0xAF> m_classSignature;
    WDFDEVICE m_device = nullptr;
    kstd::WString m_acquireTime;
    kstd::SharedPointer<PowerResourceReleasedCallback> m_releasedCallback;
};

}  // namespace os_resources
