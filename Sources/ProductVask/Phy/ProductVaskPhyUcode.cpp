// Holds the proxy microcode image and loads it into the hardware by one of two routes. One route
// writes one word per register into the PHY's page 802. The other writes 32-bit word pairs into
// the MAC's transmit packet buffer, followed by a length word, at a base derived from the
// packet-buffer allocation. It also turns packet-buffer ECC off and on: PBECCSTS bit 16 changes
// first, then device-control bit 19 through the shared register wrapper. Bind must supply the PHY
// accessor, the register window and the device-control wrapper; until then the hardware operations
// return STATUS_INVALID_DEVICE_STATE.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyUcode

#include "ProductVask/Phy/ProductVaskPhyUcode.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

// The array is wrapped in a struct so that a constexpr function can build the whole image and
// return it by value.
struct UcodeImage {
    UINT16 words[ProductVaskPhyUcode::sc_proxyUcodeWords];
};

// The microcode of the PHY in use is supplied with the PHY's firmware
// release; until it is, this build carries a placeholder of the image's size
// and layout so that both load paths move the full image.
constexpr UcodeImage MakePlaceholderImage()
{
    // Value-initialised so that every word is defined during constant evaluation before the loop
    // fills all sc_proxyUcodeWords entries.
    UcodeImage image{};
    for (ULONG i = 0; i < ProductVaskPhyUcode::sc_proxyUcodeWords; ++i) {
        image.words[i] = static_cast<UINT16>((i * 0x9E3Bu + 0x1D2Cu) & 0xFFFFu);
    }
    return image;
}

constexpr UcodeImage sc_proxyUcodeImage = MakePlaceholderImage();
// Both load paths read the image through this reference, whose array bound is sc_proxyUcodeWords.
constexpr const UINT16 (&sc_proxyUcodezeltPhy)[ProductVaskPhyUcode::sc_proxyUcodeWords] = sc_proxyUcodeImage.words;

}  // namespace

ProductVaskPhyUcode::ProductVaskPhyUcode(ObjectTreeNode* parent) : ObjectTreeNode(u"PHY microcode", parent, false, 1000)
{
}

ProductVaskPhyUcode::~ProductVaskPhyUcode() = default;

UINT16 ProductVaskPhyUcode::GetImageWord(ULONG index)
{
    // An index past the image reads as 0 instead of reading beyond the array.
    return index < sc_proxyUcodeWords ? sc_proxyUcodezeltPhy[index] : 0;
}

NTSTATUS ProductVaskPhyUcode::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                   kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                   kstd::SharedPointer<hardware_abstraction::RegisterWrapper> deviceControlRegister)
{
    // All three references are checked before any is stored, so a failed Bind leaves an earlier
    // binding untouched.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, deviceControlRegister);
    m_phyAccessor = kstd::move(phyAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_deviceControlRegister = kstd::move(deviceControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyUcode::DisableEcc()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyUcode::DisableEcc");
    if (!m_mmioAccessor || !m_deviceControlRegister) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The packet-buffer ECC bit is cleared first. If that fails, the method returns before device
    // control is touched.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->UnsetMaskSafe(VASK_PBECCSTS, (1 << 16)));
    // Device control is changed by other components too: one change under its lock.
    return m_deviceControlRegister->Change(
        (1 << 19), 0, REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->UnsetMaskSafe(VASK_CTRL, (1 << 19))));
}

NTSTATUS ProductVaskPhyUcode::EnableEcc()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyUcode::EnableEcc");
    if (!m_mmioAccessor || !m_deviceControlRegister) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Enabling uses the same order as disabling: the packet-buffer ECC bit first, then
    // device-control bit 19 with new value bit 19.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_PBECCSTS, (1 << 16)));
    // Device control is changed by other components too: one change under its lock.
    return m_deviceControlRegister->Change(
        (1 << 19), (1 << 19), REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_CTRL, (1 << 19))));
}

NTSTATUS ProductVaskPhyUcode::GetMicroCodeBaseAddressTxPacketBuffer(ULONG& baseAddress)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyUcode::GetMicroCodeBaseAddressTxPacketBuffer");
    // Zeroed first so that a caller sees 0 on every failure path.
    baseAddress = 0;
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG pbaValue = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_PBA, pbaValue));
    // The PBA's low 16 bits are a share in KB. Adding 0x40 and shifting by 10 gives bytes: a share
    // of 8 yields (8 + 64) << 10 = 0x12000.
    baseAddress = ((pbaValue & 0xFFFF) + 0x40) << 10;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyUcode::WriteMicroCodeToTxPacketBuffer()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyUcode::WriteMicroCodeToTxPacketBuffer");
    ULONG baseAddress = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, GetMicroCodeBaseAddressTxPacketBuffer(baseAddress));
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"microcode base 0x%X", baseAddress);
    // The base comes from the hardware: a share the window cannot hold would
    // put the image and its length word outside the registers.
    const ULONG64 end = ULONG64(baseAddress) + sc_proxyUcodeLengthOffset + sizeof(ULONG);
    if (end > m_mmioAccessor->GetLength()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"microcode base 0x%X does not fit the register window of 0x%X bytes", baseAddress,
                  m_mmioAccessor->GetLength());
        return STATUS_DEVICE_DATA_ERROR;
    }
    // Words are packed in pairs, low word first: 0x1111 then 0x2222 becomes 0x22221111, written as
    // element i/2 of the array at the base.
    for (ULONG i = 0; i < sc_proxyUcodeWords; i += 2) {
        const ULONG value = ULONG(sc_proxyUcodezeltPhy[i]) | (ULONG(sc_proxyUcodezeltPhy[i + 1]) << 16);
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterArraySafe(baseAddress, i/2, value));
    }
    // The length word is written only after the whole image has been written.
    const ULONG value = sc_proxyUcodeLengthWord;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_mmioAccessor->WriteRegisterSafe(baseAddress + sc_proxyUcodeLengthOffset, value));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyUcode::WriteMicroCodeToPhyRegisters()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyUcode::WriteMicroCodeToPhyRegisters");
    if (!m_phyAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Page 802 is selected once, and each word is written while that page stays loaded.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->SetPhyPage(802));
    // Word i goes to register i of page 802. For i = 40 the full offset is 8 | (802 << 5) | (32 <<
    // 16).
    for (ULONG i = 0; i < sc_proxyUcodeWords; ++i) {
        // The full offset reads as the hardware's documentation writes it, with a signed ~0x1F.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                              m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(802, i), sc_proxyUcodezeltPhy[i]));
#pragma GCC diagnostic pop
    }
    // Page 800 is restored only after every word succeeded. A failed write returns earlier, with
    // page 802 still selected.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->SetPhyPage(800));
    return STATUS_SUCCESS;
}

}  // namespace product_vask
