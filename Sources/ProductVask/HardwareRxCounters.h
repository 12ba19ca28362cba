#pragma once
// The controller's receive and error statistics registers as one counter
// group: "Rx Counters", twenty-four counters in the order of the register
// table. Latency tolerance reporting reads "Missed Packets" (0x4010) too,
// through this group's counter: the register clears on every read, and the
// counter's total keeps what either read, for both.
//
// Construct, Bind the accessor (the base's), then AddCounters once during
// set-up; reads, exports, dumps and resets are the base's from then on.
#include "HardwareAbstraction/HardwareCounter.h"
#include "HardwareAbstraction/HardwareCounterGroup.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class HardwareRxCounters final : public HardwareCounterGroup {
public:
    static constexpr SIZE_T sc_counterCount = 24;

    explicit HardwareRxCounters(ObjectTreeNode* parent);
    ~HardwareRxCounters() override;

    // One counter per register of the table, in order. A counter that cannot
    // be made (no accessor, no memory: traced by the base) is left out and the
    // rest are still added.
    virtual void AddCounters();

private:
    kstd::ClassSignature<0x65> m_classSignature;
    // The group's own list stays empty: the counters are the base's.
    kstd::List<kstd::SharedPointer<HardwareCounter>> m_ownCounters;
};

}  // namespace product_vask
