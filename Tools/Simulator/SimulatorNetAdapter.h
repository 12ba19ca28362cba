#pragma once
// The simulator's network adapter, until the adapter layer exists: a node
// "Net Adapter" with one child, the adapter's link object "Net Adapter Link".
// The link object is the link relay's listener: it reads the hardware link,
// reports a change as the class extension would be told (printed), and hands
// it to the link event-log writer.
#include <cstdio>

#include "Framework/LinkEventViewerLogger.h"
#include "Framework/LinkStateListener.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "StandardLibrary/SharedPointer.h"

namespace simulator {

class SimulatorNetAdapterLink final : public ObjectTreeNode, public LinkStateListener {
public:
    explicit SimulatorNetAdapterLink(ObjectTreeNode* parent);
    ~SimulatorNetAdapterLink() override;

    void Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
              kstd::SharedPointer<framework::LinkEventViewerLogger> linkEventLogger);

    void IndicateLinkState() override;
    void IndicateLinkStateUnknown() override;

private:
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<framework::LinkEventViewerLogger> m_linkEventLogger;
    UINT32 m_lastState = 0;
    UINT64 m_lastSpeed = 0;
    UINT32 m_lastDuplex = 0;
};

class SimulatorNetAdapter final : public ObjectTreeNode {
public:
    explicit SimulatorNetAdapter(ObjectTreeNode* parent);
    ~SimulatorNetAdapter() override;

    // Makes the link object; empty when it cannot be made.
    kstd::SharedPointer<SimulatorNetAdapterLink> CreateLink();

private:
    kstd::SharedPointer<SimulatorNetAdapterLink> m_link;
};

}  // namespace simulator
