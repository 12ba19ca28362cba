// Keeps the adapter's segmentation offload (GSO) state. SetCapabilities advertises to NetAdapterCx
// the layer-3 and layer-4 segmentation the hardware supports, and records this object in the
// adapter context so the static EvtSetGso can reach it. When the class extension changes the
// enables, EvtSetGso builds a SegmentationOffloadConfiguration, and SetConfiguration stores it and
// passes it to the registered callbacks. Reads, registration, unregistration and invocation all
// take m_lock, so every callback change is ordered against configuration changes. Initialize runs
// at PASSIVE_LEVEL and hands the OS services and the lock to the shared offload_callbacks helpers.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterSegmentationOffload

#include "NetAdapter/NetAdapterSegmentationOffload.h"

#include "NetAdapter/DumpEnable.h"
#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/OffloadCallbackList.h"
#include "NetAdapter/OffloadFlags.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/ScopedTracer.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

}  // namespace

NetAdapterSegmentationOffload::NetAdapterSegmentationOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter segmentation offload (GSO)"), parent, true, sc_importance)
{
}

NetAdapterSegmentationOffload::~NetAdapterSegmentationOffload()
{
    // The callback list is emptied from the front, one entry at a time, before the lock and the OS
    // services are reset.
    while (m_callbacks.GetCount() != 0) {
        m_callbacks.Erase(m_callbacks.GetFirst());
    }
    m_lock.Reset();
    m_osServices.Reset();
}

SegmentationOffloadConfiguration NetAdapterSegmentationOffload::GetConfiguration()
{
    LockHolder holder(m_lock);
    return m_configuration;
}

NTSTATUS NetAdapterSegmentationOffload::RegisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    // The current configuration goes to the helper under the same hold of the lock, so a
    // registration cannot interleave with a concurrent SetConfiguration.
    return offload_callbacks::Register(this, holder, m_callbacks, kstd::move(callback), m_configuration);
}

void NetAdapterSegmentationOffload::UnregisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_callbacks, kstd::move(callback));
}

NTSTATUS NetAdapterSegmentationOffload::Initialize(kstd::SharedPointer<os_services::OsServices> osServices)
{
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterSegmentationOffload::Initialize");
    return offload_callbacks::Initialize(this, kstd::move(osServices), m_osServices, m_lock);
}

NTSTATUS NetAdapterSegmentationOffload::SetCapabilities(NETADAPTER adapter,
                                                        const hardware_abstraction::HardwareCapabilities& capabilities)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterSegmentationOffload::SetCapabilities");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, context);
    // The raw pointer is stored even when no GSO capabilities are advertised below. EvtSetGso
    // finds this object through it.
    context->segmentationOffload = this;
    const hardware_abstraction::HardwareSegmentationCapabilities& segmentation = capabilities.segmentation;
    const ULONG gsoLayer3 = OffloadLayer3Flags(segmentation.ipv4NoOptions, segmentation.ipv4WithOptions,
                                               segmentation.ipv6NoExtensions, segmentation.ipv6WithExtensions);
    const ULONG gsoLayer4 = OffloadLayer4Flags(segmentation.tcpNoOptions, segmentation.tcpWithOptions, segmentation.udp);
    // GSO is advertised only when at least one layer-3 form and one layer-4 form are supported.
    // For example, IPv4 without options but no TCP or UDP gives gsoLayer4 == 0, so nothing is set
    // and success is still returned.
    if (gsoLayer3 != 0 && gsoLayer4 != 0) {
        NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES gso;
        NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES_INIT(&gso, gsoLayer3, gsoLayer4, capabilities.maxOffloadSize,
                                                  capabilities.minSegmentCount, EvtSetGso);
        gso.Layer4HeaderOffsetLimit = capabilities.l4HeaderOffsetLimit;
        NetAdapterOffloadSetGsoCapabilities(adapter, &gso);
    }
    return STATUS_SUCCESS;
}

void NetAdapterSegmentationOffload::EvtSetGso(NETADAPTER adapter, NETOFFLOAD offload)
{
    // With no context entry, the change of enables is dropped.
    if (NetAdapterSegmentationOffload* segmentation =
            NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::segmentationOffload)) {
        SegmentationOffloadConfiguration configuration;
        // Each enable is reduced to a bool by comparing it with 0.
        configuration.lsoIpv4 = NetOffloadIsLsoIPv4Enabled(offload) != 0;
        configuration.lsoIpv6 = NetOffloadIsLsoIPv6Enabled(offload) != 0;
        configuration.usoIpv4 = NetOffloadIsUsoIPv4Enabled(offload) != 0;
        configuration.usoIpv6 = NetOffloadIsUsoIPv6Enabled(offload) != 0;
        segmentation->SetConfiguration(configuration);
    }
}

void NetAdapterSegmentationOffload::SetConfiguration(const SegmentationOffloadConfiguration& configuration)
{
    // PAGED_CODE asserts an IRQL no higher than APC_LEVEL, so EvtSetGso must arrive at such a
    // level.
    PAGED_CODE();
    // Stored and handed out in one hold of the lock, as a registration takes it.
    LockHolder holder(m_lock);
    m_configuration = configuration;
    InvokeConfigurationChangedCallbacks(holder);
}

void NetAdapterSegmentationOffload::InvokeConfigurationChangedCallbacks()
{
    LockHolder holder(m_lock);
    InvokeConfigurationChangedCallbacks(holder);
}

// The caller already holds m_lock; the holder parameter shows it and is passed through to the
// helper.
void NetAdapterSegmentationOffload::InvokeConfigurationChangedCallbacks(const LockHolder& holder)
{
    offload_callbacks::Invoke(holder, m_callbacks, m_configuration);
}

void NetAdapterSegmentationOffload::Dump(DumpWriter& writer)
{
    // A copy is taken under the lock, then written out without holding it.
    const SegmentationOffloadConfiguration configuration = GetConfiguration();
    DumpEnable(writer, u"lsoIpv4", configuration.lsoIpv4);
    DumpEnable(writer, u"lsoIpv6", configuration.lsoIpv6);
    DumpEnable(writer, u"usoIpv4", configuration.usoIpv4);
    DumpEnable(writer, u"usoIpv6", configuration.usoIpv6);
}

}  // namespace net_adapter
