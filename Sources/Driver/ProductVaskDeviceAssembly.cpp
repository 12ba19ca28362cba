#define SOURCE_FILE_NUMBER SourceFileProductVaskDeviceAssembly

#include "Driver/ProductVaskDeviceAssembly.h"

#include "NetAdapter/NetAdapterHardwareConfigurationFactory.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;
// Control-block tag of the assembly.
constexpr ULONG sc_assemblyTag = kstd::MakePoolTag("0246");

// The wake-source event log's names of what the adapter armed.
ULONG ArmedWakeSources(const net_adapter::NetAdapterWolPatterns& wolPatterns)
{
    return (wolPatterns.IsMagicPacketWakeEnabled() ? framework::sc_wakeSourceMagicPacket : 0u) |
           (wolPatterns.IsBitmapPatternsWakeEnabled() ? framework::sc_wakeSourceBitmapPattern : 0u) |
           (wolPatterns.IsLinkStatusChangeWakeEnabled() ? framework::sc_wakeSourceLinkStatusChange : 0u) |
           (wolPatterns.IsPacketFilterWakeEnabled() ? framework::sc_wakeSourcePacketFilter : 0u);
}

}  // namespace

ProductVaskDeviceAssembly::ProductVaskDeviceAssembly(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Device Assembly"), parent, false, sc_importance)
{
}

ProductVaskDeviceAssembly::~ProductVaskDeviceAssembly() = default;

NTSTATUS ProductVaskDeviceAssembly::AssembleDevice(framework::DeviceContext& context)
{
    SCOPED_TRACER(&context, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::AssembleDevice");
    auto assembly = kstd::MakeShared<ProductVaskDeviceAssembly>(sc_assemblyTag, &context);
    RETURN_IF_NULL(&context, TraceFlagDeviceContext, STATUS_NO_MEMORY, assembly);
    // The flows hold the assembly from here on, before anything can fail
    // half-way: the OS resources' handler is first in both, so the register
    // window is mapped before the assembly's prepare hardware and unmapped after
    // its release.
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext,
                          context.GetD0EntryFlows()->AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>(assembly)));
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext,
                          context.GetD0ExitFlows()->AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>(assembly)));
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext, assembly->Assemble(context));
    // Only a whole assembly arms the device for wake.
    context.SetWakeHandler(kstd::SharedPointer<framework::DeviceWakeHandler>(assembly));
    return STATUS_SUCCESS;
}

// ---- Device add ----------------------------------------------------------------------
NTSTATUS ProductVaskDeviceAssembly::Assemble(framework::DeviceContext& context)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::Assemble");
    m_osResources = context.GetOsResources();
    m_hardware = context.GetHardwareAbstraction();
    m_netAdapter = kstd::SharedPointer<net_adapter::NetAdapter>::ConvertFrom(context.GetNetAdapter());
    m_linkRelay = context.GetLink();
    m_wolPatternsEventViewerLogger = context.GetWolPatternsEventViewerLogger();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_osResources);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_hardware);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_netAdapter);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_linkRelay);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_wolPatternsEventViewerLogger);
    // The hardware configuration, from the registry keywords the device
    // context has read into the store; every component shares the one record.
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration;
    {
        net_adapter::NetAdapterHardwareConfigurationFactory configurationFactory(this);
        hardwareConfiguration = configurationFactory.CreateHardwareConfiguration();
    }
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, hardwareConfiguration);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardware->Bind(kstd::move(hardwareConfiguration)));
    // The product first: the adapter's components are bound to the hardware's.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardware->Assemble(context.GetOsServices(), m_osResources));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->Assemble(context));
    return STATUS_SUCCESS;
}

// ---- The hardware and power events -----------------------------------------------------
// The register window is mapped (the OS resources' handler ran first). The
// hardware loads the addresses the adapter's capabilities carry; every
// capability comes before the adapter starts.
NTSTATUS ProductVaskDeviceAssembly::EvtPrepareHardware(WDFCMRESLIST, WDFCMRESLIST)
{
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardware->EvtPrepareHardware());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->EvtPrepareHardware());
    return STATUS_SUCCESS;
}

// The adapter then reports the link the hardware found, through the relay.
NTSTATUS ProductVaskDeviceAssembly::EvtD0Entry(WDF_POWER_DEVICE_STATE)
{
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardware->EvtD0Entry());
    m_linkRelay->IndicateLinkState();
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskDeviceAssembly::EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE)
{
    m_hardware->EvtPostInterruptsEnabled();
    return STATUS_SUCCESS;
}

// The class extension has destroyed the queues before.
NTSTATUS ProductVaskDeviceAssembly::EvtD0Exit(WDF_POWER_DEVICE_STATE) { return m_hardware->EvtD0Exit(); }

// Also after a failed prepare hardware: the adapter stops before the hardware lets its resources go.
void ProductVaskDeviceAssembly::EvtReleaseHardware()
{
    m_netAdapter->EvtReleaseHardware();
    m_hardware->EvtReleaseHardware();
}

// ---- Wake around a sleep ---------------------------------------------------------------
NTSTATUS ProductVaskDeviceAssembly::EvtArmWakeFromSx(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtArmWakeFromSx");
    const kstd::SharedPointer<net_adapter::NetAdapterWolPatterns>& wolPatterns = m_netAdapter->GetWolPatterns();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, wolPatterns->ArmWakeSources(device));
    const ULONG armedSources = ArmedWakeSources(*wolPatterns);
    m_wolPatternsEventViewerLogger->PostWakeSourcesRequested(armedSources);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->ArmProtocolOffloads(device));
    // Armed on the way into a shutdown, the device keeps watching in S5.
    const kstd::SharedPointer<os_resources::SystemPowerInterface> systemPower = m_osResources->GetSystemPower();
    if (systemPower && systemPower->GetPowerAction() == os_resources::SystemPowerActionShutdown) {
        m_wolPatternsEventViewerLogger->PostWakeSourcesArmedForS5(armedSources);
    }
    return STATUS_SUCCESS;
}

void ProductVaskDeviceAssembly::EvtDisarmWakeFromSx(WDFDEVICE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtDisarmWakeFromSx");
    m_netAdapter->GetWolPatterns()->DisarmWakeSources();
    m_netAdapter->DisarmProtocolOffloads();
}

void ProductVaskDeviceAssembly::EvtWakeFromSxTriggered(WDFDEVICE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtWakeFromSxTriggered");
    m_wolPatternsEventViewerLogger->PostWakeTrigger(m_hardware->GetLastWakeReason());
}

}  // namespace product_vask
