#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareAbstraction

#include "ProductVask/ProductVaskHardwareAbstraction.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

constexpr ULONG sc_macAddressBlockTag = kstd::MakePoolTag("0161");

}  // namespace

hardware_abstraction::HardwareCapabilities ProductVaskHardwareAbstraction::DefaultCapabilities()
{
    hardware_abstraction::HardwareCapabilities capabilities{};
    capabilities.surpriseRemovalSupported = false;
    capabilities.d3ColdSupported = false;
    capabilities.maxLinkSpeed = 1000000000;
    capabilities.numTxQueues = 1;
    capabilities.maxTxFragments = 1;
    capabilities.numRxQueues = 2;
    capabilities.txBufferFragmentAlignment = 16;
    capabilities.rxBufferFragmentAlignment = 16;
    capabilities.txChecksum = {1, 1, 1, 1, 1, 1, 1};
    capabilities.rxChecksum = {1, 1, 1};
    capabilities.segmentation = {1, 1, 1, 1, 1, 1, 0};
    capabilities.l4HeaderOffsetLimit = 0;
    capabilities.maxOffloadSize = 64240;
    capabilities.minSegmentCount = 2;
    return capabilities;
}

ProductVaskHardwareAbstraction::ProductVaskHardwareAbstraction(ObjectTreeNode* parent)
    : HardwareAbstraction(kstd::WString(u"Vas Hardware Abstraction"), parent, DefaultCapabilities())
{
}

// The components go before the base, last made first.
ProductVaskHardwareAbstraction::~ProductVaskHardwareAbstraction()
{
    m_macAddress.Reset();
    m_interruptsFactory.Reset();
    m_hardwareLowPowerIdle.Reset();
    m_hardwareMtu.Reset();
    m_hardwareReceiveScaling.Reset();
    m_hardwareRxFilter.Reset();
    m_hardwareLink.Reset();
}

kstd::SharedPointer<hardware_abstraction::HardwareLink> ProductVaskHardwareAbstraction::GetHardwareLink()
{
    return m_hardwareLink;
}

kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> ProductVaskHardwareAbstraction::GetHardwareRxFilter()
{
    return m_hardwareRxFilter;
}

kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling>
ProductVaskHardwareAbstraction::GetHardwareReceiveScaling()
{
    return m_hardwareReceiveScaling;
}

kstd::SharedPointer<hardware_abstraction::HardwareMtu> ProductVaskHardwareAbstraction::GetHardwareMtu()
{
    return m_hardwareMtu;
}

kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> ProductVaskHardwareAbstraction::GetHardwareLowPowerIdle()
{
    return m_hardwareLowPowerIdle;
}

kstd::SharedPointer<InterruptsFactory> ProductVaskHardwareAbstraction::GetInterruptsFactory()
{
    return m_interruptsFactory;
}

void ProductVaskHardwareAbstraction::SetHardwareLink(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink)
{
    m_hardwareLink = kstd::move(hardwareLink);
}

void ProductVaskHardwareAbstraction::SetHardwareRxFilter(
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> hardwareRxFilter)
{
    m_hardwareRxFilter = kstd::move(hardwareRxFilter);
}

void ProductVaskHardwareAbstraction::SetHardwareReceiveScaling(
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> receiveScaling)
{
    m_hardwareReceiveScaling = kstd::move(receiveScaling);
}

void ProductVaskHardwareAbstraction::SetHardwareMtu(kstd::SharedPointer<hardware_abstraction::HardwareMtu> hardwareMtu)
{
    m_hardwareMtu = kstd::move(hardwareMtu);
}

void ProductVaskHardwareAbstraction::SetHardwareLowPowerIdle(
    kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> lowPowerIdle)
{
    m_hardwareLowPowerIdle = kstd::move(lowPowerIdle);
}

void ProductVaskHardwareAbstraction::SetInterruptsFactory(kstd::SharedPointer<InterruptsFactory> interruptsFactory)
{
    m_interruptsFactory = kstd::move(interruptsFactory);
}

NTSTATUS ProductVaskHardwareAbstraction::GetCurrentMacAddress(hardware_abstraction::MacAddress& macAddress)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_macAddress->GetCurrentMacAddress(macAddress));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareAbstraction::GetPermanentMacAddress(hardware_abstraction::MacAddress& macAddress)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_macAddress->GetPermanentMacAddress(macAddress));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareAbstraction::CreateMacAddress(
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor, kstd::SharedPointer<Phy> phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareAbstraction::CreateMacAddress");
    auto macAddress = kstd::MakeShared<ProductVaskHardwareMacAddress>(sc_macAddressBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INSUFFICIENT_RESOURCES, macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, macAddress->Bind(kstd::move(mmioAccessor), kstd::move(phy)));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, macAddress->LoadAddresses());
    m_macAddress = kstd::move(macAddress);
    return STATUS_SUCCESS;
}

}  // namespace product_vask
