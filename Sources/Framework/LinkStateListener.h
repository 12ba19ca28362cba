#pragma once
// How the link relay hands a link event to the adapter side: the adapter's
// link object implements it, reads the link from the hardware and reports it.
// Both operations are called in the interrupt DPC at DISPATCH_LEVEL, one at a
// time, and must not block.
class LinkStateListener {
public:
    virtual ~LinkStateListener() = default;

    // The link may have changed: read it and report it.
    virtual void IndicateLinkState() = 0;
    // Report an unknown link state.
    virtual void IndicateLinkStateUnknown() = 0;

protected:
    LinkStateListener() = default;
    LinkStateListener(const LinkStateListener&) = delete;
    LinkStateListener& operator=(const LinkStateListener&) = delete;
};
