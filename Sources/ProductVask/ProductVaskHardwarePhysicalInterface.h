#pragma once
// The physical interface: when the manageability firmware is active and the
// link is up, the firmware moves the PCIe interface at power-up, and the
// driver waits for it (until bit 11 of the extended control register 0x18
// reads 0, at most a second) before it goes on. How long each wait took goes
// into a histogram of milliseconds.
//
// The wait is asked for by the "EnableWaitForManageabilityToMoveToPcie"
// keyword, read at binding (its default is false: a device waits only when
// asked to). It busy-waits in 32 ms steps, without a lock, and reads 0x18
// straight through the mapped window: Configure runs only while it is mapped.
//
// Construct, Bind, Configure.
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/Histogram.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask Physical Interface".
class ProductVaskHardwarePhysicalInterface final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwarePhysicalInterface(ObjectTreeNode* parent);
    ~ProductVaskHardwarePhysicalInterface() override;

    // All three are required (an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER); makes the wait histogram (STATUS_NO_MEMORY)
    // and reads the keyword into m_enableWaitForMngToMoveToPcieRegKey.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                        kstd::SharedPointer<hardware_abstraction::HardwareLink> link,
                                        kstd::SharedPointer<ManageabilityInterface> manageability);

    // Waits only when asked by the keyword, with the firmware active and the
    // link up; the wait's status is not examined.
    void Configure();
    // STATUS_SUCCESS once bit 11 of 0x18 reads 0 (one sample of the elapsed
    // milliseconds added), STATUS_DEVICE_NOT_READY when it is still set after 1000 ms.
    _Must_inspect_result_ NTSTATUS WaitForManageabilityToMovePcie();

    // "m_enableWaitForMngToMoveToPcieRegKey".
    void Dump(DumpWriter& writer) override;

    bool IsWaitEnabled() const { return m_enableWaitForMngToMoveToPcieRegKey != FALSE; }
    const kstd::SharedPointer<common_services::Histogram>& GetWaitHistogram() const { return m_waitHistogram; }

private:
    kstd::ClassSignature<0xD0> m_classSignature;
    // Until binding reads the keyword; a device that was never bound never waits.
    BOOLEAN m_enableWaitForMngToMoveToPcieRegKey = TRUE;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_link;
    kstd::SharedPointer<ManageabilityInterface> m_manageability;
    kstd::SharedPointer<common_services::Histogram> m_waitHistogram;
};

}  // namespace product_vask
