// Relays link-state events from a hardware link to a listener. Bind registers a member callback
// bound to EvtLinkStateChanged with the hardware link and keeps both ends. Unbind, which the
// destructor also runs, unbinds that callback so the hardware link's retained reference stops
// reaching this object.
#define SOURCE_FILE_NUMBER SourceFileLink

#include "Framework/Link.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

Link::Link(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Link"), parent, false, 1000)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::Link::Link");
}

Link::~Link()
{
    // Unbinding here keeps the hardware link's retained callback from calling into a destroyed
    // relay.
    Unbind();
}

void Link::EvtLinkStateChanged()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION, u"framework::Link::EvtLinkStateChanged");
    m_listener->IndicateLinkState();
}

void Link::IndicateLinkState()
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::Link::IndicateLinkState");
    // The same hand-off as the link callback, asked for by a caller instead of by the hardware
    // link.
    m_listener->IndicateLinkState();
}

NTSTATUS Link::Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                    kstd::SharedPointer<LinkStateListener> listener)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::Link::Bind");
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, hardwareLink);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, listener);
    // Any earlier binding is cut first, and it stays cut even if this Bind fails.
    Unbind();
    kstd::SharedPointer<LinkStateChangedMemberCallback> callback =
        kstd::MakeMemberCallback(this, &Link::EvtLinkStateChanged);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, callback);
    // The listener is in place before the hardware link can call.
    m_listener = kstd::move(listener);
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagFramework, status,
                    hardwareLink->RegisterLinkStateChangedCallback(
                        kstd::SharedPointer<hardware_abstraction::LinkStateChangedCallback>(callback)))) {
        // On failure nothing is kept, and the unbound callback can no longer reach this relay,
        // whatever the hardware link did with it.
        callback->Unbind();
        m_listener.Reset();
        return status;
    }
    m_hardwareLink = kstd::move(hardwareLink);
    m_linkStateChangedCallback = kstd::move(callback);
    return STATUS_SUCCESS;
}

void Link::Unbind()
{
    if (m_linkStateChangedCallback) {
        // The hardware link keeps its reference; from now on it calls nothing.
        m_linkStateChangedCallback->Unbind();
        m_linkStateChangedCallback.Reset();
    }
    m_listener.Reset();
    m_hardwareLink.Reset();
}

}  // namespace framework
