#pragma once
// The link relay: connects the hardware side of the link to the adapter side.
//
// Bound, it is one of the hardware link's link-state callbacks; every link
// event the hardware link dispatches (in the interrupt DPC, at DISPATCH_LEVEL)
// reaches EvtLinkStateChanged, which hands it to the listener, the adapter's
// link object. The relay keeps no link state and takes no lock; it does not
// serialise what it hands on. It must be bound before the link cause is
// enabled: neither relaying operation looks at the listener.
#include "Framework/LinkInterface.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// Tree node "Link", not dumpable.
class Link : public ObjectTreeNode, public LinkInterface {
public:
    explicit Link(ObjectTreeNode* parent);
    ~Link() override;

    // The callback registered with the hardware link. Reached through a member
    // callback that calls this virtual operation, so a derived relay may
    // replace it. Interrupt DPC.
    virtual void EvtLinkStateChanged();

    NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                  kstd::SharedPointer<LinkStateListener> listener) override;
    void Unbind() override;
    void IndicateLinkState() override;

private:
    using LinkStateChangedMemberCallback = kstd::MemberCallback<Link, void()>;

    kstd::ClassSignature<0x36> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<LinkStateListener> m_listener;
    // The callback the hardware link holds; unbound to cut the relay off.
    kstd::SharedPointer<LinkStateChangedMemberCallback> m_linkStateChangedCallback;
};

}  // namespace framework
