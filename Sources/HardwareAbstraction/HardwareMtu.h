#pragma once
// The base of the MTU component ("Hardware MTU"): the largest frames the
// hardware sends and receives follow the configured jumbo-packet size. The
// product binds the configuration before the first size is asked for and
// programs the packet buffer and receive buffer size from it. No lock: the
// configuration is read-only.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace hardware_abstraction {

class HardwareMtu : public ObjectTreeNode {
public:
    explicit HardwareMtu(ObjectTreeNode* parent);
    ~HardwareMtu() override;

    // The MTU interface, in bytes: the jumbo-packet size plus 8, and the
    // jumbo-packet size itself (0 while no configuration is bound).
    virtual UINT32 GetMaxRxPacketSize();
    virtual UINT32 GetMaxTxPacketSize();

    // "Max transmit packet size: ", "\nMax receive packet size: " and "\n".
    void Dump(DumpWriter& writer) override;

protected:
    kstd::SharedPointer<HardwareConfiguration> m_hardwareConfiguration;

private:
    kstd::ClassSignature<0x99> m_classSignature;
};

}  // namespace hardware_abstraction
