#pragma once
// The proxy (ARP and neighbour-solicitation answering) microcode and its two
// ways into the hardware: word by word into PHY page 802, or as 32-bit words
// into the transmit packet buffer, followed by a length word, for the
// manageability firmware. Also switches the packet-buffer ECC around the
// second way. No state besides its two references; no lock: the PHY load runs
// inside its caller's hold of the PHY ownership flag with the wake-up page open.
#include "ObjectTree/ObjectTreeNode.h"
#include "HardwareAbstraction/RegisterWrapper.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "PHY microcode", not dumpable, a child of the PHY object.
class ProductVaskPhyUcode final : public ObjectTreeNode {
public:
    // Words of the image; word i is register i of page 802.
    static constexpr ULONG sc_proxyUcodeWords = 1382;
    // Byte offset of the length word from the start of the microcode in the packet buffer.
    static constexpr ULONG sc_proxyUcodeLengthOffset = 0xC00;
    // 0x5555 and the image's size in bytes.
    static constexpr ULONG sc_proxyUcodeLengthWord = 0x55550ACC;

    explicit ProductVaskPhyUcode(ObjectTreeNode* parent);
    ~ProductVaskPhyUcode() override;

    // Empty references are reported and refused with STATUS_INVALID_PARAMETER.
    // The ECC switch of device control goes through the shared register.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                        kstd::SharedPointer<hardware_abstraction::RegisterWrapper> deviceControlRegister);

    _Must_inspect_result_ NTSTATUS DisableEcc();
    _Must_inspect_result_ NTSTATUS EnableEcc();
    // ((receive share in KB) + 64) * 1024; 0 when the allocation register cannot be read.
    _Must_inspect_result_ NTSTATUS GetMicroCodeBaseAddressTxPacketBuffer(ULONG& baseAddress);
    // A base whose microcode and length word would not fit the register window
    // is refused with STATUS_DEVICE_DATA_ERROR before anything is written.
    _Must_inspect_result_ NTSTATUS WriteMicroCodeToTxPacketBuffer();
    // Page 802 word by word, then page 800 selected again. The caller holds the
    // ownership flag and has opened the wake-up page.
    _Must_inspect_result_ NTSTATUS WriteMicroCodeToPhyRegisters();

    static UINT16 GetImageWord(ULONG index);

private:
    kstd::ClassSignature<0x9E> m_classSignature;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_deviceControlRegister;
};

}  // namespace product_vask
