#pragma once
// The base of the link component: the one place through which every change of
// the physical link reaches the rest of the driver.
//
// The product link reads the link from the controller (slots 1 to 4) and calls
// DispatchLinkStateChanged from the interrupt DPC when the controller signals
// a link change; every registered callback is then called, in registration
// order. The link relay is such a callback and hands the event on to the
// adapter's link object, which reads the new state with GetConnectionInfo.
//
// The callback list has no lock: callbacks are registered while the device is
// set up, before the link interrupt is enabled, and the DPC only reads the
// list. So every callback runs at DISPATCH_LEVEL and must not block. The
// pause-function type and the auto-negotiation flags follow the configured
// flow control, which Bind provides.
#include "HardwareAbstraction/ConnectionInfo.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributeSink;
class DumpWriter;

namespace hardware_abstraction {

using LinkStateChangedCallback = kstd::Callback<void()>;

class HardwareLink : public ObjectTreeNode {
public:
    HardwareLink(const kstd::WString& name, ObjectTreeNode* parent);
    ~HardwareLink() override;

    // Keeps the shared configuration; an empty one is reported and refused.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<HardwareConfiguration> hardwareConfiguration);

    // The link interface. Connect state and duplex take the values of ConnectionInfo.
    virtual UINT32 GetLinkStatus() = 0;
    // Bits per second.
    virtual UINT64 GetLinkSpeed() = 0;
    virtual UINT32 GetLinkDuplex() = 0;
    // Fills a zeroed record: connect state, speed and duplex from slots 1 to
    // 3, then SetAutoNegotiationFlags, then SetPauseFunctionType.
    virtual void GetConnectionInfo(ConnectionInfo& info) = 0;
    // Connect state, speed and duplex of one moment. The base takes them from
    // slots 1 to 3; a link that can read all three at once does so.
    virtual void ReadLinkState(ConnectionInfo& info);
    // Appends the callback; the same callback may be registered twice and is
    // then called twice. STATUS_INVALID_PARAMETER for an empty callback,
    // STATUS_NO_MEMORY when it cannot be listed; the list is then unchanged.
    _Must_inspect_result_ virtual NTSTATUS RegisterLinkStateChangedCallback(
        kstd::SharedPointer<LinkStateChangedCallback> callback);

    // Calls every registered callback, first registered first. Interrupt DPC.
    void DispatchLinkStateChanged();

    // ORs in speeds and duplex negotiated, and pause functions negotiated
    // unless flow control is disabled; other bits are left as they are.
    void SetAutoNegotiationFlags(ConnectionInfo& info);
    // Flow control 0, 1, 2, 3 give none, send only, receive only, send and
    // receive; anything else (or no configuration yet) gives unknown.
    void SetPauseFunctionType(ConnectionInfo& info);

    // "ConnectionState", "LinkSpeed" and "DuplexState" of the current link.
    void ExportAttributes(AttributeSink& sink) override;
    // "Connection State: ", "\nLink Speed: ", "\nDuplex State: " and a new line.
    void Dump(DumpWriter& writer) override;

protected:
    kstd::SharedPointer<HardwareConfiguration> m_hardwareConfiguration;

private:
    kstd::ClassSignature<0x32> m_classSignature;
    kstd::List<kstd::SharedPointer<LinkStateChangedCallback>> m_linkStateChangedCallbacks;
};

}  // namespace hardware_abstraction
