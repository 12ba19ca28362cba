#pragma once
// The MAC, interconnect and PHY settings that frames longer than the standard
// size need, and the standard settings back. Each sequence leaves the same
// values however often it runs; bit 14 of 769.20 is set only while one runs.
//
// Enabling first copies the station address into the wake-up page and gives
// the MAC the address's CRC, taking the PHY ownership for each of those steps
// (the firmware may use the PHY between them), then holds it for the rest.
// Disabling holds it for the whole sequence. The CRC-strip bit is set and
// cleared by the receive control register's Change, reported as this step,
// under the lock the other components that change it rely on.
// Reports go to the PHY object's log.
#include "HardwareAbstraction/MacAddress.h"
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskPhy;

// Tree node "PHY jumbo workaround", not dumpable, a child of the PHY object.
class ProductVaskPhyJumboWorkaround final : public ObjectTreeNode {
public:
    explicit ProductVaskPhyJumboWorkaround(ProductVaskPhy& phy);
    ~ProductVaskPhyJumboWorkaround() override;

    // The PHY accessor and the register window; an empty one is reported and
    // refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor);
    // The receive control register (its owner, over the same window), bound
    // once it exists; until then both sequences give
    // STATUS_INVALID_DEVICE_STATE before touching anything.
    _Must_inspect_result_ NTSTATUS BindReceiveControlRegister(
        kstd::SharedPointer<hardware_abstraction::RegisterWrapper> receiveControlRegister);

    _Must_inspect_result_ NTSTATUS JumboWorkaroundEnable();
    _Must_inspect_result_ NTSTATUS JumboWorkaroundDisable();

    // The Ethernet frame check sequence over the six address bytes, computed bit by bit.
    static UINT32 CalculateRxDaCrc(const hardware_abstraction::MacAddress& address);

private:
    // The PHY's own guarded operations, through its interface.
    NTSTATUS ReadPhy(UINT32 fullOffset, UINT16& value);
    NTSTATUS WritePhy(UINT32 fullOffset, UINT16 value);
    NTSTATUS CopyMacToPhy();
    NTSTATUS CheckBound();

    kstd::ClassSignature<0xE7> m_classSignature;
    ProductVaskPhy& m_phy;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_receiveControlRegister;
};

}  // namespace product_vask
