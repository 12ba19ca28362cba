#pragma once
// The link relay as the device's set-up code and the adapter see it.
#include "Framework/LinkStateListener.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

class LinkInterface {
public:
    virtual ~LinkInterface() = default;

    // Keeps both references and registers the relay's link-state callback with
    // the hardware link. Empty references are reported and refused with
    // STATUS_INVALID_PARAMETER; a callback that cannot be made or registered
    // leaves the relay unbound. A relay bound already is unbound first.
    // PASSIVE_LEVEL, before the link interrupt is enabled.
    _Must_inspect_result_ virtual NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                                                kstd::SharedPointer<LinkStateListener> listener) = 0;
    // Undoes Bind: a link event that still arrives reaches nobody, and both
    // references are released. Harmless when not bound.
    virtual void Unbind() = 0;
    // Asks the listener to report the current state (when the adapter starts,
    // for example). Only while bound.
    virtual void IndicateLinkState() = 0;

protected:
    LinkInterface() = default;
    LinkInterface(const LinkInterface&) = delete;
    LinkInterface& operator=(const LinkInterface&) = delete;
};

}  // namespace framework
