#pragma once
// The "Hardware Capabilities" info node of the hardware abstraction root: the
// capabilities record as text. It points at the record inside the root, which
// outlives it (the root owns this node).
#include "HardwareAbstraction/HardwareCapabilities.h"
#include "ObjectTree/InfoNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

class NamedObject;
class UidGenerator;

namespace hardware_abstraction {

class HardwareCapabilitiesView final : public InfoNode {
public:
    HardwareCapabilitiesView(kstd::SharedPointer<UidGenerator> uidSource, const HardwareCapabilities* capabilities);
    ~HardwareCapabilitiesView() override;

    // Every line of the view as one information message of the hardware area
    // in the owner's recorder log.
    void TraceLines(const NamedObject* owner) const;

protected:
    void DumpContents(DumpWriter& writer) override;

private:
    const HardwareCapabilities* m_capabilities;
};

}  // namespace hardware_abstraction
