#define SOURCE_FILE_NUMBER SourceFileNetAdapterChecksumOffload

#include "NetAdapter/NetAdapterChecksumOffload.h"

#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/OffloadCallbackList.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/ScopedTracer.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

void DumpEnable(DumpWriter& writer, bool enabled)
{
    if (enabled) {
        WriteDumpText(writer, u"Enabled\n");
    } else {
        WriteDumpText(writer, u"Disabled\n");
    }
}

void DumpConfiguration(DumpWriter& writer, const ChecksumOffloadConfiguration& configuration)
{
    WriteDumpText(writer, u"IPv4: ");
    DumpEnable(writer, configuration.ipv4);
    WriteDumpText(writer, u"TCP: ");
    DumpEnable(writer, configuration.tcp);
    WriteDumpText(writer, u"UDP: ");
    DumpEnable(writer, configuration.udp);
}

}  // namespace

NetAdapterChecksumOffload::NetAdapterChecksumOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Checksum Offload"), parent, true, sc_importance)
{
}

NetAdapterChecksumOffload::~NetAdapterChecksumOffload()
{
    while (m_rxCallbacks.GetCount() != 0) {
        m_rxCallbacks.Erase(m_rxCallbacks.GetFirst());
    }
    while (m_txCallbacks.GetCount() != 0) {
        m_txCallbacks.Erase(m_txCallbacks.GetFirst());
    }
    m_lock.Reset();
    m_osServices.Reset();
}

NTSTATUS NetAdapterChecksumOffload::Initialize(kstd::SharedPointer<os_services::OsServices> osServices)
{
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterChecksumOffload::Initialize");
    return offload_callbacks::Initialize(this, kstd::move(osServices), m_osServices, m_lock);
}

NTSTATUS NetAdapterChecksumOffload::RegisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    return offload_callbacks::Register(this, holder, m_txCallbacks, kstd::move(callback));
}

void NetAdapterChecksumOffload::UnregisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_txCallbacks, kstd::move(callback));
}

ChecksumOffloadConfiguration NetAdapterChecksumOffload::GetTxConfiguration() { return m_txChecksumConfiguration; }

ChecksumOffloadConfiguration NetAdapterChecksumOffload::GetRxConfiguration() { return m_rxChecksumConfiguration; }

NTSTATUS NetAdapterChecksumOffload::RegisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    return offload_callbacks::Register(this, holder, m_rxCallbacks, kstd::move(callback));
}

void NetAdapterChecksumOffload::UnregisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_rxCallbacks, kstd::move(callback));
}

void NetAdapterChecksumOffload::SetTxConfiguration(const ChecksumOffloadConfiguration& configuration)
{
    PAGED_CODE();
    m_txChecksumConfiguration = configuration;
    ConfigTxQueuesChecksumOffload();
}

void NetAdapterChecksumOffload::SetRxConfiguration(const ChecksumOffloadConfiguration& configuration)
{
    PAGED_CODE();
    m_rxChecksumConfiguration = configuration;
    ConfigRxQueuesChecksumOffload();
}

NTSTATUS NetAdapterChecksumOffload::SetCapabilities(NETADAPTER adapter,
                                                    const hardware_abstraction::HardwareCapabilities& capabilities)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterChecksumOffload::SetCapabilities");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, context);
    context->checksumOffload = this;
    const hardware_abstraction::HardwareTxChecksumCapabilities& txChecksum = capabilities.txChecksum;
    const ULONG txLayer3 = (txChecksum.ipv4NoOptions ? NetAdapterOffloadLayer3FlagIPv4NoOptions : 0u) |
                           (txChecksum.ipv4WithOptions ? NetAdapterOffloadLayer3FlagIPv4WithOptions : 0u);
    const ULONG txLayer4 = (txChecksum.tcpNoOptions ? NetAdapterOffloadLayer4FlagTcpNoOptions : 0u) |
                           (txChecksum.tcpWithOptions ? NetAdapterOffloadLayer4FlagTcpWithOptions : 0u) |
                           (txChecksum.udp ? NetAdapterOffloadLayer4FlagUdp : 0u);
    if (txLayer3 != 0 || txLayer4 != 0) {
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES tx;
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(&tx, txLayer3, EvtSetTxChecksum);
        tx.Layer4Flags = txLayer4;
        tx.Layer4HeaderOffsetLimit = capabilities.l4HeaderOffsetLimit;
        NetAdapterOffloadSetTxChecksumCapabilities(adapter, &tx);
    }
    const hardware_abstraction::HardwareRxChecksumCapabilities& rxChecksum = capabilities.rxChecksum;
    if (rxChecksum.ipv4 || rxChecksum.tcp || rxChecksum.udp) {
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rx;
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&rx, EvtSetRxChecksum);
        NetAdapterOffloadSetRxChecksumCapabilities(adapter, &rx);
    }
    return STATUS_SUCCESS;
}

void NetAdapterChecksumOffload::EvtSetTxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (NetAdapterChecksumOffload* checksum = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::checksumOffload)) {
        ChecksumOffloadConfiguration configuration;
        configuration.ipv4 = NetOffloadIsTxChecksumIPv4Enabled(offload) != 0;
        configuration.tcp = NetOffloadIsTxChecksumTcpEnabled(offload) != 0;
        configuration.udp = NetOffloadIsTxChecksumUdpEnabled(offload) != 0;
        checksum->SetTxConfiguration(configuration);
    }
}

void NetAdapterChecksumOffload::EvtSetRxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (NetAdapterChecksumOffload* checksum = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::checksumOffload)) {
        ChecksumOffloadConfiguration configuration;
        configuration.ipv4 = NetOffloadIsRxChecksumIPv4Enabled(offload) != 0;
        configuration.tcp = NetOffloadIsRxChecksumTcpEnabled(offload) != 0;
        configuration.udp = NetOffloadIsRxChecksumUdpEnabled(offload) != 0;
        checksum->SetRxConfiguration(configuration);
    }
}

void NetAdapterChecksumOffload::ConfigTxQueuesChecksumOffload()
{
    LockHolder holder(m_lock);
    offload_callbacks::Invoke(holder, m_txCallbacks, m_txChecksumConfiguration);
}

void NetAdapterChecksumOffload::ConfigRxQueuesChecksumOffload()
{
    LockHolder holder(m_lock);
    offload_callbacks::Invoke(holder, m_rxCallbacks, m_rxChecksumConfiguration);
}

void NetAdapterChecksumOffload::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"Tx Configuration:\n");
    DumpConfiguration(writer, m_txChecksumConfiguration);
    WriteDumpText(writer, u"\nRx Configuration:\n");
    DumpConfiguration(writer, m_rxChecksumConfiguration);
}

}  // namespace net_adapter
